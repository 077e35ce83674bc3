/*
 * Checks the class registry that a new manager fills from the built-in table. Classes can be
 * reached by their own name, by a pair of FBX type and subtype, or by walking through all of them,
 * and the tests compare these ways with the table and with each other. Later tests create objects
 * through class ids, and add and remove a class at run time. The log message kinds are checked as
 * well, across the destruction and new creation of a manager.
 */
#include "manager/class_registration.h"

#include "manager/manager.h"
#include "manager/message.h"
#include "object/object.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_base.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "io/io_settings.h"
#include "scene/shading/binding_table_base.h"
#include "scene/shading/media_clip.h"
#include "scene/shading/surface_material.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test starts with a newly filled registry, so the built-in class count is a valid starting
// point.
class ClassRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(ClassRegistration, EveryRowIsFoundByNameWithItsParentAndNames)
{
    // Together with the loop this rules out both missing rows and extra classes.
    EXPECT_EQ(manager_->ClassCount(), kFbxBuiltinClassCount);
    for (const FbxClassRow& row : FbxBuiltinClassTable) {
        FbxClassId id = manager_->FindClass(row.name);
        ASSERT_TRUE(id.IsValid()) << row.name;
        EXPECT_STREQ(id.GetName(), row.name);
        // The row points to the parent's id variable, so it is read here, after registration has
        // filled it. A row without a parent must match a default, invalid id.
        EXPECT_EQ(id.GetParent(), row.parent ? *row.parent : FbxClassId()) << row.name;
        // A null type name in the table comes back from the id as an empty string, not as null.
        EXPECT_STREQ(id.GetFbxTypeName(), row.fbxTypeName ? row.fbxTypeName : "") << row.name;
        EXPECT_STREQ(id.GetFbxSubTypeName(), row.fbxSubTypeName ? row.fbxSubTypeName : "") << row.name;
    }
    // The key-frame curve row is entered under its own name, yet its handle names FbxAnimCurve.
    EXPECT_NE(manager_->FindClass("FbxAnimCurveKFCurve"), FbxAnimCurve::ClassId);
    // Two C++ classes share one id here, so comparing ids cannot tell them apart.
    EXPECT_EQ(FbxAnimCurveKFCurve::ClassId, FbxAnimCurve::ClassId);
    EXPECT_STREQ(FbxAnimCurve::ClassId.GetNamePrefix(), "AnimCurve::");
    EXPECT_STREQ(FbxMesh::ClassId.GetNamePrefix(), "Geometry::");
}

TEST_F(ClassRegistration, FbxTypeTreeKeepsTheFirstClassOfAKey)
{
    // A null subtype works like an empty one. Matching is exact and respects case, so "material"
    // and "mesh" find nothing, and neither does an empty type. When several classes have the same
    // key, the first one registered is returned.
    const struct {
        const char* type;
        const char* subType;
        const char* expected; // null: not found
    } cases[] = {
        {"Material", "", "FbxSurfaceMaterial"},
        {"Material", nullptr, "FbxSurfaceMaterial"},
        {"Geometry", "Mesh", "FbxMesh"},
        {"Geometry", "", "FbxGeometryBase"},
        {"Geometry", "Nurb", "FbxNurbs"},
        {"AnimationCurve", "", "FbxAnimCurve"},
        {"Pose", "", "FbxPose"},
        {"Pose", "CharacterPose", "FbxCharacterPose"},
        {"Constraint", "Parent-Child", "FbxConstraintParent"},
        {"Deformer", "Cluster", "FbxCluster"},
        {"NodeAttribute", "Null", "FbxNull"},
        {"Model", "", "FbxNode"},
        {"material", "", nullptr},
        {"Geometry", "mesh", nullptr},
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        FbxClassId id = manager_->FindClassByFbxType(c.type, c.subType);
        if (c.expected)
            EXPECT_STREQ(id.GetName(), c.expected) << c.type << "/" << (c.subType ? c.subType : "null");
        else
            EXPECT_FALSE(id.IsValid()) << c.type << "/" << c.subType;
    }
    EXPECT_TRUE(manager_->FindClass("FbxIOSettings").IsValid());
    EXPECT_FALSE(manager_->FindClass("fbxobject").IsValid());
}

