/*
 * Builds a camera's properties from tables and keeps values that depend on each other in step.
 * ConstructProperties creates the properties, puts limits and start values on the class template,
 * and derives the focal length from the film size. Picture and aperture formats fill several
 * properties at once, while changing one of those values through its own setter turns the format
 * back to custom (0). The lens conversions read the film size, squeeze and aperture mode but store
 * nothing, so changing the film does not update the stored angles or focal length. Enumeration
 * getters replace out-of-range values with a default.
 */
#include "scene/node/camera.h"

#include "object/property_table.h"
#include "scene/property_table_builder.h"
#include "scene/shading/texture.h"

#include <cmath>
#include <initializer_list>

FBX_OBJECT_IMPLEMENT(FbxCamera);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kAnim = FbxPropertyFlags::FlagClassDefined | FbxPropertyFlags::FlagAnimatable;

// Film sizes are stored in inches; FilmMeasure multiplies by this, so focal lengths come out in
// millimetres.
constexpr double kMillimetresPerInch = 25.4;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Smallest film width, height and squeeze that the setters store. It keeps the film measure above
// zero, which the lens formulas need.
constexpr double kMinimumFilmSize = 0.0001;

// A scalar default sits in the first of the four value slots, whatever its type. In enumTexts the
// names are separated by "|", and a name's position is its stored value, so reordering the names
// changes the meaning of existing numbers.
constexpr FbxPropertyRow Value(const char* name, Type type, Kind kind, double value, uint32_t flags,
                               const char* enumTexts = nullptr)
{
    return FbxPropertyRow{name, -1, type, kind, {value, 0.0, 0.0, 0.0}, nullptr, flags, enumTexts};
}
constexpr FbxPropertyRow Number(const char* name, double value, uint32_t flags = kMember)
{
    return Value(name, Type::Number, Kind::Number, value, flags);
}
constexpr FbxPropertyRow Flag(const char* name, bool value)
{
    return Value(name, Type::Bool, Kind::Bool, value ? 1.0 : 0.0, kMember);
}
constexpr FbxPropertyRow Enum(const char* name, int32_t value, const char* texts)
{
    return Value(name, Type::Enum, Kind::Enum, value, kMember, texts);
}
constexpr FbxPropertyRow Triple(const char* name, Type type, double x, double y, double z, uint32_t flags)
{
    return FbxPropertyRow{name, -1, type, Kind::Vector, {x, y, z, 0.0}, nullptr, flags, nullptr};
}
// A property without a value of its own: the texture it refers to is attached as a connected
// source, as SetForegroundTexture does.
constexpr FbxPropertyRow Reference(const char* name)
{
    return FbxPropertyRow{name, -1, Type::Object, Kind::None, {}, nullptr, kMember, nullptr};
}

constexpr const char* kFocusTexts = "Camera Interest|Specific Distance";
// Shared by the front and back plane rows. The number of names must agree with kPlaneModeCount, as
// that of kDistanceModeTexts must with kDistanceModeCount.
constexpr const char* kPlaneModeTexts = "Disabled|Always|When Media";
constexpr const char* kDistanceModeTexts = "Relative To Interest|Absolute From Camera";

// Pairs a table row with the camera member that receives the created property, so that one loop
// can build them all and no member can be bound to another's row by a shifted index.
struct CameraProperty {
    FbxPropertyRef FbxCamera::*member;
    FbxPropertyRow row;
};

