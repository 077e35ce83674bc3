/*
 * Checks an animation stack apart from the baking itself: its properties and their defaults,
 * filling them from a take record, its place as the scene's current stack, its layers as ordered
 * members, and the count of samples a bake would take. Most tests start from a new manager and
 * scene; the sampling test needs neither, as it calls a static function on plain times. Time spans
 * are stored in the stack's start and stop properties, so the tests read them both as spans and
 * property by property. A stack is created either in the scene or on the manager alone, and the
 * latter kind is disposed of by the test that made it.
 */
#include "scene/animation/anim_stack.h"

#include "io/take_record.h"
#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/animation/anim_layer.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSecond = FbxTimeValue::kTicksPerSecond;

class AnimStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
    }
    // Destroying the manager is the whole clean-up, so a test may dispose of the scene itself or
    // leave its objects behind.
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

// Walks the direct children of the root property in sibling order and does not go down into their
// own children.
std::vector<std::string> ChildNames(const FbxObject* object)
{
    std::vector<std::string> names;
    for (FbxPropertyRef p = object->RootProperty().FirstChild(); p.IsValid(); p = p.NextSibling())
        names.emplace_back(p.GetNameCStr());
    return names;
}

FbxTimeRange Span(int64_t start, int64_t stop) { return FbxTimeRange(FbxTimeValue(start), FbxTimeValue(stop)); }

// A new stack has five properties of its own, which come last in the list; whatever precedes them
// is left open. None of the five can be animated.
TEST_F(AnimStackTest, NewStackHasItsPropertiesInOrderWithEmptyDefaults)
{
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
    ASSERT_NE(stack, nullptr);
    EXPECT_STREQ(stack->NamePrefix(), "AnimStack::");

    struct Row {
        const char* name;
        const char* type;
    };
    const Row rows[] = {
        {"Description", "KString"}, {"LocalStart", "Time"},    {"LocalStop", "Time"},
        {"ReferenceStart", "Time"}, {"ReferenceStop", "Time"},
    };
    std::vector<std::string> names = ChildNames(stack);
    ASSERT_GE(names.size(), std::size(rows));
    // The stack's rows are compared with the tail of the list. The check above keeps this unsigned
    // subtraction from wrapping: with 3 names and 5 rows it would give a huge index.
    const size_t first = names.size() - std::size(rows);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names[first + i], row.name);
        FbxPropertyRef property = stack->FindProperty(row.name);
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(property.GetDataType().GetName(), row.type);
        EXPECT_FALSE(property.GetFlag(FbxPropertyFlags::FlagAnimatable));
    }
    EXPECT_STREQ(stack->Description.GetString().CStr(), "");
    EXPECT_EQ(stack->GetLocalTimeSpan(), Span(0, 0));
    EXPECT_EQ(stack->GetReferenceTimeSpan(), Span(0, 0));
    // Without a container no stack is made, and the scene still has just the one created above.
    EXPECT_EQ(FbxAnimStack::CreateInContainer(nullptr, "none"), nullptr);
    EXPECT_EQ(scene_->MemberCountOf<FbxAnimStack>(), 1);
}

