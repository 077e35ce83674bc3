/*
 * Checks what a stereo rig works out for its two eye cameras: local and global matrices, film
 * offsets and linked properties. The mode in the stereo property decides which of separation, zero
 * parallax and toe-in take part, so the table tests write these four inputs through one helper and
 * compare both eyes. Film offsets and property links need the eye cameras to be set first, while
 * the local matrices come from the rig's own values alone.
 */
#include "scene/node/camera_stereo.h"

#include "foundation/text_list.h"
#include "manager/manager.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CameraStereoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        rig_ = FbxCameraStereo::Create(manager_, "rig");
        left_ = FbxCamera::Create(manager_, "left");
        right_ = FbxCamera::Create(manager_, "right");
        ASSERT_NE(rig_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    void Rig(int32_t mode, double separation, double parallax, double toe)
    {
        rig_->stereo.SetInteger(mode);
        rig_->interaxialSeparation.SetDouble(separation);
        rig_->zeroParallax.SetDouble(parallax);
        rig_->toeInAdjust.SetDouble(toe);
    }
    // Compares the matrices cell by cell, so the check does not depend on how a rotation would be
    // split back into angles.
    static void ExpectMatrix(const FbxAffineMatrix44& m, const FbxVec4& translation, const FbxVec4& rotation)
    {
        const FbxAffineMatrix44 expected = FbxAffineMatrix44::FromTRS(translation, rotation, FbxVec4(1, 1, 1, 1));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m.Get(r, c), expected.Get(r, c), 1e-12) << r << "," << c;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxCameraStereo* rig_ = nullptr;
    FbxCamera* left_ = nullptr;
    FbxCamera* right_ = nullptr;
};

TEST_F(CameraStereoTest, NewRig)
{
    EXPECT_EQ(rig_->GetAttributeType(), FbxAttributeCameraStereo);
    EXPECT_EQ(rig_->stereo.GetInteger(), 0);
    EXPECT_EQ(rig_->stereo.GetEnumCount(), 4);
    EXPECT_STREQ(rig_->stereo.GetEnumValue(2), "Off-axis");
    for (const FbxPropertyRef* p : {&rig_->interaxialSeparation, &rig_->zeroParallax, &rig_->toeInAdjust,
                                    &rig_->filmOffsetRightCam, &rig_->filmOffsetLeftCam})
        EXPECT_EQ(p->GetDouble(), 0.0);
    EXPECT_TRUE(rig_->precompFileName.GetString().IsEmpty());
    EXPECT_TRUE(rig_->relativePrecompFileName.GetString().IsEmpty());
    EXPECT_TRUE(rig_->focalLength.IsValid()); // the camera's properties come first
    FbxTextList* flags = rig_->GetTypeFlags();
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->GetCount(), 1);
    EXPECT_STREQ(flags->GetStringAt(0), "CameraStereo");
    FbxFreeTypeFlags(flags);
    EXPECT_EQ(rig_->GetLeftCamera(), nullptr);
    EXPECT_EQ(rig_->GetRightCamera(), nullptr);

    rig_->interaxialSeparation.SetDouble(3.0);
    rig_->Reset();
    EXPECT_EQ(rig_->interaxialSeparation.GetDouble(), 0.0);
}

TEST_F(CameraStereoTest, EyeLocalMatrices)
{
    // Half the separation of 2 over a parallax of 4, turned into degrees: about 14.04. With the
    // toe-in of 1 each eye turns by about 15.04, the left one negative and the right one positive.
    const double converged = std::atan(1.0 / 4.0) * 57.29577951308232;
    const struct {
        int32_t mode;
        double separation, parallax, toe;
        double leftX, leftYaw, rightYaw;
    } cases[] = {
        {0, 6.5, 0, 0, 0, 0, 0},
        {3, 6.5, 0, 2, -3.25, 0, 0},
        {2, 2, 10, 3, -1, -3, 3},
        {1, 2, 4, 1, -1, -converged - 1, converged + 1},
        {1, 2, 0, 1, -1, -91, 91},  // zero parallax: the eyes turn a right angle
        {1, 0, 0, 1, 0, -1, 1},     // nothing to converge on
    };
    // Mode 0 ignores its separation of 6.5. Mode 3 moves each eye by 6.5 / 2 = 3.25 but ignores
    // the toe-in, mode 2 adds the toe-in but not the parallax, and mode 1 turns by convergence
    // plus toe-in.
    for (const auto& c : cases) {
        Rig(c.mode, c.separation, c.parallax, c.toe);
        ExpectMatrix(rig_->GetLeftCameraLocalMatrix(), FbxVec4(c.leftX, 0, 0, 1), FbxVec4(0, c.leftYaw, 0, 1));
        ExpectMatrix(rig_->GetRightCameraLocalMatrix(), FbxVec4(-c.leftX, 0, 0, 1), FbxVec4(0, c.rightYaw, 0, 1));
    }
}

