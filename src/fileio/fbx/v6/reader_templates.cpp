// Class property templates: objects made for a record start from the "PropertyTemplate" of
// their class, read from "Definitions", and take over objects of referenced documents.
#include "fileio/fbx/v6/reader.h"

#include "manager/manager.h"
#include "object/object.h"
#include "object/property_table.h"

#include <utility>
#include <vector>

// Gives a record its starting object in one of three ways: an instance clone of the referenced
// object, the referenced object itself, or a new object made by the manager. Whichever it is then
// goes through ApplyPropertyTemplate, which fills in what the class template overrides; a null
// object passes through and is returned as null. When nothing was taken from the reference, a
// className the manager knows is used before classId, but the object must still be of classId's
// kind.
FbxObject* Fbx6FileReader::CreateObjectFromTemplate(const FbxClassId& classId, const char* name, FbxObject* referenced,
                                                    const char* className)
{
    FbxSdkManager* manager = state_.manager;
    if (!manager || !classId.IsValid())
        return nullptr;
    FbxObject* object = nullptr;
    if (referenced && referenced->RuntimeIsA(classId)) {
        // ContentLoad is called only while the content isn't loaded yet. If it returns 0, the
        // referenced object itself is used, and it keeps its own name.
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
    // Also reached when cloning gave nothing or an object of another kind.
    if (!object) {
        const FbxClassId named = className && *className ? manager->FindClass(className) : FbxClassId();
        // A known class whose object fails the kind check ends in null; classId is tried only for
        // an empty or unknown className, not as a second attempt.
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
    // The plan is built once per class and reused, so later objects of that class skip the walk
    // over the template.
    auto plan = templatePlans_.find(classId.GetRecord());
    if (plan == templatePlans_.end()) try {
        // The template's properties that carry their own value or flags, in id order.
        std::vector<FbxTemplatePlanEntry> entries;
        const FbxPropertyRef& templateRoot = entry->pair.value->RootProperty();
        for (FbxPropertyRef p = templateRoot.FirstDescendant(); p.IsValid(); p = templateRoot.NextDescendant(p)) {
            FbxTemplatePlanEntry e;
            e.ownValue = p.IsValueOverridden();
            for (int bit = 0; bit < 23; ++bit)
                if (p.IsFlagOverridden(1u << bit))
                    e.ownFlags |= 1u << bit;
            if (!e.ownValue && e.ownFlags == 0)
                continue;
            e.property = p;
            e.name = p.GetHierarchicalName();
            const FbxPropertyRef parent = p.GetParent();
            // A parentName left empty stands for the root, which needs no lookup by name.
            if (parent.IsValid() && parent != templateRoot)
                e.parentName = parent.GetHierarchicalName();
            entries.push_back(std::move(e));
        }
        plan = templatePlans_.emplace(classId.GetRecord(), std::move(entries)).first;
    } catch (...) {
        // Without memory for the plan the object keeps its class defaults.
        return false;
    }
    const FbxPropertyRefCore& rootCore = object->RootProperty().GetCore();
    rootCore.BeginNameIndex();
    for (const FbxTemplatePlanEntry& e : plan->second) {
        const FbxPropertyRef& p = e.property;
        FbxPropertyRef q = object->FindPropertyHierarchical(e.name.CStr());
        if (q.IsValid()) {
            // What the object already overrides itself, value or single flag, wins over the
            // template.
            if (e.ownValue && !q.IsValueOverridden())
                q.CopyValue(p);
            for (int bit = 0; bit < 23; ++bit) {
                const uint32_t b = 1u << bit;
                if ((e.ownFlags & b) && !q.IsFlagOverridden(b))
                    q.ModifyFlag(b, p.GetFlag(b));
            }
            continue;
        }
        // The object lacks this property, so it is created under the parent of the same name. If
        // that parent is absent too, the entry is skipped.
        const FbxPropertyRef target = e.parentName.IsEmpty() ? object->RootProperty()
                                                              : object->FindPropertyHierarchical(e.parentName.CStr());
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
    // The plans hold property references into the template objects, so they are dropped before
    // those objects are disposed.
    templatePlans_.clear();
    for (auto& pair : state_.templates)
        if (pair.value)
            pair.value->Dispose();
    state_.templates.Clear();
}
