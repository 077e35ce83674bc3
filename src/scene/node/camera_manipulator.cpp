/*
 * Turns pointer movement into a new camera placement held in member variables, and carries that
 * placement over to the camera separately. BeginManipulation freezes the axes and start position
 * of a gesture, and NotifyManipulation applies each pointer increment to the state. Framing
 * computes a new goal in the same state. Update then compares the state with the camera's own
 * values and writes either the goal itself or a blended step towards it. Attaching a camera runs
 * through the property notifications, which save its placement, align it and reload the state, so
 * Reset or an attach has to precede a gesture.
 */
#include "scene/node/camera_manipulator.h"

#include "object/object_filter.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/property_table_builder.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>

FBX_OBJECT_IMPLEMENT(FbxCameraManipulator);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
// Shared by vector comparisons, pointer increments in pixels, zoom differences and the slope test
// in framing, so changing it shifts all of these at once.
constexpr double kTolerance = 1e-6;
// Zoom steps are proportional to the current zoom, so a zoom of 0 could never grow again: 0 + k *
// 0 / 1000 stays 0. The floor keeps it recoverable.
constexpr double kMinimumZoom = 0.001;

constexpr FbxPropertyRow Row(const char* name, Type type, Kind kind, double value)
{
    return FbxPropertyRow{name, -1, type, kind, {value, 0.0, 0.0, 0.0}, nullptr, kMember, nullptr};
}

// Pairs a row with the member that receives the built property, so one loop can create them all
// through a pointer to member.
struct ManipulatorProperty {
    FbxPropertyRef FbxCameraManipulator::*member;
    FbxPropertyRow row;
};

// Table order is creation order, because ConstructProperties walks it from top to bottom. Keep it
// in step with the member order in the class.
const ManipulatorProperty kProperties[] = {
    {&FbxCameraManipulator::camera, Row("Camera", Type::Object, Kind::None, 0)},
    {&FbxCameraManipulator::viewportWidth, Row("ViewportWidth", Type::Float, Kind::Number, 0)},
    {&FbxCameraManipulator::viewportHeight, Row("ViewportHeight", Type::Float, Kind::Number, 0)},
    {&FbxCameraManipulator::smooth, Row("Smooth", Type::Bool, Kind::Bool, 1)},
    {&FbxCameraManipulator::smoothSpeed, Row("SmoothSpeed", Type::Number, Kind::Number, 10)},
    {&FbxCameraManipulator::invertX, Row("InvertX", Type::Bool, Kind::Bool, 0)},
    {&FbxCameraManipulator::invertY, Row("InvertY", Type::Bool, Kind::Bool, 0)},
    {&FbxCameraManipulator::restore, Row("Restore", Type::Bool, Kind::Bool, 0)},
};

// Each of the four components within e.
bool Within(const FbxVec4& a, const FbxVec4& b, double e)
{
    // The negated form makes a NaN component fail the test; writing it as a difference greater
    // than e would let NaN count as equal.
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) <= e))
            return false;
    return true;
}

bool IsZero4(const FbxVec4& v) { return Within(v, FbxVec4(0.0, 0.0, 0.0, 0.0), kTolerance); }

// Also used for Euler angles. The fixed w of 1 matters because Within compares w too, so both
// sides of a comparison need the same one.
FbxVec4 PointOf(const FbxDouble3& d) { return FbxVec4(d[0], d[1], d[2], 1.0); }

FbxVec4 Normalised(FbxVec4 v)
{
    v.Normalize();
    return v;
}

FbxAffineMatrix44 EulerRotation(const FbxVec4& angles)
{
    FbxAffineMatrix44 m;
    m.SetRotationRows(angles);
    return m;
}

// Compare-form write of a vector property, then the same values into its curve node in the
// current layer, so an animated property keeps what was written.
void WriteVector(const FbxPropertyRef& property, const FbxVec4& v, bool withCurveNode = true)
{
    if (!property.IsValid())
        return;
    FbxDouble3 value{{v[0], v[1], v[2]}};
    if (!(property.GetVector3() == value))
        property.SetVector3(value);
    // The channels below are written even if the property already held the value, since the curve
    // node may hold something else. SetTargetPosition passes false for the camera's own interest
    // position.
    if (!withCurveNode)
        return;
    if (FbxAnimCurveNode* curveNode = property.GetCurveNodeOfCurrentLayer(false))
        for (int32_t i = 0; i < 3; ++i)
            curveNode->SetChannelValue(i, v[i]);
}

// The zoom factor an orthographic dolly leaves, never below the minimum.
double ClampZoom(double zoom) { return zoom > kMinimumZoom ? zoom : kMinimumZoom; }

} // namespace

// --- Object operations ---------------------------------------------------------------------------

