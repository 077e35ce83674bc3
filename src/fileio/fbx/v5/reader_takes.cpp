// Fbx5FileReader: the "Takes" section. Each selected take of the take list becomes a new
// animation stack with one layer; the take's model, generic-node, texture, material and
// constraint records are read as animated property blocks into that layer. A take is read from
// its take file beside the main file when there is one.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/take_blocks.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/sorted_map.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "scene/animation/anim_compat.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_filters.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/deformation/constraint.h"
#include "scene/document_info.h"
#include "scene/geometry/geometry.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kModelPrefix[] = "Model::";
constexpr char kCameraSwitcherName[] = "Camera Switcher";

// The name after its first "Prefix::" part.
const char* WithoutPrefix(const char* name)
{
    const char* colons = std::strstr(name, "::");
    return colons ? colons + 2 : name;
}

template <class T>
T* FindSourceByName(FbxScene* scene, const FbxClassId& classId, const char* name)
{
    const FbxObjectFilter filter = FbxObjectFilter::ByClass(classId);
    for (int32_t i = 0, n = scene->RootProperty().SourceObjectCount(filter); i < n; ++i) {
        FbxObject* object = scene->RootProperty().SourceObjectAt(filter, i);
        if (object && std::strcmp(object->Name(), name) == 0)
            return static_cast<T*>(object);
    }
    return nullptr;
}

// The scene's current stack for the length of a take: the animated-property reader puts its
// curves into the current stack's first layer.
class CurrentStackScope {
public:
    CurrentStackScope(FbxScene* scene, FbxAnimStack* stack) : scene_(scene), kept_(scene->CurrentAnimStack())
    {
        scene_->SetCurrentAnimStack(stack);
    }
    ~CurrentStackScope() { scene_->SetCurrentAnimStack(kept_); }
    CurrentStackScope(const CurrentStackScope&) = delete;
    CurrentStackScope& operator=(const CurrentStackScope&) = delete;

private:
    FbxScene* scene_;
    FbxAnimStack* kept_;
};

// The legacy time-warp nodes of one take, installed as the process-wide table while the take
// is read; the table is taken out and the nodes deleted when the take ends, whatever happened.
class TakeTimeWarps {
public:
    ~TakeTimeWarps()
    {
        if (AnimCompat::GetTimeWarpSet() == &map_)
            AnimCompat::SetTimeWarpSet(nullptr);
        // The scene's curves hold copies: each node goes with its own keys.
        for (int i = 0; i < map_.GetCount(); ++i)
            CurveNode::Delete(static_cast<CurveNode*>(map_.GetAt(i)));
    }
    FbxSortedPtrMap& Map() { return map_; }
    void Install() { AnimCompat::SetTimeWarpSet(&map_); }

private:
    FbxSortedPtrMap map_{20};
};

} // namespace

bool Fbx5FileReader::ReadTakes(FbxScene* scene)
{
    FbxFieldStream* s = Stream();
    if (!scene || !s)
        return true;
    const bool ok = ReadTakeBlocks(s, scene, takes_, [&](FbxTakeRecord* take, FbxTakeFiles& files, FbxTakeStacks& stacks) {
        return ReadTake(scene, take, files, stacks);
    });
    ApplyCurrentTakeName(GetIOSettings(), scene);
    return ok;
}

bool Fbx5FileReader::ReadTake(FbxScene* scene, FbxTakeRecord* take, FbxTakeFiles& files, FbxTakeStacks& stacks)
{
    FbxFieldStream* s = Stream();
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, take->name.CStr());
    if (!stack)
        return false;
    stacks.Add(stack);
    stack->Reset(take);
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, "Layer0");
    if (!layer || !stack->AddMember(layer))
        return false;

    // The take's curves go to the stack of its import name.
    FbxAnimStack* named = stacks.Find(take->importName.CStr());
    FbxReturnStatus& status = GetStatus();
    const FbxReturnStatus kept = status;
    bool ok = true;
    if (s->FindField(fbx6::kFileName)) {
        const FbxText fileName(s->ReadStringValue());
        s->EndField();
        // Only a plain name beside the main file is opened.
        bool fromFile = false;
        if (IsTakeFileBaseName(fileName.CStr())) {
            FbxFieldStream side(false, &status);
            if (files.Open(side, *s, fileName.CStr(), false)) {
                fromFile = true;
                ok = ReadTakeContents(side, scene, named, take);
                (void)side.FileClose();
            } else {
                // No take file beside this one: the take is read inline, so the failed open
                // is no problem of the read.
                status = kept;
            }
        }
        if (!fromFile) {
            if (s->IsVersion2000OrLater())
                ok = ReadTakeContents(*s, scene, named, take);
            else
                ok = false;
        }
    } else {
        ok = ReadTakeContents(*s, scene, named, take);
    }
    if (ok)
        ok = ApplyTakeOffset(scene, named, take);
    if (kept.Code() == FbxReturnStatus::InvalidFile)
        status = kept;
    return ok;
}

