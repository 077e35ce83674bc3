/*
 * Checks FbxCluster: its weighted control points, its bind matrices, and its connections to a link
 * node and an associated model. A large part concerns the form in which matrices are stored in
 * files, relative to the link matrix, so the link has to be set before a stored matrix is read. A
 * form read from a file is kept and handed back unchanged until a matrix it depends on is set. The
 * rest covers what Reset and Copy clear, replace or share, and how names and out-of-range indices
 * are treated.
 */
#include "scene/deformation/cluster.h"

#include "scene/deformation/skin.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include "deformation_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ClusterTest = DeformationTest;

// Builds a matrix from a translation, three rotation angles and one scale used on all three axes,
// so the inputs themselves carry no shear.
FbxAffineMatrix44 Trs(double tx, double ty, double tz, double rx, double ry, double rz, double s)
{
    return FbxAffineMatrix44::FromTRS(FbxVec4(tx, ty, tz, 1.0), FbxVec4(rx, ry, rz, 0.0), FbxVec4(s, s, s, 0.0));
}

// Copies the 16 elements as raw bytes. Nothing is decomposed or rebuilt on the way, so values
// taken through here can still be compared exactly.
FbxAffineMatrix44 AsAffine(const FbxMatrix44& m)
{
    FbxAffineMatrix44 a;
    std::memcpy(a.Data(), m.DataConst(), 16 * sizeof(double));
    return a;
}

// The getters rebuild a matrix from its parts, which costs rounding, hence a tolerance by default.
// Tests that need identical bits compare without this helper.
void ExpectNear(const FbxAffineMatrix44& actual, const FbxAffineMatrix44& expected, double tolerance = 1e-9)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.Get(r, c), expected.Get(r, c), tolerance) << "row " << r << " column " << c;
}

TEST_F(ClusterTest, NewClusterDefaults)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->GetSubDeformerType(), 1);
    EXPECT_EQ(cluster->GetLinkMode(), FbxCluster::kLinkAdditive);
    EXPECT_EQ(cluster->GetLink(), nullptr);
    EXPECT_EQ(cluster->GetAssociateModel(), nullptr);
    EXPECT_EQ(cluster->GetControlPointIndexCount(), 0);
    // With no influences the arrays are null pointers, so the count must be checked before either
    // one is read.
    EXPECT_EQ(cluster->GetControlPointIndices(), nullptr);
    EXPECT_EQ(cluster->GetControlPointWeights(), nullptr);
    EXPECT_FALSE(cluster->IsTransformParentSet());
    EXPECT_FALSE(cluster->GetMultiLayer());
    EXPECT_TRUE(cluster->srcModelReference.IsValid());
    FbxAffineMatrix44 m;
    EXPECT_TRUE(cluster->GetTransformMatrix(m).IsIdentity());
    EXPECT_TRUE(cluster->GetTransformLinkMatrix(m).IsIdentity());
    EXPECT_TRUE(cluster->GetAssociateModelMatrix(m).IsIdentity());
    EXPECT_TRUE(cluster->GetTransformParentMatrix(m).IsIdentity());
    // The caller owns the returned list and must release it with FbxFreeTypeFlags, as done at the
    // end of the test.
    FbxTextList* flags = cluster->GetTypeFlags();
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->GetCount(), 1);
    EXPECT_STREQ(flags->GetStringAt(0), "SubDeformer");
    FbxFreeTypeFlags(flags);
}

