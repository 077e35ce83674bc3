// Fbx5FileWriter: the document-level sections of the version-5 layout: "Switcher", the
// "GoboManager", the scene information inside "SceneGenericPersistence", the version-5
// settings with the producer cameras, and the appended "Summary". The media, takes,
// character, pose and constraint sections belong to families this writer does not emit yet:
// their entry points write nothing and succeed.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/version5_settings.h"
#include "foundation/dyn_array.h"
#include "foundation/time.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "scene/deformation/character.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"

#include <string>
#include <vector>

namespace {

constexpr const char* kOptCharacter = "Export|AdvOptGrp|Fbx|Character";
constexpr const char* kOptPasswordEnable = "Export|AdvOptGrp|Fbx|Password_Enable";
constexpr const char* kOptPassword = "Export|AdvOptGrp|Fbx|Password";
constexpr char kGoboPrefix[] = "gobo-";
constexpr char kTimeMode[] = "TimeMode";

// Pairs a producer camera with the name its record gets. WriteRendererAndSettings takes the name
// from here, not from the camera's node.
struct ProducerRow {
    FbxSceneCameraSettings::Producer which;
    const char* name;
};
// The order of the "Camera" records in "Settings".
constexpr ProducerRow kProducers[] = {
    {FbxSceneCameraSettings::Perspective, "Producer Perspective"},
    {FbxSceneCameraSettings::Top, "Producer Top"},
    {FbxSceneCameraSettings::Front, "Producer Front"},
    {FbxSceneCameraSettings::Right, "Producer Right"},
    {FbxSceneCameraSettings::Left, "Producer Left"},
    {FbxSceneCameraSettings::Back, "Producer Back"},
    {FbxSceneCameraSettings::Bottom, "Producer Bottom"},
};

} // namespace

// ---- "Switcher" --------------------------------------------------------------------------------

