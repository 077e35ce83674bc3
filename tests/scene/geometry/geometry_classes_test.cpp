// The geometry classes and the stereo camera as registered classes: created by name in a
// scene, attached to nodes, cloned, and torn down with the manager.

#include "manager/manager.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/line.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a registered name with the type and subtype strings under which the manager must
// find the same class, and with the attribute type number that an instance has to report.
struct ClassRow {
    const char* name;
    // Held as a pointer so that the id is read inside the test, after the manager has been
    // created, and not copied while this table is being initialised.
    const FbxClassId* id;
    const char* fbxType;
    const char* fbxSubType;
    int32_t attributeType;
};

// The order matters: the loop adds one child to the root per row, so FbxLine ends up as child 0
// and FbxCameraStereo as child 8. The checks after the loop use those two indexes, so a row
// inserted before the last one shifts the second.
const ClassRow kRows[] = {
    {"FbxLine", &FbxLine::ClassId, "Geometry", "Line", 21},
    {"FbxSubDiv", &FbxSubDiv::ClassId, "Geometry", "Subdiv", 19},
    {"FbxNurbs", &FbxNurbs::ClassId, "Geometry", "Nurb", 5},
    {"FbxNurbsSurface", &FbxNurbsSurface::ClassId, "Geometry", "NurbsSurface", 16},
    {"FbxPatch", &FbxPatch::ClassId, "Geometry", "Patch", 6},
    {"FbxNurbsCurve", &FbxNurbsCurve::ClassId, "Geometry", "NurbsCurve", 13},
    {"FbxBoundary", &FbxBoundary::ClassId, "Geometry", "Boundary", 15},
    {"FbxTrimNurbsSurface", &FbxTrimNurbsSurface::ClassId, "Geometry", "TrimNurbsSurface", 14},
    {"FbxCameraStereo", &FbxCameraStereo::ClassId, "NodeAttribute", "CameraStereo", 8},
};

TEST(GeometryClassesTest, RegisteredCreatedClonedAndDestroyed)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "scene");
    ASSERT_NE(scene, nullptr);
    for (const ClassRow& row : kRows) {
        const FbxClassId id = manager->FindClass(row.name);
        ASSERT_TRUE(id.IsValid()) << row.name;
        EXPECT_TRUE(id == *row.id) << row.name;
        EXPECT_TRUE(manager->FindClassByFbxType(row.fbxType, row.fbxSubType) == *row.id) << row.name;

        FbxObject* object = manager->CreateObjectOfClass(id, row.name, scene);
        ASSERT_NE(object, nullptr) << row.name;
        // The static_cast below is valid only for a node attribute, so a failure here has to end
        // the test.
        ASSERT_TRUE(object->Is<FbxNodeAttribute>());
        auto* attribute = static_cast<FbxNodeAttribute*>(object);
        EXPECT_EQ(attribute->GetAttributeType(), row.attributeType) << row.name;

        FbxNode* node = FbxNode::Create(scene, row.name);
        ASSERT_TRUE(scene->RootNode()->AddChild(node));
        node->SetNodeAttribute(attribute);
        EXPECT_EQ(node->GetNodeAttribute(), attribute);

        // The clone is taken while the original is already on a node. Copying the clone back then
        // runs Copy between two instances of the same class.
        FbxObject* clone = object->Clone(FbxCloneReference, scene);
        ASSERT_NE(clone, nullptr) << row.name;
        EXPECT_TRUE(clone->IsSameClassAs(object)) << row.name;
        object->Copy(*clone);
    }
    EXPECT_NE(scene->RootNode()->GetChild(0)->GetLine(), nullptr);
    EXPECT_NE(scene->RootNode()->GetChild(8)->GetCameraStereo(), nullptr);
    // Nothing is destroyed one by one: the scene, nodes, attributes and clones are left for the
    // manager to take down.
    manager->Destroy();
}

} // namespace