TEST_F(ClusterTest, InfluencesKeepWeightsAndPairCounts)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    cluster->AddControlPointIndex(3, 1.5);  // not clamped, unlike a skin's blend weights
    cluster->AddControlPointIndex(-2, 0.5); // ignored
    cluster->AddControlPointIndex(0, -0.25);
    // The negative index took no slot, so the third call fills slot 1. Index i and weight i always
    // belong together.
    ASSERT_EQ(cluster->GetControlPointIndexCount(), 2);
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 3);
    EXPECT_DOUBLE_EQ(cluster->GetControlPointWeights()[0], 1.5);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 0);
    EXPECT_DOUBLE_EQ(cluster->GetControlPointWeights()[1], -0.25);

    // Growing from 2 to 4 keeps the existing pairs and fills the new ones with index 0 and weight
    // 0, which are valid entries that have no effect.
    ASSERT_TRUE(cluster->SetControlPointCount(4));
    ASSERT_EQ(cluster->GetControlPointIndexCount(), 4);
    EXPECT_EQ(cluster->GetControlPointIndices()[1], 0);
    EXPECT_EQ(cluster->GetControlPointIndices()[3], 0);
    EXPECT_DOUBLE_EQ(cluster->GetControlPointWeights()[3], 0.0);
    EXPECT_DOUBLE_EQ(cluster->GetControlPointWeights()[0], 1.5);

    // A negative count is refused before anything changes, so the four pairs are still there.
    EXPECT_FALSE(cluster->SetControlPointCount(-1));
    EXPECT_EQ(cluster->GetControlPointIndexCount(), 4);

    // Shrinking cuts from the end: the pair for point 3 stays and the other three go.
    ASSERT_TRUE(cluster->SetControlPointCount(1));
    EXPECT_EQ(cluster->GetControlPointIndexCount(), 1);
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 3);

    ASSERT_TRUE(cluster->SetControlPointCount(0));
    EXPECT_EQ(cluster->GetControlPointIndices(), nullptr);
    EXPECT_EQ(cluster->GetControlPointWeights(), nullptr);
}

TEST_F(ClusterTest, InfluenceLookupChecksBothIndices)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    // Sizing first gives arrays that can be written through their pointers. This route skips the
    // check in AddControlPointIndex, which would have ignored the -5.
    ASSERT_TRUE(cluster->SetControlPointCount(3));
    // As a file can leave them: one index past the points, one negative.
    const int32_t indices[] = {2, 8, -5};
    for (int k = 0; k < 3; ++k) {
        cluster->GetControlPointIndices()[k] = indices[k];
        cluster->GetControlPointWeights()[k] = 0.5 + k;
    }
    struct Case {
        int32_t k;
        int32_t pointCount;
        bool found;
    };
    // Influence 0 refers to point 2, so it needs at least 3 points: found with 3, not with 2.
    // Influence 1 refers to point 8 and is found only once there are 9. Influence 2 holds -5 and
    // fails whatever the count. The k values -1 and 3 lie outside the three influences.
    const Case cases[] = {{0, 3, true}, {0, 2, false}, {1, 3, false}, {1, 9, true}, {2, 9, false},
                          {-1, 9, false}, {3, 9, false}, {0, 0, false}};
    for (const Case& c : cases) {
        // Neither value can come from the arrays above, so the test can tell an untouched output
        // from a written one.
        int32_t index = -7;
        double weight = -7.0;
        EXPECT_EQ(cluster->GetInfluence(c.k, c.pointCount, index, weight), c.found) << c.k << " of " << c.pointCount;
        if (c.found) {
            EXPECT_EQ(index, indices[c.k]);
            EXPECT_DOUBLE_EQ(weight, 0.5 + c.k);
        } else {
            // On failure both outputs keep what they held, so a caller must look at the return
            // value before using them.
            EXPECT_EQ(index, -7);
            EXPECT_DOUBLE_EQ(weight, -7.0);
        }
    }
}

TEST_F(ClusterTest, MatrixGettersKeepTranslationRotationScaleOnly)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    const FbxAffineMatrix44 trs = Trs(1, -2, 3, 10, 20, 30, 2);
    cluster->SetTransformMatrix(trs);
    cluster->SetTransformLinkMatrix(Trs(0, 0, 5, 0, 90, 0, 1));
    cluster->SetAssociateModelMatrix(Trs(4, 0, 0, 0, 0, 45, 0.5));
    FbxAffineMatrix44 out;
    ExpectNear(cluster->GetTransformMatrix(out), trs);
    ExpectNear(cluster->GetTransformLinkMatrix(out), Trs(0, 0, 5, 0, 90, 0, 1));
    ExpectNear(cluster->GetAssociateModelMatrix(out), Trs(4, 0, 0, 0, 0, 45, 0.5));

    // A shear comes back without it.
    FbxAffineMatrix44 sheared;
    // Row 1 is the Y axis, and 0.5 in its X element makes it lean towards the X axis. Translation,
    // rotation and scale cannot express that, so the rebuilt matrix has a different value there.
    sheared[1][0] = 0.5;
    cluster->SetTransformMatrix(sheared);
    cluster->GetTransformMatrix(out);
    EXPECT_NE(out.Get(1, 0), 0.5);
    EXPECT_NEAR(out.GetTranslation()[0], 0.0, 1e-12);

    // Setting the other three matrices does not mark the parent as set. The flag is needed because
    // an unset parent matrix also reads as identity.
    EXPECT_FALSE(cluster->IsTransformParentSet());
    cluster->SetTransformParentMatrix(Trs(0, 1, 0, 0, 0, 0, 1));
    EXPECT_TRUE(cluster->IsTransformParentSet());
    ExpectNear(cluster->GetTransformParentMatrix(out), Trs(0, 1, 0, 0, 0, 0, 1));
}

