// Converting a scene, or the children of one node, to another axis system.

#include "scene/axes.h"

#include "foundation/dyn_array.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/conversion_support.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/conversion_node_collector.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/conversion_root.h"
#include "scene/node/node.h"
#include "scene/scene.h"

namespace {

// Copies all four rows as they are, so the result is a true affine matrix only if the input was
// one, which holds for the conversion matrices used here.
FbxAffineMatrix44 AsAffine(const FbxMatrix44& m)
{
    FbxAffineMatrix44 a;
    for (int r = 0; r < 4; ++r)
        a.SetRow(r, m.GetRow(r));
    return a;
}

FbxVec4 ToVec4(const FbxDouble3& v) { return FbxVec4(v[0], v[1], v[2], 1.0); }
FbxDouble3 ToDouble3(const FbxVec4& v) { return FbxDouble3{{v[0], v[1], v[2]}}; }

// Called after the nodes have changed, so that the evaluator doesn't go on answering from state
// computed before the conversion.
void ResetEvaluation(FbxScene* scene)
{
    if (FbxAnimEvaluator* evaluator = scene ? scene->Evaluator() : nullptr)
        evaluator->ResetEvaluationState();
}

// Changes both the channel's own value and its first curve, so the animated and the plain value
// agree. NegateCurveKeys ignores factors of zero or more, so the curves follow only a negative
// factor.
void ScaleChannels(FbxAnimCurveNode* curveNode, double factor)
{
    for (int32_t channel = 0; channel < 3 && channel < curveNode->GetChannelCount(); ++channel) {
        const FbxPropertyRef value = curveNode->GetChannel(channel);
        value.SetDouble(value.GetDouble() * factor);
        FbxAxes::NegateCurveKeys(curveNode->GetCurve(channel, 0), factor);
    }
}

// Tells whether an entry already occurred earlier in the list. Negating a shared curve node a
// second time would restore its old sign, so callers skip repeats.
bool ListedBefore(FbxAnimCurveNode* const* list, int32_t index)
{
    for (int32_t k = 0; k < index; ++k)
        if (list[k] == list[index])
            return true;
    return false;
}

// Non-zero bounds count even when no flag is set, so bounds that are switched off are converted
// too and are right if they are enabled later.
bool HasLimits(const FbxNode* node)
{
    const FbxLimitsRecord& r = node->GetTransform().GetTranslationLimits();
    for (int i = 0; i < 3; ++i)
        if (r.minimum[i] != 0.0 || r.maximum[i] != 0.0)
            return true;
    return r.flags != 0;
}

// A mirroring conversion cannot live in a rotation: the direct child takes it in a negated
// scaling, and its scaling offset keeps the scaling pivot where it was, at every time of the
// animation: with p the rotation pivot, so' = 2p - so - 2sp.
void MirrorScaling(FbxNode* node, const FbxDynArray<FbxAnimCurveNode*>& scalingCurves)
{
    const FbxDouble3 s = node->lclScaling.Get();
    node->lclScaling.Set(FbxDouble3{{-s[0], -s[1], -s[2]}});
    const int32_t set = FbxNode::kSourcePivot;
    const FbxVec4 p = node->GetRotationPivot(set);
    const FbxVec4 so = node->GetScalingOffset(set);
    const FbxVec4 sp = node->GetScalingPivot(set);
    // Relative to the rotation pivot, the scaling pivot lies at so + sp - p. With p = 1, so = 0
    // and sp = 3 that is 2; the new offset is 2 - 0 - 6 = -4, which gives -4 + 3 - 1 = -2, the
    // exact mirror image. The formula doesn't contain the scale, so it holds for animated scaling
    // too.
    node->SetScalingOffset(set, FbxVec4(2.0 * p[0] - so[0] - 2.0 * sp[0], 2.0 * p[1] - so[1] - 2.0 * sp[1],
                                        2.0 * p[2] - so[2] - 2.0 * sp[2], so[3]));
    for (int32_t i = 0; i < scalingCurves.GetCount(); ++i)
        if (scalingCurves[i] && !ListedBefore(scalingCurves.begin(), i))
            ScaleChannels(scalingCurves[i], -1.0);
    conversion_support::ScaleLimits(node, false, true, -1.0);
}

} // namespace

