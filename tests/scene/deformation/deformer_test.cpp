/*
 * Checks how a geometry holds its deformers: in order of attachment, found by position or by type,
 * and duplicated with their clusters, channels and target shapes when the geometry is cloned or
 * copied. The tests build small object graphs in the fixture's scene, run one operation and then
 * walk both graphs, because a duplicate must link to its own parts while the original's links stay
 * as they were. The blend shape checks change the original as they go, so a value has to be
 * compared before it is overwritten.
 */
#include "scene/deformation/deformer.h"

#include "manager/status.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/sub_deformer.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include "deformation_fixture.h"

namespace {

using DeformerTest = DeformationTest;

// Creates an object of each listed class by name through the manager and reads its kind through
// the base class, so a class whose answers disagree with the table shows under its own trace.
TEST_F(DeformerTest, ClassesAnswerTheirKindAndFlags)
{
    struct Row {
        const char* className;
        const char* fbxType;
        const char* fbxSubType;
        bool isDeformer;
        // Answer expected from GetDeformerType or, for a sub-deformer, GetSubDeformerType; the two
        // share numbers, so 1 is a skin in one and a cluster in the other.
        int32_t type;
        const char* flag; // null: empty list
    };
    const Row rows[] = {
        {"FbxDeformer", "Deformer", nullptr, true, 0, nullptr},
        {"FbxSkin", "Deformer", "Skin", true, 1, "Deformer"},
        {"FbxSubDeformer", "SubDeformer", nullptr, false, 0, nullptr},
        {"FbxCluster", "Deformer", "Cluster", false, 1, "SubDeformer"},
        // Kinds built elsewhere answer their codes through the base.
        {"FbxBlendShape", "Deformer", "BlendShape", true, 2, nullptr},
        {"FbxVertexCacheDeformer", "Deformer", "VertexCacheDeformer", true, 3, nullptr},
        {"FbxBlendShapeChannel", "Deformer", "BlendShapeChannel", false, 2, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.className);
        const FbxClassId id = manager_->FindClass(row.className);
        ASSERT_TRUE(id.IsValid());
        if (row.fbxSubType) {
            // The pair of type names must lead back to the same class. The cluster is looked up
            // under "Deformer" as well, although it is a sub-deformer.
            EXPECT_TRUE(manager_->FindClassByFbxType(row.fbxType, row.fbxSubType) == id);
        }
        FbxObject* object = manager_->CreateObjectOfClass(id, "object", scene_);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->TestFlags(FbxObjectFlagListensToProperties));
        if (row.isDeformer) {
            auto* deformer = static_cast<FbxDeformer*>(object);
            // The cast above is unchecked, so this has to stop the test before the pointer is used
            // as the wrong class.
            ASSERT_TRUE(object->Is<FbxDeformer>());
            EXPECT_EQ(deformer->GetDeformerType(), row.type);
            EXPECT_EQ(FbxGeometry::DeformerTypeOf(deformer), row.type);
            EXPECT_FALSE(deformer->GetMultiLayer());
            deformer->SetMultiLayer(true);
            EXPECT_TRUE(deformer->GetMultiLayer());
        } else {
            auto* sub = static_cast<FbxSubDeformer*>(object);
            ASSERT_TRUE(object->Is<FbxSubDeformer>());
            EXPECT_EQ(sub->GetSubDeformerType(), row.type);
            EXPECT_FALSE(sub->GetMultiLayer());
            sub->SetMultiLayer(true);
            EXPECT_TRUE(sub->GetMultiLayer());
        }
        if (!row.flag && row.type != 0)
            continue; // their type flags come with their own classes
        FbxTextList* flags = object->GetTypeFlags();
        ASSERT_NE(flags, nullptr);
        // Four rows get this far: the two base classes must answer a list that exists but is
        // empty, the skin and the cluster a list of one.
        ASSERT_EQ(flags->GetCount(), row.flag ? 1 : 0);
        if (row.flag) {
            EXPECT_STREQ(flags->GetStringAt(0), row.flag);
        }
        FbxFreeTypeFlags(flags);
    }
    EXPECT_EQ(FbxGeometry::DeformerTypeOf(nullptr), FbxDeformer::kTypeUnknown);
    EXPECT_EQ(FbxDeformer::Create(static_cast<FbxObject*>(nullptr), "none"), nullptr);
    EXPECT_EQ(FbxCluster::Create(static_cast<FbxObject*>(nullptr), "none"), nullptr);
}

