/*
 * Checks the lookup from a class id to its row in the FBX 7 object type table. Seven classes are
 * looked up and the record name, kind and flags of their rows compared; then two ids without a row
 * are tried, and the table is searched for a class listed twice. The manager has to exist before
 * the first lookup and is destroyed after the last.
 */
#include "fileio/fbx/v7/object_types.h"

#include "manager/manager.h"
#include "scene/collection_exclusive.h"
#include "scene/document_info.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_phong.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fbx7::ObjectKind;

TEST(Fbx7ObjectTypesTest, ClassesFindTheRowOfTheirNearestListedClass)
{
    FbxSdkManager* manager = FbxSdkManager::Create(); // registers the classes
    const struct {
        const FbxClassId* classId;
        const char* record;
        ObjectKind kind;
        uint32_t flags;
    } cases[] = {
        {&FbxNode::ClassId, "Model", ObjectKind::Model, fbx7::kDedicatedWriter},
        {&FbxMesh::ClassId, "Geometry", ObjectKind::NodeAttribute, fbx7::kDedicatedWriter},
        {&FbxCamera::ClassId, "NodeAttribute", ObjectKind::NodeAttribute, fbx7::kDedicatedWriter},
        {&FbxSurfacePhong::ClassId, "Material", ObjectKind::Material, fbx7::kDedicatedWriter},
        {&FbxScene::ClassId, "Document", ObjectKind::Document, fbx7::kDedicatedWriter | fbx7::kNoTemplate},
        {&FbxDocumentInfo::ClassId, "", ObjectKind::DocumentInfo, fbx7::kDedicatedWriter | fbx7::kNoTemplate},
        {&FbxCollectionExclusive::ClassId, "Collection", ObjectKind::Generic, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classId->GetName());
        const fbx7::ObjectTypeRow* row = fbx7::FindObjectTypeRow(*c.classId);
        // Stops the test here, as the checks that follow read through the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->recordName, c.record);
        EXPECT_EQ(row->kind, c.kind);
        EXPECT_EQ(row->flags, c.flags);
    }
    // Neither the base object class nor an empty id falls back to a default row: the result is
    // null, so a caller has to test it.
    EXPECT_EQ(fbx7::FindObjectTypeRow(FbxObject::ClassId), nullptr);
    EXPECT_EQ(fbx7::FindObjectTypeRow(FbxClassId()), nullptr);
    // One row per class: a second row for a class could never be found.
    for (const auto& a : fbx7::ObjectTypeRows()) {
        int n = 0;
        for (const auto& b : fbx7::ObjectTypeRows())
            n += *a.classId == *b.classId ? 1 : 0;
        // The inner loop meets row a itself too, so a class listed once gives 1, not 0.
        EXPECT_EQ(n, 1) << a.classId->GetName();
    }
    manager->Destroy();
}

} // namespace
