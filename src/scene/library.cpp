#include "scene/library.h"

#include "foundation/folder_iterator.h"
#include "foundation/ordered_map.h"
#include "foundation/path_tools.h"
#include "manager/localization.h"
#include "manager/manager.h"
#include "manager/name_encoding.h"
#include "object/property_type.h"
#include "scene/collection.h"
#include "scene/document_info.h"
#include "scene/environment.h"
#include "scene/global_settings.h"
#include "scene/node/light.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/implementation.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxLibrary);

namespace {

constexpr char kSystemLibrary[] = "SystemLibrary";
constexpr char kLocalizationPrefix[] = "LocalizationPrefix";
constexpr int32_t kGatherDepth = 255;

bool IsPattern(const FbxText& pattern) { return std::strcmp(pattern.CStr(), "*") == 0; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

// The first file of the folder (sub-folders skipped) whose name begins with the file-name part
// of prefix, without regard to ASCII case, and has the extension; the folder part of a relative
// prefix is bound to the folder first.
bool FindFirstFile(const char* folder, const char* prefix, const char* extension, FbxText& out)
{
    const FbxText prefixFolder = FbxPathTools::GetFolderName(prefix);
    const FbxText searchFolder = FbxPathTools::GetFullPath(
        prefixFolder.IsEmpty() ? folder : FbxPathTools::Bind(folder, prefixFolder.CStr(), true).CStr());
    const FbxText namePrefix = FbxPathTools::GetFileName(prefix, true);
    const size_t n = namePrefix.Length();
    FbxFolderIterator it;
    for (bool more = it.Open(searchFolder.CStr()); more; more = it.Next()) {
        if (it.IsFolder())
            continue;
        const char* name = it.EntryName();
        if (std::strlen(name) < n || !EqualNoCase(name, namePrefix.CStr(), n))
            continue;
        const FbxText entryExtension = it.EntryExtension();
        if (entryExtension.Length() != std::strlen(extension) ||
            !EqualNoCase(entryExtension.CStr(), extension, entryExtension.Length()))
            continue;
        out = FbxPathTools::Bind(searchFolder.CStr(), name, true);
        return true;
    }
    return false;
}

// Folder and media folder (".fbm") of a document file path; nothing for an empty path.
void AppendDocumentFolders(const FbxText& path, FbxText* folders, int& count)
{
    if (path.IsEmpty())
        return;
    FbxText folder = FbxPathTools::GetFolderName(path.CStr());
    folder.AppendChar('/');
    folders[count++] = FbxPathTools::Clean(folder.CStr());
    FbxText media = FbxPathTools::Clean(FbxPathTools::ChangeExtension(path.CStr(), ".fbm").CStr());
    media.AppendChar('/');
    folders[count++] = media;
}

} // namespace

// --- FbxObjectPatternFilter -------------------------------------------------------------------

FbxObjectPatternFilter::FbxObjectPatternFilter(const char* renderApi, const char* renderApiVersion,
                                               const char* shadingLanguage, const char* shadingLanguageVersion)
    : renderApi_(renderApi ? renderApi : "*"),
      renderApiVersion_(renderApiVersion ? renderApiVersion : "*"),
      shadingLanguage_(shadingLanguage ? shadingLanguage : "*"),
      shadingLanguageVersion_(shadingLanguageVersion ? shadingLanguageVersion : "*")
{
}

bool FbxObjectPatternFilter::Match(const FbxObject* object) const
{
    if (!object || !FbxImplementation::ClassId.IsValid() || !object->Is<FbxImplementation>())
        return false;
    const struct {
        const FbxText* pattern;
        const char* property;
    } tests[] = {
        {&shadingLanguage_, "ShaderLanguage"},
        {&shadingLanguageVersion_, "ShaderLanguageVersion"},
        {&renderApi_, "RenderAPI"},
        {&renderApiVersion_, "RenderAPIVersion"},
    };
    for (const auto& t : tests) {
        if (IsPattern(*t.pattern))
            continue;
        const FbxPropertyRef property = object->FindProperty(t.property);
        const FbxText value = property.IsValid() ? property.GetString() : FbxText();
        if (std::strcmp(value.CStr(), t.pattern->CStr()) != 0)
            return false;
    }
    return true;
}

// --- Construction -------------------------------------------------------------------------------

void FbxLibrary::Construct(const FbxObject* source)
{
    FbxDocument::Construct(source);
    localization_ = nullptr;
    if (DocumentInfo()) {
        SetSystemLibrary(false);
        SetLocalizationBaseNamePrefix("");
    }
}

void FbxLibrary::Destruct(bool recursive)
{
    if (localization_) {
        if (FbxSdkManager* manager = OwningManager())
            manager->RemoveLocalization(localization_);
        FbxLocalization::Destroy(localization_);
        localization_ = nullptr;
    }
    FbxDocument::Destruct(recursive);
}

// --- Structure ----------------------------------------------------------------------------------

FbxLibrary* FbxLibrary::ParentLibrary() const
{
    const FbxObjectFilter libraries = FbxObjectFilter::ByClass(ClassId);
    return static_cast<FbxLibrary*>(RootProperty().DestinationObjectAt(libraries, 0));
}

bool FbxLibrary::AddSubLibrary(FbxLibrary* library)
{
    return library && library != this && RootProperty().LinkSource(library);
}

bool FbxLibrary::RemoveSubLibrary(FbxLibrary* library) { return library && RootProperty().UnlinkSource(library); }

int32_t FbxLibrary::SubLibraryCount() const { return RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(ClassId)); }

