/*
 * Checks the graph of connection points: an edge is listed as a source at one end and as a
 * destination at the other, and both lists must agree after each change. Graph supplies points
 * embedded in numbered records, so SourceIds and DestinationIds can turn a list into plain ids to
 * compare. Sub-points are filtered views of a point's sources and must follow the order of the
 * main list. Two tests run long pseudo-random sequences against a plain vector as the model.
 */
#include "object/connection_point.h"

#include "object/object_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

// Matches the properties whose id is even. Only the id of the point's record is read.
class EvenIdPredicate final : public FbxObjectPredicate {
public:
    bool Match(const FbxPropertyRefCore& property) const override { return property.id % 2 == 0; }
    // Equality rests on the type id alone, so two separately made predicates count as the same
    // filter. The sub-point lookup below depends on that.
    bool Equals(const FbxObjectPredicate& other) const override { return other.TypeId() == TypeId(); }
    int32_t TypeId() const override { return 0x7000; }
    // Constructed in memory from the library's allocator. The caller holds a reference and gives
    // it up with Release.
    static EvenIdPredicate* Make() { return new (FbxMemAlloc(sizeof(EvenIdPredicate))) EvenIdPredicate(); }
};

// Points embedded in records with ids 0..n-1 (the table pointer only has to be non-null).
struct Graph {
    // Held by pointer so that a record keeps its address while the vector grows; edges refer to
    // the points inside the records.
    std::vector<std::unique_ptr<FbxPropertyConnectionRecord>> records;
    explicit Graph(int n)
    {
        auto* table = reinterpret_cast<FbxPropertyTable*>(this);
        for (int i = 0; i < n; ++i)
            records.push_back(std::make_unique<FbxPropertyConnectionRecord>(table, i));
    }
    ~Graph()
    {
        // Destroyed in reverse so every edge goes while both ends live.
        while (!records.empty())
            records.pop_back();
    }
    FbxConnectionPoint* operator[](int i) { return &records[static_cast<size_t>(i)]->point; }
};

// Gives -1 for a source whose point has no owner, as with a point made by
// FbxConnectionPoint::Create.
std::vector<int> SourceIds(const FbxConnectionPoint* point)
{
    std::vector<int> ids;
    for (int i = 0; i < point->SourceCount(); ++i)
        ids.push_back(point->SourceAt(i)->GetOwner() ? point->SourceAt(i)->GetOwner()->id : -1);
    return ids;
}

TEST(ConnectionPoint, ConnectListsBothEndsAndRefusesSelfAndClosedPoints)
{
    Graph g(3);
    EXPECT_TRUE(g[0]->ConnectSource(g[1], 6));
    EXPECT_EQ(g[0]->SourceAt(0), g[1]);
    EXPECT_EQ(g[0]->SourceTypeAt(0), 6);
    EXPECT_EQ(g[1]->DestinationAt(0), g[0]);
    // An index outside the list gives a null point, and the type query gives 0.
    EXPECT_EQ(g[0]->SourceAt(5), nullptr);
    EXPECT_EQ(g[0]->SourceTypeAt(-1), 0);

    EXPECT_FALSE(g[0]->ConnectSource(g[0], 0));
    EXPECT_FALSE(g[0]->ConnectSource(nullptr, 0));
    g[2]->SetFlags(FbxConnectionPoint::AcceptsSources, false);
    EXPECT_FALSE(g[2]->ConnectSource(g[1], 0));
    // The refused connection left no half edge: g[1] still lists only g[0].
    EXPECT_EQ(g[1]->DestinationCount(), 1);

    // Disconnecting what is not connected fails; disconnecting removes both entries.
    EXPECT_FALSE(FbxConnectionPoint::Disconnect(g[2], g[0]));
    EXPECT_TRUE(g[0]->DisconnectSource(g[1]));
    EXPECT_EQ(g[0]->SourceCount(), 0);
    EXPECT_EQ(g[1]->DestinationCount(), 0);
    EXPECT_FALSE(g[0]->DisconnectSourceAt(0));
}