// Moves each component from the source's up, front and coordinate axis to this system's axis of
// the same role. From Y up, Z front to Z up, -Y front, (1, 2, 3) becomes (1, -3, 2): the up value
// 2 goes to Z, and the front value 3 goes to Y negated.
FbxVec4 FbxAxes::ConvertVector(const FbxVec4& v, const FbxAxes& source) const
{
    FbxVec4 w(0.0, 0.0, 0.0, v[3]);
    w[upAxis_] = v[source.upAxis_] * static_cast<double>(upSign_ * source.upSign_);
    w[frontAxis_] = v[source.frontAxis_] * static_cast<double>(frontSign_ * source.frontSign_);
    w[coordAxis_] = v[source.coordAxis_] * static_cast<double>(coordSign_ * source.coordSign_);
    return w;
}

// --- Scene level -----------------------------------------------------------------------------

bool FbxAxes::ConvertScene(FbxScene* scene) const
{
    // The settings tell which system the scene is in, so they are read first and written last. If
    // the subtree step fails, they still name the old system.
    FbxGlobalSettings* settings = scene ? scene->GlobalSettings() : nullptr;
    if (!settings)
        return false;
    const FbxAxes source = settings->AxisSystem();
    if (Equals(source))
        return true;
    if (!ConvertSubtree(scene->RootNode(), source, false))
        return false;
    // Poses belong to the scene and not to a node, so ConvertSubtree doesn't reach them and the
    // scene-level calls convert them.
    ConvertPoses(scene, ConversionMatrix(source));
    settings->SetAxisSystem(*this);
    return true;
}

bool FbxAxes::ConvertSceneUnderRoot(FbxScene* scene, FbxNode* root) const
{
    FbxGlobalSettings* settings = scene ? scene->GlobalSettings() : nullptr;
    if (!settings || !IsFbxRootNode(root))
        return false;
    const FbxAxes source = settings->AxisSystem();
    if (Equals(source))
        return true;
    const FbxMatrix44 m = ConversionMatrix(source);
    // The root's local transform becomes M times what it was: a fresh root takes M's rotation,
    // one that already carries a conversion keeps it under this one, and a mirroring M lives in
    // the sign of the scaling.
    FbxAffineMatrix44 local;
    local.SetRotationRows(ToVec4(root->lclRotation.Get()));
    local.ScaleRows(ToVec4(root->lclScaling.Get()));
    const FbxAffineMatrix44 converted = AsAffine(m).Multiply(local);
    const FbxVec4 t = AsAffine(m).TransformPoint(ToVec4(root->lclTranslation.Get()));
    // The conversion only permutes axes and changes signs, so a zero result means the translation
    // was already zero and needs no write.
    if (t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0)
        root->lclTranslation.Set(ToDouble3(t));
    root->lclRotation.Set(ToDouble3(converted.GetRotation()));
    root->lclScaling.Set(ToDouble3(converted.GetScaling()));
    // The root now carries the conversion, so this call leaves the direct children's transforms
    // alone and handles what lies below: cut-off scaling, cameras and clusters.
    if (!ConvertSubtree(root, source, true))
        return false;
    ConvertPoses(scene, m);
    settings->SetAxisSystem(*this);
    return true;
}

bool FbxAxes::ConvertChildren(FbxNode* root, const FbxAxes& source) const
{
    // Neither the settings nor the poses are touched; a caller that needs them converted has to do
    // that itself.
    return ConvertSubtree(root, source, false);
}

