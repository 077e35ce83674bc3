// Fbx6FileWriter: creation, the write entry, the section sequence and the flattening of nested
// documents around it.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "fileio/fbx/version5_settings.h"
#include "foundation/progress.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "manager/status.h"
#include "scene/document.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kOptGlobalSettings = "Export|AdvOptGrp|Fbx|Global_Settings";
constexpr const char* kOptAnimation = "Export|AdvOptGrp|Fbx|Animation";

constexpr int32_t kFileVersion = 6100;
// Documents nested deeper than this are left where they are: the walk recurses once per level.
constexpr int kMaxNesting = 256;

} // namespace

// ---- Definition list -----------------------------------------------------------------------

void Fbx6DefinitionList::Reorder()
{
    auto moveTo = [this](const char* name, size_t position) {
        auto found = index_.find(name);
        if (found == index_.end())
            return;
        Fbx6DefinitionEntry entry = std::move(entries_[found->second]);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found->second));
        position = std::min(position, entries_.size());
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
        Reindex();
    };
    size_t position = 0;
    for (const char* name : {"Model", "Material", "Texture", "Video"})
        moveTo(name, position++);
    for (const char* name : {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"})
        moveTo(name, entries_.size());
}

// ---- Construction --------------------------------------------------------------------------

Fbx6FileWriter::Fbx6FileWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t writerId,
                               FbxReturnStatus& status)
    : FbxStreamWriterBase(manager, writerId, status, SectionWording::OutOfDiskSpace), exporter_(&exporter)
{
    SetIOSettings(exporter.IOSettings());
}

Fbx6FileWriter::~Fbx6FileWriter()
{
    if (stream_)
        (void)FileClose();
}

// ---- Creation ------------------------------------------------------------------------------

bool Fbx6FileWriter::FileCreate(const char* fileName)
{
    if (!MakeStream(/*largeHeaders=*/false, /*version7Mode=*/false))
        return false;
    // Every offered version name is written as 6100: the name only steers the preparation and
    // the template form.
    FbxFileHeader local;
    FbxFileHeader* header = exporter_->FileHeaderInfo() ? exporter_->FileHeaderInfo() : &local;
    header->version = kFileVersion;
    return stream_->CreateFileWithHeader(CreationPath(fileName).CStr(), this, fileType_ != kAscii,
                                         fileType_ == kEncrypted, header);
}

bool Fbx6FileWriter::FileCreateOnStream(FbxByteStream* stream, void* streamData)
{
    if (!MakeStream(/*largeHeaders=*/false, /*version7Mode=*/false))
        return false;
    FbxFileHeader local;
    FbxFileHeader* header = exporter_->FileHeaderInfo() ? exporter_->FileHeaderInfo() : &local;
    header->version = kFileVersion;
    return stream_->CreateStreamWithHeader(stream, streamData, this, fileType_ != kAscii, fileType_ == kEncrypted,
                                           header);
}

void Fbx6FileWriter::ReportProgress(const FbxObject* object)
{
    if (!progress_ || progressOff_)
        return;
    progress_->Advance(1.0f, object ? object->Name() : "");
}

void Fbx6FileWriter::WritePluginParameters(FbxObject* parameters)
{
    if (parameters)
        WriteObjectPropertiesReported(parameters);
}

// ---- Write ---------------------------------------------------------------------------------

bool Fbx6FileWriter::Write(FbxDocument* document)
{
    if (!document) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    // Numbers are written with std::to_chars, which ignores the locale: nothing to switch here.
    FbxScene* scene = document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    if (GetExportVersion().IsEmpty())
        SetExportVersion(fbx6::kDefaultVersionName);
    templates_ = std::strcmp(GetExportVersion().CStr(), fbx6::kTemplateVersionName) == 0;
    return WriteBetweenExportEvents(document, scene);
}