TEST_F(CameraStereoTest, EyesAndGlobalMatrices)
{
    EXPECT_FALSE(rig_->SetLeftCamera(nullptr));
    ASSERT_TRUE(rig_->SetLeftCamera(left_));
    ASSERT_TRUE(rig_->SetRightCamera(right_));
    EXPECT_EQ(rig_->GetLeftCamera(), left_);
    EXPECT_EQ(rig_->GetRightCamera(), right_);
    FbxCameraStereo* other = FbxCameraStereo::Create(manager_, "other");
    ASSERT_TRUE(rig_->SetLeftCamera(other)); // a stereo camera is a camera too
    EXPECT_EQ(rig_->GetLeftCamera(), other);
    // The second SetLeftCamera must replace the link to the first eye and not add another one
    // beside it.
    EXPECT_EQ(rig_->leftCamera.SourceObjectCountUnfiltered(), 1);

    Rig(3, 4, 0, 0);
    // Mode 3 with a separation of 4 puts the left eye at -2 locally, so the identity shows that a
    // rig without a node does not fall back to the local matrix.
    ExpectMatrix(rig_->GetLeftCameraGlobalMatrix(), FbxVec4(0, 0, 0, 1), FbxVec4(0, 0, 0, 1)); // no node
    FbxScene* scene = FbxScene::Create(manager_, "scene");
    FbxNode* node = FbxNode::Create(scene, "rigNode");
    scene->RootNode()->AddChild(node);
    node->SetNodeAttribute(rig_);
    node->lclTranslation.Set(FbxDouble3{{10, 0, 5}});
    // The node's X of 10 plus half the separation, 4 / 2, gives 12.
    ExpectMatrix(rig_->GetRightCameraGlobalMatrix(), FbxVec4(12, 0, 5, 1), FbxVec4(0, 0, 0, 1));
}

// A rig whose owner refuses every property change.
class LockedRig : public FbxCameraStereo {
public:
    LockedRig(FbxSdkManager* manager, const char* name) : FbxCameraStereo(manager, name) {}
    bool PropertyNotify(int32_t kind, const FbxPropertyRef& property) override
    {
        // Only set requests are turned down, and only while locked; other notifications still
        // reach the base class, so the rig can be set up normally first.
        return locked && kind == FbxPropertyNotifySetRequest ? false : FbxCameraStereo::PropertyNotify(kind, property);
    }
    bool locked = false;
};

TEST_F(CameraStereoTest, RefusedEyeChangesReportFalse)
{
    // The test's own class is allocated directly and not through Create, so it is registered with
    // the manager by hand.
    auto* rig = static_cast<LockedRig*>(FbxObjectAllocate<LockedRig>(manager_, "locked", nullptr));
    ASSERT_NE(rig, nullptr);
    manager_->RegisterObject(rig);
    ASSERT_TRUE(rig->SetLeftCamera(left_));
    rig->locked = true;
    EXPECT_FALSE(rig->SetLeftCamera(right_));
    EXPECT_FALSE(rig->SetRightCamera(right_));
    // A refused replacement must leave the old link in place, so the old eye may not be given up
    // before the new one is accepted.
    EXPECT_EQ(rig->GetLeftCamera(), left_);
    EXPECT_EQ(rig->GetRightCamera(), nullptr);
}

TEST_F(CameraStereoTest, FilmOffsets)
{
    EXPECT_EQ(rig_->ComputeLeftCameraFilmOffset(), 0.0); // no eye
    rig_->filmOffsetLeftCam.SetDouble(0.25);
    rig_->filmOffsetRightCam.SetDouble(-0.5);
    rig_->focalLength.SetDouble(50.8);
    rig_->SetLeftCamera(left_);
    rig_->SetRightCamera(right_);
    // These values differ from the rig's offsets, so the results show which source was used. Only
    // mode 7, outside the four enum values, returns them.
    left_->filmOffsetX.SetDouble(0.7);
    right_->filmOffsetX.SetDouble(0.9);
    const struct {
        int32_t mode;
        double parallax;
        double left, right;
    } cases[] = {
        {0, 10, 0, 0},
        {3, 10, 0, 0},
        {1, 10, 0.25, -0.5},
        {2, 10, 0.2 + 0.25, -0.5 - 0.2}, // 50.8 x 2 / (10 x 50.8)
        {2, 0, 0.25, -0.5},              // zero parallax shifts nothing
        {7, 10, 0.7, 0.9},
    };
    // In mode 2 the focal length of 50.8 cancels out and 2 / 10 = 0.2 remains. It is added on the
    // left, giving 0.45, and subtracted on the right, giving -0.7. Modes 0 and 3 return 0 in spite
    // of the stored offsets.
    for (const auto& c : cases) {
        Rig(c.mode, 2, c.parallax, 0);
        EXPECT_DOUBLE_EQ(rig_->ComputeLeftCameraFilmOffset(), c.left) << c.mode;
        EXPECT_DOUBLE_EQ(rig_->ComputeRightCameraFilmOffset(), c.right) << c.mode;
    }
}

TEST_F(CameraStereoTest, ConnectPropertiesNeedsBothEyes)
{
    rig_->SetLeftCamera(left_);
    EXPECT_FALSE(rig_->ConnectProperties());
    // With one eye missing, the eye that is present must stay unlinked too, so both are needed
    // before the first link is made.
    EXPECT_EQ(left_->focalLength.SourcePropertyCount(), 0);
    rig_->SetRightCamera(right_);
    ASSERT_TRUE(rig_->ConnectProperties());
    for (FbxCamera* eye : {left_, right_})
        for (const char* name : {"FocalLength", "FarPlane", "NearPlane", "FilmWidth", "FilmHeight", "FilmSqueezeRatio"})
            EXPECT_TRUE(eye->FindProperty(name).IsLinkedSourceProperty(rig_->FindProperty(name))) << name;
}

} // namespace