bool Fbx5FileWriter::WriteSwitcherSection(FbxScene* scene)
{
    // A scene without cameras gets no "Switcher" section.
    const int32_t cameraCount = scene->MemberCount(FbxCamera::ClassId);
    if (cameraCount <= 0)
        return true;
    stream_->BeginWriteField(fbx5::kSwitcher);
    stream_->BeginWriteBlock();
    FbxSceneCameraSettings* settings = scene->CameraSettings();
    FbxCameraSwitcher* switcher = settings ? settings->CameraSwitcher() : nullptr;
    // The node may be missing at three points: no camera settings, no switcher, or a switcher
    // without a node. In each case the section goes on with the camera index alone.
    if (FbxNode* node = switcher ? switcher->GetNode() : nullptr)
        (void)WriteModelContents(node);
    // One field with a text value for each camera, in the scene's member order. Null members add
    // no value.
    stream_->BeginWriteField(fbx5::kCameraIndexName);
    for (int32_t i = 0; i < cameraCount; ++i) {
        if (const FbxObject* camera = scene->MemberAt(FbxCamera::ClassId, i))
            stream_->WriteTextValue(FbxText(fbx5::kNodeAttributePrefix) + camera->Name());
    }
    stream_->EndWriteField();
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- "GoboManager" -----------------------------------------------------------------------------

bool Fbx5FileWriter::WriteGoboManager(FbxScene* scene)
{
    // One distinct projection setup. Two lights share a gobo when the path and the three flags
    // agree; the name is not compared.
    struct Gobo {
        std::string name;
        FbxText path;
        bool ground, volumetric, frontFacing;
    };
    // Ties a light's node to a gobo by name. The name is a copy, so it stays good when the gobo
    // list grows or an entry is moved.
    struct Link {
        FbxNode* node;
        std::string gobo;
    };
    // The lights are gathered first and written afterwards, because the gobo records come before
    // the light links in the file and duplicates must be known by then.
    std::vector<Gobo> gobos;
    std::vector<Link> links;
    int32_t n = 0;
    for (int32_t i = 0, count = scene->MemberCount(FbxLight::ClassId); i < count; ++i) {
        FbxObject* light = scene->MemberAt(FbxLight::ClassId, i);
        if (!light)
            continue;
        // The number goes up for each light, even when its gobo turns out to be a duplicate, so
        // names can have gaps. Lights with setups A, A, B make gobo-0, gobo-1 and gobo-2; gobo-1
        // is dropped and the second light is linked to gobo-0.
        Gobo gobo{kGoboPrefix + std::to_string(n++), light->FindProperty("FileName").GetString(),
                  light->FindProperty("DrawGroundProjection").GetBool(),
                  light->FindProperty("DrawVolumetricLight").GetBool(),
                  light->FindProperty("DrawFrontFacingVolumetricLight").GetBool()};
        // Added with the light's own gobo name, which the search below replaces if an equal gobo
        // exists. This must come before gobo is moved into the list, since the move may leave its
        // name empty.
        links.push_back({static_cast<FbxLight*>(light)->GetNode(), gobo.name});
        bool duplicate = false;
        for (const Gobo& earlier : gobos) {
            if (earlier.path == gobo.path && earlier.ground == gobo.ground && earlier.volumetric == gobo.volumetric &&
                earlier.frontFacing == gobo.frontFacing) {
                // The link just added is redirected to the gobo that is kept.
                links.back().gobo = earlier.name;
                duplicate = true;
                break;
            }
        }
        if (!duplicate)
            gobos.push_back(std::move(gobo));
    }

    // Written even for a scene without lights, as an empty block.
    stream_->BeginWriteField(fbx5::kGoboManager);
    stream_->BeginWriteBlock();
    // Gobos go out last first: gobo-0, gobo-1, gobo-2 are written as 2, 1, 0. The light links
    // after them keep the order of the lights.
    for (auto it = gobos.rbegin(); it != gobos.rend(); ++it) {
        stream_->BeginWriteField(fbx5::kGobo);
        stream_->BeginWriteBlock();
        stream_->WriteIntField(fbx5::kVersion, fbx5::kGoboVersion);
        stream_->WriteStringField(fbx5::kGoboName, it->name.c_str());
        stream_->WriteTextField(fbx5::kGoboPath, it->path);
        stream_->BeginWriteField(fbx5::kDrawComponent);
        stream_->WriteIntValue(it->ground ? 1 : 0);
        stream_->WriteIntValue(it->volumetric ? 1 : 0);
        stream_->WriteIntValue(it->frontFacing ? 1 : 0);
        stream_->EndWriteField();
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    for (const Link& link : links) {
        stream_->BeginWriteField(fbx5::kLightGobo);
        // A light without a node writes the bare model prefix, so the gobo name stays the second
        // value of the field.
        stream_->WriteTextValue(link.node ? link.node->NameWithPrefix() : FbxText(fbx5::kModelPrefix));
        stream_->WriteStringValue(link.gobo.c_str());
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- "SceneGenericPersistence" -----------------------------------------------------------------

bool Fbx5FileWriter::WriteSceneGenericPersistence(FbxScene* scene)
{
    // The character option counts as on when it is not given. When it is off, character poses
    // neither cause the section to be written nor appear in it.
    const bool characters = GetOption(kOptCharacter, true) && scene->CharacterPoseCount() > 0;
    // The section is left out only if poses, scene information and character poses are all absent;
    // one of them is enough to open it.
    if (scene->PoseCount() <= 0 && !scene->DocumentInfo() && !characters)
        return true;
    stream_->BeginWriteField(fbx5::kSceneGenericPersistence);
    stream_->BeginWriteBlock();
    // A failed pose scene leaves its reason in the status: the section is closed and the
    // driver stops there.
    const bool posesWritten = !characters || WriteCharacterPoses(scene);
    if (posesWritten) {
        (void)WritePoses(scene);
        (void)WriteSceneInfo(scene);
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    // Reports the character poses alone. The results of WritePoses and WriteSceneInfo are dropped
    // above.
    return posesWritten;
}

// Writes into the block opened by WriteSceneGenericPersistence. A scene without document
// information adds nothing and still succeeds.
bool Fbx5FileWriter::WriteSceneInfo(FbxScene* scene)
{
    if (FbxDocumentInfo* info = scene->DocumentInfo())
        WriteSceneInfoRecord(*stream_, *info, nullptr);
    return true;
}

// ---- Version-5 settings ------------------------------------------------------------------------

bool Fbx5FileWriter::WriteLightSettings(FbxScene* scene)
{
    fbxv5::WriteLightSettings(*stream_, *scene);
    return true;
}

bool Fbx5FileWriter::WriteRendererAndSettings(FbxScene* scene)
{
    // The renderer setting comes before the "Settings" block and is not part of it. The producer
    // cameras, the time mode and the frame rate with the markers follow inside that block.
    fbxv5::WriteRendererSetting(*stream_, *scene);
    stream_->BeginWriteField(fbx5::kSettings);
    stream_->BeginWriteBlock();
    if (FbxSceneCameraSettings* settings = scene->CameraSettings()) {
        for (const ProducerRow& row : kProducers) {
            FbxCamera* camera = settings->ProducerCamera(row.which);
            // A producer camera that is missing or has no node is skipped, so the file can hold
            // fewer than the seven records of the table.
            FbxNode* node = camera ? camera->GetNode() : nullptr;
            if (!node)
                continue;
            // Producer cameras are stored hidden and wire-frame; the scene gets its own values
            // back after the record.
            const bool visible = node->GetVisibility();
            // Kept together with visibility and shading mode, because the node itself is about to
            // be changed.
            FbxPropertyRef show = node->FindProperty("Show");
            const bool shown = show.GetBool();
            const int32_t shading = node->GetShadingMode();
            // The record writers below take their values from the node, so the stored state has to
            // be set on it for a while. Code added between here and the restore must not leave
            // early, or the scene would keep the hidden state.
            node->SetVisibility(false);
            show.SetBool(false);
            node->SetShadingMode(1);

            stream_->BeginWriteField(fbx5::kCamera);
            stream_->WriteStringValue(row.name);
            stream_->BeginWriteBlock();
            WriteModelHead(node);
            (void)WriteAnimatedPropertyLists(node);
            (void)WriteCamera(camera, true);
            // Property lists are added only when the stream has another layout. The properties are
            // refreshed from the pivots first, so that WriteProperties sees current values.
            if (!stream_->IsVersion5Layout()) {
                node->UpdatePropertiesFromPivots();
                (void)WriteProperties(node);
            }
            stream_->EndWriteBlock();
            stream_->EndWriteField();

            // Restored only after the record is closed, in reverse order of the changes.
            node->SetShadingMode(shading);
            show.SetBool(shown);
            node->SetVisibility(visible);
        }
    }
    // The time mode is written as its legacy code from the table, not as the enum value in memory.
    // Without global settings the field is left out.
    if (FbxGlobalSettings* global = scene->GlobalSettings())
        stream_->WriteIntField(kTimeMode, FbxTimeModeTable::GetLegacyCode(global->TimeMode()));
    // Called before the block is closed, since its fields belong inside "Settings".
    fbxv5::WriteFrameRateAndMarkers(*stream_, *scene);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- "Summary" ---------------------------------------------------------------------------------

bool Fbx5FileWriter::WriteSummary(FbxScene* scene, int32_t mediaCount)
{
    // Unlike the other sections, this one can be called without a scene or stream, and reports
    // that as failure.
    if (!scene || !stream_)
        return false;
    FbxSummaryContent content;
    FbxIOSettings* settings = GetIOSettings();
    content.isTemplate = false;
    // Set only if the password option is on, which it is by default, settings exist and the
    // password text is not empty. The summary gets this yes or no, not the password.
    content.passwordProtected = GetOption(kOptPasswordEnable, true) && settings &&
                                !settings->GetString(kOptPassword, FbxText()).IsEmpty();
    FbxNode* root = scene->RootNode();
    // Passing true counts nodes at all depths below the root, the root itself left out. Without a
    // root the count is 0.
    content.counts[0] = root ? root->GetChildCount(true) : 0;
    // Three characters give 3 both here and in slot 4. Slots 1 and 3 are not set in this method
    // and keep what FbxSummaryContent starts with.
    content.counts[2] = scene->MemberCount(FbxCharacter::ClassId);
    // FBX 5 counts characters where later files count constraints.
    content.counts[4] = content.counts[2];
    content.counts[5] = mediaCount;
    // The takes have to be filled in before the section is written, because WriteSummarySection
    // gets the finished content. Its result is what the caller sees.
    FillSummaryTakes(content, *scene);
    return WriteSummarySection(*stream_, false, content, nullptr);
}