bool FbxAxes::ConvertSubtree(FbxNode* root, const FbxAxes& source, bool rootCarriesRotation) const
{
    if (!root)
        return false;
    if (Equals(source))
        return true;
    const FbxMatrix44 m = ConversionMatrix(source);
    // Negative when the two systems differ in handedness. Going from the default system to its
    // left-handed twin flips only X, which gives a determinant of -1.
    const bool mirror = m.Determinant() < 0.0;
    if (!rootCarriesRotation) {
        ConversionNodeCollector children;
        children.CollectChildren(root, ConversionNodeCollector::kModeChildren, 0, nullptr);
        const auto& curves = children.TranslationCurveNodes();
        // The curve nodes hold their own channel values and curves apart from the property, so
        // both they and lclTranslation below need the conversion.
        ConvertTranslationCurves(curves.begin(), curves.GetCount(), source);
        for (FbxNode* node : children.Nodes()) {
            node->lclTranslation.Set(ToDouble3(ConvertVector(ToVec4(node->lclTranslation.Get()), source)));
            if (!node->GetRotationActive()) {
                // Pre- and post-rotation and the order take no part while rotation is off:
                // clearing them before switching it on keeps the node's look.
                const FbxVec4 zero(0.0, 0.0, 0.0, 1.0);
                node->SetPreRotation(FbxNode::kSourcePivot, zero);
                node->SetPostRotation(FbxNode::kSourcePivot, zero);
                node->SetRotationOrder(FbxNode::kSourcePivot, 0);
                // Rotation limits the node may carry were not in force: they must not start
                // clamping its rotation now.
                node->GetRotationLimits().flags &= ~FbxLimitsRecord::kMinMaxBits;
                node->SetRotationActive(true);
            }
            if (mirror) {
                // A separate collector per child, so that only this node's scaling curves are
                // negated with its scaling.
                ConversionNodeCollector own;
                own.CollectCurveNodes(node);
                MirrorScaling(node, own.ScalingCurveNodes());
            }
            // Runs after rotation has been switched on and any old inactive pre-rotation cleared,
            // so the conversion is combined only with a pre-rotation that was in force.
            AdjustPreRotation(node, m);
            AdjustRotationOffset(node, m);
            ConvertTranslationLimits(node, m);
        }
    }
    if (mirror) {
        // The mirror sits in the scaling of the root or of its children: "Rrs" nodes that leave
        // that scaling out take it themselves.
        FbxDynArray<FbxNode*> cutOff;
        conversion_support::CollectCutOffRrsNodes(root, rootCarriesRotation, cutOff);
        for (FbxNode* node : cutOff)
            conversion_support::GiveScalingFactor(node, -1.0, true);
    }
    ConversionNodeCollector all;
    // This time the whole subtree is collected: cameras and clusters hold data of their own that a
    // parent's changed transform doesn't convert.
    all.CollectChildren(root, ConversionNodeCollector::kModeRecursive, 0, nullptr);
    for (FbxNode* node : all.Nodes()) {
        ConvertCamera(node, m);
        ConvertClusters(node, m);
    }
    // Comes last, once all the nodes have their new values.
    ResetEvaluation(root->GetScene());
    return true;
}

// --- Helpers ---------------------------------------------------------------------------------

void FbxAxes::ConvertTranslationCurves(FbxAnimCurveNode* const* curveNodes, int32_t count,
                                       const FbxAxes& source) const
{
    if (!curveNodes)
        return;
    for (int32_t n = 0; n < count; ++n) {
        FbxAnimCurveNode* curveNode = curveNodes[n];
        if (!curveNode || ListedBefore(curveNodes, n))
            continue;
        // Only the first three channels stand for axes; any further ones keep their values.
        const int32_t channels = curveNode->GetChannelCount() < 3 ? curveNode->GetChannelCount() : 3;
        FbxVec4 values(0.0, 0.0, 0.0, 0.0);
        // All channels are read before one is written, because the conversion can swap axes and an
        // early write would destroy a value still needed.
        for (int32_t c = 0; c < channels; ++c)
            values[c] = curveNode->GetChannel(c).GetDouble();
        const FbxVec4 converted = ConvertVector(values, source);
        for (int32_t c = 0; c < channels; ++c)
            curveNode->GetChannel(c).SetDouble(converted[c]);

        // All curves are detached before one is attached again. When two axes trade places, a
        // curve moved at once would meet the other one still connected to its target channel.
        FbxAnimCurve* taken[3] = {nullptr, nullptr, nullptr};
        for (int32_t c = 0; c < channels; ++c) {
            taken[c] = curveNode->GetCurve(c, 0);
            if (taken[c])
                curveNode->DisconnectFromChannel(taken[c], c);
        }
        // One entry per role, with the same axis and sign pairing as ConvertVector, so the curves
        // end up where the channel values went. From Y up to Z up with a -Y front, the Y curve
        // moves to Z unchanged and the Z curve moves to Y negated.
        const struct {
            int sourceAxis, targetAxis, sign;
        } moves[3] = {
            {source.upAxis_, upAxis_, upSign_ * source.upSign_},
            {source.frontAxis_, frontAxis_, frontSign_ * source.frontSign_},
            {source.coordAxis_, coordAxis_, coordSign_ * source.coordSign_},
        };
        for (const auto& move : moves) {
            FbxAnimCurve* curve = taken[move.sourceAxis];
            if (!curve)
                continue;
            NegateCurveKeys(curve, move.sign);
            // In front of whatever else the channel holds, so the moved curve animates it.
            if (move.targetAxis < channels)
                curveNode->ConnectToChannel(curve, move.targetAxis, true);
        }
    }
}