// Reset overwrites the description and both spans together, and a null record puts them back to an
// empty text and 0 to 0.
TEST_F(AnimStackTest, ResetTakesDescriptionAndSpansFromTheRecord)
{
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
    ASSERT_NE(stack, nullptr);

    FbxTakeRecord full;
    full.description = "walk cycle";
    full.localTimeSpan = Span(1 * kSecond, 5 * kSecond);
    full.referenceTimeSpan = Span(0, 10 * kSecond);
    FbxTakeRecord negative;
    negative.description = "";
    negative.localTimeSpan = Span(-2 * kSecond, -kSecond);
    // The infinite tick values must come through as they are, neither clamped nor turned into an
    // empty span.
    negative.referenceTimeSpan = Span(FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks);

    struct Case {
        const char* what;
        const FbxTakeRecord* record;
        const char* description;
        FbxTimeRange local;
        FbxTimeRange reference;
    };
    // Each case starts from the state the previous one left, so stale values would show.
    const Case cases[] = {
        {"full record", &full, "walk cycle", full.localTimeSpan, full.referenceTimeSpan},
        {"no record", nullptr, "", Span(0, 0), Span(0, 0)},
        {"full again", &full, "walk cycle", full.localTimeSpan, full.referenceTimeSpan},
        {"negative and infinite spans", &negative, "", negative.localTimeSpan, negative.referenceTimeSpan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stack->Reset(c.record);
        EXPECT_STREQ(stack->Description.GetString().CStr(), c.description);
        EXPECT_EQ(stack->GetLocalTimeSpan(), c.local);
        EXPECT_EQ(stack->GetReferenceTimeSpan(), c.reference);
        // One start and one stop are also read straight from their properties, to show that the
        // span getters and the properties hold the same data.
        EXPECT_EQ(stack->LocalStart.GetTime().Get(), c.local.start.Get());
        EXPECT_EQ(stack->ReferenceStop.GetTime().Get(), c.reference.stop.Get());
    }
}

TEST_F(AnimStackTest, SpanSettersWriteTheirOwnPairOnly)
{
    // Created on the manager and not in the scene: the setters work without one, and the test has
    // to dispose of the stack itself at the end.
    FbxAnimStack* stack = FbxAnimStack::Create(manager_, "Take");
    ASSERT_NE(stack, nullptr);
    stack->SetLocalTimeSpan(Span(3, 7));
    EXPECT_EQ(stack->GetLocalTimeSpan(), Span(3, 7));
    EXPECT_EQ(stack->GetReferenceTimeSpan(), Span(0, 0));
    stack->SetReferenceTimeSpan(Span(-1, 9));
    EXPECT_EQ(stack->GetLocalTimeSpan(), Span(3, 7));
    EXPECT_EQ(stack->GetReferenceTimeSpan(), Span(-1, 9));
    stack->Dispose();
}

// The document looks up a stack by the record's name and resets it from the record. It keeps one
// record per name, and answers false when no stack has that name.
TEST_F(AnimStackTest, TakeRecordGivenToTheDocumentResetsTheStackOfThatName)
{
    ASSERT_TRUE(scene_->CreateAnimStack("Run"));
    ASSERT_TRUE(scene_->CreateAnimStack("Jump"));
    auto* run = scene_->MemberAtOf<FbxAnimStack>(0);
    auto* jump = scene_->MemberAtOf<FbxAnimStack>(1);
    ASSERT_NE(run, nullptr);
    ASSERT_NE(jump, nullptr);

    FbxTakeRecord record;
    record.name = "Jump";
    record.description = "first";
    record.localTimeSpan = Span(kSecond, 5 * kSecond);
    record.referenceTimeSpan = Span(0, 10 * kSecond);
    ASSERT_TRUE(scene_->SetTakeRecord(record));
    EXPECT_STREQ(jump->Description.GetString().CStr(), "first");
    EXPECT_EQ(jump->GetLocalTimeSpan(), record.localTimeSpan);
    EXPECT_EQ(jump->GetReferenceTimeSpan(), record.referenceTimeSpan);
    // The stack with another name must keep its defaults, or the record was applied by position or
    // to every stack.
    EXPECT_EQ(run->GetLocalTimeSpan(), Span(0, 0));

    // A second record of the same name replaces the first, and the stack follows it.
    record.description = "second";
    // Changing the local record has no effect on the stack until it is handed over again in the
    // next call.
    record.localTimeSpan = Span(2 * kSecond, 3 * kSecond);
    ASSERT_TRUE(scene_->SetTakeRecord(record));
    EXPECT_EQ(scene_->TakeRecordCount(), 1);
    EXPECT_STREQ(jump->Description.GetString().CStr(), "second");
    EXPECT_EQ(jump->GetLocalTimeSpan(), record.localTimeSpan);

    // No stack of that name: nothing changes anywhere.
    record.name = "Swim";
    record.description = "ignored";
    EXPECT_FALSE(scene_->SetTakeRecord(record));
    EXPECT_STREQ(run->Description.GetString().CStr(), "");
    EXPECT_STREQ(jump->Description.GetString().CStr(), "second");
}

// The scene must never return a stack that has been disposed of. Three stacks go in turn: one that
// is not current, then the current one, then the last.
TEST_F(AnimStackTest, DisposingTheCurrentStackLeavesNoDisposedStackCurrent)
{
    FbxAnimStack* first = FbxAnimStack::CreateInContainer(scene_, "First");
    FbxAnimStack* second = FbxAnimStack::CreateInContainer(scene_, "Second");
    FbxAnimStack* third = FbxAnimStack::CreateInContainer(scene_, "Third");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);

    // A stack that is not current goes without touching the choice.
    scene_->SetCurrentAnimStack(second);
    third->Dispose();
    EXPECT_EQ(scene_->CurrentAnimStack(), second);

    // The current one goes: the next query picks again among the stacks that remain.
    second->Dispose();
    // Third is already gone at this point, so First is the sole stack the scene can pick, and the
    // result does not depend on how it chooses among several.
    EXPECT_EQ(scene_->CurrentAnimStack(), first);
    first->Dispose();
    EXPECT_EQ(scene_->CurrentAnimStack(), nullptr);

    // A stack outside any scene disposes of itself quietly.
    FbxAnimStack* loose = FbxAnimStack::Create(manager_, "Loose");
    ASSERT_NE(loose, nullptr);
    loose->Dispose();
}

