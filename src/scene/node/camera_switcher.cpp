/*
 * Keeps a camera index as a property and an ordered list of name copies outside the property
 * system, which is why Copy and Destruct treat the list themselves and leave the rest to the base
 * class.
 */
#include "scene/node/camera_switcher.h"

#include "object/property_table.h"
#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxCameraSwitcher);

namespace {

// The index defaults to 1, not 0.
const FbxPropertyRow kCameraIndexRow = {
    "Camera Index", -1, FbxDataTypeIndex::Integer, FbxPropertyDefaultKind::Integer, {1.0, 0.0, 0.0, 0.0},
    nullptr, FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable, nullptr,
};

} // namespace

void FbxCameraSwitcher::ConstructProperties(bool forTemplate)
{
    FbxNodeAttribute::ConstructProperties(forTemplate);
    FbxBuildProperties(this, &kCameraIndexRow, 1, forTemplate, &cameraIndex);
}

FbxObject& FbxCameraSwitcher::Copy(const FbxObject& source)
{
    // Copying onto itself must stop here, because clearing the names below would empty the source
    // too; a source of another class changes nothing.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    ClearCameraNames();
    FbxNodeAttribute::Copy(source);
    const FbxCameraSwitcher& other = static_cast<const FbxCameraSwitcher&>(source);
    for (const FbxText& name : other.cameraNames_)
        cameraNames_.Add(name);
    return *this;
}

void FbxCameraSwitcher::Destruct(bool recursive)
{
    ClearCameraNames();
    FbxNodeAttribute::Destruct(recursive);
}

int32_t FbxCameraSwitcher::AddCameraName(const char* name)
{
    FbxText copy(name ? name : "");
    return cameraNames_.Add(copy);
}

const char* FbxCameraSwitcher::GetCameraName(int32_t index) const
{
    if (index < 0 || index >= cameraNames_.GetCount())
        return nullptr;
    return cameraNames_[index].CStr();
}
