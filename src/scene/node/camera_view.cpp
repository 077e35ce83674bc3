// Camera placement at a time, projection matrices, screen rays and view-volume tests.

#include "object/object_filter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cmath>

namespace {

constexpr double kTolerance = 1e-6;
constexpr double kCentimetresPerInch = 2.54;

// Tests W as well as X, Y and Z. The negated comparison makes a NaN component count as not near
// zero.
bool AllNearZero(const FbxVec4& v)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(v[i]) <= kTolerance))
            return false;
    return true;
}

// W takes part too, so callers must bring both vectors to the same W first; NaN counts as
// different.
bool NearlyEqual4(const FbxVec4& a, const FbxVec4& b)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) <= kTolerance))
            return false;
    return true;
}

FbxVec4 PointOf(const FbxDouble3& d) { return FbxVec4(d[0], d[1], d[2], 1.0); }

FbxAffineMatrix44 EulerRotation(const FbxVec4& angles)
{
    FbxAffineMatrix44 m;
    m.SetRotationRows(angles);
    return m;
}

// Rejects zero, negatives, infinities and NaN, so that a value passing here can be divided by.
bool Usable(double value) { return std::isfinite(value) && value > 0.0; }

} // namespace

// Removes from v its part along n. Dividing by n·n means n need not be a unit vector: v (1, 1, 0)
// and n (2, 0, 0) give the factor 2 / 4 = 0.5 and the result (0, 1, 0). A zero or NaN n returns v
// unchanged.
FbxVec4 OrthogonalComponent(const FbxVec4& v, const FbxVec4& n)
{
    double nn = n.DotProduct(n);
    if (!(nn > 0.0))
        return v;
    return v.Sub(n.MulScalar(v.DotProduct(n) / nn));
}

// Only the curve on channel 0 of the current layer's curve node is read; without a node or a curve
// there, the property's static value is returned whatever the time.
double FbxEvaluateNumberAt(const FbxPropertyRef& property, const FbxTimeValue& time)
{
    if (FbxAnimCurveNode* curveNode = property.GetCurveNodeOfCurrentLayer(false))
        if (FbxAnimCurve* curve = curveNode->GetCurve(0))
            return curve->Evaluate(time);
    return property.GetDouble();
}

// --- Placement -----------------------------------------------------------------------------------

FbxVec4 FbxCamera::EvaluatePosition(const FbxTimeValue& time) const
{
    // With a node attached, its global translation wins and the position property is ignored; that
    // property has no time dependence.
    if (FbxNode* node = GetNode(0))
        return node->EvaluateGlobalTransform(time, 0, false, false).GetTranslation();
    return PointOf(position.GetVector3());
}

FbxVec4 FbxCamera::EvaluateLookAtPosition(const FbxTimeValue& time) const
{
    FbxNode* node = GetNode(0);
    if (!node)
        return PointOf(interestPosition.GetVector3());
    // A look-at target takes precedence over the camera's own rotation and over the interest
    // property.
    if (FbxNode* target = node->GetLookAtNode())
        return target->EvaluateGlobalTransform(time, 0, false, false).GetTranslation();
    // An animated, untargeted camera looks one unit along its X axis.
    if (node->lclRotation.GetCurveNodeOfCurrentLayer(false))
        return node->EvaluateGlobalTransform(time, 0, false, false).TransformPoint(FbxVec4(1.0, 0.0, 0.0, 1.0));
    return PointOf(interestPosition.GetVector3());
}