// A matrix with a translation only comes back bit for bit: no zero turns into -0, so a file
// written from it says what the file read said.
TEST_F(ClusterTest, RebuiltMatricesKeepPositiveZeros)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    FbxAffineMatrix44 translation; // identity, then a translation in the last row
    translation[3][2] = -1;
    cluster->SetTransformLinkMatrix(translation);
    cluster->SetTransformMatrix(translation);
    FbxAffineMatrix44 out;
    // The bytes are compared because 0.0 == -0.0 is true, so an ordinary comparison would let a
    // changed sign through.
    for (const FbxAffineMatrix44* m : {&cluster->GetTransformLinkMatrix(out), &cluster->GetTransformMatrix(out)})
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(std::memcmp(&m->Data()[k], &translation.Data()[k], sizeof(double)), 0) << "element " << k;
}

TEST_F(ClusterTest, StoredMatricesRoundTrip)
{
    struct Case {
        const char* name;
        FbxAffineMatrix44 link;
        FbxAffineMatrix44 transform;
        FbxAffineMatrix44 associate;
    };
    // The links are a rotated one, a scaled one and the identity. With the identity link the
    // stored form is the transform itself; the other two show that the link's inverse is really
    // applied.
    const Case cases[] = {
        {"rotated link", Trs(0, 0, 5, 0, 90, 0, 1), Trs(1, 2, 3, 10, 20, 30, 1), Trs(-1, 0, 2, 0, 0, 45, 1)},
        {"scaled link", Trs(3, -4, 1, 45, 0, 10, 2.5), Trs(0, 0, 0, 0, 0, 0, 1), Trs(7, 7, 7, 5, 5, 5, 0.25)},
        {"identity link", FbxAffineMatrix44(), Trs(1, 1, 1, 0, 30, 0, 3), FbxAffineMatrix44()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxCluster* written = FbxCluster::Create(scene_, "written");
        written->SetTransformLinkMatrix(c.link);
        written->SetTransformMatrix(c.transform);
        written->SetAssociateModelMatrix(c.associate);
        // Stored means the inverse of the link times the matrix, which is why multiplying by the
        // link again must give the transform back.
        const FbxAffineMatrix44 storedTransform = written->GetTransformMatrixForFile();
        const FbxAffineMatrix44 storedAssociate = written->GetAssociateModelMatrixForFile();
        // The stored form is relative to the link.
        ExpectNear(c.link.Multiply(storedTransform), c.transform);

        // Read back in the order a reader meets the records: link first.
        FbxCluster* read = FbxCluster::Create(scene_, "read");
        // The link has to be in place first, because the two setters that follow multiply the
        // stored form by it at once. With the link still at identity they would keep the relative
        // matrix as if it were the absolute one.
        read->SetTransformLinkMatrix(c.link);
        read->SetTransformMatrixFromFile(storedTransform);
        read->SetAssociateModelMatrixFromFile(storedAssociate);
        FbxAffineMatrix44 out;
        // The ordinary getters give absolute matrices again; only the ForFile getters return the
        // relative form.
        ExpectNear(read->GetTransformMatrix(out), c.transform);
        ExpectNear(read->GetAssociateModelMatrix(out), c.associate);
        ExpectNear(read->GetTransformLinkMatrix(out), c.link);
    }
}

TEST_F(ClusterTest, SingularLinkStoresTheMatrixUnchanged)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    FbxAffineMatrix44 flat = Trs(1, 2, 3, 0, 0, 0, 1);
    flat[2][2] = 0.0; // no Z axis: determinant 0
    const FbxAffineMatrix44 transform = Trs(0, 5, 0, 0, 0, 90, 1);
    cluster->SetTransformLinkMatrix(flat);
    cluster->SetTransformMatrix(transform);
    // A link with determinant 0 has no inverse. The identity is used in its place, so the stored
    // form equals the transform.
    ExpectNear(cluster->GetTransformMatrixForFile(), transform);
    cluster->SetTransformMatrixFromFile(transform);
    // Read back as link x stored: the transform is not recovered. The form read goes back out
    // as read; once the link is set again it is computed, with the identity inverse again.
    FbxAffineMatrix44 expected = flat.Multiply(transform);
    ExpectNear(cluster->GetTransformMatrixForFile(), transform);
    // Setting the link drops the kept form even though the matrix is the same as before. The next
    // call must compute from the transform in memory, which the read turned into flat times
    // transform, and that is what comes out.
    cluster->SetTransformLinkMatrix(flat);
    FbxAffineMatrix44 raw = cluster->GetTransformMatrixForFile();
    ExpectNear(raw, expected);
}

