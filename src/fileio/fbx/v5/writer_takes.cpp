// Fbx5FileWriter: the "Takes" section. One "Take" block per selected animation stack, holding
// its spans, the scene thumbnail and, for the stack's first layer, one record per model below
// the root, per texture and per material, animated or not, with a legacy "Channel" record per
// animated property. No take files are written.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/take_writing.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v6/record_names.h"
#include "io/take_record.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "object/property_table.h"
#include "scene/animation/anim_compat.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/document_info.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr char kTakeDashes[] = "----------------------------------------------------";
constexpr double kAnimationRecordVersion = 1.1;
// Key formats of the legacy curve records: the version-5 layout keeps the older one.
constexpr int32_t kKeyVersionLayout5 = 4004;
constexpr int32_t kKeyVersion = 4005;

void SectionComments(FbxFieldStream& s, const char* text)
{
    s.WriteComment(text);
    s.WriteComment(kTakeDashes);
    s.WriteComment("");
}

// The keyframe curve of a single-valued legacy node: its own, else its first channel's.
KFCurve* SingleCurve(CurveNode* node)
{
    if (!node)
        return nullptr;
    if (KFCurve* curve = node->GetCurve())
        return curve;
    CurveNode* child = node->GetChildCount() > 0 ? node->GetChild(0) : nullptr;
    return child ? child->GetCurve() : nullptr;
}

// The legacy mirrors of the object's curve nodes in the layer, in property order; released
// (and so the mirrors deleted) when the set ends.
class ChannelSet {
public:
    ChannelSet(FbxObject* object, FbxAnimLayer* layer)
    {
        Add(object, layer, nullptr);
        // A model's channels carry its attribute's animated properties too (a light's intensity,
        // a camera's field of view), after its own; a name the node has itself stays the node's.
        if (object && object->Is<FbxNode>())
            Add(static_cast<FbxNode*>(object)->GetNodeAttribute(), layer, object);
    }
    ~ChannelSet()
    {
        for (FbxAnimCurveNode* node : nodes_)
            node->ReleaseLegacyCurveNode();
    }
    ChannelSet(const ChannelSet&) = delete;
    ChannelSet& operator=(const ChannelSet&) = delete;

    const std::vector<CurveNode*>& Mirrors() const { return mirrors_; }

private:
    void Add(FbxObject* object, FbxAnimLayer* layer, const FbxObject* owner)
    {
        if (!object || !layer)
            return;
        const FbxPropertyRefCore& core = object->RootProperty().GetCore();
        core.BeginNameIndex();
        for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
            FbxAnimCurveNode* node = p.GetCurveNode(layer, false);
            if (!node)
                continue;
            if (owner && owner->FindProperty(p.GetName().CStr()).IsValid())
                continue;
            if (CurveNode* mirror = node->AcquireLegacyCurveNode()) {
                nodes_.push_back(node);
                mirrors_.push_back(mirror);
            }
        }
        core.EndNameIndex();
    }

    std::vector<FbxAnimCurveNode*> nodes_;
    std::vector<CurveNode*> mirrors_;
};

} // namespace

