#pragma once
// FbxThumbnail: a small preview image of a scene (64 x 64, 128 x 128 or a custom size), RGB or
// RGBA bytes. Readers set the format, then the size, then fill the pixels; writers read them back.
//
// The pixel buffer always holds exactly SizeInBytes() bytes: a custom size is checked (no
// negative side, no product beyond the int range) and a format change re-makes the buffer, so
// the size in bytes never disagrees with the memory behind ImageData().

#include "object/object.h"
#include "object/property_ref.h"

#include <cstddef>
#include <cstdint>

class FbxThumbnail : public FbxObject {
    FBX_OBJECT_DECLARE(FbxThumbnail, FbxObject)
public:
    enum EDataFormat : int32_t { eRGB = 0, eRGBA = 1 };
    enum EImageSize : int32_t { eNotSet = 0, eSize64x64 = 64, eSize128x128 = 128, eCustomSize = -1 };

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;

    // 0 RGB or 1 RGBA; other values are ignored. With a size set, the buffer is made again for
    // the new format (its former bytes are dropped).
    void SetDataFormat(int32_t format);
    int32_t DataFormat() const { return format_; }
    // Releases the pixels, then keeps 64, 128 or -1 (custom: "CustomHeight" x "CustomWidth") and
    // allocates SizeInBytes() bytes, not cleared. Any other code, a custom size that is negative
    // or too large, or a failed allocation leaves the thumbnail empty (size 0) and gives false.
    bool SetSize(int32_t code);
    int32_t Size() const { return sizeCode_; }
    int32_t SizeInBytes() const;
    uint8_t* ImageData() const { return pixels_; }
    // Copies SizeInBytes() bytes from bytes. False when no size is set, bytes is null or
    // byteCount is smaller than SizeInBytes().
    bool SetImageData(const uint8_t* bytes, size_t byteCount);

    FbxPropertyT<int32_t> customHeight;
    FbxPropertyT<int32_t> customWidth;

protected:
    FbxThumbnail(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    ~FbxThumbnail() override { ReleasePixels(); }

private:
    void ReleasePixels();
    // Allocates the buffer for the current code and format; false (and empty) on failure.
    bool AllocatePixels();

    int32_t format_ = eRGB;
    int32_t sizeCode_ = eNotSet;
    int32_t height_ = 0;
    int32_t width_ = 0;
    uint8_t* pixels_ = nullptr;
};