// The result depends on the previous call as well as on the arguments: lastUpDirection_ serves as
// a fallback and as the reference for flipping, and is overwritten at the end. Evaluating times in
// another order can therefore give another sign of up.
FbxVec4 FbxCamera::EvaluateUpDirection(const FbxVec4& eye, const FbxVec4& interest, const FbxTimeValue& time)
{
    FbxAffineMatrix44 r;
    bool rolled = false;
    double rollAngle = FbxEvaluateNumberAt(roll, time);
    if (std::fabs(rollAngle) > kTolerance) {
        // The roll turns about X because the frame built further down puts the view axis d in row
        // 0.
        r.SetRotation(FbxVec4(rollAngle, 0.0, 0.0, 0.0));
        rolled = true;
    }

    // d runs from the interest point back to the eye, not towards the target.
    FbxVec4 d = eye.Sub(interest);
    // X, Y, Z only: a node's translation has W 0 and an interest property W 1, and a camera
    // standing on its interest point must still get a direction.
    if (std::fabs(d[0]) <= kTolerance && std::fabs(d[1]) <= kTolerance && std::fabs(d[2]) <= kTolerance)
        d[0] = 1.0;
    else
        d.Normalize();

    FbxVec4 up(0.0, 0.0, 0.0, 0.0);
    FbxVec4 side(0.0, 0.0, 0.0, 0.0);
    FbxNode* node = GetNode(0);
    FbxNode* upNode = node ? node->GetUpVectorNode() : nullptr;
    bool framed = false;
    if (upNode) {
        FbxVec4 u = upNode->EvaluateGlobalTransform(time, 0, false, false).GetTranslation().Sub(eye);
        // The direction to the up node is made perpendicular to d. When that node lies on the view
        // line nothing is left, and up falls back to Y.
        up = OrthogonalComponent(u, d);
        if (AllNearZero(up))
            up[1] = 1.0;
        else
            up.Normalize();
        if (rolled) {
            side = d.CrossProduct(up);
            side.Normalize();
        }
        framed = true;
    } else if (node) {
        FbxAffineMatrix44 m = EulerRotation(PointOf(node->lclRotation.Get()));
        m = m.Multiply(EulerRotation(PointOf(node->postRotation.Get())));
        // The comparison below includes W, and a rotation row has W 0, while d may carry one from
        // the subtraction, such as 0 - 1 = -1.
        d[3] = 0.0;
        // The node's own axes are taken as the whole frame only when its X row already agrees with
        // d; otherwise the up vector property decides below.
        if (NearlyEqual4(d, m.GetRow(0))) {
            d = m.GetRow(0);
            up = m.GetRow(1);
            side = m.GetRow(2);
            framed = true;
        }
    }
    // Two cross products give a perpendicular frame: d (1, 0, 0) with up vector (0, 1, 0) gives
    // side (0, 0, 1) and up (0, 1, 0).
    if (!framed) {
        FbxVec4 v = PointOf(upVector.GetVector3());
        side = d.CrossProduct(v);
        side.Normalize();
        // An up vector parallel to d has no cross product with it, so the last up direction stands
        // in.
        if (side.Length() < kTolerance)
            side = d.CrossProduct(lastUpDirection_);
        up = side.CrossProduct(d);
        up.Normalize();
    }

    bool turn = rolled;
    // An up pointing against the previous one is turned by 180 degrees, which keeps the view from
    // flipping over between successive calls. A dot product of exactly 0 does not turn it.
    if (up.DotProduct(lastUpDirection_) < 0.0) {
        r = FbxAffineMatrix44();
        r.SetRotation(FbxVec4(180.0, 0.0, 0.0, 0.0));
        turn = true;
    }
    if (turn) {
        FbxAffineMatrix44 f;
        f.SetRow(0, d);
        f.SetRow(1, up);
        f.SetRow(2, side);
        // r is applied first, in the camera's own axes, and f then carries the result onto d, up
        // and side; a half turn thus yields the negated up.
        f = f.Multiply(r);
        up = f.GetRow(1);
    }
    lastUpDirection_ = up;
    return up;
}

// --- Projection ----------------------------------------------------------------------------------

