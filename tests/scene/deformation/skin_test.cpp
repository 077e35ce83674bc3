/*
 * Checks how a skin keeps its blend weights, clusters and geometry, and what copying and cloning
 * do to them. The weights live in two parallel arrays, one of point indices and one of values,
 * which BlendPairs joins so that a test can compare both at once. Clusters and geometry are object
 * connections, so those tests also look at the counts on the other end, such as the mesh's
 * deformers. Objects are created in the fixture's scene_ and are not deleted by the tests.
 */
#include "scene/deformation/skin.h"

#include "scene/deformation/cluster.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include "deformation_fixture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using SkinTest = DeformationTest;

// Joins the index and weight arrays by position, in stored order. An empty skin returns null for
// both arrays, but its count of 0 keeps the loop from reading them.
std::vector<std::pair<int32_t, double>> BlendPairs(const FbxSkin* skin)
{
    std::vector<std::pair<int32_t, double>> pairs;
    for (int32_t k = 0; k < skin->GetControlPointIndicesCount(); ++k)
        pairs.emplace_back(skin->GetControlPointIndices()[k], skin->GetControlPointBlendWeights()[k]);
    return pairs;
}

TEST_F(SkinTest, NewSkinDefaults)
{
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_DOUBLE_EQ(skin->GetDeformAccuracy(), 50.0);
    EXPECT_EQ(skin->GetSkinningType(), FbxSkin::kSkinningDefault);
    EXPECT_EQ(skin->GetClusterCount(), 0);
    EXPECT_EQ(skin->GetCluster(0), nullptr);
    EXPECT_EQ(skin->GetControlPointIndicesCount(), 0);
    EXPECT_EQ(skin->GetControlPointIndices(), nullptr);
    EXPECT_EQ(skin->GetControlPointBlendWeights(), nullptr);
    EXPECT_EQ(skin->GetDeformerType(), 1);
    EXPECT_EQ(skin->GetGeometry(), nullptr);
    // The list is handed to the caller, who has to give it back through FbxFreeTypeFlags once the
    // strings have been read.
    FbxTextList* flags = skin->GetTypeFlags();
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->GetCount(), 1);
    EXPECT_STREQ(flags->GetStringAt(0), "Deformer");
    FbxFreeTypeFlags(flags);

    skin->SetDeformAccuracy(-3.0); // stored as given
    // The setter takes a plain integer and does not check it: 7 is kept although SkinningTypeName
    // has no name for values past 3.
    skin->SetSkinningType(7);
    EXPECT_DOUBLE_EQ(skin->GetDeformAccuracy(), -3.0);
    EXPECT_EQ(skin->GetSkinningType(), 7);
}

TEST_F(SkinTest, BlendWeightsAreClampedAndNegativeIndicesIgnored)
{
    // One call of AddControlPointIndex: stored tells whether an entry should appear at all, and
    // expected is the weight it should then hold.
    struct Case {
        int32_t index;
        double weight;
        bool stored;
        double expected;
    };
    // Weights end up within 0 to 1: 1.7 becomes 1.0, -0.2 becomes 0.0 and NaN becomes 0.0. Only
    // the negative index drops the entry; a weight of 0.0 is still stored.
    const Case cases[] = {
        {-1, 0.5, false, 0.0}, {4, 1.7, true, 1.0},  {4, -0.2, true, 0.0}, {2, 0.25, true, 0.25},
        {0, 1.0, true, 1.0},   {0, 0.0, true, 0.0},  {9, std::numeric_limits<double>::quiet_NaN(), true, 0.0},
    };
    for (const Case& c : cases) {
        // Each row gets its own skin, so the count can only be 0 or 1 and the entry under test is
        // at position 0.
        FbxSkin* skin = FbxSkin::Create(scene_, "skin");
        skin->AddControlPointIndex(c.index, c.weight);
        ASSERT_EQ(skin->GetControlPointIndicesCount(), c.stored ? 1 : 0) << c.index << " " << c.weight;
        if (c.stored) {
            EXPECT_EQ(skin->GetControlPointIndices()[0], c.index);
            EXPECT_DOUBLE_EQ(skin->GetControlPointBlendWeights()[0], c.expected) << c.weight;
        }
    }
}

