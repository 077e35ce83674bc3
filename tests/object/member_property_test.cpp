/*
 * Tests properties held as members that are bound to an owner object and then read, written and
 * passed on as ordinary handles. The test class binds its two members while its properties are
 * constructed, and the fixture registers that class on top of the shared environment. The cases
 * cover class defaults, instance clones, and members that are unbound, bound to a foreign property
 * or destroyed.
 */
#include "object/member_property.h"

#include "object_test_env.h"

#include <gtest/gtest.h>

// An object whose properties are compact members.
class MemberPropertyThing : public FbxObject {
    FBX_OBJECT_DECLARE(MemberPropertyThing, FbxObject)
public:
    FbxMemberPropertyT<double> value;
    FbxMemberProperty link;

protected:
    MemberPropertyThing(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    void ConstructProperties(bool forTemplate) override
    {
        FbxObject::ConstructProperties(forTemplate);
        const FbxPropertyType& number = FbxBuiltinDataType(FbxDataTypeIndex::Number);
        value.Bind(this, FbxPropertyRef::Create(RootProperty(), number, "Value"));
        link.Bind(this, FbxPropertyRef::Create(RootProperty(), number, "Link"));
        // The default is written on the template alone. Objects read 2.5 through it until they set
        // a value of their own.
        if (forTemplate)
            value.Set(2.5);
    }
};

FBX_OBJECT_IMPLEMENT(MemberPropertyThing);

namespace {

double ReadThroughHandle(const FbxPropertyT<double>& p) { return p.Get(); }
FbxText NameThroughRef(const FbxPropertyRef& p) { return p.GetName(); }

class MemberPropertyTest : public ObjectLayerTest {
protected:
    void SetUp() override
    {
        ObjectLayerTest::SetUp();
        FbxClassId::Create(MemberPropertyThing::ClassId, "MemberPropertyThing", FbxObject::ClassId,
                           &MemberPropertyThing::Allocate, "Thing", nullptr);
    }
    void TearDown() override
    {
        // Dispose erases the object from live through the unregister hook, so begin() is fetched
        // anew each round. The objects must be gone before their class is destroyed, and this
        // class before the base fixture destroys FbxObject's.
        while (!live.empty())
            (*live.begin())->Dispose();
        FbxClassId::Destroy(MemberPropertyThing::ClassId);
        ObjectLayerTest::TearDown();
    }
};

TEST_F(MemberPropertyTest, MembersReachTheirOwnersTable)
{
    MemberPropertyThing* a = MemberPropertyThing::Create(Manager(), "a");
    MemberPropertyThing* b = MemberPropertyThing::Create(Manager(), "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (MemberPropertyThing* thing : {a, b}) {
        EXPECT_TRUE(thing->value == thing->FindProperty("Value"));
        EXPECT_TRUE(thing->link == thing->FindProperty("Link"));
        EXPECT_EQ(thing->value.GetOwner(), thing);
        EXPECT_EQ(thing->value.Get(), 2.5); // the class default
    }
    a->value = 4.0;
    EXPECT_EQ(a->FindProperty("Value").GetDouble(), 4.0);
    EXPECT_EQ(b->value.Get(), 2.5);
    // Wherever a handle is expected.
    EXPECT_EQ(ReadThroughHandle(a->value), 4.0);
    EXPECT_STREQ(NameThroughRef(a->link).CStr(), "Link");
    // Converting to a full handle keeps the link to b's table: the write through full shows up in
    // b->value.
    FbxPropertyRef full = b->value;
    EXPECT_TRUE(full.Set(1.0));
    EXPECT_EQ(b->value.Get(), 1.0);

    // An instance's members follow its source until written.
    auto* instance = static_cast<MemberPropertyThing*>(a->Clone(FbxCloneInstance));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->value.GetOwner(), instance);
    EXPECT_EQ(instance->value.Get(), 4.0);
    a->value = 5.0;
    EXPECT_EQ(instance->value.Get(), 5.0);
    // The write gives the instance its own value and does not travel back, so the source stays at
    // 5.
    instance->value = 6.0;
    EXPECT_EQ(a->value.Get(), 5.0);
}

TEST_F(MemberPropertyTest, UnboundForeignAndDestroyedMembersAreInvalid)
{
    MemberPropertyThing* a = MemberPropertyThing::Create(Manager(), "a");
    MemberPropertyThing* b = MemberPropertyThing::Create(Manager(), "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    FbxMemberPropertyT<double> unbound;
    EXPECT_FALSE(unbound.IsValid());
    // Without an owner a read falls back to zero and a write reports failure.
    EXPECT_EQ(unbound.Get(), 0.0);
    EXPECT_FALSE(unbound.Set(1.0));

    // A property of another object's table is refused.
    a->link.Bind(a, b->FindProperty("Link"));
    EXPECT_FALSE(a->link.IsValid());
    a->link.Bind(a, FbxPropertyRef());
    EXPECT_FALSE(a->link.IsValid());

    // Destroying through the member removes the property from the object itself, so the lookup by
    // name fails as well.
    EXPECT_TRUE(b->value.Destroy());
    EXPECT_FALSE(b->value.IsValid());
    EXPECT_FALSE(b->FindProperty("Value").IsValid());
    EXPECT_FALSE(b->value.Set(3.0));
}

} // namespace
