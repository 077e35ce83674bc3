// Fbx6FileWriter: the "Takes" section. One "Take" block per animation stack, holding its spans,
// its time warps, the scene thumbnail and the animation of the stack's first layer, object by
// object, as legacy "Channel" records.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/take_writing.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/sorted_map.h"
#include "io/take_record.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "object/property_table.h"
#include "scene/animation/anim_compat.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"
#include "scene/deformation/constraint.h"
#include "scene/document_info.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr char kTakeDashes[] = "----------------------------------------------------";

// Channels a curve node made for the property has: one per component of its value.
int32_t ComponentCount(const FbxPropertyRef& property)
{
    switch (property.GetDataType().GetTypeCode()) {
    case FbxValueType::Vector2: return 2;
    case FbxValueType::Vector: return 3;
    case FbxValueType::Vector4: return 4;
    case FbxValueType::Matrix: return 16;
    default: return 1;
    }
}

// One "Channel" record about to be written for a property's curve node. Readers find a record
// by the name of the property it animates and its curves by the component channels of that
// property ("X", "Y", "Z" of a vector). A curve node read from elsewhere may be named otherwise
// ("S" on a user property) or hold fewer channels (only "X" of a translation); its record is
// then made from a curve node laid out for the property, made for the write and disposed of
// after, whose channels take the curves and values of the channels of the same name.
class WrittenChannel {
public:
    WrittenChannel(const FbxPropertyRef& property, FbxAnimCurveNode* node, int32_t trsKind, const char* recordName)
        : node_(node)
    {
        if (!node)
            return;
        FbxAnimCurveNode* source = node;
        const bool fits = node->GetChannelCount() == ComponentCount(property) &&
                          (trsKind == 0 || node->GetTRSKind() == trsKind ||
                           (trsKind == kAnimCurveNodeRotation && node->GetTRSKind() == kAnimCurveNodeQuaternion));
        if (!fits) {
            typed_ = FbxAnimCurveNode::CreateTypedCurveNode(property, node->GetScene());
            if (!typed_)
                return;
            for (int32_t c = 0, n = typed_->GetChannelCount(); c < n; ++c) {
                const FbxText name = typed_->GetChannelName(c);
                int32_t from = node->GetChannelIndex(name.CStr());
                if (from < 0 && n == 1 && node->GetChannelCount() > 0)
                    from = 0;
                if (from < 0 || from >= node->GetChannelCount())
                    continue;
                (void)typed_->SetChannelValue(c, node->GetChannel(from).GetDouble());
                if (FbxAnimCurve* curve = node->GetCurve(from, 0))
                    (void)typed_->ConnectToChannel(curve, c);
            }
            source = typed_;
        }
        mirror_ = CurveNodeHandle::FromAnimCurveNode(source);
        if (!mirror_.IsEmpty() && recordName)
            mirror_.Get()->GetNameRecord()->name = recordName;
    }
    ~WrittenChannel()
    {
        if (typed_) {
            AnimCompat::ReleaseLegacyCurveNode(typed_);
            typed_->Dispose();
        } else {
            AnimCompat::ReleaseLegacyCurveNode(node_);
        }
    }
    WrittenChannel(const WrittenChannel&) = delete;
    WrittenChannel& operator=(const WrittenChannel&) = delete;

    FbxAnimCurveNode* Node() const { return node_; }
    const CurveNodeHandle& Mirror() const { return mirror_; }

private:
    FbxAnimCurveNode* node_ = nullptr;
    FbxAnimCurveNode* typed_ = nullptr;
    CurveNodeHandle mirror_;
};

