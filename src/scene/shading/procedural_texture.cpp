/*
 * Adds one blob property to a texture and ties it to the base class life cycle. Construct and
 * Reset both run the FbxTexture step first and then empty the blob, while Equals asks FbxTexture
 * before it compares blobs. Reads and writes go through BlobProp only when its handle is valid.
 */
#include "scene/shading/procedural_texture.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxProceduralTexture);

namespace {

const FbxPropertyRow kBlobRow = {"BlobProp", -1, FbxDataTypeIndex::Blob, FbxPropertyDefaultKind::None, {},
                                 nullptr, FbxPropertyFlags::FlagClassDefined, nullptr};

} // namespace

void FbxProceduralTexture::ConstructProperties(bool forTemplate)
{
    FbxTexture::ConstructProperties(forTemplate);
    FbxPropertyRef ref;
    // A new blob property already holds the empty blob.
    FbxBuildProperties(this, &kBlobRow, 1, forTemplate, &ref);
    BlobProp = FbxPropertyT<FbxBlob>(ref);
}

void FbxProceduralTexture::ResetBlob()
{
    if (!BlobProp.IsValid())
        return;
    FbxBlob blob = BlobProp.GetBlob();
    blob = FbxBlob();
    BlobProp.SetBlob(blob);
}

void FbxProceduralTexture::Construct(const FbxObject* source)
{
    FbxTexture::Construct(source);
    ResetBlob();
}

void FbxProceduralTexture::Reset()
{
    FbxTexture::Reset();
    ResetBlob();
}

void FbxProceduralTexture::SetBlob(const FbxBlob& blob)
{
    if (BlobProp.IsValid())
        BlobProp.SetBlob(blob);
}

FbxBlob FbxProceduralTexture::GetBlob() const
{
    // An invalid handle reads as the empty blob, so callers need no check of their own.
    return BlobProp.IsValid() ? BlobProp.GetBlob() : FbxBlob();
}

FbxObject& FbxProceduralTexture::Copy(const FbxObject& other)
{
    // A source of another class changes nothing. This class holds no plain member, so there is
    // nothing to copy beyond the base step.
    if (IsSameClassAs(&other))
        FbxTexture::Copy(other);
    return *this;
}

bool FbxProceduralTexture::Equals(const FbxTexture& other) const
{
    // The class test has to come first, because the cast below relies on it.
    if (!other.Is<FbxProceduralTexture>() || !FbxTexture::Equals(other))
        return false;
    return GetBlob() == static_cast<const FbxProceduralTexture&>(other).GetBlob();
}
