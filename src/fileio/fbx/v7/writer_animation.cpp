#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/deformation/character.h"
#include "manager/status.h"
#include "scene/document_info.h"
#include "scene/scene.h"
#include "scene/thumbnail.h"

// ---- Animation, audio layers, containers and scene references ----

namespace {

constexpr const char* kOptEmbedded = "Export|AdvOptGrp|Fbx|EMBEDDED";
// Key versions of the curve records: FBX 2011 files know only the older one.
constexpr int32_t kCurveKeyVersion = 4009;
constexpr int32_t kOlderCurveKeyVersion = 4007;
// Tangent modes FBX 2011 readers cannot evaluate, written as user tangents with the slopes.
constexpr uint32_t kTimeIndependentClamp = 0x6000;
constexpr uint32_t kTangentUser = 0x400;

// How a roll value of a character is written: the file holds rolls inverted.
enum class RollKind { None, Number, Bool };

// The roll property of such a character that the curve node animates, and its kind.
RollKind InvertedRollOf(const FbxObject* curveNode)
{
    if (!curveNode || !curveNode->Is<FbxAnimCurveNode>())
        return RollKind::None;
    const FbxPropertyRef root = curveNode->RootProperty();
    for (int32_t i = 0, n = root.DestinationPropertyCount(); i < n; ++i) {
        const FbxPropertyRef target = root.DestinationPropertyAt(i);
        // Characters are written without "Version", so the file holds their rolls inverted;
        // one that holds them inverted already is written as it is (as its property values).
        if (!FbxCharacter::IsRollProperty(target))
            continue;
        if (static_cast<const FbxCharacter*>(target.GetOwner())->HasInvertedRolls())
            continue;
        const FbxValueType type = target.GetValueType();
        if (type == FbxValueType::Bool)
            return RollKind::Bool;
        return RollKind::Number;
    }
    return RollKind::None;
}

// The curve's channels all belong to curve nodes; the first roll one decides.
RollKind InvertedRollOfCurve(const FbxAnimCurve* curve)
{
    const FbxPropertyRef root = curve->RootProperty();
    for (int32_t i = 0, n = root.DestinationPropertyCount(); i < n; ++i) {
        const RollKind kind = InvertedRollOf(root.DestinationPropertyAt(i).GetOwner());
        if (kind != RollKind::None)
            return kind;
    }
    return RollKind::None;
}

bool HasClampedTimeIndependentKey(FbxAnimCurve* curve)
{
    for (int32_t k = 0, n = curve->KeyGetCount(); k < n; ++k)
        if ((curve->KeyGetTangentMode(k, true) & kTimeIndependentClamp) == kTimeIndependentClamp)
            return true;
    return false;
}

// Owns a keyframe curve made for one write.
struct ScratchCurve {
    KFCurve* curve = KFCurve::Create();
    ~ScratchCurve() { KFCurve::Destroy(curve); }
};

} // namespace

bool Fbx7FileWriter::WriteAnimationObject(FbxObject* object, fbx7::ObjectKind kind)
{
    switch (kind) {
    case fbx7::ObjectKind::AnimationCurve:
        if (object->Is<FbxAnimCurve>())
            return WriteAnimationCurve(static_cast<FbxAnimCurve*>(object));
        break;
    case fbx7::ObjectKind::AnimationCurveNode:
        return WriteAnimationCurveNode(object);
    case fbx7::ObjectKind::AnimationStack:
        return WriteAnimationStack(object);
    case fbx7::ObjectKind::Container:
        if (object->Is<FbxContainer>())
            return WriteContainer(static_cast<FbxContainer*>(object));
        break;
    case fbx7::ObjectKind::SceneReference:
        return WriteSceneReference(object);
    default:
        break;
    }
    // Layers and audio layers: header and properties.
    return WriteRowRecord(object);
}

