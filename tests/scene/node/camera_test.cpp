/*
 * Exercises a camera on its own, without a scene or node: the defaults its properties start with,
 * the limits its setters apply, and the values that change together. Each test gets a new manager
 * and camera. Choosing a picture or film format writes the sizes and ratios that belong to it,
 * while changing one of those by hand puts the format back to 0 (custom). Writing straight into a
 * property passes by the setters, which is how the tests store values that a setter would clamp.
 * Where the stored value matters, a test reads the property, because the getters also replace enum
 * values that are out of range.
 */
#include "scene/node/camera.h"

#include "foundation/text_list.h"
#include "manager/manager.h"
#include "object/property_table.h"
#include "scene/shading/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The manager is the one object the tests destroy. Cameras and textures made inside a test are
// left to it, so nothing here may be used after TearDown.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        camera_ = FbxCamera::Create(manager_, "cam");
        // A fatal failure in SetUp keeps the test body from running, so the tests use camera_
        // without checking it for null.
        ASSERT_NE(camera_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    FbxSdkManager* manager_ = nullptr;
    FbxCamera* camera_ = nullptr;
};

FbxDouble3 V(double x, double y, double z) { return FbxDouble3{{x, y, z}}; }

TEST_F(CameraTest, NewCameraHoldsTheClassDefaults)
{
    // Lens values come from the template's final overwrite, not the creation values.
    EXPECT_EQ(camera_->fieldOfView.GetDouble(), 25.114999771118164);
    // These two stay at 40 although fieldOfView is about 25.115: the three angles are separate
    // properties, and a default given to one doesn't reach the others.
    EXPECT_EQ(camera_->fieldOfViewX.GetDouble(), 40.0);
    EXPECT_EQ(camera_->fieldOfViewY.GetDouble(), 40.0);
    // This is the focal length for an angle of 25.115 on the default film (see
    // FocalLengthAndFieldOfViewConvert), whereas fieldOfView above holds 25.115 rounded to float
    // precision. The two defaults therefore agree only approximately, and neither should be
    // recomputed from the other here.
    EXPECT_DOUBLE_EQ(camera_->focalLength.GetDouble(), 34.89327621672628);
    EXPECT_EQ(camera_->filmAspectRatio.GetDouble(), 1.3333333333333333);

    // A second camera finds the same values through the template.
    FbxCamera* other = FbxCamera::Create(manager_, "other");
    EXPECT_EQ(other->focalLength.GetDouble(), camera_->focalLength.GetDouble());

    struct Row {
        const char* name;
        const char* type;
        bool animatable;
        double value;
    };
    // The names are lookup keys and have to stay exactly as written, spaces and spelling included.
    // Enum and integer properties are read through GetDouble as well, so an enum default of 2 is
    // listed simply as 2.
    const Row rows[] = {
        {"Roll", "Roll", true, 0},
        {"OpticalCenterX", "OpticalCenterX", true, 0},
        {"Motion Blur Intensity", "Number", true, 1},
        {"AspectWidth", "Number", false, 320},
        {"AspectHeight", "Number", false, 200},
        {"FilmWidth", "Number", false, 0.816},
        {"FilmHeight", "Number", false, 0.612},
        {"ApertureMode", "Enum", false, 2},
        {"FieldOfView", "FieldOfView", true, 25.114999771118164},
        {"NearPlane", "Number", false, 10},
        {"FarPlane", "Number", false, 4000},
        {"ViewFrustumBackPlaneMode", "Enum", false, 2},
        {"BackPlaneDistance", "Number", true, 4000},
        {"BackgroundAlphaTreshold", "Number", false, 0.5},
        {"SafeAreaAspectRatio", "Number", false, 1.33333333333333},
        {"2D Magnifier Zoom", "Number", true, 100},
        {"AntialiasingIntensity", "Number", false, 0.77777},
        {"FrameSamplingCount", "Integer", false, 7},
        {"FrameSamplingType", "Enum", false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FbxPropertyRef property = camera_->FindProperty(row.name);
        // Fatal, because the checks below would otherwise use an invalid property. The trace above
        // tells which row was missing.
        ASSERT_TRUE(property.IsValid());
        EXPECT_STREQ(property.GetDataType().GetName(), row.type);
        EXPECT_EQ(property.GetFlag(FbxPropertyFlags::FlagAnimatable), row.animatable);
        EXPECT_TRUE(property.GetFlag(FbxPropertyFlags::FlagClassDefined));
        EXPECT_EQ(property.GetDouble(), row.value);
    }
    FbxDouble3 background = camera_->backgroundColor.GetVector3();
    EXPECT_EQ(background[0], 0.63);
    EXPECT_STREQ(camera_->backgroundColor.GetDataType().GetName(), "Color");
    EXPECT_TRUE(camera_->FindProperty("Foreground Texture").IsValid());
    EXPECT_TRUE(camera_->FindProperty("AutoComputeClipPanes").IsValid());
}

TEST_F(CameraTest, EnumTextsAndLimitsAreThoseOfTheClass)
{
    // The count is asserted first so that the indices read afterwards are known to exist.
    ASSERT_EQ(camera_->antialiasingMethod.GetEnumCount(), 2);
    EXPECT_STREQ(camera_->antialiasingMethod.GetEnumValue(0), "Camera Interest");
    EXPECT_STREQ(camera_->antialiasingMethod.GetEnumValue(1), "Specific Distance");
    ASSERT_EQ(camera_->filmFormat.GetEnumCount(), 12);
    // An enum value is the index of its text. With 12 texts the valid film formats are 0 to 11,
    // which is why SetApertureFormat(12) counts as unknown in a later test; the 11 picture formats
    // likewise end at 10.
    EXPECT_STREQ(camera_->filmFormat.GetEnumValue(11), "IMax");
    ASSERT_EQ(camera_->cameraFormat.GetEnumCount(), 11);
    EXPECT_STREQ(camera_->cameraFormat.GetEnumValue(6), "640 x 480");
    EXPECT_STREQ(camera_->filmRollOrder.GetEnumValue(0), "Rotate-Translate");
    // The setters clamp to these same bounds: SetPixelRatio(100) stores 20, SetPixelRatio(0.01)
    // stores 0.05 and SetFarPlane(1e9) stores 600000.
    EXPECT_EQ(camera_->pixelAspectRatio.GetMinLimit(), 0.05);
    EXPECT_EQ(camera_->pixelAspectRatio.GetMaxLimit(), 20.0);
    EXPECT_EQ(camera_->fieldOfViewY.GetMaxLimit(), 179.0);
    EXPECT_EQ(camera_->farPlane.GetMaxLimit(), 600000.0);
}

TEST_F(CameraTest, IdentityAndTypeFlags)
{
    EXPECT_EQ(camera_->GetAttributeType(), 7);
    // The base's "Color" first, then the 105 camera properties in creation order.
    EXPECT_EQ(camera_->PropertyCount(), 106);
    EXPECT_STREQ(camera_->FirstProperty().GetNameCStr(), "Color");
    EXPECT_STREQ(camera_->NextProperty(camera_->FirstProperty()).GetNameCStr(), "Position");
    EXPECT_STREQ(camera_->GetFbxSubTypeName(), "Camera");
    // The caller owns the returned list and hands it back through FbxFreeTypeFlags once the
    // strings have been read.
    FbxTextList* flags = camera_->GetTypeFlags();
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->GetCount(), 1);
    EXPECT_STREQ(flags->GetStringAt(0), "Camera");
    FbxFreeTypeFlags(flags);
}

