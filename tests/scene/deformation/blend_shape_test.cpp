// Blend shapes and their channels: defaults, channels on a blend shape, target shapes kept in
// step with their full weights, copy and clone.

#include "scene/deformation/blend_shape.h"

#include "manager/manager.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node_attribute.h"
#include "scene/object_graph_cloner.h"
#include "scene/scene.h"

#include "deformation_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Helpers for building shapes and channels in the fixture's scene, and for turning a channel's
// targets and weights into vectors that compare in one step.
class BlendShapeTest : public DeformationTest {
protected:

    // Makes a shape of two control points, with z chosen by the caller so that copies can be
    // matched to their originals. The null check is an EXPECT because ASSERT macros return without
    // a value and so cannot be used in a function that returns one.
    FbxShape* MakeShape(const char* name, double z = 0.0)
    {
        FbxShape* shape = FbxShape::Create(scene_, name);
        EXPECT_NE(shape, nullptr);
        if (shape && shape->InitControlPoints(2)) {
            shape->SetControlPointAt(FbxVec4(1, 2, z), 0);
            shape->SetControlPointAt(FbxVec4(4, 5, z), 1);
        }
        return shape;
    }
    FbxBlendShapeChannel* MakeChannel(const char* name) { return FbxBlendShapeChannel::Create(scene_, name); }

    static std::vector<FbxShape*> Targets(const FbxBlendShapeChannel* channel)
    {
        std::vector<FbxShape*> out;
        for (int32_t i = 0; i < channel->GetTargetShapeCount(); ++i)
            out.push_back(channel->GetTargetShape(i));
        return out;
    }
    // An empty weight list is answered as a null pointer, so the pointer is tested before it is
    // used as a range. The result is a copy and stays valid when the channel changes later.
    static std::vector<double> Weights(const FbxBlendShapeChannel* channel)
    {
        const double* data = channel->GetTargetShapeFullWeights();
        return data ? std::vector<double>(data, data + channel->GetFullWeightsCount()) : std::vector<double>();
    }
    // Joins the type flags into one string. The list is handed to the caller, so it is freed here,
    // after its text has been copied into joined.
    static std::string Flags(const FbxObject* object)
    {
        FbxTextList* list = object->GetTypeFlags();
        FbxText joined;
        if (list)
            list->GetText(joined);
        FbxFreeTypeFlags(list);
        return joined.CStr();
    }

};

TEST_F(BlendShapeTest, NewObjectsAnswerTheirDefaults)
{
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "bs");
    FbxBlendShapeChannel* channel = MakeChannel("ch");
    ASSERT_NE(blendShape, nullptr);
    ASSERT_NE(channel, nullptr);

    EXPECT_EQ(blendShape->GetDeformerType(), 2);
    EXPECT_EQ(Flags(blendShape), "Deformer");
    EXPECT_EQ(blendShape->GetBlendShapeChannelCount(), 0);
    EXPECT_EQ(blendShape->GetGeometry(), nullptr);
    EXPECT_STREQ(blendShape->GetFbxSubTypeName(), "BlendShape");

    EXPECT_EQ(channel->GetSubDeformerType(), 2);
    EXPECT_EQ(Flags(channel), "SubDeformer");
    EXPECT_STREQ(channel->GetFbxSubTypeName(), "BlendShapeChannel");
    EXPECT_EQ(channel->deformPercent.Get(), 0.0);
    EXPECT_TRUE(channel->deformPercent.GetFlag(FbxPropertyFlags::FlagAnimatable));
    // The member deformPercent is registered under the capitalised name, which is the one a lookup
    // must use.
    EXPECT_TRUE(channel->FindProperty("DeformPercent").IsValid());
    EXPECT_EQ(channel->GetTargetShapeCount(), 0);
    EXPECT_EQ(channel->GetFullWeightsCount(), 0);
    EXPECT_EQ(channel->GetTargetShapeFullWeights(), nullptr);
    EXPECT_EQ(channel->GetBlendShapeDeformer(), nullptr);

    // With no container to create in, both factories answer null.
    EXPECT_EQ(FbxBlendShape::CreateInContainer(nullptr, "none"), nullptr);
    EXPECT_EQ(FbxBlendShapeChannel::CreateInContainer(nullptr, "none"), nullptr);
}

