#pragma once
// The FBX 5 camera record set as data, shared by the FBX 5 writer (WriteCamera) and reader
// (ReadCamera): the name tables of camera formats and aperture formats, and one row per record
// of a camera's record list, in file order.

#include <cstddef>
#include <cstdint>

namespace fbx5 {

// ---- Format tables ----

// "FormatName" text of a camera format code ("CameraFormat"); "Custom" for 0 and every code
// outside 1..10.
const char* CameraFormatName(int32_t format);
// The code of a "FormatName" text; 0 for any text not listed ("Custom" included) and for null.
int32_t CameraFormatFromName(const char* text);
// "ApertureFormat" text of an aperture format code ("FilmFormatIndex"); "Custom" for 0 and
// every code outside 1..11.
const char* ApertureFormatName(int32_t format);
// The code of an "ApertureFormat" text after everything up to the first "::" is dropped: 4 for
// an empty text (and null), the listed code, else 0.
int32_t ApertureFormatFromName(const char* text);

// Bits of "DisplayMode": the four back-plate options.
inline constexpr int32_t kBackPlateFitImageBit = 1 << 0;
inline constexpr int32_t kBackPlateCenterBit = 1 << 1;
inline constexpr int32_t kBackPlateKeepRatioBit = 1 << 2;
inline constexpr int32_t kBackPlateCropBit = 1 << 3;

// ---- Camera record set ----

// How a row's values come from (and go to) the camera.
enum class CameraRecordSource : uint8_t {
    Fixed,       // a constant: fixedText or fixedInt
    Properties,  // straight from the named properties, one value per letter of `values`
    NodeName,    // the camera's first node's name with its "Model::" prefix
    Format,      // GetFormat / SetFormat through the format table
    PixelRatio,  // GetPixelRatio / SetPixelRatio
    ApertureFormat,
    ApertureMode,
    Aperture,    // GetApertureWidth, GetApertureHeight
    SqueezeRatio,
    Media,       // the background media name; written only when not empty
    DisplayMode, // the four back-plate properties as bits
    BlockOpen,   // "CameraAndLens": the rows marked inLensBlock follow inside its block
};

// Which layouts a row is read in.
enum class CameraRecordRead : uint8_t {
    Never,
    Always,        // both FBX 5 layouts
    Version5Only,  // only with the version-5 layout flag on
};

struct CameraRecordRow {
    int32_t row;                 // 1-based row number of the record list
    const char* record;          // record name
    const char* values;          // one letter per value: S string, I int, D double, B bool (int 0/1)
    CameraRecordSource source;
    const char* properties[4];   // FbxCamera property names of the values (Properties rows)
    CameraRecordRead read;
    bool producerSkips;          // not written for a producer camera ("Type" "Camera")
    bool inLensBlock;            // inside the "CameraAndLens" block
    bool hasReadDefault;         // false: an absent record leaves the value unchanged
    double readDefault[3];       // value(s) given when the record is absent
    const char* fixedText;       // Fixed rows with a string value
    int32_t fixedInt;            // Fixed rows with an int value
};

// The 55 rows in file order.
extern const CameraRecordRow kCameraRecords[];
extern const size_t kCameraRecordCount;

} // namespace fbx5