// The per-key records of these files (key version 4005) keep only the clamp bit of an
// automatic key: one that is also time-independent or clamped progressively would be read back
// with other tangents. A curve holding such a key is written as a copy whose cubic keys are user
// keys with the slopes the curve has there (a key's tangent is read against its neighbours'
// words, so all of them change form together): the curve read back has the written shape.
bool NeedsSlopes(const KFCurve& curve)
{
    for (int32_t i = 0, n = curve.GetKeyCount(); i < n; ++i) {
        const uint32_t f = curve.KeyGetFlags(i);
        const uint32_t mode = f & KFCURVE_TANGENT_TYPE_MASK;
        if ((f & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC &&
            (mode == KFCURVE_TANGENT_AUTO || mode == KFCURVE_TANGENT_AUTO_BREAK) &&
            (f & (KFCURVE_GENERIC_TIME_INDEPENDENT | KFCURVE_GENERIC_CLAMP_PROGRESSIVE)))
            return true;
    }
    return false;
}

KFCurve* SlopesCopy(const KFCurve& curve)
{
    KFCurve* copy = KFCurve::Create();
    if (!copy || !copy->CopyFrom(curve, false)) {
        KFCurve::Destroy(copy);
        return nullptr;
    }
    const int32_t n = curve.GetKeyCount();
    copy->BeginEdit();
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t f = curve.KeyGetFlags(i);
        const uint32_t interpolation = f & KFCURVE_INTERPOLATION_ALL;
        const int64_t time = curve.KeyGetTime(i);
        KFCurveKeyData key;
        if (interpolation == KFCURVE_INTERPOLATION_CUBIC) {
            const uint32_t mode = f & KFCURVE_TANGENT_TYPE_MASK;
            // Left and right slopes may differ where the key was broken or TCB.
            const bool broken = mode == KFCURVE_TANGENT_BREAK || mode == KFCURVE_TANGENT_AUTO_BREAK ||
                                mode == KFCURVE_TANGENT_TCB;
            // A TCB key's right weight never applied: it is not carried as one.
            uint32_t weighted = f & KFCURVE_WEIGHTED_ALL;
            if (mode == KFCURVE_TANGENT_TCB)
                weighted &= ~KFCURVE_WEIGHTED_RIGHT;
            const bool next = i + 1 < n;
            key = KFCurve::MakeKeyData(time, curve.KeyGetValue(i), interpolation,
                                       broken ? KFCURVE_TANGENT_BREAK : KFCURVE_TANGENT_USER,
                                       curve.KeyGetRightDerivative(i), next ? curve.KeyGetLeftDerivative(i + 1) : 0.0f,
                                       weighted, curve.KeyGetRightWeight(i),
                                       next ? curve.KeyGetLeftWeight(i + 1) : kKFCurveDefaultWeight, 0, 0);
        } else {
            key = KFCurve::MakeKeyData(time, curve.KeyGetValue(i), interpolation, f & KFCURVE_CONSTANT_NEXT, 0, 0, 0,
                                       kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0);
        }
        if (copy->KeyAdd(time, key) < 0) {
            copy->EndEdit();
            KFCurve::Destroy(copy);
            return nullptr;
        }
    }
    copy->EndEdit();
    return copy;
}

// Stores the node with such copies in place of its curves, and puts the curves back after.
bool StoreKeepingShape(const CurveNodeHandle& node, FbxFieldStream& s)
{
    struct Swapped {
        CurveNodeHandle holder;
        KFCurve* original;
        KFCurve* copy;
    };
    std::vector<Swapped> swapped;
    std::vector<CurveNodeHandle> pending{node};
    while (!pending.empty()) {
        const CurveNodeHandle current = pending.back();
        pending.pop_back();
        if (current.IsEmpty())
            continue;
        KFCurve* curve = current.GetKFCurve(-1);
        if (curve && NeedsSlopes(*curve))
            if (KFCurve* copy = SlopesCopy(*curve)) {
                swapped.push_back({current, curve, copy});
                current.SetKFCurve(copy, -1);
            }
        for (int32_t c = 0, n = current.GetChildCount(); c < n; ++c)
            pending.push_back(current.GetChild(c));
    }
    const bool ok = node.Store(s);
    for (const Swapped& entry : swapped) {
        entry.holder.SetKFCurve(entry.original, -1);
        KFCurve::Destroy(entry.copy);
    }
    return ok;
}

} // namespace

// The writer's time warps of one take: installed as the process-wide table while the take is
// written, and always taken out again (and their nodes deleted) when it ends, so the table never
// outlives the writer.
class Fbx6FileWriter::TimeWarpScope {
public:
    TimeWarpScope() { AnimCompat::SetTimeWarpSet(nullptr); }
    ~TimeWarpScope()
    {
        AnimCompat::SetTimeWarpSet(nullptr);
        for (int i = 0; i < map_.GetCount(); ++i) {
            CurveNodeHandle node(static_cast<CurveNode*>(map_.GetAt(i)));
            node.Delete();
        }
        map_.Clear();
    }
    TimeWarpScope(const TimeWarpScope&) = delete;
    TimeWarpScope& operator=(const TimeWarpScope&) = delete;

