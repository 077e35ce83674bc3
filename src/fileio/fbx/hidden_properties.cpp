/*
 * Sets the not-saved flag on properties and clears it later through the stored owner pointers, so
 * each owner must outlive the call to RestoreAll.
 */
#include "fileio/fbx/hidden_properties.h"

#include "object/object.h"
#include "object/property_ref.h"

void FbxHiddenProperties::Hide(FbxObject* owner, const FbxPropertyRef& property)
{
    // A property already flagged is not recorded, because RestoreAll would then clear a flag that
    // was not set here.
    if (!owner || !property.IsValid() || property.GetFlag(FbxPropertyFlags::FlagNotSaved))
        return;
    entries_.push_back({owner, property.GetHierarchicalName()});
    property.ModifyFlag(FbxPropertyFlags::FlagNotSaved, true);
}

void FbxHiddenProperties::RestoreAll()
{
    for (const Entry& entry : entries_) {
        FbxPropertyRef p = entry.owner->FindPropertyHierarchical(entry.name.CStr());
        if (p.IsValid())
            p.ModifyFlag(FbxPropertyFlags::FlagNotSaved, false);
    }
    entries_.clear();
}