// Creation order. "FieldOfView", "FieldOfViewX", "FieldOfViewY" and "FocalLength" start from
// creation values that the class template then replaces (see ConstructProperties).
const CameraProperty kProperties[] = {
    {&FbxCamera::position, Triple("Position", Type::Vector, 0, 0, 0, kAnim)},
    {&FbxCamera::upVector, Triple("UpVector", Type::Vector, 0, 1, 0, kAnim)},
    {&FbxCamera::interestPosition, Triple("InterestPosition", Type::Vector, 0, 0, 0, kAnim)},
    {&FbxCamera::roll, Value("Roll", Type::Roll, Kind::Number, 0, kAnim)},
    {&FbxCamera::opticalCenterX, Value("OpticalCenterX", Type::OpticalCenterX, Kind::Number, 0, kAnim)},
    {&FbxCamera::opticalCenterY, Value("OpticalCenterY", Type::OpticalCenterY, Kind::Number, 0, kAnim)},
    {&FbxCamera::backgroundColor, Triple("BackgroundColor", Type::Color, 0.63, 0.63, 0.63, kAnim)},
    {&FbxCamera::turnTable, Number("TurnTable", 0, kAnim)},
    {&FbxCamera::displayTurnTableIcon, Flag("DisplayTurnTableIcon", false)},
    {&FbxCamera::useMotionBlur, Flag("UseMotionBlur", false)},
    {&FbxCamera::useRealTimeMotionBlur, Flag("UseRealTimeMotionBlur", true)},
    {&FbxCamera::motionBlurIntensity, Number("Motion Blur Intensity", 1, kAnim)},
    {&FbxCamera::aspectRatioMode,
     Enum("AspectRatioMode", 0, "Window Size|Fixed Ratio|Fixed Resolution|Fixed Width|Fixed Height")},
    {&FbxCamera::aspectWidth, Number("AspectWidth", 320)},
    {&FbxCamera::aspectHeight, Number("AspectHeight", 200)},
    {&FbxCamera::pixelAspectRatio, Number("PixelAspectRatio", 1)},
    {&FbxCamera::filmOffsetX, Number("FilmOffsetX", 0, kAnim)},
    {&FbxCamera::filmOffsetY, Number("FilmOffsetY", 0, kAnim)},
    {&FbxCamera::filmWidth, Number("FilmWidth", 0.816)},
    {&FbxCamera::filmHeight, Number("FilmHeight", 0.612)},
    {&FbxCamera::filmAspectRatio, Number("FilmAspectRatio", 0.816 / 0.612)},
    {&FbxCamera::filmSqueezeRatio, Number("FilmSqueezeRatio", 1)},
    {&FbxCamera::filmFormat,
     Enum("FilmFormatIndex", 0,
          "Aperture Format|16mm Theatrical|Super 16mm|35mm Academy|35mm TV Projection|35mm Full Aperture|"
          "35mm 185 Projection|35mm Anamorphic|70mm Projection|VistaVision|DynaVision|IMax")},
    {&FbxCamera::preScale, Number("PreScale", 1, kAnim)},
    {&FbxCamera::filmTranslateX, Number("FilmTranslateX", 0, kAnim)},
    {&FbxCamera::filmTranslateY, Number("FilmTranslateY", 0, kAnim)},
    {&FbxCamera::filmRollPivotX, Number("FilmRollPivotX", 0, kAnim)},
    {&FbxCamera::filmRollPivotY, Number("FilmRollPivotY", 0, kAnim)},
    {&FbxCamera::filmRollValue, Number("FilmRollValue", 0, kAnim)},
    {&FbxCamera::filmRollOrder, Enum("FilmRollOrder", 0, "Rotate-Translate|Translate-Rotate")},
    {&FbxCamera::apertureMode, Enum("ApertureMode", 2, "Horizontal And Vertical|Horizontal|Vertical|Focal Length")},
    {&FbxCamera::gateFit,
     Enum("GateFit", 0, "No Fit|Vertical Fit|Horizontal Fit|Fill Fit|Overscan Fit|Stretch Fit")},
    {&FbxCamera::fieldOfView, Value("FieldOfView", Type::FieldOfView, Kind::Number, 40, kAnim)},
    {&FbxCamera::fieldOfViewX, Value("FieldOfViewX", Type::FieldOfViewX, Kind::Number, 1, kAnim)},
    {&FbxCamera::fieldOfViewY, Value("FieldOfViewY", Type::FieldOfViewY, Kind::Number, 1, kAnim)},
    {&FbxCamera::focalLength, Value("FocalLength", Type::Number, Kind::None, 0, kAnim)},
    {&FbxCamera::cameraFormat,
     Enum("CameraFormat", 0,
          "Custom Format|D1 NTSC|NTSC|PAL|D1 PAL|HD|640 x 480|320 x 200|320 x 240|128 x 128|Full Screen")},
    {&FbxCamera::useFrameColor, Flag("UseFrameColor", false)},
    {&FbxCamera::frameColor, Triple("FrameColor", Type::Color, 0.3, 0.3, 0.3, kMember)},
    {&FbxCamera::showName, Flag("ShowName", true)},
    {&FbxCamera::showInfoOnMoving, Flag("ShowInfoOnMoving", true)},
    {&FbxCamera::showGrid, Flag("ShowGrid", true)},
    {&FbxCamera::showOpticalCenter, Flag("ShowOpticalCenter", false)},
    {&FbxCamera::showAzimut, Flag("ShowAzimut", true)},
    {&FbxCamera::showTimeCode, Flag("ShowTimeCode", false)},
    {&FbxCamera::showAudio, Flag("ShowAudio", false)},
    {&FbxCamera::audioColor, Triple("AudioColor", Type::Vector, 0, 1, 0, kMember)},
    {&FbxCamera::nearPlane, Number("NearPlane", 10)},
    {&FbxCamera::farPlane, Number("FarPlane", 4000)},
    {&FbxCamera::autoComputeClipPlanes, Flag("AutoComputeClipPanes", false)},
    {&FbxCamera::viewCameraToLookAt, Flag("ViewCameraToLookAt", true)},
    {&FbxCamera::viewFrustumNearFarPlane, Flag("ViewFrustumNearFarPlane", false)},
    {&FbxCamera::viewFrustumBackPlaneMode, Enum("ViewFrustumBackPlaneMode", 2, kPlaneModeTexts)},
    {&FbxCamera::backPlaneDistance, Number("BackPlaneDistance", 4000, kAnim)},
    {&FbxCamera::backPlaneDistanceMode, Enum("BackPlaneDistanceMode", 1, kDistanceModeTexts)},
    {&FbxCamera::viewFrustumFrontPlaneMode, Enum("ViewFrustumFrontPlaneMode", 2, kPlaneModeTexts)},
    {&FbxCamera::frontPlaneDistance, Number("FrontPlaneDistance", 10, kAnim)},
    {&FbxCamera::frontPlaneDistanceMode, Enum("FrontPlaneDistanceMode", 1, kDistanceModeTexts)},
    {&FbxCamera::lockMode, Flag("LockMode", false)},
    {&FbxCamera::lockInterestNavigation, Flag("LockInterestNavigation", false)},
    {&FbxCamera::backPlateFitImage, Flag("BackPlateFitImage", false)},
    {&FbxCamera::backPlateCrop, Flag("BackPlateCrop", false)},
    {&FbxCamera::backPlateCenter, Flag("BackPlateCenter", true)},
    {&FbxCamera::backPlateKeepRatio, Flag("BackPlateKeepRatio", true)},
    {&FbxCamera::backgroundAlphaTreshold, Number("BackgroundAlphaTreshold", 0.5)},
    {&FbxCamera::showBackplate, Flag("ShowBackplate", true)},
    {&FbxCamera::backPlaneOffsetX, Number("BackPlaneOffsetX", 0, kAnim)},
    {&FbxCamera::backPlaneOffsetY, Number("BackPlaneOffsetY", 0, kAnim)},
    {&FbxCamera::backPlaneRotation, Number("BackPlaneRotation", 0, kAnim)},
    {&FbxCamera::backPlaneScaleX, Number("BackPlaneScaleX", 1, kAnim)},
    {&FbxCamera::backPlaneScaleY, Number("BackPlaneScaleY", 1, kAnim)},
    {&FbxCamera::backgroundTexture, Reference("Background Texture")},
    {&FbxCamera::frontPlateFitImage, Flag("FrontPlateFitImage", true)},
    {&FbxCamera::frontPlateCrop, Flag("FrontPlateCrop", false)},
    {&FbxCamera::frontPlateCenter, Flag("FrontPlateCenter", true)},
    {&FbxCamera::frontPlateKeepRatio, Flag("FrontPlateKeepRatio", true)},
    {&FbxCamera::foregroundOpacity, Number("Foreground Opacity", 1)},
    {&FbxCamera::showFrontplate, Flag("ShowFrontplate", true)},
    {&FbxCamera::frontPlaneOffsetX, Number("FrontPlaneOffsetX", 0, kAnim)},
    {&FbxCamera::frontPlaneOffsetY, Number("FrontPlaneOffsetY", 0, kAnim)},
    {&FbxCamera::frontPlaneRotation, Number("FrontPlaneRotation", 0, kAnim)},
    {&FbxCamera::frontPlaneScaleX, Number("FrontPlaneScaleX", 1, kAnim)},
    {&FbxCamera::frontPlaneScaleY, Number("FrontPlaneScaleY", 1, kAnim)},
    {&FbxCamera::foregroundTexture, Reference("Foreground Texture")},
    {&FbxCamera::displaySafeArea, Flag("DisplaySafeArea", false)},
    {&FbxCamera::displaySafeAreaOnRender, Flag("DisplaySafeAreaOnRender", false)},
    {&FbxCamera::safeAreaDisplayStyle, Enum("SafeAreaDisplayStyle", 1, "Round|Square")},
    {&FbxCamera::safeAreaAspectRatio, Number("SafeAreaAspectRatio", 1.33333333333333)},
    {&FbxCamera::use2DMagnifierZoom, Flag("Use2DMagnifierZoom", false)},
    {&FbxCamera::magnifier2DZoom, Number("2D Magnifier Zoom", 100, kAnim)},
    {&FbxCamera::magnifier2DX, Number("2D Magnifier X", 50, kAnim)},
    {&FbxCamera::magnifier2DY, Number("2D Magnifier Y", 50, kAnim)},
    {&FbxCamera::projectionType, Enum("CameraProjectionType", 0, "Perspective|Orthogonal")},
    {&FbxCamera::orthoZoom, Number("OrthoZoom", 1)},
    {&FbxCamera::useRealTimeDOFAndAA, Flag("UseRealTimeDOFAndAA", false)},
    {&FbxCamera::useDepthOfField, Flag("UseDepthOfField", false)},
    {&FbxCamera::focusSource, Enum("FocusSource", 0, kFocusTexts)},
    {&FbxCamera::focusAngle, Number("FocusAngle", 3.5)},
    {&FbxCamera::focusDistance, Number("FocusDistance", 200)},
    {&FbxCamera::useAntialiasing, Flag("UseAntialiasing", false)},
    {&FbxCamera::antialiasingIntensity, Number("AntialiasingIntensity", 0.77777)},
    {&FbxCamera::antialiasingMethod, Enum("AntialiasingMethod", 0, kFocusTexts)},
    {&FbxCamera::useAccumulationBuffer, Flag("UseAccumulationBuffer", false)},
    {&FbxCamera::frameSamplingCount, Value("FrameSamplingCount", Type::Integer, Kind::Integer, 7, kMember)},
    {&FbxCamera::frameSamplingType, Enum("FrameSamplingType", 1, "Uniform|Stochastic")},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(sizeof(kProperties) / sizeof(kProperties[0]) == 105, "a camera has 105 properties");

// A range for one numeric property. ConstructProperties sets it on the class template only;
// Clamped later reads it back through the property, so the setters need no copy of these numbers.
struct CameraLimit {
    FbxPropertyRef FbxCamera::*member;
    double minimum;
    double maximum;
};

const CameraLimit kLimits[] = {
    {&FbxCamera::pixelAspectRatio, 0.05, 20.0},
    {&FbxCamera::fieldOfView, 1.0, 179.0},
    {&FbxCamera::fieldOfViewX, 1.0, 179.0},
    {&FbxCamera::fieldOfViewY, 1.0, 179.0},
    {&FbxCamera::nearPlane, 0.001, 600000.0},
    {&FbxCamera::farPlane, 0.001, 600000.0},
};

// Picture formats by "CameraFormat" value (0, custom, changes nothing).
struct PictureFormat {
    double width;
    double height;
    double pixelRatio;
};
// The position in this table is the "CameraFormat" value, so the rows must keep the order of that
// property's names: 5 is "HD", 1920 by 1080. The pixel ratio is close to the screen ratio divided
// by width over height, for instance (4/3) / (720/486) = 0.9 for entry 1.
constexpr PictureFormat kPictureFormats[] = {
    {0, 0, 0},
    {720, 486, 0.8999999999775},
    {640, 480, 0.999999999975},
    {570, 486, 1.1368421052347366},
    {720, 576, 1.06666666664},
    {1920, 1080, 0.99999999995625},
    {640, 480, 0.999999999975},
    {320, 200, 0.8333333333124999},
    {320, 240, 0.999999999975},
    {128, 128, 1.3333333333},
    {1280, 1024, 1.06666666664},
};
constexpr int32_t kPictureFormatCount = sizeof(kPictureFormats) / sizeof(kPictureFormats[0]);

// Aperture formats by "FilmFormatIndex" value, in inches (0, custom, changes nothing).
struct ApertureFormat {
    double width;
    double height;
    double squeeze;
};
// Same order as the "FilmFormatIndex" names. Entry 7, "35mm Anamorphic", is the one with a squeeze
// of 2; entry 4 has the same size as the default film width and height, although a new camera's
// format index is 0.
constexpr ApertureFormat kApertureFormats[] = {
    {0, 0, 0},          {0.404, 0.295, 1}, {0.493, 0.292, 1}, {0.864, 0.63, 1},
    {0.816, 0.612, 1},  {0.98, 0.735, 1},  {0.825, 0.446, 1}, {0.864, 0.732, 2},
    {2.066, 0.906, 1},  {1.485, 0.991, 1}, {2.08, 1.48, 1},   {2.772, 2.072, 1},
};
constexpr int32_t kApertureFormatCount = sizeof(kApertureFormats) / sizeof(kApertureFormats[0]);

// These counts must equal the number of names in the matching enumeration rows. A count that is
// too small would make EnumOrDefault turn a valid choice into the default.
constexpr int32_t kAspectModeCount = 5;
constexpr int32_t kApertureModeCount = 4;
constexpr int32_t kPlaneModeCount = 3;
constexpr int32_t kDistanceModeCount = 2;

// A value of an enumeration with count texts, or its default when outside them.
int32_t EnumOrDefault(int32_t value, int32_t count, int32_t fallback)
{
    return value >= 0 && value < count ? value : fallback;
}

// value brought into the property's limits (when it has them).
double Clamped(const FbxPropertyRef& property, double value)
{
    // For the pixel ratio, with limits 0.05 to 20, a request of 0.01 gives 0.05 and one of 50
    // gives 20. A NaN fails both comparisons and is returned unchanged.
    if (property.HasMinLimit() && property.GetMinLimit() > value)
        return property.GetMinLimit();
    if (property.HasMaxLimit() && value > property.GetMaxLimit())
        return property.GetMaxLimit();
    return value;
}

} // namespace

