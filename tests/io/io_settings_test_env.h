/*
 * Lets IO settings be created and destroyed without a real manager. SetUp builds the global state
 * they rest on and installs hooks that route object creation and removal through this fixture, so
 * created objects collect in one static set. TearDown drains that set through Dispose and then
 * undoes the setup in reverse. The state is process-wide, so a derived fixture that overrides
 * either method has to call the base version.
 */
#pragma once
// Stands in for the manager in IO settings tests: the name pool, the built-in data types, the
// two classes and the object hooks; objects still alive at the end are disposed of.

#include "io/io_settings.h"
#include "object/object_filter.h"
#include "object/property_name_pool.h"
#include "object/property_type.h"

#include <gtest/gtest.h>

#include <unordered_set>

class IOSettingsTest : public ::testing::Test {
public:
    // Static because the hooks are plain functions with no pointer to the fixture.
    static inline std::unordered_set<FbxObject*> live;

    // The fixture's own address serves as the manager handle. The hooks below only pass it on or
    // ignore it and never read through it.
    FbxSdkManager* Manager() { return reinterpret_cast<FbxSdkManager*>(this); }
    FbxIOSettings* NewSettings(const char* name = "IOSRoot") { return FbxIOSettings::Create(Manager(), name); }

protected:
    void SetUp() override
    {
        live.clear();
        FbxPropertyNamePool::Create();
        for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i) {
            const FbxDataTypeRow& row = FbxBuiltinDataTypeTable[i];
            FbxBuiltinDataType(static_cast<FbxDataTypeIndex>(i)) = FbxPropertyType::CreateBase(row.name, row.code);
        }
        // FbxObject comes first because its ClassId is the parent passed for FbxIOSettings;
        // TearDown destroys the two in the opposite order.
        FbxClassId::Create(FbxObject::ClassId, "FbxObject", FbxClassId(), &FbxObject::Allocate, "Object", nullptr);
        FbxClassId::Create(FbxIOSettings::ClassId, "FbxIOSettings", FbxObject::ClassId, &FbxIOSettings::Allocate,
                           nullptr, nullptr);
        FbxObjectManagerHooks hooks;
        hooks.createObjectOfClass = &CreateObject;
        hooks.unregisterObject = [](FbxSdkManager*, FbxObject* object) { live.erase(object); };
        FbxSetObjectManagerHooks(hooks);
    }
    void TearDown() override
    {
        // Dispose reaches the unregister hook, which erases the object from the set. The loop ends
        // only through that erase, so the hooks must stay installed until it is done. Taking
        // begin() afresh each time avoids an iterator that the erase has invalidated.
        while (!live.empty())
            (*live.begin())->Dispose();
        // Clears a hook that a test may have set, so it does not carry over into the next test.
        FbxSetIOSettingsOptionsHook(nullptr);
        FbxSetObjectManagerHooks(FbxObjectManagerHooks());
        FbxClassId::Destroy(FbxIOSettings::ClassId);
        FbxClassId::Destroy(FbxObject::ClassId);
        FbxObjectFilter::DestroyCache();
        for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i)
            FbxBuiltinDataType(static_cast<FbxDataTypeIndex>(i)).Release();
        FbxPropertyNamePool::Destroy();
    }

    static FbxObject* CreateObject(FbxSdkManager* manager, const FbxClassId& classId, const char* name,
                                   FbxObject* container, const FbxObject* source)
    {
        FbxObject* object = classId.CreateObject(manager, name, source);
        if (!object)
            return nullptr;
        object->SetRuntimeClassId(classId);
        live.insert(object);
        if (container)
            container->RootProperty().LinkSource(object);
        return object;
    }
};
