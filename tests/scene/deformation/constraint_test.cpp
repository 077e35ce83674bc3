/*
 * Checks scene constraints against a live scene: the properties and defaults each kind is created
 * with, how sources and constrained objects connect, and how weights and offsets are stored. The
 * fixture supplies two nodes, A and B, whose names matter because per-source values live in
 * properties named after the source, such as "A.Weight". Tests that apply to several kinds run one
 * loop over a table of expectations, factories or member pointers. Many checks look at the same
 * state twice, once through a typed accessor and once through the underlying property, so the two
 * views must agree. The last test writes a scene in ascii and binary form and reads each file
 * back.
 */
#include "scene/deformation/constraint.h"

#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/property_table.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_custom.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/constraint_rotation.h"
#include "scene/deformation/constraint_scale.h"
#include "scene/deformation/constraint_single_chain_ik.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include "deformation_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Adds two plain nodes to the base fixture's scene. Tests use them as sources, constrained objects
// and joints, and depend on their exact names when they look up per-source properties.
class ConstraintTest : public DeformationTest {
protected:
    void SetUp() override
    {
        DeformationTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the nodes would be created in a scene that may not exist.
        if (HasFatalFailure())
            return;
        a_ = FbxNode::Create(scene_, "A");
        b_ = FbxNode::Create(scene_, "B");
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
    }