bool Fbx7FileWriter::WriteAnimationCurve(FbxAnimCurve* curve)
{
    if (curve->KeyGetCount() == 0)
        return true;
    // A refused header has ended the record already: nothing may follow it.
    if (!WriteObjectHeader(curve, fbx7::kAnimationCurve, curve->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    WriteObjectPropertiesReported(curve);

    const bool fbx2011 = FbxFileVersionFromName(GetExportVersion().CStr()) == 201100;
    const int32_t keyVersion = fbx2011 ? kOlderCurveKeyVersion : kCurveKeyVersion;
    const RollKind roll = InvertedRollOfCurve(curve);
    const bool convertTangents = fbx2011 && HasClampedTimeIndependentKey(curve);
    if (roll == RollKind::None && !convertTangents) {
        (void)curve->Store(*stream_, fbx2011);
    } else {
        // What the file needs differs from the caller's keys: store a private copy, so the
        // scene is never touched.
        ScratchCurve copy;
        KFCurve* source = curve->GetKFCurve();
        if (copy.curve && source && copy.curve->CopyFrom(*source, true)) {
            KFCurve& c = *copy.curve;
            for (int32_t k = 0, n = c.GetKeyCount(); k < n; ++k) {
                if (convertTangents && (c.KeyGetTangentMode(k) & kTimeIndependentClamp) == kTimeIndependentClamp) {
                    const int64_t time = c.KeyGetTime(k);
                    const float left = curve->EvaluateLeftDerivative(FbxTimeValue(time));
                    const float right = curve->EvaluateRightDerivative(FbxTimeValue(time));
                    c.KeySetTangentMode(k, kTangentUser);
                    c.KeySetLeftDerivative(k, left);
                    c.KeySetRightDerivative(k, right);
                }
                if (roll == RollKind::Number)
                    c.KeySetValue(k, FbxCharacter::RollKeyForFile(c.KeyGetValue(k)));
                else if (roll == RollKind::Bool)
                    c.KeySetValue(k, FbxCharacter::RollBoolKeyForFile(c.KeyGetValue(k)));
            }
            (void)c.Store(*stream_, false, false, keyVersion);
        } else if (!StatusFailed()) {
            GetStatus().SetCode(FbxReturnStatus::InsufficientMemory);
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteAnimationCurveNode(FbxObject* curveNode)
{
    const RollKind roll = InvertedRollOf(curveNode);
    if (roll == RollKind::None || static_cast<FbxAnimCurveNode*>(curveNode)->GetChannelCount() == 0)
        return WriteRowRecord(curveNode);
    // The channel value of an inverted roll is written inverted and given back bit for bit.
    const FbxPropertyRef channel = static_cast<FbxAnimCurveNode*>(curveNode)->GetChannel(0);
    const double kept = channel.GetDouble();
    const int32_t inherit = channel.GetValueInheritType();
    channel.SetDouble(roll == RollKind::Number ? FbxCharacter::RollValueForFile(kept) : (kept != 0.0 ? 0.0 : 1.0));
    const bool ok = WriteRowRecord(curveNode);
    channel.SetDouble(kept);
    channel.SetValueInheritType(inherit);
    return ok;
}

bool Fbx7FileWriter::WriteAnimationStack(FbxObject* stack)
{
    if (!WriteObjectHeader(stack, fbx7::kAnimationStack, stack->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    WriteObjectPropertiesReported(stack);
    // Files up to FBX 2014 carry the scene thumbnail in every stack too.
    const int32_t version = FbxFileVersionFromName(GetExportVersion().CStr());
    if (version > 0 && version <= 201400 && scene_ && scene_->DocumentInfo())
        WriteThumbnailBlock(scene_->DocumentInfo()->SceneThumbnail());
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteContainer(FbxContainer* container)
{
    if (!WriteObjectHeader(container, fbx7::kContainer, container->GetFbxSubTypeName()))
        return false;
    // A template a read file only named stays a reference: nothing is read from it.
    const bool embed = GetOption(kOptEmbedded, false) && !container->IsTemplateReferenceOnly();
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(container);
    if (embed) {
        // The paths may come from a file we read: like media, only a file inside the document's
        // folders is copied in; any other leaves its record empty.
        // Bytes a read file carried that no folder could take are embedded as they were.
        auto content = [this, container](const char* name, int32_t index) {
            stream_->BeginWriteField(fbx7::kContent);
            if (const FbxByteBuffer* kept = container->KeptTemplateBytes(index)) {
                (void)stream_->WriteEmbeddedBytes(kept->data(), int64_t(kept->size()));
                stream_->EndWriteField();
                return;
            }
            FbxText path;
            const int32_t found = FindEmbeddableFile(container->GetDocument(), FbxText(name), FbxText(), path);
            if (found == kMediaFound)
                (void)stream_->WriteEmbeddedFile(path.CStr(), path.CStr());
            stream_->EndWriteField();
            if (found != kMediaFound && !path.IsEmpty())
                NoteMediaNotEmbedded(path.CStr(), found == kMediaOutside);
        };
        const FbxText templatePath = container->TemplatePath.Get();
        content(templatePath.CStr(), 0);
        if (FbxContainerTemplate* containerTemplate = container->containerTemplate) {
            for (int32_t i = 0, n = containerTemplate->ExtendTemplateCount(); i < n; ++i) {
                if (const FbxText* path = containerTemplate->ExtendTemplatePathAt(i))
                    content(path->CStr(), i + 1);
            }
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteSceneReference(FbxObject* reference)
{
    if (!WriteObjectHeader(reference, fbx7::kSceneReference, reference->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(reference);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}
