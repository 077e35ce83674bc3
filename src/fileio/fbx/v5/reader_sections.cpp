// What the FBX 5 reader reads at open time (the appended "Summary", or else the content counts,
// take list and scene information of the main section, and the reader's own summary) and the
// document-level records of the main read: the camera "Switcher", the gobos and the version-5
// settings in both layouts.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/document_records.h"
#include "fileio/fbx/open_records.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/version5_settings.h"
#include "io/io_settings.h"
#include "manager/status.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "io/take_record.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/scene_light_settings.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The producer cameras a "Camera" record of "Settings" may fill.
struct ProducerRow {
    // Compared with the camera name after its prefix is stripped and it has gone through
    // ProducerCameraShortName, so it has to be the short form.
    const char* name;
    FbxSceneCameraSettings::Producer which;
};
// A name without a row here selects no camera, and ReadRendererAndSettings then passes over that
// record's block.
constexpr ProducerRow kProducerCameras[] = {
    {"Producer Perspective", FbxSceneCameraSettings::Perspective}, {"Producer Top", FbxSceneCameraSettings::Top},
    {"Producer Bottom", FbxSceneCameraSettings::Bottom},           {"Producer Front", FbxSceneCameraSettings::Front},
    {"Producer Back", FbxSceneCameraSettings::Back},               {"Producer Right", FbxSceneCameraSettings::Right},
    {"Producer Left", FbxSceneCameraSettings::Left},
};

// The "Constraint" records of every "Group" inside "Constraints"; the cursor is back at the
// start of the block afterwards.
int32_t CountConstraints(FbxFieldStream& s)
{
    // Adds up the records group by group: two groups holding 3 and 1 constraints give 4. A field
    // that was found is ended even when it has no block to enter, and a block is left before its
    // field is ended; breaking either pairing would leave the cursor at the wrong level for the
    // next search.
    int32_t count = 0;
    s.RewindBlock();
    if (s.FindField(fbx5::kConstraints)) {
        if (s.EnterBlock()) {
            while (s.FindField(fbx5::kConstraintCountGroup)) {
                if (s.EnterBlock()) {
                    count += s.FieldInstanceCount(fbx5::kConstraintRecord);
                    s.LeaveBlock();
                }
                s.EndField();
            }
            s.LeaveBlock();
        }
        s.EndField();
    }
    s.RewindBlock();
    return count;
}

// The "Video" records of type "Clip" inside the "Video" record of "Media".
int32_t CountClipVideos(FbxFieldStream& s)
{
    // The same record name is used on two levels: the outer one is a single container, hence the
    // if, and the inner ones are the videos themselves, hence the while. A missing container at
    // either level gives 0.
    int32_t count = 0;
    s.RewindBlock();
    if (s.FindField(fbx5::kMedia)) {
        if (s.EnterBlock()) {
            if (s.FindField(fbx5::kMediaVideo)) {
                if (s.EnterBlock()) {
                    while (s.FindField(fbx5::kMediaVideo)) {
                        if (s.EnterBlock()) {
                            if (s.ReadStringFieldText(fbx5::kType, "") == fbx5::kClipType)
                                ++count;
                            s.LeaveBlock();
                        }
                        s.EndField();
                    }
                    s.LeaveBlock();
                }
                s.EndField();
            }
            s.LeaveBlock();
        }
        s.EndField();
    }
    s.RewindBlock();
    return count;
}

// Everything up to and including the first "::" removed.
FbxText AfterFirstScope(const char* text)
{
    // "Light::Key" becomes "Key" and "A::B::C" becomes "B::C", since only the first separator
    // counts. Text without a separator comes back whole, and null gives an empty text. The step of
    // 2 is the length of "::".
    const char* at = text ? std::strstr(text, fbx5::kNameSeparator) : nullptr;
    return FbxText(at ? at + 2 : (text ? text : ""));
}

} // namespace