bool Fbx5FileWriter::WriteTakes(FbxScene* scene)
{
    if (!scene || !stream_)
        return false;
    FbxFieldStream& s = *stream_;
    FbxTakesToWrite takes(scene);
    BeginTakesSection(s, scene);

    for (FbxTakesToWrite::Take next; takes.Next(next);) {
        const FbxText* name = next.name;
        FbxTakeRecord* take = next.record;
        FbxAnimStack* stack = next.stack;
        FbxAnimLayer* layer = next.layer;
        s.BeginWriteField(fbx6::kTake);
        s.WriteTextValue(*name);
        s.BeginWriteBlock();
        s.WriteTextField(fbx6::kFileName, TakeFileName(name->CStr()));
        WriteTakeSpans(s, scene, stack, *take);
        FbxDocumentInfo* info = scene->DocumentInfo();
        if (FbxThumbnail* thumbnail = info ? info->SceneThumbnail() : nullptr)
            WriteThumbnailRecord(s, *thumbnail, nullptr);

        SectionComments(s, "Models animation");
        FbxSceneCameraSettings* cameras = scene->CameraSettings();
        FbxCameraSwitcher* switcher = cameras ? cameras->CameraSwitcher() : nullptr;
        if (FbxNode* switcherNode = switcher ? switcher->GetNode() : nullptr)
            WriteObjectAnimation(switcherNode, layer, fbx6::kModel, false);
        if (FbxNode* root = scene->RootNode())
            WriteModelsAnimation(root, layer);
        SectionComments(s, "Textures animation");
        for (int32_t i = 0, n = scene->TextureCount(); i < n; ++i)
            WriteObjectAnimation(scene->TextureAt(i), layer, fbx6::kTexture, false);
        SectionComments(s, "Materials animation");
        for (int32_t i = 0, n = scene->MaterialCount(); i < n; ++i)
            WriteObjectAnimation(scene->MaterialAt(i), layer, fbx6::kMaterial, true);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.EndWriteBlock();
    s.EndWriteField();
    // Not a failure: the file holds every other take.
    if (!takes.Skipped().IsEmpty() && GetStatus().Code() == FbxReturnStatus::Success && *GetStatus().Message() == 0)
        GetStatus().SetFormatted(FbxReturnStatus::Success, "Takes without animation stack or layer left out: %s",
                                 takes.Skipped().CStr());
    return true;
}

void Fbx5FileWriter::WriteModelsAnimation(FbxNode* node, FbxAnimLayer* layer)
{
    if (!node)
        return;
    for (int32_t i = 0, n = node->GetChildCount(); i < n; ++i) {
        FbxNode* child = node->GetChild(i);
        if (!child)
            continue;
        WriteObjectAnimation(child, layer, fbx6::kModel, false);
        WriteModelsAnimation(child, layer);
    }
}

void Fbx5FileWriter::WriteObjectAnimation(FbxObject* object, FbxAnimLayer* layer, const char* recordName,
                                          bool material)
{
    if (!object || !stream_)
        return;
    stream_->BeginWriteField(recordName);
    stream_->WriteTextValue(object->NameWithPrefix());
    // A rotation the model's channels give in XYZ order has its take values (a curve node
    // without curves) converted alike for the write, and put back after it.
    FbxAnimCurveNode* rotation = nullptr;
    double kept[3] = {0, 0, 0};
    FbxVec4 xyz;
    if (object->Is<FbxNode>() && layer) {
        auto* node = static_cast<FbxNode*>(object);
        rotation = node->lclRotation.Ref().GetCurveNode(layer, false);
        if (rotation && (rotation->GetChannelCount() < 3 || RotationForWrite(node, xyz) != RotationWrite::AsXYZ))
            rotation = nullptr;
        for (int32_t c = 0; rotation && c < 3; ++c) {
            kept[c] = rotation->GetChannel(c).GetDouble();
            (void)rotation->SetChannelValue(c, xyz[c]);
        }
    }
    {
        ChannelSet channels(object, layer);
        WriteChannelBlock(channels.Mirrors(), material);
    }
    for (int32_t c = 0; rotation && c < 3; ++c)
        (void)rotation->SetChannelValue(c, kept[c]);
    stream_->EndWriteField();
}

void Fbx5FileWriter::WriteChannelBlock(const std::vector<CurveNode*>& channels, bool material)
{
    FbxFieldStream& s = *stream_;
    const int32_t keyVersion = s.IsVersion5Layout() ? kKeyVersionLayout5 : kKeyVersion;
    s.BeginWriteBlock();
    s.WriteDoubleField(fbx5::kVersion, kAnimationRecordVersion);
    // Materials keep their shininess in percent in this format. The values are put back from a
    // copy, not divided again, so the scene's curve keeps every bit.
    KFCurve* shininess = nullptr;
    std::vector<float> kept;
    if (material)
        for (CurveNode* channel : channels)
            if (std::strcmp(channel->GetName(), "Shininess") == 0) {
                shininess = SingleCurve(channel);
                break;
            }
    if (shininess) {
        kept.push_back(shininess->GetDefaultValue());
        for (int32_t k = 0, n = shininess->GetKeyCount(); k < n; ++k)
            kept.push_back(shininess->KeyGetValue(k));
        shininess->SetDefaultValue(kept[0] * 100.0f);
        for (int32_t k = 0, n = shininess->GetKeyCount(); k < n; ++k)
            shininess->KeySetValue(k, kept[static_cast<size_t>(k) + 1] * 100.0f);
    }
    for (CurveNode* channel : channels)
        (void)CurveNode::Store(channel, s, false, true, true, fbx5::kChannel, true, keyVersion);
    if (shininess) {
        shininess->SetDefaultValue(kept[0]);
        for (int32_t k = 0, n = shininess->GetKeyCount(); k < n; ++k)
            shininess->KeySetValue(k, kept[static_cast<size_t>(k) + 1]);
    }
    s.EndWriteBlock();
}
