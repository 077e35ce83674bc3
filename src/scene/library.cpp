/*
 * Implements a document that holds assets and nested libraries as sources of its root property, so
 * adding, counting and finding them are queries over connections. The system flag and the
 * localisation prefix live as properties on the document info and fall back to defaults when it is
 * absent. CloneAsset and ImportAssets first gather an asset's dependencies through one shared
 * filter and then clone or move the whole set. The localisation is created on first use,
 * registered with the manager and released in Destruct.
 */
#include "scene/library.h"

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
#include "scene/object_graph_cloner.h"
#include "scene/processor_xref_copy_user_library.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/implementation.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/xref_manager.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxLibrary);

namespace {

constexpr char kSystemLibrary[] = "SystemLibrary";
constexpr char kLocalizationPrefix[] = "LocalizationPrefix";
// Shared by CloneAsset and ImportAssets, so that both follow dependencies equally deep.
constexpr int32_t kGatherDepth = 255;

// The whole text has to be "*"; in "Open*" the star is an ordinary character and is compared
// literally.
bool IsPattern(const FbxText& pattern) { return std::strcmp(pattern.CStr(), "*") == 0; }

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
    // While the implementation class has no valid id, nothing matches.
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
        // An open pattern skips the lookup, so an object without that property can still match.
        if (IsPattern(*t.pattern))
            continue;
        const FbxPropertyRef property = object->FindProperty(t.property);
        // A missing property counts as an empty text and so fails any pattern that is not empty
        // itself.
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
    // Creates both properties up front, also when constructed from a source, so the new library
    // starts as a non-system one. Without document info they stay absent and the getters report
    // their defaults.
    if (DocumentInfo()) {
        SetSystemLibrary(false);
        SetLocalizationBaseNamePrefix("");
    }
}

void FbxLibrary::Destruct(bool recursive)
{
    // The manager has to drop its pointer before the localisation is destroyed, and this runs
    // before the base Destruct, while the owning manager can still be asked for.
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
    // Parents are found as destinations of the root property. If the library is linked into
    // several, the first one counts.
    const FbxObjectFilter libraries = FbxObjectFilter::ByClass(ClassId);
    return static_cast<FbxLibrary*>(RootProperty().DestinationObjectAt(libraries, 0));
}

bool FbxLibrary::AddSubLibrary(FbxLibrary* library)
{
    // A library is refused as its own sub-library, since that would make it its own parent.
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
    // Without document info the result is an invalid reference, so callers test IsValid before
    // reading.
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
    // Null is stored as an empty prefix, which LocalizationBaseNamePrefix reads as a request for
    // the default one.
    if (property.IsValid())
        property.SetString(prefix ? prefix : "");
}

FbxText FbxLibrary::LocalizationBaseNamePrefix() const
{
    if (!DocumentInfo())
        return FbxText();
    const FbxPropertyRef property = InfoProperty(kLocalizationPrefix);
    FbxText prefix = property.IsValid() ? property.GetString() : FbxText();
    // The empty text written by Construct ends up here, so a library whose prefix was never set
    // answers with the default.
    return prefix.IsEmpty() ? FbxText(kDefaultLocalizationPrefix) : prefix;
}

// --- Assets -------------------------------------------------------------------------------------

bool FbxLibrary::IsAsset(const FbxObject* object)
{
    if (!object)
        return false;
    // RuntimeIsA also accepts derived classes. An id that is not valid yet is skipped, so it
    // cannot match by accident.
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
    // The sources include sub-libraries and other objects, so the total cannot serve as the count.
    // AssetAt applies the same test in the same order, which makes 0 to AssetCount() - 1 its valid
    // indices.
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
        // The index is lowered only when the source is an asset, because && stops before it
        // otherwise. With a light, a sub-library and a texture as sources, index 1 gives the
        // texture.
        if (IsAsset(object) && index-- == 0)
            return object;
    }
    return nullptr;
}

FbxObject* FbxLibrary::AssetAt(int32_t index, const FbxObjectMatcher&) const { return AssetAt(index); }

FbxObjectFilter FbxLibrary::AssetOrEnvironmentFilter()
{
    // Takes the three classes of IsAsset plus FbxEnvironment, which IsAsset refuses.
    return FbxObjectFilter::Or(FbxObjectFilter::Or(FbxObjectFilter::ByClass(FbxLight::ClassId),
                                                   FbxObjectFilter::ByClass(FbxSurfaceMaterial::ClassId)),
                               FbxObjectFilter::Or(FbxObjectFilter::ByClass(FbxTexture::ClassId),
                                                   FbxObjectFilter::ByClass(FbxEnvironment::ClassId)));
}

FbxObjectFilter FbxLibrary::AssetDependencyFilter()
{
    // Keeps implementations and binding tables out of the gathered set, so they are neither cloned
    // nor moved along with an asset that refers to them.
    return FbxObjectFilter::And(FbxObjectFilter::Not(FbxObjectFilter::ByClass(FbxImplementation::ClassId)),
                                FbxObjectFilter::Not(FbxObjectFilter::ByClass(FbxBindingTable::ClassId)));
}

