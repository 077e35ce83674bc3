// The FBX 5 camera format and aperture tables and the camera record set: texts per code both
// ways, the special read rules of the aperture texts, and that every property the record set
// names exists on a camera.

#include "fileio/fbx/v5/camera_tables.h"
#include "manager/manager.h"
#include "object/property_ref.h"
#include "scene/node/camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct NamedCode {
    int32_t code;
    const char* text;
};

// The texts as the file format fixes them, typed out here independently of the tables.
constexpr NamedCode kFormats[] = {
    {1, "D1 NTSC"}, {2, "NTSC"},    {3, "PAL"},     {4, "D1 PAL"},  {5, "HD"},           {6, "640x480"},
    {7, "320x200"}, {8, "320x240"}, {9, "128x128"}, {10, "Full Screen"},
};
constexpr NamedCode kApertures[] = {
    {1, "16mm Theatrical"},   {2, "Super 16mm"},      {3, "35mm Academy"}, {4, "35mm TV Projection"},
    {5, "35mm Full Aperture"}, {6, "35mm 1.85 Projection"}, {7, "35mm Anamorphic"}, {8, "70mm Projection"},
    {9, "VistaVision"},       {10, "Dynavision"},     {11, "Imax"},
};

TEST(Fbx5CameraTables, FormatNamesBothWays)
{
    for (const NamedCode& entry : kFormats) {
        EXPECT_STREQ(fbx5::CameraFormatName(entry.code), entry.text) << entry.code;
        EXPECT_EQ(fbx5::CameraFormatFromName(entry.text), entry.code) << entry.text;
    }
    for (int32_t code : {0, -1, 11, 1000})
        EXPECT_STREQ(fbx5::CameraFormatName(code), "Custom") << code;
    for (const char* text : {"Custom", "", "pal", "PAL ", "Full", static_cast<const char*>(nullptr)})
        EXPECT_EQ(fbx5::CameraFormatFromName(text), 0) << (text ? text : "(null)");
}

TEST(Fbx5CameraTables, ApertureNamesBothWays)
{
    for (const NamedCode& entry : kApertures) {
        EXPECT_STREQ(fbx5::ApertureFormatName(entry.code), entry.text) << entry.code;
        EXPECT_EQ(fbx5::ApertureFormatFromName(entry.text), entry.code) << entry.text;
    }
    for (int32_t code : {0, -3, 12, 99})
        EXPECT_STREQ(fbx5::ApertureFormatName(code), "Custom") << code;

    const NamedCode readCases[] = {
        {0, "Custom"},             // not listed
        {0, "imax"},               // case counts
        {4, ""},                   // empty: the old default film
        {4, "Film::"},             // empty once the prefix is gone
        {11, "Film::Imax"},        // prefix dropped up to the first "::"
        {0, "A::B::Imax"},         // only up to the first one
        {9, "::VistaVision"},
    };
    for (const NamedCode& entry : readCases)
        EXPECT_EQ(fbx5::ApertureFormatFromName(entry.text), entry.code) << entry.text;
    EXPECT_EQ(fbx5::ApertureFormatFromName(nullptr), 4);
}

TEST(Fbx5CameraTables, RecordSetRowsAndProperties)
{
    ASSERT_EQ(fbx5::kCameraRecordCount, 55u);
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxCamera* camera = FbxCamera::Create(manager, "Cam");
    for (size_t i = 0; i < fbx5::kCameraRecordCount; ++i) {
        const fbx5::CameraRecordRow& row = fbx5::kCameraRecords[i];
        EXPECT_EQ(row.row, static_cast<int32_t>(i + 1));
        const size_t valueCount = std::strlen(row.values);
        if (row.source == fbx5::CameraRecordSource::Properties) {
            for (size_t v = 0; v < 4; ++v) {
                const char* name = row.properties[v];
                if (!name)
                    continue;
                EXPECT_TRUE(camera->FindProperty(name).IsValid()) << row.record << " " << name;
            }
            // One property per value, except that a vector property carries three values.
            const size_t named = row.properties[1] ? valueCount : 1;
            EXPECT_TRUE(row.properties[named - 1] != nullptr) << row.record;
        }
        // Only rows 52 to 55 sit in the "CameraAndLens" block (row 51).
        EXPECT_EQ(row.inLensBlock, row.row >= 52) << row.record;
    }
    // Spot checks of rows whose position and form the reader relies on.
    EXPECT_STREQ(fbx5::kCameraRecords[0].record, "Type");
    EXPECT_STREQ(fbx5::kCameraRecords[0].fixedText, "Camera");
    EXPECT_TRUE(fbx5::kCameraRecords[0].producerSkips);
    EXPECT_STREQ(fbx5::kCameraRecords[2].record, "Version");
    EXPECT_EQ(fbx5::kCameraRecords[2].fixedInt, 220);
    EXPECT_STREQ(fbx5::kCameraRecords[9].record, "Type");
    EXPECT_STREQ(fbx5::kCameraRecords[9].values, "I");
    EXPECT_STREQ(fbx5::kCameraRecords[31].record, "BackgroundTreshold");
    EXPECT_STREQ(fbx5::kCameraRecords[50].record, "CameraAndLens");
    EXPECT_STREQ(fbx5::kCameraRecords[51].values, "IIDD");
    // Read in both layouts: exactly these.
    std::string always;
    for (size_t i = 0; i < fbx5::kCameraRecordCount; ++i) {
        if (fbx5::kCameraRecords[i].read == fbx5::CameraRecordRead::Always)
            always += std::string(fbx5::kCameraRecords[i].record) + ",";
    }
    EXPECT_EQ(always, "Version,Position,Up,LookAt,ShowInfoOnMoving,ShowAudio,AudioColor,");
    manager->Destroy();
}

} // namespace