TEST(ConnectionPoint, SubPointsFollowTheMainOrderThroughFrontInsertsAndRemovals)
{
    Graph g(10);
    FbxConnectionPoint* d = g[9];
    EvenIdPredicate* even = EvenIdPredicate::Make();
    // Made before any source exists, so its contents come entirely from following the inserts
    // below.
    FbxConnectionPoint* early = d->FindOrCreateSubPoint(even);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(d->FindSubPoint(even), early);
    // A null filter stands for the point itself.
    EXPECT_EQ(d->FindSubPoint(nullptr), d);

    for (int id : {2, 3, 4})
        d->ConnectSource(g[id], 0);
    // The main list goes from {2, 3, 4} to {6, 2, 3, 4}, then {6, 2, 0, 3, 4}, then {6, 5, 2, 0,
    // 3, 4}. The view drops 5 and 3 and keeps the rest in the same order.
    d->ConnectSourceAt(0, g[6], 0); // in front of everything
    d->ConnectSourceAt(2, g[0], 0); // before 3
    d->ConnectSourceAt(1, g[5], 0);
    EXPECT_EQ(SourceIds(d), (std::vector<int>{6, 5, 2, 0, 3, 4}));
    EXPECT_EQ(SourceIds(early), (std::vector<int>{6, 2, 0, 4}));

    // A sub-point made later is filled in the same order; an equal filter finds the first one.
    EvenIdPredicate* again = EvenIdPredicate::Make();
    // Lookup goes by Equals, so the second predicate is not needed afterwards and can be released.
    EXPECT_EQ(d->FindOrCreateSubPoint(again), early);
    again->Release();

    EXPECT_TRUE(d->DisconnectSource(g[2]));
    EXPECT_EQ(SourceIds(d), (std::vector<int>{6, 5, 0, 3, 4}));
    EXPECT_EQ(SourceIds(early), (std::vector<int>{6, 0, 4}));
    EXPECT_EQ(early->SourceAt(0), g[6]); // the sub-point lists the real points

    // The second index names the entry to move in front of. Moving entry 1 before itself or before
    // entry 2 would change nothing and is reported as false.
    EXPECT_FALSE(d->MoveSource(1, 1));
    EXPECT_FALSE(d->MoveSource(1, 2));
    // Entry 4, which is id 4, goes in front of entry 0, and the view reorders with it.
    EXPECT_TRUE(d->MoveSource(4, 0));
    EXPECT_EQ(SourceIds(d), (std::vector<int>{4, 6, 5, 0, 3}));
    EXPECT_EQ(SourceIds(early), (std::vector<int>{4, 6, 0}));
    // Swapping ids 4 and 0 also has to swap them in the view, although their positions there are 0
    // and 2.
    EXPECT_TRUE(d->SwapSources(0, 3));
    EXPECT_EQ(SourceIds(d), (std::vector<int>{0, 6, 5, 4, 3}));
    EXPECT_EQ(SourceIds(early), (std::vector<int>{0, 6, 4}));
    even->Release(); // the sub-point keeps its own reference
    EXPECT_EQ(d->SubPointCount(), 1);
}

TEST(ConnectionPoint, OneSidedDestinationRecordsOnlyItsOwnSide)
{
    Graph g(2);
    FbxConnectionPoint* d = g[0];
    d->SetFlags(FbxConnectionPoint::OneSidedDestination, true);
    ASSERT_TRUE(d->ConnectSource(g[1], 2));
    // The flag is merged into the stored type, which marks the edge as missing from the source's
    // list.
    EXPECT_EQ(d->SourceTypeAt(0), 2 | FbxConnectionPoint::OneSidedType);
    EXPECT_EQ(g[1]->DestinationCount(), 0);
    // Has to find the edge from the destination's side alone, since g[1] lists nothing.
    EXPECT_TRUE(FbxConnectionPoint::Disconnect(g[1], d));
    EXPECT_EQ(d->SourceCount(), 0);
}

