// The document-level records of FBX 6 files: scene information with its thumbnail, global
// settings, the "Version5" scene settings (ambient light, fog, shadow planes, time settings,
// default camera), selection records, and the "Summary" section of binary files. Written scenes
// read back with every value; hand-written blocks check how the settings reader clamps and
// defaults; the binary summary is parsed record by record and read through the importer.

#include "fileio/fbx/v6/reader_snippet.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "scene/animation/anim_stack.h"
#include "scene/collection.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/scene_light_settings.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/thumbnail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tests pass these descriptions to ExportText to choose the file form. They also compare a case's
// description with kBinary6 by address, not by text, so case tables must name these constants
// rather than repeat the literal.
constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";
// Ticks in one second of FbxTimeValue; every time in these tests is a whole multiple of it, for
// example 5 * kSecond for the timeline's stop.
constexpr int64_t kSecond = 46186158000;
// 64 rows of 64 pixels at three bytes each, 12288 bytes; it holds only for the RGB format that
// MakeInfo picks.
constexpr int32_t kThumbBytes = 64 * 64 * 3;

// Byte i of the test image. The values start 3, 10, 17, wrap at i = 37 (262 becomes 6) and repeat
// only after 256 bytes, so an image that is shifted or has its channels swapped does not match.
uint8_t PixelAt(int32_t i) { return static_cast<uint8_t>((i * 7 + 3) & 0xff); }

std::string TempPath(const char* tag)
{
    // The process id keeps test processes that run side by side apart. Within one process the same
    // tag gives the same path each time, so a file must be finished with before its tag is used
    // again.
    return (std::filesystem::temp_directory_path() /
            ("fbx6_doc_" + std::string(tag) + "_" + std::to_string(::getpid()) + ".fbx"))
        .string();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps line ends and null bytes as they are, and truncation drops a longer file
    // left at the same path. The stream closes when the function returns, so the bytes are on file
    // before the caller opens the path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Scene information "Bridge" with a 64 x 64 RGB thumbnail of a known pattern.
FbxDocumentInfo* MakeInfo(FbxSdkManager* manager)
{
    // Owned by the manager and not by a scene, so the caller still has to attach it with
    // SetDocumentInfo.
    FbxDocumentInfo* info = FbxDocumentInfo::Create(manager, "");
    info->title = "Bridge";
    info->author = "Ana";
    info->comment = "two spans";
    FbxThumbnail* thumb = FbxThumbnail::Create(manager, "");
    thumb->SetDataFormat(FbxThumbnail::eRGB);
    // EXPECT and not ASSERT: a failing ASSERT does a plain return, which does not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(thumb->SetSize(64));
    std::vector<uint8_t> pixels(kThumbBytes);
    for (int32_t i = 0; i < kThumbBytes; ++i)
        pixels[i] = PixelAt(i);
    EXPECT_TRUE(thumb->SetImageData(pixels.data(), pixels.size()));
    info->SetSceneThumbnail(thumb);
    return info;
}

// Every setting away from its default.
void BuildSettings(FbxScene* scene)
{
    // BuildSettings gives values that the reader can't produce by leaving something out, and the
    // round-trip test repeats them one by one. Change a number here and its expectation there
    // together.
    scene->SetDocumentInfo(MakeInfo(scene->OwningManager()));
    FbxGlobalSettings* g = scene->GlobalSettings();
    g->SetAmbientColor(FbxColor::FromComponents(0.25, 0.5, 0.75));
    g->SetDefaultCamera("Producer Top");
    g->SetTimeMode(11); // "24"
    g->SetTimeProtocol(0);
    g->SetSnapOnFrameMode(3);
    // The start is one second rather than zero, so a start that was never read shows up.
    g->SetTimelineDefaultTimeSpan(FbxTimeValue(kSecond), FbxTimeValue(5 * kSecond));
    FbxTimeMarker start;
    start.name = "Start";
    start.time = FbxTimeValue(2 * kSecond);
    start.loop = true;
    FbxTimeMarker end;
    end.name = "End";
    end.time = FbxTimeValue(4 * kSecond);
    g->AddTimeMarker(start);
    g->AddTimeMarker(end);
    // Index 1 is "End", which exists only once both markers are added. A failed ASSERT leaves only
    // this function: the light and camera settings below would stay unset while the calling test
    // carries on.
    ASSERT_TRUE(g->SetCurrentTimeMarker(1));

    FbxSceneLightSettings* l = scene->LightSettings();
    l->SetFogEnable(true);
    l->SetFogMode(2);
    l->SetFogDensity(0.5);
    // The end goes in ahead of the start. The reader case below, where a start of 2000 is cut to
    // 1000, shows that a start is limited by the end in force when it is applied.
    l->SetFogEnd(500.0);
    l->SetFogStart(10.0);
    // The alpha of 0.4 is there to be lost: the value read back has to be 1, so an alpha carried
    // through the file would be noticed.
    l->SetFogColor(FbxColor::FromComponents(0.1, 0.2, 0.3, 0.4));
    // This plane keeps the flag it was constructed with, which is expected back as true, while the
    // second one is switched off. The two origins and normals differ too, so swapped planes are
    // caught.
    FbxShadowPlane a;
    a.origin = FbxVec4(1.0, 2.0, 3.0, 0.0);
    a.normal = FbxVec4(0.0, 0.0, 1.0, 0.0);
    FbxShadowPlane b;
    b.enabled = false;
    b.origin = FbxVec4(-1.0, 0.0, 0.0, 0.0);
    b.normal = FbxVec4(1.0, 0.0, 0.0, 0.0);
    l->AddShadowPlane(a);
    l->AddShadowPlane(b);
    l->SetShadowEnable(true);
    l->SetShadowIntensity(42.0);
    scene->CameraSettings()->SetDefaultViewingMode(2);
}

bool ImportFile(WriterEnv& env, const std::string& bytes, FbxDocument* into, std::string* message)
{
    // The same path serves every import, which works because the file is removed before the
    // function returns.
    const std::string path = TempPath("in");
    WriteFile(path, bytes);
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    // The && skips Import when Initialize fails, so the message then tells why the file could not
    // be opened. Opening a file may also store options in env.settings, which outlive this call.
    const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(into);
    // Copied before Dispose, because the status belongs to the importer. It is filled in on
    // success as well.
    if (message)
        *message = importer->GetStatus().Message();
    // The importer goes first so that it no longer holds the file when it is removed. The
    // error_code form of remove does not throw, and a file that stays behind does not change the
    // result.
    importer->Dispose();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ok;
}

} // namespace

