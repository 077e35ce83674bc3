// Fbx6FileReader: the "Takes" section. Each selected take of the take list fills the animation
// stack of its name: its legacy "Channel" records become animation curves in the stack's layers,
// its time warps curves of the scene. A take is read from its take file beside the main file
// when there is one.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/take_blocks.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/sorted_map.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/manager.h"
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
#include "scene/document_info.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Object records of a take, looked for before the registered types.
constexpr const char* kTakeObjectRecords[] = {
    fbx6::kModel, fbx6::kShader,     fbx6::kRenderer,   fbx6::kTexture, fbx6::kMaterial,  fbx6::kConstraint,
    fbx6::kVideo, fbx6::kDevice,     fbx6::kInstrument, fbx6::kSet,     fbx6::kStoryTake, fbx6::kGenericObject,
};

// Names under which only an object of another kind than a node is looked up.
constexpr const char* kNonNodePrefixes[] = {"Constraint::", "GenericNode::", "Texture::", "Material::"};

// The keyframe curve holding channel j of a legacy node: its own for a single channel, else
// that of its j-th child.
CurveNode* ChannelHolder(CurveNode* node, int32_t channel, int32_t channelCount)
{
    if (channelCount == 1 && node->GetChildCount() == 0)
        return channel == 0 ? node : nullptr;
    return node->GetChild(channel);
}

} // namespace

// Points the reader at another stream (a take file) for the length of a scope.
class Fbx6FileReader::TakeStreamSwap {
public:
    TakeStreamSwap(Fbx6FileReaderState& state, FbxFieldStream* stream) : state_(state), kept_(state.stream)
    {
        state_.stream = stream;
    }
    ~TakeStreamSwap() { state_.stream = kept_; }
    TakeStreamSwap(const TakeStreamSwap&) = delete;
    TakeStreamSwap& operator=(const TakeStreamSwap&) = delete;

private:
    Fbx6FileReaderState& state_;
    FbxFieldStream* kept_;
};

bool Fbx6FileReader::ReadTakes(FbxDocument* document)
{
    FbxFieldStream* s = Stream();
    if (!document || !document->Is<FbxScene>() || !s)
        return true;
    auto* scene = static_cast<FbxScene*>(document);
    const bool ok = ReadTakeBlocks(s, scene, state_.takes, [&](FbxTakeRecord* take, FbxTakeFiles& files, FbxTakeStacks& stacks) {
        return ReadTake(scene, take, files, stacks);
    });
    ApplyCurrentTakeName(GetIOSettings(), scene);
    return ok;
}

bool Fbx6FileReader::ReadTake(FbxScene* scene, FbxTakeRecord* take, FbxTakeFiles& files, FbxTakeStacks& stacks)
{
    FbxFieldStream* s = Stream();
    if (!scene || !take || !s)
        return false;
    FbxAnimStack* stack = stacks.Find(take->name.CStr());
    if (!stack) {
        stack = FbxAnimStack::CreateInContainer(scene, take->name.CStr());
        stacks.Add(stack);
    }
    if (!stack)
        return false;
    stack->Reset(take);
    if (!stack->MemberAtOf<FbxAnimLayer>(0)) {
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene, "Layer0");
        if (!layer || !stack->AddMember(layer))
            return false;
    }

    FbxReturnStatus& status = GetStatus();
    const FbxReturnStatus kept = status;
    bool ok = true;
    if (s->FindField(fbx6::kFileName)) {
        const FbxText fileName(s->ReadStringValue());
        s->EndField();
        // Only a plain name beside the main file is opened; anything else reads inline.
        bool fromFile = false;
        if (IsTakeFileBaseName(fileName.CStr())) {
            FbxReturnStatus sideStatus;
            FbxFieldStream side(false, &sideStatus);
            if (files.Open(side, *s, fileName.CStr(), true)) {
                fromFile = true;
                {
                    TakeStreamSwap swap(state_, &side);
                    (void)ReadTakeContents(side, scene, stack, take);
                }
                (void)side.FileClose();
                // What went wrong inside the take file is the read's problem too.
                if (sideStatus.Failed() && !status.Failed())
                    status = sideStatus;
            }
        }
        if (!fromFile) {
            if (s->IsVersion2000OrLater())
                (void)ReadTakeContents(*s, scene, stack, take);
            else
                ok = false;
        }
    } else {
        (void)ReadTakeContents(*s, scene, stack, take);
    }
    if (ok)
        ok = ApplyTakeOffset(scene, stack, take->extraValue32, FbxTimeValue(take->extraValue64));
    if (kept.Code() == FbxReturnStatus::InvalidFile)
        status = kept;
    return ok;
}