TEST_F(CameraTest, FocalLengthAndFieldOfViewConvert)
{
    // The default film is 0.816 x 0.612 inches, aperture mode "Vertical".
    double focal = camera_->ComputeFocalLength(40.0);
    // Vertical mode measures the film height: 0.612 * 25.4 = 15.5448 mm, and half of that, 7.7724,
    // divided by tan(20 degrees) = 0.36397 gives about 21.354.
    EXPECT_DOUBLE_EQ(focal, 21.354493494969105);
    EXPECT_NEAR(camera_->ComputeFieldOfView(focal), 40.0, 1e-12);
    EXPECT_DOUBLE_EQ(camera_->ComputeFocalLength(25.115), 34.89327621672628);
    // Zero has to be caught before the formula, since tan(0) would be the divisor here and the
    // focal length itself in the inverse.
    EXPECT_EQ(camera_->ComputeFocalLength(0.0), 0.0);
    EXPECT_EQ(camera_->ComputeFieldOfView(0.0), 0.0);

    // Any other mode measures the squeezed width.
    camera_->SetApertureMode(FbxCamera::Horizontal);
    camera_->SetSqueezeRatio(2.0);
    // 41.4528 mm. At 90 degrees the half angle is pi / 4, whose tangent is 1, so the focal length
    // comes out as half the measure, 20.7264.
    double measure = 0.816 * 25.4 * 2.0;
    EXPECT_DOUBLE_EQ(camera_->ComputeFocalLength(90.0), measure / std::tan(0.7853981633974483) * 0.5);
    EXPECT_NEAR(camera_->ComputeFieldOfView(camera_->ComputeFocalLength(30.0)), 30.0, 1e-12);
}