// ---- Round trip ----------------------------------------------------------------------------

TEST(Fbx6DocumentRecordsTest, SettingsAndSceneInformationReadBack)
{
    // The third row writes the ASCII form again for an older file version; the same expectations
    // must hold for all three rows.
    const struct {
        const char* description;
        const char* version;
    } cases[] = {{kAscii6, "FBX201000"}, {kBinary6, "FBX201000"}, {kAscii6, "FBX200900v7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.description) + " " + c.version);
        // A new environment for each row, so that neither the scene nor the options of one export
        // reach the next.
        WriterEnv env;
        BuildSettings(env.scene);
        // Left from an earlier write: the summary's template scan sets it again.
        env.settings->SetBool("Export|AdvOptGrp|Fbx|Template", true);
        const std::string bytes = env.ExportText(c.description, c.version);
        // Only the binary writer scans for a template. This scene has no template node, so the
        // scan must turn the true set above into false; the fallback of true makes a vanished
        // option fail as well.
        if (c.description == kBinary6) {
            EXPECT_FALSE(env.settings->GetBool("Export|AdvOptGrp|Fbx|Template", true));
        }
        // Reading into a second scene means that a matching value can only have come through the
        // file.
        FbxScene* read = FbxScene::Create(env.manager, "Read");
        std::string message;
        ASSERT_TRUE(ImportFile(env, bytes, read, &message)) << message;

        FbxDocumentInfo* info = read->DocumentInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->title, "Bridge");
        EXPECT_EQ(info->author, "Ana");
        EXPECT_EQ(info->comment, "two spans");
        FbxThumbnail* thumb = info->SceneThumbnail();
        ASSERT_NE(thumb, nullptr);
        ASSERT_EQ(thumb->Size(), 64);
        ASSERT_EQ(thumb->SizeInBytes(), kThumbBytes);
        // Wrong bytes are counted and checked once; a check inside the loop could print up to
        // 12288 failures for one damaged image.
        int32_t wrong = 0;
        for (int32_t i = 0; i < kThumbBytes; ++i)
            wrong += thumb->ImageData()[i] != PixelAt(i);
        EXPECT_EQ(wrong, 0);

        const FbxGlobalSettings* g = read->GlobalSettings();
        const FbxColor ambient = g->AmbientColor();
        EXPECT_DOUBLE_EQ(ambient.Red(), 0.25);
        EXPECT_DOUBLE_EQ(ambient.Green(), 0.5);
        EXPECT_DOUBLE_EQ(ambient.Blue(), 0.75);
        EXPECT_EQ(g->DefaultCamera(), "Producer Top");
        EXPECT_EQ(g->TimeMode(), 11);
        EXPECT_EQ(g->TimeProtocol(), 0);
        EXPECT_EQ(g->SnapOnFrameMode(), 3);
        FbxTimeValue start;
        FbxTimeValue stop;
        g->TimelineDefaultTimeSpan(start, stop);
        EXPECT_EQ(start.Get(), kSecond);
        EXPECT_EQ(stop.Get(), 5 * kSecond);
        ASSERT_EQ(g->TimeMarkerCount(), 2);
        EXPECT_EQ(g->GetTimeMarker(0).name, "Start");
        EXPECT_EQ(g->GetTimeMarker(0).time.Get(), 2 * kSecond);
        EXPECT_TRUE(g->GetTimeMarker(0).loop);
        EXPECT_EQ(g->GetTimeMarker(1).name, "End");
        EXPECT_EQ(g->GetTimeMarker(1).time.Get(), 4 * kSecond);
        EXPECT_FALSE(g->GetTimeMarker(1).loop);
        EXPECT_EQ(g->CurrentTimeMarker(), 1);

        const FbxSceneLightSettings* l = read->LightSettings();
        // BuildSettings sets the ambient colour on the global settings alone, yet the reader must
        // fill in both places, here with an alpha of 1.
        EXPECT_DOUBLE_EQ(l->AmbientColor().Blue(), 0.75);
        EXPECT_DOUBLE_EQ(l->AmbientColor().Alpha(), 1.0);
        EXPECT_TRUE(l->FogEnable());
        EXPECT_EQ(l->FogMode(), 2);
        EXPECT_DOUBLE_EQ(l->FogDensity(), 0.5);
        EXPECT_DOUBLE_EQ(l->FogStart(), 10.0);
        EXPECT_DOUBLE_EQ(l->FogEnd(), 500.0);
        // The fog colour's own alpha is not kept: it comes back opaque.
        EXPECT_DOUBLE_EQ(l->FogColor().Green(), 0.2);
        EXPECT_DOUBLE_EQ(l->FogColor().Alpha(), 1.0);
        ASSERT_EQ(l->ShadowPlaneCount(), 2);
        FbxSceneLightSettings* lw = read->LightSettings();
        EXPECT_TRUE(lw->ShadowPlaneAt(0)->enabled);
        // Index 2 is the z component: plane 0 was written with origin (1, 2, 3) and normal (0, 0,
        // 1).
        EXPECT_DOUBLE_EQ(lw->ShadowPlaneAt(0)->origin[2], 3.0);
        EXPECT_DOUBLE_EQ(lw->ShadowPlaneAt(0)->normal[2], 1.0);
        EXPECT_FALSE(lw->ShadowPlaneAt(1)->enabled);
        EXPECT_DOUBLE_EQ(lw->ShadowPlaneAt(1)->origin[0], -1.0);
        EXPECT_DOUBLE_EQ(lw->ShadowPlaneAt(1)->normal[0], 1.0);
        EXPECT_TRUE(l->ShadowEnable());
        EXPECT_DOUBLE_EQ(l->ShadowIntensity(), 42.0);
        EXPECT_EQ(read->CameraSettings()->DefaultViewingMode(), 2);

        // Only binary files carry a summary.
        EXPECT_EQ(bytes.find("Summary") != std::string::npos, c.description == kBinary6);
    }
}

