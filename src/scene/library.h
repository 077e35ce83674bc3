#pragma once
// FbxLibrary: a document of reusable assets (lights, surface materials, textures and what they
// depend on) and of sub-libraries. Its document information carries "SystemLibrary" and
// "LocalizationPrefix"; the prefix names the localisation files ("<prefix>-<language>.xlf")
// that translate the display names of its objects.
//
// FbxObjectPatternFilter selects shading implementations by render API and shading language.

#include "foundation/text.h"
#include "object/object_filter.h"
#include "scene/document.h"

class FbxLocalization;

// A test on objects; NotMatch is the negation of Match.
class FbxObjectMatcher {
public:
    virtual ~FbxObjectMatcher() = default;
    virtual bool Match(const FbxObject* object) const = 0;
    virtual bool NotMatch(const FbxObject* object) const { return !Match(object); }
};

// Matches implementations whose "ShaderLanguage", "ShaderLanguageVersion", "RenderAPI" and
// "RenderAPIVersion" equal the patterns byte for byte; a pattern "*" matches any value.
class FbxObjectPatternFilter : public FbxObjectMatcher {
public:
    FbxObjectPatternFilter(const char* renderApi = "*", const char* renderApiVersion = "*",
                           const char* shadingLanguage = "*", const char* shadingLanguageVersion = "*");
    bool Match(const FbxObject* object) const override;

private:
    FbxText renderApi_;
    FbxText renderApiVersion_;
    FbxText shadingLanguage_;
    FbxText shadingLanguageVersion_;
};

class FbxLibrary : public FbxDocument {
    FBX_OBJECT_DECLARE(FbxLibrary, FbxDocument)
public:
    static constexpr const char* kDefaultLocalizationPrefix = "FBXASSET";

    const char* GetLocalizedName(const char* textId, const char* defaultText = nullptr) const override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

    // --- Structure --------------------------------------------------------------------------
    // The first library among the destinations; null when none.
    FbxLibrary* ParentLibrary() const;
    bool AddSubLibrary(FbxLibrary* library);
    bool RemoveSubLibrary(FbxLibrary* library);
    int32_t SubLibraryCount() const;
    FbxLibrary* SubLibraryAt(int32_t index) const;

    // --- Flags (properties of the document information) -----------------------------------------
    // False without document information.
    bool SetSystemLibrary(bool on);
    bool IsSystemLibrary() const;
    void SetLocalizationBaseNamePrefix(const char* prefix);
    // "" without document information; "FBXASSET" when the property is missing or empty.
    FbxText LocalizationBaseNamePrefix() const;

    // --- Assets -----------------------------------------------------------------------------
    // Lights, surface materials, textures and their subclasses.
    static bool IsAsset(const FbxObject* object);
    // False unless the object is an asset.
    bool AddAsset(FbxObject* object);
    bool RemoveAsset(FbxObject* object);
    // The sources that are assets, in connection order. The criteria do not narrow the result.
    int32_t AssetCount() const;
    int32_t AssetCount(const FbxObjectMatcher& criteria) const;
    FbxObject* AssetAt(int32_t index) const;
    FbxObject* AssetAt(int32_t index, const FbxObjectMatcher& criteria) const;
    // Lights, surface materials, textures and environments.
    static FbxObjectFilter AssetOrEnvironmentFilter();
    // Anything but implementations and binding tables: what an asset carries along.
    static FbxObjectFilter AssetDependencyFilter();
    // Clones the object and the sources it depends on (to a depth of 255) into the container,
    // connected among themselves as the originals are. The object's clone, or null.
    FbxObject* CloneAsset(const FbxObject* object, FbxObject* container = nullptr) const;
    // Moves every source of the document but its global settings and collections (exact
    // classes), with what it depends on, into this library.
    bool ImportAssets(FbxDocument* document);
    // Moves the matching sources of the document, with what they depend on, into this library
    // and makes the library's media folder ("SrcDocumentUrl" with ".fbm") when it has one.
    // True when no matching source is left in the document.
    bool ImportAssets(FbxDocument* document, const FbxObjectFilter& filter);

    // --- Localisation -----------------------------------------------------------------------
    // Made and registered with the manager on first use; null when memory runs out.
    FbxLocalization* Localization();
    // The folder of the first "<prefix>-*.xlf" file that the manager's resolver finds for this
    // library (its own folders, then the projects); "" when none is found.
    FbxText LocalizationFolder(const char* prefix) const;

protected:
    FbxLibrary(FbxSdkManager* manager, const char* name) : FbxDocument(manager, name) {}

private:
    FbxPropertyRef InfoProperty(const char* name) const;

    FbxLocalization* localization_ = nullptr;
};
