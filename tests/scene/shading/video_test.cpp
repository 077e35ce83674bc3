/*
 * Exercises the clip object on its own and linked to the objects that use it. The first two tests
 * read its added properties and compare setters, getters and a reset. The other two follow file
 * names along a link: one links first and then sets a name on either side, the other gives the
 * video its names first and expects the act of linking to deliver them. The objects come from the
 * fixture's manager_, and the tests that link do so through LinkSource.
 */
#include "scene/shading/video.h"

#include "scene/node/light.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
#include "shading_fixture.h"

#include <iterator>
#include <string>

namespace {

using VideoTest = ShadingTest;

TEST_F(VideoTest, AddsItsPropertiesAfterTheClipsAndStartsClean)
{
    const PropertyRowCase rows[] = {
        {"AccessMode", "Enum", false, 1, {0}, nullptr},
        {"ImageSequence", "Bool", false, 1, {0}, nullptr},
        {"ImageSequenceOffset", "Integer", false, 1, {0}, nullptr},
        {"FrameRate", "Number", false, 1, {0}, nullptr},
        {"LastFrame", "Integer", false, 1, {0}, nullptr},
        {"Width", "Integer", false, 1, {0}, nullptr},
        {"Height", "Integer", false, 1, {0}, nullptr},
        {"StartFrame", "Integer", false, 1, {0}, nullptr},
        {"StopFrame", "Integer", false, 1, {0}, nullptr},
        {"InterlaceMode", "Enum", false, 1, {0}, nullptr},
    };
    // The second round creates another video from the same manager, so the rows must also hold for
    // an instance that is not the first one made.
    for (int round = 0; round < 2; ++round) {
        FbxVideo* video = FbxVideo::Create(manager_, "v");
        ASSERT_NE(video, nullptr);
        ExpectPropertyRows(video, rows, std::size(rows));
        std::string texts;
        // The texts are joined in index order, so a missing, extra or reordered entry fails the
        // single comparison below.
        for (int32_t i = 0; i < video->InterlaceMode.GetEnumCount(); ++i)
            texts += std::string(video->InterlaceMode.GetEnumValue(i)) + "|";
        EXPECT_EQ(texts, "None|Fields|HalfEven|HalfOdd|FullEven|FullOdd|FullEvenOdd|");
        EXPECT_FALSE(video->GetUseMipMap());
        EXPECT_STREQ(video->RuntimeClassId().GetFbxTypeName(true), "Video");
    }
}

TEST_F(VideoTest, AccessorsAndReset)
{
    FbxVideo* video = FbxVideo::Create(manager_, "v");
    video->SetImageSequence(true);
    // A negative offset is kept as given; the getter must return -3, not a clamped 0.
    video->SetImageSequenceOffset(-3);
    video->SetStartFrame(4);
    video->SetStopFrame(40);
    video->SetInterlaceMode(FbxVideo::eFullOdd);
    // These four are written through the public property and read back through the getter, which
    // ties each getter to its property.
    video->FrameRate.Set(24.0);
    video->Width.Set(640);
    video->Height.Set(480);
    video->LastFrame.Set(99);
    EXPECT_TRUE(video->GetImageSequence());
    EXPECT_EQ(video->GetImageSequenceOffset(), -3);
    EXPECT_EQ(video->GetStartFrame(), 4);
    EXPECT_EQ(video->GetStopFrame(), 40);
    EXPECT_EQ(video->GetInterlaceMode(), FbxVideo::eFullOdd);
    EXPECT_EQ(video->GetFrameRate(), 24.0);
    EXPECT_EQ(video->GetWidth(), 640);
    EXPECT_EQ(video->GetHeight(), 480);
    EXPECT_EQ(video->GetLastFrame(), 99);

    // The reset returns the plain members and leaves the properties alone.
    video->SetUseMipMap(true);
    // False is the opposite of what the reset must give back, so the later check cannot pass on an
    // untouched member.
    video->SetOriginalFormat(false);
    video->SetOriginalFileName("x.avi");
    video->Reset();
    EXPECT_FALSE(video->GetUseMipMap());
    EXPECT_TRUE(video->GetOriginalFormat());
    EXPECT_STREQ(video->GetOriginalFileName(), "");
    EXPECT_EQ(video->GetWidth(), 640);
}

// A texture and its video keep one file name, whichever side is told.
TEST_F(VideoTest, FileNamesFollowBetweenTextureAndVideo)
{
    struct Case {
        const char* what;
        bool throughVideo;
        bool relative;
    } cases[] = {
        {"absolute, set on the video", true, false},
        {"relative, set on the video", true, true},
        {"absolute, set on the texture", false, false},
        {"relative, set on the texture", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pair for each case keeps both names empty at the start, which the check on the
        // other name relies on.
        FbxFileTexture* texture = FbxFileTexture::Create(manager_, "tex");
        FbxVideo* video = FbxVideo::Create(manager_, "clip");
        // The link is made while neither side has a name, so a name found on the far side later
        // can only have come through the setter.
        ASSERT_TRUE(texture->RootProperty().LinkSource(video));
        const char* name = c.relative ? "img/wood.png" : "/scenes/img/wood.png";
        bool set = false;
        if (c.throughVideo)
            set = c.relative ? video->SetRelativeFileName(name) : video->SetFileName(name);
        else
            set = c.relative ? texture->SetRelativeFileName(name) : texture->SetFileName(name);
        EXPECT_TRUE(set);
        EXPECT_STREQ(c.relative ? texture->GetRelativeFileName() : texture->GetFileName(), name);
        // The video getters return a string object where the texture's return a C string, hence
        // the CStr() here. The temporary lives until the end of the full expression, long enough
        // for the comparison.
        EXPECT_STREQ((c.relative ? video->GetRelativeFileName() : video->GetFileName()).CStr(), name);
        // The other name is not touched.
        EXPECT_STREQ(c.relative ? texture->GetFileName() : texture->GetRelativeFileName(), "");
        EXPECT_TRUE((c.relative ? video->GetFileName() : video->GetRelativeFileName()).IsEmpty());

        // A refused name leaves both sides as they were, and says so.
        EXPECT_FALSE(c.throughVideo ? video->SetFileName("") : texture->SetFileName(""));
        // Empty is tried on the absolute name and null on the relative one; both must return
        // false.
        EXPECT_FALSE(c.throughVideo ? video->SetRelativeFileName(nullptr) : texture->SetRelativeFileName(nullptr));
        EXPECT_STREQ(c.relative ? texture->GetRelativeFileName() : texture->GetFileName(), name);
        EXPECT_STREQ((c.relative ? video->GetRelativeFileName() : video->GetFileName()).CStr(), name);
    }
}

TEST_F(VideoTest, ConnectingHandsTheNamesToTheUser)
{
    // Both names are set before anything is linked, so the users below get them from the
    // connection itself and not from a later setter call.
    FbxVideo* video = FbxVideo::Create(manager_, "clip");
    video->SetFileName("/scenes/gobo.tif");
    video->SetRelativeFileName("gobo.tif");

    FbxFileTexture* texture = FbxFileTexture::Create(manager_, "tex");
    texture->RootProperty().LinkSource(video);
    EXPECT_STREQ(texture->GetFileName(), "/scenes/gobo.tif");
    EXPECT_STREQ(texture->GetRelativeFileName(), "gobo.tif");
    // The media name is the video's object name, not part of a path.
    EXPECT_STREQ(texture->GetMediaName(), "clip");

    FbxLight* light = FbxLight::Create(manager_, "light");
    light->RootProperty().LinkSource(video);
    // The light is checked for one name only, and it is the absolute one.
    EXPECT_STREQ(light->fileName.Get().CStr(), "/scenes/gobo.tif");

    // Only the table's "DescAbsoluteURL" takes the names, both of them.
    FbxBindingTable* table = FbxBindingTable::Create(manager_, "table");
    // The same video is linked to each of the two other URL properties in turn. After each link
    // the three URLs must still be empty, so a hand-over to the wrong property shows up at once.
    for (FbxPropertyRef other : {FbxPropertyRef(table->DescRelativeURL), FbxPropertyRef(table->CodeAbsoluteURL)}) {
        other.LinkSource(video);
        EXPECT_TRUE(table->DescAbsoluteURL.Get().IsEmpty());
        EXPECT_TRUE(table->DescRelativeURL.Get().IsEmpty());
        EXPECT_TRUE(table->CodeAbsoluteURL.Get().IsEmpty());
    }
    table->DescAbsoluteURL.LinkSource(video);
    EXPECT_STREQ(table->DescAbsoluteURL.Get().CStr(), "/scenes/gobo.tif");
    EXPECT_STREQ(table->DescRelativeURL.Get().CStr(), "gobo.tif");

    // Any other user is left alone.
    FbxSurfaceLambert* material = FbxSurfaceLambert::Create(manager_, "m");
    // A second material that is never linked serves as the baseline: equal property values mean
    // that linking the video changed none on the first.
    FbxSurfaceLambert* untouched = FbxSurfaceLambert::Create(manager_, "n");
    material->RootProperty().LinkSource(video);
    EXPECT_TRUE(material->HasEqualPropertyValues(*untouched));
}

} // namespace