// A thumbnail of custom size 20 x 10 RGB: its sides are properties written after the image,
// yet it comes back 20 x 10 with the 600 bytes written, as the scene's thumbnail and as an
// object of a document.
TEST(Fbx6DocumentRecordsTest, CustomSizeThumbnailsComeBackWithTheirBytes)
{
    // Static, so that both lambdas can use it without a capture even where the check macros bind
    // it by reference. 20 * 10 * 3 is 600.
    static constexpr int32_t kBytes = 20 * 10 * 3;
    // The two sides are set before the custom size is chosen and the pixels are handed over, so
    // the thumbnail already stands for 20 x 10 RGB, or 600 bytes, when the image arrives.
    auto makeThumbnail = [](FbxThumbnail* thumb) {
        thumb->SetDataFormat(FbxThumbnail::eRGB);
        thumb->customWidth.Set(20);
        thumb->customHeight.Set(10);
        EXPECT_TRUE(thumb->SetSize(FbxThumbnail::eCustomSize));
        std::vector<uint8_t> pixels(kBytes);
        for (int32_t i = 0; i < kBytes; ++i)
            pixels[i] = PixelAt(i);
        EXPECT_TRUE(thumb->SetImageData(pixels.data(), pixels.size()));
    };
    // Takes null on purpose: a thumbnail that was not found becomes a failed check instead of a
    // crash. The ASSERT macros end only this lambda, so the loop goes on to the next step.
    auto check = [](FbxThumbnail* thumb) {
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->Size(), FbxThumbnail::eCustomSize);
        EXPECT_EQ(thumb->customWidth.Get(), 20);
        EXPECT_EQ(thumb->customHeight.Get(), 10);
        ASSERT_EQ(thumb->SizeInBytes(), kBytes);
        int32_t wrong = 0;
        for (int32_t i = 0; i < kBytes; ++i)
            wrong += thumb->ImageData()[i] != PixelAt(i);
        EXPECT_EQ(wrong, 0);
    };
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxDocumentInfo* info = FbxDocumentInfo::Create(env.manager, "");
        FbxThumbnail* sceneThumb = FbxThumbnail::Create(env.manager, "");
        makeThumbnail(sceneThumb);
        info->SetSceneThumbnail(sceneThumb);
        env.scene->SetDocumentInfo(info);
        // First route: the thumbnail travels inside the scene information.
        FbxScene* read = FbxScene::Create(env.manager, "Read");
        std::string message;
        ASSERT_TRUE(ImportFile(env, env.ExportText(description, "FBX201000"), read, &message)) << message;
        ASSERT_NE(read->DocumentInfo(), nullptr);
        check(read->DocumentInfo()->SceneThumbnail());

        // Thumbnail records are objects of a document that is no scene.
        FbxDocument* document = FbxDocument::Create(env.manager, "Doc");
        // Created with the document as its owner instead of the manager, which makes it one of the
        // document's objects and so part of what is exported.
        makeThumbnail(FbxThumbnail::Create(static_cast<FbxObject*>(document), "Small"));
        FbxDocument* readDocument = FbxDocument::Create(env.manager, "ReadDoc");
        // The third argument of ExportText exports this document in place of the environment's
        // scene.
        ASSERT_TRUE(ImportFile(env, env.ExportText(description, "FBX201000", document), readDocument, &message))
            << message;
        // Stays null when no thumbnail named "Small" was read, and check then reports it. The type
        // is tested before the cast, as the document may hold other objects.
        FbxThumbnail* object = nullptr;
        for (int32_t i = 0; i < readDocument->SourceObjectCount(); ++i)
            if (readDocument->SourceObjectAt(i)->Is<FbxThumbnail>() &&
                std::string(readDocument->SourceObjectAt(i)->Name()) == "Small")
                object = static_cast<FbxThumbnail*>(readDocument->SourceObjectAt(i));
        check(object);
    }
}