bool Fbx6FileReader::ReadTakeContents(FbxFieldStream& s, FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord* take)
{
    ReadLayerNames(s, take);

    FbxTimeWarpSet* set = scene->FindTimeWarpSet(take->importName.CStr());
    if (!set)
        set = scene->CreateTimeWarpSet(take->importName.CStr());
    if (set)
        set->map.Clear();
    ClearTakeTimeWarps();
    // The take's warps live until its last channel is read, and no longer.
    struct Uninstall {
        Fbx6FileReader& reader;
        ~Uninstall()
        {
            reader.ClearTakeTimeWarps();
            reader.takeWarpSet_ = nullptr;
        }
    } uninstall{*this};
    if (set)
        ReadTimeWarps(s, set, scene);
    AnimCompat::SetTimeWarpSet(&takeWarps_);

    FbxDocumentInfo* info = scene->DocumentInfo();
    if (info && !info->SceneThumbnail())
        info->SetSceneThumbnail(ReadNewThumbnail());

    const bool merge = OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Merge_Layer_and_Timewarp", false);
    FbxAnimLayer* layer = stack->MemberAtOf<FbxAnimLayer>(0);
    auto readRecords = [&](const char* recordName) {
        while (s.FindField(recordName)) {
            const FbxText name(s.ReadStringValue());
            bool nonNode = false;
            for (const char* prefix : kNonNodePrefixes)
                nonNode = nonNode || std::strstr(name.CStr(), prefix) != nullptr;
            // A bare name is a node's, or the name of an object of the record's own type (the
            // writer names generic nodes without prefix).
            FbxObject* object = FindObjectByName(name.CStr());
            if (object && !nonNode && !object->Is<FbxNode>()) {
                const char* type = object->RuntimeClassId().GetFbxTypeName(true);
                if (!type || std::strcmp(type, recordName) != 0)
                    object = nullptr;
            }
            if (object && s.EnterBlock()) {
                ReadChannels(s, object, stack, false);
                if (merge)
                    AnimCompat::ConvertLegacyRotations(object, layer);
                s.LeaveBlock();
            }
            s.EndField();
        }
    };
    for (const char* recordName : kTakeObjectRecords)
        readRecords(recordName);
    if (state_.manager)
        for (FbxClassId id = state_.manager->NextClass(FbxClassId()); id.IsValid(); id = state_.manager->NextClass(id)) {
            const char* type = id.GetFbxTypeName();
            if (type && *type)
                readRecords(type);
        }
    return true;
}

void Fbx6FileReader::ClearTakeTimeWarps()
{
    // Nobody may resolve a warp through the table once its nodes are gone.
    if (AnimCompat::GetTimeWarpSet() == &takeWarps_)
        AnimCompat::SetTimeWarpSet(nullptr);
    for (int i = 0; i < takeWarps_.GetCount(); ++i) {
        CurveNodeHandle node(static_cast<CurveNode*>(takeWarps_.GetAt(i)));
        node.Delete();
    }
    takeWarps_.Clear();
}