bool Fbx6FileWriter::WriteAll(FbxDocument* document, FbxFieldStream* stream)
{
    if (!document) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    document_ = document;
    scene_ = document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    definitions_.Clear();
    references_.clear();
    written_.clear();
    progressOff_ = true;

    // Nested documents are flattened for the write; the guard puts them back on every way out.
    flattened_.clear();
    std::unordered_set<const FbxDocument*> seen;
    FlattenSubDocuments(document, flattened_, true, seen, 0);
    struct RestoreGuard {
        Fbx6FileWriter& writer;
        FbxDocument* document;
        ~RestoreGuard() { writer.RestoreSubDocuments(document); }
    } restoreGuard{*this, document};

    FbxFieldStream* kept = nullptr;
    bool ok = UseStream(stream, kept);
    struct MaterialPassGuard {
        MaterialPassState state;
        ~MaterialPassGuard() { RestoreAfterMaterialPasses(state); }
    } materialPassGuard;
    if (scene_) {
        SaveBeforeMaterialPasses(scene_, materialPassGuard.state);
        // Materials and textures that layer elements refer to are written as node connections.
        scene_->ConnectLayerElementMaterials();
        scene_->ConnectTextureLayerElements();
    }
    // Made after the material passes and taken away before they are undone.
    struct MadeVideosGuard {
        Fbx6FileWriter& writer;
        ~MadeVideosGuard() { writer.RemoveMadeVideos(); }
    } madeVideosGuard{*this};
    if (ok && stream_ && stream_->IsBinary() && GetOption(fbx6::media::kEmbeddedOption, false))
        MakeMissingVideos(document);
    ok = ok && WriteSection("Document Description", [&] { return WriteDocumentDescription(document); });
    ok = ok && WriteSection("Document References", [&] { return WriteReferences(document); });
    if (ok) {
        CollectDefinitions(document);
        if (progress_)
            progress_->SetTotal(static_cast<float>(definitions_.TotalCount()));
        MarkGenericTypes();
        ok = WriteSection("Object definitions", [&] { WriteDefinitions(document); return true; });
        ok = ok && WriteSection("Object properties", [&] { WriteObjects(document); return true; });
        ok = ok && WriteSection("Password", [&] { WritePasswordRecord(); return true; });
        ok = ok && WriteSection("Object connections", [&] { WriteConnections(document); return true; });
    }
    if (ok && GetOption(kOptAnimation, true))
        ok = WriteSection("Takes", [&] { (void)WriteTakes(document); return true; });
    // The version-5 frame holds the scene settings.
    if (ok && scene_ && GetOption(kOptGlobalSettings, true))
        ok = WriteSection("Version 5 settings", [&] { WriteVersion5Frame(); return true; });
    if (stream) {
        stream_ = kept;
    } else if (stream_) {
        stream_->CloseSection();
        // Attempted also after a failed write: it only follows the closed main section.
        if (scene_)
            (void)WriteSummary(scene_, 0);
    }
    if (ok && StatusFailed())
        ok = false;
    definitions_.Clear();
    written_.clear();
    document_ = nullptr;
    scene_ = nullptr;
    return ok;
}

// ---- Nested documents ----------------------------------------------------------------------

void Fbx6FileWriter::FlattenSubDocuments(FbxDocument* document, std::vector<FlattenedObject>& list, bool top,
                                         std::unordered_set<const FbxDocument*>& seen, int depth)
{
    // Each document once, so that nested documents that hold each other end the walk; the
    // depth is bounded as well, so a deep chain cannot exhaust the stack.
    if (!document || depth > kMaxNesting || !seen.insert(document).second)
        return;
    std::vector<FbxDocument*> nested;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* source = document->SourceObjectAt(i);
        if (source && source->Is<FbxDocument>() && source != document)
            nested.push_back(static_cast<FbxDocument*>(source));
    }
    for (FbxDocument* child : nested)
        FlattenSubDocuments(child, list, false, seen, depth + 1);
    if (!top) {
        // The qualified name without the written document's own name in front.
        FbxText qualified;
        document->QualifiedName(qualified);
        const char* text = qualified.CStr();
        const char* cut = std::strstr(text, "::");
        const FbxText prefix(cut ? cut + 2 : text);
        for (int32_t i = document->SourceObjectCount() - 1; i >= 0; --i) {
            FbxObject* object = document->SourceObjectAt(i);
            if (!object)
                continue;
            FbxText newName(prefix);
            newName.AppendCString("::");
            newName.AppendCString(object->NameWithoutNameSpace().CStr());
            list.push_back({object, document, FbxText(object->Name()), FbxText(object->InitialName()), newName, false});
            document->RemoveMember(object);
        }
        return;
    }
    for (FlattenedObject& entry : list) {
        entry.object->SetNameAndInitialName(entry.newName.CStr());
        entry.object->Rename(entry.newName.CStr());
        // An object that is a member of the written document already stays one afterwards.
        if (!document->IsMember(entry.object))
            entry.addedToTop = document->AddMember(entry.object);
    }
}

void Fbx6FileWriter::RestoreSubDocuments(FbxDocument* document)
{
    // Last taken out first put back: the nested documents get their members in their order.
    for (auto it = flattened_.rbegin(); it != flattened_.rend(); ++it) {
        it->object->SetNameAndInitialName(it->oldInitialName.CStr());
        it->object->Rename(it->oldName.CStr());
        if (document && it->addedToTop)
            document->RemoveMember(it->object);
        it->nested->AddMember(it->object);
    }
    flattened_.clear();
}

// The scene settings kept from the version-5 layout.
void Fbx6FileWriter::WriteVersion5Frame()
{
    stream_->WriteComment(fbx6::kBannerVersion5);
    stream_->WriteComment(fbx6::kBannerDashes);
    stream_->WriteComment("");
    stream_->BeginWriteField(fbx6::kVersion5);
    stream_->BeginWriteBlock();
    if (scene_) {
        fbxv5::WriteLightSettings(*stream_, *scene_);
        fbxv5::WriteTimeSettings(*stream_, *scene_);
        fbxv5::WriteRendererSetting(*stream_, *scene_);
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}