TEST_F(SkinTest, ResizingKeepsBothArraysTogether)
{
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    skin->AddControlPointIndex(3, 0.5);
    skin->AddControlPointIndex(1, 0.75);
    // Growing from 2 to 4 keeps the entries in front and fills the new places with index 0 and
    // weight 0.0.
    ASSERT_TRUE(skin->SetControlPointIWCount(4));
    using Pairs = std::vector<std::pair<int32_t, double>>;
    EXPECT_EQ(BlendPairs(skin), (Pairs{{3, 0.5}, {1, 0.75}, {0, 0.0}, {0, 0.0}}));
    // A negative count is refused and must not touch the arrays, hence the check that 4 entries
    // remain.
    EXPECT_FALSE(skin->SetControlPointIWCount(-2));
    EXPECT_EQ(skin->GetControlPointIndicesCount(), 4);
    ASSERT_TRUE(skin->SetControlPointIWCount(1));
    EXPECT_EQ(BlendPairs(skin), (Pairs{{3, 0.5}}));
    // After the cut to one entry the next one goes to position 1, so nothing of the dropped
    // entries may show up again. Compact may change the storage but not the contents.
    skin->AddControlPointIndex(6, 0.125);
    skin->Compact();
    EXPECT_EQ(BlendPairs(skin), (Pairs{{3, 0.5}, {6, 0.125}}));
    // With no entries left, both pointers are null again, as on a new skin.
    ASSERT_TRUE(skin->SetControlPointIWCount(0));
    EXPECT_EQ(skin->GetControlPointIndices(), nullptr);
    EXPECT_EQ(skin->GetControlPointBlendWeights(), nullptr);
}

TEST_F(SkinTest, BlendWeightsReachPointsThroughTheirIndices)
{
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    skin->SetSkinningType(FbxSkin::kSkinningBlend);
    // Listed out of order, one index past the points, one point listed twice.
    skin->AddControlPointIndex(3, 0.25);
    skin->AddControlPointIndex(0, 1.0);
    skin->AddControlPointIndex(7, 0.5);
    skin->AddControlPointIndex(1, 0.125);
    skin->AddControlPointIndex(1, 0.375);
    // Starting at -1, a value no blend weight can have after clamping, shows that points without
    // an entry are written as 0.0 rather than skipped.
    double weights[5] = {-1, -1, -1, -1, -1};
    ASSERT_TRUE(skin->GetBlendWeightsPerControlPoint(5, weights));
    // Point 1 is listed with 0.125 and then 0.375: the later entry wins and the two are not added
    // to 0.5. Index 7 lies past the 5 points and is passed over, and points 2 and 4 have no entry.
    const double expected[5] = {1.0, 0.375, 0.0, 0.25, 0.0};
    for (int p = 0; p < 5; ++p)
        EXPECT_DOUBLE_EQ(weights[p], expected[p]) << "point " << p;

    // Indices written by a reader may be negative too.
    skin->GetControlPointIndices()[0] = -4;
    // The entry for point 3 now has index -4 and is passed over. weights[3] still holds 0.25 from
    // the first call, so 0.0 proves that the output is reset on each call.
    ASSERT_TRUE(skin->GetBlendWeightsPerControlPoint(5, weights));
    EXPECT_DOUBLE_EQ(weights[3], 0.0);
    EXPECT_FALSE(skin->GetBlendWeightsPerControlPoint(5, nullptr));
    EXPECT_FALSE(skin->GetBlendWeightsPerControlPoint(-1, weights));
    // Zero points is a valid request that succeeds, unlike a negative count or a null output.
    EXPECT_TRUE(skin->GetBlendWeightsPerControlPoint(0, weights));
}