    FbxSortedPtrMap& Map() { return map_; }
    void Install() { AnimCompat::SetTimeWarpSet(&map_); }

private:
    FbxSortedPtrMap map_{20};
};

bool Fbx6FileWriter::WriteTakes(FbxDocument* document)
{
    if (!document || !document->Is<FbxScene>() || !stream_)
        return false;
    auto* scene = static_cast<FbxScene*>(document);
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

        TimeWarpScope warps;
        takeWarps_ = &warps;
        (void)WriteTakeTimeWarps(scene, stack);

        FbxDocumentInfo* info = scene->DocumentInfo();
        if (FbxThumbnail* thumbnail = info ? info->SceneThumbnail() : nullptr)
            (void)WriteThumbnailBlock(thumbnail);

        s.WriteComment("");
        s.WriteComment("Models animation");
        s.WriteComment(kTakeDashes);
        FbxSceneCameraSettings* cameras = scene->CameraSettings();
        FbxCameraSwitcher* switcher = cameras ? cameras->CameraSwitcher() : nullptr;
        if (switcher && switcher->GetNode())
            (void)WriteObjectAnimation(switcher->GetNode(), layer);
        (void)WriteModelsAnimation(scene, layer);

        struct Family {
            const char* banner;
            const FbxClassId* classId;
            const char* record;
            bool extraEmptyLine;
        };
        static const Family kFamilies[] = {
            {"Generic nodes animation", &FbxGenericNode::ClassId, fbx6::kGenericNode, false},
            {"Textures animation", &FbxTexture::ClassId, fbx6::kTexture, false},
            {"Materials animation", &FbxSurfaceMaterial::ClassId, fbx6::kMaterial, true},
            {"Constraints animation", &FbxConstraint::ClassId, fbx6::kConstraint, false},
        };
        for (const Family& family : kFamilies) {
            s.WriteComment("");
            s.WriteComment(family.banner);
            s.WriteComment(kTakeDashes);
            if (family.extraEmptyLine)
                s.WriteComment("");
            const FbxObjectFilter filter = FbxObjectFilter::ByClass(*family.classId);
            for (int32_t i = 0, n = scene->RootProperty().SourceObjectCount(filter); i < n; ++i) {
                FbxObject* object = scene->RootProperty().SourceObjectAt(filter, i);
                if (!IsAnimatedInLayer(object, layer))
                    continue;
                s.BeginWriteField(family.record);
                s.WriteTextValue(object->NameWithPrefix());
                s.BeginWriteBlock();
                s.WriteDoubleField(fbx6::kVersion, 1.1);
                (void)WriteObjectAnimation(object, layer);
                s.EndWriteBlock();
                s.EndWriteField();
            }
        }
        takeWarps_ = nullptr;

        s.EndWriteBlock();
        s.EndWriteField();
    }

    s.EndWriteBlock();
    s.EndWriteField();
    // Not a failure: the file holds every other take.
    if (!takes.Skipped().IsEmpty() && !StatusFailed() && *GetStatus().Message() == 0)
        GetStatus().SetFormatted(FbxReturnStatus::Success, "Takes without animation stack or layer left out: %s",
                                 takes.Skipped().CStr());
    return true;
}

bool Fbx6FileWriter::WriteTakeTimeWarps(FbxScene* scene, FbxAnimStack* stack)
{
    if (!scene || !stack || !stream_)
        return false;
    AnimCompat::SetTimeWarpSet(nullptr);
    FbxTimeWarpSet* set = scene->FindTimeWarpSet(stack->Name());
    if (!set || set->map.GetCount() == 0 || !takeWarps_)
        return true;
    FbxFieldStream& s = *stream_;
    FbxSortedPtrMap& map = takeWarps_->Map();
    s.BeginWriteField(fbx6::kTimeWarps);
    s.BeginWriteBlock();
    s.WriteIntField(fbx6::kVersion, 100);
    for (int i = 0; i < set->map.GetCount(); ++i) {
        const void* key = nullptr;
        auto* curve = static_cast<FbxAnimCurve*>(set->map.GetAt(i, &key));
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "TimeWarp%d", i);
        CurveNodeHandle node = CurveNodeHandle::FromTimeWarpCurve(curve, fallback);
        if (node.IsEmpty())
            continue;
        // The record is named after the warp: the node carries that as its user name only.
        node.Get()->GetNameRecord()->name = node.GetUserName();
        if (!map.Insert(key, node.Get())) {
            node.Delete();
            continue;
        }
        // The id is written here and found again through the table by the channel records.
        AnimCompat::SetTimeWarpSet(&map);
        s.BeginWriteField(fbx6::kTW);
        s.WriteIntValue(static_cast<int32_t>(reinterpret_cast<intptr_t>(key)));
        s.BeginWriteBlock();
        (void)StoreKeepingShape(node, s);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.EndWriteBlock();
    s.EndWriteField();
    takeWarps_->Install();
    return true;
}