FbxLibrary* FbxLibrary::SubLibraryAt(int32_t index) const
{
    return static_cast<FbxLibrary*>(RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(ClassId), index));
}

// --- Flags --------------------------------------------------------------------------------------

FbxPropertyRef FbxLibrary::InfoProperty(const char* name) const
{
    FbxDocumentInfo* info = DocumentInfo();
    return info ? info->FindProperty(name) : FbxPropertyRef();
}

bool FbxLibrary::SetSystemLibrary(bool on)
{
    FbxDocumentInfo* info = DocumentInfo();
    if (!info)
        return false;
    FbxPropertyRef property =
        FbxPropertyRef::CreateOnObject(info, FbxBuiltinDataType(FbxDataTypeIndex::Bool), kSystemLibrary);
    return property.IsValid() && property.SetBool(on);
}

bool FbxLibrary::IsSystemLibrary() const
{
    const FbxPropertyRef property = InfoProperty(kSystemLibrary);
    return property.IsValid() && property.GetBool();
}

void FbxLibrary::SetLocalizationBaseNamePrefix(const char* prefix)
{
    FbxDocumentInfo* info = DocumentInfo();
    if (!info)
        return;
    FbxPropertyRef property =
        FbxPropertyRef::CreateOnObject(info, FbxBuiltinDataType(FbxDataTypeIndex::KString), kLocalizationPrefix);
    if (property.IsValid())
        property.SetString(prefix ? prefix : "");
}

FbxText FbxLibrary::LocalizationBaseNamePrefix() const
{
    if (!DocumentInfo())
        return FbxText();
    const FbxPropertyRef property = InfoProperty(kLocalizationPrefix);
    FbxText prefix = property.IsValid() ? property.GetString() : FbxText();
    return prefix.IsEmpty() ? FbxText(kDefaultLocalizationPrefix) : prefix;
}

// --- Assets -------------------------------------------------------------------------------------

bool FbxLibrary::IsAsset(const FbxObject* object)
{
    if (!object)
        return false;
    const FbxClassId* assetClasses[] = {&FbxLight::ClassId, &FbxSurfaceMaterial::ClassId, &FbxTexture::ClassId};
    for (const FbxClassId* id : assetClasses) {
        if (id->IsValid() && object->RuntimeIsA(*id))
            return true;
    }
    return false;
}

bool FbxLibrary::AddAsset(FbxObject* object) { return IsAsset(object) && RootProperty().LinkSource(object); }

bool FbxLibrary::RemoveAsset(FbxObject* object) { return object && RootProperty().UnlinkSource(object); }

int32_t FbxLibrary::AssetCount() const
{
    int32_t count = 0;
    for (int32_t i = 0, n = SourceObjectCount(); i < n; ++i)
        count += IsAsset(SourceObjectAt(i)) ? 1 : 0;
    return count;
}