TEST_F(DeformerTest, GeometryCountsAndFindsDeformersByType)
{
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    FbxBlendShape* blend = FbxBlendShape::Create(scene_, "blend");
    FbxSkin* secondSkin = FbxSkin::Create(scene_, "secondSkin");
    FbxVertexCacheDeformer* cache = FbxVertexCacheDeformer::Create(scene_, "cache");
    EXPECT_EQ(mesh->AddDeformer(nullptr), -1);
    EXPECT_EQ(mesh->AddDeformer(skin), 0);
    EXPECT_EQ(mesh->AddDeformer(blend), 1);
    EXPECT_EQ(mesh->AddDeformer(secondSkin), 2);
    EXPECT_EQ(mesh->AddDeformer(cache), 3);
    // Other sources are not deformers.
    ASSERT_TRUE(mesh->RootProperty().LinkSource(FbxCluster::Create(scene_, "loose")));

    struct Count {
        int32_t type;
        int32_t count;
    };
    // Type 0 stands for any deformer: two skins, one blend shape and one cache give 4, and the
    // loose cluster connected above is left out. A type nobody has, such as 9, counts 0.
    for (const Count& c : {Count{0, 4}, Count{1, 2}, Count{2, 1}, Count{3, 1}, Count{9, 0}})
        EXPECT_EQ(mesh->GetDeformerCount(c.type), c.count) << "type " << c.type;
    EXPECT_EQ(mesh->GetDeformerCount(), 4);

    struct Lookup {
        // Position among the deformers of the requested type, or in the whole list when the type
        // is 0. Index 1 with type 1 is secondSkin, whose place in the whole list is 2.
        int32_t index;
        int32_t type;
        FbxDeformer* expected;
        int32_t code;
    };
    // The error code depends on the form of the query. With type 0 a bad index gives 4; with a
    // type given, a bad index and a type without deformers both give 1 and the message checked
    // below.
    const Lookup lookups[] = {
        {0, 0, skin, 0},        {3, 0, cache, 0},      {4, 0, nullptr, 4},     {-1, 0, nullptr, 4},
        {1, 1, secondSkin, 0},  {2, 1, nullptr, 1},    {0, 2, blend, 0},       {0, 3, cache, 0},
        {-1, 1, nullptr, 1},    {0, 7, nullptr, 1},
    };
    for (const Lookup& l : lookups) {
        // Starts out failed, so a successful look-up has to clear it to reach code 0.
        FbxReturnStatus status(FbxReturnStatus::UnknownError);
        EXPECT_EQ(mesh->GetDeformer(l.index, l.type, &status), l.expected) << l.index << "/" << l.type;
        EXPECT_EQ(status.Code(), l.code) << l.index << "/" << l.type;
        if (l.code == 1) {
            EXPECT_STREQ(status.Message(), "Cannot retrieve deformer");
        }
    }

    FbxReturnStatus status;
    // Removal counts over the whole list, whatever the type: 4 is one past the end and takes
    // nothing out, 1 is the blend shape.
    EXPECT_EQ(mesh->RemoveDeformer(4, &status), nullptr);
    EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
    EXPECT_EQ(mesh->RemoveDeformer(1, &status), blend);
    EXPECT_FALSE(status.Failed());
    // Removed, not destroyed.
    EXPECT_EQ(blend->GetDeformerType(), 2);
    EXPECT_EQ(mesh->GetDeformerCount(), 3);
    EXPECT_EQ(mesh->GetDeformerCount(2), 0);
    FbxReturnStatus missing;
    EXPECT_EQ(mesh->GetDeformer(0, 2, &missing), nullptr);
    EXPECT_EQ(missing.Code(), 1);
}