void FbxCameraManipulator::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    SetFlags(FbxObjectFlagSavable, false);
    // Works with no camera attached: GetCamera returns null and the placement getters then give
    // zero vectors.
    Reset();
}

void FbxCameraManipulator::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    // Each property is built as a table of one row, so the output reference lands directly in its
    // own member.
    for (const ManipulatorProperty& property : kProperties)
        FbxBuildProperties(this, &property.row, 1, forTemplate, &(this->*property.member));
}

void FbxCameraManipulator::Destruct(bool recursive)
{
    // During the manager's teardown the camera may already be gone.
    if (!FbxIsDestroyingAll() && restore.GetBool())
        RestorePlacement();
    // The base call comes last because the restore above finds the camera through the Camera
    // property and its link.
    FbxObject::Destruct(recursive);
}

bool FbxCameraManipulator::ConnectNotify(const FbxConnectEvent& event)
{
    // Only a request to connect something to the Camera property is examined; every other event
    // goes straight to the base class.
    if (event.kind == FbxConnectEvent::ConnectRequest && event.side == 0 && event.source && event.destination &&
        camera.IsValid() && *event.destination == camera) {
        FbxObject* owner = event.source->GetOwner();
        // The source must be the camera object itself, that is its root property, and not one of
        // the camera's other properties.
        if (owner && owner->Is<FbxCamera>() && *event.source == owner->RootProperty()) {
            FbxCamera* candidate = static_cast<FbxCamera*>(owner);
            if (candidate->roll.GetCurveNodeOfCurrentLayer(false))
                return false;
            // A camera without a node passes: the chain walk returns false for null.
            if (IsNodeChainAnimated(candidate->GetNode(0)))
                return false;
        }
    }
    return FbxObject::ConnectNotify(event);
}

bool FbxCameraManipulator::PropertyNotify(int32_t kind, const FbxPropertyRef& property)
{
    // At the set request the old camera is still linked, so it can get its placement back. After
    // the set the order matters: SavePlacement must read the rotation before AlignCamera changes
    // it, and Reset must come last so the state picks up the aligned orientation.
    if (camera.IsValid() && property == camera) {
        if (kind == FbxPropertyNotifySetRequest && restore.GetBool()) {
            RestorePlacement();
        } else if (kind == FbxPropertyNotifySet) {
            SavePlacement();
            AlignCamera();
            Reset();
        }
    }
    return FbxObject::PropertyNotify(kind, property);
}

bool FbxCameraManipulator::SetCamera(FbxCamera* newCamera)
{
    if (!camera.IsValid() || !camera.NotifySetRequest())
        return false;
    // The old camera is unlinked before the new one is tried, so a refused camera leaves none
    // attached. The value-set notice is sent in that case too, which lets the state be reloaded
    // for the empty property.
    camera.UnlinkAllSources();
    bool linked = !newCamera || camera.LinkSource(newCamera);
    camera.NotifyValueSet();
    return linked;
}

void FbxCameraManipulator::SavePlacement()
{
    // Saved whether or not Restore is on, because ComputeFramingPosition also takes its direction
    // for a non-perspective camera from these values.
    savedPosition_ = GetCameraPosition();
    savedRotation_ = GetCameraRotation();
    savedInterest_ = GetTargetPosition();
}

void FbxCameraManipulator::RestorePlacement()
{
    SetCameraPosition(savedPosition_);
    SetCameraRotation(savedRotation_);
    SetTargetPosition(savedInterest_);
}

// --- Camera placement ----------------------------------------------------------------------------

FbxCamera* FbxCameraManipulator::GetCamera() const
{
    if (!camera.IsValid())
        return nullptr;
    // The first source is used only if it really is a camera, which is what makes the static_cast
    // valid.
    FbxObject* source = camera.SourceObjectAtUnfiltered(0);
    return source && source->Is<FbxCamera>() ? static_cast<FbxCamera*>(source) : nullptr;
}

FbxNode* FbxCameraManipulator::GetCameraNode() const
{
    FbxCamera* cam = GetCamera();
    // A camera shared by several nodes is moved through its first node only.
    return cam ? cam->GetNode(0) : nullptr;
}

FbxNode* FbxCameraManipulator::GetTargetNode() const
{
    FbxNode* node = GetCameraNode();
    return node ? node->GetLookAtNode() : nullptr;
}

FbxNode* FbxCameraManipulator::GetUpTargetNode() const
{
    FbxNode* node = GetCameraNode();
    return node ? node->GetUpVectorNode() : nullptr;
}

FbxVec4 FbxCameraManipulator::GetCameraPosition() const
{
    FbxNode* node = GetCameraNode();
    // This is the local translation, not a global position. Without a node w is 0 instead of 1, so
    // the result differs from a camera standing at the origin.
    return node ? PointOf(node->lclTranslation.Get()) : FbxVec4(0.0, 0.0, 0.0, 0.0);
}