TEST_F(SkinTest, ClustersAndGeometry)
{
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    FbxCluster* a = FbxCluster::Create(scene_, "a");
    FbxCluster* b = FbxCluster::Create(scene_, "b");
    EXPECT_FALSE(skin->AddCluster(nullptr));
    ASSERT_TRUE(skin->AddCluster(a));
    ASSERT_TRUE(skin->AddCluster(b));
    // Sources of other classes do not count.
    ASSERT_TRUE(skin->RootProperty().LinkSource(FbxNode::Create(scene_, "node")));
    // The node linked above is a source of the skin too, yet the count stays 2 because sources are
    // filtered by class.
    EXPECT_EQ(skin->GetClusterCount(), 2);
    EXPECT_EQ(skin->GetCluster(0), a);
    EXPECT_EQ(skin->GetCluster(1), b);
    const FbxSkin* constSkin = skin;
    EXPECT_EQ(constSkin->GetCluster(1), b);
    for (int32_t index : {-1, 2, 100})
        EXPECT_EQ(skin->GetCluster(index), nullptr) << index;
    // Removal returns the cluster it disconnected. Null means that nothing was removed, either
    // because the cluster is no longer connected or because null was passed.
    EXPECT_EQ(skin->RemoveCluster(a), a);
    EXPECT_EQ(skin->RemoveCluster(a), nullptr);
    EXPECT_EQ(skin->RemoveCluster(nullptr), nullptr);
    EXPECT_EQ(skin->GetClusterCount(), 1);
    // Indices are positions, not fixed ids: b moves from 1 to 0 once a is gone.
    EXPECT_EQ(skin->GetCluster(0), b);

    FbxMesh* first = FbxMesh::Create(scene_, "first");
    FbxMesh* second = FbxMesh::Create(scene_, "second");
    EXPECT_TRUE(skin->SetGeometry(first));
    EXPECT_EQ(skin->GetGeometry(), first);
    EXPECT_EQ(first->GetDeformerCount(), 1);
    // Setting the same mesh again must not add a second connection, which would raise its deformer
    // count to 2.
    EXPECT_TRUE(skin->SetGeometry(first));
    EXPECT_EQ(first->GetDeformerCount(), 1);
    // A skin has one geometry at a time, so connecting the second mesh has to disconnect the
    // first, whose count drops to 0.
    EXPECT_TRUE(skin->SetGeometry(second));
    EXPECT_EQ(skin->GetGeometry(), second);
    EXPECT_EQ(first->GetDeformerCount(), 0);
    EXPECT_TRUE(skin->SetGeometry(nullptr));
    EXPECT_EQ(skin->GetGeometry(), nullptr);
    EXPECT_EQ(second->GetDeformerCount(), 0);
}

TEST_F(SkinTest, CopyMakesNewClustersAndAddsThem)
{
    FbxNode* bone = FbxNode::Create(scene_, "bone");
    FbxSkin* source = FbxSkin::Create(scene_, "source");
    source->SetDeformAccuracy(12.5);
    source->SetSkinningType(FbxSkin::kSkinningBlend);
    source->AddControlPointIndex(2, 0.5);
    for (const char* name : {"c0", "c1"}) {
        FbxCluster* cluster = FbxCluster::Create(scene_, name);
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(1, 0.5);
        ASSERT_TRUE(source->AddCluster(cluster));
    }

    FbxSkin* empty = FbxSkin::Create(scene_, "empty");
    // Copy brings over the settings and the weight list, then makes a new cluster for each one of
    // the source.
    empty->Copy(*source);
    EXPECT_DOUBLE_EQ(empty->GetDeformAccuracy(), 12.5);
    EXPECT_EQ(empty->GetSkinningType(), FbxSkin::kSkinningBlend);
    EXPECT_EQ(BlendPairs(empty), BlendPairs(source));
    ASSERT_EQ(empty->GetClusterCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        FbxCluster* made = empty->GetCluster(i);
        EXPECT_NE(made, source->GetCluster(i));
        EXPECT_STREQ(made->Name(), source->GetCluster(i)->Name());
        EXPECT_EQ(made->GetLink(), bone); // shared, not copied
        EXPECT_EQ(made->GetControlPointIndexCount(), 1);
    }
    EXPECT_EQ(source->GetClusterCount(), 2);
    // A third destination here would mean that the copy had been connected to the source's own
    // cluster.
    EXPECT_EQ(source->GetCluster(0)->DestinationObjectCount(), 2); // its skin and the scene

    FbxSkin* withOne = FbxSkin::Create(scene_, "withOne");
    ASSERT_TRUE(withOne->AddCluster(FbxCluster::Create(scene_, "own")));
    // Copied clusters are added to those already present: 1 own plus 2 from the source gives 3.
    withOne->Copy(*source);
    EXPECT_EQ(withOne->GetClusterCount(), 3);

    // Copying a skin onto itself changes nothing.
    source->Copy(*source);
    // Without a check for self-copying, the two clusters would be added again and the count would
    // be 4.
    EXPECT_EQ(source->GetClusterCount(), 2);
}

