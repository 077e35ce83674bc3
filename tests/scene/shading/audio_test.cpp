/*
 * Checks an audio clip's format properties, the volume that sits in a compound group after them,
 * and what a reset does to both. The first test compares a new clip with a table of rows, then
 * reaches the volume through its group. The reset test changes values first and looks the volume
 * up again afterwards, because the reset rebuilds the group's content. The last test hangs clips
 * on another object, by connection and by creation inside it.
 */
#include "scene/shading/audio.h"

#include "scene/shading/audio_layer.h"
#include "shading_fixture.h"

#include <iterator>

namespace {

using AudioTest = ShadingTest;

TEST_F(AudioTest, AddsTheFormatAndAnAnimatableVolume)
{
    const PropertyRowCase rows[] = {
        {"AccessMode", "Enum", false, 1, {0}, nullptr},
        {"BitRate", "Integer", false, 1, {0}, nullptr},
        {"SampleRate", "Integer", false, 1, {0}, nullptr},
        {"Channels", "UByte", false, 1, {0}, nullptr},
        {"Duration", "Time", false, 1, {0}, nullptr},
    };
    // The second round makes another clip of the same name under the same manager, so set-up that
    // works just for the first clip would fail here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FbxAudio* audio = FbxAudio::Create(manager_, "a");
        ASSERT_NE(audio, nullptr);
        ExpectPropertyRows(audio, rows, std::size(rows));
        EXPECT_STREQ(audio->RuntimeClassId().GetFbxTypeName(true), "Audio");
        FbxPropertyRef group = audio->FindProperty("AnimFX");
        ASSERT_TRUE(group.IsValid());
        // The larger id places the group behind the last format property.
        EXPECT_GT(group.GetId(), audio->Duration.GetId());
        EXPECT_STREQ(group.GetDataType().GetName(), "Compound");
        FbxPropertyRef volume = audio->GetVolume();
        ASSERT_TRUE(volume.IsValid());
        EXPECT_TRUE(volume.GetParent() == group);
        EXPECT_STREQ(volume.GetDataType().GetName(), "Number");
        EXPECT_EQ(volume.GetDouble(), 0.0);
        EXPECT_TRUE(volume.GetFlag(FbxPropertyFlags::FlagAnimatable));
    }
}

TEST_F(AudioTest, ResetZeroesTheFormatAndRebuildsTheVolume)
{
    FbxAudio* audio = FbxAudio::Create(manager_, "a");
    // Format values and volume are moved off zero first; otherwise the zero checks after the reset
    // would prove nothing.
    audio->BitRate.Set(128000);
    audio->SampleRate.Set(44100);
    audio->Channels.Set(2);
    audio->Duration.Set(FbxTimeValue(1000));
    audio->SetOriginalFormat(false);
    audio->SetOriginalFileName("take.wav");
    ASSERT_TRUE(audio->GetVolume().SetDouble(0.5));
    // Something hung under the group goes with the rebuild.
    FbxPropertyRef::Create(audio->AnimFX, FbxBuiltinDataType(FbxDataTypeIndex::Number), "Pan", "", true);

    audio->Reset();
    EXPECT_EQ(audio->BitRate.Get(), 0);
    EXPECT_EQ(audio->SampleRate.Get(), 0);
    EXPECT_EQ(audio->Channels.Get(), 0);
    EXPECT_EQ(audio->Duration.Get().Get(), 0);
    FbxPropertyRef volume = audio->GetVolume();
    ASSERT_TRUE(volume.IsValid());
    EXPECT_EQ(volume.GetDouble(), 0.0);
    EXPECT_TRUE(volume.GetFlag(FbxPropertyFlags::FlagAnimatable));
    EXPECT_FALSE(audio->AnimFX.FindChild("Pan").IsValid());
    // Unlike the other clips, the audio reset keeps the original-file members.
    EXPECT_FALSE(audio->GetOriginalFormat());
    EXPECT_STREQ(audio->GetOriginalFileName(), "take.wav");

    // A second reset and a new clip still find the volume.
    audio->Reset();
    EXPECT_TRUE(audio->GetVolume().IsValid());
    EXPECT_TRUE(FbxAudio::Create(manager_, "b")->GetVolume().IsValid());
}

TEST_F(AudioTest, CreateAndConnectHangsTheClipOnTheObject)
{
    FbxAudioLayer* layer = FbxAudioLayer::Create(manager_, "layer");
    FbxAudio* audio = FbxAudio::CreateAndConnect(layer, "a");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(layer->SourceObjectAt(0), audio);
    // A null target gives null from both ways of creating a clip, with nothing to hang it on.
    EXPECT_EQ(FbxAudio::CreateAndConnect(nullptr, "b"), nullptr);
    EXPECT_EQ(FbxAudio::CreateInContainer(nullptr, "c"), nullptr);
    FbxAudio* contained = FbxAudio::CreateInContainer(layer, "d");
    ASSERT_NE(contained, nullptr);
    EXPECT_TRUE(layer->RootProperty().IsLinkedSource(contained));
}

} // namespace