bool Fbx5FileReader::ReadTakeContents(FbxFieldStream& s, FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord* take)
{
    FbxTimeWarpSet* set = scene->FindTimeWarpSet(take->importName.CStr());
    if (!set)
        set = scene->CreateTimeWarpSet(take->importName.CStr());
    TakeTimeWarps warps;
    ReadTimeWarps(s, set, warps.Map(), scene);
    warps.Install();

    FbxDocumentInfo* info = scene->DocumentInfo();
    if (info && !info->SceneThumbnail())
        info->SetSceneThumbnail(ReadThumbnail());

    FbxAnimLayer* layer = stack ? stack->MemberAtOf<FbxAnimLayer>(0) : nullptr;
    if (!layer)
        return false;
    CurrentStackScope current(scene, stack);
    // The record readers below read from the take's stream.
    FbxFieldStream* mainStream = stream_;
    stream_ = &s;
    struct StreamBack {
        FbxFieldStream*& stream;
        FbxFieldStream* kept;
        ~StreamBack() { stream = kept; }
    } streamBack{stream_, mainStream};

    const bool merge = OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Merge_Layer_and_Timewarp", false);
    const bool layout5 = s.IsVersion5Layout();
    FbxSceneCameraSettings* cameras = scene->CameraSettings();
    FbxCameraSwitcher* switcher = cameras ? cameras->CameraSwitcher() : nullptr;

    while (s.FindField(fbx6::kModel)) {
        const FbxText full(s.ReadStringValue());
        const char* name = WithoutPrefix(full.CStr());
        FbxNode* node = nullptr;
        if (std::strcmp(name, kCameraSwitcherName) == 0 ||
            (std::strncmp(name, kModelPrefix, sizeof kModelPrefix - 1) == 0 &&
             std::strcmp(name + sizeof kModelPrefix - 1, kCameraSwitcherName) == 0)) {
            node = switcher ? switcher->GetNode() : nullptr;
        } else {
            // The version-5 layout registers models by name, the "Definitions" layout by their
            // qualified name.
            FbxObject* object = FindObjectByName(name);
            if (!object || !object->Is<FbxNode>()) {
                FbxText qualified(kModelPrefix);
                qualified.AppendCString(name);
                object = FindObjectByName(qualified.CStr());
            }
            if (object && object->Is<FbxNode>())
                node = static_cast<FbxNode*>(object);
        }
        if (node && s.EnterBlock()) {
            (void)ReadAnimatedProperties(node);
            if (layout5)
                if (FbxGeometry* geometry = node->GetGeometry())
                    geometry->MergeLegacyShapeAnimation(layer);
            if (merge)
                AnimCompat::ConvertLegacyRotations(node, layer);
            s.LeaveBlock();
        }
        s.EndField();
    }
    while (s.FindField(fbx6::kGenericNode)) {
        const FbxText full(s.ReadStringValue());
        FbxGenericNode* node = scene->GenericNodeByName(WithoutPrefix(full.CStr()));
        if (node && s.EnterBlock()) {
            (void)ReadAnimatedProperties(node);
            s.LeaveBlock();
        }
        s.EndField();
    }
    while (s.FindField(fbx6::kTexture)) {
        const FbxText full(s.ReadStringValue());
        FbxTexture* texture = scene->TextureByName(WithoutPrefix(full.CStr()));
        if (texture && texture->Is<FbxFileTexture>() && s.EnterBlock()) {
            (void)ReadAnimatedProperties(texture);
            if (merge)
                AnimCompat::ConvertLegacyRotations(texture, layer);
            s.LeaveBlock();
        }
        s.EndField();
    }
    while (s.FindField(fbx6::kMaterial)) {
        const FbxText full(s.ReadStringValue());
        FbxSurfaceMaterial* material = scene->MaterialByName(WithoutPrefix(full.CStr()));
        if (material && s.EnterBlock()) {
            (void)ReadAnimatedProperties(material);
            if (merge)
                AnimCompat::ConvertLegacyRotations(material, layer);
            s.LeaveBlock();
        }
        s.EndField();
    }
    while (s.FindField(fbx6::kConstraint)) {
        const FbxText full(s.ReadStringValue());
        auto* constraint = FindSourceByName<FbxConstraint>(scene, FbxConstraint::ClassId, WithoutPrefix(full.CStr()));
        if (constraint && s.EnterBlock()) {
            (void)ReadAnimatedProperties(constraint);
            s.LeaveBlock();
        }
        s.EndField();
    }
    return true;
}

