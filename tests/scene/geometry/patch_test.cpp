/*
 * Covers the patch attribute: its starting state, sizing of the control point grid, copying, and
 * writing to and reading back from a byte stream. One filled patch serves as the reference; the
 * round trip and the copy are compared with it field by field, while the damage test cuts or
 * alters its written bytes and expects the reader to refuse them and leave the target as new.
 */
#include "scene/geometry/patch.h"

#include "foundation/memory_byte_stream.h"
#include "manager/manager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class PatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        patch_ = FbxPatch::Create(manager_, "patch");
        ASSERT_NE(patch_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // U and V get different types, counts and steps, and the flags differ too, so swapped fields
    // do not cancel out. The point written is the last of 3 * 4 = 12, which makes a short copy of
    // the grid show up.
    void Fill()
    {
        ASSERT_TRUE(patch_->InitControlPoints(3, FbxPatch::Bezier, 4, FbxPatch::BSpline));
        patch_->SetStep(7, 8);
        patch_->SetClosed(true, false);
        patch_->SetUCapped(false, true);
        patch_->SetVCapped(true, true);
        patch_->SetSurfaceMode(2);
        patch_->SetControlPointAt(FbxVec4(1, 2, 3, 4), 11);
    }
    static void ExpectSameFields(const FbxPatch* a, const FbxPatch* b)
    {
        EXPECT_EQ(a->GetUType(), b->GetUType());
        EXPECT_EQ(a->GetVType(), b->GetVType());
        EXPECT_EQ(a->GetUCount(), b->GetUCount());
        EXPECT_EQ(a->GetVCount(), b->GetVCount());
        EXPECT_EQ(a->GetUStep(), b->GetUStep());
        EXPECT_EQ(a->GetVStep(), b->GetVStep());
        EXPECT_EQ(a->GetUClosed(), b->GetUClosed());
        EXPECT_EQ(a->GetVClosed(), b->GetVClosed());
        EXPECT_EQ(a->GetUCappedBottom(), b->GetUCappedBottom());
        EXPECT_EQ(a->GetUCappedTop(), b->GetUCappedTop());
        EXPECT_EQ(a->GetVCappedBottom(), b->GetVCappedBottom());
        EXPECT_EQ(a->GetVCappedTop(), b->GetVCappedTop());
        EXPECT_EQ(a->GetSurfaceMode(), b->GetSurfaceMode());
        // The loop below indexes both patches by the count of the first, so a mismatch has to end
        // the comparison here.
        ASSERT_EQ(a->GetControlPointsCount(), b->GetControlPointsCount());
        for (int32_t i = 0; i < a->GetControlPointsCount(); ++i)
            EXPECT_EQ(a->GetControlPointAt(i).Compare(b->GetControlPointAt(i), 0.0), 0) << i;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxPatch* patch_ = nullptr;
};

TEST_F(PatchTest, NewAndInitialised)
{
    EXPECT_EQ(patch_->GetAttributeType(), FbxAttributePatch);
    EXPECT_EQ(patch_->GetUType(), FbxPatch::Linear);
    EXPECT_EQ(patch_->GetVType(), FbxPatch::Linear);
    EXPECT_EQ(patch_->GetControlPointsCount(), 0);
    EXPECT_EQ(patch_->GetSurfaceMode(), 4);
    ASSERT_TRUE(patch_->InitControlPoints(3, 0, 4, 3));
    EXPECT_EQ(patch_->GetControlPointsCount(), 12);
    EXPECT_TRUE(patch_->GetControlPointAt(11).IsZero(4));
    EXPECT_EQ(patch_->GetUType(), FbxPatch::Bezier);
    EXPECT_EQ(patch_->GetVType(), FbxPatch::BSpline);
    // Both calls must fail without touching the grid: one count is negative, and 65536 * 65536 =
    // 2^32 points do not fit in 32 bits.
    EXPECT_FALSE(patch_->InitControlPoints(-1, 0, 4, 3));
    EXPECT_FALSE(patch_->InitControlPoints(65536, 0, 65536, 3));
    EXPECT_EQ(patch_->GetControlPointsCount(), 12);
    EXPECT_EQ(patch_->GetUCount(), 3);
}

TEST_F(PatchTest, ContentRoundTripAndCopy)
{
    Fill();
    MemoryByteStream stream;
    ASSERT_TRUE(patch_->ContentWriteTo(stream));
    // The same stream is used for both directions, so it has to go back to its start before the
    // read.
    stream.Rewind();
    FbxPatch* read = FbxPatch::Create(manager_, "read");
    ASSERT_TRUE(read->ContentReadFrom(stream));
    ExpectSameFields(patch_, read);

    FbxPatch* copy = FbxPatch::Create(manager_, "copy");
    copy->Copy(*patch_);
    ExpectSameFields(patch_, copy);
}

TEST_F(PatchTest, DamagedStreamsAreRefused)
{
    Fill();
    MemoryByteStream stream;
    ASSERT_TRUE(patch_->ContentWriteTo(stream));
    const std::string whole = stream.data;
    // A cut at 40 + 32 * 5 = 200 bytes ends well before the twelve points do, since each takes
    // four doubles, or 32 bytes. The altered count of 5 would call for 5 * 4 = 20 points where 12
    // were written.
    const struct {
        const char* what;
        size_t keep;     // bytes kept (0: all)
        int32_t uCount;  // replaces the U count when not 0
    } cases[] = {
        {"ends after the counts", 16, 0},
        {"ends inside the points", 40 + 32 * 5, 0},
        {"negative count", 0, -3},
        {"count not matching the points", 0, 5},
    };
    for (const auto& c : cases) {
        MemoryByteStream damaged;
        damaged.data = c.keep ? whole.substr(0, c.keep) : whole;
        // The U count is the 4 bytes at offset 8. Only this round's copy is patched, so the intact
        // bytes remain for the next case.
        if (c.uCount)
            std::memcpy(damaged.data.data() + 8, &c.uCount, 4);
        FbxPatch* read = FbxPatch::Create(manager_, "read");
        EXPECT_FALSE(read->ContentReadFrom(damaged)) << c.what;
        // Some cases fail only after the counts could already be read, so the reader must not
        // leave half-read values in the patch.
        EXPECT_EQ(read->GetUCount(), 0) << c.what;
        EXPECT_EQ(read->GetUType(), FbxPatch::Linear) << c.what;
    }
}

} // namespace
