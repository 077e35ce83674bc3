/*
 * Gives the deformation tests a fresh manager holding one scene, plus a look-up from an original
 * object to its recorded clone; destroying the manager is the only cleanup, so a derived fixture
 * must run this set-up first.
 */
#pragma once
// A manager with one scene, torn down after each test.

#include "manager/manager.h"
#include "scene/object_graph_cloner.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

class DeformationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    static FbxObject* CloneOf(const FbxCloneMap& map, FbxObject* original)
    {
        const FbxCloneMap::Node* entry = map.Find(original);
        return entry ? entry->pair.value.clone : nullptr;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};