void FbxCamera::ConstructProperties(bool forTemplate)
{
    FbxNodeAttribute::ConstructProperties(forTemplate);
    // Looked up before the loop, since the loop creates "FocalLength" and the answer would then no
    // longer tell whether it was there already. An existing focal length is thus not overwritten
    // on an ordinary camera.
    bool focalExisted = RootProperty().FindChild("FocalLength").IsValid();
    // Each row is built as a table of one, so its property reference lands directly in the paired
    // member.
    for (const CameraProperty& property : kProperties)
        FbxBuildProperties(this, &property.row, 1, forTemplate, &(this->*property.member));
    if (forTemplate) {
        for (const CameraLimit& limit : kLimits)
            (this->*limit.member).SetLimits(limit.minimum, limit.maximum);
        // The two object properties start without a source.
        for (FbxPropertyRef* reference : {&backgroundTexture, &foregroundTexture}) {
            // The request notification can refuse the change, in which case the sources stay
            // connected.
            if (reference->IsValid() && PropertyNotify(FbxPropertyNotifySetRequest, *reference))
                reference->UnlinkAllSources();
        }
    }
    // The focal length is worked out from the film values created above.
    if (forTemplate || !focalExisted)
        focalLength.SetDouble(ComputeFocalLength(40.0));
    // The template's final values replace those set above. With the default film height of 0.612
    // inches measured vertically (15.5448 mm), the 40 degrees used above give about 21.35 mm, and
    // 25.115 degrees give about 34.89 mm. This must come last, or the 40 degree result would
    // remain in the template.
    if (forTemplate) {
        // The angle is stored as a float widened to double, so it is not exactly equal to the
        // double 25.115 used for the focal length below; compare it with a tolerance.
        fieldOfView.SetDouble(static_cast<double>(25.115f));
        fieldOfViewX.SetDouble(40.0);
        fieldOfViewY.SetDouble(40.0);
        focalLength.SetDouble(ComputeFocalLength(25.115));
    }
}