FbxMatrix44 FbxCamera::ComputeProjectionMatrix(int32_t width, int32_t height, bool widthFit) const
{
    // The identity doubles as the failure result: ComputePerspective and ComputeScreenToWorld
    // compare against it.
    FbxMatrix44 p;
    double filmW = filmWidth.GetDouble();
    double filmH = filmHeight.GetDouble();
    double n = nearPlane.GetDouble();
    double f = farPlane.GetDouble();
    // Film sizes and planes come from files: anything that would divide by zero or give
    // infinities leaves the identity.
    if (width <= 0 || height <= 0 || !Usable(filmW) || !Usable(filmH) || !Usable(n) || !std::isfinite(f) || f < n)
        return p;
    // Held as doubles so that w / h below is not an integer division.
    double w = width;
    double h = height;
    double fw = filmW * kCentimetresPerInch;
    double fh = filmH * kCentimetresPerInch;
    int32_t type = projectionType.GetInteger();
    double zoom = orthoZoom.GetDouble();
    if (type == Perspective) {
        double focal = focalLength.GetDouble();
        if (!Usable(focal))
            return p;
        // Tangent of half the vertical angle when the film width spans the viewport width.
        double s = widthFit ? h : w;
        // The factor 0.1 brings the focal length from millimetres to the centimetres of fw. For a
        // 200 x 100 viewport, a film 2.54 cm wide and focal length 25.4, width fit gives t = 100 /
        // (2 * (200 / 2.54) * 2.54) = 0.25; without it s is 200 and t is 0.5, the film width then
        // spanning the height.
        double t = s / (2.0 * (w / fw) * (focal * 0.1));
        if (f == n || !Usable(t))
            return p;
        double c = 1.0 / t;
        p[0][0] = c / (w / h);
        p[1][1] = c;
        // Depth maps to -1 on the near plane and 1 on the far one. With n = 1 and f = 3 the terms
        // are -2 and -3: z = -3 gives 3, divided by W 3 is 1.
        p[2][2] = (n + f) / (n - f);
        p[2][3] = -1.0;
        p[3][2] = 2.0 * f * n / (n - f);
        p[3][3] = 0.0;
    } else if (type == Orthogonal) {
        if (!Usable(zoom) || f == n)
            return p;
        // The view is zoom * w units wide: zoom 0.5 and width 200 show 100 units, so x = 50 lands
        // on 50 * 0.02 = 1. Depth here runs from 0 at the near plane to 1 at the far one, unlike
        // the perspective case.
        p[0][0] = 2.0 / (zoom * w);
        p[1][1] = 2.0 / (zoom * h);
        p[2][2] = 1.0 / (n - f);
        p[3][2] = n / (n - f);
    }

    double ox = filmOffsetX.GetDouble();
    double oy = filmOffsetY.GetDouble();
    if ((ox != 0.0 || oy != 0.0) && std::isfinite(ox) && std::isfinite(oy)) {
        ox *= kCentimetresPerInch;
        oy *= kCentimetresPerInch;
        if (type == Orthogonal) {
            ox *= zoom;
            oy *= zoom;
        }
        FbxAffineMatrix44 shift;
        // The full film width covers 2 clip units, hence the factor 2: an offset of 0.1 inch on a
        // 1 inch film shifts the image by -0.2.
        shift.SetTranslationRow(FbxVec4(-(ox / fw * 2.0), -(oy / fh * 2.0), 0.0, 1.0));
        // Projected first, shifted after.
        p = FbxMatrix44(shift).Multiply(p);
    }
    return p;
}

FbxMatrix44 FbxCamera::ComputePerspective(int32_t width, int32_t height, const FbxMatrix44& global) const
{
    FbxMatrix44 p = ComputeProjectionMatrix(width, height, true);
    if (p.Equals(FbxMatrix44()))
        return FbxMatrix44();
    // Cameras look along X; the projection looks along -Z.
    FbxMatrix44 turn(EulerRotation(FbxVec4(0.0, 90.0, 0.0, 0.0)));
    // A point goes through global first, then the quarter turn that takes X to -Z, then the
    // projection.
    return p.Multiply(turn.Multiply(global));
}