// The relative forms read from a file go back out as read while the matrices they came with
// stay; a setter of a matrix a form depends on drops that form, a copy keeps it, a reset drops
// both, and so does the associated model's bind matrix.
TEST_F(ClusterTest, FormsFromAFileLastUntilTheirMatricesChange)
{
    const FbxMatrix44 link(Trs(0.1, 0.2, 0.3, 0, 0, 90, 100));
    const FbxMatrix44 form(Trs(-0.0123, 0.0456, 0.789, 0, 0, -90, 0.01));
    const FbxMatrix44 associateForm(Trs(0.7, 0, 0, 33, 0, 0, 0.3));
    // Copies the elements into a vector so that == compares all 16 exactly. A form worked out
    // again from the matrices would go through an inverse and a product, and the comparison is
    // there to notice that.
    auto values = [](const FbxAffineMatrix44& m) { return std::vector<double>(m.DataConst(), m.DataConst() + 16); };
    const std::vector<double> kept = values(AsAffine(form));
    const std::vector<double> keptAssociate = values(AsAffine(associateForm));
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas that capture nothing, which is why the copy
        // case reaches the scene through the cluster.
        void (*change)(FbxCluster*);
        bool transformKept;
        bool associateKept;
    };
    // Each form depends on two matrices: the transform's on the link and the transform, the
    // associated model's on the link and its own matrix. Setting the link therefore drops both,
    // setting either of the others drops one, and the parent matrix is part of neither.
    const Case cases[] = {
        {"unchanged", [](FbxCluster*) {}, true, true},
        {"transform set", [](FbxCluster* c) { c->SetTransformMatrix(Trs(1, 2, 3, 0, 0, 0, 1)); }, false, true},
        {"associate model set", [](FbxCluster* c) { c->SetAssociateModelMatrix(FbxAffineMatrix44()); }, true, false},
        {"link set", [](FbxCluster* c) { c->SetTransformLinkMatrix(Trs(0, 0, 1, 0, 0, 0, 1)); }, false, false},
        {"parent set", [](FbxCluster* c) { c->SetTransformParentMatrix(Trs(0, 0, 1, 0, 0, 0, 1)); }, true, true},
        {"copied",
         [](FbxCluster* c) {
             // The forms travel to a second cluster and back, so they must survive two copies in a
             // row.
             FbxCluster* copy = FbxCluster::Create(c->GetScene(), "copy");
             copy->Copy(*c);
             c->Copy(*copy);
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
        // The link goes first here as well: set after the two reads, it would drop the forms just
        // loaded.
        cluster->SetTransformLinkMatrix(AsAffine(link));
        cluster->SetTransformMatrixFromFile(form);
        cluster->SetAssociateModelMatrixFromFile(associateForm);
        c.change(cluster);
        EXPECT_EQ(values(cluster->GetTransformMatrixForFile()) == kept, c.transformKept);
        EXPECT_EQ(values(cluster->GetAssociateModelMatrixForFile()) == keptAssociate, c.associateKept);
    }

    FbxCluster* cluster = FbxCluster::Create(scene_, "reset");
    cluster->SetTransformLinkMatrix(AsAffine(link));
    cluster->SetTransformMatrixFromFile(form);
    cluster->SetTransformAssociateModelMatrix(link);
    ASSERT_TRUE(cluster->IsTransformAssociateModelSet());
    cluster->Reset();
    EXPECT_FALSE(cluster->IsTransformAssociateModelSet());
    // Reset puts the link and the transform back to identity, so with the kept form gone the
    // computed one is identity too.
    EXPECT_TRUE(FbxAffineMatrix44(cluster->GetTransformMatrixForFile()).IsIdentity());
}

TEST_F(ClusterTest, LinksAndAssociateModel)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    FbxNode* first = FbxNode::Create(scene_, "first");
    FbxNode* second = FbxNode::Create(scene_, "second");
    cluster->SetLink(nullptr);
    EXPECT_EQ(cluster->GetLink(), nullptr);
    cluster->SetLink(first);
    // A second SetLink adds a connection and does not replace the first one.
    cluster->SetLink(second);
    // Both stay connected; the first answers.
    EXPECT_TRUE(cluster->RootProperty().IsLinkedSource(first));
    EXPECT_TRUE(cluster->RootProperty().IsLinkedSource(second));
    EXPECT_EQ(cluster->GetLink(), first);
    // The name follows the latest SetLink while GetLink returns the earliest connected node, so
    // with two links the two can refer to different nodes.
    EXPECT_STREQ(cluster->GetLinkName(), "second");

    FbxNode* model = FbxNode::Create(scene_, "model");
    cluster->SetAssociateModel(model);
    EXPECT_EQ(cluster->GetAssociateModel(), model);
    EXPECT_STREQ(cluster->GetAssociateModelName(), "model");
    // Unlike SetLink, this replaces: the old model is disconnected first, so the reference
    // property never holds more than one source.
    cluster->SetAssociateModel(second);
    EXPECT_EQ(cluster->GetAssociateModel(), second);
    EXPECT_EQ(cluster->srcModelReference.SourceObjectCountUnfiltered(), 1);
    cluster->SetAssociateModel(nullptr);
    EXPECT_EQ(cluster->GetAssociateModel(), nullptr);
    EXPECT_STREQ(cluster->GetAssociateModelName(), "");

    cluster->SetAssociateModel(model);
    cluster->AddControlPointIndex(1, 1.0);
    cluster->SetUserData("Id", "data");
    cluster->SetLinkMode(FbxCluster::kLinkTotalOne);
    cluster->SetTransformParentMatrix(Trs(1, 0, 0, 0, 0, 0, 1));
    // Reset disconnects the node that GetLink returns, and just that one. After it the second node
    // becomes the first, so the cluster still has a link although its link name is now empty.
    cluster->Reset();
    EXPECT_EQ(cluster->GetLink(), second); // only the first link leaves
    EXPECT_FALSE(cluster->RootProperty().IsLinkedSource(first));
    EXPECT_EQ(cluster->GetAssociateModel(), nullptr);
    EXPECT_EQ(cluster->GetControlPointIndexCount(), 0);
    EXPECT_STREQ(cluster->GetUserDataId(), "");
    EXPECT_STREQ(cluster->GetLinkName(), "");
    EXPECT_EQ(cluster->GetLinkMode(), FbxCluster::kLinkAdditive);
    EXPECT_FALSE(cluster->IsTransformParentSet());
}