TEST_F(BlendShapeTest, ChannelsJoinAndLeaveTheBlendShape)
{
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "bs");
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    FbxMesh* other = FbxMesh::Create(scene_, "other");
    std::vector<FbxBlendShapeChannel*> channels;
    for (const char* name : {"a", "b", "c", "d"}) {
        channels.push_back(MakeChannel(name));
        ASSERT_TRUE(blendShape->AddBlendShapeChannel(channels.back()));
    }
    ASSERT_EQ(blendShape->GetBlendShapeChannelCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blendShape->GetBlendShapeChannel(i), channels[i]);
        EXPECT_EQ(channels[i]->GetBlendShapeDeformer(), blendShape);
    }
    for (int32_t index : {-1, 4})
        EXPECT_EQ(blendShape->GetBlendShapeChannel(index), nullptr) << index;

    // A removal answers the channel it took out, and null when the channel is not connected or is
    // null itself. The second call shows that a repeat does no harm.
    EXPECT_EQ(blendShape->RemoveBlendShapeChannel(channels[1]), channels[1]);
    EXPECT_EQ(blendShape->RemoveBlendShapeChannel(channels[1]), nullptr);
    EXPECT_EQ(blendShape->RemoveBlendShapeChannel(nullptr), nullptr);
    // The channels behind the removed one close up: "c" moves from index 2 to index 1.
    EXPECT_EQ(blendShape->GetBlendShapeChannel(1), channels[2]);
    // The link can also be made from the channel's side, which brings the count back from 3 to 4.
    EXPECT_TRUE(channels[1]->SetBlendShapeDeformer(blendShape));
    EXPECT_EQ(blendShape->GetBlendShapeChannelCount(), 4);
    blendShape->RemoveAllChannels();
    EXPECT_EQ(blendShape->GetBlendShapeChannelCount(), 0);

    // One geometry at a time; null only detaches.
    EXPECT_TRUE(blendShape->SetGeometry(mesh));
    // Setting the geometry it already has succeeds without a second link, so the mesh still counts
    // one deformer.
    EXPECT_TRUE(blendShape->SetGeometry(mesh));
    EXPECT_EQ(mesh->GetDeformerCount(), 1);
    // Moving to another geometry must cut the old link first, or the blend shape would deform both
    // meshes.
    EXPECT_TRUE(blendShape->SetGeometry(other));
    EXPECT_EQ(blendShape->GetGeometry(), other);
    EXPECT_EQ(mesh->GetDeformerCount(), 0);
    EXPECT_TRUE(blendShape->SetGeometry(nullptr));
    EXPECT_EQ(blendShape->GetGeometry(), nullptr);
    EXPECT_EQ(other->GetDeformerCount(), 0);
}

// Targets are connections while weights are a separate array, matched by index. Each step here
// changes the targets and then checks that the weight at each index still belongs to the shape at
// that index.
TEST_F(BlendShapeTest, TargetsAndFullWeightsStayInStep)
{
    FbxBlendShapeChannel* channel = MakeChannel("ch");
    FbxShape* s1 = MakeShape("s1");
    FbxShape* s2 = MakeShape("s2");
    FbxShape* s3 = MakeShape("s3");
    FbxShape* stranger = MakeShape("stranger");

    ASSERT_TRUE(channel->AddTargetShape(s1, 50.0));
    ASSERT_TRUE(channel->AddTargetShape(s2, 100.0));
    EXPECT_EQ(Targets(channel), (std::vector<FbxShape*>{s1, s2}));
    EXPECT_EQ(Weights(channel), (std::vector<double>{50.0, 100.0}));
    EXPECT_EQ(s1->GetBlendShapeChannel(), channel);
    // A refused target must not leave a weight behind, or every later pair would be shifted by
    // one.
    EXPECT_FALSE(channel->AddTargetShape(nullptr, 10.0));
    EXPECT_EQ(channel->GetFullWeightsCount(), 2);

    // Not a target: nothing changes.
    EXPECT_EQ(channel->RemoveTargetShape(stranger), nullptr);
    EXPECT_EQ(channel->RemoveTargetShape(nullptr), nullptr);
    EXPECT_EQ(Weights(channel), (std::vector<double>{50.0, 100.0}));

    // Removing index 0 takes 50 with it and moves 100 down to index 0, beside s2.
    EXPECT_EQ(channel->RemoveTargetShape(s1), s1);
    EXPECT_EQ(Targets(channel), (std::vector<FbxShape*>{s2}));
    EXPECT_EQ(Weights(channel), (std::vector<double>{100.0}));

    // Targets that come and go by other roads keep the lists in step too.
    ASSERT_TRUE(channel->AddTargetShape(s1, 30.0));
    // Joining from the shape's side gives no weight, so the channel appends its default of 100.
    ASSERT_TRUE(s3->SetBlendShapeChannel(channel));
    EXPECT_EQ(Targets(channel), (std::vector<FbxShape*>{s2, s1, s3}));
    EXPECT_EQ(Weights(channel), (std::vector<double>{100.0, 30.0, 100.0}));
    // s2 sits at index 0, so its own 100 must go and leave {30, 100}. Merely shortening the list
    // at its end would leave {100, 30}, with both weights on the wrong shapes.
    ASSERT_TRUE(s2->SetBlendShapeChannel(nullptr));
    EXPECT_EQ(Weights(channel), (std::vector<double>{30.0, 100.0}));
    // Resetting a shape drops its connection to the channel, and the weight 30 goes with it.
    s1->Reset();
    EXPECT_EQ(Targets(channel), (std::vector<FbxShape*>{s3}));
    EXPECT_EQ(Weights(channel), (std::vector<double>{100.0}));
    // Destroying the last target has to empty both lists as well.
    s3->Dispose();
    EXPECT_EQ(channel->GetTargetShapeCount(), 0);
    EXPECT_EQ(channel->GetFullWeightsCount(), 0);
}

