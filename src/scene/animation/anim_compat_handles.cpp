/*
 * Wraps legacy curve nodes and keyframe curves in small handles. An empty handle is a normal
 * value: queries on it give null, zero, false or the constant mode and changes do nothing, so
 * lookups can be chained without a check at each step. A node handle works on one CurveNode and
 * hands out further handles for its children, layers and time warp. A curve handle refers to a
 * bare KFCurve or to an FbxAnimCurveKFCurve, and the latter takes precedence.
 */
#include "scene/animation/anim_compat.h"

#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve.h"

// ---- CurveNodeHandle -------------------------------------------------------------------------

CurveNodeHandle CurveNodeHandle::Create(const char* name)
{
    return CurveNodeHandle(CurveNode::Create(name, nullptr, 0, 0));
}

CurveNodeHandle CurveNodeHandle::FromAnimCurveNode(FbxAnimCurveNode* node)
{
    return CurveNodeHandle(node ? node->AcquireLegacyCurveNode(false) : nullptr);
}

CurveNodeHandle CurveNodeHandle::FromTimeWarpCurve(FbxAnimCurve* curve, const char* fallbackName)
{
    // Only a curve of this class is accepted; anything else gives an empty handle before a node is
    // made.
    if (!curve || !curve->Is<FbxAnimCurveKFCurve>())
        return CurveNodeHandle();
    const char* userName = curve->Name();
    if (!userName || !*userName)
        userName = fallbackName;
    CurveNode* node = CurveNode::CreateByTypeName("", userName, "TimeWarp", 0, 0);
    if (!node)
        return CurveNodeHandle();
    node->SetCurve(curve->GetKFCurve(), false);
    // The use is added only once the node exists and holds the curve, so the early returns have
    // nothing to undo.
    node->AddUse();
    return CurveNodeHandle(node);
}

CurveNodeHandle CurveNodeHandle::ReadNew(FbxFieldStream& stream)
{
    return CurveNodeHandle(CurveNode::ReadNewChannel(stream, false, false));
}

CurveNodeHandle CurveNodeHandle::ReadChannel(FbxFieldStream& stream, bool curveOption) const
{
    // Checked before the stream is touched, so an empty handle consumes no input.
    if (!node_)
        return CurveNodeHandle();
    return CurveNodeHandle(CurveNode::ReadChannel(stream, node_, curveOption, true, false));
}

bool CurveNodeHandle::Retrieve(FbxFieldStream& stream) const
{
    return node_ && CurveNode::Retrieve(node_, stream, false, false, false);
}

bool CurveNodeHandle::Store(FbxFieldStream& stream) const
{
    return node_ && CurveNode::Store(node_, stream, false, true, true, "Channel", true, 4005);
}

const char* CurveNodeHandle::GetUserName() const
{
    return node_ ? node_->GetUserName() : nullptr;
}

CurveNodeHandle CurveNodeHandle::GetTimeWarp() const
{
    return CurveNodeHandle(node_ ? node_->GetTimeWarp() : nullptr);
}

CurveNodeHandle CurveNodeHandle::GetLayer(int32_t layerId) const
{
    return CurveNodeHandle(node_ ? node_->GetLayer(layerId) : nullptr);
}

int32_t CurveNodeHandle::GetChildCount() const
{
    return node_ ? node_->GetChildCount() : 0;
}

CurveNodeHandle CurveNodeHandle::GetChild(int32_t index) const
{
    // Compared unsigned: a negative index is out of range too.
    if (!node_ || static_cast<uint32_t>(index) >= static_cast<uint32_t>(node_->GetChildCount()))
        return CurveNodeHandle();
    return CurveNodeHandle(node_->GetChild(index));
}

KFCurve* CurveNodeHandle::GetKFCurve(int32_t index) const
{
    if (!node_)
        return nullptr;
    // -1 means the node's own curve. Other negative values go to GetChild, which turns them down,
    // so they give null.
    if (index == -1)
        return node_->GetCurve();
    CurveNodeHandle child = GetChild(index);
    return child.node_ ? child.node_->GetCurve() : nullptr;
}

