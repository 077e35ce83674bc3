// The FBX 5 camera record set as the writer emits it: record order, values from the camera's
// properties and setters, the format and aperture texts, the back-plate bits and the media name.

#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The record list of a scene camera in file order, typed out by hand.
const Names kCameraOrder = {
    "Type", "TypeFlags", "Version", "Name", "Position", "Up", "LookAt", "Roll", "TurnTable", "Type", "FormatName",
    "AspectType", "AspectW", "AspectH", "PixelRatio", "NearPlane", "FarPlane", "CameraLock", "ApertureFormat",
    "ApertureMode", "CameraAperture", "SqueezeRatio", "FocalLength", "Aperture", "FieldOfViewXProperty",
    "FieldOfViewYProperty", "OpticalCenterXProperty", "OpticalCenterYProperty", "Media", "ViewFrustumPlane",
    "ForegroundTransparent", "BackgroundTreshold", "DisplayMode", "ViewFrustumPlaneDistance",
    "ViewFrustumPlaneDistanceMode", "ViewLookAt", "ViewFrustum", "ShowGrid", "ShowAzimut", "ShowName",
    "ShowInfoOnMoving", "ShowTimeCode", "DisplaySafeArea", "SafeAreaStyle", "DisplaySafeAreaOnRender", "ShowAudio",
    "BackGroundColor", "AudioColor", "UseFrameColor", "FrameColor", "CameraAndLens",
};

// Takes the list by value, so kCameraOrder stays complete for the second write, which expects
// Media. A list without that entry comes back unchanged.
Names WithoutMedia(Names names)
{
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (*it == "Media") {
            // Erasing invalidates the iterator, so the loop has to be left at once instead of
            // stepping on from it.
            names.erase(it);
            break;
        }
    }
    return names;
}

// Entries are compared whole, as name, equals sign and formatted value, so a right name with a
// different value counts as absent.
bool Has(const Names& names, const std::string& entry)
{
    for (const std::string& n : names)
        if (n == entry)
            return true;
    return false;
}