FbxVec4 FbxCamera::ComputeScreenToWorld(float x, float y, float width, float height, const FbxTimeValue& time)
{
    // Phrased as a negation so that NaN sizes fail too. The upper bound keeps the casts to int32_t
    // below in range. A zero vector is the failure result throughout this method.
    if (!(width >= 1.0f && height >= 1.0f && width < 2147483648.0f && height < 2147483648.0f))
        return FbxVec4(0.0, 0.0, 0.0, 0.0);
    // Pixels become clip coordinates with Y flipped: in a 200 x 100 view, (0, 0) becomes (-1, 1)
    // and (200, 100) becomes (1, -1).
    float nx = x * 2.0f / width - 1.0f;
    float ny = 1.0f - y * 2.0f / height;
    FbxMatrix44 p = ComputeProjectionMatrix(static_cast<int32_t>(width), static_cast<int32_t>(height), width > height);
    if (p.Equals(FbxMatrix44()))
        return FbxVec4(0.0, 0.0, 0.0, 0.0);

    FbxVec4 eye = EvaluatePosition(time);
    FbxVec4 centre = EvaluateLookAtPosition(time);
    // This call also updates lastUpDirection_, so asking for a ray affects later up directions.
    FbxVec4 up = EvaluateUpDirection(eye, centre, time);
    FbxMatrix44 view;
    view.SetViewAwayFromTarget(eye, centre, up);
    // Viewed first, projected after.
    FbxMatrix44 inverse = p.Multiply(view).Inverse();

    // The pixel's points on the near and far planes of the clip volume.
    FbxVec4 nearPoint = inverse.MultNormalize(FbxVec4(nx, ny, -1.0, 1.0));
    FbxVec4 farPoint = inverse.MultNormalize(FbxVec4(nx, ny, 1.0, 1.0));
    FbxVec4 direction = farPoint.Sub(nearPoint);
    direction.Normalize();
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(direction[i]))
            return FbxVec4(0.0, 0.0, 0.0, 0.0);
    return direction;
}

// --- View-volume tests ---------------------------------------------------------------------------

bool FbxCamera::IsPointInView(const FbxMatrix44& screen, const FbxMatrix44& view, const FbxVec4& point) const
{
    // In this space X is the depth. It is tested before the projection because a point behind the
    // camera can still land between -1 and 1 after the division by W.
    FbxVec4 c = view.MultNormalize(point);
    if (c[0] < nearPlane.GetDouble() || c[0] > farPlane.GetDouble())
        return false;
    FbxVec4 s = screen.MultNormalize(point);
    return s[0] >= -1.0 && s[0] <= 1.0 && s[1] >= -1.0 && s[1] <= 1.0;
}

bool FbxCamera::IsBoundingBoxInView(const FbxMatrix44& screen, const FbxMatrix44& view, const FbxVec4 points[8]) const
{
    if (!points)
        return false;
    double n = nearPlane.GetDouble();
    double f = farPlane.GetDouble();
    // The box fails only when all eight corners lie on the outer side of the same plane. Corners
    // on both sides pass, so a box enclosing the whole volume counts as in view, and so may one
    // that merely passes near a corner of it.
    bool beforeFar = false, beyondNear = false;
    for (int k = 0; k < 8; ++k) {
        FbxVec4 c = view.MultNormalize(points[k]);
        beyondNear = beyondNear || c[0] >= n;
        beforeFar = beforeFar || c[0] <= f;
    }
    if (!beyondNear || !beforeFar)
        return false;
    // Each flag says that some corner is on the inner side of one screen edge. The comparisons are
    // strict: a box just touching an edge from outside is out, whereas IsPointInView accepts a
    // point on the edge.
    bool right = false, left = false, below = false, above = false;
    for (int k = 0; k < 8; ++k) {
        FbxVec4 s = screen.MultNormalize(points[k]);
        right = right || s[0] > -1.0;
        left = left || s[0] < 1.0;
        below = below || s[1] < 1.0;
        above = above || s[1] > -1.0;
    }
    return right && left && below && above;
}