// Selection nodes come back with their flag and index lists; the node each selects and the
// members of the set come from the connections.
TEST(Fbx6DocumentRecordsTest, SelectionRecordsReadBack)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        auto* in = static_cast<FbxObject*>(env.scene);
        FbxNode* hull = FbxNode::Create(in, "Hull");
        env.scene->RootNode()->AddChild(hull);
        FbxSelectionNode* picked = FbxSelectionNode::Create(in, "Picked");
        ASSERT_TRUE(picked->SetSelectionObject(hull));
        picked->isTheNodeInSet = true;
        // Three vertices and one polygon, with the edge list left empty, so that both filled lists
        // and a missing one are read back.
        for (int32_t v : {4, 7, 9})
            picked->vertexIndexArray.Add(v);
        picked->polygonIndexArray.Add(2);
        FbxSelectionSet* set = FbxSelectionSet::Create(in, "Set");
        // The selection node becomes a source of the set. This is the link that the final member
        // count of 1 relies on.
        ASSERT_TRUE(picked->ConnectToDestination(set));
        const std::string bytes = env.ExportText(description, "FBX201000");
        FbxScene* read = FbxScene::Create(env.manager, "Read");
        std::string message;
        ASSERT_TRUE(ImportFile(env, bytes, read, &message)) << message;
        FbxSelectionNode* back = nullptr;
        FbxSelectionSet* backSet = nullptr;
        // The records are looked up by type among all the scene's objects. The scene holds one of
        // each, so keeping the last match is enough.
        for (int32_t i = 0; i < read->SourceObjectCount(); ++i) {
            FbxObject* o = read->SourceObjectAt(i);
            if (o && o->Is<FbxSelectionNode>())
                back = static_cast<FbxSelectionNode*>(o);
            if (o && o->Is<FbxSelectionSet>())
                backSet = static_cast<FbxSelectionSet*>(o);
        }
        ASSERT_NE(back, nullptr);
        ASSERT_NE(backSet, nullptr);
        EXPECT_TRUE(back->isTheNodeInSet);
        ASSERT_EQ(back->vertexIndexArray.GetCount(), 3);
        EXPECT_EQ(back->vertexIndexArray[0], 4);
        EXPECT_EQ(back->vertexIndexArray[2], 9);
        // Nothing was added to the edges, so the list must come back empty and must not take over
        // the vertex or polygon indices.
        EXPECT_EQ(back->edgeIndexArray.GetCount(), 0);
        ASSERT_EQ(back->polygonIndexArray.GetCount(), 1);
        EXPECT_EQ(back->polygonIndexArray[0], 2);
        ASSERT_NE(back->SelectionObject(), nullptr);
        EXPECT_STREQ(back->SelectionObject()->Name(), "Hull");
        EXPECT_EQ(backSet->SourceObjectCount(), 1);
    }
}

// ---- Written layout ------------------------------------------------------------------------

