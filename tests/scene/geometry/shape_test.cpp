// FbxShape: its class answers, the control-point index list, copy and clone, the stored form.

#include "scene/geometry/shape.h"

#include "manager/manager.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Gives each test a scene with one small shape: two control points, the second at (1, 2, 3), and
// the index list 4, 9 with one entry per point. The tests add what they need to it, and destroying
// the manager ends the life of the whole set.
class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        shape_ = FbxShape::Create(scene_, "smile");
        ASSERT_NE(shape_, nullptr);
        ASSERT_TRUE(shape_->InitControlPoints(2));
        shape_->SetControlPointAt(FbxVec4(1, 2, 3), 1);
        shape_->AddControlPointIndex(4);
        shape_->AddControlPointIndex(9);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxShape* shape_ = nullptr;
};

TEST_F(ShapeTest, ClassAnswersAndIndexList)
{
    EXPECT_EQ(shape_->GetAttributeType(), 17);
    FbxTextList* flags = shape_->GetTypeFlags();
    ASSERT_NE(flags, nullptr);
    FbxText joined;
    flags->GetText(joined);
    EXPECT_STREQ(joined.CStr(), "Shape");
    // The list returned by GetTypeFlags belongs to the caller and is released with this function
    // once its text has been taken.
    FbxFreeTypeFlags(flags);

    // A negative index is dropped silently, so the count stays at 2 and 9 is still the last entry.
    shape_->AddControlPointIndex(-1);
    ASSERT_EQ(shape_->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(shape_->GetControlPointIndices()[1], 9);
    EXPECT_FALSE(shape_->SetControlPointIndicesCount(-1));
    // Growing the list keeps what it holds and fills the new entry with 0, which is itself a valid
    // index; callers have to overwrite it.
    ASSERT_TRUE(shape_->SetControlPointIndicesCount(3));
    EXPECT_EQ(shape_->GetControlPointIndices()[2], 0);
}

TEST_F(ShapeTest, CopyJoinsTheChannelAndCloneDoesNot)
{
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "ch");
    // The weight of 80 differs from the default of 100, so the check on the copy's weight can tell
    // an inherited value from a default one.
    ASSERT_TRUE(channel->AddTargetShape(shape_, 80.0));

    FbxShape* copy = FbxShape::Create(scene_, "copy");
    copy->Copy(*shape_);
    EXPECT_EQ(copy->GetBlendShapeChannel(), channel);
    EXPECT_EQ(copy->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(copy->GetControlPointsCount(), 2);
    // It joined by a plain connection: the channel gave it the default weight.
    ASSERT_EQ(channel->GetTargetShapeCount(), 2);
    EXPECT_EQ(channel->GetTargetShapeFullWeight(1), 100.0);

    FbxCloneMap map;
    // Clone duplicates points, indices and name but leaves the channel alone, so the channel still
    // has two targets afterwards: the original and the copy made above.
    FbxObject* made = shape_->Clone(FbxCloneReference, scene_, &map);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<FbxShape>());
    auto* clone = static_cast<FbxShape*>(made);
    EXPECT_STREQ(clone->Name(), "smile");
    EXPECT_EQ(clone->GetBlendShapeChannel(), nullptr);
    // The cloning mark is only for the time of the operation and must be gone from the finished
    // object.
    EXPECT_FALSE(clone->TestFlags(FbxObjectFlagCloning));
    ASSERT_EQ(clone->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(clone->GetControlPointIndices()[0], 4);
    EXPECT_EQ(clone->GetControlPoints()[1][2], 3.0);
    EXPECT_EQ(channel->GetTargetShapeCount(), 2);
    // The map gets one entry, keyed by the source shape, through which the clone can be found
    // later.
    ASSERT_EQ(map.GetCount(), 1);
    const FbxCloneMap::Node* entry = map.Find(shape_);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->pair.value.clone, clone);
    EXPECT_EQ(entry->pair.value.sourcePolicy, FbxCloneRecord::kReplaceClonedSources);

    // The plain clone operation takes the same road.
    FbxObject* plain = static_cast<const FbxObject*>(shape_)->Clone(FbxCloneReference, scene_);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(static_cast<FbxShape*>(plain)->GetBlendShapeChannel(), nullptr);
}

