/*
 * Creates the properties of a stereo camera rig and derives the placement and film offset of its
 * two eyes from them. Nothing computed is stored: each matrix or offset call reads the current
 * property values, and the left and right results share helpers that take a sign of -1 or +1. The
 * eye cameras are property sources, so every use looks them up again and may find none. Separate
 * from this, a snapshot of the precomputed file names taken at read time decides whether the data
 * found then still applies.
 */
#include "scene/node/camera_stereo.h"

#include "foundation/time.h"
#include "scene/node/node.h"
#include "scene/property_table_builder.h"

#include <cmath>

FBX_OBJECT_IMPLEMENT(FbxCameraStereo);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnim = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Pairs a table row with the member that receives its handle, so one loop can both create the
// property and fill the field.
struct StereoProperty {
    FbxPropertyRef FbxCameraStereo::*member;
    FbxPropertyRow row;
};

// Number rows carry the animatable flag; the object and text rows below do not.
constexpr FbxPropertyRow Number(const char* name)
{
    return FbxPropertyRow{name, -1, Type::Number, Kind::Number, {0, 0, 0, 0}, nullptr, kAnim, nullptr};
}
constexpr FbxPropertyRow Object(const char* name)
{
    return FbxPropertyRow{name, -1, Type::Object, Kind::None, {0, 0, 0, 0}, nullptr, kMember, nullptr};
}
constexpr FbxPropertyRow Text(const char* name)
{
    return FbxPropertyRow{name, -1, Type::KString, Kind::Text, {0, 0, 0, 0}, "", kMember, nullptr};
}

const StereoProperty kProperties[] = {
    {&FbxCameraStereo::stereo,
     {"Stereo", -1, Type::Enum, Kind::Enum, {0, 0, 0, 0}, nullptr, kMember, "None|Converged|Off-axis|Parallel"}},
    {&FbxCameraStereo::interaxialSeparation, Number("InteraxialSeparation")},
    {&FbxCameraStereo::zeroParallax, Number("ZeroParallax")},
    {&FbxCameraStereo::toeInAdjust, Number("ToeInAdjust")},
    {&FbxCameraStereo::filmOffsetRightCam, Number("FilmOffsetRightCam")},
    {&FbxCameraStereo::filmOffsetLeftCam, Number("FilmOffsetLeftCam")},
    {&FbxCameraStereo::rightCamera, Object("RightCamera")},
    {&FbxCameraStereo::leftCamera, Object("LeftCamera")},
    {&FbxCameraStereo::precompFileName, Text("PrecompFileName")},
    {&FbxCameraStereo::relativePrecompFileName, Text("RelativePrecompFileName")},
};

// The lens and film properties the eyes follow, in linking order.
constexpr const char* kLinkedProperties[] = {"FocalLength", "FarPlane", "NearPlane",
                                              "FilmWidth", "FilmHeight", "FilmSqueezeRatio"};

// atan(separation / (2 x zero parallax)) in degrees, with a zero parallax read as infinitely
// near (+-90 degrees) and no separation as no angle.
double ConvergenceAngle(double separation, double parallax)
{
    // With separation 6.5 and parallax 100 this is atan(6.5 / 200), about 1.86 degrees. A negative
    // parallax turns the sign of the angle.
    if (parallax != 0.0)
        return std::atan(separation / (parallax * 2.0)) * kDegreesPerRadian;
    // NaN needs its own test: it compares false with everything, so the last line would turn it
    // into -90.
    if (separation == 0.0 || std::isnan(separation))
        return 0.0;
    return separation > 0.0 ? 90.0 : -90.0;
}

} // namespace

void FbxCameraStereo::ConstructProperties(bool forTemplate)
{
    FbxCamera::ConstructProperties(forTemplate);
    // Rows are built one at a time because each handle goes to a different member rather than into
    // an array.
    for (const StereoProperty& property : kProperties)
        FbxBuildProperties(this, &property.row, 1, forTemplate, &(this->*property.member));
    // The template's eye references are left without sources, unless the set request is refused.
    if (forTemplate) {
        for (FbxPropertyRef* reference : {&rightCamera, &leftCamera})
            if (reference->IsValid() && PropertyNotify(FbxPropertyNotifySetRequest, *reference))
                reference->UnlinkAllSources();
    }
}