FbxObject& FbxCamera::Copy(const FbxObject& source)
{
    // Copying a camera onto itself, or from an object of another class, changes nothing.
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    FbxNodeAttribute::Copy(source);
    const FbxCamera& other = static_cast<const FbxCamera&>(source);
    // These members live outside the property table, so they are copied by hand after the base
    // class has done its part.
    backgroundMediaName_ = other.backgroundMediaName_;
    backgroundFileName_ = other.backgroundFileName_;
    backgroundNamesAsRead = other.backgroundNamesAsRead;
    return *this;
}

FbxTextList* FbxCamera::GetTypeFlags() const
{
    static const char* const kFlags[] = {"Camera"};
    return FbxNewTypeFlags(kFlags, 1);
}

void FbxCamera::Reset()
{
    ResetPropertiesToTemplate();
    // This vector is no property, so resetting the properties does not reach it. It returns to +Y,
    // the same direction as the "UpVector" default.
    lastUpDirection_ = FbxVec4(0.0, 1.0, 0.0, 1.0);
}

// Replaces the foreground texture in a fixed order: ask whether the change is allowed, drop the
// old sources, link the new one, then announce it. A refused request leaves the old texture in
// place. After that point the old one is gone, so a null texture or a failed link returns false
// with nothing connected.
bool FbxCamera::SetForegroundTexture(FbxTexture* texture)
{
    if (!foregroundTexture.IsValid() || !PropertyNotify(FbxPropertyNotifySetRequest, foregroundTexture))
        return false;
    foregroundTexture.UnlinkAllSources();
    if (!texture || !foregroundTexture.LinkSource(texture))
        return false;
    // Marks the value as the camera's own, so that it is not taken from the class template.
    foregroundTexture.SetValueInheritType(FbxInheritOverride);
    return PropertyNotify(FbxPropertyNotifySet, foregroundTexture);
}

