#pragma once
// FbxFileTexture: a texture whose image is a file. It keeps the absolute and the relative file
// name and the name of the video clip carrying the image; the names are plain members kept in
// step with the video connected as a source.

#include "foundation/text.h"
#include "scene/shading/names_as_read.h"
#include "scene/shading/texture.h"

class FbxVideo;

class FbxFileTexture : public FbxTexture {
    FBX_OBJECT_DECLARE(FbxFileTexture, FbxTexture)
public:
    enum EMaterialUse : int32_t { eModelMaterial, eDefaultMaterial };

    FbxObject& Copy(const FbxObject& other) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Reset() override;
    bool Equals(const FbxTexture& other) const override;

    // False, with nothing changed, for a null or empty name. A new name also goes to the first
    // video connected as a source when that video names another file.
    bool SetFileName(const char* name);
    bool SetRelativeFileName(const char* name);
    // Both names as given (empty ones too), passed to no video: for a writer that puts back
    // the names it measured for its file.
    void RestoreNames(const FbxText& fileName, const FbxText& relativeName)
    {
        fileName_ = fileName;
        relativeFileName_ = relativeName;
    }
    const char* GetFileName() const { return fileName_.CStr(); }
    const char* GetRelativeFileName() const { return relativeFileName_.CStr(); }
    // Any text, the empty one included.
    void SetMediaName(const char* name) { mediaName_ = FbxText(name ? name : ""); }
    const char* GetMediaName() const { return mediaName_.CStr(); }
    void SetMaterialUse(int32_t use);
    int32_t GetMaterialUse() const;

    FbxPropertyT<bool> UseMaterial;
    FbxPropertyT<bool> UseMipMap;
    // What a read found for the file name and relative file name.
    FbxNamesAsRead namesAsRead;
    // True when the names only name a file a read file gave: those of its video when it has
    // one (named only, see FbxMediaClip), else its own as read (namesAsRead).
    bool IsReferenceOnly() const;

protected:
    FbxFileTexture(FbxSdkManager* manager, const char* name) : FbxTexture(manager, name) {}

private:
    FbxVideo* FirstVideo() const;

    FbxText fileName_;
    FbxText relativeFileName_;
    FbxText mediaName_;
};