FbxTextList* FbxCameraStereo::GetTypeFlags() const
{
    static const char* const kFlags[] = {"CameraStereo"};
    return FbxNewTypeFlags(kFlags, 1);
}

void FbxCameraStereo::Reset()
{
    ResetPropertiesToTemplate();
}

FbxCamera* FbxCameraStereo::EyeOf(const FbxPropertyRef& property) const
{
    if (!property.IsValid() || !property.NotifyGetRequest())
        return nullptr;
    // Only the first source counts: if it is not a camera the result is null, even when a camera
    // follows it.
    FbxObject* source = property.SourceObjectAtUnfiltered(0);
    return source && source->Is<FbxCamera>() ? static_cast<FbxCamera*>(source) : nullptr;
}

bool FbxCameraStereo::SetEye(const FbxPropertyRef& property, FbxCamera* camera)
{
    // The request comes before any change, so a refusal leaves the current eye connected.
    if (!property.IsValid() || !PropertyNotify(FbxPropertyNotifySetRequest, property))
        return false;
    property.UnlinkAllSources();
    // The old eye is already unlinked here, so false can also mean that the property is now empty.
    // The override mark and the set notification follow only a successful link.
    if (!camera || !property.LinkSource(camera))
        return false;
    property.SetValueInheritType(FbxInheritOverride);
    PropertyNotify(FbxPropertyNotifySet, property);
    return true;
}

FbxCamera* FbxCameraStereo::GetLeftCamera() const { return EyeOf(leftCamera); }
FbxCamera* FbxCameraStereo::GetRightCamera() const { return EyeOf(rightCamera); }
bool FbxCameraStereo::SetLeftCamera(FbxCamera* camera) { return SetEye(leftCamera, camera); }
bool FbxCameraStereo::SetRightCamera(FbxCamera* camera) { return SetEye(rightCamera, camera); }

FbxAffineMatrix44 FbxCameraStereo::EyeLocalMatrix(double sign) const
{
    FbxVec4 t(0.0, 0.0, 0.0, 1.0), r(0.0, 0.0, 0.0, 1.0);
    const FbxVec4 s(1.0, 1.0, 1.0, 1.0);
    const int32_t mode = stereo.GetInteger();
    // Every mode but None moves the eye sideways by half the separation: 6.5 puts the left eye at
    // X = -3.25 and the right one at 3.25.
    if (mode != None)
        t[0] = interaxialSeparation.GetDouble() * 0.5 * sign;
    if (mode == OffAxis)
        r[1] = toeInAdjust.GetDouble() * sign;
    // The sign covers the whole sum, so the eyes mirror each other. Separation 6.5, parallax 100
    // and toe-in 0.5 give about -2.36 degrees for the left eye and 2.36 for the right.
    if (mode == Converged)
        r[1] = (ConvergenceAngle(interaxialSeparation.GetDouble(), zeroParallax.GetDouble()) + toeInAdjust.GetDouble()) * sign;
    return FbxAffineMatrix44::FromTRS(t, r, s);
}

FbxAffineMatrix44 FbxCameraStereo::EyeGlobalMatrix(double sign) const
{
    FbxNode* node = GetNode(0);
    if (!node)
        return FbxAffineMatrix44();
    // The rig's matrix stands on the left because the eye's matrix is relative to the rig. Only
    // the first node is used, and movement of the rig after time 0 does not show in the result.
    const FbxAffineMatrix44 rig = node->EvaluateGlobalTransform(FbxTimeValue(0), 0, false, false);
    return rig.Multiply(EyeLocalMatrix(sign));
}