TEST(Fbx6DocumentRecordsTest, AsciiLayoutOfTheDocumentRecords)
{
    WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxNode* mesh = FbxNode::Create(in, "Hull");
    env.scene->RootNode()->AddChild(mesh);
    FbxSelectionNode* picked = FbxSelectionNode::Create(in, "Picked");
    ASSERT_TRUE(picked->SetSelectionObject(mesh));
    picked->isTheNodeInSet = true;
    picked->vertexIndexArray.Add(4);
    picked->vertexIndexArray.Add(7);
    // Selects no object, which makes the writer fall back to the node's own name in its "Node"
    // record.
    FbxSelectionNode* empty = FbxSelectionNode::Create(in, "Empty");
    FbxSelectionSet* set = FbxSelectionSet::Create(in, "Set");
    // The plain member first: the written order still puts selection nodes first.
    ASSERT_TRUE(mesh->ConnectToDestination(set));
    ASSERT_TRUE(picked->ConnectToDestination(set));
    ASSERT_TRUE(empty->ConnectToDestination(set));
    env.scene->SetDocumentInfo(MakeInfo(env.manager));
    // An alpha of 0 that must still be written as 1.
    env.scene->LightSettings()->SetFogColor(FbxColor::FromComponents(0.5, 0.5, 0.5, 0.0));
    // Red lies above the range and green below it: 1.5, -0.5, 0.5 must be written as 1, 0, 0.5,
    // followed by the fixed 1.
    env.scene->GlobalSettings()->SetAmbientColor(FbxColor::FromComponents(1.5, -0.5, 0.5));
    const std::string text = env.ExportText(kAscii6, "FBX201000");

    // Each fragment must occur exactly, tabs and line ends included, but the fragments are looked
    // up separately, so their order in the file is not checked. Where order matters, as with the
    // three members of the set, the lines share one fragment. "FlogEnable" is the spelling of the
    // record in the file, and the reader cases below use it too.
    const char* const present[] = {
        "\tSelectionNode: \"SelectionNode::Picked\", \"\" {\n\t\tSelectionNode: 100\n",
        "\t\tNode: \"Model::Hull\"\n\t\tIsTheNodeInSet: 1\n\t\tVertexIndexArray: 4,7\n\t}\n",
        // Selects nothing: its own name, and no index records.
        "\t\tNode: \"Model::Empty\"\n\t\tIsTheNodeInSet: 0\n\t}\n",
        "\t\tNbMembers: 3\n\t\tMember: \"SelectionNode::Picked\"\n\t\tMember: \"SelectionNode::Empty\"\n"
        "\t\tMember: \"Model::Hull\"\n\t}\n",
        "\tSceneInfo: \"SceneInfo::GlobalInfo\", \"UserData\" {\n\t\tType: \"UserData\"\n\t\tVersion: 100\n"
        "\t\tThumbnail:  {\n\t\t\tVersion: 100\n\t\t\tFormat: 0\n\t\t\tSize: 64\n\t\t\tImageEncoding: 0\n"
        "\t\t\tImageData: 3,10,17,",
        "\t\t\tTitle: \"Bridge\"\n\t\t\tSubject: \"\"\n\t\t\tAuthor: \"Ana\"\n",
        "\tGlobalSettings:  {\n\t\tVersion: 1000\n",
        // Clamped ambient components, and the fourth values always 1.
        "\t\tAmbientLightColor: 1,0,0.5,1\n",
        "\t\tFlogEnable: 0\n",
        "\t\tFogColor: 0.5,0.5,0.5,1\n",
        "\t\tReferenceTimeIndex: -1\n\t\tTimeLineStartTime: 0\n",
    };
    for (const char* snippet : present)
        EXPECT_NE(text.find(snippet), std::string::npos) << snippet;
    // Derived collections are not plain "Collection" records; no planes, no plane records.
    EXPECT_EQ(text.find("ShadowPlanes"), std::string::npos);
    // The shadow flag belongs to the plane records, so it is left out with them. The reader case
    // with a count of 0 shows the matching side: it ignores the flag.
    EXPECT_EQ(text.find("UseShadow"), std::string::npos);
    EXPECT_EQ(text.find("TimeMarker:"), std::string::npos);
    EXPECT_EQ(text.find("Summary"), std::string::npos);

    // In a plain document: a nested document and a plain collection carry "Version" 100; the
    // selection set (a derived collection) is no plain "Collection" record.
    FbxDocument* library = FbxDocument::Create(env.manager, "Library");
    // The casts make the document the owner, so both collections are among its objects when it is
    // exported.
    FbxCollection::Create(static_cast<FbxObject*>(library), "Bag");
    FbxSelectionSet::Create(static_cast<FbxObject*>(library), "Picks");
    FbxDocument* nested = FbxDocument::Create(env.manager, "Nested");
    ASSERT_TRUE(library->AddMember(nested));
    const std::string document = env.ExportText(kAscii6, "FBX201000", library);
    EXPECT_NE(document.find("\tCollection: \"Collection::Bag\", \"\" {\n\t\tVersion: 100\n"), std::string::npos);
    EXPECT_NE(document.find("\tDocument: \"Document::Nested\", \"\" {\n\t\tVersion: 100\n"), std::string::npos);
    // The name itself is searched for, so the set may not appear under any other record type
    // either.
    EXPECT_EQ(document.find("Picks"), std::string::npos);
    EXPECT_EQ(document.find("Version5"), std::string::npos);

    // Without the global-settings option there is no version-5 block.
    env.settings->SetBool("Export|AdvOptGrp|Fbx|Global_Settings", false);
    EXPECT_EQ(env.ExportText(kAscii6, "FBX201000").find("Version5"), std::string::npos);
}

// ---- Summary -------------------------------------------------------------------------------

namespace {

FbxTakeRecord MakeTake(const char* name, const char* description, bool selected)
{
    FbxTakeRecord take;
    take.name = name;
    take.description = description;
    take.selected = selected;
    // The two spans overlap but differ, 0 to 2 seconds and 1 to 3 seconds, so a summary that wrote
    // the local span as the reference time would be caught.
    take.localTimeSpan = FbxTimeRange(FbxTimeValue(0), FbxTimeValue(2 * kSecond));
    take.referenceTimeSpan = FbxTimeRange(FbxTimeValue(kSecond), FbxTimeValue(3 * kSecond));
    return take;
}

// A template node two levels deep, four stacks of which only "Walk" makes a take.
void BuildSummaryScene(FbxScene* scene)
{
    // The three nodes created here are the models that the summary must count; the root node is
    // not among them.
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* a = FbxNode::Create(in, "A");
    FbxNode* b = FbxNode::Create(in, "B");
    FbxNode* marker = FbxNode::Create(in, "~fbxexport~");
    scene->RootNode()->AddChild(a);
    a->AddChild(b);
    b->AddChild(marker);
    // "Default" is selected and still left out, "Run" has a record that is not selected, and
    // "Jump" has no record at all. That leaves "Walk" as the one take in the summary.
    for (const char* name : {"Default", "Walk", "Run", "Jump"})
        FbxAnimStack::Create(in, name);
    ASSERT_TRUE(scene->AppendTakeRecord(MakeTake("Default", "", true)));
    ASSERT_TRUE(scene->AppendTakeRecord(MakeTake("Walk", "slow", true)));
    ASSERT_TRUE(scene->AppendTakeRecord(MakeTake("Run", "", false)));
    // Made active although it is not written as a take: the summary must still name it as current,
    // and the importer must then cope with a current take that is not in the list.
    scene->activeAnimStackName.Set(FbxText("Run"));
    scene->SetDocumentInfo(MakeInfo(scene->OwningManager()));
}

} // namespace