void FbxCameraManipulator::SetCameraPosition(const FbxVec4& position)
{
    if (FbxNode* node = GetCameraNode())
        WriteVector(node->lclTranslation, position);
}

FbxVec4 FbxCameraManipulator::GetCameraRotation() const
{
    FbxNode* node = GetCameraNode();
    return node ? PointOf(node->lclRotation.Get()) : FbxVec4(0.0, 0.0, 0.0, 0.0);
}

void FbxCameraManipulator::SetCameraRotation(const FbxVec4& rotation)
{
    if (FbxNode* node = GetCameraNode())
        WriteVector(node->lclRotation, rotation);
}

FbxVec4 FbxCameraManipulator::GetTargetPosition() const
{
    FbxCamera* cam = GetCamera();
    if (!cam)
        return FbxVec4(0.0, 0.0, 0.0, 0.0);
    // A look-at node takes precedence over the camera's own interest position. SetTargetPosition
    // makes the same choice, so what is written there is what is read here.
    if (FbxNode* target = GetTargetNode())
        return PointOf(target->lclTranslation.Get());
    return PointOf(cam->interestPosition.GetVector3());
}

void FbxCameraManipulator::SetTargetPosition(const FbxVec4& position)
{
    FbxCamera* cam = GetCamera();
    if (!cam)
        return;
    if (FbxNode* target = GetTargetNode())
        WriteVector(target->lclTranslation, position);
    else
        WriteVector(cam->interestPosition, position, false);
}

FbxVec4 FbxCameraManipulator::GetUpTargetPosition() const
{
    FbxNode* upTarget = GetUpTargetNode();
    return upTarget ? PointOf(upTarget->lclTranslation.Get()) : FbxVec4(0.0, 0.0, 0.0, 0.0);
}

void FbxCameraManipulator::SetUpTargetPosition(const FbxVec4& position)
{
    if (FbxNode* upTarget = GetUpTargetNode())
        WriteVector(upTarget->lclTranslation, position);
}

FbxAffineMatrix44 FbxCameraManipulator::GetCameraOrientation() const
{
    // The orientation is the local rotation R times the post rotation P. SetCameraOrientation
    // stores O * P⁻¹ as R, so reading back gives (O * P⁻¹) * P = O. Change the two methods
    // together.
    FbxAffineMatrix44 r = EulerRotation(GetCameraRotation());
    if (FbxNode* node = GetCameraNode())
        r = r.Multiply(EulerRotation(PointOf(node->postRotation.Get())));
    return r;
}

void FbxCameraManipulator::SetCameraOrientation(const FbxAffineMatrix44& orientation)
{
    FbxAffineMatrix44 q = orientation;
    if (FbxNode* node = GetCameraNode())
        q = q.Multiply(EulerRotation(PointOf(node->postRotation.Get())).Inverse());
    SetCameraRotation(q.EulerFromRows());
}

// --- Actions -------------------------------------------------------------------------------------

bool FbxCameraManipulator::IsPerspective() const
{
    FbxCamera* cam = GetCamera();
    return cam && cam->projectionType.GetInteger() == FbxCamera::Perspective;
}

bool FbxCameraManipulator::IsOrthogonal() const
{
    FbxCamera* cam = GetCamera();
    return cam && cam->projectionType.GetInteger() == FbxCamera::Orthogonal;
}

void FbxCameraManipulator::Reset()
{
    // Any running gesture ends here, because its frozen axes and start position would no longer
    // match the reloaded state.
    action_ = ActionNone;
    beginX_ = beginY_ = beginZ_ = 0.0f;
    lastX_ = lastY_ = lastZ_ = 0.0f;
    beginPosition_ = FbxVec4(0.0, 0.0, 0.0, 0.0);
    sideAxis_ = upAxis_ = viewAxis_ = FbxVec4(0.0, 0.0, 0.0, 0.0);
    upsideDown_ = false;
    FbxCamera* cam = GetCamera();
    zoom_ = cam ? cam->orthoZoom.GetDouble() : 0.0;
    position_ = GetCameraPosition();
    interest_ = GetTargetPosition();
    upTarget_ = GetUpTargetPosition();
    orientation_ = GetCameraOrientation();
}