// Adds a bone and a skin builder for the tests that duplicate a geometry. The bone lies outside
// the skins, so duplicated clusters must link to the same bone and not to a copy.
class GeometryDeformerCopyTest : public DeformationTest {
protected:
    // A skin with two clusters on the geometry, both linked to one bone.
    FbxSkin* AddSkin(FbxGeometry* geometry, const char* name)
    {
        FbxSkin* skin = FbxSkin::Create(scene_, name);
        for (const char* clusterName : {"c0", "c1"}) {
            FbxCluster* cluster = FbxCluster::Create(scene_, clusterName);
            cluster->SetLink(bone_);
            cluster->AddControlPointIndex(0, 1.0);
            // EXPECT is used because the helper returns a value; the ASSERT macros work only in
            // functions returning void.
            EXPECT_TRUE(skin->AddCluster(cluster));
        }
        EXPECT_GE(geometry->AddDeformer(skin), 0);
        return skin;
    }
    void SetUp() override
    {
        // Must come first: the bone is created in the scene made here.
        DeformationTest::SetUp();
        bone_ = FbxNode::Create(scene_, "bone");
    }
    FbxNode* bone_ = nullptr;
};

TEST_F(GeometryDeformerCopyTest, CloneBringsItsOwnDeformersAndClusters)
{
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    FbxSkin* skin = AddSkin(mesh, "skin");
    FbxBlendShape* blend = FbxBlendShape::Create(scene_, "blend");
    ASSERT_EQ(mesh->AddDeformer(blend), 1);

    FbxCloneMap map;
    FbxObject* made = mesh->Clone(FbxCloneReference, scene_, &map);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<FbxMesh>());
    auto* clone = static_cast<FbxMesh*>(made);
    EXPECT_FALSE(clone->TestFlags(FbxObjectFlagCloning));
    ASSERT_EQ(clone->GetDeformerCount(), 2);
    EXPECT_EQ(clone->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
    EXPECT_EQ(clone->GetDeformerCount(FbxDeformer::kTypeBlendShape), 1);
    auto* clonedSkin = static_cast<FbxSkin*>(clone->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    ASSERT_NE(clonedSkin, nullptr);
    EXPECT_NE(clonedSkin, skin);
    EXPECT_EQ(clonedSkin->GetGeometry(), clone);
    ASSERT_EQ(clonedSkin->GetClusterCount(), 2);
    // Skin, both clusters and the blend shape are recorded.
    EXPECT_EQ(map.GetCount(), 4);
    // The four records are one skin, two clusters and one blend shape; the mesh and the bone have
    // none.
    EXPECT_EQ(CloneOf(map, skin), clonedSkin);
    EXPECT_EQ(CloneOf(map, blend), clone->GetDeformer(1));
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(CloneOf(map, skin->GetCluster(i)), clonedSkin->GetCluster(i));
        // The bone is referred to, not duplicated: the clusters of both skins link to the one
        // node.
        EXPECT_EQ(clonedSkin->GetCluster(i)->GetLink(), bone_);
    }
    // The original keeps its own.
    EXPECT_EQ(mesh->GetDeformer(0), skin);
    EXPECT_EQ(skin->GetGeometry(), mesh);
    EXPECT_EQ(skin->GetClusterCount(), 2);

    // Through the plain virtual form too.
    FbxObject* plain = static_cast<const FbxObject*>(mesh)->Clone(FbxCloneReference);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<FbxGeometry*>(plain)->GetDeformerCount(), 2);
}

// The target starts with two skins, one of them also on another mesh. Copying has to detach both,
// dispose of the one left without a user and put a duplicate of the source's skin in their place.
TEST_F(GeometryDeformerCopyTest, CopyReplacesDeformersAndDisposesOnlyUnsharedOnes)
{
    FbxMesh* source = FbxMesh::Create(scene_, "source");
    FbxSkin* sourceSkin = AddSkin(source, "sourceSkin");

    FbxMesh* target = FbxMesh::Create(scene_, "target");
    AddSkin(target, "ownSkin"); // used by the target alone: disposed of
    FbxSkin* shared = AddSkin(target, "sharedSkin");
    FbxMesh* other = FbxMesh::Create(scene_, "other");
    ASSERT_EQ(other->AddDeformer(shared), 0);
    // The source's skin, ownSkin and sharedSkin. The same count is expected after the copy because
    // one skin goes and one is made.
    ASSERT_EQ(scene_->MemberCountOf<FbxSkin>(), 3);

    target->Copy(*source);
    ASSERT_EQ(target->GetDeformerCount(), 1);
    auto* copied = static_cast<FbxSkin*>(target->GetDeformer(0));
    EXPECT_NE(copied, sourceSkin);
    EXPECT_EQ(copied->GetClusterCount(), 2);
    EXPECT_EQ(copied->GetGeometry(), target);
    // The shared skin lives on with the other geometry, unchanged.
    ASSERT_EQ(other->GetDeformerCount(), 1);
    EXPECT_EQ(other->GetDeformer(0), shared);
    EXPECT_EQ(shared->GetClusterCount(), 2);
    EXPECT_STREQ(shared->Name(), "sharedSkin");
    // The source keeps its skin; the target's own skin is gone, its copy came in.
    EXPECT_EQ(source->GetDeformer(0), sourceSkin);
    EXPECT_EQ(scene_->MemberCountOf<FbxSkin>(), 3);
}

