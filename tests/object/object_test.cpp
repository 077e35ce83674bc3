/*
 * Exercises the object layer from creation to disposal: class templates, cloning, change events,
 * document adoption, names, content unloading and property inheritance. Objects are made through
 * the environment's creation hook, which records them in live, and what a test leaves behind is
 * disposed of in the fixture's TearDown. Several tests steer the layer through static or global
 * state, such as destroySources, StoreDocument::store and the destroying-all flag, so that state
 * has to be set before the calls that depend on it. Two tests use very long chains to show that
 * the work does not recurse per element.
 */
#include "object/object.h"

#include "manager/message.h"
#include "object/event.h"
#include "object_test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

FBX_OBJECT_IMPLEMENT(TestThing);
FBX_OBJECT_IMPLEMENT(TestContainer);

namespace {

using ObjectTest = ObjectLayerTest;

TEST_F(ObjectTest, CreationDisposalAndTheClassTemplate)
{
    // The counter is static and keeps counting across tests, so it is reset to make the numbers
    // below absolute.
    TestThing::templateBuilds = 0;
    TestThing* a = TestThing::Create(Manager(), "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetAllFlags(), 0x25u);
    EXPECT_TRUE(a->ContentIsLoaded());
    EXPECT_TRUE(a->ContentIsLocked());
    EXPECT_EQ(TestThing::templateBuilds, 1);
    FbxPropertyRefCore templateRoot = a->GetClassPropertyTemplate();
    ASSERT_TRUE(templateRoot.IsValid());
    EXPECT_TRUE(FbxPropertyRef(templateRoot).FindChild("Value").IsValid());
    EXPECT_EQ(a->Value.Get(), 1.5); // the template's default, seen through the instance

    TestThing* b = TestThing::Create(Manager(), "b");
    EXPECT_EQ(b->GetUniqueId(), a->GetUniqueId() + 1);
    EXPECT_EQ(TestThing::templateBuilds, 1);
    // Both objects share one template: the second creation builds nothing and leaves the counter
    // at 1.
    EXPECT_EQ(b->GetClassPropertyTemplate(), templateRoot);
    EXPECT_EQ(TestThing::ClassId.InstanceCount(), 2u);
    EXPECT_EQ(b->PropertyCount(), 2);
    EXPECT_STREQ(b->Name(), "b");
    EXPECT_TRUE(b->RuntimeIsA(FbxObject::ClassId));

    // The template lives as long as the class has an instance. Disposing of a leaves it to b,
    // disposing of b drops it, and creating c has to build it a second time.
    a->Dispose();
    EXPECT_TRUE(b->GetClassPropertyTemplate().IsValid());
    b->Dispose();
    EXPECT_FALSE(TestThing::ClassId.GetPropertyTemplate()->IsValid());
    EXPECT_EQ(TestThing::ClassId.InstanceCount(), 0u);

    TestThing* c = TestThing::Create(Manager(), "c"); // a fresh template
    EXPECT_EQ(TestThing::templateBuilds, 2);
    EXPECT_EQ(c->Value.Get(), 1.5);
}

// A message whose destruction is seen.
class CountedMessage final : public FbxMessage {
public:
    static inline int destroyed = 0;
    static FbxMessage* Make() { return new (std::nothrow) CountedMessage(); }
    ~CountedMessage() override { ++destroyed; }
};

TEST_F(ObjectTest, AMessageNobodyTakesIsDestroyed)
{
    // The object layer alone has no message hook: the message handed over must not leak.
    TestThing* thing = TestThing::Create(Manager(), "thing");
    ASSERT_NE(thing, nullptr);
    CountedMessage::destroyed = 0;
    FbxMessage* message = CountedMessage::Make();
    ASSERT_NE(message, nullptr);
    thing->EmitMessage(message);
    EXPECT_EQ(CountedMessage::destroyed, 1);
    thing->EmitMessage(nullptr);
    thing->Dispose();
}

TEST_F(ObjectTest, CloneAndCopy)
{
    TestThing* source = TestThing::Create(Manager(), "source");
    source->Value.Set(5.0);
    source->SetNameSpace("ns");

    // An instance clone stores no value at first and reads its source's, here 5 and then 6.
    // Setting 7 cuts that tie for this property, so the later 8 does not reach it.
    auto* instance = static_cast<TestThing*>(source->Clone(FbxCloneInstance));
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->Name(), "source");
    EXPECT_STREQ(instance->NameSpace(), "ns");
    EXPECT_TRUE(instance->IsInstance());
    EXPECT_EQ(instance->GetInstanceSource(), source);
    EXPECT_EQ(source->InstanceObjectCount(), 1);
    EXPECT_EQ(instance->Value.Get(), 5.0);
    source->Value.Set(6.0); // followed until the clone sets its own
    EXPECT_EQ(instance->Value.Get(), 6.0);
    instance->Value.Set(7.0);
    source->Value.Set(8.0);
    EXPECT_EQ(instance->Value.Get(), 7.0);

    // A reference clone takes the values at the time of cloning. It holds 8 from the start and
    // stays there when the source moves on to 9.
    auto* copy = static_cast<TestThing*>(source->Clone(FbxCloneReference));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsInstance());
    EXPECT_EQ(copy->Value.Get(), 8.0);
    source->Value.Set(9.0);
    EXPECT_EQ(copy->Value.Get(), 8.0);
    EXPECT_TRUE(copy->HasDifferentPropertyValues(*source));
    copy->Value.Set(9.0);
    EXPECT_TRUE(copy->HasEqualPropertyValues(*source));

