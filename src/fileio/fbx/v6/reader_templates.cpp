// Class property templates: objects made for a record start from the "PropertyTemplate" of
// their class, read from "Definitions", and take over objects of referenced documents.
#include "fileio/fbx/v6/reader.h"

#include "manager/manager.h"
#include "object/object.h"
#include "object/property_table.h"

FbxObject* Fbx6FileReader::CreateObjectFromTemplate(const FbxClassId& classId, const char* name, FbxObject* referenced,
                                                    const char* className)
{
    FbxSdkManager* manager = state_.manager;
    if (!manager || !classId.IsValid())
        return nullptr;
    FbxObject* object = nullptr;
    if (referenced && referenced->RuntimeIsA(classId)) {
        if (referenced->ContentIsLoaded() || referenced->ContentLoad() != 0) {
            FbxObject* clone = referenced->Clone(FbxCloneInstance, nullptr);
            if (clone && clone->RuntimeIsA(classId)) {
                clone->SetNameAndInitialName(name);
                object = clone;
            } else if (clone) {
                clone->Dispose();
            }
        } else {
            object = referenced;
        }
    }
    if (!object) {
        const FbxClassId named = className && *className ? manager->FindClass(className) : FbxClassId();
        if (named.IsValid()) {
            object = manager->CreateObjectOfClass(named, name);
            if (object && !object->RuntimeIsA(classId)) {
                object->Dispose();
                object = nullptr;
            }
        } else {
            object = manager->CreateObjectOfClass(classId, name);
        }
    }
    ApplyPropertyTemplate(object);
    return object;
}

bool Fbx6FileReader::ApplyPropertyTemplate(FbxObject* object)
{
    if (!object)
        return false;
    const FbxClassId classId = object->RuntimeClassId();
    if (!classId.IsValid())
        return false;
    // Only the object's own class: templates of parent classes do not apply.
    auto* entry = state_.templates.Find(classId.GetRecord());
    if (!entry || !entry->pair.value)
        return false;
    const FbxObject* templateObject = entry->pair.value;
    const FbxPropertyRef& templateRoot = templateObject->RootProperty();
    const FbxPropertyRefCore& rootCore = object->RootProperty().GetCore();
    rootCore.BeginNameIndex();
    for (FbxPropertyRef p = templateRoot.FirstDescendant(); p.IsValid(); p = templateRoot.NextDescendant(p)) {
        const bool ownValue = p.IsValueOverridden();
        uint32_t ownFlags = 0;
        for (int bit = 0; bit < 23; ++bit)
            if (p.IsFlagOverridden(1u << bit))
                ownFlags |= 1u << bit;
        if (!ownValue && ownFlags == 0)
            continue;
        const FbxText name = p.GetHierarchicalName();
        FbxPropertyRef q = object->FindPropertyHierarchical(name.CStr());
        if (q.IsValid()) {
            if (ownValue && !q.IsValueOverridden())
                q.CopyValue(p);
            for (int bit = 0; bit < 23; ++bit) {
                const uint32_t b = 1u << bit;
                if ((ownFlags & b) && !q.IsFlagOverridden(b))
                    q.ModifyFlag(b, p.GetFlag(b));
            }
            continue;
        }
        const FbxPropertyRef parent = p.GetParent();
        FbxPropertyRef target;
        if (parent == templateRoot) {
            target = object->RootProperty();
        } else if (parent.IsValid()) {
            const FbxText parentName = parent.GetHierarchicalName();
            target = object->FindPropertyHierarchical(parentName.CStr());
        }
        if (!target.IsValid())
            continue;
        const FbxPropertyRef created = FbxPropertyRef::Create(target, p.GetDataType(), p.GetNameCStr(), "", false);
        if (created.IsValid())
            created.CopyValue(p);
    }
    rootCore.EndNameIndex();
    return true;
}

void Fbx6FileReader::DestroyTemplateObjects()
{
    for (auto& pair : state_.templates)
        if (pair.value)
            pair.value->Dispose();
    state_.templates.Clear();
}