void Fbx6FileReader::ReadChannels(FbxFieldStream& s, FbxObject* object, FbxAnimStack* stack, bool transform)
{
    static const char* const kShort[3] = {"T", "R", "S"};
    static const char* const kLong[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    while (s.FindField(fbx6::kChannel)) {
        const FbxText channel(s.ReadStringValue());
        if (channel == fbx6::kTransformChannel) {
            // One level only: a "Transform" group never holds another.
            if (!transform && s.EnterBlock()) {
                ReadChannels(s, object, stack, true);
                s.LeaveBlock();
            }
            s.EndField();
            continue;
        }
        const char* propertyName = channel.CStr();
        if (transform)
            for (int k = 0; k < 3; ++k)
                if (channel == kShort[k])
                    propertyName = kLong[k];
        FbxPropertyRef property = object->FindProperty(propertyName);
        if (!property.IsValid() && object->Is<FbxNode>())
            if (FbxNodeAttribute* attribute = static_cast<FbxNode*>(object)->GetNodeAttribute())
                property = attribute->FindProperty(propertyName);
        ReadChannel(s, property, stack);
        s.EndField();
    }
}

void Fbx6FileReader::ReadChannel(FbxFieldStream& s, const FbxPropertyRef& property, FbxAnimStack* stack)
{
    FbxAnimLayer* base = stack ? stack->MemberAtOf<FbxAnimLayer>(0) : nullptr;
    if (!property.IsValid() || !base)
        return;
    FbxAnimCurveNode* node = property.GetCurveNode(base, true);
    if (!node && MakeAnimatableForTakeChannel(property)) {
        node = property.GetCurveNode(base, true);
        if (!node)
            property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, false);
    }
    if (!node || node->GetChannelCount() == 0)
        return;
    CurveNodeHandle mirror = CurveNodeHandle::FromAnimCurveNode(node);
    if (mirror.IsEmpty())
        return;
    struct Release {
        FbxAnimCurveNode* node;
        ~Release() { AnimCompat::ReleaseLegacyCurveNode(node); }
    } release{node};
    if (!mirror.Retrieve(s))
        return;
    TransferLegacyCurves(mirror.Get(), node);

    // Layers above the base one: the n-th node of the chain goes to the stack's n-th layer.
    FbxObject* owner = property.GetOwner();
    FbxScene* scene = owner ? owner->GetScene() : nullptr;
    int32_t n = 1;
    for (CurveNode* layerNode = mirror.Get()->GetNextLayer(); layerNode; layerNode = layerNode->GetNextLayer(), ++n) {
        FbxAnimLayer* layer = stack->MemberAtOf<FbxAnimLayer>(n);
        if (!layer) {
            if (!scene)
                break;
            char name[32];
            std::snprintf(name, sizeof name, "Layer%d", n);
            layer = FbxAnimLayer::CreateInContainer(scene, name);
            if (!layer)
                break;
            if (!stack->AddMember(layer)) {
                layer->Dispose();
                break;
            }
        }
        FbxAnimCurveNode* layered = property.GetCurveNode(layer, true);
        if (layered)
            TransferLegacyCurves(layerNode, layered);
    }
}

void Fbx6FileReader::TransferLegacyCurves(CurveNode* legacy, FbxAnimCurveNode* node)
{
    if (!legacy || !node)
        return;
    const int32_t channels = node->GetChannelCount();
    for (int32_t j = 0; j < channels; ++j) {
        CurveNode* holder = ChannelHolder(legacy, j, channels);
        KFCurve* k = holder ? holder->GetCurve() : nullptr;
        if (!k)
            continue;
        (void)node->SetChannelValue(j, static_cast<double>(k->GetDefaultValue()));
        if (k->GetKeyCount() == 0)
            continue;
        FbxAnimCurve* curve = node->GetCurve(j, 0);
        if (!curve)
            curve = node->CreateCurve(node->Name(), j);
        CurveHandle target = CurveHandle::FromAnimCurve(curve);
        if (target.IsEmpty())
            continue;
        // The animation curve takes the keyframe curve over; the legacy node lets go of it so
        // that deleting the node leaves it alone.
        target.SetKFCurve(k);
        holder->SetCurve(nullptr, false);
    }
    // A warp of this take becomes the scene's curve of the same id, linked to the curve node.
    CurveNode* warp = legacy->GetTimeWarp();
    if (!warp || !takeWarpSet_)
        return;
    for (int i = 0; i < takeWarps_.GetCount(); ++i) {
        const void* key = nullptr;
        if (takeWarps_.GetAt(i, &key) != warp)
            continue;
        if (auto* curve = static_cast<FbxAnimCurve*>(takeWarpSet_->map.Find(key)))
            if (!node->RootProperty().IsLinkedSource(curve))
                (void)node->RootProperty().LinkSource(curve);
        break;
    }
}

void Fbx6FileReader::ReadLayerNames(FbxFieldStream& s, FbxTakeRecord* take)
{
    if (!take || !s.FindField(fbx6::kLayerNames))
        return;
    if (s.EnterBlock()) {
        (void)s.ReadIntField(fbx6::kVersion, 0);
        while (s.FindField(fbx6::kLN)) {
            FbxTakeRecordPair pair;
            pair.value = s.ReadIntValue();
            pair.name = s.ReadStringValue();
            (void)take->pairs.Add(pair);
            s.EndField();
        }
        take->currentPair = s.ReadIntField(fbx6::kCurrentLayer, -1);
        s.LeaveBlock();
    }
    s.EndField();
}