void CurveNodeHandle::SetKFCurve(KFCurve* curve, int32_t index) const
{
    if (!node_)
        return;
    // Same index rule as GetKFCurve; an index without a child leaves holder null and nothing is
    // set.
    CurveNode* holder = index == -1 ? node_ : GetChild(index).node_;
    if (holder)
        holder->SetCurve(curve, false);
}

CurveNodeHandle CurveNodeHandle::Find(const char* name) const
{
    if (!node_ || !name)
        return CurveNodeHandle();
    return CurveNodeHandle(node_->Find(name));
}

void CurveNodeHandle::Delete()
{
    if (!node_)
        return;
    // Only a leaf lets go of its curve first, so that CurveNode::Delete does not meet it there.
    if (node_->GetChildCount() == 0)
        node_->SetCurve(nullptr, false);
    CurveNode::Delete(node_);
    // Other handles to the same node are not reset and must not be used after this.
    node_ = nullptr;
}

// ---- CurveHandle -----------------------------------------------------------------------------

CurveHandle CurveHandle::FromKFCurve(KFCurve* curve)
{
    CurveHandle h;
    h.curve_ = curve;
    return h;
}

CurveHandle CurveHandle::FromAnimCurve(FbxObject* object)
{
    CurveHandle h;
    // The class test has to come before the cast, which checks nothing itself.
    if (object && object->Is<FbxAnimCurveKFCurve>())
        h.animCurve_ = static_cast<FbxAnimCurveKFCurve*>(object);
    return h;
}

void CurveHandle::Clear()
{
    curve_ = nullptr;
    animCurve_ = nullptr;
}

KFCurve* CurveHandle::GetKFCurve() const
{
    // Looked up anew on each call, so the handle keeps no pointer that an exchange through
    // SetKFCurve would make stale.
    return animCurve_ ? animCurve_->GetKFCurve() : curve_;
}

float CurveHandle::GetDefaultValue() const
{
    const KFCurve* k = GetKFCurve();
    return k ? k->GetDefaultValue() : 0.0f;
}

void CurveHandle::SetDefaultValue(double value) const
{
    if (KFCurve* k = GetKFCurve())
        k->SetDefaultValue(static_cast<float>(value));
}

int32_t CurveHandle::GetKeyCount() const
{
    if (animCurve_)
        return animCurve_->KeyGetCount();
    return curve_ ? curve_->GetKeyCount() : 0;
}

void CurveHandle::SetKFCurve(KFCurve* curve) const
{
    // A handle on a bare keyframe curve ignores the call; its own pointer is not replaced.
    if (animCurve_)
        animCurve_->SetKFCurve(curve);
}

int32_t CurveHandle::GetPreExtrapolation() const
{
    if (animCurve_)
        return animCurve_->GetPreExtrapolation();
    return curve_ ? curve_->GetPreExtrapolation() : KFCURVE_EXTRAPOLATION_CONSTANT;
}

int32_t CurveHandle::GetPreExtrapolationCount() const
{
    if (animCurve_)
        return animCurve_->GetPreExtrapolationCount();
    return curve_ ? curve_->GetPreExtrapolationCount() : 0;
}

int32_t CurveHandle::GetPostExtrapolation() const
{
    if (animCurve_)
        return animCurve_->GetPostExtrapolation();
    return curve_ ? curve_->GetPostExtrapolation() : KFCURVE_EXTRAPOLATION_CONSTANT;
}

int32_t CurveHandle::GetPostExtrapolationCount() const
{
    if (animCurve_)
        return animCurve_->GetPostExtrapolationCount();
    return curve_ ? curve_->GetPostExtrapolationCount() : 0;
}

void CurveHandle::Destroy()
{
    if (animCurve_)
        animCurve_->Dispose();
    else if (curve_)
        KFCurve::Destroy(curve_);
    // Drops the pointer to the object just ended, so a second Destroy does nothing.
    Clear();
}