void FbxCameraManipulator::BeginManipulation(int32_t action, float x, float y)
{
    // Cleared first, so that without a camera no action is left running and NotifyManipulation
    // ignores the pointer.
    action_ = ActionNone;
    FbxCamera* cam = GetCamera();
    if (!cam)
        return;
    action_ = action;
    beginX_ = lastX_ = x;
    beginY_ = lastY_ = y;
    beginZ_ = lastZ_ = 0.0f;
    // ForwardStep measures against this start position for the whole gesture, so it can tell when
    // a step has crossed the interest point.
    beginPosition_ = position_;
    // Row 2 is side, row 1 up and row 0 view, the layout ComputeFrameMatrix writes. The copies
    // stay fixed during the gesture.
    sideAxis_ = orientation_.GetRow(2);
    upAxis_ = orientation_.GetRow(1);
    viewAxis_ = orientation_.GetRow(0);
    int32_t type = cam->projectionType.GetInteger();
    if (type == FbxCamera::Orthogonal && action_ == ActionOrbit) {
        // An orthographic view has nothing to orbit around: it pans and zooms instead.
        action_ = ActionFreePan;
    } else if (type == FbxCamera::Perspective && action_ == ActionOrbit) {
        // This test needs the camera's own up row, so it comes before upAxis_ is replaced by the
        // camera's up vector. The flag is held for the whole gesture, so the horizontal drag does
        // not flip direction when the orbit passes over the top.
        upsideDown_ = upAxis_.DotProduct(FbxVec4(0.0, 1.0, 0.0, 0.0)) < 0.0;
        upAxis_ = PointOf(cam->upVector.GetVector3());
    }
}

FbxVec4 FbxCameraManipulator::ForwardStep(const FbxVec4& step) const
{
    // u points from the gesture's start to the interest point, w from the new position to it. With
    // the interest at x = 0 and a start at x = 10, a step to 0.4 leaves a length under 1, and a
    // step to -3 gives a dot product of -30; both end at x = 1.
    FbxVec4 n = position_.Add(step);
    FbxVec4 u = interest_.Sub(beginPosition_);
    FbxVec4 w = interest_.Sub(n);
    // Never closer than one unit to the interest point, never past it.
    if (w.Length() < 1.0 || u.DotProduct(w) < 0.0)
        n = interest_.Sub(Normalised(u));
    return n;
}