TEST_F(SkinTest, CloneClonesEachClusterOnceAndRecordsIt)
{
    FbxNode* bone = FbxNode::Create(scene_, "bone");
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    skin->SetSkinningType(FbxSkin::kSkinningDualQuaternion);
    FbxCluster* clusters[2] = {FbxCluster::Create(scene_, "c0"), FbxCluster::Create(scene_, "c1")};
    for (FbxCluster* cluster : clusters) {
        cluster->SetLink(bone);
        ASSERT_TRUE(skin->AddCluster(cluster));
    }

    FbxCloneMap map;
    FbxObject* made = skin->Clone(FbxCloneReference, scene_, &map);
    ASSERT_NE(made, nullptr);
    // The class is confirmed before the static_cast below, which checks nothing itself.
    ASSERT_TRUE(made->Is<FbxSkin>());
    auto* clone = static_cast<FbxSkin*>(made);
    // The cloning flag marks an object only while it is being cloned, so it must be cleared by the
    // time Clone returns.
    EXPECT_FALSE(clone->TestFlags(FbxObjectFlagCloning));
    EXPECT_STREQ(clone->Name(), "skin");
    EXPECT_EQ(clone->GetSkinningType(), FbxSkin::kSkinningDualQuaternion);
    ASSERT_EQ(clone->GetClusterCount(), 2);
    // The map gains one pair per cluster; the skin itself is not entered by this call.
    EXPECT_EQ(map.GetCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(CloneOf(map, clusters[i]), clone->GetCluster(i));
        EXPECT_NE(clone->GetCluster(i), clusters[i]);
        EXPECT_EQ(clone->GetCluster(i)->GetLink(), bone);
    }
    // Without a map and through the plain form as well.
    FbxObject* plain = skin->Clone(FbxCloneReference, scene_);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<FbxSkin*>(plain)->GetClusterCount(), 2);
    EXPECT_EQ(skin->GetClusterCount(), 2);
}

TEST_F(SkinTest, SkinningTypeNames)
{
    // Maps a name to the type number it should give.
    struct Case {
        const char* name;
        int32_t type;
    };
    // Letter case is ignored. A name that is not known, an empty one and null give 0.
    const Case cases[] = {{"Linear", 1},   {"DualQuaternion", 2}, {"dualquaternion", 2}, {"BLEND", 3},
                          {"Rigid", 0},    {"", 0},               {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FbxSkin::SkinningTypeFromName(c.name), c.type) << (c.name ? c.name : "null");
    // Type 0 has no name, so it gives null just like the numbers outside 1 to 3.
    EXPECT_EQ(FbxSkin::SkinningTypeName(0), nullptr);
    EXPECT_STREQ(FbxSkin::SkinningTypeName(1), "Linear");
    EXPECT_STREQ(FbxSkin::SkinningTypeName(2), "DualQuaternion");
    EXPECT_STREQ(FbxSkin::SkinningTypeName(3), "Blend");
    EXPECT_EQ(FbxSkin::SkinningTypeName(4), nullptr);
    EXPECT_EQ(FbxSkin::SkinningTypeName(-1), nullptr);
}

} // namespace