// Both the scene and its current stack go in one call. There is nothing to compare afterwards; the
// test passes if the disposal and the TearDown after it run through.
TEST_F(AnimStackTest, DisposingTheSceneWithACurrentStackIsClean)
{
    ASSERT_TRUE(scene_->CreateAnimStack("Take"));
    // This query makes sure that the scene has a current stack before it is disposed of.
    ASSERT_NE(scene_->CurrentAnimStack(), nullptr);
    scene_->Dispose(true);
    scene_ = nullptr;
}

// Layer order is member order, and the base layer is simply the one at index 0. When layers leave,
// those after them move down, so a former top layer can end up as the base.
TEST_F(AnimStackTest, LayersAreMembersInOrderWithTheBaseLayerFirst)
{
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
    ASSERT_NE(stack, nullptr);
    FbxAnimLayer* layers[3] = {FbxAnimLayer::CreateInContainer(scene_, "Base"),
                               FbxAnimLayer::CreateInContainer(scene_, "Middle"),
                               FbxAnimLayer::CreateInContainer(scene_, "Top")};
    for (FbxAnimLayer* layer : layers) {
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(stack->AddMember(layer));
    }
    ASSERT_EQ(stack->MemberCountOf<FbxAnimLayer>(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(stack->MemberAtOf<FbxAnimLayer>(i), layers[i]);

    // Removing a middle layer keeps the others in order; a disposed layer leaves the stack.
    ASSERT_TRUE(stack->RemoveMember(layers[1]));
    layers[0]->Dispose();
    ASSERT_EQ(stack->MemberCountOf<FbxAnimLayer>(), 1);
    EXPECT_EQ(stack->MemberAtOf<FbxAnimLayer>(0), layers[2]);
    // An index past the last layer gives null, so callers can probe without counting first.
    EXPECT_EQ(stack->MemberAtOf<FbxAnimLayer>(1), nullptr);
}

// Samples start at start and go on by period while they are less than one period past stop. The
// answer is 0 if not even the first qualifies, and -1 if the period does not advance or the count
// exceeds the cap.
TEST(AnimStackBakeSampling, CountsSamplesAndRefusesRunawaySpans)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kFrame = kSecond / 30;
    struct Case {
        const char* what;
        int64_t start, stop, period;
        int64_t count;
    };
    // From 0 to 10 by 3 the samples are 0, 3, 6, 9 and 12, as 12 is less than 13. From 10 to 8 by
    // 5, the start itself is below 13 and counts. Near the top of the range stop plus period is
    // held at kMax: from kMax - 10 by 4 this leaves kMax - 10, kMax - 6 and kMax - 2. With a
    // period of kMax the samples are -kMax and 0, and kMax itself is no longer below the limit.
    const Case cases[] = {
        {"one second at 30 per second", 0, kSecond, kFrame, 31},
        {"last sample may pass stop by less than a period", 0, 10, 3, 5},
        {"a single instant", 5, 5, 1, 1},
        {"negative times", -kSecond, 0, kFrame, 31},
        {"stop before start by more than a period", 100, 10, 5, 0},
        {"stop before start by less than a period", 10, 8, 5, 1},
        {"zero period never advances", 0, kSecond, 0, -1},
        {"negative period", 0, kSecond, -kFrame, -1},
        {"stop at the end of the range saturates", kMax - 10, kMax, 4, 3},
        {"whole range tick by tick is too many", kMin + 1, kMax, 1, -1},
        {"whole range in two samples", kMin + 1, kMax, kMax, 2},
        {"exactly the cap", 0, FbxAnimStack::kMaxBakeSamples - 1, 1, FbxAnimStack::kMaxBakeSamples},
        {"one past the cap", 0, FbxAnimStack::kMaxBakeSamples, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FbxAnimStack::BakeSampleCount(FbxTimeValue(c.start), FbxTimeValue(c.stop), FbxTimeValue(c.period)),
                  c.count);
    }
}

} // namespace