void FbxCameraManipulator::NotifyManipulation(float x, float y, float z)
{
    FbxCamera* cam = GetCamera();
    if (!cam || action_ == ActionNone)
        return;
    double dx = static_cast<double>(x - lastX_);
    double dy = static_cast<double>(y - lastY_);
    double dz = static_cast<double>(z - lastZ_);
    // Returning here leaves the last pointer position unchanged, so movements below the tolerance
    // add up until they count. A NaN increment fails these comparisons and is caught by the next
    // test.
    if (std::fabs(dx) <= kTolerance && std::fabs(dy) <= kTolerance && std::fabs(dz) <= kTolerance)
        return;
    // A pointer position that is not a number would poison the whole state.
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dz))
        return;
    if (invertX.GetBool())
        dx = -dx;
    if (invertY.GetBool())
        dy = -dy;

    // Copies, because the scaling below applies to this one event and must not build up in the
    // frozen axes.
    FbxVec4 s = sideAxis_;
    FbxVec4 u = upAxis_;
    FbxVec4 v = viewAxis_;
    int32_t type = cam->projectionType.GetInteger();
    bool perspective = type == FbxCamera::Perspective;
    bool orthogonal = type == FbxCamera::Orthogonal;
    bool hasUpTarget = GetUpTargetNode() != nullptr;
    // Orbit turns by angles and needs no distance scale. For the others the view step grows with
    // the distance, within 0.01 to 1000 per pixel: distance 500 gives 0.5, distance 5 gives 0.01.
    if (action_ != ActionOrbit) {
        double dist = interest_.Sub(position_).Length();
        double scale = dist / 1000.0 >= 1000.0 ? 1000.0 : std::max(dist / 1000.0, 0.01);
        v = v.MulScalar(scale);
        if (perspective) {
            // A pan step is one viewport width per interest distance; without a viewport size
            // there is nothing to scale by, and the pointer does not pan.
            double width = viewportWidth.GetDouble();
            // At distance 100 and width 800 a pixel pans 0.125 units. The width scales the
            // vertical direction too.
            double perPixel = std::isfinite(width) && width > 0.0 ? dist / width : 0.0;
            s = s.MulScalar(perPixel);
            u = u.MulScalar(perPixel);
        }
    }

    switch (action_) {
    case ActionOrbit: {
        // The horizontal turn is reversed for an upside-down camera, so the picture keeps
        // following the pointer.
        if (!upsideDown_)
            dx = -dx;
        // A third of an angle unit per pixel, so a drag of 30 gives 10. The vertical turn uses the
        // live side row, which moves with the orbit, while the horizontal one uses the up axis
        // fixed at the start.
        FbxQuat q1 = FbxQuat::FromAxisAngle(orientation_.GetRow(2), dy / 3.0);
        FbxQuat q2 = FbxQuat::FromAxisAngle(u, dx / 3.0);
        FbxAffineMatrix44 m;
        m.SetRotationRowsQuat(q2.Multiply(q1));
        // Rotating the offset from the interest point keeps the distance. The up target and the
        // orientation get the same rotation, so the camera keeps its view of the interest point.
        position_ = interest_.Add(m.TransformPoint(position_.Sub(interest_)));
        if (hasUpTarget)
            upTarget_ = interest_.Add(m.TransformPoint(upTarget_.Sub(interest_)));
        orientation_ = m.Multiply(orientation_);
        break;
    }
    case ActionDolly: {
        // Vertical and horizontal drags both count, with opposite signs, so equal movement in x
        // and y cancels out.
        double k = dy - dx;
        if (perspective) {
            FbxVec4 n = ForwardStep(v.MulScalar(k));
            if (!Within(n, position_, kTolerance)) {
                FbxVec4 moved = n.Sub(position_);
                position_ = n;
                if (hasUpTarget)
                    upTarget_ = upTarget_.Add(moved);
            }
        } else {
            // Without perspective only the zoom changes and the position stays. The step is
            // relative: zoom 2 with k = 100 becomes 2.2.
            zoom_ = ClampZoom(zoom_ + k * zoom_ / 1000.0);
        }
        break;
    }
    case ActionPan: {
        FbxVec4 p = s.MulScalar(dx).Add(u.MulScalar(dy));
        if (orthogonal)
            p = p.MulScalar(zoom_);
        // Camera and interest point shift by the same vector, so view direction and distance are
        // kept.
        position_ = position_.Add(p);
        interest_ = interest_.Add(p);
        if (hasUpTarget)
            upTarget_ = upTarget_.Add(p);
        break;
    }
    case ActionFreePan: {
        FbxVec4 p = s.MulScalar(dx).Add(u.MulScalar(dy));
        if (perspective) {
            FbxVec4 step = v.MulScalar(-dz);
            // Measured from the position and interest before the pan is added. The pan then moves
            // both, while the step moves only the camera and so changes the distance.
            FbxVec4 n = ForwardStep(step);
            step = Within(n, position_, kTolerance) ? FbxVec4(0.0, 0.0, 0.0, 0.0) : n.Sub(position_);
            position_ = position_.Add(p).Add(step);
            interest_ = interest_.Add(p);
            if (hasUpTarget)
                upTarget_ = upTarget_.Add(p).Add(step);
        } else {
            // The zoom is updated before the pan uses it: zoom 2 with dz = 100 becomes 1.8, and
            // the pan is scaled by 1.8.
            zoom_ = ClampZoom(zoom_ - dz * zoom_ / 1000.0);
            p = p.MulScalar(zoom_);
            position_ = position_.Add(p);
            interest_ = interest_.Add(p);
            upTarget_ = upTarget_.Add(p);
        }
        break;
    }
    default:
        break;
    }
    // Advanced even if the step was cut short at the interest point or the minimum zoom, so
    // dragging back takes effect at once.
    lastX_ = x;
    lastY_ = y;
    lastZ_ = z;
}

void FbxCameraManipulator::DoAction(int32_t action, float x, float y, float z)
{
    // Starting at (0, 0) makes the arguments themselves the increments; the invert settings still
    // apply. A gesture already in progress is replaced and ended.
    BeginManipulation(action, 0.0f, 0.0f);
    NotifyManipulation(x, y, z);
    action_ = ActionNone;
}

// --- Update --------------------------------------------------------------------------------------

