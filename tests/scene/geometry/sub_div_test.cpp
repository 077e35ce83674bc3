/*
 * Checks how a subdivision attribute keeps one mesh per level, with the base mesh in the first
 * slot and the finest in the last. Slots exist only once InitSubdivLevel has sized them, so the
 * tests set the levels before they expect a mesh to be held. The meshes are referenced by the
 * subdivision, not owned by it.
 */
#include "scene/geometry/sub_div.h"

#include "manager/manager.h"
#include "scene/geometry/mesh.h"

#include <gtest/gtest.h>

namespace {

class SubDivTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        subdiv_ = FbxSubDiv::Create(manager_, "subdiv");
        a_ = FbxMesh::Create(manager_, "a");
        b_ = FbxMesh::Create(manager_, "b");
        ASSERT_NE(subdiv_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxSubDiv* subdiv_ = nullptr;
    FbxMesh* a_ = nullptr;
    FbxMesh* b_ = nullptr;
};

TEST_F(SubDivTest, LevelsAndMeshes)
{
    EXPECT_EQ(subdiv_->GetAttributeType(), FbxAttributeSubDiv);
    EXPECT_EQ(subdiv_->GetBaseMesh(), nullptr);
    EXPECT_TRUE(subdiv_->SetBaseMesh(a_));
    EXPECT_EQ(subdiv_->GetBaseMesh(), nullptr); // no level to hold it yet

    ASSERT_TRUE(subdiv_->InitSubdivLevel(3, 0, 3));
    EXPECT_EQ(subdiv_->GetLevelCount(), 3);
    EXPECT_EQ(subdiv_->GetFirstOption(), 0);
    EXPECT_EQ(subdiv_->GetSecondOption(), 3);
    EXPECT_EQ(subdiv_->GetBaseMesh(), nullptr);
    EXPECT_EQ(subdiv_->GetFinestMesh(), nullptr);

    EXPECT_TRUE(subdiv_->SetBaseMesh(a_));
    EXPECT_EQ(subdiv_->GetFinestOrBaseMesh(), a_);
    EXPECT_TRUE(subdiv_->SetFinestMesh(b_));
    EXPECT_EQ(subdiv_->GetBaseMesh(), a_);
    EXPECT_EQ(subdiv_->GetFinestMesh(), b_);
    EXPECT_EQ(subdiv_->GetMesh(0), a_);
    EXPECT_EQ(subdiv_->GetMesh(2), b_);
    EXPECT_EQ(subdiv_->GetMesh(3), nullptr);
    // The finest mesh is preferred once it is set; the base came back above only because slot 2
    // was still empty.
    EXPECT_EQ(subdiv_->GetFinestOrBaseMesh(), b_);

    subdiv_->SetMesh(1, b_);
    EXPECT_EQ(subdiv_->GetMesh(1), b_);
    EXPECT_EQ(subdiv_->GetCurrentLevel(), 1);
    // Level 3 is one past the last slot, so the current level stays where the valid SetMesh(1) put
    // it.
    subdiv_->SetMesh(3, a_);
    EXPECT_EQ(subdiv_->GetCurrentLevel(), 1);

    // Fewer levels keep the first entries.
    ASSERT_TRUE(subdiv_->InitSubdivLevel(2));
    EXPECT_EQ(subdiv_->GetBaseMesh(), a_);
    // With two levels slot 1 is the finest, and it holds b_ from SetMesh(1, b_), not from the
    // dropped slot 2.
    EXPECT_EQ(subdiv_->GetFinestMesh(), b_);
    ASSERT_TRUE(subdiv_->InitSubdivLevel(0));
    EXPECT_EQ(subdiv_->GetBaseMesh(), nullptr);
    EXPECT_EQ(subdiv_->GetFinestOrBaseMesh(), nullptr);
}

TEST_F(SubDivTest, DisposingLeavesTheLevelMeshes)
{
    ASSERT_TRUE(subdiv_->InitSubdivLevel(2));
    subdiv_->SetBaseMesh(a_);
    subdiv_->SetFinestMesh(b_);
    const int32_t before = manager_->ObjectCount();
    subdiv_->Dispose();
    // Minus 1 counts the subdivision alone; had the level meshes gone with it, the drop would be
    // 3.
    EXPECT_EQ(manager_->ObjectCount(), before - 1);
    EXPECT_EQ(a_->GetControlPointsCount(), 0); // still a live mesh
}

} // namespace