// Works in two passes over the current block: the first collects the gobo definitions, the second
// follows the records that tie a light to a gobo by name. Lights are looked up below the scene's
// root, so the nodes must already be attached there when this runs.
void Fbx5FileReader::ReadGobos(FbxScene* scene)
{
    struct Gobo {
        FbxText name;
        FbxText path;
        bool ground = false;
        bool volumetric = false;
        bool frontFacing = false;
    };
    FbxFieldStream* s = Stream();
    if (!scene)
        return;
    // Bounded by the records present in the block.
    std::vector<Gobo> gobos;
    while (s->FindField(fbx5::kGobo)) {
        if (s->EnterBlock()) {
            Gobo gobo;
            gobo.name = AfterFirstScope(FbxText(s->ReadStringField(fbx5::kGoboName, "")).CStr());
            gobo.path = s->ReadStringFieldText(fbx5::kGoboPath, "");
            if (s->FindField(fbx5::kDrawComponent)) {
                // The three flags are told apart only by their position, so they must be read in
                // this order. A record with fewer values leaves the remaining flags false: with
                // one value only the ground flag can be set.
                gobo.ground = s->RemainingValueCount() > 0 && s->ReadIntValue() != 0;
                gobo.volumetric = s->RemainingValueCount() > 0 && s->ReadIntValue() != 0;
                gobo.frontFacing = s->RemainingValueCount() > 0 && s->ReadIntValue() != 0;
                s->EndField();
            }
            gobos.push_back(std::move(gobo));
            s->LeaveBlock();
        }
        s->EndField();
    }
    // The first pass ran to the end of the block; the links may stand before or between the
    // definitions, so the second pass starts over.
    s->RewindBlock();
    FbxNode* root = scene->RootNode();
    while (s->FindField(fbx5::kLightGobo)) {
        // The node name is the first value and the gobo name the second. Both are copied into
        // texts and the field is ended before any lookup, so the continue below cannot leave a
        // field open.
        const FbxText nodeName(AfterFirstScope(FbxText(s->RemainingValueCount() > 0 ? s->ReadStringValue() : "").CStr()));
        const FbxText goboName(AfterFirstScope(FbxText(s->RemainingValueCount() > 0 ? s->ReadStringValue() : "").CStr()));
        s->EndField();
        FbxNode* node = root ? root->FindChild(nodeName.CStr()) : nullptr;
        FbxLight* light = node ? node->GetLight() : nullptr;
        if (!light)
            continue;
        // The first definition of a name wins when several share it. A name without a definition
        // leaves the light's properties untouched.
        for (const Gobo& gobo : gobos) {
            if (gobo.name != goboName)
                continue;
            light->FindProperty("FileName").SetString(gobo.path.CStr());
            light->FindProperty("DrawGroundProjection").SetBool(gobo.ground);
            light->FindProperty("DrawVolumetricLight").SetBool(gobo.volumetric);
            light->FindProperty("DrawFrontFacingVolumetricLight").SetBool(gobo.frontFacing);
            break;
        }
    }
}

// Without settings there is nowhere to store the counts, so they are skipped, but the takes and
// the scene information are read either way. The counting helpers rewind the block themselves, and
// the last rewind hands the next reader a cursor at the start.
void Fbx5FileReader::ReadContentCounts()
{
    FbxFieldStream* s = Stream();
    FbxIOSettings* settings = GetIOSettings();
    s->RewindBlock();
    if (settings) {
        FbxReadModelAndDeviceCounts(*s, *settings);
        (void)settings->SetInt(FbxImportFbxOption("Character_Count").CStr(), s->FieldInstanceCount(fbx5::kCharacterCaps));
        (void)settings->SetInt(FbxImportFbxOption("Actor_Count").CStr(), s->FieldInstanceCount(fbx5::kActorCaps));
        (void)settings->SetInt(FbxImportFbxOption("Constraint_Count").CStr(), CountConstraints(*s));
        (void)settings->SetInt(FbxImportFbxOption("Media_Count").CStr(), CountClipVideos(*s));
    }
    ReadTakeInfo();
    ReadPersistentSceneInfo();
    s->RewindBlock();
}

void Fbx5FileReader::ReadPersistentSceneInfo()
{
    FbxFieldStream* s = Stream();
    s->RewindBlock();
    if (!s->FindField(fbx5::kSceneGenericPersistence))
        return;
    if (s->EnterBlock()) {
        // The earlier information is released only once a block has been entered, so a section
        // without this record keeps what sceneInfo_ already held.
        if (sceneInfo_) {
            sceneInfo_->Dispose();
            sceneInfo_ = nullptr;
        }
        sceneInfo_ = ReadSceneInfoField();
        s->LeaveBlock();
    }
    s->EndField();
}

namespace {

// FBX 5 scene information carries no property blocks, nor does its thumbnail.
struct SceneInfoParts final : FbxSceneInfoParts {
    SceneInfoParts(FbxFieldStream& s, FbxSdkManager* m) : stream(s), manager(m) {}
    FbxThumbnail* ReadThumbnail() override { return ReadThumbnailRecord(stream, manager, nullptr); }
    void ReadProperties(FbxDocumentInfo&) override {}
    FbxFieldStream& stream;
    FbxSdkManager* manager;
};

} // namespace

// Reads the scene information as a field found at the cursor's level, whereas ReadSceneInfo reads
// just the body for a type its caller supplies. Either returns null without a stream.
FbxDocumentInfo* Fbx5FileReader::ReadSceneInfoField()
{
    FbxFieldStream* s = Stream();
    if (!s)
        return nullptr;
    SceneInfoParts parts(*s, &GetManager());
    return FbxReadSceneInfoField(*s, &GetManager(), parts);
}

FbxDocumentInfo* Fbx5FileReader::ReadSceneInfo(const char* type)
{
    FbxFieldStream* s = Stream();
    if (!s)
        return nullptr;
    SceneInfoParts parts(*s, &GetManager());
    return FbxReadSceneInfoBody(*s, &GetManager(), type, parts);
}

