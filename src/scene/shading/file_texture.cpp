/*
 * Holds a texture's file names, media name and material settings, and passes a changed file name
 * on to the first video connected as a source. The setters store the texture's own name first and
 * call the video only when its name differs, which ends the exchange between the two. Copying and
 * resetting extend what the base texture does, so the base call comes first in both.
 */
#include "scene/shading/file_texture.h"

#include "object/object_filter.h"
#include "scene/property_table_builder.h"
#include "scene/shading/video.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxFileTexture);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;

enum Row : int32_t { UseMaterialRow, UseMipMapRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"UseMaterial", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"UseMipMap", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
};

} // namespace

void FbxFileTexture::ConstructProperties(bool forTemplate)
{
    // The base already made "TextureTypeUse" with its texts; making it again would change nothing.
    FbxTexture::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    UseMaterial = FbxPropertyT<bool>(refs[UseMaterialRow]);
    UseMipMap = FbxPropertyT<bool>(refs[UseMipMapRow]);
}

void FbxFileTexture::Construct(const FbxObject* source)
{
    FbxTexture::Construct(source);
    ResetMembers();
}

void FbxFileTexture::Reset()
{
    FbxTexture::Reset();
    ResetMembers();
}

FbxObject& FbxFileTexture::Copy(const FbxObject& other)
{
    if (!IsSameClassAs(&other))
        return *this;
    FbxTexture::Copy(other);
    const FbxFileTexture& source = static_cast<const FbxFileTexture&>(other);
    // The names are assigned directly rather than through the setters, so copying does not rename
    // a video connected to this texture.
    fileName_ = source.fileName_;
    relativeFileName_ = source.relativeFileName_;
    mediaName_ = source.mediaName_;
    namesAsRead = source.namesAsRead;
    SetUVScaling(source.GetUVScaling());
    SetUVTranslation(source.GetUVTranslation());
    return *this;
}

bool FbxFileTexture::Equals(const FbxTexture& other) const
{
    if (!FbxTexture::Equals(other) || !other.Is<FbxFileTexture>())
        return false;
    const FbxFileTexture& file = static_cast<const FbxFileTexture&>(other);
    // The relative file name and UseMipMap are not compared here, so a difference in those alone
    // does not make this check fail.
    return UseMaterial.Get() == file.UseMaterial.Get() && fileName_ == file.fileName_ &&
           mediaName_ == file.mediaName_;
}

FbxVideo* FbxFileTexture::FirstVideo() const
{
    FbxObject* video = RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxVideo::ClassId), 0);
    return static_cast<FbxVideo*>(video);
}

bool FbxFileTexture::IsReferenceOnly() const
{
    // A connected video decides alone; the texture's own names as read count only when there is
    // none.
    if (const FbxVideo* video = FirstVideo())
        return video->IsReferenceOnly();
    return namesAsRead.IsReferenceOnly(fileName_, relativeFileName_);
}

// The video clip carrying the image follows the name; it hands a changed name back, which
// then equals ours, so the exchange stops after one pass.
bool FbxFileTexture::SetFileName(const char* name)
{
    if (!name || !*name)
        return false;
    fileName_ = FbxText(name);
    FbxVideo* video = FirstVideo();
    // The video is asked only after fileName_ holds the new name, so a name handed back finds both
    // sides equal and goes no further.
    if (video && std::strcmp(video->GetFileName().CStr(), name) != 0)
        video->SetFileName(name);
    return true;
}

bool FbxFileTexture::SetRelativeFileName(const char* name)
{
    if (!name || !*name)
        return false;
    relativeFileName_ = FbxText(name);
    FbxVideo* video = FirstVideo();
    if (video && std::strcmp(video->GetRelativeFileName().CStr(), name) != 0)
        video->SetRelativeFileName(name);
    return true;
}

void FbxFileTexture::SetMaterialUse(int32_t use)
{
    // The enum and the flag run opposite ways: eModelMaterial is 0 but stored as true,
    // eDefaultMaterial is 1 but stored as false. Any other number is also stored as false and
    // reads back as eDefaultMaterial.
    UseMaterial.Set(use == eModelMaterial);
}

int32_t FbxFileTexture::GetMaterialUse() const
{
    return UseMaterial.Get() ? eModelMaterial : eDefaultMaterial;
}