TEST(ConnectionPoint, DestroyingAPointRemovesItsEdgesFromThePeers)
{
    Graph g(3);
    // Not part of the graph, so the test has to destroy it itself. It gets one source and two
    // destinations, one edge made from each kind of call.
    FbxConnectionPoint* middle = FbxConnectionPoint::Create();
    ASSERT_NE(middle, nullptr);
    middle->ConnectSource(g[0], 0);
    middle->ConnectDestination(g[1], 0);
    g[2]->ConnectSource(middle, 0);
    FbxConnectionPoint::Destroy(middle);
    EXPECT_EQ(g[0]->DestinationCount(), 0);
    EXPECT_EQ(g[1]->SourceCount(), 0);
    EXPECT_EQ(g[2]->SourceCount(), 0);
}

TEST(ConnectionPoint, UnlinkingManySourcesFromTheBackStaysLinear)
{
    // Nothing here measures time; a teardown that walks the list for every edge would show only as
    // a very slow test.
    constexpr int kCount = 20000;
    Graph g(kCount + 1);
    FbxConnectionPoint* d = g[kCount];
    EvenIdPredicate* even = EvenIdPredicate::Make();
    FbxConnectionPoint* sub = d->FindOrCreateSubPoint(even);
    even->Release();
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(d->ConnectSource(g[i], 0));
    // Ids 0 to 19999 contain 10000 even ones.
    EXPECT_EQ(sub->SourceCount(), kCount / 2);
    EXPECT_TRUE(d->DisconnectSources());
    EXPECT_EQ(d->SourceCount(), 0);
    EXPECT_EQ(sub->SourceCount(), 0);
    EXPECT_EQ(g[0]->DestinationCount(), 0);
}

// Expects every destination to have an owner, unlike SourceIds.
std::vector<int> DestinationIds(const FbxConnectionPoint* point)
{
    std::vector<int> ids;
    for (int i = 0; i < point->DestinationCount(); ++i)
        ids.push_back(point->DestinationAt(i)->GetOwner()->id);
    return ids;
}

TEST(ConnectionPoint, DisconnectingADuplicateEdgeRemovesTheFirst)
{
    Graph g(3);
    FbxConnectionPoint* d = g[0];
    ASSERT_TRUE(d->ConnectSource(g[1], 1));
    ASSERT_TRUE(d->ConnectSource(g[2], 2));
    ASSERT_TRUE(d->ConnectSource(g[1], 3));
    EXPECT_TRUE(FbxConnectionPoint::Disconnect(g[1], d));
    // The sources were 1, 2, 1 with types 1, 2, 3. Removing the first 1 leaves ids 2, 1, and the
    // remaining edge to g[1] has type 3 on both sides.
    EXPECT_EQ(SourceIds(d), (std::vector<int>{2, 1}));
    EXPECT_EQ(d->SourceTypeAt(1), 3) << "the later edge stays";
    ASSERT_EQ(g[1]->DestinationCount(), 1);
    EXPECT_EQ(g[1]->DestinationTypeAt(0), 3);
    // The teardown still removes every copy.
    ASSERT_TRUE(d->ConnectSource(g[1], 4));
    EXPECT_TRUE(d->DisconnectSources());
    EXPECT_EQ(d->SourceCount(), 0);
    EXPECT_EQ(g[1]->DestinationCount(), 0);
}

