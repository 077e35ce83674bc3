/*
 * Tests filters that wrap shared predicates and match property handles. Factory calls go through a
 * cache, so equal requests yield the same predicate and identity can be checked by pointer. The
 * other tests cover what each kind of filter matches and how reference counts keep a predicate
 * alive once the cache is gone.
 */
#include "object/object_filter.h"

#include "object_test_env.h"

#include <gtest/gtest.h>

namespace {

using ObjectFilterTest = ObjectLayerTest;

TEST_F(ObjectFilterTest, TheCacheHandsOutOnePredicatePerKey)
{
    FbxObjectFilter a = FbxObjectFilter::ByClass(TestThing::ClassId);
    FbxObjectFilter b = FbxObjectFilter::ByClass(TestThing::ClassId);
    FbxObjectFilter other = FbxObjectFilter::ByClass(TestContainer::ClassId);
    FbxObjectFilter exact = FbxObjectFilter::ByExactClass(TestThing::ClassId);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_NE(a.Get(), other.Get());
    EXPECT_NE(a.Get(), exact.Get());
    EXPECT_EQ(FbxObjectFilter::IsProperty().Get(), FbxObjectFilter::IsProperty().Get());
    // Operand order is part of the key, so the two conjunctions are separate predicates though
    // they match the same things.
    FbxObjectFilter ab = FbxObjectFilter::And(a, other);
    FbxObjectFilter ba = FbxObjectFilter::And(other, a);
    EXPECT_EQ(ab.Get(), FbxObjectFilter::And(a, other).Get());
    EXPECT_NE(ab.Get(), ba.Get());
    // a and b hold the same predicate, so their negations share one key too.
    EXPECT_EQ(FbxObjectFilter::Not(a).Get(), FbxObjectFilter::Not(b).Get());
    EXPECT_TRUE(FbxObjectFilter::IsProperty().Get()->Equals(*FbxObjectFilter::IsProperty().Get()));
    EXPECT_FALSE(FbxObjectFilter::IsProperty().Get()->Equals(*a.Get()));
}

TEST_F(ObjectFilterTest, MatchesByClassExactClassAndProperty)
{
    TestThing* thing = TestThing::Create(Manager(), "thing");
    const FbxPropertyRefCore& root = thing->RootProperty().GetCore();
    const FbxPropertyRefCore& value = thing->Value.GetCore();
    // Expected results for an object's root property, for one of its value properties and for an
    // invalid handle. Class filters look at roots, while IsProperty accepts the invalid handle as
    // well, so its negation rejects it.
    struct Case {
        FbxObjectFilter filter;
        bool root, property, invalid;
    } cases[] = {
        {FbxObjectFilter::ByClass(TestThing::ClassId), true, false, false},
        {FbxObjectFilter::ByClass(FbxObject::ClassId), true, false, false},
        {FbxObjectFilter::ByExactClass(FbxObject::ClassId), false, false, false},
        {FbxObjectFilter::ByClass(TestContainer::ClassId), false, false, false},
        {FbxObjectFilter::IsProperty(), false, true, true},
        {FbxObjectFilter::Not(FbxObjectFilter::IsProperty()), true, false, false},
        {FbxObjectFilter::Or(FbxObjectFilter::ByClass(TestContainer::ClassId), FbxObjectFilter::IsProperty()), false,
         true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.filter.Match(root), c.root);
        EXPECT_EQ(c.filter.Match(value), c.property);
        EXPECT_EQ(c.filter.Match(FbxPropertyRefCore()), c.invalid);
    }
}

TEST_F(ObjectFilterTest, PredicatesOutliveTheCacheWhileHeld)
{
    FbxObjectFilter held = FbxObjectFilter::ByClass(TestThing::ClassId);
    EXPECT_EQ(held.Get()->RefCount(), 2); // the cache's and ours
    FbxObjectFilter::DestroyCache();
    EXPECT_FALSE(FbxObjectFilter::HasCache());
    EXPECT_EQ(held.Get()->RefCount(), 1);
    FbxObjectFilter fresh = FbxObjectFilter::ByClass(TestThing::ClassId);
    // held still occupies its address, so a different pointer proves that a new predicate was
    // built.
    EXPECT_NE(fresh.Get(), held.Get());
}

} // namespace
