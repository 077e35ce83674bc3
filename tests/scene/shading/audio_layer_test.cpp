/*
 * Checks that a new audio layer has its five properties in a fixed order with their defaults, that
 * a reset brings the defaults back, and that creation in a null container gives null.
 */
#include "scene/shading/audio_layer.h"

#include "shading_fixture.h"

#include <iterator>

namespace {

using AudioLayerTest = ShadingTest;

const PropertyRowCase kRows[] = {
    {"Mute", "Bool", false, 1, {0}, nullptr},
    {"Solo", "Bool", false, 1, {0}, nullptr},
    {"Lock", "Bool", false, 1, {0}, nullptr},
    {"Volume", "Number", true, 1, {0}, nullptr},
    {"Color", "Color", false, 3, {0.8, 0.8, 0.8}, nullptr},
};

TEST_F(AudioLayerTest, PropertiesInOrderAndResetRestoresThem)
{
    FbxAudioLayer* layer = FbxAudioLayer::Create(manager_, "layer");
    ASSERT_NE(layer, nullptr);
    ExpectPropertyRows(layer, kRows, std::size(kRows));
    EXPECT_STREQ(layer->RuntimeClassId().GetFbxTypeName(true), "AudioLayer");

    // The values differ from the table's rows, so a reset that skipped a property would show.
    layer->Mute.Set(true);
    layer->Solo.Set(true);
    layer->Lock.Set(true);
    layer->Volume.Set(0.7);
    layer->Color.Set(FbxDouble3{{0.1, 0.2, 0.3}});
    layer->Reset();
    ExpectPropertyRows(layer, kRows, std::size(kRows));
    EXPECT_EQ(FbxAudioLayer::CreateInContainer(nullptr, "x"), nullptr);
}

} // namespace