// An empty summary counts as success with nothing read; every other outcome without a block is a
// failure. On success the block, the field and the section are closed in that order, the reverse
// of their nesting.
bool Fbx5FileReader::ReadSummary(int32_t& section)
{
    FbxFieldStream* s = Stream();
    if (!s)
        return false;
    int32_t version = 0;
    const FbxSummaryOpen open = FbxOpenSummary(*s, GetIOSettings(), section, version);
    if (open != FbxSummaryOpen::Block)
        return open == FbxSummaryOpen::Empty;
    // A version-100 summary carries no scene information.
    if (version > 100) {
        // The member is overwritten just below, so the object it holds has to be disposed of first
        // or it would be lost.
        if (sceneInfo_)
            sceneInfo_->Dispose();
        sceneInfo_ = ReadSceneInfoField();
    }
    ReadTakeInfo();
    s->LeaveBlock();
    s->EndField();
    s->CloseSection();
    return true;
}

bool Fbx5FileReader::AppendSummary(bool append)
{
    FbxFieldStream* s = Stream();
    // Every take of the list, selected or not.
    const FbxSummaryContent content = FbxSummaryFromOptions(GetIOSettings(), sceneInfo_, takes_);
    // The null test comes first, so the stream is dereferenced only when there is one.
    if (!s || !WriteSummarySection(*s, append, content, nullptr)) {
        // A stream opened for reading takes no section: nothing to report.
        GetStatus().Clear();
        return false;
    }
    return true;
}

// A take whose values sit in a take file beside the read file reads them from there.
void Fbx5FileReader::ReadTakeInfo()
{
    // Shared by ReadContentCounts and ReadSummary, so takes_ is filled alike on both open-time
    // paths. The stream is dereferenced unchecked: it must exist before the call.
    FbxReadTakeList(*Stream(), GetIOSettings(), takes_, FbxTakeSideFiles{false});
}

// The record is that of FBX 6.
void Fbx5FileReader::ReadSwitcherSection(FbxScene* scene)
{
    if (Fbx6FileReader* records = Fbx6Records())
        records->ReadSwitcherSection(scene);
}

// The version-5 layout keeps these records directly in the current block, while the other layout
// wraps them in one record that has to be entered first. With the import option off, the scene's
// settings stay as they are.
void Fbx5FileReader::ReadVersion5Settings(FbxScene* scene)
{
    FbxFieldStream* s = Stream();
    if (!scene || !OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Global_Settings", true))
        return;
    if (s->IsVersion5Layout()) {
        s->RewindBlock();
        fbxv5::ReadLightSettings(*s, *scene);
        ReadRendererAndSettings(scene);
        return;
    }
    s->RewindBlock();
    if (!s->FindField(fbx6::kVersion5))
        return;
    if (s->EnterBlock()) {
        fbxv5::ReadLightSettings(*s, *scene);
        fbxv5::ReadTimeSettings(*s, *scene);
        fbxv5::ReadRendererSetting(*s, *scene);
        s->LeaveBlock();
    }
    s->EndField();
}

void Fbx5FileReader::ReadRendererAndSettings(FbxScene* scene)
{
    FbxFieldStream* s = Stream();
    FbxSceneCameraSettings* cameras = scene->CameraSettings();
    if (!cameras)
        return;
    // Resetting first keeps values of an earlier read from surviving where the file is silent. It
    // also makes the viewing mode that serves as fallback below the reset one.
    cameras->Reset();
    if (s->FindField(fbx5::kRendererSetting)) {
        if (s->EnterBlock()) {
            if (s->FindField(fbx5::kDefaultCamera)) {
                const FbxText name(
                    ProducerCameraShortName(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr())));
                s->EndField();
                // The written name is the global settings' default camera: keep it there too, or
                // a write after this read names the perspective camera instead.
                if (FbxGlobalSettings* global = scene->GlobalSettings())
                    (void)global->SetDefaultCamera(name.CStr());
                cameras->SetDefaultCamera(name.CStr());
            }
            cameras->SetDefaultViewingMode(s->ReadIntField(fbx5::kDefaultViewingMode, cameras->DefaultViewingMode()));
            s->LeaveBlock();
        }
        s->EndField();
    }
    // The settings record may stand before the renderer record, so the search starts again from
    // the top of the block.
    s->RewindBlock();
    if (!s->FindField(fbx5::kSettings))
        return;
    if (s->EnterBlock()) {
        while (s->FindField(fbx5::kCamera)) {
            const FbxText name(
                ProducerCameraShortName(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr())));
            FbxCamera* camera = nullptr;
            // The table's names are all different, so at most one row matches and the loop needs
            // no break.
            for (const ProducerRow& row : kProducerCameras)
                if (name == row.name)
                    camera = cameras->ProducerCamera(row.which);
            // The block is entered only for a known producer camera; for another name the test
            // stops early and the field is simply ended, which moves the loop on to the next
            // record.
            if (camera && s->EnterBlock()) {
                (void)ReadCamera(camera);
                s->LeaveBlock();
            }
            s->EndField();
        }
        s->LeaveBlock();
    }
    s->EndField();
    // The time settings of the same record.
    s->RewindBlock();
    // The camera loop has used up the settings record, so the rewind above is what lets this call
    // find it again.
    fbxv5::ReadTimeSettings(*s, *scene);
}
