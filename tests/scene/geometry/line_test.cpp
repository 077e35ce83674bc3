/*
 * Exercises a polyline that keeps a list of control-point indices and a list of end points, where
 * an end point is a position in the index list and not a control point. Each test starts from a
 * line with three control points, so indices 0 to 2 are valid. Growing, overwriting, shrinking,
 * copying and resetting are checked mostly through both lists, because a change to one can
 * invalidate the other.
 */
#include "scene/geometry/line.h"

#include "manager/manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        line_ = FbxLine::Create(manager_, "line");
        ASSERT_NE(line_, nullptr);
        line_->InitControlPoints(3);
    }
    void TearDown() override { manager_->Destroy(); }

    std::vector<int32_t> EndPoints() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < line_->GetEndPointCount(); ++i)
            out.push_back(line_->GetEndPointAt(i));
        return out;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxLine* line_ = nullptr;
};

TEST_F(LineTest, ClassAndDefaults)
{
    EXPECT_EQ(line_->GetAttributeType(), FbxAttributeLine);
    EXPECT_TRUE(line_->renderable.IsValid());
    EXPECT_FALSE(line_->renderable.GetBool());
    EXPECT_EQ(line_->GetIndexArraySize(), 0);
}

TEST_F(LineTest, EndPointsStayStrictlyIncreasing)
{
    EXPECT_TRUE(line_->AddPointIndex(0));
    EXPECT_TRUE(line_->AddPointIndex(1));
    EXPECT_TRUE(line_->AddPointIndex(2, true));
    EXPECT_EQ(EndPoints(), (std::vector<int32_t>{2}));
    EXPECT_FALSE(line_->AddEndPoint(1)); // not after the last
    EXPECT_FALSE(line_->AddEndPoint(2));
    EXPECT_FALSE(line_->AddEndPoint(3)); // beyond the indices
    // There are only control points 0 to 2, so this is refused and the list stays at three
    // entries. The next index therefore lands at position 3, which is what makes end point 3
    // acceptable below.
    EXPECT_FALSE(line_->AddPointIndex(3));
    EXPECT_TRUE(line_->AddPointIndex(1));
    EXPECT_TRUE(line_->AddEndPoint(3));
    EXPECT_TRUE(line_->AddPointIndex(0, true));
    EXPECT_EQ(EndPoints(), (std::vector<int32_t>{2, 3, 4}));
}

TEST_F(LineTest, IndexAccessIsChecked)
{
    ASSERT_TRUE(line_->SetIndexArraySize(4));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(line_->GetPointIndexAt(i), 0);
    EXPECT_FALSE(line_->SetPointIndexAt(5, 0));
    EXPECT_EQ(line_->GetPointIndexAt(0), 0);
    EXPECT_FALSE(line_->SetPointIndexAt(1, 4));
    // The value comes first and the position second: position 3 now holds point 2 and also becomes
    // the only end point.
    EXPECT_TRUE(line_->SetPointIndexAt(2, 3, true));
    EXPECT_EQ(line_->GetPointIndexAt(3), 2);
    EXPECT_EQ(line_->GetPointIndexAt(-1), -1);
    EXPECT_EQ(line_->GetEndPointAt(1), -1);
    EXPECT_FALSE(line_->SetIndexArraySize(-1));
    // Shrinking drops the end points that no longer name a position.
    ASSERT_TRUE(line_->SetIndexArraySize(2));
    EXPECT_EQ(line_->GetEndPointCount(), 0);
}

TEST_F(LineTest, CopyAndReset)
{
    line_->AddPointIndex(0);
    line_->AddPointIndex(2, true);
    FbxLine* copy = FbxLine::Create(manager_, "copy");
    copy->Copy(*line_);
    EXPECT_EQ(copy->GetIndexArraySize(), 2);
    EXPECT_EQ(copy->GetPointIndexAt(1), 2);
    EXPECT_EQ(copy->GetEndPointAt(0), 1);
    EXPECT_EQ(copy->GetControlPointsCount(), 3);
    // Resetting the source must leave the copy's lists alone, so the copy is read again at the
    // end.
    line_->Reset();
    EXPECT_EQ(line_->GetIndexArraySize(), 0);
    EXPECT_EQ(line_->GetEndPointCount(), 0);
    EXPECT_EQ(line_->GetControlPointsCount(), 0);
    EXPECT_EQ(copy->GetIndexArraySize(), 2);
}

} // namespace