FbxTexture* FbxCamera::GetForegroundTexture() const
{
    if (!foregroundTexture.IsValid() || !foregroundTexture.NotifyGetRequest())
        return nullptr;
    // Only the first source is examined; if it is not a texture the answer is null, even when a
    // texture follows it.
    FbxObject* source = foregroundTexture.SourceObjectAtUnfiltered(0);
    return source && source->Is<FbxTexture>() ? static_cast<FbxTexture*>(source) : nullptr;
}

// --- Picture format, aspect and pixel ratio ----------------------------------------------------

void FbxCamera::SetFormat(int32_t format)
{
    // Remembered because the steps below switch to FixedResolution, and the switch at the end
    // needs the earlier mode to convert the sizes back.
    int32_t oldMode = aspectRatioMode.GetInteger();
    // Zero, negative and too large values only mark the format as custom; sizes, pixel ratio and
    // aspect mode stay as they are.
    if (format < 1 || format >= kPictureFormatCount) {
        cameraFormat.SetInteger(0);
        return;
    }
    const PictureFormat& picture = kPictureFormats[format];
    aspectWidth.SetDouble(picture.width);
    aspectHeight.SetDouble(picture.height > 1.0 ? picture.height : 1.0);
    cameraFormat.SetInteger(0);
    aspectRatioMode.SetInteger(FixedResolution);
    SetPixelRatio(picture.pixelRatio);
    // Written after SetPixelRatio, which resets the format to 0 whenever it changes the ratio.
    // Setting it earlier would lose the chosen format.
    cameraFormat.SetInteger(format);

    // Read back from the properties, so the conversion works with the stored values, including a
    // pixel ratio that was brought into its limits.
    double width = aspectWidth.GetDouble();
    double height = aspectHeight.GetDouble();
    double ratio = pixelAspectRatio.GetDouble();
    // Expresses the resolution in the terms of the earlier mode. For format 1 (720 by 486, pixel
    // ratio about 0.9), FixedRatio stores width 720 / 486 * 0.9, about 1.333, and height 1;
    // FixedWidth keeps 720 and stores height 0.675; FixedHeight keeps 486 and stores width of
    // about 1.481.
    switch (oldMode) {
    case FixedRatio:
        if (height != 0.0) {
            aspectWidth.SetDouble(width / height * ratio);
            aspectHeight.SetDouble(1.0);
            aspectRatioMode.SetInteger(FixedRatio);
        }
        break;
    case FixedWidth:
        if (width != 0.0) {
            aspectHeight.SetDouble(height / width);
            aspectRatioMode.SetInteger(FixedWidth);
        }
        break;
    case FixedHeight:
        if (height != 0.0) {
            aspectWidth.SetDouble(width / height);
            aspectRatioMode.SetInteger(FixedHeight);
        }
        break;
    // A camera that was in WindowSize mode ends in FixedResolution with the full picture size.
    default:
        break;
    }
}