TEST_F(CameraTest, PictureFormatsWriteAspectAndPixelRatio)
{
    struct Row {
        int32_t format;
        double width, height, ratio;
    };
    // The ratios equal picture aspect * height / width with an aspect cut off after ten decimals:
    // 1.3333333333 * 480 / 640 = 0.999999999975, and 1.7777777777 * 1080 / 1920 = 0.99999999995625
    // for format 5. They are compared exactly, so rounding them to 1 or 0.9 makes the test fail.
    const Row rows[] = {
        {1, 720, 486, 0.8999999999775},     {2, 640, 480, 0.999999999975},  {3, 570, 486, 1.1368421052347366},
        {4, 720, 576, 1.06666666664},       {5, 1920, 1080, 0.99999999995625}, {6, 640, 480, 0.999999999975},
        {7, 320, 200, 0.8333333333124999},  {8, 320, 240, 0.999999999975},  {9, 128, 128, 1.3333333333},
        {10, 1280, 1024, 1.06666666664},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        // A new camera for each row, because SetFormat depends on the aspect mode already set, as
        // the next test shows.
        FbxCamera* camera = FbxCamera::Create(manager_, "");
        camera->SetFormat(row.format);
        EXPECT_EQ(camera->aspectWidth.GetDouble(), row.width);
        EXPECT_EQ(camera->aspectHeight.GetDouble(), row.height);
        EXPECT_EQ(camera->GetPixelRatio(), row.ratio);
        // SetAspect and SetPixelRatio reset the format to 0 when they change something. This check
        // makes sure that SetFormat, which changes the same values, still ends with its own format
        // in place.
        EXPECT_EQ(camera->GetFormat(), row.format);
        EXPECT_EQ(camera->GetAspectRatioMode(), FbxCamera::FixedResolution);
    }
}

TEST_F(CameraTest, PictureFormatKeepsTheRatioModes)
{
    camera_->SetAspect(FbxCamera::FixedRatio, 2.0, 1.0);
    camera_->SetFormat(5);
    // In this mode the width holds the aspect of the whole picture over a height of 1, so the
    // pixel ratio is multiplied in: about 1.7778.
    EXPECT_EQ(camera_->aspectWidth.GetDouble(), 1920.0 / 1080.0 * 0.99999999995625);
    EXPECT_EQ(camera_->aspectHeight.GetDouble(), 1.0);
    EXPECT_EQ(camera_->GetAspectRatioMode(), FbxCamera::FixedRatio);

    camera_->SetAspect(FbxCamera::FixedWidth, 100.0, 0.5);
    camera_->SetFormat(5);
    EXPECT_EQ(camera_->aspectWidth.GetDouble(), 1920.0);
    // Here the width is in pixels and the height is a fraction of it: 1080 / 1920 = 0.5625. The
    // pixel ratio plays no part.
    EXPECT_EQ(camera_->aspectHeight.GetDouble(), 0.5625);
    EXPECT_EQ(camera_->GetAspectRatioMode(), FbxCamera::FixedWidth);

    // An unknown format only makes the format custom.
    for (int32_t format : {11, -1}) {
        // 11 lies just past the last format and -1 below the first. Sizes and mode must keep what
        // format 5 left.
        camera_->SetFormat(format);
        EXPECT_EQ(camera_->GetFormat(), 0);
        EXPECT_EQ(camera_->aspectWidth.GetDouble(), 1920.0);
        EXPECT_EQ(camera_->GetAspectRatioMode(), FbxCamera::FixedWidth);
    }
}