FbxObject* FbxLibrary::CloneAsset(const FbxObject* object, FbxObject* container) const
{
    if (!object)
        return nullptr;
    // The clone map is keyed by non-const pointers, though the asset is given as const.
    FbxObject* original = const_cast<FbxObject*>(object);
    // Cloned sources are replaced by their clones; the clones join no outside destination.
    const FbxCloneRecord record =
        FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources, 0, FbxCloneInstance);
    PointerSet dependencies;
    GatherSourceObjects(dependencies, original, AssetDependencyFilter(), kGatherDepth);
    FbxCloneMap map;
    for (const auto& entry : dependencies)
        map.Insert(static_cast<FbxObject*>(const_cast<void*>(entry.key)), record);
    // The asset itself is entered beside its dependencies, so that the lookup after cloning has an
    // entry for it.
    map.Insert(original, record);
    FbxObjectGraphCloner cloner;
    cloner.CloneAll(map, container);
    // CloneAll leaves the clones in the map's entries, so the asset's own clone is read back from
    // there.
    const FbxCloneMap::Node* entry = map.Find(original);
    return entry ? entry->pair.value.clone : nullptr;
}

bool FbxLibrary::ImportAssets(FbxDocument* document)
{
    // The exact-class tests exclude plain FbxCollection objects, while classes derived from it are
    // still imported.
    const FbxObjectFilter filter =
        FbxObjectFilter::And(FbxObjectFilter::Not(FbxObjectFilter::ByExactClass(FbxGlobalSettings::ClassId)),
                             FbxObjectFilter::Not(FbxObjectFilter::ByExactClass(FbxCollection::ClassId)));
    return ImportAssets(document, filter);
}

bool FbxLibrary::ImportAssets(FbxDocument* document, const FbxObjectFilter& filter)
{
    // Importing from itself is refused, because the loop below would link its objects and then
    // disconnect them from the same document.
    if (!document || document == this)
        return false;
    const FbxPropertyRef from = document->RootProperty();
    const int32_t matching = from.SourceObjectCount(filter);
    // Nothing to import counts as success, and no media folder is created for it.
    if (matching == 0)
        return true;

    // The whole set is gathered before anything moves. Disconnecting objects during the indexed
    // walk would shift the positions of those still to be visited.
    PointerSet objects;
    const FbxObjectFilter dependencies = AssetDependencyFilter();
    for (int32_t i = 0; i < matching; ++i) {
        FbxObject* object = from.SourceObjectAt(filter, i);
        // An object already reached as a dependency of an earlier one is not inserted again, so
        // its sources are not walked a second time from here.
        if (object && objects.Insert(object).inserted)
            GatherSourceObjects(objects, object, dependencies, kGatherDepth);
    }

    // The files the assets reference are copied beside the library file, into its media folder,
    // and their URL properties rewritten to name the copies.
    const FbxPropertyRef srcUrl = InfoProperty("SrcDocumentUrl");
    const FbxText url = srcUrl.IsValid() ? srcUrl.GetString() : FbxText();
    FbxProcessorXRefCopyUserLibrary* processor = nullptr;
    // A library without a known file has no place for a media folder, so its assets move with
    // their file references unchanged.
    if (!url.IsEmpty() && OwningManager()) {
        // A library stored as "shop.fbx" gets the folder "shop.fbm" beside it.
        const FbxText media = FbxPathTools::ChangeExtension(url.CStr(), ".fbm");
        processor = FbxProcessorXRefCopyUserLibrary::Create(OwningManager(), "");
        if (processor) {
            processor->OutputDirectory.Set(media);
            processor->CopyExternalAssets.Set(false);
        }
        FbxPathTools::CreateFolder(media.CStr());
    }

    for (const auto& entry : objects) {
        auto* object = static_cast<FbxObject*>(const_cast<void*>(entry.key));
        // Following dependencies can lead back to this library, which must not become its own
        // source.
        if (object == this)
            continue;
        // The result is dropped on purpose: a referenced file that cannot be copied does not keep
        // its asset from moving.
        if (processor)
            (void)processor->ProcessObject(object);
        // Linked here before it leaves the document, so the object is not without an owner in
        // between. Dependencies are linked to the root property in the same way as the matching
        // objects.
        RootProperty().LinkSource(object);
        object->DisconnectFromDestination(document);
    }
    if (processor)
        processor->Dispose(false);
    // True only if no matching object is left in the document. On false, the objects already moved
    // stay in this library.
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
    // Runs while the localisation has no prefix yet. Once one is set, later calls skip the file
    // search, and a prefix changed afterwards is not picked up.
    if (!prefix.IsEmpty() && localization_->GetPrefix().IsEmpty()) {
        // The prefix may include a path: its file name goes to the localisation, while the full
        // text is used for the search below.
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
    // The search name ends in exactly one added dash at most: "shop" becomes "shop-", and "shop-"
    // stays as it is.
    if (!namePrefix.IsEmpty() && namePrefix.CStr()[namePrefix.Length() - 1] != '-')
        namePrefix.AppendChar('-');
    FbxSdkManager* manager = OwningManager();
    FbxText found;
    // Without a manager or a matching file the folder is empty, which GetLocalizedName takes as
    // having no translations here.
    if (!manager || !manager->XRefManager().FindFirstMatchingFile(namePrefix.CStr(), "xlf", this, found))
        return FbxText();
    return FbxPathTools::GetFolderName(found.CStr());
}

const char* FbxLibrary::GetLocalizedName(const char* textId, const char* defaultText) const
{
    // The lookup is const for callers but may create the localisation on first use, hence the
    // cast.
    FbxLocalization* localization = const_cast<FbxLibrary*>(this)->Localization();
    if (localization && !localization->GetFolder().IsEmpty()) {
        // Has is asked first, so that an id missing from the table falls through to the document's
        // own lookup instead of ending with the default text.
        if (FbxTranslationTable* table = localization->GetCurrentTable(); table && table->Has(textId))
            return table->Translate(textId, defaultText);
    }
    return FbxDocument::GetLocalizedName(textId, defaultText);
}