// The stored form stands while the shape is as it was marked; any edit of the points, the
// index list or the layer-0 normals (values or layout) drops it, and so does Reset. A copy
// does not take it.
TEST_F(ShapeTest, StoredFormStandsUntilTheShapeIsEdited)
{
    // The text serves both as the trace message and as the name of the shape made for the case;
    // the last field tells whether the stored form should survive the edit.
    struct EditCase {
        const char* what;
        std::function<void(FbxShape*)> edit;
        bool stands;
    };
    static const FbxVec4 up(0, 1, 0, 0);
    // The element exists only after InitNormals, so this may be used only inside the edits, which
    // run after that call.
    auto normals = [](FbxShape* s) { return s->GetLayer(0)->GetNormalElement(); };
    // The zero case matters because -0.0 == 0.0 holds: an ordinary comparison of doubles would
    // miss the edit and keep a form that no longer matches the shape exactly.
    const EditCase cases[] = {
        {"nothing", [](FbxShape*) {}, true},
        {"a point", [](FbxShape* s) { s->GetControlPoints()[0][2] = 0.5; }, false},
        {"the sign of a zero", [](FbxShape* s) { s->GetControlPoints()[0][0] = -0.0; }, false},
        {"an index", [](FbxShape* s) { s->AddControlPointIndex(1); }, false},
        {"a normal", [&](FbxShape* s) { normals(s)->GetDirectArray()->SetAt(1, &up, FbxValueType::Vector4); }, false},
        {"the normals' mapping", [&](FbxShape* s) { normals(s)->SetMappingMode(LayerElement::ByPolygonVertex); }, false},
        {"reset", [](FbxShape* s) { s->Reset(); }, false},
    };
    const int32_t indices[] = {4, 9};
    // Two points take six doubles. The tiny 5e-7 has to come back exactly, so a form that rounded
    // or dropped small values would fail the comparison below.
    const double vertices[] = {0, 0, 1, 5e-7, 0, 0};
    const double offsets[] = {0, 0.5, 0, 0, 0, 0};
    FbxMesh* base = FbxMesh::Create(scene_, "base");
    FbxMesh* other = FbxMesh::Create(scene_, "other");
    // Ten points make index 9 the last valid one. Both meshes have the same count, so telling them
    // apart later cannot rest on size.
    ASSERT_TRUE(base->InitControlPoints(10));
    ASSERT_TRUE(other->InitControlPoints(10));
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh shape, because an edit or a second marking would otherwise
        // carry over into the next one.
        FbxShape* shape = FbxShape::Create(scene_, c.what);
        ASSERT_TRUE(shape->InitControlPoints(2));
        shape->AddControlPointIndex(4);
        shape->AddControlPointIndex(9);
        ASSERT_TRUE(shape->InitNormals(2));
        // The form is set last, since the points, indices and normals present at this moment are
        // what later edits are compared with.
        ASSERT_TRUE(shape->SetStoredForm(indices, vertices, offsets, 2, true));
        c.edit(shape);
        const FbxShape::StoredForm* form = shape->CurrentStoredForm();
        ASSERT_EQ(form != nullptr, c.stands);
        if (form) {
            EXPECT_EQ(std::vector<int32_t>(form->indices.begin(), form->indices.end()), (std::vector<int32_t>{4, 9}));
            EXPECT_EQ(std::vector<double>(form->vertices.begin(), form->vertices.end()),
                      std::vector<double>(vertices, vertices + 6));
            EXPECT_EQ(std::vector<double>(form->normals.begin(), form->normals.end()), std::vector<double>(offsets, offsets + 6));
            EXPECT_TRUE(form->hasNormals);
            // No base has been named so far, which is recorded as -1.
            EXPECT_EQ(form->baseId, -1);
        }
        // Marking again makes the edited shape the one the form stands for (Reset left none),
        // for that base while it keeps its point count.
        shape->MarkStoredFormCurrent(base);
        const bool kept = std::string(c.what) != "reset";
        EXPECT_EQ(shape->CurrentStoredForm(base) != nullptr, kept);
        EXPECT_EQ(shape->CurrentStoredForm() != nullptr, kept);
        EXPECT_EQ(shape->CurrentStoredForm(other), nullptr);
        // Passing a null base is not the same as passing none: without an argument the base is not
        // checked, while null matches no base once one was marked.
        EXPECT_EQ(shape->CurrentStoredForm(nullptr), nullptr);
    }

    // A form marked without a base stands for any; one marked with a base no longer does once
    // the base's point count changed.
    ASSERT_TRUE(shape_->SetStoredForm(indices, vertices, nullptr, 2, false));
    EXPECT_NE(shape_->CurrentStoredForm(other), nullptr);
    shape_->MarkStoredFormCurrent(base);
    // Going from 10 to 12 points breaks the tie to this base, but the shape itself is unchanged,
    // so the call without a base still returns the form.
    ASSERT_TRUE(base->InitControlPoints(12));
    EXPECT_EQ(shape_->CurrentStoredForm(base), nullptr);
    ASSERT_NE(shape_->CurrentStoredForm(), nullptr);
    EXPECT_FALSE(shape_->CurrentStoredForm()->hasNormals);
    EXPECT_TRUE(shape_->CurrentStoredForm()->normals.IsEmpty());
    FbxShape* copy = FbxShape::Create(scene_, "copy");
    copy->Copy(*shape_);
    EXPECT_EQ(copy->CurrentStoredForm(), nullptr);
    // Refused forms keep nothing.
    EXPECT_FALSE(shape_->SetStoredForm(indices, vertices, nullptr, 2, true));
    EXPECT_EQ(shape_->CurrentStoredForm(), nullptr);
    EXPECT_FALSE(shape_->SetStoredForm(nullptr, nullptr, nullptr, -1, false));
}

} // namespace
