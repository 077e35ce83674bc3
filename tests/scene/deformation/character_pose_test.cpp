/*
 * Checks that a character pose carries a private scene holding one character, and that the scene
 * follows the pose through reset, copy, clone and disposal. The tests bind a node in that scene to
 * a link of the character, then read offsets and positions back through the pose. Copies and
 * clones must have a scene of their own, so that changing one pose leaves the other alone.
 */
#include "scene/deformation/character_pose.h"

#include "scene/object_graph_cloner.h"
#include "deformation_fixture.h"
#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "scene/deformation/character.h"
#include "scene/node/node.h"

namespace {

class CharacterPoseTest : public DeformationTest {
protected:
    FbxCharacterPose* NewPose(const char* name = "pose")
    {
        // Adding a pose answers an index, which is turned into the pose here.
        return scene_->CharacterPoseAt(scene_->AddCharacterPose(name));
    }
    // A node under the pose scene's root, bound to link id of the pose character.
    static FbxNode* BindNode(FbxCharacterPose* pose, int32_t id, const char* name, const FbxVec4& translation)
    {
        // The node is created in the pose's own scene, not in scene_, so that it goes along when
        // that scene is cloned.
        FbxNode* node = FbxNode::Create(pose->GetPoseScene(), name);
        pose->GetRootNode()->AddChild(node);
        node->lclTranslation.Set(FbxDouble3{{translation[0], translation[1], translation[2]}});
        CharacterLinkRecord record;
        record.node = node;
        // The offset differs from the translations the tests pass in, so an offset read in place
        // of a position would be noticed.
        record.tOffset = FbxVec4(1.0, 2.0, 3.0, 1.0);
        EXPECT_TRUE(pose->GetCharacter()->SetLink(id, record));
        return node;
    }
};

TEST_F(CharacterPoseTest, NewPoseOwnsASceneWithOneCharacter)
{
    FbxCharacterPose* pose = NewPose();
    ASSERT_NE(pose, nullptr);
    FbxScene* poseScene = pose->GetPoseScene();
    ASSERT_NE(poseScene, nullptr);
    EXPECT_NE(poseScene, scene_);
    EXPECT_EQ(poseScene->GetDocument(), nullptr); // outside every container
    ASSERT_EQ(poseScene->CharacterCount(), 1);
    ASSERT_NE(pose->GetCharacter(), nullptr);
    EXPECT_STREQ(pose->GetCharacter()->Name(), "PoseCharacter");
    EXPECT_EQ(pose->GetRootNode(), poseScene->RootNode());

    FbxAffineMatrix44 matrix;
    EXPECT_FALSE(pose->GetOffset(0, matrix)); // unset link
    FbxNode* node = BindNode(pose, 0, "hips", FbxVec4(4.0, 5.0, 6.0, 1.0));
    ASSERT_TRUE(pose->GetOffset(0, matrix));
    EXPECT_EQ(matrix.GetTranslation()[0], 1.0);
    EXPECT_EQ(matrix.GetTranslation()[2], 3.0);
    EXPECT_EQ(matrix.GetRotation()[0], 0.0);
    EXPECT_EQ(matrix.GetScaling()[1], 1.0);
    FbxVec4 t, r, s;
    ASSERT_TRUE(pose->GetLocalPosition(0, t, r, s));
    EXPECT_EQ(t[1], 5.0);
    EXPECT_EQ(s[0], 1.0);
    ASSERT_TRUE(pose->GetGlobalPosition(0, matrix));
    // The node hangs directly under the root and only its translation was set, so its global z
    // equals the local 6.
    EXPECT_EQ(matrix.GetTranslation()[2], 6.0);
    EXPECT_FALSE(pose->GetLocalPosition(1, t, r, s));
    EXPECT_FALSE(pose->GetGlobalPosition(241, matrix));
    (void)node;

    pose->Reset();
    // Reset keeps the same scene object, still reached through the earlier pointer, with one
    // character in it but without its links.
    ASSERT_EQ(poseScene->CharacterCount(), 1);
    EXPECT_FALSE(pose->GetOffset(0, matrix));
}

TEST_F(CharacterPoseTest, CopyTakesAFreshCloneOfTheOtherScene)
{
    FbxCharacterPose* original = NewPose("a");
    BindNode(original, 14, "hand", FbxVec4(7.0, 8.0, 9.0, 1.0));
    FbxCharacterPose* copy = NewPose("b");
    FbxScene* previous = copy->GetPoseScene();
    (void)previous; // disposed of by the copy: not touched again

    copy->Copy(*original);
    ASSERT_NE(copy->GetPoseScene(), nullptr);
    EXPECT_NE(copy->GetPoseScene(), original->GetPoseScene());
    // The character has to be fetched again after Copy, because the one from before went with the
    // previous scene.
    ASSERT_NE(copy->GetCharacter(), nullptr);
    EXPECT_NE(copy->GetCharacter(), original->GetCharacter());
    EXPECT_STREQ(copy->GetCharacter()->Name(), "PoseCharacter");
    FbxAffineMatrix44 matrix;
    ASSERT_TRUE(copy->GetOffset(14, matrix));
    EXPECT_EQ(matrix.GetTranslation()[1], 2.0);
    CharacterLinkRecord link;
    ASSERT_TRUE(copy->GetCharacter()->GetLink(14, &link));
    ASSERT_NE(link.node, nullptr);
    // The link must lead to the node's clone in the new scene. A link to the original node would
    // tie the two poses together.
    EXPECT_EQ(link.node->GetScene(), copy->GetPoseScene());
    FbxVec4 t, r, s;
    ASSERT_TRUE(copy->GetLocalPosition(14, t, r, s));
    EXPECT_EQ(t[0], 7.0);

    // The two poses stay independent.
    original->GetPoseScene()->RootNode()->GetChild(0)->lclTranslation.Set(FbxDouble3{{1.0, 1.0, 1.0}});
    ASSERT_TRUE(copy->GetLocalPosition(14, t, r, s));
    EXPECT_EQ(t[0], 7.0);
}

TEST_F(CharacterPoseTest, CloneHasItsOwnSceneAndDestroyingDisposesOfTheScene)
{
    FbxCharacterPose* original = NewPose("a");
    BindNode(original, 0, "hips", FbxVec4(1.0, 1.0, 1.0, 1.0));
    FbxObject* made = original->Clone(FbxCloneReference, scene_);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<FbxCharacterPose>());
    auto* clone = static_cast<FbxCharacterPose*>(made);
    ASSERT_NE(clone->GetPoseScene(), nullptr);
    EXPECT_NE(clone->GetPoseScene(), original->GetPoseScene());
    ASSERT_NE(clone->GetCharacter(), nullptr);
    EXPECT_STREQ(clone->GetCharacter()->Name(), "PoseCharacter");
    // A null record asks just whether the link is set.
    EXPECT_TRUE(clone->GetCharacter()->GetLink(0, nullptr));

    // Disposing of a pose disposes of its scene and every object in it.
    const int32_t before = manager_->ObjectCount();
    // Both counts are read before Dispose, since the scene cannot be asked afterwards.
    const int32_t inScene = clone->GetPoseScene()->SourceObjectCount();
    EXPECT_GT(inScene, 0);
    clone->Dispose();
    // The scene's sources go, plus the pose and the scene itself, which are the 2. The test is "at
    // most" because deeper objects may go too.
    EXPECT_LE(manager_->ObjectCount(), before - inScene - 2);
}

} // namespace