void FbxCameraManipulator::Update(const FbxTimeValue& elapsed)
{
    FbxCamera* cam = GetCamera();
    if (!cam)
        return;
    FbxVec4 cp = GetCameraPosition();
    FbxVec4 ci = GetTargetPosition();
    double cz = cam->orthoZoom.GetDouble();
    // State arithmetic may leave another w behind, and Within compares it, so all four points are
    // brought to 1 first.
    position_[3] = interest_[3] = cp[3] = ci[3] = 1.0;
    // Orientation and up target are not compared; an orbit shows up here through the position it
    // moves.
    if (Within(cp, position_, kTolerance) && Within(ci, interest_, kTolerance) && std::fabs(cz - zoom_) <= kTolerance)
        return;

    bool hasUpTarget = GetUpTargetNode() != nullptr;
    bool orthogonal = cam->projectionType.GetInteger() == FbxCamera::Orthogonal;
    FbxAffineMatrix44 o = GetCameraOrientation();
    FbxVec4 cu = hasUpTarget ? GetUpTargetPosition() : FbxVec4(0.0, 0.0, 0.0, 0.0);

    // Each smoothed step covers only a fraction of what is left, so it would approach the goal
    // without reaching it. Close enough, it jumps the rest. An elapsed time of zero also jumps.
    bool snap = !smooth.GetBool() || elapsed.Get() == 0 ||
                (Within(cp, position_, 0.01) && Within(ci, interest_, 0.01) && std::fabs(cz - zoom_) <= 0.00001);
    if (snap) {
        o = orientation_;
        cp = position_;
        ci = interest_;
        if (hasUpTarget)
            cu = upTarget_;
        if (orthogonal)
            cz = zoom_;
    } else {
        // At the default speed of 10, 0.02 seconds gives t = 0.2 and 0.5 seconds gives 5, cut to
        // 1. A negative time counts as positive, and the negated test turns NaN into 1.
        double t = std::fabs(elapsed.GetSecondDouble() * smoothSpeed.GetDouble());
        if (!(t < 1.0))
            t = 1.0;
        FbxVec4 a = cp.Sub(ci);
        FbxVec4 b = position_.Sub(interest_);
        // Parallel offsets from interest to camera leave no turn to blend: the camera moves in a
        // straight line and keeps its present orientation.
        if (Within(a.CrossProduct(b), FbxVec4(0.0, 0.0, 0.0, 1.0), kTolerance)) {
            cp = cp.Add(position_.Sub(cp).MulScalar(t));
            if (hasUpTarget)
                cu = cu.Add(upTarget_.Sub(cu).MulScalar(t));
        } else {
            FbxAffineMatrix44 turned = o.Slerp(orientation_, t);
            // d is the rotation from the present orientation to the blended one. Applied to the
            // offset, it swings the camera around the interest point on an arc instead of cutting
            // across.
            FbxAffineMatrix44 d = turned.Multiply(o.Inverse());
            o = turned;
            cp = ci.Add(d.TransformPoint(a));
            if (hasUpTarget)
                cu = ci.Add(d.TransformPoint(cu.Sub(ci)));
            double la = a.Length(), lb = b.Length();
            // The arc keeps the old distance, so it is corrected here. From 10 to 6 with t = 0.5
            // the step is 2 towards the interest point, leaving 8; a larger goal distance makes
            // the step negative and moves away.
            if (std::fabs(lb - la) > kTolerance) {
                FbxVec4 step = Normalised(ci.Sub(cp)).MulScalar((la - lb) * t);
                cp = cp.Add(step);
                if (hasUpTarget)
                    cu = cu.Add(step);
            }
            if (!Within(ci, interest_, kTolerance)) {
                FbxVec4 g = interest_.Sub(ci);
                FbxVec4 step = Normalised(g).MulScalar(g.Length() * t);
                cp = cp.Add(step);
                if (hasUpTarget)
                    cu = cu.Add(step);
            }
        }
        // Moved only now, because the turn and the distance step above pivot around the old
        // interest point.
        ci = ci.Add(interest_.Sub(ci).MulScalar(t));
        if (orthogonal)
            cz += (zoom_ - cz) * t;
    }

    // Only the camera is written. The state remains the goal, and the next Update continues from
    // the values stored here.
    SetCameraOrientation(o);
    SetCameraPosition(cp);
    SetTargetPosition(ci);
    if (hasUpTarget)
        SetUpTargetPosition(cu);
    if (orthogonal && cam->orthoZoom.GetDouble() != cz)
        cam->orthoZoom.SetDouble(cz);
}

// --- Framing -------------------------------------------------------------------------------------

bool FbxCameraManipulator::Frame(bool selectedOnly, const FbxTimeValue& time)
{
    FbxScene* scene = GetScene();
    if (!scene || !GetCamera())
        return false;
    FbxVec4 minimum, maximum, centre;
    if (!scene->ComputeBoundingBox(minimum, maximum, centre, selectedOnly, time))
        return false;
    // Shifts the camera by the same amount as the interest, so the viewing direction is kept. With
    // interest (0, 0, 0), position (0, 0, 10) and centre (5, 0, 0) the start is (5, 0, 10).
    FbxVec4 start = position_.Add(centre.Sub(interest_));
    FbxVec4 p = ComputeFramingPosition(minimum, maximum, centre, start, orientation_, time);
    // Taken before position_ is overwritten, since the up target has to move by the same amount.
    FbxVec4 delta = p.Sub(position_);
    interest_ = centre;
    position_ = p;
    if (GetUpTargetNode())
        upTarget_ = upTarget_.Add(delta);
    return true;
}