// Source and target share one skin, the case in which emptying the target first could take away
// what is about to be copied. The skin must survive with the source while the target ends with a
// duplicate.
TEST_F(GeometryDeformerCopyTest, CopyFromAGeometrySharingTheDeformer)
{
    FbxMesh* source = FbxMesh::Create(scene_, "source");
    FbxSkin* shared = AddSkin(source, "shared");
    FbxMesh* target = FbxMesh::Create(scene_, "target");
    ASSERT_EQ(target->AddDeformer(shared), 0);

    target->Copy(*source);
    ASSERT_EQ(target->GetDeformerCount(), 1);
    EXPECT_NE(target->GetDeformer(0), shared);
    ASSERT_EQ(source->GetDeformerCount(), 1);
    EXPECT_EQ(source->GetDeformer(0), shared);
    EXPECT_EQ(shared->GetClusterCount(), 2);
    EXPECT_EQ(shared->GetGeometry(), source);

    // Another geometry class is not copied at all.
    FbxNurbs* nurbs = FbxNurbs::Create(scene_, "nurbs");
    nurbs->Copy(*source);
    EXPECT_EQ(nurbs->GetDeformerCount(), 0);
}


// A blend shape of two channels: one target at 100, then two in-between targets at 40 and 100.
FbxBlendShape* AddTwoChannelBlendShape(FbxScene* scene, FbxGeometry* geometry)
{
    FbxBlendShape* blend = FbxBlendShape::Create(scene, "blend");
    // Indexed by channel, then target. Channel 0 has a single target, so the 0.0 beside its 100 is
    // never read.
    const double fullWeights[2][2] = {{100.0, 0.0}, {40.0, 100.0}};
    for (int32_t c = 0; c < 2; ++c) {
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, "channel");
        // Channel 0 gets 10 and channel 1 gets 20; ExpectIndependentCopy relies on the 10.
        channel->deformPercent.Set(10.0 * (c + 1));
        EXPECT_TRUE(blend->AddBlendShapeChannel(channel));
        for (int32_t t = 0; t < c + 1; ++t) {
            FbxShape* shape = FbxShape::Create(scene, "shape");
            shape->InitControlPoints(2);
            // Point 1 carries the channel and target numbers, as in (1, 0, 1) and (1, 1, 1), so
            // swapped shapes would compare unequal.
            shape->SetControlPointAt(FbxVec4(c, t, 1), 1);
            // A single shape gets an index list, so the comparison meets both an empty list and
            // one of length 1.
            if (t == 1)
                shape->AddControlPointIndex(1);
            EXPECT_TRUE(channel->AddTargetShape(shape, fullWeights[c][t]));
        }
    }
    EXPECT_GE(geometry->AddDeformer(blend), 0);
    return blend;
}