void Fbx5FileReader::ReadTimeWarps(FbxFieldStream& s, FbxTimeWarpSet* set, FbxSortedPtrMap& warps, FbxScene* scene)
{
    if (!s.FindField(fbx6::kTimeWarps))
        return;
    if (s.EnterBlock()) {
        (void)s.ReadIntField(fbx6::kVersion, 0);
        while (s.FindField(fbx6::kTW)) {
            const int32_t id = s.ReadIntValue();
            const void* key = FbxSortedPtrMap::IntKey(id);
            // The first warp of an id stays: a second would leave the first one's node behind.
            if (!warps.Find(key) && s.EnterBlock()) {
                CurveNodeHandle warp = CurveNodeHandle::ReadNew(s);
                if (!warp.IsEmpty()) {
                    if (!warps.Insert(key, warp.Get())) {
                        warp.Delete();
                    } else {
                        // The table holds the node; only the take's end deletes it.
                        warp.Get()->AddUse();
                        // The scene keeps the take's warp as a curve of its own.
                        FbxAnimCurve* curve = set && !set->map.Find(key)
                                                  ? FbxAnimCurve::CreateAndConnect(scene, warp.Get()->GetName())
                                                  : nullptr;
                        if (curve) {
                            if (KFCurve* keys = warp.Get()->GetCurve())
                                AnimCompat::CopyCurve(curve, CurveHandle::FromKFCurve(keys));
                            (void)set->map.Insert(key, curve);
                        }
                    }
                }
                s.LeaveBlock();
            }
            s.EndField();
        }
        s.LeaveBlock();
    }
    s.EndField();
}

FbxThumbnail* Fbx5FileReader::ReadThumbnail()
{
    FbxFieldStream* s = Stream();
    return s ? ReadThumbnailRecord(*s, &GetManager(), nullptr) : nullptr;
}

bool Fbx5FileReader::ApplyTakeOffset(FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord* take)
{
    if (!stack)
        return true;
    int64_t shift = 0;
    const int64_t offset = take->extraValue64;
    if (take->extraValue32 == 1) {
        shift = offset;
    } else {
        int64_t first = FbxTimeValue::kInfiniteTicks;
        int64_t last = FbxTimeValue::kMinusInfiniteTicks;
        for (int32_t l = 0, nl = stack->MemberCountOf<FbxAnimLayer>(); l < nl; ++l) {
            FbxAnimLayer* layer = stack->MemberAtOf<FbxAnimLayer>(l);
            for (int32_t c = 0, nc = layer ? layer->MemberCountOf<FbxAnimCurveNode>() : 0; c < nc; ++c) {
                FbxTimeRange span;
                FbxAnimCurveNode* node = layer->MemberAtOf<FbxAnimCurveNode>(c);
                if (!node || !node->GetAnimationInterval(span) || span.start.Get() > span.stop.Get())
                    continue;
                first = std::min(first, span.start.Get());
                last = std::max(last, span.stop.Get());
            }
        }
        // Nothing animated: no start to measure the offset from, nothing to move.
        if (first > last || __builtin_sub_overflow(offset, first, &shift))
            return true;
    }
    if (shift == 0)
        return true;
    // A shift that would carry the take's span past the time range is refused.
    int64_t moved = 0;
    if (__builtin_add_overflow(take->localTimeSpan.start.Get(), shift, &moved) ||
        __builtin_add_overflow(take->localTimeSpan.stop.Get(), shift, &moved))
        return true;
    TimeShiftScaleCurveFilter filterShift;
    filterShift.SetStartTime(FbxTimeValue::MinusInfinite());
    filterShift.SetStopTime(FbxTimeValue::Infinite());
    filterShift.SetShift(FbxTimeValue(shift));
    const FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxNode::ClassId);
    FbxDynArray<FbxAnimCurve*> curves;
    for (int32_t i = 0, n = scene->RootProperty().SourceObjectCount(filter); i < n; ++i) {
        CollectAnimCurvesOfObject(scene->RootProperty().SourceObjectAt(filter, i), stack, curves);
        if (curves.GetCount() > 0)
            (void)filterShift.ApplyToCurves(curves.GetData(), curves.GetCount(), nullptr);
    }
    take->localTimeSpan = FbxTimeRange(FbxTimeValue(take->localTimeSpan.start.Get() + shift),
                                       FbxTimeValue(take->localTimeSpan.stop.Get() + shift));
    return true;
}
