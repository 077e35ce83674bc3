/*
 * Checks what video and audio clips inherit from FbxMediaClip: the property table with its
 * defaults, the accessors over it, the refusal of empty file names, and copying. The first two
 * tests run the same checks on one clip of each class, so a difference between the classes shows
 * up under the traced class name. The clips belong to the fixture's manager, which is new for each
 * test and is destroyed in TearDown, so nothing here deletes them.
 */
#include "scene/shading/media_clip.h"

#include "scene/node/node_attribute.h"
#include "scene/shading/audio.h"
#include "scene/shading/video.h"
#include "shading_fixture.h"

#include <iterator>
#include <string>

namespace {

using MediaClipTest = ShadingTest;

// Row order matters: ExpectPropertyRows wants each id above the previous one, so a property
// created in another place fails even if its type and default are right. The two path rows have 0
// components and are therefore compared as text.
const PropertyRowCase kClipRows[] = {
    {"Path", "XRefUrl", false, 0, {}, ""},
    {"RelPath", "XRefUrl", false, 0, {}, ""},
    {"Color", "Color", false, 3, {0.8, 0.8, 0.8}, nullptr},
    {"ClipIn", "Time", false, 1, {0}, nullptr},
    {"ClipOut", "Time", false, 1, {0}, nullptr},
    {"Offset", "Time", false, 1, {0}, nullptr},
    {"PlaySpeed", "Number", false, 1, {0}, nullptr},
    {"FreeRunning", "Bool", false, 1, {0}, nullptr},
    {"Loop", "Bool", false, 1, {0}, nullptr},
    {"Mute", "Bool", false, 1, {0}, nullptr},
    {"AccessMode", "Enum", false, 1, {0}, nullptr},
};

// Puts a bar after each text, the last one included, so the count can be read from the result. A
// list filled twice would give "Disk|Memory|DiskAsync|Disk|Memory|DiskAsync|".
std::string EnumTexts(const FbxPropertyRef& property)
{
    std::string out;
    for (int32_t i = 0; i < property.GetEnumCount(); ++i)
        out += std::string(property.GetEnumValue(i)) + "|";
    return out;
}

// The list from GetTypeFlags is the caller's to free. Its texts are gathered in joined first, so
// the result does not depend on the freed list. A null list becomes "<null>", which no expected
// flag matches.
std::string TypeFlags(const FbxObject* object)
{
    FbxTextList* flags = object->GetTypeFlags();
    if (!flags)
        return "<null>";
    FbxText joined;
    flags->GetText(joined);
    FbxFreeTypeFlags(flags);
    return joined.CStr();
}

TEST_F(MediaClipTest, TheBaseHasNoAllocatorAndTheClipsCarryItsTable)
{
    // Creation by class id must give null for the base, so the tests below reach its members
    // through the two derived classes.
    EXPECT_EQ(FbxCreateObjectOfClass(manager_, FbxMediaClip::ClassId, "m", nullptr, nullptr), nullptr);
    // Built twice: once with the class template, once from it; the enum texts are not doubled.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FbxMediaClip* clips[] = {FbxVideo::Create(manager_, "v"), FbxAudio::Create(manager_, "a")};
        for (FbxMediaClip* clip : clips) {
            ASSERT_NE(clip, nullptr);
            SCOPED_TRACE(clip->GetClassId().GetName());
            ExpectPropertyRows(clip, kClipRows, std::size(kClipRows));
            EXPECT_EQ(EnumTexts(clip->AccessMode), "Disk|Memory|DiskAsync|");
            EXPECT_EQ(TypeFlags(clip), "Clip");
            EXPECT_STREQ(clip->GetFbxSubTypeName(), "Clip");
            EXPECT_TRUE(clip->GetOriginalFormat());
            EXPECT_STREQ(clip->GetOriginalFileName(), "");
            EXPECT_TRUE(clip->GetFileName().IsEmpty());
        }
    }
}