FbxVec4 FbxCameraManipulator::ComputeFramingPosition(const FbxVec4& mn, const FbxVec4& mx, const FbxVec4& c,
                                                     const FbxVec4& start, const FbxAffineMatrix44& orientation,
                                                     const FbxTimeValue& time)
{
    // Points from the centre towards the camera. If the two coincide, the x axis stands in, so
    // there is still a direction to back away along.
    FbxVec4 dir = start.Sub(c);
    if (IsZero4(dir))
        dir[0] = 1.0;
    else
        dir.Normalize();
    const FbxVec4 corners[8] = {
        FbxVec4(mn[0], mn[1], mn[2], 1.0), FbxVec4(mx[0], mn[1], mn[2], 1.0), FbxVec4(mx[0], mx[1], mn[2], 1.0),
        FbxVec4(mn[0], mx[1], mn[2], 1.0), FbxVec4(mn[0], mn[1], mx[2], 1.0), FbxVec4(mx[0], mn[1], mx[2], 1.0),
        FbxVec4(mx[0], mx[1], mx[2], 1.0), FbxVec4(mn[0], mx[1], mx[2], 1.0),
    };
    FbxCamera* cam = GetCamera();
    if (!cam)
        return FbxVec4(0.0, 0.0, 0.0, 0.0);
    bool perspective = cam->projectionType.GetInteger() == FbxCamera::Perspective;
    if (!perspective)
        dir = Normalised(savedPosition_.Sub(savedInterest_));

    double fov = cam->ComputeFieldOfView(FbxEvaluateNumberAt(cam->focalLength, time));
    // Half the view angle, in the radians std::tan expects below.
    double half = fov * 0.008726646259971648;
    double aspect = cam->filmAspectRatio.GetDouble();
    // Film values come from files: a ratio that is not a positive number counts as square.
    if (!(std::isfinite(aspect) && aspect > 0.0))
        aspect = 1.0;
    double nearDistance = FbxEvaluateNumberAt(cam->nearPlane, time);
    double farDistance = FbxEvaluateNumberAt(cam->farPlane, time);

    // The box is measured relative to its centre and in the camera's axes, so the extents follow
    // the view instead of the world axes.
    FbxAffineMatrix44 inverse = orientation.Inverse();
    FbxVec4 dc = inverse.TransformPoint(dir);
    double dmax = -HUGE_VAL, dmin = HUGE_VAL;
    double rmin[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double rmax[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const FbxVec4& corner : corners) {
        FbxVec4 q = inverse.TransformPoint(corner.Sub(c));
        // Depth along the direction to the camera: dmax belongs to the corner nearest the camera,
        // dmin to the farthest. The remainder across that direction gives the visible extent.
        double dk = dc.DotProduct(q);
        dmax = std::max(dmax, dk);
        dmin = std::min(dmin, dk);
        FbxVec4 r = OrthogonalComponent(q, dc);
        for (int axis = 0; axis < 3; ++axis) {
            rmin[axis] = std::min(rmin[axis], r[axis]);
            rmax[axis] = std::max(rmax[axis], r[axis]);
        }
    }
    double j = perspective ? 1.0 / aspect : aspect;
    double ry = j * std::fabs(rmax[1] - rmin[1]);
    double rx = j * std::fabs(rmax[0] - rmin[0]);
    double rz = j * std::fabs(rmax[2] - rmin[2]);
    // The diagonal of the scaled extents. With aspect 2 in perspective, extents of 3 and 4 become
    // 1.5 and 2 and give 2.5; a slope of 0.5 then puts the camera at distance 5.
    double ext = std::sqrt(ry * ry + rx * rx + rz * rz);

    // The extent seen under half the view angle: the tangent of that angle. Without a usable
    // angle the camera stands one extent away.
    double slope = std::tan(half);
    double dist = std::isfinite(slope) && slope > kTolerance ? ext / slope : ext;
    // Backs off if a corner would lie before the near plane. With near 10, distance 12 and dmax 5,
    // the nearest corner is at 7, so the distance becomes 32.
    if (nearDistance > dist - dmax || nearDistance > dist - dmin)
        dist += 2.0 * nearDistance;
    // Pulls in only if both the nearest and the farthest corner lie beyond the far plane.
    if (dist - dmax > farDistance && dist - dmin > farDistance)
        dist -= 2.0 * nearDistance;
    if (dist < 0.0)
        dist = nearDistance;
    // Changes the state even when this method is called on its own: an extent of 500 sets the zoom
    // to 0.5.
    if (!perspective)
        zoom_ = ext * 0.001;
    return c.Add(dir.MulScalar(dist));
}

void FbxCameraManipulator::FrameScreenPosition(float x, float y, bool cull, const FbxTimeValue& time,
                                               FbxRayPicker picker)
{
    FbxScene* scene = GetScene();
    FbxCamera* cam = GetCamera();
    if (!scene || !cam)
        return;
    if (!picker)
        picker = [](FbxNode* node, FbxVec4& hit, const FbxVec4& origin, const FbxVec4& direction, bool cull,
                    const FbxTimeValue& time) { return node->IntersectRay(hit, origin, direction, cull, time); };
    FbxVec4 ray = cam->ComputeScreenToWorld(x, y, viewportWidth.GetFloat(), viewportHeight.GetFloat(), time);
    FbxNode* root = scene->RootNode();
    FbxObjectFilter nodes = FbxObjectFilter::ByClass(FbxNode::ClassId);
    const FbxPropertyRef& members = scene->RootProperty();
    bool found = false;
    // Starting with the present interest makes a search without a hit end at the tolerance test
    // below, leaving the state alone.
    FbxVec4 chosen = interest_;
    double best = 0.0;
    for (int32_t i = 0, n = members.SourceObjectCount(nodes); i < n; ++i) {
        FbxNode* node = static_cast<FbxNode*>(members.SourceObjectAt(nodes, i));
        if (!node || node == root || !node->show.Get())
            continue;
        FbxVec4 hit;
        if (!picker(node, hit, position_, ray, cull, time))
            continue;
        double distance = hit.Sub(position_).Length();
        // The first hit is taken at any distance; later ones must be strictly nearer, so a tie
        // keeps the earlier node.
        if (!found || distance < best) {
            chosen = hit;
            best = distance;
            found = true;
        }
    }
    if (Within(chosen, interest_, kTolerance))
        return;
    // The same shift for interest and camera keeps direction and distance, so the view slides to
    // the picked point without turning or zooming.
    FbxVec4 delta = chosen.Sub(interest_);
    interest_ = interest_.Add(delta);
    position_ = position_.Add(delta);
    if (GetUpTargetNode())
        upTarget_ = upTarget_.Add(delta);
}

double FbxCameraManipulator::ComputeFrame(FbxVec4& direction, FbxVec4& up, FbxVec4& side, const FbxVec4& position,
                                          const FbxVec4& target, const FbxVec4& upHint) const
{
    if (!GetCamera())
        return 0.0;
    FbxVec4 dir = position.Sub(target);
    double distance = dir.Length();
    if (IsZero4(dir))
        dir[0] = 1.0;
    else
        dir.Normalize();
    up = upHint;
    if (IsZero4(up))
        up[1] = 1.0;
    // The hint need not be perpendicular to the direction: the side comes from both, then up is
    // rebuilt from side and direction. Direction (1, 0, 0) with hint (1, 1, 0) gives side (0, 0,
    // 1) and up (0, 1, 0).
    side = Normalised(dir.CrossProduct(up));
    up = Normalised(side.CrossProduct(dir));
    direction = dir;
    return distance;
}

double FbxCameraManipulator::ComputeFrameMatrix(FbxAffineMatrix44& frame, const FbxVec4& position,
                                                const FbxVec4& target, const FbxVec4& upHint) const
{
    // Zeroed because ComputeFrame leaves its outputs untouched without a camera; the three rows
    // are then zero. The frame's fourth row is not written here.
    FbxVec4 d(0.0, 0.0, 0.0, 0.0), u(0.0, 0.0, 0.0, 0.0), s(0.0, 0.0, 0.0, 0.0);
    double distance = ComputeFrame(d, u, s, position, target, upHint);
    // Axis rows of an affine matrix end in 0.
    d[3] = u[3] = s[3] = 0.0;
    frame.SetRow(0, d);
    frame.SetRow(1, u);
    frame.SetRow(2, s);
    return distance;
}

void FbxCameraManipulator::AlignCamera()
{
    FbxCamera* cam = GetCamera();
    if (!cam)
        return;
    FbxAffineMatrix44 m;
    // Works from the camera's own values and writes back to the camera, not to the state. Call
    // Reset afterwards, as PropertyNotify does, for the state to follow.
    ComputeFrameMatrix(m, GetCameraPosition(), GetTargetPosition(), PointOf(cam->upVector.GetVector3()));
    SetCameraOrientation(m);
}

bool FbxCameraManipulator::IsNodeChainAnimated(const FbxNode* node)
{
    // A parent chain read from a file may loop: a second walker at half speed meets the first
    // one only then.
    const FbxNode* slow = node;
    int32_t steps = 0;
    for (const FbxNode* n = node; n;) {
        if (n->lclTranslation.GetCurveNodeOfCurrentLayer(false) || n->lclRotation.GetCurveNodeOfCurrentLayer(false) ||
            n->lclScaling.GetCurveNodeOfCurrentLayer(false))
            return true;
        n = n->GetParent();
        if (++steps % 2 == 0)
            slow = slow->GetParent();
        // In a loop A, B, A the walkers meet at B on the third step, after both nodes were tested.
        // The slow walker only visits nodes the fast one has already passed, so it is never null
        // when it advances.
        if (n && n == slow)
            return false;
    }
    return false;
}
