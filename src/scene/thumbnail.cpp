/*
 * Keeps a preview image as a format, a size code, two custom sides and one owned pixel buffer.
 * SizeInBytes derives the byte count from the first three, and allocation, filling and copying all
 * rely on it, so a change to any of them has to go with a new buffer. The format and size setters
 * therefore drop the old pixels before allocating, and SetImageData is refused until a size has
 * been set.
 */
#include "scene/thumbnail.h"

#include "foundation/memory.h"
#include "scene/property_table_builder.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxThumbnail);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

enum Row : int32_t { CustomHeight, CustomWidth, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"CustomHeight", -1, Type::Integer, Kind::Integer, {100}, nullptr, kMember, nullptr},
    {"CustomWidth", -1, Type::Integer, Kind::Integer, {100}, nullptr, kMember, nullptr},
};

// Bytes of a height x width image, or -1 when a side is negative or the product leaves the
// int range.
int64_t CustomBytes(int32_t height, int32_t width, int32_t bytesPerPixel)
{
    // A side of 0 is allowed and gives 0 bytes, which is a valid empty image and not an error.
    if (height < 0 || width < 0)
        return -1;
    const int64_t bytes = static_cast<int64_t>(height) * width * bytesPerPixel;
    return bytes > INT32_MAX ? -1 : bytes;
}

} // namespace

void FbxThumbnail::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    customHeight = FbxPropertyT<int32_t>(refs[CustomHeight]);
    customWidth = FbxPropertyT<int32_t>(refs[CustomWidth]);
}

// The fields start empty whatever the source is. The pointer is overwritten without being freed,
// so the object must not own a buffer yet.
void FbxThumbnail::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    format_ = eRGB;
    sizeCode_ = eNotSet;
    height_ = width_ = 0;
    pixels_ = nullptr;
}

void FbxThumbnail::Destruct(bool recursive)
{
    ReleasePixels();
    FbxObject::Destruct(recursive);
}

void FbxThumbnail::ReleasePixels()
{
    FbxMemFree(pixels_);
    // Clearing the pointer lets Destruct and the destructor both come here without freeing the
    // same buffer twice.
    pixels_ = nullptr;
}

int32_t FbxThumbnail::SizeInBytes() const
{
    // For example, 64 x 64 takes 12288 bytes as RGB and 16384 as RGBA.
    const int32_t bytesPerPixel = format_ == eRGBA ? 4 : 3;
    switch (sizeCode_) {
    case eSize64x64:
        return 64 * 64 * bytesPerPixel;
    case eSize128x128:
        return 128 * 128 * bytesPerPixel;
    case eCustomSize: {
        const int64_t bytes = CustomBytes(height_, width_, bytesPerPixel);
        return bytes < 0 ? 0 : static_cast<int32_t>(bytes);
    }
    default:
        return 0;
    }
}

bool FbxThumbnail::AllocatePixels()
{
    // Callers release the old buffer first, since the pointer is simply replaced here. Zero bytes
    // succeeds with no buffer.
    const int32_t bytes = SizeInBytes();
    if (bytes == 0)
        return true;
    pixels_ = static_cast<uint8_t*>(FbxMemAlloc(static_cast<size_t>(bytes)));
    if (pixels_)
        return true;
    // Dropping the code makes SizeInBytes give 0, in step with the null pointer.
    sizeCode_ = eNotSet;
    return false;
}

void FbxThumbnail::SetDataFormat(int32_t format)
{
    // Setting the current format again returns here, so the pixels survive.
    if ((format != eRGB && format != eRGBA) || format == format_)
        return;
    format_ = format;
    if (sizeCode_ == eNotSet)
        return;
    // The custom product was checked for four bytes a pixel too (see SetSize).
    ReleasePixels();
    // The result is not passed on; after a failed allocation Size() is eNotSet.
    AllocatePixels();
}

bool FbxThumbnail::SetSize(int32_t code)
{
    ReleasePixels();
    sizeCode_ = eNotSet;
    if (code != eSize64x64 && code != eSize128x128 && code != eCustomSize)
        return false;
    if (code == eCustomSize) {
        // The sides are read once and kept, so later property changes have no effect until SetSize
        // runs again. A 25000 x 25000 image would fit as RGB (1875000000 bytes) but is refused,
        // because RGBA needs 2500000000.
        const int32_t height = customHeight.Get();
        const int32_t width = customWidth.Get();
        // Checked for the larger format, so a later format change cannot overflow.
        if (CustomBytes(height, width, 4) < 0)
            return false;
        height_ = height;
        width_ = width;
    }
    sizeCode_ = code;
    return AllocatePixels();
}

bool FbxThumbnail::SetImageData(const uint8_t* bytes, size_t byteCount)
{
    if (sizeCode_ == eNotSet || !bytes)
        return false;
    const int32_t size = SizeInBytes();
    // Surplus bytes are accepted and ignored.
    if (byteCount < static_cast<size_t>(size))
        return false;
    if (size > 0 && pixels_)
        std::memcpy(pixels_, bytes, static_cast<size_t>(size));
    return size == 0 || pixels_ != nullptr;
}

FbxObject& FbxThumbnail::Copy(const FbxObject& source)
{
    // Without the self test, ReleasePixels would free the very pixels to be copied.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    FbxObject::Copy(source);
    const auto& other = static_cast<const FbxThumbnail&>(source);
    ReleasePixels();
    format_ = other.format_;
    // The source's own custom sides, not its properties: they may have changed since its
    // buffer was made.
    sizeCode_ = other.sizeCode_;
    height_ = other.height_;
    width_ = other.width_;
    // Format, code and sides now match the source, so one byte count fits both buffers.
    if (sizeCode_ != eNotSet && AllocatePixels() && pixels_ && other.pixels_)
        std::memcpy(pixels_, other.pixels_, static_cast<size_t>(SizeInBytes()));
    return *this;
}