// One exported file is checked twice: first by walking the summary with a bare field stream, which
// shows what was written, then by opening it with an importer, which shows what becomes of it in
// the options and the scene information.
TEST(Fbx6DocumentRecordsTest, BinarySummaryRecords)
{
    WriterEnv env;
    BuildSummaryScene(env.scene);
    const std::string path = TempPath("summary");
    WriteFile(path, env.ExportText(kBinary6, "FBX201000"));
    // The marker node lies under A and B, so true here means the scan went below the root's own
    // children. The fallback is false, so a missing option fails.
    EXPECT_TRUE(env.settings->GetBool("Export|AdvOptGrp|Fbx|Template", false));

    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    ASSERT_TRUE(s.OpenFile(path.c_str(), nullptr, false, false, nullptr)) << status.Message();
    // The summary is a section of its own beside the main one, so it has to be opened before any
    // of its records can be found.
    ASSERT_EQ(s.ExtraSectionCount(), 1);
    ASSERT_TRUE(s.OpenExtraSection(0));
    ASSERT_TRUE(s.FindField("Summary"));
    // Each FindField is closed by EndField, and each EnterBlock by LeaveBlock before that. Skip
    // one and the lookups that follow search in the wrong block.
    ASSERT_TRUE(s.EnterBlock());
    EXPECT_EQ(s.ReadIntField("Version", 0), 101);
    EXPECT_EQ(s.ReadIntField("Template", 0), 1);
    // The fallback of 9 tells a missing record from a written 0. The counts below use -1 for the
    // same reason.
    EXPECT_EQ(s.ReadIntField("PasswordProtection", 9), 0);
    ASSERT_TRUE(s.FindField("ContentCount"));
    ASSERT_TRUE(s.EnterBlock());
    // Read as a string, unlike the whole-number "Version" records of the summary and of the takes.
    EXPECT_STREQ(s.ReadStringField("Version", "none"), "100");
    const struct {
        const char* record;
        int32_t count;
    } counts[] = {{"Model", 3}, {"Device", 0}, {"Character", 0}, {"Actor", 0}, {"Constraint", 0}, {"Media", 0}};
    for (const auto& c : counts)
        EXPECT_EQ(s.ReadIntField(c.record, -1), c.count) << c.record;
    s.LeaveBlock();
    s.EndField();
    EXPECT_TRUE(s.FindField("SceneInfo"));
    s.EndField();
    ASSERT_TRUE(s.FindField("Takes"));
    ASSERT_TRUE(s.EnterBlock());
    EXPECT_EQ(s.ReadIntField("Version", 0), 101);
    EXPECT_STREQ(s.ReadStringField("Current", ""), "Run");
    ASSERT_EQ(s.FieldInstanceCount("Take"), 1);
    ASSERT_TRUE(s.FindField("Take"));
    // The take's name is a value of the record itself, so it is read before its block is entered.
    EXPECT_STREQ(s.ReadStringValue(), "Walk");
    ASSERT_TRUE(s.EnterBlock());
    EXPECT_STREQ(s.ReadStringField("Comments", ""), "slow");
    FbxTimeValue start;
    FbxTimeValue stop;
    s.ReadTimeSpanField("ReferenceTime", &start, &stop);
    EXPECT_EQ(start.Get(), kSecond);
    EXPECT_EQ(stop.Get(), 3 * kSecond);
    // MakeTake sets no thumbnail; the only one in this scene is that of the scene information, and
    // its 64 x 64 size is what the take carries.
    ASSERT_TRUE(s.FindField("Thumbnail"));
    ASSERT_TRUE(s.EnterBlock());
    EXPECT_EQ(s.ReadIntField("Size", 0), 64);
    ASSERT_TRUE(s.FindField("ImageData"));
    EXPECT_EQ(s.ValueCount(), kThumbBytes);
    // "ImageData" holds plain values and no block, so it needs EndField alone. The calls after it
    // step back out through the thumbnail, the take, the takes and the summary.
    s.EndField();
    s.LeaveBlock();
    s.EndField();
    s.LeaveBlock();
    s.EndField();
    s.LeaveBlock();
    s.EndField();
    s.LeaveBlock();
    s.EndField();
    // The section and then the file are closed before the importer opens the same path.
    s.CloseSection();
    (void)s.FileClose();

    // The importer takes the options and the scene information from the summary at open time.
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    // Import is never called: everything checked below must already be there after Initialize.
    ASSERT_TRUE(importer->Initialize(path.c_str(), -1, env.settings)) << importer->GetStatus().Message();
    // The writer reported its result under "Export", the importer uses a separate option under
    // "Import", so this value can't be left over from the export.
    EXPECT_TRUE(env.settings->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Template", false));
    EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", 0), 3);
    // "Run" is not a listed take: the first listed one becomes current.
    EXPECT_EQ(env.settings->GetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText()), "Walk");
    FbxDocumentInfo* info = importer->SceneInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->title, "Bridge");
    ASSERT_NE(info->SceneThumbnail(), nullptr);
    // Byte 5 of the pattern is 5 * 7 + 3 = 38; one byte past the start is enough to show that the
    // image data was read along with the title.
    EXPECT_EQ(info->SceneThumbnail()->ImageData()[5], PixelAt(5));
    importer->Dispose();
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// A reader handed a binary stream open for appending, on a file without a summary, counts the
// main section and appends the summary it would have read, in the writer's layout.
TEST(Fbx6DocumentRecordsTest, ReaderAppendsTheSummaryItCounted)
{
    WriterEnv env;
    // A plain document: its file gets no summary from the writer.
    FbxDocument* plain = FbxDocument::Create(env.manager, "Plain");
    // Two nodes are put in so that the count of 0 expected below means something: the models are
    // in the file but not at its top level.
    FbxNode::Create(static_cast<FbxObject*>(plain), "One");
    FbxNode::Create(static_cast<FbxObject*>(plain), "Two");
    std::string bytes = env.ExportText(kBinary6, "FBX201000", plain);
    // The starting point of the test: with a summary already present, finding one later would
    // prove nothing.
    ASSERT_EQ(bytes.find("Summary"), std::string::npos);

    FbxReturnStatus streamStatus;
    FbxFieldStream s(false, &streamStatus);
    // The buffer is declared before the stream and so outlives it.
    ASSERT_TRUE(s.OpenMemoryForAppend(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, false, false, nullptr))
        << streamStatus.Message();
    FbxReturnStatus readerStatus;
    Fbx6FileReader reader(*env.manager, nullptr, 0, readerStatus);
    // Must come before the read, because the reader puts its counts into these options.
    reader.SetIOSettings(env.settings);
    // Set by the count so that the summary must carry the counted value, not this one.
    env.settings->SetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", 77);
    ASSERT_TRUE(reader.ReadFileInfoFromStream(&s, true));
    // Only top-level "Model" records count, and FBX 6 keeps models inside "Objects".
    EXPECT_EQ(env.settings->GetInt("Import|AdvOptGrp|FileFormat|Fbx|Model_Count", -1), 0);
    // From here the test reads through the stream that was just appended to, so the new section
    // has to be usable without opening the file again.
    ASSERT_EQ(s.ExtraSectionCount(), 1);
    ASSERT_TRUE(s.OpenExtraSection(0));
    ASSERT_TRUE(s.FindField("Summary"));
    ASSERT_TRUE(s.EnterBlock());
    EXPECT_EQ(s.ReadIntField("Version", 0), 101);
    ASSERT_TRUE(s.FindField("ContentCount"));
    ASSERT_TRUE(s.EnterBlock());
    EXPECT_STREQ(s.ReadStringField("Version", "none"), "100");
    // Neither the 77 set beforehand nor the fallback of -1 may appear: the reader has to write the
    // number it counted.
    EXPECT_EQ(s.ReadIntField("Model", -1), 0);
    s.LeaveBlock();
    s.EndField();
    // The plain document was given no scene information, so the summary has no such record.
    // "Takes" is written even so, with its version and no take.
    EXPECT_FALSE(s.FindField("SceneInfo"));
    ASSERT_TRUE(s.FindField("Takes"));
    ASSERT_TRUE(s.EnterBlock());
    EXPECT_EQ(s.ReadIntField("Version", 0), 101);
    EXPECT_EQ(s.FieldInstanceCount("Take"), 0);
    s.LeaveBlock();
    s.EndField();
    s.LeaveBlock();
    s.EndField();
    s.CloseSection();
}