// Long lists keep occurrence counts to find entries without walking: a random run of inserts
// and removals, through lengths that take and drop the counts, with duplicate edges, must
// leave every list and every first/last search as a plain model says.
TEST(ConnectionPoint, LongListsFindTheSameEntriesAsAWalk)
{
    // Far fewer points than the 300 entries aimed at, so duplicate edges are certain.
    constexpr int kPoints = 120;
    Graph g(kPoints + 1);
    FbxConnectionPoint* d = g[kPoints];
    std::vector<int> model; // source ids of d, in order
    // A fixed seed makes each run take the same steps, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the modulo.
        return (seed >> 8) % bound;
    };
    auto first = [&model](int id) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i] == id)
                return static_cast<int>(i);
        return -1;
    };
    auto last = [&model](int id) {
        for (size_t i = model.size(); i-- > 0;)
            if (model[i] == id)
                return static_cast<int>(i);
        return -1;
    };
    // Grow past the counted length, shrink below the uncounted one, grow again.
    const int targets[] = {300, 5, 200, 0};
    for (int target : targets) {
        while (static_cast<int>(model.size()) != target) {
            const bool grow = static_cast<int>(model.size()) < target;
            if (grow) {
                const int id = static_cast<int>(next(kPoints));
                if (model.empty() || next(3) == 0) {
                    ASSERT_TRUE(d->ConnectSource(g[id], 0));
                    model.push_back(id);
                } else {
                    // Before the entry at a random index: that is, before its point's first entry.
                    const int at = static_cast<int>(next(static_cast<uint32_t>(model.size())));
                    // Example: in {5, 7, 5}, index 2 names point 5, whose first entry is at 0, so
                    // the new id goes to the very front and not to index 2. The model uses first()
                    // for the same reason.
                    ASSERT_TRUE(d->ConnectSourceAt(at, g[id], 0));
                    model.insert(model.begin() + first(model[static_cast<size_t>(at)]), id);
                }
            } else if (next(2) == 0) {
                const int id = model[next(static_cast<uint32_t>(model.size()))];
                ASSERT_TRUE(FbxConnectionPoint::Disconnect(g[id], d));
                model.erase(model.begin() + first(id));
            } else {
                // The teardown's order: the last entry, removed as its source goes.
                const int id = model.back();
                ASSERT_TRUE(FbxConnectionPoint::Disconnect(g[id], d));
                // The id comes from the back, but Disconnect removes the first edge to that point,
                // so the model erases the first occurrence as well.
                model.erase(model.begin() + first(id));
            }
            // Compared after every single change, so a failure points at the step that caused it.
            ASSERT_EQ(SourceIds(d), model);
            const int probe = static_cast<int>(next(kPoints));
            ASSERT_EQ(d->IndexOfSource(g[probe]), first(probe));
            ASSERT_EQ(d->GetLists().LastIndexOfSource(g[probe]), last(probe));
            ASSERT_EQ(d->IsSource(g[probe]), first(probe) >= 0);
        }
    }
    // The last target is 0, so no point may still list d as a destination.
    for (int i = 0; i < kPoints; ++i)
        EXPECT_EQ(g[i]->DestinationCount(), 0);
}