TEST_F(BlendShapeTest, WeightsFilledBeforeTheConnectionsAreKept)
{
    // The order a reader uses: the weight list first, then the connections.
    FbxBlendShapeChannel* channel = MakeChannel("ch");
    // Growing the list fills the new entries with zero, not with the default of 100 that a plain
    // connection gets.
    ASSERT_TRUE(channel->SetFullWeightsCount(2));
    EXPECT_EQ(Weights(channel), (std::vector<double>{0.0, 0.0}));
    channel->GetTargetShapeFullWeights()[0] = 25.0;
    channel->GetTargetShapeFullWeights()[1] = 75.0;
    FbxShape* a = MakeShape("a");
    FbxShape* b = MakeShape("b");
    // Each connection finds a weight already waiting at its index, so no default is added: a gets
    // 25 and b gets 75. Appending here would give four weights for two targets.
    ASSERT_TRUE(channel->RootProperty().LinkSource(a));
    ASSERT_TRUE(channel->RootProperty().LinkSource(b));
    EXPECT_EQ(Weights(channel), (std::vector<double>{25.0, 75.0}));
    EXPECT_FALSE(channel->SetFullWeightsCount(-1));

    // A list shorter than the targets (a file can say so) is read through the checked access.
    ASSERT_TRUE(channel->SetFullWeightsCount(1));
    struct Case {
        int32_t index;
        double weight;
    };
    // One stored weight for two targets: index 0 reads the stored 25, index 1 is a target without
    // a weight and reads the default 100, and indexes 2 and -1 have no target and read 0.
    for (const Case& c : {Case{0, 25.0}, Case{1, 100.0}, Case{2, 0.0}, Case{-1, 0.0}})
        EXPECT_EQ(channel->GetTargetShapeFullWeight(c.index), c.weight) << c.index;
    // An empty list answers a null array again, even though both targets are still connected.
    ASSERT_TRUE(channel->SetFullWeightsCount(0));
    EXPECT_EQ(channel->GetTargetShapeFullWeights(), nullptr);
}

TEST_F(BlendShapeTest, DuplicateTargetsAnswerTheLastIndexAndKeepTheirWeights)
{
    FbxBlendShapeChannel* channel = MakeChannel("ch");
    FbxShape* s = MakeShape("s");
    FbxShape* t = MakeShape("t");
    ASSERT_TRUE(channel->AddTargetShape(s, 10.0));
    ASSERT_TRUE(channel->AddTargetShape(t, 20.0));
    ASSERT_TRUE(channel->AddTargetShape(s, 30.0));
    // s sits at indexes 0 and 2, and the search answers the last. RemoveTargetShape works from the
    // other end and takes the first, so this index does not tell which entry a removal will drop.
    EXPECT_EQ(channel->GetTargetShapeIndex(s), 2);
    EXPECT_EQ(channel->GetTargetShapeIndex(t), 1);
    EXPECT_EQ(channel->GetTargetShapeIndex(nullptr), -1);
    // The first entry goes, and its weight with it: t keeps 20.
    EXPECT_EQ(channel->RemoveTargetShape(s), s);
    EXPECT_EQ(Targets(channel), (std::vector<FbxShape*>{t, s}));
    EXPECT_EQ(Weights(channel), (std::vector<double>{20.0, 30.0}));
}

