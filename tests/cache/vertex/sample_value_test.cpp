/*
 * Checks that a number holder and an array holder, read through the same base pointer, each answer
 * their own part and give a neutral value (null, 0 or 0.0) for the other's.
 */
#include "cache/vertex/sample_value.h"

#include <gtest/gtest.h>

TEST(SampleValueTest, NumberAndArrayHoldersAnswerTheirOwnParts)
{
    const float data[6] = {1, 2, 3, 4, 5, 6};
    NumberSample number(2.5, 250);
    ArraySample array(data, 2, 500);
    const SampleValue* values[] = {&number, &array};
    EXPECT_EQ(values[0]->SampleData(), nullptr);
    EXPECT_EQ(values[0]->SampleNumber(), 2.5);
    EXPECT_EQ(values[0]->SampleCount(), 0);
    EXPECT_EQ(values[0]->Time(), 250);
    EXPECT_EQ(values[1]->SampleData(), data);
    EXPECT_EQ(values[1]->SampleNumber(), 0.0);
    EXPECT_EQ(values[1]->SampleCount(), 2);
    EXPECT_EQ(values[1]->Time(), 500);
}