// A list removes on the shorter side: entries dropped at or near the front leave a gap that
// later front inserts fill and that closes once it outgrows the entries. The order stays that
// of a plain array through every mix of changes.
TEST(ConnectionPoint, EntryListsKeepTheirOrderWhicheverSideMoves)
{
    FbxConnectionEntryList list;
    // The entries hold no point; a type that is unique per insert serves as their identity.
    std::vector<int32_t> model; // the entries' types
    uint32_t seed = 777;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto expectSame = [&](int step) {
        ASSERT_EQ(list.GetCount(), int32_t(model.size())) << step;
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(list[int32_t(i)].type, model[i]) << step << " at " << i;
    };
    int32_t id = 0;
    for (int step = 0; step < 3000; ++step) {
        const uint32_t kind = next(10);
        const int32_t n = int32_t(model.size());
        // An empty list must insert. Otherwise inserts have 4 chances in 10, raised to 6 in 10
        // during every other block of 500 steps, so the list grows and shrinks in turn.
        if (n == 0 || kind < 4 || ((step / 500) % 2 == 0 && kind < 6)) {
            // Inserts at the front, near it, in the middle and at the end.
            const int32_t where[] = {0, std::min(n, 1), n / 2, n};
            const int32_t at = where[next(4)];
            ASSERT_EQ(list.InsertAt(at, FbxConnectionEntry{nullptr, id}), at);
            model.insert(model.begin() + at, id++);
        } else {
            // Index 0 is listed twice to favour removals at the front, which are the ones that
            // open a gap.
            const int32_t where[] = {0, 0, std::min(n - 1, 2), n / 2, int32_t(next(uint32_t(n))), n - 1};
            const int32_t at = where[next(6)];
            ASSERT_TRUE(list.RemoveAt(at));
            model.erase(model.begin() + at);
        }
        expectSame(step);
        // Shrinking in the middle of the run must keep the order, whatever gap the list has at
        // that moment.
        if (step % 700 == 699) {
            ASSERT_TRUE(list.ShrinkToFit());
            expectSame(step);
        }
    }
    EXPECT_FALSE(list.RemoveAt(int32_t(model.size())));
    // Inserting at the count appends; one past it is refused with -1.
    EXPECT_EQ(list.InsertAt(int32_t(model.size()) + 1, FbxConnectionEntry{nullptr, -1}), -1);
    while (!model.empty()) { // emptied from the front
        ASSERT_TRUE(list.RemoveAt(0));
        model.erase(model.begin());
        expectSame(-1);
    }
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ConnectionPoint, EveryListChangeMovesTheEpoch)
{
    Graph g(2);
    // The tests compare only for change, not for a step of one, because a connection touches more
    // than one list.
    uint64_t epoch = FbxConnectionEpoch();
    ASSERT_TRUE(g[0]->ConnectSource(g[1], 0));
    EXPECT_NE(FbxConnectionEpoch(), epoch);
    epoch = FbxConnectionEpoch();
    EXPECT_EQ(g[0]->SourceCount(), 1);
    EXPECT_EQ(FbxConnectionEpoch(), epoch) << "queries change nothing";
    ASSERT_TRUE(g[0]->DisconnectSource(g[1]));
    EXPECT_NE(FbxConnectionEpoch(), epoch);
}

TEST(ConnectionPoint, MoveSourceToPutsTheEntryAtTheTarget)
{
    // Here "to" is the final index of the entry. From {1, 2, 3, 4}, moving 0 to 2 gives {2, 3, 1,
    // 4}. Staying in place succeeds, unlike MoveSource(1, 1), which returns false; indexes outside
    // the list fail and change nothing.
    struct Case {
        int from, to;
        bool ok;
        std::vector<int> order;
    };
    const Case cases[] = {
        {0, 2, true, {2, 3, 1, 4}}, {0, 3, true, {2, 3, 4, 1}}, {3, 0, true, {4, 1, 2, 3}},
        {2, 1, true, {1, 3, 2, 4}}, {1, 1, true, {1, 2, 3, 4}}, {4, 0, false, {1, 2, 3, 4}},
        {-1, 0, false, {1, 2, 3, 4}}, {0, 4, false, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Graph g(5);
        // Each type equals its source's id, so a type left behind by a move is noticed.
        for (int id : {1, 2, 3, 4})
            ASSERT_TRUE(g[0]->ConnectSource(g[id], id));
        EXPECT_EQ(g[0]->MoveSourceTo(c.from, c.to), c.ok);
        EXPECT_EQ(SourceIds(g[0]), c.order);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g[0]->SourceTypeAt(i), c.order[size_t(i)]) << "types travel with their entries";
    }
}