int32_t FbxCamera::GetFormat() const { return EnumOrDefault(cameraFormat.GetInteger(), kPictureFormatCount, 0); }

// The mode decides what the two numbers mean. FixedRatio takes the ratio as width and ignores the
// given height. FixedWidth takes a size and the height as a fraction of it; FixedHeight is the
// reverse. Sizes are raised to at least 1 and ratios to at least 0.001, which also keeps zero and
// negative input out. WindowSize stores both numbers unchecked.
void FbxCamera::SetAspect(int32_t mode, double width, double height)
{
    mode = EnumOrDefault(mode, kAspectModeCount, WindowSize);
    switch (mode) {
    case WindowSize:
        aspectWidth.SetDouble(width);
        aspectHeight.SetDouble(height);
        break;
    case FixedRatio:
        aspectWidth.SetDouble(width > 0.001 ? width : 0.001);
        aspectHeight.SetDouble(1.0);
        break;
    case FixedResolution:
        aspectWidth.SetDouble(width > 1.0 ? width : 1.0);
        aspectHeight.SetDouble(height > 1.0 ? height : 1.0);
        break;
    case FixedWidth:
        aspectWidth.SetDouble(width > 1.0 ? width : 1.0);
        aspectHeight.SetDouble(height > 0.001 ? height : 0.001);
        break;
    case FixedHeight:
        aspectWidth.SetDouble(width > 0.001 ? width : 0.001);
        aspectHeight.SetDouble(height > 1.0 ? height : 1.0);
        break;
    default:
        break;
    }
    // Sizes set by hand no longer stand for a named picture format, even if they happen to equal
    // one.
    cameraFormat.SetInteger(0);
    aspectRatioMode.SetInteger(mode);
}