// Past a handful of entries the targets are answered from a view the connections keep: a long
// list with a stranger among the sources and a shape joined twice stays in step with its weights
// however the targets join and leave (a model list kept by the test says what to expect).
TEST_F(BlendShapeTest, LongTargetListsStayInStepWhicheverWayTargetsLeave)
{
    // Each round fills a new channel in the same way; just the order in which the targets leave
    // differs.
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        FbxBlendShapeChannel* channel = MakeChannel("ch");
        // The expected targets with their weights, in connection order. Each change to the channel
        // below is made here too.
        std::vector<std::pair<FbxShape*, double>> model;
        // Compares both whole lists and the count with the model, so a weight that slipped to a
        // neighbouring shape is caught at the step that moved it.
        auto expectModel = [&] {
            std::vector<FbxShape*> shapes;
            std::vector<double> weights;
            for (const auto& [shape, weight] : model) {
                shapes.push_back(shape);
                weights.push_back(weight);
            }
            EXPECT_EQ(Targets(channel), shapes);
            EXPECT_EQ(Weights(channel), weights);
            EXPECT_EQ(channel->GetTargetShapeCount(), static_cast<int32_t>(model.size()));
        };
        std::vector<FbxShape*> shapes;
        for (int i = 0; i < 24; ++i) {
            std::string name = "s";
            name += std::to_string(i);
            FbxShape* shape = MakeShape(name.c_str());
            shapes.push_back(shape);
            if (i == 10) { // a source that is no shape
                // The stranger is connected just before shape 10, so from there on source indexes
                // and target indexes differ by one: shape 10 is source 11 but target 10.
                ASSERT_TRUE(channel->RootProperty().LinkSource(MakeChannel("stranger")));
            }
            // Every third shape takes the default 100 and the others take their own index as
            // weight, which makes a misplaced weight easy to see.
            if (i % 3 == 0) {
                // Joined by a plain connection: the default weight at its place.
                ASSERT_TRUE(channel->RootProperty().LinkSource(shape));
                model.emplace_back(shape, 100.0);
            } else {
                ASSERT_TRUE(channel->AddTargetShape(shape, i));
                model.emplace_back(shape, double(i));
            }
        }
        // Joined twice: the index is the last entry's, a removal takes the first.
        ASSERT_TRUE(channel->AddTargetShape(shapes[5], 55.0));
        // The second entry of shape 5 goes to the end, at index 24, with a weight of its own.
        model.emplace_back(shapes[5], 55.0);
        expectModel();
        // The 24 shapes fill indexes 0 to 23, so the repeat is 24. The stranger is not counted,
        // otherwise it would be 25.
        EXPECT_EQ(channel->GetTargetShapeIndex(shapes[5]), 24);
        EXPECT_EQ(channel->GetTargetShapeIndex(shapes[7]), 7);
        EXPECT_EQ(channel->GetTargetShape(24), shapes[5]);
        EXPECT_EQ(channel->GetTargetShape(25), nullptr);
        // Index 5 goes with its weight 5. The later entries move down one, which puts the
        // remaining entry, with weight 55, at index 23.
        EXPECT_EQ(channel->RemoveTargetShape(shapes[5]), shapes[5]);
        model.erase(model.begin() + 5);
        expectModel();
        EXPECT_EQ(channel->GetTargetShapeIndex(shapes[5]), 23);

        // Leaving by a caller's disconnect or by being destroyed, in one of three orders.
        std::vector<int> leaving;
        // Front to back, back to front, and a scattered order. As 7 and 24 share no factor, (i *
        // 7) % 24 visits each index once: 0, 7, 14, 21, 4 and so on.
        for (int i = 0; i < 24; ++i)
            leaving.push_back(order == 0 ? i : order == 1 ? 23 - i : (i * 7) % 24);
        for (int i : leaving) {
            FbxShape* shape = shapes[size_t(i)];
            auto first = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == shape; });
            ASSERT_NE(first, model.end());
            // The model drops its entry first, then the channel is changed by one of two roads:
            // even shapes are disconnected and stay alive, odd ones are destroyed.
            model.erase(first);
            if (i % 2 == 0) {
                ASSERT_TRUE(shape->SetBlendShapeChannel(nullptr));
            } else {
                shape->Dispose();
                // A destroyed shape loses all its connections, so the model keeps no entry for it.
                model.erase(std::remove_if(model.begin(), model.end(), [&](const auto& e) { return e.first == shape; }),
                            model.end());
            }
            expectModel();
        }
        EXPECT_EQ(channel->GetTargetShapeCount(), 0);
        EXPECT_EQ(channel->GetFullWeightsCount(), 0);
        // The stranger is still a source.
        EXPECT_EQ(channel->SourceObjectCount(), 1);
    }
}