TEST(ConnectionPoint, ReplaceKeepsThePositionAndTheType)
{
    Graph g(8);
    FbxConnectionPoint* d = g[0];
    ASSERT_TRUE(d->ConnectSource(g[1], 5));
    ASSERT_TRUE(d->ConnectSource(g[2], 6));
    // The type passed here is 0, yet the edge keeps the 5 of the one it replaces.
    EXPECT_TRUE(d->ReplaceSource(g[1], g[3], 0));
    EXPECT_EQ(SourceIds(d), (std::vector<int>{3, 2}));
    EXPECT_EQ(d->SourceTypeAt(0), 5);
    EXPECT_EQ(g[1]->DestinationCount(), 0);
    EXPECT_EQ(DestinationIds(g[3]), (std::vector<int>{0}));
    EXPECT_TRUE(d->ReplaceSourceAt(1, g[4], 0));
    EXPECT_EQ(SourceIds(d), (std::vector<int>{3, 4}));
    EXPECT_TRUE(d->ReplaceSourceAt(7, g[5], 0)) << "past the end it connects";
    EXPECT_EQ(SourceIds(d), (std::vector<int>{3, 4, 5}));
    // g[6] is not connected to d, so nothing is replaced and g[7] is not added either.
    EXPECT_FALSE(d->ReplaceSource(g[6], g[7], 0)) << "not a source";
    EXPECT_EQ(SourceIds(d), (std::vector<int>{3, 4, 5}));

    FbxConnectionPoint* s = g[7];
    ASSERT_TRUE(s->ConnectDestination(g[1], 2));
    ASSERT_TRUE(s->ConnectDestination(g[2], 3));
    // The same rules seen from the source's side: position and type stay, the new peer gains the
    // edge and the old one loses it.
    EXPECT_TRUE(s->ReplaceDestination(g[1], g[6], 0));
    EXPECT_EQ(DestinationIds(s), (std::vector<int>{6, 2}));
    EXPECT_EQ(s->DestinationTypeAt(0), 2);
    EXPECT_EQ(SourceIds(g[6]), (std::vector<int>{7}));
    EXPECT_EQ(g[1]->SourceCount(), 0);
    EXPECT_TRUE(s->ReplaceDestinationAt(1, g[1], 0));
    EXPECT_EQ(DestinationIds(s), (std::vector<int>{6, 1}));
    EXPECT_FALSE(s->ReplaceDestination(g[3], g[4], 0));
}

TEST(ConnectionPoint, SetParentMovesASubPointAndRefillsIt)
{
    Graph g(6);
    FbxConnectionPoint* a = g[4];
    FbxConnectionPoint* b = g[5];
    for (int id : {0, 1})
        ASSERT_TRUE(a->ConnectSource(g[id], 0));
    for (int id : {2, 3})
        ASSERT_TRUE(b->ConnectSource(g[id], 0));
    EvenIdPredicate* even = EvenIdPredicate::Make();
    FbxConnectionPoint* sub = a->FindOrCreateSubPoint(even);
    even->Release();
    ASSERT_NE(sub, nullptr);
    // The view is filled from the sources that were there before it was made; id 1 is odd and left
    // out.
    EXPECT_EQ(SourceIds(sub), (std::vector<int>{0}));

    EXPECT_FALSE(sub->SetParent(a)) << "already its parent";
    EXPECT_TRUE(sub->SetParent(b));
    EXPECT_EQ(sub->GetParent(), b);
    EXPECT_EQ(a->SubPointCount(), 0);
    EXPECT_EQ(b->SubPointCount(), 1);
    // The view shows the new parent's matching sources only, nothing left from the old one.
    EXPECT_EQ(SourceIds(sub), (std::vector<int>{2}));

    EXPECT_TRUE(sub->SetParent(nullptr));
    EXPECT_EQ(sub->GetParent(), nullptr);
    EXPECT_EQ(b->SubPointCount(), 0);
    // After the detach no parent holds the sub-point, so the test frees its lists and destroys it
    // itself.
    sub->FreeLists();
    FbxConnectionPoint::Destroy(sub);

    // A plain point only records its parent.
    FbxConnectionPoint* plain = FbxConnectionPoint::Create();
    ASSERT_NE(plain, nullptr);
    // The point has no filter, so it is not counted among the sub-points of a.
    EXPECT_TRUE(plain->SetParent(a));
    EXPECT_EQ(plain->GetParent(), a);
    EXPECT_EQ(a->SubPointCount(), 0);
    EXPECT_TRUE(plain->SetParent(nullptr));
    FbxConnectionPoint::Destroy(plain);
}

} // namespace