    // A clone type the object does not handle yields null.
    EXPECT_EQ(source->Clone(2), nullptr);
    // Copying an object onto itself changes nothing and still returns the object.
    EXPECT_EQ(&copy->Copy(*copy), copy);
    TestContainer* other = TestContainer::Create(Manager(), "other");
    copy->Copy(*other); // another class: nothing copied
    EXPECT_STREQ(copy->Name(), "source");

    // Resetting drops the object's own values, so Value reads the class default again.
    copy->ResetPropertiesToTemplate();
    EXPECT_EQ(copy->Value.Get(), 1.5);
    source->Dispose(); // its instance keeps the values it saw
    EXPECT_EQ(instance->Value.Get(), 7.0);
}

// Counts the change events it receives and keeps the property named by the latest one.
struct ChangeCounter {
    int count = 0;
    FbxPropertyRef last;
    void OnChanged(const FbxObjectPropertyChanged* event)
    {
        ++count;
        last = event->property;
    }
};

TEST_F(ObjectTest, PropertyChangedEventOnlyWithFlagOne)
{
    TestThing* thing = TestThing::Create(Manager(), "t");
    ChangeCounter counter;
    using Handler = FbxMemberFuncEventHandler<FbxObjectPropertyChanged, ChangeCounter>;
    void* block = FbxMemAlloc(sizeof(Handler));
    thing->Listeners().AddListener(new (block) Handler(&counter, &ChangeCounter::OnChanged));

    thing->Value.Set(2.0);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.last, thing->Value);
    // Clearing the flag silences the event but not the write: the value becomes 3 while the count
    // stays at 1.
    thing->SetFlags(FbxObjectFlagListensToProperties, false);
    thing->Value.Set(3.0);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(thing->Value.Get(), 3.0);
}