TEST_F(BlendShapeTest, ClearEmptiesTheChannel)
{
    FbxBlendShapeChannel* channel = MakeChannel("ch");
    FbxShape* s = MakeShape("s");
    ASSERT_TRUE(channel->AddTargetShape(s, 40.0));
    channel->deformPercent.Set(35.0);
    channel->Clear();
    EXPECT_EQ(channel->deformPercent.Get(), 0.0);
    EXPECT_EQ(channel->GetTargetShapeCount(), 0);
    EXPECT_EQ(channel->GetFullWeightsCount(), 0);
    // Clear disconnects the targets without destroying them, so s can still be asked for its
    // channel.
    EXPECT_EQ(s->GetBlendShapeChannel(), nullptr);
}

TEST_F(BlendShapeTest, ChannelCopyReplacesTargetsWithCopies)
{
    FbxBlendShapeChannel* source = MakeChannel("source");
    // Different z values, 7 and 8, let the check below tell which original each copy came from.
    FbxShape* s1 = MakeShape("s1", 7.0);
    FbxShape* s2 = MakeShape("s2", 8.0);
    ASSERT_TRUE(source->AddTargetShape(s1, 30.0));
    ASSERT_TRUE(source->AddTargetShape(s2, 100.0));
    source->deformPercent.Set(12.5);

    FbxBlendShapeChannel* copy = MakeChannel("copy");
    std::vector<FbxShape*> old;
    // The copy starts with three targets against the source's two, so a target or weight that is
    // not replaced would show in the counts.
    for (const char* name : {"x", "y", "z"}) {
        old.push_back(MakeShape(name));
        ASSERT_TRUE(copy->AddTargetShape(old.back(), 1.0));
    }
    copy->Copy(*source);

    ASSERT_EQ(copy->GetTargetShapeCount(), 2);
    EXPECT_EQ(Weights(copy), (std::vector<double>{30.0, 100.0}));
    EXPECT_EQ(copy->deformPercent.Get(), 12.5);
    for (int32_t i = 0; i < 2; ++i) {
        const FbxShape* original = source->GetTargetShape(i);
        const FbxShape* made = copy->GetTargetShape(i);
        EXPECT_NE(made, original);
        EXPECT_EQ(made->GetBlendShapeChannel(), copy);
        ASSERT_EQ(made->GetControlPointsCount(), 2);
        // Component 2 of point 1 is the z given to MakeShape. The copies must hold 7 and 8 in the
        // source's order.
        EXPECT_EQ(made->GetControlPoints()[1][2], original->GetControlPoints()[1][2]);
    }
    // The replaced targets are detached but still alive, so their pointers may be used here.
    for (FbxShape* shape : old)
        EXPECT_EQ(shape->GetBlendShapeChannel(), nullptr);
    // The source channel keeps exactly its own targets: the copies joined only the copy.
    EXPECT_EQ(Targets(source), (std::vector<FbxShape*>{s1, s2}));
    EXPECT_EQ(Weights(source), (std::vector<double>{30.0, 100.0}));

    // The copied channel must go on working as a normal one: a further target lands at index 2
    // with its weight beside it.
    FbxShape* later = MakeShape("later");
    ASSERT_TRUE(copy->AddTargetShape(later, 60.0));
    EXPECT_EQ(copy->GetTargetShapeIndex(later), 2);
    EXPECT_EQ(copy->GetTargetShapeFullWeights()[2], 60.0);
}