TEST_F(CameraTest, AspectAndPixelRatioAreClamped)
{
    struct Row {
        int32_t mode;
        double width, height;
        double storedWidth, storedHeight;
        int32_t storedMode;
    };
    // The lower bound depends on what a number means in its mode. Mode 2 holds two pixel sizes of
    // at least 1; modes 3 and 4 hold one pixel size and one ratio, which may go down to 0.001;
    // mode 1 holds a ratio over a height forced to 1, so 9 becomes 1. Mode 0 keeps 0.5 and 0.25 as
    // they are.
    const Row rows[] = {
        {0, 0.5, 0.25, 0.5, 0.25, 0},    {1, 0.0, 9.0, 0.001, 1.0, 1},    {2, 0.5, 0.5, 1.0, 1.0, 2},
        {3, 0.5, 0.0, 1.0, 0.001, 3},    {4, 0.0, 0.5, 0.001, 1.0, 4},
        // An unknown mode counts as "Window Size".
        {7, 10.0, 10.0, 10.0, 10.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // Starts from a real format, so that the 0 found at the end is the work of SetAspect.
        camera_->SetFormat(1);
        camera_->SetAspect(row.mode, row.width, row.height);
        EXPECT_EQ(camera_->aspectWidth.GetDouble(), row.storedWidth);
        EXPECT_EQ(camera_->aspectHeight.GetDouble(), row.storedHeight);
        // Read from the property because GetAspectRatioMode would turn a stored 7 into 0 itself
        // and hide a setter that failed to.
        EXPECT_EQ(camera_->aspectRatioMode.GetInteger(), row.storedMode);
        EXPECT_EQ(camera_->GetFormat(), 0);
    }

    camera_->SetFormat(2);
    camera_->SetPixelRatio(100.0);
    EXPECT_EQ(camera_->GetPixelRatio(), 20.0);
    EXPECT_EQ(camera_->GetFormat(), 0);
    camera_->SetPixelRatio(0.01);
    EXPECT_EQ(camera_->GetPixelRatio(), 0.05);
    camera_->SetFormat(2);
    // Storing the ratio the camera already has is no change and must not make the format custom.
    camera_->SetPixelRatio(camera_->GetPixelRatio());
    EXPECT_EQ(camera_->GetFormat(), 2);

    // A width of 0 can't be divided by, so the aspect is returned as it is. The second call works
    // out as 4/3 * 480 / 640 = 1.
    EXPECT_EQ(FbxCamera::ComputePixelRatio(0, 1, 2.0), 2.0);
    EXPECT_EQ(FbxCamera::ComputePixelRatio(640, 480, 4.0 / 3.0), 1.0);
}

TEST_F(CameraTest, ApertureFormatsWriteTheFilmBack)
{
    struct Row {
        int32_t format;
        double width, height, squeeze;
    };
    // One camera goes through all rows, so row 8 also proves that the squeeze of 2 from format 7
    // is taken back to 1.
    const Row rows[] = {
        {1, 0.404, 0.295, 1}, {2, 0.493, 0.292, 1}, {3, 0.864, 0.63, 1},  {4, 0.816, 0.612, 1},
        {5, 0.98, 0.735, 1},  {6, 0.825, 0.446, 1}, {7, 0.864, 0.732, 2}, {8, 2.066, 0.906, 1},
        {9, 1.485, 0.991, 1}, {10, 2.08, 1.48, 1},  {11, 2.772, 2.072, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        camera_->SetApertureFormat(row.format);
        EXPECT_EQ(camera_->GetApertureFormat(), row.format);
        EXPECT_EQ(camera_->GetApertureWidth(), row.width);
        EXPECT_EQ(camera_->GetApertureHeight(), row.height);
        EXPECT_EQ(camera_->GetSqueezeRatio(), row.squeeze);
        // The squeeze isn't part of this ratio: format 7 gives 0.864 / 0.732, not twice that.
        EXPECT_EQ(camera_->filmAspectRatio.GetDouble(), row.width / row.height);
    }
    camera_->SetApertureFormat(12);
    EXPECT_EQ(camera_->GetApertureFormat(), 0);
    EXPECT_EQ(camera_->GetApertureWidth(), 2.772);

    camera_->SetApertureFormat(7);
    // The height of format 7 remains, and the film aspect must follow the clamped width, not the 0
    // passed in.
    camera_->SetApertureWidth(0.0);
    EXPECT_EQ(camera_->GetApertureWidth(), 0.0001);
    EXPECT_EQ(camera_->GetApertureFormat(), 0);
    EXPECT_EQ(camera_->filmAspectRatio.GetDouble(), 0.0001 / 0.732);
}

TEST_F(CameraTest, ClipPlanesStayOrdered)
{
    // The plane being set wins and drags the other along: a near plane of 5000 lifts the far plane
    // from 4000.
    camera_->SetNearPlane(5000.0);
    EXPECT_EQ(camera_->GetNearPlane(), 5000.0);
    EXPECT_EQ(camera_->GetFarPlane(), 5000.0);
    // Clamped to 0.001 first; the near plane then comes down from 5000 to the clamped value.
    camera_->SetFarPlane(0.0);
    EXPECT_EQ(camera_->GetFarPlane(), 0.001);
    EXPECT_EQ(camera_->GetNearPlane(), 0.001);
    camera_->SetFarPlane(1e9);
    EXPECT_EQ(camera_->GetFarPlane(), 600000.0);
}

TEST_F(CameraTest, ValuesFromFilesNeverDivideByZero)
{
    // A film height of 0 written straight into the property, as a reader would.
    camera_->filmHeight.SetDouble(0.0);
    // Applying a format refreshes the film aspect, but with a height of 0 there is no quotient to
    // form, so the earlier ratio has to survive.
    camera_->SetApertureFormat(0);
    EXPECT_EQ(camera_->filmAspectRatio.GetDouble(), 0.816 / 0.612);
    EXPECT_EQ(camera_->ComputeFocalLength(40.0), 0.0);
    EXPECT_EQ(camera_->ComputeFieldOfView(35.0), 0.0);

    // Switches the measure from height to width, so that the negative width is what the formulas
    // meet.
    camera_->SetApertureMode(FbxCamera::Horizontal);
    camera_->filmWidth.SetDouble(-1.0);
    EXPECT_EQ(camera_->ComputeFocalLength(40.0), 0.0);
    // Dividing by so small a focal length could overflow; the angle must be finite all the same.
    EXPECT_TRUE(std::isfinite(camera_->ComputeFieldOfView(1e-300)));
}

TEST_F(CameraTest, EnumValuesOutsideTheirTextsCountAsDefault)
{
    // As a reader would store them.
    camera_->apertureMode.SetInteger(9);
    camera_->cameraFormat.SetInteger(40);
    camera_->filmFormat.SetInteger(-2);
    camera_->aspectRatioMode.SetInteger(5);
    EXPECT_EQ(camera_->GetApertureMode(), FbxCamera::Vertical);
    // The calculation must use the corrected mode too: this is the Vertical result, although the
    // property still holds 9.
    EXPECT_EQ(camera_->ComputeFocalLength(40.0), 21.354493494969105);
    EXPECT_EQ(camera_->GetFormat(), 0);
    EXPECT_EQ(camera_->GetApertureFormat(), 0);
    EXPECT_EQ(camera_->GetAspectRatioMode(), FbxCamera::WindowSize);

    camera_->SetApertureMode(-1);
    // Setters store the default itself instead of leaving the bad value for the getter to correct,
    // hence the look at the property.
    EXPECT_EQ(camera_->apertureMode.GetInteger(), FbxCamera::Vertical);
    camera_->SetBackPlaneDistanceMode(3);
    EXPECT_EQ(camera_->backPlaneDistanceMode.GetInteger(), 1);
    camera_->SetViewFrustumFrontPlaneMode(1);
    EXPECT_EQ(camera_->GetViewFrustumFrontPlaneMode(), 1);
    camera_->viewFrustumFrontPlaneMode.SetInteger(77);
    EXPECT_EQ(camera_->GetViewFrustumFrontPlaneMode(), 2);
}

TEST_F(CameraTest, NamesCopyAndReset)
{
    EXPECT_EQ(camera_->GetBackgroundMediaName(), nullptr);
    camera_->SetBackgroundMediaName("bg");
    camera_->SetBackgroundFileName("bg.png");
    camera_->SetForegroundMediaName("fg");
    EXPECT_STREQ(camera_->GetBackgroundMediaName(), "bg");
    camera_->SetForegroundFileName("");
    EXPECT_EQ(camera_->GetForegroundFileName(), nullptr);
    camera_->SetForegroundFileName(nullptr);
    EXPECT_EQ(camera_->GetForegroundFileName(), nullptr);

    FbxCamera* copy = FbxCamera::Create(manager_, "copy");
    copy->SetForegroundMediaName("mine");
    camera_->nearPlane.SetDouble(3.0);
    copy->Copy(*camera_);
    EXPECT_STREQ(copy->GetBackgroundMediaName(), "bg");
    EXPECT_STREQ(copy->GetBackgroundFileName(), "bg.png");
    // Copy carries the background names and the properties but not this name: the source holds
    // "fg", and the target keeps its own.
    EXPECT_STREQ(copy->GetForegroundMediaName(), "mine");
    EXPECT_EQ(copy->GetNearPlane(), 3.0);

    EXPECT_EQ(camera_->LastUpDirection()[3], 0.0);
    camera_->position.SetVector3(V(1, 2, 3));
    // Reset restores the property defaults and also the remembered up direction, which is not a
    // property: it becomes +Y with W 1, where a new camera has W 0.
    camera_->Reset();
    EXPECT_EQ(camera_->GetNearPlane(), 10.0);
    EXPECT_EQ(camera_->position.GetVector3()[2], 0.0);
    const FbxVec4& up = camera_->LastUpDirection();
    EXPECT_EQ(up[0], 0.0);
    EXPECT_EQ(up[1], 1.0);
    EXPECT_EQ(up[2], 0.0);
    EXPECT_EQ(up[3], 1.0);
}

TEST_F(CameraTest, ForegroundTextureIsTheTextureSource)
{
    EXPECT_EQ(camera_->GetForegroundTexture(), nullptr);
    FbxTexture* texture = FbxTexture::Create(manager_, "tex");
    EXPECT_TRUE(camera_->SetForegroundTexture(texture));
    EXPECT_EQ(camera_->GetForegroundTexture(), texture);
    FbxTexture* other = FbxTexture::Create(manager_, "other");
    EXPECT_TRUE(camera_->SetForegroundTexture(other));
    EXPECT_EQ(camera_->GetForegroundTexture(), other);
    // Counts the links because a texture left connected behind the new one would not show in
    // GetForegroundTexture.
    EXPECT_EQ(camera_->foregroundTexture.SourceObjectCountUnfiltered(), 1);
    // The return value tells whether a texture is now set, so clearing gives false even though it
    // takes effect.
    EXPECT_FALSE(camera_->SetForegroundTexture(nullptr));
    EXPECT_EQ(camera_->GetForegroundTexture(), nullptr);
}

} // namespace