TEST_F(ObjectTest, DocumentAdoptionThroughConnections)
{
    TestContainer* document = TestContainer::Create(Manager(), "doc");
    TestContainer* otherDocument = TestContainer::Create(Manager(), "doc2");
    TestThing* parent = TestThing::Create(Manager(), "parent");
    TestThing* child = TestThing::Create(Manager(), "child");
    TestThing* onProperty = TestThing::Create(Manager(), "onProperty");
    // One object hangs under the root and one under a value property, so adoption has to follow
    // both kinds of link.
    parent->RootProperty().LinkSource(child);
    parent->Value.LinkSource(onProperty);

    // From the object's side: no adoption of its sources.
    parent->ConnectToDestination(document);
    // The cast serves the comparison alone. TestContainer does not derive from FbxDocument; it
    // plays the document because the environment names its class in hooks.documentClass.
    EXPECT_EQ(parent->GetDocument(), reinterpret_cast<FbxDocument*>(document));
    EXPECT_EQ(child->GetDocument(), nullptr);
    parent->DisconnectFromDestination(document);
    EXPECT_EQ(parent->GetDocument(), nullptr);

    // From the document's side: the object and its sources without document join.
    document->RootProperty().LinkSource(parent);
    EXPECT_EQ(child->GetDocument(), reinterpret_cast<FbxDocument*>(document));
    EXPECT_EQ(onProperty->GetDocument(), reinterpret_cast<FbxDocument*>(document));
    // Adopted objects become direct sources of the document: parent, child and onProperty make
    // three.
    EXPECT_EQ(document->SourceObjectCount(), 3);

    // An object linked under an object that lives in a document joins it too.
    TestThing* late = TestThing::Create(Manager(), "late");
    child->RootProperty().LinkSource(late);
    EXPECT_EQ(late->GetDocument(), reinterpret_cast<FbxDocument*>(document));

    // Another document is refused while the object has one.
    parent->SetDocument(reinterpret_cast<FbxDocument*>(otherDocument));
    EXPECT_EQ(parent->GetDocument(), reinterpret_cast<FbxDocument*>(document));
    EXPECT_EQ(parent->GetRootDocument(), reinterpret_cast<FbxDocument*>(document));
    EXPECT_EQ(document->GetRootDocument(), reinterpret_cast<FbxDocument*>(document));
    // Null is accepted where another document was refused, and it takes the object out of its
    // document.
    parent->SetDocument(nullptr);
    EXPECT_EQ(parent->GetDocument(), nullptr);
}

TEST_F(ObjectTest, DisposingALongChainAndAdoptingItUseNoDeepRecursion)
{
    // Long enough that one nested call per link could exhaust the stack, both when the document
    // adopts the chain and when the chain is disposed of.
    constexpr int kChain = 100000;
    TestThing* head = TestThing::Create(Manager(), "head");
    TestThing* last = head;
    for (int i = 0; i < kChain; ++i) {
        TestThing* next = TestThing::Create(Manager(), "link");
        last->RootProperty().LinkSource(next);
        last = next;
    }
    TestContainer* document = TestContainer::Create(Manager(), "doc");
    document->RootProperty().LinkSource(head);
    EXPECT_EQ(last->GetDocument(), reinterpret_cast<FbxDocument*>(document));
    // The head comes on top of the kChain links created in the loop.
    EXPECT_EQ(document->SourceObjectCount(), kChain + 1);

    // The recursive disposal reaches the whole chain because destroySources is true, which lets
    // the canDestroySource hook agree for each source.
    head->Dispose(true);
    EXPECT_EQ(live.size(), 1u); // only the document is left
    EXPECT_EQ(document->SourceObjectCount(), 0);
    EXPECT_EQ(TestThing::ClassId.InstanceCount(), 0u);
}

TEST_F(ObjectTest, DisposalKeepsSourcesTheRuleSpares)
{
    // Makes the canDestroySource hook refuse, so the recursive disposal below takes the owner
    // alone. SetUp restores the flag for the next test.
    destroySources = false;
    TestThing* owner = TestThing::Create(Manager(), "owner");
    TestThing* kept = TestThing::Create(Manager(), "kept");
    TestContainer* destination = TestContainer::Create(Manager(), "destination");
    owner->RootProperty().LinkSource(kept);
    owner->ConnectToDestination(destination);
    owner->Dispose(true);
    EXPECT_EQ(live.size(), 2u);
    // Disposal cuts the owner's links on both sides: neither the object below it nor the one above
    // it still counts a connection.
    EXPECT_EQ(kept->DestinationObjectCount(), 0);
    EXPECT_EQ(destination->SourceObjectCount(), 0);
}

