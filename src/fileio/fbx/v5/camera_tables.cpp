/*
 * Holds what is fixed about FBX 5 camera records as constant data: two lists of format names,
 * where a name's position is its code, and a table with one row per record. The name functions
 * turn codes into texts and back, and both directions share one list, so they cannot drift apart.
 * The record table has no behaviour itself: a row says by its source, properties and default how
 * its values are taken and given. Row order is file order, so rows cannot be moved freely.
 */
#include "fileio/fbx/v5/camera_tables.h"

#include "fileio/fbx/v5/record_names.h"

#include <cstring>

namespace fbx5 {

namespace {

// Index = code; index 0 is the text written for unlisted codes.
constexpr const char* kCameraFormatNames[] = {
    kCustomFormat, "D1 NTSC", "NTSC", "PAL", "D1 PAL", "HD", "640x480", "320x200", "320x240", "128x128", "Full Screen",
};
// Derived from the list, so a name added at its end widens both lookups at once; here it is 11,
// for codes 0 to 10.
constexpr int32_t kCameraFormatNameCount = static_cast<int32_t>(sizeof(kCameraFormatNames) / sizeof(kCameraFormatNames[0]));

// Position is the code: 4 is "35mm TV Projection" and 11 is "Imax". A name inserted in the middle
// would shift the codes after it, so new names belong at the end.
constexpr const char* kApertureFormatNames[] = {
    kCustomFormat,
    "16mm Theatrical",
    "Super 16mm",
    "35mm Academy",
    "35mm TV Projection",
    "35mm Full Aperture",
    "35mm 1.85 Projection",
    "35mm Anamorphic",
    "70mm Projection",
    "VistaVision",
    "Dynavision",
    "Imax",
};
constexpr int32_t kApertureFormatNameCount =
    static_cast<int32_t>(sizeof(kApertureFormatNames) / sizeof(kApertureFormatNames[0]));

// An empty "ApertureFormat" means the film format the old files assumed.
constexpr int32_t kEmptyApertureFormat = 4;

// The match is exact and case-sensitive, and text must not be null; the callers test for that
// first.
int32_t FindName(const char* const* names, int32_t count, const char* text)
{
    // The search starts at 1 because 0 is also the answer for no match: "Custom" and an unknown
    // text both give 0.
    for (int32_t i = 1; i < count; ++i) {
        if (std::strcmp(names[i], text) == 0)
            return i;
    }
    return 0;
}

} // namespace

// The range test keeps the array from being read outside its bounds: 10 gives "Full Screen", while
// 11 and -1 give "Custom". Such a code comes back from CameraFormatFromName as 0.
const char* CameraFormatName(int32_t format)
{
    return format >= 1 && format < kCameraFormatNameCount ? kCameraFormatNames[format] : kCameraFormatNames[0];
}

int32_t CameraFormatFromName(const char* text)
{
    return text ? FindName(kCameraFormatNames, kCameraFormatNameCount, text) : 0;
}

const char* ApertureFormatName(int32_t format)
{
    return format >= 1 && format < kApertureFormatNameCount ? kApertureFormatNames[format] : kApertureFormatNames[0];
}

// Cuts a prefix, then looks up the rest. "A::Imax" becomes "Imax" and gives 11; "A::B::Imax" is
// cut once to "B::Imax", which is not listed, and gives 0.
int32_t ApertureFormatFromName(const char* text)
{
    if (!text)
        return kEmptyApertureFormat;
    // The step of 2 is the length of "::" and must follow kNameSeparator if that ever changes.
    if (const char* separator = std::strstr(text, kNameSeparator))
        text = separator + 2;
    // Tested after the cut, so a text that is only a prefix, such as "A::", counts as empty too
    // and gives 4 where the search would give 0.
    if (*text == '\0')
        return kEmptyApertureFormat;
    return FindName(kApertureFormatNames, kApertureFormatNameCount, text);
}

using S = CameraRecordSource;
using R = CameraRecordRead;

// Shorthands for the table below.
#define P1(a) {a, nullptr, nullptr, nullptr}
#define P0 {nullptr, nullptr, nullptr, nullptr}
// Fills two members of a row, the flag and the three values; the zeros are padding and not a
// default.
#define KEEP false, {0, 0, 0}
// For records of one value. Flags and codes are held as doubles too: DisplayMode's 6 is 2 + 4, the
// center and keep-ratio bits, and ApertureFormat's 4 equals the code of an empty text.
#define DEF1(v) true, {v, 0, 0}
// For the color records, one default per "D" of "DDD": without its record, AudioColor is given 0,
// 1, 0.
#define DEF3(a, b, c) true, {a, b, c}

// A record name does not identify a row: kType is in row 1 as a string that is not read and in row
// 10 as an int for CameraProjectionType. The letters of values pair with the properties by
// position, so DepthOfField's "IIDD" means two ints, then FocusAngle and FocusDistance as doubles;
// unused slots are null. Row 51 opens the lens block, so rows 52 to 55 must stay directly behind
// it.
const CameraRecordRow kCameraRecords[] = {
    {1, kType, "S", S::Fixed, P0, R::Never, true, false, KEEP, kCamera, 0},
    {2, kTypeFlags, "S", S::Fixed, P0, R::Never, false, false, KEEP, kCamera, 0},
    {3, kVersion, "I", S::Fixed, P0, R::Always, false, false, DEF1(0), nullptr, kCameraVersion},
    {4, kName, "S", S::NodeName, P0, R::Never, false, false, KEEP, nullptr, 0},
    {5, "Position", "DDD", S::Properties, P1("Position"), R::Always, false, false, KEEP, nullptr, 0},
    {6, "Up", "DDD", S::Properties, P1("UpVector"), R::Always, false, false, KEEP, nullptr, 0},
    {7, "LookAt", "DDD", S::Properties, P1("InterestPosition"), R::Always, false, false, KEEP, nullptr, 0},
    {8, "Roll", "D", S::Properties, P1("Roll"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {9, "TurnTable", "D", S::Properties, P1("TurnTable"), R::Version5Only, false, false, KEEP, nullptr, 0},
    {10, kType, "I", S::Properties, P1("CameraProjectionType"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {11, "FormatName", "S", S::Format, P0, R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {12, "AspectType", "I", S::Properties, P1("AspectRatioMode"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {13, "AspectW", "D", S::Properties, P1("AspectWidth"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {14, "AspectH", "D", S::Properties, P1("AspectHeight"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {15, "PixelRatio", "D", S::PixelRatio, P0, R::Version5Only, false, false, DEF1(1.0), nullptr, 0},
    {16, "NearPlane", "D", S::Properties, P1("NearPlane"), R::Version5Only, false, false, DEF1(10.0), nullptr, 0},
    {17, "FarPlane", "D", S::Properties, P1("FarPlane"), R::Version5Only, false, false, DEF1(4000.0), nullptr, 0},
    {18, "CameraLock", "I", S::Properties, P1("LockMode"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {19, "ApertureFormat", "S", S::ApertureFormat, P0, R::Version5Only, false, false, DEF1(4), nullptr, 0},
    {20, "ApertureMode", "I", S::ApertureMode, P0, R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {21, "CameraAperture", "DD", S::Aperture, P0, R::Version5Only, false, false, KEEP, nullptr, 0},
    {22, "SqueezeRatio", "D", S::SqueezeRatio, P0, R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {23, "FocalLength", "D", S::Properties, P1("FocalLength"), R::Version5Only, false, false, DEF1(35.0), nullptr, 0},
    {24, "Aperture", "D", S::Properties, P1("FieldOfView"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {25, "FieldOfViewXProperty", "D", S::Properties, P1("FieldOfViewX"), R::Version5Only, false, false, KEEP, nullptr, 0},
    {26, "FieldOfViewYProperty", "D", S::Properties, P1("FieldOfViewY"), R::Version5Only, false, false, KEEP, nullptr, 0},
    {27, "OpticalCenterXProperty", "D", S::Properties, P1("OpticalCenterX"), R::Version5Only, false, false, KEEP, nullptr, 0},
    {28, "OpticalCenterYProperty", "D", S::Properties, P1("OpticalCenterY"), R::Version5Only, false, false, KEEP, nullptr, 0},
    {29, kMedia, "S", S::Media, P0, R::Version5Only, false, false, KEEP, nullptr, 0},
    {30, "ViewFrustumPlane", "I", S::Properties, P1("ViewFrustumBackPlaneMode"), R::Version5Only, false, false, DEF1(2), nullptr, 0},
    {31, "ForegroundTransparent", "I", S::Properties, P1("ShowFrontplate"), R::Version5Only, false, false, DEF1(1), nullptr, 0},
    {32, "BackgroundTreshold", "D", S::Properties, P1("BackgroundAlphaTreshold"), R::Version5Only, false, false, DEF1(0.5), nullptr, 0},
    {33, "DisplayMode", "I", S::DisplayMode, P0, R::Version5Only, false, false, DEF1(6), nullptr, 0},
    {34, "ViewFrustumPlaneDistance", "D", S::Properties, P1("BackPlaneDistance"), R::Version5Only, false, false, DEF1(100.0), nullptr, 0},
    {35, "ViewFrustumPlaneDistanceMode", "I", S::Properties, P1("BackPlaneDistanceMode"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {36, "ViewLookAt", "B", S::Properties, P1("ViewCameraToLookAt"), R::Version5Only, false, false, DEF1(1), nullptr, 0},
    {37, "ViewFrustum", "B", S::Properties, P1("ViewFrustumNearFarPlane"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {38, "ShowGrid", "B", S::Properties, P1("ShowGrid"), R::Version5Only, false, false, DEF1(1), nullptr, 0},
    {39, "ShowAzimut", "B", S::Properties, P1("ShowAzimut"), R::Version5Only, false, false, DEF1(1), nullptr, 0},
    {40, "ShowName", "B", S::Properties, P1("ShowName"), R::Version5Only, false, false, DEF1(1), nullptr, 0},
    {41, "ShowInfoOnMoving", "B", S::Properties, P1("ShowInfoOnMoving"), R::Always, false, false, DEF1(1), nullptr, 0},
    {42, "ShowTimeCode", "B", S::Properties, P1("ShowTimeCode"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {43, "DisplaySafeArea", "B", S::Properties, P1("DisplaySafeArea"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {44, "SafeAreaStyle", "I", S::Properties, P1("SafeAreaDisplayStyle"), R::Version5Only, false, false, DEF1(1), nullptr, 0},
    {45, "DisplaySafeAreaOnRender", "B", S::Properties, P1("DisplaySafeAreaOnRender"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {46, "ShowAudio", "B", S::Properties, P1("ShowAudio"), R::Always, false, false, DEF1(0), nullptr, 0},
    {47, "BackGroundColor", "DDD", S::Properties, P1("BackgroundColor"), R::Version5Only, false, false, DEF3(0, 0, 0), nullptr, 0},
    {48, "AudioColor", "DDD", S::Properties, P1("AudioColor"), R::Always, false, false, DEF3(0, 1, 0), nullptr, 0},
    {49, "UseFrameColor", "I", S::Properties, P1("UseFrameColor"), R::Version5Only, false, false, DEF1(0), nullptr, 0},
    {50, "FrameColor", "DDD", S::Properties, P1("FrameColor"), R::Version5Only, false, false, DEF3(0.3, 0.3, 0.3), nullptr, 0},
    {51, kCameraAndLens, "", S::BlockOpen, P0, R::Version5Only, false, false, KEEP, nullptr, 0},
    {52, "DepthOfField", "IIDD", S::Properties, {"UseDepthOfField", "FocusSource", "FocusAngle", "FocusDistance"},
     R::Version5Only, false, true, KEEP, nullptr, 0},
    {53, "Antialiasing", "IID", S::Properties, {"UseAntialiasing", "AntialiasingMethod", "AntialiasingIntensity", nullptr},
     R::Version5Only, false, true, KEEP, nullptr, 0},
    {54, "OverSampling", "III", S::Properties, {"FrameSamplingCount", "FrameSamplingType", "UseAccumulationBuffer", nullptr},
     R::Version5Only, false, true, KEEP, nullptr, 0},
    {55, "UseOverSamplingTime", "I", S::Properties, P1("UseRealTimeDOFAndAA"), R::Version5Only, false, true, DEF1(1), nullptr, 0},
};

#undef P1
#undef P0
#undef KEEP
#undef DEF1
#undef DEF3

// Computed here because the header declares the array without a bound, so sizeof does not work on
// it elsewhere. The header's extern declarations also give both constants external linkage, which
// a const at namespace scope would otherwise lack.
const size_t kCameraRecordCount = sizeof(kCameraRecords) / sizeof(kCameraRecords[0]);

} // namespace fbx5