TEST_F(BlendShapeTest, BlendShapeCopyMakesNewChannels)
{
    FbxBlendShape* source = FbxBlendShape::Create(scene_, "source");
    FbxBlendShapeChannel* channel = MakeChannel("ch");
    ASSERT_TRUE(source->AddBlendShapeChannel(channel));
    ASSERT_TRUE(channel->AddTargetShape(MakeShape("s"), 45.0));

    FbxBlendShape* copy = FbxBlendShape::Create(scene_, "copy");
    // This channel must give way: one channel is expected after the copy, not two.
    ASSERT_TRUE(copy->AddBlendShapeChannel(MakeChannel("old")));
    copy->Copy(*source);
    ASSERT_EQ(copy->GetBlendShapeChannelCount(), 1);
    FbxBlendShapeChannel* made = copy->GetBlendShapeChannel(0);
    EXPECT_NE(made, channel);
    EXPECT_EQ(made->GetTargetShapeCount(), 1);
    EXPECT_EQ(Weights(made), (std::vector<double>{45.0}));
    // Copying must not move the source's channel over to the copy.
    EXPECT_EQ(source->GetBlendShapeChannel(0), channel);
    EXPECT_EQ(channel->GetTargetShapeCount(), 1);
}

TEST_F(BlendShapeTest, CloneCopiesTheTreeAndFillsTheMap)
{
    FbxBlendShape* source = FbxBlendShape::Create(scene_, "bs");
    std::vector<FbxObject*> originals;
    for (const char* name : {"c1", "c2"}) {
        FbxBlendShapeChannel* channel = MakeChannel(name);
        ASSERT_TRUE(source->AddBlendShapeChannel(channel));
        channel->deformPercent.Set(20.0);
        originals.push_back(channel);
        for (double weight : {40.0, 100.0}) {
            // The shapes all share the name "t", so the checks below pair originals with clones
            // through the map and not by name.
            FbxShape* shape = MakeShape("t");
            ASSERT_TRUE(channel->AddTargetShape(shape, weight));
            originals.push_back(shape);
        }
    }

    FbxCloneMap map;
    FbxObject* made = source->Clone(FbxCloneReference, scene_, &map);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->Is<FbxBlendShape>());
    // The cast relies on the Is check above, which ends the test if the clone has another type.
    auto* clone = static_cast<FbxBlendShape*>(made);
    EXPECT_STREQ(clone->Name(), "bs");
    ASSERT_EQ(clone->GetBlendShapeChannelCount(), 2);
    // Two channels and two shapes under each make 2 + 4 = 6 entries. The blend shape itself is not
    // among them.
    EXPECT_EQ(map.GetCount(), 6);
    for (int32_t c = 0; c < 2; ++c) {
        FbxBlendShapeChannel* original = source->GetBlendShapeChannel(c);
        FbxBlendShapeChannel* cloned = clone->GetBlendShapeChannel(c);
        EXPECT_NE(cloned, original);
        EXPECT_EQ(cloned->deformPercent.Get(), 20.0);
        EXPECT_EQ(Weights(cloned), (std::vector<double>{40.0, 100.0}));
        // The map is keyed by the original object, and its value holds the clone, which must be
        // the very object found at the same index in the cloned tree.
        const FbxCloneMap::Node* entry = map.Find(original);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->pair.value.clone, cloned);
        ASSERT_EQ(cloned->GetTargetShapeCount(), 2);
        for (int32_t t = 0; t < 2; ++t) {
            FbxShape* shape = original->GetTargetShape(t);
            // The original shapes must still answer their own channel, since cloning may not
            // reconnect them.
            EXPECT_EQ(shape->GetBlendShapeChannel(), original);
            const FbxCloneMap::Node* shapeEntry = map.Find(shape);
            ASSERT_NE(shapeEntry, nullptr);
            EXPECT_EQ(shapeEntry->pair.value.clone, cloned->GetTargetShape(t));
            EXPECT_NE(cloned->GetTargetShape(t), shape);
        }
        EXPECT_EQ(original->GetTargetShapeCount(), 2);
    }

    // Without a map, and through the plain clone operation, the same tree comes out.
    FbxObject* plain = static_cast<const FbxObject*>(source)->Clone(FbxCloneReference, scene_);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(plain->Is<FbxBlendShape>());
    EXPECT_EQ(static_cast<FbxBlendShape*>(plain)->GetBlendShapeChannelCount(), 2);
}

} // namespace
