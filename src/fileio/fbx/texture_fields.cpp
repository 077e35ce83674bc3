#include "fileio/fbx/texture_fields.h"

#include "object/object.h"
#include "scene/shading/texture.h"

#include <cstring>

namespace {

constexpr char kAlphaSourceNone[] = "None";
constexpr char kAlphaSourceRGBIntensity[] = "RGB_Intensity";
constexpr char kAlphaSourceAlphaBlack[] = "Alpha_Black";
constexpr char kVideoNamePrefix[] = "Video::";

} // namespace

const char* FbxAlphaSourceName(int32_t source)
{
    switch (source) {
    case FbxTexture::eRGBIntensity:
        return kAlphaSourceRGBIntensity;
    case FbxTexture::eBlack:
        return kAlphaSourceAlphaBlack;
    default:
        return kAlphaSourceNone;
    }
}

int32_t FbxParseAlphaSource(const char* text)
{
    if (std::strcmp(text, kAlphaSourceRGBIntensity) == 0)
        return FbxTexture::eRGBIntensity;
    if (std::strcmp(text, kAlphaSourceAlphaBlack) == 0)
        return FbxTexture::eBlack;
    return FbxTexture::eNone;
}

FbxText FbxMediaRecordName(const char* media)
{
    if (!media || !*media)
        return FbxText("");
    FbxText text(kVideoNamePrefix);
    text.AppendCString(FbxObject::StripNamePrefixCStr(media));
    return text;
}