void Fbx6FileReader::ReadTimeWarps(FbxFieldStream& s, FbxTimeWarpSet* set, FbxScene* scene)
{
    takeWarpSet_ = set;
    if (!set || !scene || !s.FindField(fbx6::kTimeWarps))
        return;
    if (s.EnterBlock()) {
        (void)s.ReadIntField(fbx6::kVersion, 0);
        while (s.FindField(fbx6::kTW)) {
            const int32_t id = s.ReadIntValue();
            const void* key = FbxSortedPtrMap::IntKey(id);
            // The first warp of an id stays: a second would leave the first one's node behind.
            if (id != 0 && !takeWarps_.Find(key) && s.EnterBlock()) {
                CurveNodeHandle warp = CurveNodeHandle::ReadNew(s);
                if (!warp.IsEmpty()) {
                    if (!takeWarps_.Insert(key, warp.Get())) {
                        warp.Delete();
                    } else {
                        // The table holds the node: releases by the channels that use it
                        // never delete it (ClearTakeTimeWarps does).
                        warp.Get()->AddUse();
                        const char* name = warp.Get()->GetName();
                        FbxAnimCurve* curve = FbxAnimCurve::CreateAndConnect(scene, name);
                        CurveHandle handle = CurveHandle::FromAnimCurve(curve);
                        if (KFCurve* keys = handle.IsEmpty() ? nullptr : warp.Get()->GetCurve()) {
                            // A leaf's curve is handed over (deleting the node lets go of it);
                            // a node with channels keeps its own and the curve gets a copy.
                            if (warp.Get()->GetChildCount() == 0)
                                handle.SetKFCurve(keys);
                            else
                                AnimCompat::CopyCurve(curve, CurveHandle::FromKFCurve(keys));
                        }
                        if (curve)
                            (void)set->map.Insert(key, curve);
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

FbxThumbnail* Fbx6FileReader::ReadNewThumbnail()
{
    return ReadThumbnail();
}

bool Fbx6FileReader::ApplyTakeOffset(FbxScene* scene, FbxAnimStack* stack, int32_t kind, FbxTimeValue offset)
{
    if (!scene || !stack)
        return true;
    const FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxNode::ClassId);
    // The span of every node's animation on the stack; empty when nothing is animated.
    int64_t first = FbxTimeValue::kInfiniteTicks;
    int64_t last = FbxTimeValue::kMinusInfiniteTicks;
    auto computeUnion = [&]() {
        for (int32_t i = 0, n = scene->RootProperty().SourceObjectCount(filter); i < n; ++i) {
            auto* node = static_cast<FbxNode*>(scene->RootProperty().SourceObjectAt(filter, i));
            FbxTimeRange span;
            if (!node || !node->GetAnimationInterval(span, stack, 0) || span.start.Get() > span.stop.Get())
                continue;
            first = std::min(first, span.start.Get());
            last = std::max(last, span.stop.Get());
        }
    };
    int64_t shift = 0;
    if (kind == 1) {
        shift = offset.Get();
        if (shift == 0)
            return true;
        computeUnion();
    } else {
        computeUnion();
        // Nothing animated: nothing to move, and no start to measure the offset from.
        if (first > last)
            return true;
        if (__builtin_sub_overflow(offset.Get(), first, &shift))
            return true;
    }
    if (shift == 0)
        return true;
    // A shift that would carry keys or the stack's span past the time range is refused.
    const FbxTimeRange local = stack->GetLocalTimeSpan();
    int64_t moved = 0;
    if ((first <= last && (__builtin_add_overflow(first, shift, &moved) || __builtin_add_overflow(last, shift, &moved))) ||
        __builtin_add_overflow(local.start.Get(), shift, &moved) ||
        __builtin_add_overflow(local.stop.Get(), shift, &moved))
        return true;

    TimeShiftScaleCurveFilter filterShift;
    filterShift.SetStartTime(FbxTimeValue::MinusInfinite());
    filterShift.SetStopTime(FbxTimeValue::Infinite());
    filterShift.SetShift(FbxTimeValue(shift));
    FbxDynArray<FbxAnimCurve*> curves;
    for (int32_t i = 0, n = scene->RootProperty().SourceObjectCount(filter); i < n; ++i) {
        FbxObject* node = scene->RootProperty().SourceObjectAt(filter, i);
        CollectAnimCurvesOfObject(node, stack, curves);
        if (curves.GetCount() > 0)
            (void)filterShift.ApplyToCurves(curves.GetData(), curves.GetCount(), nullptr);
    }
    stack->SetLocalTimeSpan(FbxTimeRange(FbxTimeValue(local.start.Get() + shift), FbxTimeValue(local.stop.Get() + shift)));
    return true;
}
