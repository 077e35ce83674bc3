// Fbx7FileWriter: creation, version choice, the write driver and the section order.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/progress.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "manager/status.h"
#include "scene/document.h"
#include "scene/scene.h"

#include <cstring>

namespace {

constexpr const char* kOptCompressArrays = "Export|AdvOptGrp|Fbx|Compress_Arrays";
constexpr const char* kOptCompressMinSize = "Export|AdvOptGrp|Fbx|Compress_Minsize";
constexpr const char* kOptCompressLevel = "Export|AdvOptGrp|Fbx|Compress_Level";
constexpr const char* kOptAnimation = "Export|AdvOptGrp|Fbx|Animation";
constexpr const char* kOptEmbedded = "Export|AdvOptGrp|Fbx|EMBEDDED";
constexpr const char* kOptCollapse = "Export|AdvOptGrp|Fbx|COLLAPSE EXTERNALS";
constexpr const char* kOptModel = "Export|AdvOptGrp|Fbx|Model";

} // namespace

// ---- Construction --------------------------------------------------------------------------

Fbx7FileWriter::Fbx7FileWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t mode, int32_t writerId)
    : FbxStreamWriterBase(manager, writerId, exporter.GetStatus(), SectionWording::KeepCode), exporter_(&exporter),
      fileMode_(mode)
{
    SetIOSettings(exporter.IOSettings());
}

Fbx7FileWriter::~Fbx7FileWriter()
{
    if (stream_)
        FileClose();
}

// ---- Options -------------------------------------------------------------------------------

void Fbx7FileWriter::SetDefaultWriteOptions()
{
    FbxIOSettings* settings = GetIOSettings();
    if (!settings)
        return;
    settings->SetBool(kOptEmbedded, true);
    settings->SetBool(kOptCollapse, true);
    settings->SetBool(kOptCompressArrays, true);
}

// ---- Creation ------------------------------------------------------------------------------

bool Fbx7FileWriter::ChooseVersion(int32_t& version)
{
    switch (FbxFileVersionFromName(GetExportVersion().CStr())) {
    case 201100:
        version = 7100;
        break;
    case 201200:
        version = 7200;
        break;
    case 201300:
        version = 7300;
        break;
    case 201400:
        version = 7400;
        break;
    case -1:
        SetExportVersion("FBX201900");
        version = 7500;
        break;
    default:
        version = 7500;
        break;
    }
    return true;
}

bool Fbx7FileWriter::FileCreate(const char* fileName)
{
    int32_t version = 7500;
    ChooseVersion(version);
    if (!MakeStream(/*largeHeaders=*/version > 7499, /*version7Mode=*/true))
        return false;
    return stream_->CreateFile(CreationPath(fileName).CStr(), this, version, fileMode_ != 0, fileMode_ == 2);
}

bool Fbx7FileWriter::FileCreateOnStream(FbxByteStream* stream, void* streamData)
{
    int32_t version = 7500;
    ChooseVersion(version);
    if (!MakeStream(/*largeHeaders=*/version > 7499, /*version7Mode=*/true))
        return false;
    return stream_->OpenStreamForWriting(stream, streamData, this, version, fileMode_ != 0, fileMode_ == 2);
}

void Fbx7FileWriter::ReportProgress(const FbxObject* object)
{
    if (!progress_ || progressSuspended_)
        return;
    progress_->Advance(1.0f, object ? object->Name() : "");
    cancelled_ = progress_->IsCancelled();
}

void Fbx7FileWriter::WritePluginParameters(FbxObject* parameters)
{
    if (parameters)
        WriteObjectPropertiesReported(parameters);
}

// The next free id of this write: the parameter object lives only for its record, so it is not
// entered in the id map (a later object could be made at its address).
int64_t Fbx7FileWriter::PluginParametersId(FbxObject*)
{
    return nextId_++;
}

// ---- Write ---------------------------------------------------------------------------------

bool Fbx7FileWriter::Write(FbxDocument* document)
{
    if (!document) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    if (StatusFailed())
        return false;
    // Numbers are written with std::to_chars, which ignores the locale: nothing to switch here.
    document_ = document;
    scene_ = document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    const bool result = WriteBetweenExportEvents(document, scene_);
    document_ = nullptr;
    scene_ = nullptr;
    return result;
}

void Fbx7FileWriter::ApplyCompressionOptions()
{
    if (!stream_)
        return;
    stream_->SetCompressArrays(GetOption(kOptCompressArrays, true));
    stream_->SetCompressMinSize(GetIntOption(kOptCompressMinSize, 1024));
    stream_->SetCompressLevel(GetIntOption(kOptCompressLevel, 1));
}

bool Fbx7FileWriter::WriteAll(FbxDocument* document, FbxFieldStream* stream)
{
    if (!document) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    document_ = document;
    scene_ = document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    ids_.clear();
    nextId_ = 1;
    typeRanks_.clear();
    recordPlaces_.clear();
    members_.clear();
    membersByRecords_ = false;
    attributesKeptOut_ = scene_ && !GetOption(kOptModel, true);
    types_.Clear();
    cancelled_ = false;
    progressSuspended_ = true;

    FbxFieldStream* kept = nullptr;
    bool ok = UseStream(stream, kept);
    ApplyCompressionOptions();

    ok = ok && WriteSection("Header", [&] { return WriteHeader(document); });
    // Objects instanced from other documents are written as members of mirrors of those
    // documents; the guard gives them back on every way out, also after a failure.
    struct RestoreGuard {
        Fbx7FileWriter& writer;
        bool armed = false;
        ~RestoreGuard()
        {
            if (armed)
                writer.RestoreExternals();
        }
    } restoreGuard{*this};
    if (ok && CollapseOptionOn()) {
        restoreGuard.armed = true;
        ok = CollapseExternals(document);
        if (!ok && !StatusFailed())
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "External documents could not be collapsed");
    }
    // Materials and textures that layer elements refer to are written as node connections.
    if (scene_) {
        scene_->ConnectLayerElementMaterials();
        scene_->ConnectTextureLayerElements();
    }
    // Media are written as video objects: whatever names a file and has none gets one first.
    document->CreateMissingVideos();
    // Plug-in parameters are not part of this writer; media are embedded by their own records.
    ok = ok && WriteSection("Documents", [&] { return WriteDocuments(document); });
    ok = ok && WriteSection("References", [&] { return WriteReferences(document); });
    if (ok) {
        ok = WriteSection("Definitions", [&] { WriteDefinitions(document); return true; });
        ok = ok && WriteSection("Objects", [&] { WriteObjects(document); return true; });
        // From here on members go in the order a read of this file creates them.
        membersByRecords_ = true;
        OrderMembers(document);
        if (cancelled_)
            ok = false;
    }
    WritePasswordRecord();
    ok = ok && WriteSection("Connections", [&] { WriteConnections(document); return true; });
    if (ok && GetOption(kOptAnimation, true))
        ok = WriteSection("Takes", [&] { WriteTakes(document); return true; });
    if (stream)
        stream_ = kept;
    else if (stream_)
        stream_->CloseSection();
    if (ok && StatusFailed())
        ok = false;
    return ok;
}
