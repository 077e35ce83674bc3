// Nested pose scenes: option switching around the nested FBX 5 write and read, and the FBX 5
// writer and reader sides of the "Pose" record that holds one.
#include "fileio/fbx/v5/pose_scenes.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/deformation/character_pose.h"
#include "scene/scene.h"

#include <iterator>

namespace {

// What the nested write leaves out: the pose scene carries its skeleton and character only.
constexpr const char* kExportOptions[] = {
    "Export|AdvOptGrp|Fbx|Model",     "Export|AdvOptGrp|Fbx|Material",        "Export|AdvOptGrp|Fbx|Texture",
    "Export|AdvOptGrp|Fbx|Shape",     "Export|AdvOptGrp|Fbx|Gobo",            "Export|AdvOptGrp|Fbx|Pivot",
    "Export|AdvOptGrp|Fbx|Animation", "Export|AdvOptGrp|Fbx|Global_Settings", "Export|AdvOptGrp|Fbx|EMBEDDED",
};
// One entry fewer than on export: there is no embedding option here.
constexpr const char* kImportOptions[] = {
    "Import|AdvOptGrp|FileFormat|Fbx|Model",     "Import|AdvOptGrp|FileFormat|Fbx|Material",
    "Import|AdvOptGrp|FileFormat|Fbx|Texture",   "Import|AdvOptGrp|FileFormat|Fbx|Shape",
    "Import|AdvOptGrp|FileFormat|Fbx|Gobo",      "Import|AdvOptGrp|FileFormat|Fbx|Pivot",
    "Import|AdvOptGrp|FileFormat|Fbx|Animation", "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings",
};

// Turns a set of options off for a scope and gives them their values back at its end.
template <size_t N>
class OptionsOff {
public:
    // Saves and clears option by option. Null settings make the whole object do nothing, which the
    // destructor checks again.
    OptionsOff(FbxIOSettings* settings, const char* const (&paths)[N]) : settings_(settings), paths_(paths)
    {
        if (!settings_)
            return;
        for (size_t i = 0; i < N; ++i) {
            saved_[i] = settings_->GetBool(paths_[i], false);
            settings_->SetBool(paths_[i], false);
        }
    }
    ~OptionsOff()
    {
        if (!settings_)
            return;
        for (size_t i = 0; i < N; ++i)
            settings_->SetBool(paths_[i], saved_[i]);
    }
    OptionsOff(const OptionsOff&) = delete;
    OptionsOff& operator=(const OptionsOff&) = delete;

private:
    FbxIOSettings* settings_;
    // A reference, not a copy: the path array must outlive this object, as the constant arrays
    // above do.
    const char* const (&paths_)[N];
    bool saved_[N] = {};
};

class LayoutOn {
public:
    // The current flag is saved in the initializer list, before the body can change it. When
    // inactive, neither end touches the flag, and the nested record set uses the layout of the
    // enclosing file.
    LayoutOn(FbxFieldStream& stream, bool active) : stream_(stream), active_(active), saved_(stream.IsVersion5Layout())
    {
        if (active_)
            stream_.SetVersion5Layout(true);
    }
    ~LayoutOn()
    {
        if (active_)
            stream_.SetVersion5Layout(saved_);
    }
    LayoutOn(const LayoutOn&) = delete;
    LayoutOn& operator=(const LayoutOn&) = delete;

private:
    FbxFieldStream& stream_;
    bool active_;
    bool saved_;
};

// Pose scenes can hold character poses of their own: a file nesting them without end must not
// exhaust the call stack.
constexpr int kMaxNestedReads = 8;
// Each level makes an importer of its own, so the count is kept outside them. It is per thread
// because the limit guards one call stack, and reads on other threads must not add to it.
thread_local int nestedReads = 0;

class NestedReadDepth {
public:
    NestedReadDepth() { ++nestedReads; }
    ~NestedReadDepth() { --nestedReads; }
    NestedReadDepth(const NestedReadDepth&) = delete;
    NestedReadDepth& operator=(const NestedReadDepth&) = delete;
    // The constructor has already counted this level: the eighth read sees 8 and goes on, the
    // ninth sees 9 and is refused. The destructor counts a refused read down too.
    bool TooDeep() const { return nestedReads > kMaxNestedReads; }
};

} // namespace