FbxAffineMatrix44 FbxCameraStereo::GetLeftCameraLocalMatrix() const { return EyeLocalMatrix(-1.0); }
FbxAffineMatrix44 FbxCameraStereo::GetRightCameraLocalMatrix() const { return EyeLocalMatrix(1.0); }
FbxAffineMatrix44 FbxCameraStereo::GetLeftCameraGlobalMatrix() const { return EyeGlobalMatrix(-1.0); }
FbxAffineMatrix44 FbxCameraStereo::GetRightCameraGlobalMatrix() const { return EyeGlobalMatrix(1.0); }

double FbxCameraStereo::OffAxisShift() const
{
    const double parallax = zeroParallax.GetDouble();
    if (parallax == 0.0)
        return 0.0;
    // Focal length 35, separation 6.5 and parallax 100 give 227.5 / 5080, about 0.045. The test
    // above keeps a zero parallax out of the divisor.
    return focalLength.GetDouble() * interaxialSeparation.GetDouble() / (parallax * 50.8);
}

double FbxCameraStereo::ComputeLeftCameraFilmOffset() const
{
    const FbxCamera* eye = GetLeftCamera();
    if (!eye)
        return 0.0;
    switch (stereo.GetInteger()) {
    case None:
    case Parallel:
        return 0.0;
    case Converged:
        return filmOffsetLeftCam.GetDouble();
    case OffAxis:
        // The shift is added here and subtracted for the right eye, while each eye's own offset is
        // added in both. With a shift of 0.045 and offsets of 0.01 the results are 0.055 and
        // -0.035.
        return OffAxisShift() + filmOffsetLeftCam.GetDouble();
    default:
        // A mode outside the four known values falls back to the offset set on the eye camera
        // itself.
        return eye->filmOffsetX.GetDouble();
    }
}

double FbxCameraStereo::ComputeRightCameraFilmOffset() const
{
    const FbxCamera* eye = GetRightCamera();
    if (!eye)
        return 0.0;
    switch (stereo.GetInteger()) {
    case None:
    case Parallel:
        return 0.0;
    case Converged:
        return filmOffsetRightCam.GetDouble();
    case OffAxis:
        return filmOffsetRightCam.GetDouble() - OffAxisShift();
    default:
        return eye->filmOffsetX.GetDouble();
    }
}

void FbxCameraStereo::SetPrecompRead(const char* extractedFile, FbxByteBuffer&& kept)
{
    precompRead_ = true;
    // The names are copied from the properties as they are now, so both must already hold the
    // values read when this is called; a later change to either makes the comparison in
    // PrecompAsRead fail.
    precompReadName_ = precompFileName.GetString();
    precompReadRelativeName_ = relativePrecompFileName.GetString();
    precompExtracted_ = FbxText(extractedFile ? extractedFile : "");
    precompKept_ = std::move(kept);
}

const FbxByteBuffer* FbxCameraStereo::PrecompKeptBytes() const
{
    // The pointer refers to this object's own buffer, so the next SetPrecompRead changes what it
    // points to.
    return !precompKept_.empty() && PrecompAsRead(nullptr) ? &precompKept_ : nullptr;
}

bool FbxCameraStereo::PrecompAsRead(FbxText* extractedFile) const
{
    // The names are compared on each call, so putting the read names back makes the extracted file
    // and kept bytes apply again.
    const bool asRead = precompRead_ && precompFileName.GetString() == precompReadName_ &&
                        relativePrecompFileName.GetString() == precompReadRelativeName_;
    // The output is written in both cases; on false it is cleared, so no earlier path remains in
    // it.
    if (extractedFile)
        *extractedFile = asRead ? precompExtracted_ : FbxText();
    return asRead;
}

bool FbxCameraStereo::ConnectProperties()
{
    FbxCamera* left = GetLeftCamera();
    FbxCamera* right = GetRightCamera();
    // Both eyes are checked before the first link, so a rig with one eye is never half connected.
    if (!left || !right)
        return false;
    // The eye's property is the destination and the rig's property of the same name its source,
    // six links for each eye.
    for (FbxCamera* eye : {left, right})
        for (const char* name : kLinkedProperties)
            eye->FindProperty(name).LinkSourceProperty(FindProperty(name));
    return true;
}
