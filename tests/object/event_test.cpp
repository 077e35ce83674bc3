/*
 * Checks that event type names map to integer ids handed out in order of first request, and that a
 * typed event reports the id and name that belong to its own TypeName.
 */
#include "object/event.h"

#include <gtest/gtest.h>

namespace {

struct FirstTestEvent : FbxEvent<FirstTestEvent> {
    static const char* TypeName() { return "EventTest.First"; }
};
struct SecondTestEvent : FbxEvent<SecondTestEvent> {
    static const char* TypeName() { return "EventTest.Second"; }
};

TEST(EventTypeRegistry, IdsAreDenseStableAndCaseSensitive)
{
    int32_t a = FbxEventTypeRegistry::GetId("EventTest.Dense.A");
    int32_t b = FbxEventTypeRegistry::GetId("EventTest.Dense.B");
    int32_t lower = FbxEventTypeRegistry::GetId("eventtest.dense.a");
    // A new name takes the next free id, so the three calls must follow each other directly. The
    // lower-case spelling is a third name, hence a + 2.
    EXPECT_GE(a, 2);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(lower, a + 2);
    EXPECT_EQ(FbxEventTypeRegistry::GetId("EventTest.Dense.A"), a);
    EXPECT_EQ(FbxEventTypeRegistry::GetId("EventTest.Dense.B"), b);
}

TEST(EventTypeRegistry, TypedEventsCacheTheirIdAndName)
{
    FirstTestEvent first;
    SecondTestEvent second;
    EXPECT_EQ(first.GetTypeId(), FbxEventTypeRegistry::GetId("EventTest.First"));
    EXPECT_EQ(first.GetTypeId(), FirstTestEvent::GetStaticTypeId());
    EXPECT_NE(first.GetTypeId(), second.GetTypeId());
    EXPECT_STREQ(second.GetEventName(), "EventTest.Second");
    EXPECT_STREQ(FbxObjectPropertyChanged::GetTypeName(), "FbxObjectPropertyChanged");
}

} // namespace