int32_t FbxLibrary::AssetCount(const FbxObjectMatcher&) const { return AssetCount(); }

FbxObject* FbxLibrary::AssetAt(int32_t index) const
{
    if (index < 0)
        return nullptr;
    for (int32_t i = 0, n = SourceObjectCount(); i < n; ++i) {
        FbxObject* object = SourceObjectAt(i);
        if (IsAsset(object) && index-- == 0)
            return object;
    }
    return nullptr;
}

FbxObject* FbxLibrary::AssetAt(int32_t index, const FbxObjectMatcher&) const { return AssetAt(index); }

FbxObjectFilter FbxLibrary::AssetOrEnvironmentFilter()
{
    return FbxObjectFilter::Or(FbxObjectFilter::Or(FbxObjectFilter::ByClass(FbxLight::ClassId),
                                                   FbxObjectFilter::ByClass(FbxSurfaceMaterial::ClassId)),
                               FbxObjectFilter::Or(FbxObjectFilter::ByClass(FbxTexture::ClassId),
                                                   FbxObjectFilter::ByClass(FbxEnvironment::ClassId)));
}

FbxObjectFilter FbxLibrary::AssetDependencyFilter()
{
    return FbxObjectFilter::And(FbxObjectFilter::Not(FbxObjectFilter::ByClass(FbxImplementation::ClassId)),
                                FbxObjectFilter::Not(FbxObjectFilter::ByClass(FbxBindingTable::ClassId)));
}

FbxObject* FbxLibrary::CloneAsset(const FbxObject* object, FbxObject* container) const
{
    if (!object)
        return nullptr;
    FbxObject* original = const_cast<FbxObject*>(object);
    PointerSet objects;
    if (!objects.Insert(original).node)
        return nullptr;
    GatherSourceObjects(objects, original, AssetDependencyFilter(), kGatherDepth);

    // Clone everything first, then connect the clones as their originals are connected.
    ObjectMap clones;
    for (const auto& entry : objects) {
        const auto* source = static_cast<const FbxObject*>(entry.key);
        FbxObject* clone = source->Clone(FbxCloneInstance, container);
        if (clone && !clones.Insert(source, clone).node)
            clone->Dispose();
    }
    auto cloneOf = [&clones](const FbxObject* source) -> FbxObject* {
        auto* node = clones.Find(static_cast<const void*>(source));
        return node ? static_cast<FbxObject*>(node->pair.value) : nullptr;
    };
    if (!cloneOf(object)) {
        // Without the object's own clone there is nothing to hand back: no half graph stays.
        for (const auto& entry : clones)
            static_cast<FbxObject*>(entry.value)->Dispose();
        return nullptr;
    }
    for (const auto& entry : clones) {
        const auto* source = static_cast<const FbxObject*>(entry.key);
        auto* clone = static_cast<FbxObject*>(entry.value);
        const FbxPropertyRef root = source->RootProperty();
        for (FbxPropertyRef property = root; property.IsValid();
             property = property == root ? source->FirstProperty() : source->NextProperty(property)) {
            FbxPropertyRef target = property == root ? clone->RootProperty()
                                                     : clone->FindPropertyHierarchical(
                                                           property.GetHierarchicalName().CStr());
            if (!target.IsValid())
                continue;
            for (int32_t i = 0, n = property.SourceObjectCountUnfiltered(); i < n; ++i) {
                FbxObject* sourceClone = cloneOf(property.SourceObjectAtUnfiltered(i));
                if (sourceClone && !target.IsLinkedSource(sourceClone))
                    target.LinkSource(sourceClone);
            }
        }
    }
    return cloneOf(object);
}

bool FbxLibrary::ImportAssets(FbxDocument* document)
{
    const FbxObjectFilter filter =
        FbxObjectFilter::And(FbxObjectFilter::Not(FbxObjectFilter::ByExactClass(FbxGlobalSettings::ClassId)),
                             FbxObjectFilter::Not(FbxObjectFilter::ByExactClass(FbxCollection::ClassId)));
    return ImportAssets(document, filter);
}

