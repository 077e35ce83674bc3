#pragma once
// Texture fields that FBX 6 and FBX 7 files carry alike: the alpha source's name, the media name
// a "Texture" record carries, and the fields the readers take from that record.

#include "foundation/text.h"

#include <cstdint>
#include <vector>

class FbxFieldStream;
class FbxFileTexture;
class FbxObject;
class FbxScene;
class FbxTexture;

// "RGB_Intensity", "Alpha_Black", or "None" for any other source.
const char* FbxAlphaSourceName(int32_t source);
// The source a name stands for; an unknown name is none.
int32_t FbxParseAlphaSource(const char* text);

// The media name as the file carries it: its own prefix replaced by the video's ("" for none).
FbxText FbxMediaRecordName(const char* media);

// "TextureName", "FileName", "RelativeFilename" and "Media" of the current block. With
// lookBeside, a texture whose file is missing but lies beside the file read, by its relative
// name, takes that path.
void ReadTextureFileFields(FbxFieldStream* stream, FbxFileTexture* texture, bool lookBeside);

// "ModelUVTranslation", "ModelUVScaling", "Texture_Alpha_Source" and "Cropping" of the current
// block. With skipShort, records short of their values are left out; else what they lack reads
// as the stream gives it.
void ReadTextureMappingFields(FbxFieldStream* stream, FbxFileTexture* texture, bool skipShort);

// The same four fields written, each left out where the instance source (may be null) has the
// same. alphaByName: alpha sources count as the same when their written names are.
void WriteTextureMappingFields(FbxFieldStream& stream, const FbxTexture* texture, const FbxTexture* source,
                               bool alphaByName);

// Files without layer alphas (FBX 2011 and FBX 6) carry each layer's alpha as the "Texture
// alpha" of the layer's input texture, which the readers take it from. Set puts the alphas
// there for the write (an input of several layers takes its first layer's), Restore gives the
// textures their own values back.
class FbxLayerAlphasOnInputs {
public:
    void Set(FbxScene* scene);
    void Restore();

private:
    struct Saved {
        FbxObject* texture;
        double value;
        int32_t inheritType;
    };
    std::vector<Saved> saved_;
};