// The copy matches the original channel by channel and target by target, with objects of its own.
void ExpectIndependentCopy(const FbxBlendShape* original, const FbxBlendShape* copy)
{
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    ASSERT_EQ(copy->GetBlendShapeChannelCount(), 2);
    for (int32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        FbxBlendShapeChannel* from = original->GetBlendShapeChannel(c);
        FbxBlendShapeChannel* to = copy->GetBlendShapeChannel(c);
        ASSERT_NE(to, nullptr);
        EXPECT_NE(to, from);
        // Both directions are checked because a shallow duplicate could take over the original's
        // channel or leave the new one pointing at the old deformer.
        EXPECT_EQ(to->GetBlendShapeDeformer(), copy);
        EXPECT_EQ(from->GetBlendShapeDeformer(), original);
        EXPECT_EQ(to->deformPercent.Get(), from->deformPercent.Get());
        ASSERT_EQ(to->GetTargetShapeCount(), from->GetTargetShapeCount());
        for (int32_t t = 0; t < from->GetTargetShapeCount(); ++t) {
            FbxShape* a = from->GetTargetShape(t);
            FbxShape* b = to->GetTargetShape(t);
            ASSERT_NE(b, nullptr);
            EXPECT_NE(b, a);
            EXPECT_EQ(b->GetBlendShapeChannel(), to);
            EXPECT_EQ(a->GetBlendShapeChannel(), from);
            EXPECT_EQ(to->GetTargetShapeFullWeight(t), from->GetTargetShapeFullWeight(t));
            ASSERT_EQ(b->GetControlPointsCount(), a->GetControlPointsCount());
            EXPECT_TRUE(b->GetControlPointAt(1) == a->GetControlPointAt(1));
            ASSERT_EQ(b->GetControlPointIndicesCount(), a->GetControlPointIndicesCount());
            // Changing the original leaves the copy as it was.
            const FbxVec4 kept = b->GetControlPointAt(1);
            // Overwrites the original after it has been compared, to show that the two shapes
            // share no storage. The original is not restored, so it can go through this function
            // only once.
            a->SetControlPointAt(FbxVec4(7, 7, 7), 1);
            EXPECT_TRUE(b->GetControlPointAt(1) == kept);
        }
    }
    original->GetBlendShapeChannel(0)->deformPercent.Set(99.0);
    // 10 is what channel 0 was built with, so the new 99 must not come through.
    EXPECT_EQ(copy->GetBlendShapeChannel(0)->deformPercent.Get(), 10.0);
}

TEST_F(GeometryDeformerCopyTest, CloneAndCopyCarryBlendShapesWithChannelsAndTargets)
{
    {
        SCOPED_TRACE("clone");
        FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
        FbxBlendShape* blend = AddTwoChannelBlendShape(scene_, mesh);
        FbxCloneMap map;
        auto* clone = static_cast<FbxMesh*>(mesh->Clone(FbxCloneReference, scene_, &map));
        ASSERT_NE(clone, nullptr);
        ASSERT_EQ(clone->GetDeformerCount(FbxDeformer::kTypeBlendShape), 1);
        auto* copy = static_cast<FbxBlendShape*>(clone->GetDeformer(0, FbxDeformer::kTypeBlendShape, nullptr));
        EXPECT_EQ(copy->GetGeometry(), clone);
        EXPECT_EQ(CloneOf(map, blend), copy);
        EXPECT_EQ(CloneOf(map, blend->GetBlendShapeChannel(1)), copy->GetBlendShapeChannel(1));
        EXPECT_EQ(CloneOf(map, blend->GetBlendShapeChannel(1)->GetTargetShape(1)),
                  copy->GetBlendShapeChannel(1)->GetTargetShape(1));
        EXPECT_EQ(clone->GetShapeCount(), 3);
        ExpectIndependentCopy(blend, copy);
        EXPECT_EQ(mesh->GetShapeCount(), 3);
    }
    {
        SCOPED_TRACE("copy");
        FbxMesh* source = FbxMesh::Create(scene_, "source");
        FbxBlendShape* blend = AddTwoChannelBlendShape(scene_, source);
        FbxMesh* target = FbxMesh::Create(scene_, "target");
        // Unlike the Clone call above, Copy is given no container, so the scene of the duplicates
        // has to be checked on its own below.
        target->Copy(*source);
        ASSERT_EQ(target->GetDeformerCount(), 1);
        auto* copy = static_cast<FbxBlendShape*>(target->GetDeformer(0, FbxDeformer::kTypeBlendShape, nullptr));
        EXPECT_EQ(copy->GetGeometry(), target);
        // Everything copied lives in the scene, so it is saved with it.
        EXPECT_EQ(copy->GetScene(), scene_);
        EXPECT_EQ(copy->GetBlendShapeChannel(1)->GetScene(), scene_);
        EXPECT_EQ(copy->GetBlendShapeChannel(1)->GetTargetShape(1)->GetScene(), scene_);
        ExpectIndependentCopy(blend, copy);
        EXPECT_EQ(source->GetDeformer(0), blend);
    }
}

} // namespace