TEST(Fbx5WriterCameras, RecordSetOrderAndValues)
{
    Fbx5WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    // The camera and its node have different names; the expected Name record, Model::Lens, shows
    // that the node's name is the one written.
    FbxCamera* camera = FbxCamera::Create(in, "LensShape");
    FbxNode* node = FbxNode::Create(in, "Lens");
    env.scene->RootNode()->AddChild(node);
    node->SetNodeAttribute(camera);
    camera->SetFormat(9);
    camera->SetApertureFormat(11);
    camera->position.SetVector3(FbxDouble3{{1, 2, 3}});
    camera->roll.SetDouble(12.5);
    // With the weights checked in the test below (fit 1, center 2, keep ratio 4, crop 8), fit and
    // crop give 1 + 8 = 9, the value expected in DisplayMode.
    camera->SetBackPlateFitImage(true);
    camera->SetBackPlateCenter(false);
    camera->SetBackPlateKeepRatio(false);
    camera->SetBackPlateCrop(true);
    camera->FindProperty("UseDepthOfField").SetBool(true);
    camera->FindProperty("FocusDistance").SetDouble(150.0);
    camera->FindProperty("FrameSamplingCount").SetInteger(9);
    camera->FindProperty("UseRealTimeDOFAndAA").SetBool(true);

    std::string text = env.Write();
    EXPECT_EQ(AsciiChildren(text, "Model: \"Model::Lens\"").size() > 0, true);
    // The attribute's records sit between the animated lists and the channels.
    const Names model = AsciiChildren(text, "Model: \"Model::Lens\"");
    // These two markers bound the camera's records. Both must be found before the slice is taken,
    // since stepping past an end iterator is undefined.
    const auto first = std::find(model.begin(), model.end(), "Animated");
    const auto channels = std::find(model.begin(), model.end(), "Channel");
    ASSERT_NE(first, model.end());
    ASSERT_NE(channels, model.end());
    EXPECT_EQ(Names(first + 1, channels), WithoutMedia(kCameraOrder));
    EXPECT_EQ(AsciiChildren(text, "\tCameraAndLens:"),
              (Names{"DepthOfField", "Antialiasing", "OverSampling", "UseOverSamplingTime"}));

    const Dump dump = ReadFbx5(text).records;
    const Names records = ChildrenOf(dump, "Model");
    for (const char* entry : {"TypeFlags=Camera", "Version=220", "Name=Model::Lens", "Position=1 2 3", "Roll=12.5",
                              "FormatName=128x128", "ApertureFormat=Imax", "DisplayMode=9"})
        EXPECT_TRUE(Has(records, entry)) << entry;
    // Type occurs twice in the camera's record list, so this path yields two values, in file
    // order.
    EXPECT_EQ(ValuesAt(dump, "Model/Type"), (std::vector<std::string>{"Camera", "0"}));
    const Names lens = ChildrenOf(dump, "Model/CameraAndLens");
    // The entries are indexed from here on, so a wrong count has to end the test first.
    ASSERT_EQ(lens.size(), 4u);
    // The record holds several values separated by spaces. Cutting at the first space leaves the
    // name with the switch, 1 for true; cutting after the last space leaves the focus distance,
    // 150.
    EXPECT_EQ(lens[0].substr(0, lens[0].find(' ')), "DepthOfField=1");
    EXPECT_EQ(lens[0].substr(lens[0].rfind(' ') + 1), "150");
    EXPECT_EQ(lens[2].substr(0, lens[2].find(' ')), "OverSampling=9");
    EXPECT_EQ(lens[3], "UseOverSamplingTime=1");

    // A media name (given by the background file) adds "Media" in its place; format 0 and an
    // unlisted aperture write "Custom".
    camera->SetBackgroundFileName("/plates/Plate.png");
    camera->SetFormat(0);
    camera->SetApertureFormat(0);
    text = env.Write();
    const Names withMedia = AsciiChildren(text, "Model: \"Model::Lens\"");
    const auto from = std::find(withMedia.begin(), withMedia.end(), "Animated");
    const auto to = std::find(withMedia.begin(), withMedia.end(), "Channel");
    EXPECT_EQ(Names(from + 1, to), kCameraOrder);
    const Names again = ChildrenOf(ReadFbx5(text).records, "Model");
    // Only the last part of the path is expected, without the directory.
    EXPECT_TRUE(Has(again, "Media=Plate.png"));
    EXPECT_TRUE(Has(again, "FormatName=Custom"));
    EXPECT_TRUE(Has(again, "ApertureFormat=Custom"));
}

// The bits are computed straight from a camera, so this test needs neither a scene nor a write.
TEST(Fbx5WriterCameras, BackgroundOptionBits)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxCamera* camera = FbxCamera::Create(manager, "Bits");
    struct Case {
        bool fit, center, keep, crop;
        int32_t bits;
    };
    // Each switch alone shows its own weight. The combined rows show that the weights add up:
    // center with keep ratio is 2 + 4 = 6, and all four give 15.
    const Case cases[] = {
        {false, false, false, false, 0}, {true, false, false, false, 1}, {false, true, false, false, 2},
        {false, false, true, false, 4},  {false, false, false, true, 8},  {true, true, true, true, 15},
        {false, true, true, false, 6},
    };
    // One camera serves all the cases, so each pass sets all four switches; otherwise a value from
    // the row before would leak into the result.
    for (const Case& c : cases) {
        camera->SetBackPlateFitImage(c.fit);
        camera->SetBackPlateCenter(c.center);
        camera->SetBackPlateKeepRatio(c.keep);
        camera->SetBackPlateCrop(c.crop);
        EXPECT_EQ(Fbx5FileWriter::BackgroundOptionBits(camera), c.bits);
    }
    manager->Destroy();
}

} // namespace