// ---- Settings read from hand-written blocks --------------------------------------------------

class Fbx6Version5ReadTest : public Fbx6SnippetTest {
protected:
    // Reads the three record groups of the "Version5" block in the body.
    void ReadVersion5(const std::string& block)
    {
        // The case supplies only the inside of the block. A failed ASSERT returns from this helper
        // alone, so the case's check still runs, on a scene that was not filled.
        FbxFieldStream* s = Open("Version5:  {\n" + block + "\n}\n");
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->FindField("Version5"));
        ASSERT_TRUE(s->EnterBlock());
        // All three readers run for every case although a block holds records of just one group,
        // so each case also covers the other groups being absent. They look in the block entered
        // above, so they must run before LeaveBlock.
        reader_->ReadLightSettings(scene_);
        reader_->ReadTimeSettings(scene_);
        reader_->ReadRendererSetting(scene_);
        s->LeaveBlock();
        s->EndField();
    }
};

TEST_F(Fbx6Version5ReadTest, MissingAndOutOfRangeValues)
{
    using Check = std::function<void(FbxScene*)>;
    // Each row holds the text inside "Version5" and the check to run on the scene read from it.
    // The checks take the scene as an argument because it is replaced for every row.
    const struct {
        const char* name;
        const char* block;
        Check check;
    } cases[] = {
        {"fog start applied while the reset end is in force",
         "\tFogOptions:  {\n\t\tFogStart: 2000\n\t\tFogEnd: 3000\n\t}",
         [](FbxScene* s) {
             // When the start of 2000 is applied, the end is still at its reset value of 1000 and
             // cuts it to that. The end of 3000 comes later and does not bring the start back up.
             EXPECT_DOUBLE_EQ(s->LightSettings()->FogStart(), 1000.0);
             EXPECT_DOUBLE_EQ(s->LightSettings()->FogEnd(), 3000.0);
         }},
        {"fog without colour is opaque black", "\tFogOptions:  {\n\t\tFlogEnable: 1\n\t}",
         [](FbxScene* s) {
             const FbxColor c = s->LightSettings()->FogColor();
             EXPECT_TRUE(s->LightSettings()->FogEnable());
             EXPECT_DOUBLE_EQ(c.Red() + c.Green() + c.Blue(), 0.0);
             EXPECT_DOUBLE_EQ(c.Alpha(), 1.0);
         }},
        {"ambient settings without a colour", "\tAmbientRenderSettings:  {\n\t\tVersion: 101\n\t}",
         [](FbxScene* s) {
             // An alpha of 0 marks an ambient colour that was not in the file; one that was read
             // has an alpha of 1, as in the round trip.
             EXPECT_DOUBLE_EQ(s->LightSettings()->AmbientColor().Alpha(), 0.0);
             EXPECT_DOUBLE_EQ(s->GlobalSettings()->AmbientColor().Red(), 0.0);
         }},
        {"shadow intensity clamped",
         "\tShadowPlanes:  {\n\t\tCount: 1\n\t\tPlane: 0,0,0,0,1,0,1\n\t\tUseShadow: 1\n\t\tShadowIntensity: 500\n\t}",
         [](FbxScene* s) {
             EXPECT_EQ(s->LightSettings()->ShadowPlaneCount(), 1);
             // The file's 500 is cut to the upper limit of 300.
             EXPECT_DOUBLE_EQ(s->LightSettings()->ShadowIntensity(), 300.0);
         }},
        {"count 0 removes the planes and reads no shadow flag",
         "\tShadowPlanes:  {\n\t\tCount: 0\n\t\tUseShadow: 1\n\t\tShadowIntensity: 5\n\t}",
         [](FbxScene* s) {
             EXPECT_EQ(s->LightSettings()->ShadowPlaneCount(), 0);
             EXPECT_FALSE(s->LightSettings()->ShadowEnable());
             // The block asks for an intensity of 5 and shadows on, but with a count of 0 neither
             // is taken and both keep their reset values.
             EXPECT_DOUBLE_EQ(s->LightSettings()->ShadowIntensity(), 0.0);
         }},
        {"a count far above the planes present",
         "\tShadowPlanes:  {\n\t\tCount: 2000000000\n\t\tPlane: 1,2,3,0,0,1,0\n\t}",
         [](FbxScene* s) {
             // One "Plane" record is present, so one plane results, whatever the count says.
             // ASSERT stops here if there is none, since the lines below use plane 0.
             ASSERT_EQ(s->LightSettings()->ShadowPlaneCount(), 1);
             // The seven numbers are origin, normal and flag: 1,2,3 then 0,0,1 then 0, so this
             // plane is switched off and its origin has y = 2.
             EXPECT_FALSE(s->LightSettings()->ShadowPlaneAt(0)->enabled);
             EXPECT_DOUBLE_EQ(s->LightSettings()->ShadowPlaneAt(0)->origin[1], 2.0);
         }},
        {"timeline stop defaults to one second, legacy time mode code", "\tSettings:  {\n\t\tTimeMode: 1\n\t}",
         [](FbxScene* s) {
             FbxTimeValue start;
             FbxTimeValue stop;
             s->GlobalSettings()->TimelineDefaultTimeSpan(start, stop);
             // The block has no timeline records at all, so this stop is purely the reader's
             // default.
             EXPECT_EQ(stop.Get(), kSecond);
             // Legacy code 1 is the 24 frames-per-second mode.
             EXPECT_EQ(s->GlobalSettings()->TimeMode(), 11);
         }},
        {"reference index out of range keeps the current marker",
         "\tSettings:  {\n\t\tReferenceTimeIndex: 5\n\t\tTimeMarker: \"Marker::A\" {\n\t\t\tTime: 0\n\t\t}\n"
         "\t\tTimeMarker: \"B\" {\n\t\t\tTime: 7\n\t\t\tLoop: 1\n\t\t}\n\t}",
         [](FbxScene* s) {
             ASSERT_EQ(s->GlobalSettings()->TimeMarkerCount(), 2);
             // The name was written as "Marker::A"; the prefix is removed, while the plain "B"
             // needs no change.
             EXPECT_EQ(s->GlobalSettings()->GetTimeMarker(0).name, "A");
             EXPECT_TRUE(s->GlobalSettings()->GetTimeMarker(1).loop);
             // With two markers only 0 and 1 are valid, so 5 is ignored and the scene keeps -1,
             // meaning no current marker.
             EXPECT_EQ(s->GlobalSettings()->CurrentTimeMarker(), -1);
         }},
        {"reference index applied after its marker is read",
         "\tSettings:  {\n\t\tReferenceTimeIndex: 1\n\t\tTimeMarker: \"A\" {\n\t\t\tTime: 0\n\t\t}\n"
         "\t\tTimeMarker: \"B\" {\n\t\t\tTime: 7\n\t\t}\n\t}",
         [](FbxScene* s) { EXPECT_EQ(s->GlobalSettings()->CurrentTimeMarker(), 1); }},
        {"unknown default camera reaches the global settings only",
         "\tRendererSetting:  {\n\t\tDefaultCamera: \"Model::Nowhere\"\n\t\tDefaultViewingMode: 1\n\t}",
         [](FbxScene* s) {
             // The "Model::" prefix is dropped even though no such camera exists. The camera
             // settings refuse the name and keep their default, and the viewing mode after it is
             // still read.
             EXPECT_EQ(s->GlobalSettings()->DefaultCamera(), "Nowhere");
             EXPECT_STREQ(s->CameraSettings()->DefaultCamera(), "Producer Perspective");
             EXPECT_EQ(s->CameraSettings()->DefaultViewingMode(), 1);
         }},
        {"qualified producer camera name is reduced",
         "\tRendererSetting:  {\n\t\tDefaultCamera: \"Scene::Model::Producer Left\"\n\t}",
         [](FbxScene* s) {
             // Two qualifiers stand before the name, and only the part after the last "::" is
             // kept. It names a producer camera, so both settings accept it.
             EXPECT_EQ(s->GlobalSettings()->DefaultCamera(), "Producer Left");
             EXPECT_STREQ(s->CameraSettings()->DefaultCamera(), "Producer Left");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from a new scene, so the defaults it checks can't be values left by an
        // earlier row. The last scene stays in the fixture's member.
        scene_->Dispose();
        scene_ = FbxScene::Create(manager_, "S");
        ReadVersion5(c.block);
        c.check(scene_);
    }
}