int32_t FbxCamera::GetAspectRatioMode() const
{
    return EnumOrDefault(aspectRatioMode.GetInteger(), kAspectModeCount, WindowSize);
}

void FbxCamera::SetPixelRatio(double ratio)
{
    // Setting the value already stored keeps the named picture format. The comparison uses the
    // request before clamping, so asking for 50 when 20 is stored writes 20 again and still resets
    // the format.
    if (ratio == pixelAspectRatio.GetDouble())
        return;
    pixelAspectRatio.SetDouble(Clamped(pixelAspectRatio, ratio));
    cameraFormat.SetInteger(0);
}

double FbxCamera::GetPixelRatio() const { return pixelAspectRatio.GetDouble(); }

// Gives the pixel shape that makes a picture of this resolution fill a screen of the given ratio:
// 720 by 486 on a 4/3 screen gives 0.9. A width or height of 0 counts as 1, so there is no
// division by zero.
double FbxCamera::ComputePixelRatio(uint32_t width, uint32_t height, double screenRatio)
{
    double w = width > 1 ? static_cast<double>(width) : 1.0;
    double h = height > 1 ? static_cast<double>(height) : 1.0;
    return screenRatio / (w / h);
}

// --- Film back ---------------------------------------------------------------------------------

void FbxCamera::UpdateFilmAspectRatio()
{
    // A film height of 0 (possible from a file) leaves the ratio as it was.
    double height = filmHeight.GetDouble();
    // The squeeze is left out of this ratio: the anamorphic format 7 gives 0.864 / 0.732, about
    // 1.18.
    if (height != 0.0)
        filmAspectRatio.SetDouble(filmWidth.GetDouble() / height);
}

// Fills film width, height and squeeze from the table. An out-of-range format, including 0, keeps
// the present sizes and only marks them as custom. The aspect ratio is refreshed in both cases,
// which is why the width and height setters finish by calling this with 0.
void FbxCamera::SetApertureFormat(int32_t format)
{
    if (format >= 1 && format < kApertureFormatCount) {
        const ApertureFormat& aperture = kApertureFormats[format];
        filmFormat.SetInteger(format);
        // The properties are written directly; SetApertureWidth and its siblings would set the
        // format back to 0.
        filmWidth.SetDouble(aperture.width);
        filmHeight.SetDouble(aperture.height);
        filmSqueezeRatio.SetDouble(aperture.squeeze);
    } else {
        filmFormat.SetInteger(0);
    }
    UpdateFilmAspectRatio();
}

int32_t FbxCamera::GetApertureFormat() const { return EnumOrDefault(filmFormat.GetInteger(), kApertureFormatCount, 0); }

void FbxCamera::SetApertureMode(int32_t mode) { apertureMode.SetInteger(EnumOrDefault(mode, kApertureModeCount, Vertical)); }

int32_t FbxCamera::GetApertureMode() const
{
    return EnumOrDefault(apertureMode.GetInteger(), kApertureModeCount, Vertical);
}

void FbxCamera::SetApertureWidth(double width)
{
    if (width == filmWidth.GetDouble())
        return;
    // Anything not above 0.0001 inches, including zero, negative values and NaN, is stored as
    // 0.0001.
    filmWidth.SetDouble(width > kMinimumFilmSize ? width : kMinimumFilmSize);
    SetApertureFormat(0);
}

double FbxCamera::GetApertureWidth() const { return filmWidth.GetDouble(); }

void FbxCamera::SetApertureHeight(double height)
{
    if (height == filmHeight.GetDouble())
        return;
    filmHeight.SetDouble(height > kMinimumFilmSize ? height : kMinimumFilmSize);
    SetApertureFormat(0);
}

double FbxCamera::GetApertureHeight() const { return filmHeight.GetDouble(); }

// As with width and height, a real change turns the aperture format to custom, while repeating the
// stored value leaves it alone.
void FbxCamera::SetSqueezeRatio(double ratio)
{
    if (ratio == filmSqueezeRatio.GetDouble())
        return;
    filmSqueezeRatio.SetDouble(ratio > kMinimumFilmSize ? ratio : kMinimumFilmSize);
    SetApertureFormat(0);
}

double FbxCamera::GetSqueezeRatio() const { return filmSqueezeRatio.GetDouble(); }

// --- Lens --------------------------------------------------------------------------------------