TEST_F(ObjectTest, NamesUserDataAndLinks)
{
    TestThing* t = TestThing::Create(Manager(), "ns:sub:leaf");
    t->SetNameSpace("ns:sub");
    EXPECT_STREQ(t->NameWithoutNameSpace().CStr(), "leaf");
    FbxDynArray<FbxText*> parts;
    // The parts come innermost first: "ns:sub" gives "sub" and then "ns".
    t->NameSpaceParts(':', parts);
    ASSERT_EQ(parts.GetCount(), 2);
    EXPECT_STREQ(parts[0]->CStr(), "sub");
    EXPECT_STREQ(parts[1]->CStr(), "ns");
    // The test frees the texts after each call, before the array is filled again.
    StringPtrArray::ClearAndFree(parts);
    t->SetNameSpace("solo");
    t->NameSpaceParts(':', parts);
    ASSERT_EQ(parts.GetCount(), 1);
    EXPECT_STREQ(parts[0]->CStr(), "solo");
    StringPtrArray::ClearAndFree(parts);

    TestThing::ClassId.SetNamePrefix("Thing::");
    // The prefix belongs to the class and goes in front of the full name, with the namespace left
    // in place.
    EXPECT_STREQ(t->NameWithPrefix().CStr(), "Thing::ns:sub:leaf");
    EXPECT_STREQ(FbxObject::StripNamePrefixCStr("Model::Cube"), "Cube");
    EXPECT_STREQ(FbxObject::StripNamePrefixCStr("Cube"), "Cube");
    EXPECT_STREQ(FbxObject::NameAfterLastColon("a:b:c").CStr(), "c");

    int k1 = 0, k2 = 0;
    t->SetUserData(&k1, &k2);
    t->SetUserData(&k2, &k1);
    // A key holds one pointer, so this call replaces the &k2 stored under &k1 and leaves the entry
    // of &k2 alone.
    t->SetUserData(&k1, &k1);
    EXPECT_EQ(t->GetUserData(&k1), &k1);
    EXPECT_EQ(t->GetUserData(&k2), &k1);
    EXPECT_EQ(t->GetUserData(nullptr), nullptr);

    TestThing* target = TestThing::Create(Manager(), "target");
    // A reference target must already be connected as a destination. That is why this call fails,
    // the same call succeeds after connecting, and the target is gone again after disconnecting.
    EXPECT_FALSE(t->SetReferenceTarget(target));
    t->ConnectToDestination(target);
    EXPECT_TRUE(t->SetReferenceTarget(target));
    t->DisconnectFromDestination(target);
    EXPECT_FALSE(t->HasReferenceTarget());
    EXPECT_FALSE(t->SetUrl("x")); // no "Url" property
    EXPECT_EQ(t->ContentUnload(), 0); // no peripheral
    EXPECT_STREQ(t->GetLocalizedName("id"), "id");
    EXPECT_STREQ(t->GetLocalizedName("id", "Default"), "Default");
}

} // namespace

// At namespace scope: the allocator befriended below is the global template.

// A peripheral that records what it stores and loads.
class CountingStore final : public SpillStoreBase {
public:
    int stores = 0, loads = 0;
    bool Clear() override { return true; }
    // The comma operator counts the call and then reports success, so the store itself does not
    // make an unload or load fail.
    bool Store(FbxObjectContent*) override { return ++stores, true; }
    bool Load(FbxObjectContent*) override { return ++loads, true; }
};

// A container that offers the counting store as its peripheral, so that objects living in it can
// unload their content.
class StoreDocument : public TestContainer {
public:
    // Static because the allocation callback has no parameter for a store. It must be set before
    // content is unloaded or loaded.
    static inline CountingStore* store = nullptr;
    static FbxObject* Allocate(FbxSdkManager* manager, const char* name, const FbxObject* source)
    {
        return FbxObjectAllocate<StoreDocument>(manager, name, source);
    }
    SpillStoreBase* GetPeripheral() override { return store; }
    // The shared allocator constructs the object, and the constructor is protected, so the
    // allocator has to be a friend.
    template <class T>
    friend FbxObject* FbxObjectAllocate(FbxSdkManager* manager, const char* name, const FbxObject* source);

protected:
    StoreDocument(FbxSdkManager* manager, const char* name) : TestContainer(manager, name) {}
};