bool FbxLibrary::ImportAssets(FbxDocument* document, const FbxObjectFilter& filter)
{
    if (!document || document == this)
        return false;
    const FbxPropertyRef from = document->RootProperty();
    const int32_t matching = from.SourceObjectCount(filter);
    if (matching == 0)
        return true;

    PointerSet objects;
    const FbxObjectFilter dependencies = AssetDependencyFilter();
    for (int32_t i = 0; i < matching; ++i) {
        FbxObject* object = from.SourceObjectAt(filter, i);
        if (object && objects.Insert(object).inserted)
            GatherSourceObjects(objects, object, dependencies, kGatherDepth);
    }

    // The files the assets reference go beside the library file, in its media folder.
    const FbxPropertyRef srcUrl = InfoProperty("SrcDocumentUrl");
    const FbxText url = srcUrl.IsValid() ? srcUrl.GetString() : FbxText();
    if (!url.IsEmpty())
        FbxPathTools::CreateFolder(FbxPathTools::ChangeExtension(url.CStr(), ".fbm").CStr());

    for (const auto& entry : objects) {
        auto* object = static_cast<FbxObject*>(const_cast<void*>(entry.key));
        if (object == this)
            continue;
        RootProperty().LinkSource(object);
        object->DisconnectFromDestination(document);
    }
    return from.SourceObjectCount(filter) == 0;
}

// --- Localisation -------------------------------------------------------------------------------

FbxLocalization* FbxLibrary::Localization()
{
    if (!localization_) {
        localization_ = FbxLocalization::Create();
        if (!localization_)
            return nullptr;
        if (FbxSdkManager* manager = OwningManager())
            manager->AddLocalization(localization_);
    }
    const FbxText prefix = LocalizationBaseNamePrefix();
    if (!prefix.IsEmpty() && localization_->GetPrefix().IsEmpty()) {
        localization_->SetPrefix(FbxPathTools::GetFileName(prefix.CStr(), true).CStr());
        const FbxText folder = LocalizationFolder(prefix.CStr());
        // Without a folder of its own the localisation would list the current folder.
        if (localization_->SetFolder(folder.CStr()))
            localization_->Scan();
    }
    return localization_;
}

FbxText FbxLibrary::LocalizationFolder(const char* prefix) const
{
    FbxText namePrefix(prefix ? prefix : "");
    if (!namePrefix.IsEmpty() && namePrefix.CStr()[namePrefix.Length() - 1] != '-')
        namePrefix.AppendChar('-');

    // The library's own folders, in this order: embedded media, the document's folder and
    // media folder, the source file's folder and media folder.
    FbxText folders[5];
    int count = 0;
    if (!FbxPathTools::IsRelative(namePrefix.CStr())) {
        folders[count++] = FbxPathTools::GetFolderName(namePrefix.CStr());
        namePrefix = FbxPathTools::GetFileName(namePrefix.CStr(), true);
    } else if (const FbxDocumentInfo* info = DocumentInfo()) {
        const FbxText embedded = info->embeddedUrl.GetString();
        if (!embedded.IsEmpty()) {
            folders[count] = FbxPathTools::Clean(embedded.CStr());
            folders[count++].AppendChar('/');
        }
        AppendDocumentFolders(info->documentUrl.GetString(), folders, count);
        AppendDocumentFolders(info->srcDocumentUrl.GetString(), folders, count);
    }
    FbxText found;
    for (int i = 0; i < count; ++i) {
        if (FindFirstFile(folders[i].CStr(), namePrefix.CStr(), "xlf", found))
            return FbxPathTools::GetFolderName(found.CStr());
    }
    return FbxText();
}

const char* FbxLibrary::GetLocalizedName(const char* textId, const char* defaultText) const
{
    FbxLocalization* localization = const_cast<FbxLibrary*>(this)->Localization();
    if (localization && !localization->GetFolder().IsEmpty()) {
        if (FbxTranslationTable* table = localization->GetCurrentTable(); table && table->Has(textId))
            return table->Translate(textId, defaultText);
    }
    return FbxDocument::GetLocalizedName(textId, defaultText);
}
