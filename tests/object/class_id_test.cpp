/*
 * Builds a small class tree, root with child and twin below it and grandChild below child, and
 * checks ancestry, inherited names and instance counts. A null id is queried as well and answers
 * with empty strings, null or zero. The ids are destroyed at the end, descendants before their
 * parents.
 */
#include "object/class_id.h"

#include <gtest/gtest.h>

namespace {

TEST(ClassId, TreeNamesPrefixesAndCounts)
{
    FbxClassId root, child, grandChild, twin;
    FbxClassId::Create(root, "FbxObject", FbxClassId(), nullptr, "Object", nullptr);
    FbxClassId::Create(child, "Child", root, nullptr, nullptr, "Sub");
    FbxClassId::Create(grandChild, "GrandChild", child, nullptr, "Grand", nullptr);
    FbxClassId::Create(twin, "Child", root, nullptr, nullptr, nullptr);

    EXPECT_TRUE(child.IsA(child));
    EXPECT_TRUE(grandChild.IsA(root));
    EXPECT_FALSE(root.IsA(child));
    EXPECT_FALSE(FbxClassId().IsA(root));
    EXPECT_FALSE(root.IsA(FbxClassId()));
    // Same name and same parent, yet not equal: identity is the record, not the name.
    EXPECT_NE(child, twin);
    EXPECT_EQ(child, FbxClassId(child.GetRecord()));

    EXPECT_STREQ(child.GetFbxTypeName(), "");
    // With true, an empty type name is looked up in the ancestors; child takes "Object" from root.
    EXPECT_STREQ(child.GetFbxTypeName(true), "Object");
    EXPECT_STREQ(grandChild.GetFbxTypeName(true), "Grand");
    EXPECT_STREQ(child.GetFbxSubTypeName(), "Sub");
    EXPECT_STREQ(grandChild.GetNamePrefix(), "");
    child.SetNamePrefix("Child::");
    // The prefix is inherited at query time, so setting it on child shows in a class created
    // earlier.
    EXPECT_STREQ(grandChild.GetNamePrefix(), "Child::");

    EXPECT_EQ(child.AddInstance(), 1u);
    EXPECT_EQ(child.RemoveInstance(), 0u);
    // The count stops at 0 instead of wrapping around.
    EXPECT_EQ(child.RemoveInstance(), 0u);
    EXPECT_EQ(child.CreateObject(nullptr, "x", nullptr), nullptr); // no allocator

    FbxClassId null;
    EXPECT_STREQ(null.GetName(), "");
    EXPECT_EQ(null.GetPropertyTemplate(), nullptr);
    EXPECT_FALSE(null.SetAllocator(nullptr));
    EXPECT_EQ(null.AddInstance(), 0u);

    for (FbxClassId* id : {&twin, &grandChild, &child, &root})
        FbxClassId::Destroy(*id);
    EXPECT_FALSE(root.IsValid());
    FbxClassId::Destroy(root); // no-op
}

} // namespace