namespace {

TEST_F(ObjectTest, ContentUnloadsThroughTheDocumentsPeripheral)
{
    CountingStore store;
    StoreDocument::store = &store;
    FbxClassId documentClass;
    // Deriving the class from TestContainer's is what lets its objects pass as documents.
    FbxClassId::Create(documentClass, "StoreDocument", TestContainer::ClassId, &StoreDocument::Allocate, nullptr, nullptr);
    FbxObject* document = FbxCreateObjectOfClass(Manager(), documentClass, "doc", nullptr, nullptr);
    // Creating the thing on the document instead of the manager links it there, and that link is
    // what gives it a document.
    TestThing* thing = TestThing::Create(document, "thing");
    ASSERT_EQ(thing->GetDocument(), reinterpret_cast<FbxDocument*>(document));

    // ContentUnload returns 1 when it stores the content, 2 when the content is already out and 0
    // when a lock remains. The new object holds one lock, so the first call stores. The two loads
    // bring the locks to two: the next unload releases one and gives 0, the last one stores again.
    // That makes two stores and one load.
    EXPECT_EQ(thing->ContentUnload(), 1); // a fresh object unloads on the first call
    EXPECT_FALSE(thing->ContentIsLoaded());
    EXPECT_EQ(thing->ContentUnload(), 2);
    EXPECT_EQ(thing->ContentLoad(), 1);
    EXPECT_EQ(thing->ContentLoad(), 2); // already loaded: one more lock
    EXPECT_EQ(thing->ContentUnload(), 0); // a lock remains
    EXPECT_EQ(thing->ContentUnload(), 1);
    EXPECT_EQ(store.stores, 2);
    EXPECT_EQ(store.loads, 1);
    thing->Dispose();
    document->Dispose();
    // The class lives in a local id that the fixture knows nothing of, so it is destroyed here,
    // after its last object.
    FbxClassId::Destroy(documentClass);
}

TEST_F(ObjectTest, CopyingADeepPropertyTreeUsesNoDeepRecursion)
{
    constexpr int kDepth = 20000;
    TestThing* source = TestThing::Create(Manager(), "source");
    TestThing* target = TestThing::Create(Manager(), "target");
    FbxPropertyRef parent = source->Value;
    // Each round creates the new property under the previous one, which gives a single branch
    // kDepth levels deep with the value at its end.
    for (int i = 0; i < kDepth; ++i)
        parent = FbxPropertyRef::Create(parent, FbxBuiltinDataType(FbxDataTypeIndex::Number), "n");
    parent.SetDouble(4.0);
    FbxObject::CopyPropertyTree(target->RootProperty(), source->RootProperty());
    FbxPropertyRef copy = target->Value;
    // Stops at the first level that is absent, so the assertion below fails on a truncated copy
    // instead of walking on through invalid handles.
    for (int i = 0; i < kDepth && copy.IsValid(); ++i)
        copy = copy.FindChild("n");
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetDouble(), 4.0);
}

} // namespace

namespace {

TEST_F(ObjectTest, TeardownModeNeitherDisposesSourcesNorDisconnects)
{
    TestThing* owner = TestThing::Create(Manager(), "owner");
    TestThing* source = TestThing::Create(Manager(), "source");
    owner->RootProperty().LinkSource(source);
    // The flag is global and has to be cleared again at the end, or the teardown and later tests
    // would run in this mode.
    FbxSetDestroyingAll(true);
    // Both objects drop their links by hand before either is disposed of, as disposal in this mode
    // is not expected to disconnect them.
    owner->DropConnectionsSilently();
    source->DropConnectionsSilently();
    owner->Dispose(true);
    EXPECT_EQ(live.size(), 1u); // the source was not disposed of with its destination
    source->Dispose();
    FbxSetDestroyingAll(false);
    EXPECT_TRUE(live.empty());
}

// Names of an object's properties in walk order.
std::vector<std::string> PropertyNames(const FbxObject* object)
{
    std::vector<std::string> names;
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p))
        names.emplace_back(p.GetNameCStr());
    return names;
}