bool Fbx6FileWriter::WriteModelsAnimation(FbxScene* scene, FbxAnimLayer* layer)
{
    if (!scene || !stream_)
        return false;
    FbxFieldStream& s = *stream_;
    bool ok = true;
    const FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxNode::ClassId);
    for (int32_t i = 0, n = scene->RootProperty().SourceObjectCount(filter); i < n; ++i) {
        auto* node = static_cast<FbxNode*>(scene->RootProperty().SourceObjectAt(filter, i));
        if (!node)
            continue;
        FbxNodeAttribute* attribute = node->GetNodeAttribute();
        if (!IsAnimatedInLayer(node, layer) && !IsAnimatedInLayer(attribute, layer))
            continue;
        s.BeginWriteField(fbx6::kModel);
        s.WriteTextValue(node->NameWithPrefix());
        s.BeginWriteBlock();
        s.WriteDoubleField(fbx6::kVersion, 1.1);
        ok = WriteObjectAnimation(node, layer) && ok;
        if (attribute)
            ok = WriteObjectAnimation(attribute, layer) && ok;
        s.EndWriteBlock();
        s.EndWriteField();
    }
    return ok;
}

bool Fbx6FileWriter::WriteObjectAnimation(FbxObject* object, FbxAnimLayer* layer)
{
    if (!object || !layer || !stream_)
        return true;
    FbxFieldStream& s = *stream_;
    FbxSortedPtrMap* warps = AnimCompat::GetTimeWarpSet();
    static const char* const kTransform[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    static const char* const kShort[3] = {"T", "R", "S"};
    static const int32_t kKinds[3] = {kAnimCurveNodeTranslation, kAnimCurveNodeRotation, kAnimCurveNodeScaling};
    FbxAnimCurveNode* trs[3] = {nullptr, nullptr, nullptr};
    {
        std::optional<WrittenChannel> channels[3];
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            const FbxPropertyRef p = object->FindProperty(kTransform[k]);
            if (!p.IsValid() || p.GetFlag(FbxPropertyFlags::FlagNotSaved))
                continue;
            trs[k] = p.GetCurveNode(layer, false);
            if (!trs[k])
                continue;
            channels[k].emplace(p, trs[k], kKinds[k], kShort[k]);
            any = any || !channels[k]->Mirror().IsEmpty();
        }
        if (any) {
            s.BeginWriteField(fbx6::kChannel);
            s.WriteStringValue(fbx6::kTransformChannel);
            s.BeginWriteBlock();
            for (int k = 0; k < 3; ++k)
                if (channels[k])
                    AnimCompat::LinkTimeWarp(trs[k], channels[k]->Mirror(), warps);
            for (int k = 0; k < 3; ++k)
                if (channels[k] && !channels[k]->Mirror().IsEmpty())
                    (void)StoreKeepingShape(channels[k]->Mirror(), s);
            s.EndWriteBlock();
            s.EndWriteField();
        }
    }

    // Collected first: a curve node made for a write joins the scene, and the walk must not see
    // the table change under it.
    std::vector<FbxPropertyRef> animated;
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        if (p.GetFlag(FbxPropertyFlags::FlagNotSaved))
            continue;
        FbxAnimCurveNode* node = p.GetCurveNode(layer, false);
        if (node && node != trs[0] && node != trs[1] && node != trs[2])
            animated.push_back(p);
    }
    for (const FbxPropertyRef& p : animated) {
        const FbxText name = p.GetName();
        WrittenChannel channel(p, p.GetCurveNode(layer, false), 0, name.CStr());
        if (channel.Mirror().IsEmpty())
            continue;
        AnimCompat::LinkTimeWarp(channel.Node(), channel.Mirror(), warps);
        (void)StoreKeepingShape(channel.Mirror(), s);
    }
    return true;
}
