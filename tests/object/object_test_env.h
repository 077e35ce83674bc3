/*
 * Creation runs through a hook into CreateObject, which records the object in live and links it
 * into its container; disposal comes back through a second hook that erases the record. SetUp
 * builds the name pool, data types and classes in order of dependency, and TearDown disposes of
 * the remaining objects before it takes these down.
 */
#pragma once
// A stand-in for the manager in object-layer tests: registers the classes the tests use, the
// data types they need and the hooks the object layer calls, and keeps the list of live objects.

#include "object/object.h"
#include "object/object_filter.h"
#include "object/property_name_pool.h"
#include "object/property_type.h"

#include <gtest/gtest.h>

#include <unordered_set>

// A plain class with two properties.
class TestThing : public FbxObject {
    FBX_OBJECT_DECLARE(TestThing, FbxObject)
public:
    FbxPropertyT<double> Value;
    FbxPropertyT<FbxText> Label;
    static inline int constructPropertiesCalls = 0;
    static inline int templateBuilds = 0;

protected:
    TestThing(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    void ConstructProperties(bool forTemplate) override
    {
        FbxObject::ConstructProperties(forTemplate);
        ++constructPropertiesCalls;
        if (forTemplate)
            ++templateBuilds;
        Value = FbxPropertyT<double>(FbxPropertyRef::Create(RootProperty(), FbxBuiltinDataType(FbxDataTypeIndex::Number), "Value"));
        Label = FbxPropertyT<FbxText>(FbxPropertyRef::Create(RootProperty(), FbxBuiltinDataType(FbxDataTypeIndex::KString), "Label"));
        // Stored on the template alone. Objects read 1.5 through it and hold no item of their own
        // for Value until they set one.
        if (forTemplate)
            Value.Set(1.5);
    }
};

// Plays the document: objects linked into it from its side adopt it.
class TestContainer : public FbxObject {
    FBX_OBJECT_DECLARE(TestContainer, FbxObject)
protected:
    TestContainer(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};

class ObjectLayerTest : public ::testing::Test {
public:
    // Static because the hooks are plain functions without access to the fixture instance.
    static inline std::unordered_set<FbxObject*> live;
    static inline bool destroySources = true;

    // The fixture's address serves as a non-null token and must not be used as a real manager.
    FbxSdkManager* Manager() { return reinterpret_cast<FbxSdkManager*>(this); }

protected:
    void SetUp() override
    {
        live.clear();
        destroySources = true;
        FbxPropertyNamePool::Create();
        // The types must exist before the first object, whose ConstructProperties creates
        // properties from them.
        FbxBuiltinDataType(FbxDataTypeIndex::Number) = FbxPropertyType::CreateBase("Number", FbxValueType::Number);
        FbxBuiltinDataType(FbxDataTypeIndex::KString) = FbxPropertyType::CreateBase("KString", FbxValueType::KString);
        FbxClassId::Create(FbxObject::ClassId, "FbxObject", FbxClassId(), &FbxObject::Allocate, "Object", nullptr);
        FbxClassId::Create(TestThing::ClassId, "TestThing", FbxObject::ClassId, &TestThing::Allocate, "Thing", nullptr);
        FbxClassId::Create(TestContainer::ClassId, "TestContainer", FbxObject::ClassId, &TestContainer::Allocate, nullptr, nullptr);
        FbxObjectManagerHooks hooks;
        hooks.createObjectOfClass = &CreateObject;
        hooks.unregisterObject = [](FbxSdkManager*, FbxObject* object) {
            live.erase(object);
        };
        // A source goes with its destination only in a recursive disposal, and only while the test
        // leaves destroySources on.
        hooks.canDestroySource = [](FbxObject*, FbxObject*, bool recursive) { return recursive && destroySources; };
        hooks.documentClass = &TestContainer::ClassId;
        FbxSetObjectManagerHooks(hooks);
    }
    void TearDown() override
    {
        // One Dispose may erase several entries from live, so no iterator is kept across rounds.
        while (!live.empty())
            (*live.begin())->Dispose();
        FbxSetObjectManagerHooks(FbxObjectManagerHooks());
        EXPECT_EQ(TestThing::ClassId.InstanceCount(), 0u);
        // Derived classes are destroyed before the base they were registered on.
        FbxClassId::Destroy(TestContainer::ClassId);
        FbxClassId::Destroy(TestThing::ClassId);
        FbxClassId::Destroy(FbxObject::ClassId);
        FbxObjectFilter::DestroyCache();
        FbxBuiltinDataType(FbxDataTypeIndex::Number).Release();
        FbxBuiltinDataType(FbxDataTypeIndex::KString).Release();
        FbxPropertyNamePool::Destroy();
    }

    static FbxObject* CreateObject(FbxSdkManager* manager, const FbxClassId& classId, const char* name,
                                   FbxObject* container, const FbxObject* source)
    {
        FbxObject* object = classId.CreateObject(manager, name, source);
        if (!object)
            return nullptr;
        // A clone takes over the runtime class of its source; otherwise the requested class
        // applies.
        object->SetRuntimeClassId(source ? source->RuntimeClassId() : classId);
        live.insert(object);
        // Linking from the container's side is what makes the new object join a document.
        if (container)
            container->RootProperty().LinkSource(object);
        return object;
    }
};