TEST_F(MediaClipTest, FileNamesRefuseEmptyTextsOnEveryClip)
{
    FbxMediaClip* clips[] = {FbxVideo::Create(manager_, "v"), FbxAudio::Create(manager_, "a")};
    for (FbxMediaClip* clip : clips) {
        SCOPED_TRACE(clip->GetClassId().GetName());
        EXPECT_TRUE(clip->SetFileName("/media/a.png"));
        EXPECT_TRUE(clip->SetRelativeFileName("a.png"));
        // The same name again changes nothing and is still fine.
        EXPECT_TRUE(clip->SetFileName("/media/a.png"));
        // Null and "" are treated alike: the setter returns false and the earlier name stays, as
        // the reads after the loop show.
        for (const char* refused : {"", static_cast<const char*>(nullptr)}) {
            EXPECT_FALSE(clip->SetFileName(refused));
            EXPECT_FALSE(clip->SetRelativeFileName(refused));
        }
        EXPECT_STREQ(clip->GetFileName().CStr(), "/media/a.png");
        EXPECT_STREQ(clip->GetRelativeFileName().CStr(), "a.png");
        // The setter and the Path property share one value, so code that reads the property sees
        // the new name as well.
        EXPECT_STREQ(clip->Path.Get().CStr(), "/media/a.png");
    }
}

TEST_F(MediaClipTest, AccessorsReachTheProperties)
{
    FbxAudio* clip = FbxAudio::Create(manager_, "a");
    clip->SetColor(FbxColor::FromComponents(0.5, 0.25, 0.75));
    // Values outside [0, 1] in the property come back clamped.
    clip->Color.Set(FbxDouble3{{1.5, -0.5, 0.25}});
    // Clamping is per component: 1.5 becomes 1, -0.5 becomes 0 and 0.25 passes unchanged. Alpha
    // comes back as 1 although the property holds just three numbers.
    FbxColor color = clip->GetColor();
    EXPECT_EQ(color.Red(), 1.0);
    EXPECT_EQ(color.Green(), 0.0);
    EXPECT_EQ(color.Blue(), 0.25);
    EXPECT_EQ(color.Alpha(), 1.0);

    clip->SetClipIn(FbxTimeValue(10));
    clip->SetClipOut(FbxTimeValue(20));
    // A negative offset is legal and comes back as it was set.
    clip->SetOffset(FbxTimeValue(-5));
    clip->SetPlaySpeed(2.5);
    clip->SetFreeRunning(true);
    clip->SetLoop(true);
    clip->SetMute(true);
    clip->SetAccessMode(FbxMediaClip::eDiskAsync);
    EXPECT_EQ(clip->GetClipIn().Get(), 10);
    EXPECT_EQ(clip->GetClipOut().Get(), 20);
    EXPECT_EQ(clip->GetOffset().Get(), -5);
    EXPECT_EQ(clip->GetPlaySpeed(), 2.5);
    EXPECT_TRUE(clip->GetFreeRunning());
    EXPECT_TRUE(clip->GetLoop());
    EXPECT_TRUE(clip->GetMute());
    EXPECT_EQ(clip->GetAccessMode(), FbxMediaClip::eDiskAsync);
    // The stored number is the index into the enum texts: "DiskAsync" is third, hence 2.
    EXPECT_EQ(clip->AccessMode.Get(), 2);
}

TEST_F(MediaClipTest, CopyTakesSameClassOnly)
{
    // The values set here differ from the defaults, such as false for the original format, so a
    // member that Copy skips would be noticed.
    FbxVideo* source = FbxVideo::Create(manager_, "src");
    source->SetFileName("/m/clip.mov");
    source->SetPlaySpeed(1.5);
    source->SetOriginalFormat(false);
    source->SetOriginalFileName("orig.mov");
    source->SetUseMipMap(true);

    FbxVideo* video = FbxVideo::Create(manager_, "v");
    video->Copy(*source);
    EXPECT_STREQ(video->GetFileName().CStr(), "/m/clip.mov");
    EXPECT_EQ(video->GetPlaySpeed(), 1.5);
    EXPECT_FALSE(video->GetOriginalFormat());
    EXPECT_STREQ(video->GetOriginalFileName(), "orig.mov");
    EXPECT_TRUE(video->GetUseMipMap());

    // Copying a video into an audio clip does nothing at all: even the members both inherit from
    // the base keep their defaults, and so does the name.
    FbxAudio* audio = FbxAudio::Create(manager_, "a");
    audio->Copy(*source);
    EXPECT_TRUE(audio->GetFileName().IsEmpty());
    EXPECT_EQ(audio->GetPlaySpeed(), 0.0);
    EXPECT_TRUE(audio->GetOriginalFormat());
    EXPECT_STREQ(audio->GetOriginalFileName(), "");
    EXPECT_STREQ(audio->Name(), "a");
}

} // namespace