TEST_F(ClassRegistration, AnimationCurvesAreKeyFrameCurvesAndAbstractClassesMakeNothing)
{
    FbxObject* curve = manager_->CreateObjectOfClass(manager_->FindClassByFbxType("AnimationCurve", ""), "c");
    ASSERT_NE(curve, nullptr);
    // The id is named FbxAnimCurve, yet the object made from it is the key-frame class. The cast
    // checks the real type, which the id cannot show.
    EXPECT_NE(dynamic_cast<FbxAnimCurveKFCurve*>(curve), nullptr);
    curve->Dispose();

    // The count is compared afterwards to show that a refused creation leaves no object behind in
    // the manager.
    int32_t before = manager_->ObjectCount();
    for (const FbxClassId* id : {&FbxMediaClip::ClassId, &FbxAnimCurveBase::ClassId, &FbxAnimEvaluator::ClassId,
                                 &FbxBindingTableBase::ClassId})
        EXPECT_EQ(manager_->CreateObjectOfClass(*id, "x"), nullptr) << id->GetName();
    EXPECT_EQ(manager_->ObjectCount(), before);
}

TEST_F(ClassRegistration, NextClassWalksNamesInByteOrder)
{
    // A default id starts the walk, and an invalid id marks its end.
    FbxClassId id = manager_->NextClass(FbxClassId());
    EXPECT_STREQ(id.GetName(), "FbxAnimCurve");
    // Starts at 1 because the first class has already been fetched.
    int32_t seen = 1;
    std::string previous = id.GetName();
    while ((id = manager_->NextClass(id)).IsValid()) {
        // Strictly rising names mean that no class can come twice, so a final count equal to the
        // table size proves that none was left out.
        EXPECT_LT(std::strcmp(previous.c_str(), id.GetName()), 0);
        previous = id.GetName();
        ++seen;
    }
    EXPECT_EQ(seen, kFbxBuiltinClassCount);
}

TEST_F(ClassRegistration, LogMessageKindsComeAndGoWithTheClasses)
{
    FbxText label;
    for (const FbxLogMsgKindRow& kind : FbxLogMsgKindTable) {
        ASSERT_TRUE(FbxLogMsgRegistry::GetLabel(kind.kind, label)) << kind.kind;
        EXPECT_EQ(label, kind.label);
    }
    // Replaces the fixture's manager in the middle of the test. The new one must be stored in the
    // member, because TearDown destroys whatever it points to.
    manager_->Destroy();
    manager_ = FbxSdkManager::Create();
    ASSERT_NE(manager_, nullptr);
    // Looking up a label after the restart shows that the kinds are entered again by the second
    // manager.
    EXPECT_TRUE(FbxLogMsgRegistry::GetLabel("FbxLogMsg:BeginOp", label));
    EXPECT_EQ(label, "BEGIN-OP");
}

TEST_F(ClassRegistration, RuntimeClassesJoinBothTreesAndLeaveWithTheirObjects)
{
    // The new class borrows the mesh allocator, so its objects are meshes in C++ terms but carry
    // the new id.
    FbxClassId custom = manager_->RegisterRuntimeClass("MyCustomNode", FbxMesh::ClassId, FbxMesh::ClassId.GetAllocator(),
                                                       "Geometry", "MyCustom");
    ASSERT_TRUE(custom.IsValid());
    // The class must be found both by name and by type pair, and both entries have to disappear
    // again when it is unregistered.
    EXPECT_EQ(manager_->FindClass("MyCustomNode"), custom);
    EXPECT_EQ(manager_->FindClassByFbxType("Geometry", "MyCustom"), custom);
    EXPECT_EQ(manager_->ClassCount(), kFbxBuiltinClassCount + 1);
    // A taken name keeps its class.
    EXPECT_EQ(manager_->RegisterRuntimeClass("MyCustomNode", FbxObject::ClassId, nullptr, nullptr, nullptr), custom);

    FbxObject* object = manager_->CreateObjectOfClass(custom, "made");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->RuntimeClassId(), custom);
    EXPECT_TRUE(object->RuntimeIsA(FbxMesh::ClassId));
    int32_t before = manager_->ObjectCount();
    manager_->UnregisterClass(custom);
    // Unregistering a class also destroys its objects, here exactly one. The object pointer is
    // dangling from this point on and must not be used.
    EXPECT_EQ(manager_->ObjectCount(), before - 1);
    EXPECT_FALSE(manager_->FindClass("MyCustomNode").IsValid());
    EXPECT_FALSE(manager_->FindClassByFbxType("Geometry", "MyCustom").IsValid());
    EXPECT_EQ(manager_->ClassCount(), kFbxBuiltinClassCount);
}

} // namespace