TEST_F(ObjectTest, ObjectsOfOneClassKeepTheirOwnPropertiesApart)
{
    const FbxPropertyType& number = FbxBuiltinDataType(FbxDataTypeIndex::Number);
    std::vector<TestThing*> things;
    for (int i = 0; i < 12; ++i) {
        TestThing* thing = TestThing::Create(Manager(), "thing");
        ASSERT_NE(thing, nullptr);
        // Created on the object and not in the class, so each of the twelve things has its own
        // Extra and More, and the class template checked below must not know them.
        FbxPropertyRef extra = FbxPropertyRef::CreateOnObject(thing, number, "Extra");
        FbxPropertyRef more = FbxPropertyRef::CreateOnObject(thing, number, "More");
        ASSERT_TRUE(extra.IsValid() && more.IsValid());
        EXPECT_TRUE(extra.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true));
        extra.Set(static_cast<double>(i));
        // Things 0, 3, 6 and 9 override the class default and the others keep 1.5, so both cases
        // sit side by side in one class.
        if (i % 3 == 0)
            thing->Value.Set(-static_cast<double>(i));
        things.push_back(thing);
    }
    EXPECT_FALSE(FbxPropertyRef(things[0]->GetClassPropertyTemplate()).FindChild("Extra").IsValid());

    // An instance clone sees its source's own properties and can override them.
    auto* clone = static_cast<TestThing*>(things[4]->Clone(FbxCloneInstance));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->FindProperty("Extra").Get<double>(), 4.0);
    EXPECT_TRUE(clone->FindProperty("Extra").GetFlag(FbxPropertyFlags::FlagUserDefined));
    clone->FindProperty("More").Set(42.0);
    EXPECT_EQ(things[4]->FindProperty("More").Get<double>(), 0.0);

    // The walk yields the class properties first and then the object's own in order of creation.
    const std::vector<std::string> expected{"Value", "Label", "Extra", "More"};
    auto checkThing = [&](size_t i) {
        TestThing* thing = things[i];
        EXPECT_EQ(PropertyNames(thing), expected) << i;
        EXPECT_EQ(thing->FindProperty("Extra").Get<double>(), static_cast<double>(i));
        // Passing false makes the lookup ignore case, so "extra" finds "Extra".
        EXPECT_EQ(thing->FindProperty("extra", false).GetFlags() & FbxPropertyFlags::FlagUserDefined,
                  FbxPropertyFlags::FlagUserDefined);
        EXPECT_EQ(thing->Value.Get(), i % 3 == 0 ? -static_cast<double>(i) : 1.5);
        // Class properties at their defaults cost the object nothing.
        EXPECT_EQ(thing->RootProperty().GetTable()->OwnItemCount(), i % 3 == 0 ? 3 : 2);
    };
    for (size_t i = 0; i < things.size(); ++i)
        checkThing(i);
    EXPECT_EQ(PropertyNames(clone), expected);

    // Disposal in an interleaved order; the source of the clone goes first.
    things[4]->Dispose();
    things[4] = nullptr;
    // Removes 0, 3, 6 and 9 and leaves gaps between the survivors. Null entries mark what is gone,
    // so the check below skips them.
    for (size_t i = 0; i < things.size(); i += 3)
        if (things[i]) {
            things[i]->Dispose();
            things[i] = nullptr;
        }
    for (size_t i = 0; i < things.size(); ++i)
        if (things[i])
            checkThing(i);
    EXPECT_EQ(PropertyNames(clone), expected);
    // The clone had read this value through its source and must still have it now that the source
    // is gone, whereas 42 was its own all along.
    EXPECT_EQ(clone->FindProperty("Extra").Get<double>(), 4.0);
    EXPECT_EQ(clone->FindProperty("More").Get<double>(), 42.0);
}

} // namespace