// Zero or positive factors leave the curve alone, so a caller can pass a sign of +1 without a
// check. Tangents are scaled along with the values; otherwise the slopes would still point the old
// way between mirrored keys.
void FbxAxes::NegateCurveKeys(FbxAnimCurve* curve, double factor)
{
    if (!curve || factor >= 0.0 || curve->KeyGetCount() <= 0)
        return;
    curve->KeyScaleValueAndTangent(static_cast<float>(factor));
}

void FbxAxes::AdjustPreRotation(FbxNode* node, const FbxMatrix44& conversion)
{
    if (!node)
        return;
    FbxAffineMatrix44 pre;
    pre.SetRotationRows(node->GetPreRotation(FbxNode::kSourcePivot));
    // The conversion goes on the left of the old pre-rotation, so it acts on the already
    // pre-rotated result and the node's animated rotation can stay as it is.
    FbxVec4 angles = AsAffine(conversion).Multiply(pre).GetRotation();
    angles[3] = 1.0;
    node->SetPreRotation(FbxNode::kSourcePivot, angles);
}

void FbxAxes::AdjustRotationOffset(FbxNode* node, const FbxMatrix44& conversion)
{
    if (!node)
        return;
    const FbxAffineMatrix44 m = AsAffine(conversion);
    const FbxVec4 p = node->GetRotationPivot(FbxNode::kSourcePivot);
    const FbxVec4 o = node->GetRotationOffset(FbxNode::kSourcePivot);
    // The pivot itself is not changed, so the offset has to make up for it: the new offset is M(o
    // + p) - p. With M taking (x, y, z) to (x, -z, y), p = (0, 1, 0) and o = 0, it becomes (0, -1,
    // 1), and offset plus pivot is (0, 0, 1), the converted position.
    const FbxVec4 p2 = m.TransformPoint(p);
    const FbxVec4 o2 = m.TransformPoint(o);
    node->SetRotationOffset(FbxNode::kSourcePivot, FbxVec4(o2[0] + p2[0] - p[0], o2[1] + p2[1] - p[1],
                                                           o2[2] + p2[2] - p[2], o[3]));
}

void FbxAxes::ConvertTranslationLimits(FbxNode* node, const FbxMatrix44& conversion)
{
    if (!node || !HasLimits(node))
        return;
    // Works on a copy and stores it only on success; the node's evaluation is then invalidated
    // because the clamping of its translation has changed.
    FbxLimitsRecord converted = node->GetTranslationLimits();
    if (ConvertLimits(converted, conversion)) {
        node->GetTranslationLimits() = converted;
        node->InvalidateEvaluation();
    }
}

void FbxAxes::ConvertCamera(FbxNode* node, const FbxMatrix44& conversion)
{
    FbxNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    if (!attribute || !attribute->Is<FbxCamera>())
        return;
    auto* camera = static_cast<FbxCamera*>(attribute);
    const FbxAffineMatrix44 m = AsAffine(conversion);
    // The up vector is a direction but may go through TransformPoint like the two positions, since
    // the conversion matrix has no translation to add.
    for (const FbxPropertyRef* property : {&camera->position, &camera->upVector, &camera->interestPosition})
        property->SetVector3(ToDouble3(m.TransformPoint(ToVec4(property->Get<FbxDouble3>()))));
}

void FbxAxes::ConvertClusters(FbxNode* node, const FbxMatrix44& conversion)
{
    // The conversion is multiplied in front of the cluster matrices, so that they follow the
    // converted nodes.
    conversion_support::PremultiplyClusterMatrices(node, AsAffine(conversion));
}

void FbxAxes::ConvertPoses(FbxScene* scene, const FbxMatrix44& conversion)
{
    if (!scene)
        return;
    for (int32_t p = 0; p < scene->PoseCount(); ++p) {
        FbxPose* pose = scene->PoseAt(p);
        if (!pose)
            continue;
        // Runs from the end because entries are removed on the way: taking out entry i leaves the
        // indexes below it, which are still to be visited, unchanged.
        for (int32_t i = pose->GetCount() - 1; i >= 0; --i) {
            FbxPoseEntry* entry = pose->GetEntry(i);
            // Entries marked local are skipped; only the others take the conversion.
            if (!entry || entry->local)
                continue;
            const FbxMatrix44 converted = conversion.Multiply(entry->matrix);
            // The node and the converted matrix are held in local variables because the entry is
            // not to be read after Remove.
            FbxNode* node = entry->node;
            if (!node) {
                // An entry whose node is gone cannot be added again: keep it where it is.
                entry->matrix = converted;
                continue;
            }
            pose->Remove(i);
            pose->Add(node, converted, false, true);
        }
    }
}