TEST_F(ClusterTest, UserDataAndLinkModeNames)
{
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    cluster->SetUserData("MyTag", "payload");
    EXPECT_STREQ(cluster->GetUserDataId(), "MyTag");
    EXPECT_STREQ(cluster->GetUserData(), "payload");
    // The id is matched without regard to case. A different or null id gives an empty string, not
    // null, so the result can be used as a string directly.
    EXPECT_STREQ(cluster->GetUserDataById("mytag"), "payload");
    EXPECT_STREQ(cluster->GetUserDataById("other"), "");
    EXPECT_STREQ(cluster->GetUserDataById(nullptr), "");

    struct Case {
        const char* name;
        int32_t mode;
    };
    // Names are matched without regard to case, so "total1" finds the mode written as "Total1". An
    // unknown, empty or null name falls back to 0.
    const Case cases[] = {{"Additive", 1}, {"total1", 2}, {"ADDITIVE", 1}, {"Normalize", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FbxCluster::LinkModeFromName(c.name), c.mode) << (c.name ? c.name : "null");
    EXPECT_STREQ(FbxCluster::LinkModeName(1), "Additive");
    EXPECT_STREQ(FbxCluster::LinkModeName(2), "Total1");
    // Mode 0 has no name, just like the values outside the range, so a caller that writes the name
    // must handle null.
    EXPECT_EQ(FbxCluster::LinkModeName(0), nullptr);
    EXPECT_EQ(FbxCluster::LinkModeName(3), nullptr);
    EXPECT_EQ(FbxCluster::LinkModeName(-1), nullptr);
}

TEST_F(ClusterTest, CopySharesNodesAndCopiesEverythingElse)
{
    FbxCluster* source = FbxCluster::Create(scene_, "source");
    FbxNode* bone = FbxNode::Create(scene_, "bone");
    FbxNode* model = FbxNode::Create(scene_, "model");
    source->SetLink(bone);
    source->SetAssociateModel(model);
    source->SetLinkMode(FbxCluster::kLinkNormalize);
    source->SetUserData("id", "data");
    source->AddControlPointIndex(4, 0.75);
    source->AddControlPointIndex(2, 0.25);
    source->SetTransformMatrix(Trs(1, 2, 3, 0, 0, 0, 1));
    source->SetTransformLinkMatrix(Trs(0, 0, 1, 0, 45, 0, 1));
    source->SetTransformParentMatrix(Trs(9, 0, 0, 0, 0, 0, 1));

    FbxCluster* copy = FbxCluster::Create(scene_, "copy");
    // The target starts with a link and an influence of its own, to show that Copy replaces what
    // is there and does not add to it.
    FbxNode* stale = FbxNode::Create(scene_, "stale");
    copy->SetLink(stale);
    copy->AddControlPointIndex(7, 1.0);
    copy->Copy(*source);
    EXPECT_EQ(copy->GetLink(), bone);
    // The stale link has to be disconnected, not just followed by the new one: GetLink answers
    // with the first connected node and would still return stale.
    EXPECT_FALSE(copy->RootProperty().IsLinkedSource(stale));
    EXPECT_EQ(copy->GetAssociateModel(), model);
    EXPECT_EQ(copy->GetLinkMode(), FbxCluster::kLinkNormalize);
    EXPECT_STREQ(copy->GetUserData(), "data");
    ASSERT_EQ(copy->GetControlPointIndexCount(), 2);
    EXPECT_EQ(copy->GetControlPointIndices()[0], 4);
    EXPECT_DOUBLE_EQ(copy->GetControlPointWeights()[1], 0.25);
    // The influences are copied into arrays of their own, so editing one cluster leaves the other
    // unchanged. The link and model nodes are shared instead.
    EXPECT_NE(copy->GetControlPointIndices(), source->GetControlPointIndices());
    EXPECT_TRUE(copy->IsTransformParentSet());
    // Each side gets its own output matrix, so the two getter calls inside one comparison cannot
    // overwrite each other.
    FbxAffineMatrix44 a, b;
    ExpectNear(copy->GetTransformMatrix(a), source->GetTransformMatrix(b));
    ExpectNear(copy->GetTransformLinkMatrix(a), source->GetTransformLinkMatrix(b));
    ExpectNear(copy->GetTransformParentMatrix(a), source->GetTransformParentMatrix(b));
    // The source keeps its own.
    EXPECT_EQ(source->GetLink(), bone);
    EXPECT_EQ(source->GetControlPointIndexCount(), 2);

    // A skin is not a cluster: nothing happens.
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    // Copy accepts any object but acts only on one of a fitting type, and it must find that out
    // before it clears anything: both influences are still there.
    copy->Copy(*skin);
    EXPECT_EQ(copy->GetControlPointIndexCount(), 2);
}

} // namespace