    // Names of the constraint's properties with the given suffix.
    static std::vector<std::string> PropertiesEndingWith(const FbxObject* object, const std::string& suffix)
    {
        // An empty result means no name matched. Callers rely on that to show that an ignored or
        // refused call left no property behind.
        std::vector<std::string> names;
        // Visits the direct children of the root property in sibling order; nested properties are
        // not visited. An invalid reference marks the end of the list.
        for (FbxPropertyRef p = object->RootProperty().FirstChild(); p.IsValid(); p = p.NextSibling()) {
            const std::string name = p.GetNameCStr();
            // The length test must come first, because subtracting a longer suffix would wrap the
            // unsigned size. For "A.Weight" and ".Weight" the comparison starts at 8 - 7 = 1 and
            // matches. The common "Weight" property has 6 characters against 7, so it never counts
            // as a source weight.
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        return names;
    }

    // Created anew for each test, since gtest builds a fresh fixture every time. A rename in one
    // test therefore cannot reach another.
    FbxNode* a_ = nullptr;
    FbxNode* b_ = nullptr;
};

// One expected property: its data type, whether it is animatable and its default. Object
// properties (type "object") default to no connected object.
struct PropertyExpect {
    const char* name;
    const char* type;
    bool animatable;
    int components; // 0 object, 1 scalar, 3 vector
    // Read up to the number of components. A scalar row fills the first entry and aggregate
    // initialization sets the others to zero.
    double value[3];
};

// What one constraint class must look like right after creation: its class name, the subtype it is
// registered under, its numeric type code and its own properties in order.
struct KindExpect {
    const char* className;
    const char* subType;
    int32_t typeCode;
    // Returns the base pointer, so one loop can handle kinds whose static Create functions return
    // different types.
    std::function<FbxConstraint*(FbxScene*)> create;
    std::vector<PropertyExpect> rows; // after the common "Active", "Lock", "Weight"
};

// Exact components, W included (FbxVec4's own comparison is tolerant and ignores W).
using Vec4 = std::vector<double>;
Vec4 Components(const FbxVec4& v) { return {v[0], v[1], v[2], v[3]}; }

// Zero components makes ExpectProperty count connected objects instead of reading a value.
PropertyExpect Obj(const char* name) { return {name, "object", false, 0, {}}; }
// The default is kept as 1.0 or 0.0 because ExpectProperty reads scalars of whatever type through
// GetDouble. Enum rows work the same way.
PropertyExpect Flag(const char* name, bool on) { return {name, "Bool", false, 1, {on ? 1.0 : 0.0}}; }
PropertyExpect Enum(const char* name, double v) { return {name, "Enum", false, 1, {v}}; }
// Vector rows expect an animatable property, while object, flag and enum rows expect one that is
// not. A scalar that is animatable, such as "Twist", has to be spelled out in full.
PropertyExpect Vec(const char* name, double x, double y, double z) { return {name, "Vector", true, 3, {x, y, z}}; }

// The order of the rows is part of the expectation, because the test walks siblings and compares
// them one by one. Moving, adding or dropping a class property therefore needs the same change
// here. Kinds with an empty list must have nothing after the common properties.
std::vector<KindExpect> Kinds()
{
    return {
        {"FbxConstraint", "Constraint", 0, [](FbxScene* s) { return FbxConstraint::Create(s, "c"); }, {}},
        {"FbxConstraintPosition", "Position From Positions", 1,
         [](FbxScene* s) { return FbxConstraintPosition::Create(s, "c"); },
         {Obj("Constrained Object"), Obj("Source"), Flag("AffectX", true), Flag("AffectY", true),
          Flag("AffectZ", true), Vec("Translation", 0, 0, 0)}},
        {"FbxConstraintRotation", "Rotation From Rotations", 2,
         [](FbxScene* s) { return FbxConstraintRotation::Create(s, "c"); },
         {Obj("Constrained Object"), Obj("Source"), Flag("AffectX", true), Flag("AffectY", true),
          Flag("AffectZ", true), Vec("Rotation", 0, 0, 0)}},
        {"FbxConstraintScale", "Scale From Scales", 3, [](FbxScene* s) { return FbxConstraintScale::Create(s, "c"); },
         {Obj("Constrained Object"), Obj("Source"), Flag("AffectX", true), Flag("AffectY", true),
          Flag("AffectZ", true), Vec("Scaling", 0, 0, 0)}},
        {"FbxConstraintParent", "Parent-Child", 4, [](FbxScene* s) { return FbxConstraintParent::Create(s, "c"); },
         {Obj("Constrained object (Child)"), Obj("Source (Parent)"), Flag("AffectTranslationX", true),
          Flag("AffectTranslationY", true), Flag("AffectTranslationZ", true), Flag("AffectRotationX", true),
          Flag("AffectRotationY", true), Flag("AffectRotationZ", true), Flag("AffectScalingX", false),
          Flag("AffectScalingY", false), Flag("AffectScalingZ", false)}},
        {"FbxConstraintSingleChainIK", "Single Chain IK", 5,
         [](FbxScene* s) { return FbxConstraintSingleChainIK::Create(s, "c"); },
         {Obj("First Joint"), Obj("End Joint"), Obj("Effector"), Obj("Pole Vector Object"), Enum("SolverType", 0),
          Enum("PoleVectorType", 0), Enum("EvaluateTSAnim", 0), Vec("PoleVector", 0, 1, 0),
          {"Twist", "Number", true, 1, {0.0}}}},
        {"FbxConstraintAim", "Aim", 6, [](FbxScene* s) { return FbxConstraintAim::Create(s, "c"); },
         {Obj("Constrained Object"), Obj("Aim At Object"), Obj("World Up Object"), Enum("WorldUpType", 4),
          Vec("RotationOffset", 0, 0, 0), Vec("WorldUpVector", 0, 1, 0), Vec("UpVector", 0, 1, 0),
          Vec("AimVector", 1, 0, 0), Flag("AffectX", true), Flag("AffectY", true), Flag("AffectZ", true)}},
        {"FbxConstraintCustom", "Custom", 8, [](FbxScene* s) { return FbxConstraintCustom::Create(s, "c"); }, {}},
    };
}

// Compares one property with its row. The ASSERT leaves just this function, so the calling loop
// still moves on to the next row after a failure; the row name in the trace tells which one
// failed.
void ExpectProperty(const FbxPropertyRef& p, const PropertyExpect& row)
{
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(p.IsValid());
    EXPECT_STREQ(p.GetNameCStr(), row.name);
    EXPECT_STREQ(p.GetDataType().GetName(), row.type);
    // Compared with the row rather than simply expected true, so a property that wrongly became
    // animatable fails as well.
    EXPECT_EQ(p.GetFlag(FbxPropertyFlags::FlagAnimatable), row.animatable);
    EXPECT_TRUE(p.GetFlag(FbxPropertyFlags::FlagClassDefined));
    // The number of components picks the accessor: the connection count for objects, GetDouble for
    // scalars, GetVector3 for vectors. A connected object is not a value, so its default is tested
    // as zero sources.
    if (row.components == 0) {
        EXPECT_EQ(p.SourceObjectCountUnfiltered(), 0);
    } else if (row.components == 1) {
        EXPECT_EQ(p.GetDouble(), row.value[0]);
    } else {
        const FbxDouble3 v = p.GetVector3();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(v[i], row.value[i]) << "component " << i;
    }
}

TEST_F(ConstraintTest, EachKindHasItsRecordTypeCodeAndPropertiesInOrderWithDefaults)
{
    // Shared by the kinds in the table and expected ahead of their own rows. "Weight" here is the
    // constraint's overall weight, separate from the per-source weights.
    const std::vector<PropertyExpect> common = {
        {"Active", "Bool", false, 1, {1.0}},
        {"Lock", "Bool", false, 1, {0.0}},
        {"Weight", "Weight", true, 1, {100.0}},
    };
    for (const KindExpect& kind : Kinds()) {
        SCOPED_TRACE(kind.className);
        FbxConstraint* constraint = kind.create(scene_);
        ASSERT_NE(constraint, nullptr);
        EXPECT_STREQ(constraint->GetClassId().GetName(), kind.className);
        // Looks the class up by its FBX type and subtype strings and expects the class of the
        // object just made, which ties the registered strings to the right class.
        EXPECT_EQ(manager_->FindClassByFbxType("Constraint", kind.subType), constraint->GetClassId());
        EXPECT_STREQ(constraint->NamePrefix(), "Constraint::");
        EXPECT_EQ(constraint->GetConstraintType(), kind.typeCode);
        EXPECT_EQ(constraint->GetConstrainedObject(), nullptr);
        EXPECT_EQ(constraint->GetConstraintSourceCount(), 0);
        // Index 0 is already out of range while the count is 0, so the accessor must return null.
        EXPECT_EQ(constraint->GetConstraintSource(0), nullptr);

        // Lookup by name happens once, for the starting point. From there the same cursor runs
        // through the common rows and then the kind's rows, so a property in the wrong place fails
        // even if its name and value are right.
        FbxPropertyRef p = constraint->FindProperty("Active");
        for (const PropertyExpect& row : common) {
            ExpectProperty(p, row);
            p = p.NextSibling();
        }
        for (const PropertyExpect& row : kind.rows) {
            ExpectProperty(p, row);
            p = p.NextSibling();
        }
        // After the last row the cursor must have run off the end. A property added to a class but
        // not to the table is caught here.
        EXPECT_FALSE(p.IsValid()) << "unexpected property " << p.GetNameCStr();

        // The members read the same properties.
        EXPECT_TRUE(constraint->Active.Get());
        EXPECT_FALSE(constraint->Lock.Get());
        EXPECT_EQ(constraint->Weight.Get(), 100.0);
    }
}

TEST_F(ConstraintTest, CreateInContainerNeedsAContainerWithAManager)
{
    // With no container there is nothing to create the object in, so the result is null.
    EXPECT_EQ(FbxConstraintAim::CreateInContainer(nullptr, "x"), nullptr);
    FbxConstraintParent* parent = FbxConstraintParent::CreateInContainer(scene_, "p");
    ASSERT_NE(parent, nullptr);
    // Creating in a container also connects the new object as a source of the container's root
    // property.
    EXPECT_TRUE(scene_->RootProperty().IsLinkedSource(parent));
}

TEST_F(ConstraintTest, SourceWeightsAreKeptPerSourceName)
{
    FbxConstraint* constraint = FbxConstraint::Create(scene_, "c");
    // 100 is what a source without a stored weight reads as. It need not be connected, or even
    // non-null, to get that answer.
    EXPECT_EQ(constraint->GetSourceWeight(a_), 100.0);
    EXPECT_EQ(constraint->GetSourceWeight(nullptr), 100.0);
    constraint->SetSourceWeight(nullptr, 10.0); // ignored
    // Neither the reads above nor the write for a null source may create a property.
    EXPECT_TRUE(PropertiesEndingWith(constraint, ".Weight").empty());

    constraint->SetSourceWeight(a_, 50.0);
    // The second identical call must find the property made by the first; the list below would
    // otherwise hold two entries.
    constraint->SetSourceWeight(a_, 50.0);
    EXPECT_EQ(constraint->GetSourceWeight(a_), 50.0);
    EXPECT_EQ(constraint->GetSourceWeight(b_), 100.0);
    EXPECT_EQ(PropertiesEndingWith(constraint, ".Weight"), std::vector<std::string>{"A.Weight"});
    FbxPropertyRef weight = constraint->FindProperty("A.Weight");
    EXPECT_STREQ(weight.GetDataType().GetName(), "Number");
    EXPECT_TRUE(weight.GetFlag(FbxPropertyFlags::FlagAnimatable));

    // Changing 50 to 25 rewrites the existing property, so there is still one name ending in
    // ".Weight".
    constraint->SetSourceWeight(a_, 25.0);
    EXPECT_EQ(constraint->GetSourceWeight(a_), 25.0);
    EXPECT_EQ(PropertiesEndingWith(constraint, ".Weight").size(), 1u);

    // The look-up is exact and by the current name: a renamed source has no weight yet.
    EXPECT_EQ(constraint->FindProperty("a.Weight", true).IsValid(), false);
    // Renaming the node does not rename its weight property. The lookup under the new name finds
    // nothing and falls back to 100.
    a_->Rename("Renamed");
    EXPECT_EQ(constraint->GetSourceWeight(a_), 100.0);
    constraint->SetSourceWeight(a_, 5.0);
    EXPECT_EQ(constraint->GetSourceWeight(a_), 5.0);
    // The 5 went to a property for the new name, and the old one still holds 25. A rename thus
    // leaves the earlier value stranded under the earlier name.
    EXPECT_EQ(constraint->FindProperty("A.Weight").GetDouble(), 25.0);
}

TEST_F(ConstraintTest, PositionSourcesAddRemoveAndKeepTheirWeights)
{
    FbxConstraintPosition* constraint = FbxConstraintPosition::Create(scene_, "pos");
    constraint->AddConstraintSource(a_, 30.0);
    constraint->AddConstraintSource(b_, 70.0);
    // A null source is skipped, so the count stays at 2 and the order of the two real sources is
    // unchanged.
    constraint->AddConstraintSource(nullptr, 10.0);
    ASSERT_EQ(constraint->GetConstraintSourceCount(), 2);
    EXPECT_EQ(constraint->GetConstraintSource(0), a_);
    EXPECT_EQ(constraint->GetConstraintSource(1), b_);
    // With two sources the valid indices are 0 and 1. These values test just below the range, just
    // past it and far beyond it.
    for (int32_t outside : {-1, 2, 1000})
        EXPECT_EQ(constraint->GetConstraintSource(outside), nullptr) << outside;
    EXPECT_EQ(constraint->GetSourceWeight(a_), 30.0);
    EXPECT_EQ(constraint->GetSourceWeight(b_), 70.0);

    EXPECT_FALSE(constraint->RemoveConstraintSource(nullptr));
    EXPECT_TRUE(constraint->RemoveConstraintSource(a_));
    ASSERT_EQ(constraint->GetConstraintSourceCount(), 1);
    EXPECT_EQ(constraint->GetConstraintSource(0), b_);
    // Removal drops the connection but keeps the weight property: the value is still 30, not the
    // default 100.
    EXPECT_EQ(constraint->GetSourceWeight(a_), 30.0);
}

// A constraint of the kind with sources A (40) and B (60).
template <class Kind>
FbxConstraint* WithTwoSources(FbxScene* scene, FbxObject* a, FbxObject* b)
{
    // The signature does not depend on Kind, so instances for different classes fit in one table
    // of plain function pointers.
    Kind* constraint = Kind::Create(scene, "c");
    constraint->AddConstraintSource(a, 40.0);
    constraint->AddConstraintSource(b, 60.0);
    return constraint;
}

TEST_F(ConstraintTest, SourcesOfEveryWeightedKindLandInTheirProperty)
{
    struct Case {
        const char* property;
        FbxConstraint* (*make)(FbxScene*, FbxObject*, FbxObject*);
    };
    // The property that holds the sources is named differently from kind to kind, so each row
    // pairs a factory with the name expected for it.
    const Case cases[] = {
        {"Source", &WithTwoSources<FbxConstraintRotation>},
        {"Source", &WithTwoSources<FbxConstraintScale>},
        {"Aim At Object", &WithTwoSources<FbxConstraintAim>},
        {"Source (Parent)", &WithTwoSources<FbxConstraintParent>},
    };
    for (const Case& c : cases) {
        FbxConstraint* constraint = c.make(scene_, a_, b_);
        SCOPED_TRACE(constraint->GetClassId().GetName());
        // Reads the connections straight from the property, then through the generic accessors, to
        // show that both lead to the same two objects in the order they were added.
        FbxPropertyRef sources = constraint->FindProperty(c.property);
        ASSERT_EQ(sources.SourceObjectCountUnfiltered(), 2);
        EXPECT_EQ(sources.SourceObjectAtUnfiltered(0), a_);
        EXPECT_EQ(constraint->GetConstraintSourceCount(), 2);
        EXPECT_EQ(constraint->GetConstraintSource(1), b_);
        // Two sources occupy indices 0 and 1, so 2 is the first index that must give null.
        EXPECT_EQ(constraint->GetConstraintSource(2), nullptr);
        EXPECT_EQ(constraint->GetSourceWeight(a_), 40.0);
        EXPECT_EQ(constraint->GetSourceWeight(b_), 60.0);
    }
}

// Lets one loop drive SetConstrainedObject on several classes through base pointers. The set
// function must be used with a constraint made by the create function of the same case.
struct ConstrainedCase {
    const char* property;
    std::function<FbxConstraint*(FbxScene*)> create;
    std::function<bool(FbxConstraint*, FbxObject*)> set;
};

template <class Kind>
ConstrainedCase Constrained(const char* property)
{
    // The downcast in the setter is valid because both lambdas use the same Kind; mixing functions
    // from two cases would make it undefined behaviour.
    return {property, [](FbxScene* s) -> FbxConstraint* { return Kind::Create(s, "c"); },
            [](FbxConstraint* c, FbxObject* o) { return static_cast<Kind*>(c)->SetConstrainedObject(o); }};
}

TEST_F(ConstraintTest, ConstrainedObjectIsTheOnlySourceOfItsProperty)
{
    using Case = ConstrainedCase;
    const Case cases[] = {
        Constrained<FbxConstraintPosition>("Constrained Object"),
        Constrained<FbxConstraintRotation>("Constrained Object"),
        Constrained<FbxConstraintScale>("Constrained Object"),
        Constrained<FbxConstraintAim>("Constrained Object"),
        Constrained<FbxConstraintParent>("Constrained object (Child)"),
    };
    for (const Case& c : cases) {
        FbxConstraint* constraint = c.create(scene_);
        SCOPED_TRACE(constraint->GetClassId().GetName());
        FbxPropertyRef property = constraint->FindProperty(c.property);
        EXPECT_TRUE(c.set(constraint, a_));
        EXPECT_EQ(constraint->GetConstrainedObject(), a_);
        // Setting a second object replaces the first. The property must then hold one connection,
        // to B, rather than both A and B.
        EXPECT_TRUE(c.set(constraint, b_));
        EXPECT_EQ(constraint->GetConstrainedObject(), b_);
        ASSERT_EQ(property.SourceObjectCountUnfiltered(), 1);
        EXPECT_EQ(property.SourceObjectAtUnfiltered(0), b_);
        EXPECT_EQ(constraint->GetConstraintSourceCount(), 0); // not a source of the constraint
        // Passing null returns false and yet has an effect: the current object is disconnected, as
        // the next two checks show. A false result does not mean that nothing changed.
        EXPECT_FALSE(c.set(constraint, nullptr));
        EXPECT_EQ(property.SourceObjectCountUnfiltered(), 0);
        EXPECT_EQ(constraint->GetConstrainedObject(), nullptr);
    }
}

TEST_F(ConstraintTest, ParentSourcesGetWeightAndZeroOffsets)
{
    FbxConstraintParent* parent = FbxConstraintParent::Create(scene_, "p");
    parent->AddConstraintSource(a_, 100.0);
    // Adding one source to a parent constraint creates three properties named after it: its weight
    // and two offsets.
    for (const char* name : {"A.Weight", "A.Offset T", "A.Offset R"}) {
        SCOPED_TRACE(name);
        FbxPropertyRef p = parent->FindProperty(name);
        ASSERT_TRUE(p.IsValid());
        EXPECT_TRUE(p.GetFlag(FbxPropertyFlags::FlagAnimatable));
        // Both offsets use the "Translation" data type, the rotation one included; just the weight
        // is a "Number".
        EXPECT_STREQ(p.GetDataType().GetName(), std::string(name) == "A.Weight" ? "Number" : "Translation");
    }
    EXPECT_EQ(parent->FindProperty("A.Offset T").GetVector3(), (FbxDouble3{{0, 0, 0}}));

    // Pairs of member pointers run the same steps on the translation and rotation offsets.
    struct Case {
        const char* name;
        void (FbxConstraintParent::*set)(const FbxObject*, const FbxVec4&);
        FbxVec4 (FbxConstraintParent::*get)(const FbxObject*) const;
    };
    const Case cases[] = {
        {"translation", &FbxConstraintParent::SetTranslationOffset, &FbxConstraintParent::GetTranslationOffset},
        {"rotation", &FbxConstraintParent::SetRotationOffset, &FbxConstraintParent::GetRotationOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxVec4 offset = (parent->*c.get)(a_);
        EXPECT_EQ(Components(offset), (Vec4{0, 0, 0, 1}));
        (parent->*c.set)(a_, FbxVec4(1, 2, 3, 7)); // W is not stored: it reads back as 1
        EXPECT_EQ(Components((parent->*c.get)(a_)), (Vec4{1, 2, 3, 1}));
        // A null source reads as the zero offset with W set to 1, the same as a source whose
        // offset was never changed.
        EXPECT_EQ(Components((parent->*c.get)(nullptr)), (Vec4{0, 0, 0, 1}));
        (parent->*c.set)(nullptr, FbxVec4(9, 9, 9, 1)); // ignored
        // A source that was never added has no offsets and gets none from the setter.
        (parent->*c.set)(b_, FbxVec4(4, 5, 6, 1));
        EXPECT_EQ(Components((parent->*c.get)(b_)), (Vec4{0, 0, 0, 1}));
    }
    // Reading zero is not enough to show that the setter did nothing, so the property list is
    // searched too. It must hold no offset for B after both rounds.
    EXPECT_TRUE(PropertiesEndingWith(parent, "B.Offset T").empty());
    EXPECT_TRUE(PropertiesEndingWith(parent, "B.Offset R").empty());
    EXPECT_EQ(Components(parent->GetTranslationOffset(a_)), (Vec4{1, 2, 3, 1})); // untouched by the rotation case
}

TEST_F(ConstraintTest, ParentOffsetsMeetUnderTheCurrentSourceName)
{
    // Offsets are written under the source's current name; reading must use the same name, not
    // the name the source was created with.
    FbxConstraintParent* parent = FbxConstraintParent::Create(scene_, "p");
    // The rename comes before the source is added, so the properties must be made under "Hips" and
    // none under "A".
    a_->Rename("Hips");
    // A name containing "::" must be used whole. If the writing side or the reading side cut off
    // the part before it, the two would look for different properties.
    FbxNode* prefixed = FbxNode::Create(scene_, "LeftModel::Arm");
    parent->AddConstraintSource(a_, 100.0);
    parent->AddConstraintSource(prefixed, 100.0);
    EXPECT_TRUE(parent->FindProperty("Hips.Offset T").IsValid());
    EXPECT_FALSE(parent->FindProperty("A.Offset T").IsValid());

    // The three offsets all differ, so a value stored under the wrong source or in the wrong kind
    // of offset would show up.
    parent->SetTranslationOffset(a_, FbxVec4(1, 2, 3, 1));
    parent->SetRotationOffset(a_, FbxVec4(10, 20, 30, 1));
    parent->SetTranslationOffset(prefixed, FbxVec4(4, 5, 6, 1));
    EXPECT_EQ(Components(parent->GetTranslationOffset(a_)), (Vec4{1, 2, 3, 1}));
    EXPECT_EQ(Components(parent->GetRotationOffset(a_)), (Vec4{10, 20, 30, 1}));
    EXPECT_EQ(Components(parent->GetTranslationOffset(prefixed)), (Vec4{4, 5, 6, 1}));
    EXPECT_EQ(parent->FindProperty("LeftModel::Arm.Offset T").GetVector3(), (FbxDouble3{{4, 5, 6}}));
}

TEST_F(ConstraintTest, CopyCarriesValuesAndPerSourcePropertiesButNotConnections)
{
    FbxConstraintParent* parent = FbxConstraintParent::Create(scene_, "p");
    parent->AddConstraintSource(a_, 30.0);
    parent->SetConstrainedObject(b_);
    parent->SetRotationOffset(a_, FbxVec4(0, 45, 0, 1));
    // Set to true because scaling flags start as false; a copy that kept its own defaults would
    // fail the check below.
    parent->AffectScalingZ.Set(true);

    FbxConstraintParent* copy = FbxConstraintParent::Create(scene_, "copy");
    copy->Copy(*parent);
    // A is not connected to the copy, but the weight is found by A's name, and the property of
    // that name was copied. The copy therefore reports 30 while its source count is 0.
    EXPECT_EQ(copy->GetSourceWeight(a_), 30.0);
    EXPECT_EQ(Components(copy->GetRotationOffset(a_)), (Vec4{0, 45, 0, 1}));
    EXPECT_TRUE(copy->AffectScalingZ.Get());
    EXPECT_EQ(copy->GetConstraintSourceCount(), 0);
    EXPECT_EQ(copy->GetConstrainedObject(), nullptr);
    // The copy's members are its own properties.
    copy->SetRotationOffset(a_, FbxVec4(1, 1, 1, 1));
    // Writing (1, 1, 1) to the copy must leave the original at (0, 45, 0), which shows that the
    // two do not share property storage.
    EXPECT_EQ(Components(parent->GetRotationOffset(a_)), (Vec4{0, 45, 0, 1}));
}

// An object that refuses to be connected as a source of anything.
class RefusingObject : public FbxObject {
    FBX_OBJECT_DECLARE(RefusingObject, FbxObject)
public:
    // Turns down a connection request in which this object's own root property is the source, and
    // passes other events to the base class. The event's source pointer is tested before it is
    // dereferenced.
    bool ConnectNotify(const FbxConnectEvent& event) override
    {
        if (event.kind == FbxConnectEvent::ConnectRequest && event.source && *event.source == RootProperty())
            return false;
        return FbxObject::ConnectNotify(event);
    }
    RefusingObject(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
FBX_OBJECT_IMPLEMENT(RefusingObject);

TEST_F(ConstraintTest, NothingIsMadeForAnObjectThatDidNotBecomeASource)
{
    // The class exists for this test alone, so it is registered at run time and unregistered at
    // the end. The static ClassId is filled in by hand from the returned id, before the first
    // object is created.
    FbxClassId id =
        manager_->RegisterRuntimeClass("RefusingObject", FbxObject::ClassId, &RefusingObject::Allocate, "Refusing", "");
    ASSERT_TRUE(id.IsValid());
    RefusingObject::ClassId = id;
    RefusingObject* refusing = RefusingObject::Create(manager_, "R");
    ASSERT_NE(refusing, nullptr);

    FbxConstraintParent* parent = FbxConstraintParent::Create(scene_, "p");
    FbxConstraintPosition* position = FbxConstraintPosition::Create(scene_, "pos");
    FbxConstraintSingleChainIK* ik = FbxConstraintSingleChainIK::Create(scene_, "ik");
    parent->AddConstraintSource(refusing, 20.0);
    position->AddConstraintSource(refusing, 20.0);
    ik->AddPoleVectorObject(refusing, 20.0);
    // The casts give the braced list a single element type; three different pointer types could
    // not be deduced as one.
    for (FbxConstraint* c : {static_cast<FbxConstraint*>(parent), static_cast<FbxConstraint*>(position),
                             static_cast<FbxConstraint*>(ik)}) {
        SCOPED_TRACE(c->GetClassId().GetName());
        EXPECT_TRUE(PropertiesEndingWith(c, "R.Weight").empty());
        // Reading 100 rather than 20 shows that the weight was not kept. The connection has to
        // succeed before per-source properties are made.
        EXPECT_EQ(c->GetSourceWeight(refusing), 100.0);
    }
    EXPECT_EQ(parent->GetConstraintSourceCount(), 0);
    // The parent kind also makes offset properties for each source, so these must be absent as
    // well.
    EXPECT_TRUE(PropertiesEndingWith(parent, "R.Offset T").empty());
    EXPECT_TRUE(PropertiesEndingWith(parent, "R.Offset R").empty());
    EXPECT_EQ(ik->GetPoleVectorObjectCount(), 0);
    // Here the false result comes from the refused connection, not from a null argument.
    EXPECT_FALSE(position->SetConstrainedObject(refusing));
    EXPECT_EQ(position->GetConstrainedObject(), nullptr);

    // Adding a source twice keeps one connection and updates its weight.
    position->AddConstraintSource(a_, 10.0);
    position->AddConstraintSource(a_, 15.0);
    EXPECT_EQ(position->GetSourceWeight(a_), 15.0);
    EXPECT_EQ(position->GetConstraintSource(0), a_);
    manager_->UnregisterClass(id);
}

TEST_F(ConstraintTest, AimWorldUpObjectIsAnObjectProperty)
{
    FbxConstraintAim* aim = FbxConstraintAim::Create(scene_, "aim");
    EXPECT_EQ(aim->GetWorldUpObject(), nullptr);
    EXPECT_TRUE(aim->SetWorldUpObject(a_));
    // The second call replaces A with B, so the property ends up with one connection.
    EXPECT_TRUE(aim->SetWorldUpObject(b_));
    EXPECT_EQ(aim->GetWorldUpObject(), b_);
    EXPECT_EQ(aim->WorldUpObject.SourceObjectCountUnfiltered(), 1);
    // The world up object sits in its own property and must not be counted among the objects being
    // aimed at.
    EXPECT_EQ(aim->GetConstraintSourceCount(), 0);
    // As with the constrained object, null clears the connection and the call returns false.
    EXPECT_FALSE(aim->SetWorldUpObject(nullptr));
    EXPECT_EQ(aim->GetWorldUpObject(), nullptr);
}

TEST_F(ConstraintTest, SingleChainIKKeepsItsChainOutOfTheGenericOperations)
{
    FbxConstraintSingleChainIK* ik = FbxConstraintSingleChainIK::Create(scene_, "ik");
    FbxNode* effector = FbxNode::Create(scene_, "Effector");
    struct Case {
        const char* name;
        bool (FbxConstraintSingleChainIK::*set)(FbxObject*);
        FbxObject* (FbxConstraintSingleChainIK::*get)() const;
    };
    const Case cases[] = {
        {"First Joint", &FbxConstraintSingleChainIK::SetFirstJoint, &FbxConstraintSingleChainIK::GetFirstJoint},
        {"End Joint", &FbxConstraintSingleChainIK::SetEndJoint, &FbxConstraintSingleChainIK::GetEndJoint},
        {"Effector", &FbxConstraintSingleChainIK::SetEffector, &FbxConstraintSingleChainIK::GetEffector},
    };
    // Each slot takes A and then the effector node, so the slot must give back the second one and
    // hold one connection. One node may fill several slots, since by the end all three refer to
    // the effector.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((ik->*c.get)(), nullptr);
        EXPECT_TRUE((ik->*c.set)(a_));
        EXPECT_TRUE((ik->*c.set)(effector));
        EXPECT_EQ((ik->*c.get)(), effector);
        EXPECT_EQ(ik->FindProperty(c.name).SourceObjectCountUnfiltered(), 1);
    }
    EXPECT_FALSE(ik->SetEffector(nullptr));
    EXPECT_EQ(ik->GetEffector(), nullptr);

    // Pole vector objects carry weights as sources do, but have their own count and index
    // accessors. The null entry is skipped, which leaves two.
    ik->AddPoleVectorObject(a_, 25.0);
    ik->AddPoleVectorObject(b_, 75.0);
    ik->AddPoleVectorObject(nullptr, 1.0);
    ASSERT_EQ(ik->GetPoleVectorObjectCount(), 2);
    EXPECT_EQ(ik->GetPoleVectorObject(0), a_);
    EXPECT_EQ(ik->GetPoleVectorObject(1), b_);
    EXPECT_EQ(ik->GetPoleVectorObject(2), nullptr);
    EXPECT_EQ(ik->GetPoleVectorObject(-1), nullptr);
    EXPECT_EQ(ik->GetPoleVectorObjectWeight(a_), 25.0);
    EXPECT_EQ(ik->GetPoleVectorObjectWeight(b_), 75.0);

    // The joints and two pole vector objects are connected by now, and still the generic accessors
    // report no constrained object and no sources. Code that walks constraints generically will
    // not see an IK chain.
    EXPECT_EQ(ik->GetConstrainedObject(), nullptr);
    EXPECT_EQ(ik->GetConstraintSourceCount(), 0);
    EXPECT_EQ(ik->GetConstraintSource(0), nullptr);
}

// Constraints travel through our own writer and reader: kind, common and own properties,
// sources in order with their weights, parent offsets and the constrained object.
TEST_F(ConstraintTest, ConstraintsReadBackAsWritten)
{
    FbxIOSettings* settings = FbxIOSettings::Create(manager_, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    manager_->SetIOSettings(settings);
    // A writable array is needed because mkdtemp replaces the trailing X characters in place; a
    // pointer to a string literal would not do.
    char pattern[] = "/tmp/fbxconstraintXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;

    FbxNode* child = FbxNode::Create(scene_, "Child");
    // Puts the nodes under the scene's root node, so they belong to the node tree that is
    // exported.
    for (FbxNode* node : {a_, b_, child})
        scene_->RootNode()->AddChild(node);
    FbxConstraintParent* parent = FbxConstraintParent::Create(scene_, "parent");
    parent->AddConstraintSource(a_, 40.0);
    parent->AddConstraintSource(b_, 60.0);
    parent->SetConstrainedObject(child);
    // B alone gets offsets. After reading, A must still have zeros, so offsets given to the wrong
    // source would be noticed.
    parent->SetTranslationOffset(b_, FbxVec4(1, 2, 3, 1));
    parent->SetRotationOffset(b_, FbxVec4(0, 90, 0, 1));
    // These values differ from the defaults, so a property lost on the way reads back wrongly:
    // AffectScalingY starts as false, Weight as 100, WorldUpType as 4 and Active as true.
    parent->AffectScalingY.Set(true);
    parent->Weight.Set(75.0);
    FbxConstraintAim* aim = FbxConstraintAim::Create(scene_, "aim");
    aim->AddConstraintSource(b_, 100.0);
    aim->SetConstrainedObject(a_);
    aim->SetWorldUpObject(child);
    aim->WorldUpType.Set(2);
    aim->Active.Set(false);

    for (const char* description : {"FBX ascii (*.fbx)", "FBX binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        // Takes five characters from index 4 as the file name, giving "ascii.fbx" and "binar.fbx".
        // The names just need to differ, so that the two rounds do not share a file.
        const std::string path = (dir / (std::string(description).substr(4, 5) + ".fbx")).string();
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        // Both formats use the same extension, so the writer is picked by its description.
        const int32_t writer = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        ASSERT_TRUE(exporter->Initialize(path.c_str(), writer, settings));
        ASSERT_TRUE(exporter->Export(scene_)) << exporter->GetStatus().Message();
        exporter->Dispose();

        FbxScene* read = FbxScene::Create(manager_, "read");
        FbxImporter* importer = FbxImporter::Create(manager_, "");
        // The same -1 is passed for the ascii and the binary file, so the importer has to work out
        // the format itself.
        ASSERT_TRUE(importer->Initialize(path.c_str(), -1, settings));
        ASSERT_TRUE(importer->Import(read)) << importer->GetStatus().Message();
        importer->Dispose();

        FbxConstraintParent* parentRead = nullptr;
        FbxConstraintAim* aimRead = nullptr;
        // The constraints are found by class among the scene's sources. A later match would
        // overwrite an earlier one, which is harmless with one constraint of each kind in the
        // scene.
        for (int32_t i = 0; i < read->SourceObjectCount(); ++i) {
            FbxObject* o = read->SourceObjectAt(i);
            if (o && o->Is<FbxConstraintParent>())
                parentRead = static_cast<FbxConstraintParent*>(o);
            if (o && o->Is<FbxConstraintAim>())
                aimRead = static_cast<FbxConstraintAim*>(o);
        }
        ASSERT_NE(parentRead, nullptr);
        ASSERT_NE(aimRead, nullptr);
        EXPECT_STREQ(parentRead->Name(), "parent");

        // Fatal, because the lines below use both sources by index and dereference them.
        ASSERT_EQ(parentRead->GetConstraintSourceCount(), 2);
        FbxObject* aRead = parentRead->GetConstraintSource(0);
        FbxObject* bRead = parentRead->GetConstraintSource(1);
        ASSERT_NE(aRead, nullptr);
        ASSERT_NE(bRead, nullptr);
        EXPECT_STREQ(aRead->Name(), "A");
        EXPECT_STREQ(bRead->Name(), "B");
        ASSERT_NE(parentRead->GetConstrainedObject(), nullptr);
        EXPECT_STREQ(parentRead->GetConstrainedObject()->Name(), "Child");
        // The weights are looked up through the names of the objects that were read, so this also
        // needs the node names and the property names to match after the round trip.
        EXPECT_EQ(parentRead->GetSourceWeight(aRead), 40.0);
        EXPECT_EQ(parentRead->GetSourceWeight(bRead), 60.0);
        EXPECT_EQ(Components(parentRead->GetTranslationOffset(bRead)), (Vec4{1, 2, 3, 1}));
        EXPECT_EQ(Components(parentRead->GetRotationOffset(bRead)), (Vec4{0, 90, 0, 1}));
        EXPECT_EQ(Components(parentRead->GetTranslationOffset(aRead)), (Vec4{0, 0, 0, 1}));
        EXPECT_TRUE(parentRead->AffectScalingY.Get());
        EXPECT_FALSE(parentRead->AffectScalingX.Get());
        EXPECT_EQ(parentRead->Weight.Get(), 75.0);

        ASSERT_EQ(aimRead->GetConstraintSourceCount(), 1);
        // Compares pointers, not names: both constraints must refer to the same node objects in
        // the new scene rather than to separate copies.
        EXPECT_EQ(aimRead->GetConstraintSource(0), bRead);
        EXPECT_EQ(aimRead->GetConstrainedObject(), aRead);
        ASSERT_NE(aimRead->GetWorldUpObject(), nullptr);
        EXPECT_STREQ(aimRead->GetWorldUpObject()->Name(), "Child");
        EXPECT_EQ(aimRead->WorldUpType.Get(), 2);
        EXPECT_FALSE(aimRead->Active.Get());
        // AimVector was never set, so the default (1, 0, 0) has to survive the round trip too.
        EXPECT_EQ(aimRead->AimVector.Get(), (FbxDouble3{{1, 0, 0}}));
        // Drops the scene that was read before the next format is tried, so each round starts with
        // a new one.
        read->Dispose();
    }
    // With an error code argument remove_all reports failure instead of throwing, and the result
    // is ignored: leftover files do not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

} // namespace