namespace fbxv5 {

bool WriteNestedPoseScene(FbxSdkManager& manager, FbxIOSettings* settings, FbxFieldStream& stream,
                          FbxScene* poseScene, bool setLayout, FbxReturnStatus* failure)
{
    FbxExporter* exporter = FbxExporter::Create(&manager, "");
    if (!exporter) {
        if (failure)
            failure->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    if (settings)
        exporter->SetIOSettings(settings);
    bool written = false;
    {
        // Both guards end with this inner block, the layout first and the options second, so the
        // caller's state is back before the function returns.
        OptionsOff options(settings, kExportOptions);
        LayoutOn layout(stream, setLayout);
        written = exporter->ExportFbx5Stream(poseScene, &stream);
        // Copied before Dispose, since the status belongs to the exporter.
        if (!written && failure)
            *failure = exporter->GetStatus();
        // The settings are the caller's, so the exporter lets go of them before it is disposed of.
        exporter->SetIOSettings(nullptr);
        exporter->Dispose();
    }
    return written;
}

bool ReadNestedPoseScene(FbxSdkManager& manager, FbxIOSettings* settings, FbxFieldStream& stream, FbxScene* poseScene,
                         bool setLayout)
{
    NestedReadDepth depth;
    if (depth.TooDeep())
        return false;
    FbxImporter* importer = FbxImporter::Create(&manager, "");
    if (!importer)
        return false;
    if (settings)
        importer->SetIOSettings(settings);
    bool result = false;
    {
        OptionsOff options(settings, kImportOptions);
        LayoutOn layout(stream, setLayout);
        result = importer->ImportFbx5Stream(poseScene, &stream);
        importer->SetIOSettings(nullptr);
        importer->Dispose();
    }
    return result;
}

} // namespace fbxv5

// ---- FBX 5 writer and reader ----------------------------------------------------------------

bool Fbx5FileWriter::WriteCharacterPoses(FbxScene* scene)
{
    FbxFieldStream* s = GetFieldStream();
    // Nothing to write counts as success; false is kept for a nested write that failed.
    if (!scene || !s)
        return true;
    for (int32_t i = 0, n = scene->CharacterPoseCount(); i < n; ++i) {
        FbxCharacterPose* pose = scene->CharacterPoseAt(i);
        if (!pose)
            continue;
        s->BeginWriteField(fbx5::kPose);
        s->WriteTextValue(FbxText(fbx5::kPosePrefix) + pose->Name());
        s->BeginWriteBlock();
        s->WriteStringField(fbx5::kType, fbx5::kCharacterPose);
        s->BeginWriteField(fbx5::kPoseScene);
        s->BeginWriteBlock();
        // A pose without a scene still gets an empty "PoseScene" block and counts as written.
        bool written = true;
        if (FbxScene* poseScene = pose->GetPoseScene()) {
            FbxReturnStatus failure;
            written = fbxv5::WriteNestedPoseScene(GetManager(), GetIOSettings(), *s, poseScene, false, &failure);
            // A failure already in the writer's status is kept; the nested one only replaces
            // Success.
            if (!written && GetStatus().Code() == FbxReturnStatus::Success)
                GetStatus() = failure;
        }
        // Blocks and fields are closed innermost first, and before the failure check, so the
        // record stays balanced even when the nested write fails. The first failure then ends the
        // loop.
        s->EndWriteBlock();
        s->EndWriteField();
        s->EndWriteBlock();
        s->EndWriteField();
        if (!written)
            return false;
    }
    return true;
}

bool Fbx5FileReader::ReadCharacterPoseScene(FbxCharacterPose* pose)
{
    FbxScene* poseScene = pose ? pose->GetPoseScene() : nullptr;
    FbxFieldStream* s = Stream();
    // Unlike in the writer, a missing scene or stream is a failure here, which makes
    // ReadCharacterPoseRecord drop the pose.
    if (!poseScene || !s)
        return false;
    FbxSdkManager& manager = GetManager();
    // The manager's settings win over the reader's own, and the object chosen here is the one
    // whose options are switched off for the nested read.
    FbxIOSettings* settings = manager.GetIOSettings() ? manager.GetIOSettings() : GetIOSettings();
    return fbxv5::ReadNestedPoseScene(manager, settings, *s, poseScene, false);
}

void Fbx5FileReader::ReadCharacterPoseRecord(FbxScene* scene, const char* name)
{
    FbxFieldStream* s = Stream();
    if (!scene || !s || !s->FindField(fbx5::kPoseScene))
        return;
    if (s->EnterBlock()) {
        // The index is used only when the count has changed, which shows that a pose was added.
        const int32_t before = scene->CharacterPoseCount();
        const int32_t index = scene->AddCharacterPose(name);
        // A pose whose scene could not be read, for example one nested too deep, is removed
        // instead of being left half filled.
        if (scene->CharacterPoseCount() != before && !ReadCharacterPoseScene(scene->CharacterPoseAt(index)))
            scene->DestroyCharacterPose(index);
        s->LeaveBlock();
    }
    // Reached whether or not a block was entered, since FindField has opened the field.
    s->EndField();
}