double FbxCamera::FilmMeasure() const
{
    double height = filmHeight.GetDouble();
    double width = filmWidth.GetDouble();
    // Only Vertical mode measures the height, and it ignores the squeeze. The other modes,
    // "Horizontal And Vertical" included, use the squeezed width: for the anamorphic format that
    // is 0.864 * 25.4 * 2 = 43.89 mm, against 18.59 mm vertically.
    if (GetApertureMode() == Vertical)
        return height * kMillimetresPerInch;
    return width * kMillimetresPerInch * filmSqueezeRatio.GetDouble();
}

// The inverse of ComputeFocalLength, along the direction that the aperture mode selects. Half the
// film measure over the focal length is the tangent of half the angle: 15.5448 mm of film at 50 mm
// gives about 17.7 degrees.
double FbxCamera::ComputeFieldOfView(double focal) const
{
    if (focal == 0.0)
        return 0.0;
    double measure = FilmMeasure();
    // Written as a negation so that a NaN measure is caught along with zero and negative ones.
    if (!(measure > 0.0))
        return 0.0;
    return 2.0 * std::atan(measure / focal * 0.5) * kDegreesPerRadian;
}

// Takes the full angle in degrees and returns millimetres for the current film. The angle is
// halved because the lens axis splits the film measure in two.
double FbxCamera::ComputeFocalLength(double angle) const
{
    if (angle == 0.0)
        return 0.0;
    double measure = FilmMeasure();
    double tangent = std::tan(angle * kRadiansPerDegree * 0.5);
    // Zero stands for "no usable result"; it also avoids dividing by a zero tangent.
    if (!(measure > 0.0) || tangent == 0.0)
        return 0.0;
    return measure / tangent * 0.5;
}

// --- Clipping planes ---------------------------------------------------------------------------

void FbxCamera::SetNearPlane(double distance)
{
    nearPlane.SetDouble(Clamped(nearPlane, distance));
    double nearValue = nearPlane.GetDouble();
    double farValue = farPlane.GetDouble();
    // Keeps near no greater than far by pushing the far plane out. With planes at 10 and 4000, a
    // near distance of 5000 leaves both at 5000.
    farPlane.SetDouble(farValue > nearValue ? farValue : nearValue);
}

double FbxCamera::GetNearPlane() const { return nearPlane.GetDouble(); }

// The mirror of SetNearPlane: the plane being set wins and the other gives way. With near at 10, a
// far distance of 5 pulls near down to 5.
void FbxCamera::SetFarPlane(double distance)
{
    farPlane.SetDouble(Clamped(farPlane, distance));
    double nearValue = nearPlane.GetDouble();
    double farValue = farPlane.GetDouble();
    nearPlane.SetDouble(nearValue < farValue ? nearValue : farValue);
}

double FbxCamera::GetFarPlane() const { return farPlane.GetDouble(); }

// --- Enumerated plain accessors ----------------------------------------------------------------

void FbxCamera::SetBackPlaneDistanceMode(int32_t mode)
{
    // The fallback 1, "Absolute From Camera", is also the value the property is created with; the
    // front plane does the same.
    backPlaneDistanceMode.SetInteger(EnumOrDefault(mode, kDistanceModeCount, 1));
}
int32_t FbxCamera::GetBackPlaneDistanceMode() const
{
    // Checked again on reading, because the property can be written directly without going through
    // the setter.
    return EnumOrDefault(backPlaneDistanceMode.GetInteger(), kDistanceModeCount, 1);
}
void FbxCamera::SetFrontPlaneDistanceMode(int32_t mode)
{
    frontPlaneDistanceMode.SetInteger(EnumOrDefault(mode, kDistanceModeCount, 1));
}
int32_t FbxCamera::GetFrontPlaneDistanceMode() const
{
    return EnumOrDefault(frontPlaneDistanceMode.GetInteger(), kDistanceModeCount, 1);
}
void FbxCamera::SetViewFrustumFrontPlaneMode(int32_t mode)
{
    // Out-of-range modes become 2, "When Media", the creation value of both the front and back
    // plane modes.
    viewFrustumFrontPlaneMode.SetInteger(EnumOrDefault(mode, kPlaneModeCount, 2));
}
int32_t FbxCamera::GetViewFrustumFrontPlaneMode() const
{
    return EnumOrDefault(viewFrustumFrontPlaneMode.GetInteger(), kPlaneModeCount, 2);
}
void FbxCamera::SetViewFrustumBackPlaneMode(int32_t mode)
{
    viewFrustumBackPlaneMode.SetInteger(EnumOrDefault(mode, kPlaneModeCount, 2));
}
int32_t FbxCamera::GetViewFrustumBackPlaneMode() const
{
    return EnumOrDefault(viewFrustumBackPlaneMode.GetInteger(), kPlaneModeCount, 2);
}
