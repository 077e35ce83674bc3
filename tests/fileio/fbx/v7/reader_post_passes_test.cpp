// What the FBX 7 reader does to a scene once the file is read: root-level producer cameras and
// the camera switcher go into the scene's camera settings, curve nodes learn their channel kind,
// and references to objects of sibling libraries are resolved. Files come from our own writer.
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/library.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "scene/scene_camera_settings.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

struct Target {
    const char* description;
    const char* version;
};

const Target kTargets[] = {
    {"FBX ascii (*.fbx)", "FBX201900"},
    {"FBX binary (*.fbx)", "FBX201900"},
    {"FBX binary (*.fbx)", "FBX201300"},
};

template <class T>
int32_t CountOf(FbxScene* scene)
{
    int32_t n = 0;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i); o && o->Is<T>())
            ++n;
    return n;
}

template <class T>
T* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::string(o->Name()) == name)
            return static_cast<T*>(o);
    }
    return nullptr;
}

std::string Xyz(const FbxDouble3& v)
{
    return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
}

class ReaderPostPassesTest : public ClockedReaderTest {
protected:
    bool Save(const std::string& path, const Target& t)
    {
        return ClockedReaderTest::Save(scene_, path, t.description, t.version);
    }
    // A node with a camera at that position; under the root node or left without a parent.
    FbxNode* AddCamera(const char* name, const FbxDouble3& position, bool underRoot)
    {
        FbxObject* scene = scene_;
        FbxNode* node = FbxNode::Create(scene, name);
        FbxCamera* camera = FbxCamera::Create(scene, (std::string(name) + " camera").c_str());
        camera->position.SetVector3(position);
        node->SetNodeAttribute(camera);
        if (underRoot)
            scene_->RootNode()->AddChild(node);
        return node;
    }
    FbxCameraSwitcher* AddSwitcher(const char* nodeName, bool underRoot)
    {
        FbxObject* scene = scene_;
        FbxNode* node = FbxNode::Create(scene, nodeName);
        auto* switcher = FbxCameraSwitcher::Create(scene, (std::string(nodeName) + " switcher").c_str());
        node->SetNodeAttribute(switcher);
        switcher->AddCameraName("Cam");
        if (underRoot)
            scene_->RootNode()->AddChild(node);
        return switcher;
    }

};

// Producer cameras and a switcher on nodes without a parent fold into the camera settings; the
// same names under the root node are ordinary nodes and stay.
TEST_F(ReaderPostPassesTest, RootLevelProducerCamerasAndSwitcherFoldIntoTheCameraSettings)
{
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        NewManager();
        AddCamera("Producer Top", FbxDouble3{{1, 2, 3}}, false);
        AddCamera("Producer Front", FbxDouble3{{4, 5, 6}}, true);
        AddCamera("Cam", FbxDouble3{{7, 8, 9}}, true);
        AddSwitcher("Switch", false);
        const std::string path = Path("fold.fbx");
        ASSERT_TRUE(Save(path, t)) << exportStatus_.Message();

        scene_ = FbxScene::Create(manager_, "read");
        // Twice into the same scene: the second read must neither reach the first read's
        // switcher (disposed of by the scene's clear) nor keep anything of the first.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            ASSERT_TRUE(Load(path)) << status_.Message();
            FbxSceneCameraSettings* settings = scene_->CameraSettings();
            EXPECT_EQ(FindByName<FbxNode>(scene_, "Producer Top"), nullptr);
            EXPECT_EQ(FindByName<FbxCamera>(scene_, "Producer Top camera"), nullptr);
            ASSERT_NE(settings->TopCamera(), nullptr);
            EXPECT_EQ(Xyz(settings->TopCamera()->position.GetVector3()), Xyz(FbxDouble3{{1, 2, 3}}));
            // The producer node's translation follows its camera's position.
            ASSERT_NE(settings->TopCamera()->GetNode(0), nullptr);
            EXPECT_EQ(Xyz(settings->TopCamera()->GetNode(0)->lclTranslation.Get()), Xyz(FbxDouble3{{1, 2, 3}}));

            FbxNode* front = FindByName<FbxNode>(scene_, "Producer Front");
            ASSERT_NE(front, nullptr);
            EXPECT_EQ(front->GetParent(), scene_->RootNode());
            EXPECT_EQ(Xyz(settings->FrontCamera()->position.GetVector3()), Xyz(FbxDouble3{{0, 0, 10000}}));

            auto* switcher = FindByName<FbxCameraSwitcher>(scene_, "Switch switcher");
            ASSERT_NE(switcher, nullptr);
            EXPECT_EQ(settings->CameraSwitcher(), switcher);
            EXPECT_NE(FindByName<FbxNode>(scene_, "Switch"), nullptr) << "the switcher's node stays in the scene";
            EXPECT_EQ(CountOf<FbxNode>(scene_), 4); // root, Producer Front, Cam, Switch
            EXPECT_EQ(CountOf<FbxCamera>(scene_), 2);
        }
    }
}

// A second switcher without a parent replaces the first, whose node goes; neither folded node
// nor its attribute can be found by file id any more.
TEST_F(ReaderPostPassesTest, FoldedObjectsLeaveTheIdMaps)
{
    AddCamera("Producer Left", FbxDouble3{{-1, 0, 0}}, false);
    AddSwitcher("A switch", false);
    AddSwitcher("B switch", false);
    const std::string path = Path("ids.fbx");
    ASSERT_TRUE(Save(path, kTargets[0])) << exportStatus_.Message();
    // The ids the writer gave: taken from the file, by object name.
    const Dump dump = DumpFile(ReadBytes(path));
    std::map<std::string, int64_t> ids;
    for (const DumpLine& line : dump) {
        if (line.path != "Objects/Model" && line.path != "Objects/NodeAttribute")
            continue;
        // id, name, sub-type: the name may hold spaces, the other two do not.
        const size_t space = line.values.find(' ');
        const size_t end = line.values.rfind(' ');
        const std::string name = line.values.substr(space + 1, end - space - 1);
        ids[name] = std::stoll(line.values.substr(0, space));
    }
    ASSERT_EQ(ids.count("Model::Producer Left"), 1u);
    ASSERT_EQ(ids.count("Model::A switch") + ids.count("Model::B switch"), 2u);

    FbxScene* read = FbxScene::Create(manager_, "read");
    FbxReturnStatus status;
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.SetIOSettings(settings_);
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    ASSERT_TRUE(reader.Read(read)) << status.Message();
    EXPECT_EQ(reader.ObjectForId(ids["Model::Producer Left"]), nullptr);
    EXPECT_EQ(reader.ObjectForId(ids["NodeAttribute::Producer Left camera"]), nullptr);
    // Names sort "A switch" before "B switch": the later one wins.
    EXPECT_EQ(reader.ObjectForId(ids["Model::A switch"]), nullptr);
    EXPECT_EQ(reader.ObjectForId(ids["NodeAttribute::A switch switcher"]), nullptr);
    FbxObject* kept = reader.ObjectForId(ids["NodeAttribute::B switch switcher"]);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(read->CameraSettings()->CameraSwitcher(), kept);
    EXPECT_EQ(FindByName<FbxNode>(read, "A switch"), nullptr);
    EXPECT_NE(FindByName<FbxNode>(read, "B switch"), nullptr);
    EXPECT_EQ(Xyz(read->CameraSettings()->LeftCamera()->position.GetVector3()), Xyz(FbxDouble3{{-1, 0, 0}}));
    EXPECT_TRUE(reader.FileClose());
}

// Producer-named cameras and a switcher in the node tree survive load-save cycles: the first
// save after a load holds the records of the original file (the order of the definitions follows
// the scene's member order, which a read changes), and every later cycle gives the same file.
TEST_F(ReaderPostPassesTest, ProducerNamedNodesInTheTreeComeBackTheSameOnEveryCycle)
{
    auto sorted = [](Dump dump) {
        std::sort(dump.begin(), dump.end(), [](const DumpLine& a, const DumpLine& b) {
            return a.path != b.path ? a.path < b.path : a.values < b.values;
        });
        return dump;
    };
    auto expectSame = [](const Dump& a, const Dump& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].path, b[i].path) << i;
            EXPECT_EQ(a[i].values, b[i].values) << a[i].path;
        }
    };
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        NewManager();
        AddCamera("Producer Perspective", FbxDouble3{{5, 6, 7}}, true);
        AddCamera("Cam", FbxDouble3{{1, 1, 1}}, true);
        AddSwitcher("Camera Switcher", true);
        const int32_t nodes = CountOf<FbxNode>(scene_);
        std::vector<Dump> dumps;
        std::string path = Path("cycle0.fbx");
        ASSERT_TRUE(Save(path, t)) << exportStatus_.Message();
        dumps.push_back(DumpFile(ReadBytes(path)));
        ASSERT_FALSE(dumps.back().empty());
        scene_ = FbxScene::Create(manager_, "cycled");
        for (int cycle = 1; cycle <= 2; ++cycle) {
            SCOPED_TRACE(cycle);
            ASSERT_TRUE(Load(path)) << status_.Message();
            EXPECT_EQ(CountOf<FbxNode>(scene_), nodes);
            EXPECT_NE(FindByName<FbxNode>(scene_, "Producer Perspective"), nullptr);
            path = Path("cycle" + std::to_string(cycle) + ".fbx");
            ASSERT_TRUE(Save(path, t)) << exportStatus_.Message();
            dumps.push_back(DumpFile(ReadBytes(path)));
        }
        expectSame(sorted(dumps[0]), sorted(dumps[1]));
        expectSame(dumps[1], dumps[2]);
    }
}

// A producer camera without a parent is folded on the first load, so the next save lacks it;
// from then on every cycle gives the same file, the parentless switcher node included.
TEST_F(ReaderPostPassesTest, FoldedProducerCamerasStayOutOnLaterCycles)
{
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        NewManager();
        AddCamera("Producer Right", FbxDouble3{{9, 0, 0}}, false);
        AddCamera("Cam", FbxDouble3{{1, 1, 1}}, true);
        AddSwitcher("Switch", false);
        std::vector<Dump> dumps;
        std::string path = Path("cycle0.fbx");
        ASSERT_TRUE(Save(path, t)) << exportStatus_.Message();
        ASSERT_EQ(ValuesAt(DumpFile(ReadBytes(path)), "Objects/Model").size(), 3u);
        scene_ = FbxScene::Create(manager_, "cycled");
        for (int cycle = 1; cycle <= 2; ++cycle) {
            SCOPED_TRACE(cycle);
            ASSERT_TRUE(Load(path)) << status_.Message();
            EXPECT_EQ(CountOf<FbxNode>(scene_), 3); // root, Cam, Switch
            // The camera settings are not written: only the first load finds the camera.
            const FbxDouble3 right = cycle == 1 ? FbxDouble3{{9, 0, 0}} : FbxDouble3{{10000, 0, 0}};
            EXPECT_EQ(Xyz(scene_->CameraSettings()->RightCamera()->position.GetVector3()), Xyz(right));
            EXPECT_NE(scene_->CameraSettings()->CameraSwitcher(), nullptr);
            path = Path("cycle" + std::to_string(cycle) + ".fbx");
            ASSERT_TRUE(Save(path, t)) << exportStatus_.Message();
            dumps.push_back(DumpFile(ReadBytes(path)));
        }
        EXPECT_EQ(ValuesAt(dumps[0], "Objects/Model").size(), 2u);
        ASSERT_EQ(dumps[0].size(), dumps[1].size());
        for (size_t i = 0; i < dumps[0].size(); ++i) {
            EXPECT_EQ(dumps[0][i].path, dumps[1][i].path) << i;
            EXPECT_EQ(dumps[0][i].values, dumps[1][i].values) << dumps[0][i].path;
        }
    }
}

// After the takes, each curve node that drives one property knows which transform channel it
// animates; one that drives two properties names none.
TEST_F(ReaderPostPassesTest, CurveNodesTakeTheirChannelKindFromTheirProperty)
{
    struct Case {
        const char* property;
        int32_t kind; // 1 translation, 2 rotation, 3 scaling, 0 anything else
    };
    const Case cases[] = {
        {"Lcl Translation", 1},
        {"Lcl Rotation", 2},
        {"Lcl Scaling", 3},
        {"Visibility", 0},
    };
    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        NewManager();
        FbxObject* scene = scene_;
        FbxNode* node = FbxNode::Create(scene, "n");
        scene_->RootNode()->AddChild(node);
        FbxNode* other = FbxNode::Create(scene, "o");
        scene_->RootNode()->AddChild(other);
        FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take");
        FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base");
        stack->AddMember(layer);
        for (const Case& c : cases) {
            FbxAnimCurveNode* curveNode = node->FindProperty(c.property).GetCurveNode(layer, true);
            ASSERT_NE(curveNode, nullptr) << c.property;
            FbxAnimCurve* curve = FbxAnimCurve::Create(scene, c.property);
            curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(0)), 1.0f);
            ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
        }
        // One curve node shared by two translations.
        FbxAnimCurveNode* shared = node->lclTranslation.GetCurveNode(layer);
        ASSERT_TRUE(other->lclTranslation.Ref().LinkSource(shared));

        const std::string path = Path("kinds.fbx");
        ASSERT_TRUE(Save(path, t)) << exportStatus_.Message();
        scene_ = FbxScene::Create(manager_, "read");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxNode* readNode = FindByName<FbxNode>(scene_, "n");
        FbxAnimLayer* readLayer = FindByName<FbxAnimLayer>(scene_, "Base");
        ASSERT_NE(readNode, nullptr);
        ASSERT_NE(readLayer, nullptr);
        for (const Case& c : cases) {
            FbxAnimCurveNode* curveNode = readNode->FindProperty(c.property).GetCurveNode(readLayer);
            ASSERT_NE(curveNode, nullptr) << c.property;
            const int32_t destinations = curveNode->RootProperty().DestinationPropertyCount();
            EXPECT_EQ(curveNode->GetTRSKind(), destinations == 1 ? c.kind : 0) << c.property;
            if (std::string(c.property) == "Lcl Translation") {
                EXPECT_EQ(destinations, 2) << "the shared curve node keeps both properties";
            }
        }
    }
}

// References to another library's object resolve when the read document is a library under
// the same root; a plain document there, or the manager's own libraries, give no match.
TEST_F(ReaderPostPassesTest, ExternalReferencesResolveInSiblingLibraries)
{
    const std::string path = Path("refs.fbx");
    ASSERT_TRUE(WriteFbx(path, kFormats[0], [](FbxFieldStream& s) {
        Documents(s);
        Section(s, "References", [](FbxFieldStream& r) {
            r.BeginWriteField("Reference");
            r.WriteStringValue("Asset reference");
            r.WriteStringValue("External");
            r.BeginWriteBlock();
            r.WriteStringField("Object", "Model::Asset");
            r.BeginWriteField("DocumentPath");
            r.WriteStringValue("Shelf");
            r.WriteStringValue("Parts");
            r.EndWriteField();
            r.EndWriteBlock();
            r.EndWriteField();
        });
    }));
    struct Case {
        const char* name;
        bool libraryReads; // the read document is a library (else a plain document)
        bool resolved;
    };
    const Case cases[] = {
        {"library beside the asset's library", true, true},
        {"plain document beside it", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewManager();
        FbxLibrary* shelf = FbxLibrary::Create(manager_, "Shelf");
        FbxLibrary* parts = FbxLibrary::Create(shelf, "Parts");
        FbxObject* partsContainer = parts;
        FbxNode::Create(partsContainer, "Asset");
        FbxObject* shelfContainer = shelf;
        FbxDocument* target = c.libraryReads ? static_cast<FbxDocument*>(FbxLibrary::Create(shelfContainer, "Mine"))
                                             : FbxDocument::Create(shelfContainer, "Mine");
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->GetRootDocument(), shelf);

        FbxReturnStatus status;
        Fbx7FileReader reader(*manager_, nullptr, 0, status);
        reader.SetIOSettings(settings_);
        ASSERT_TRUE(reader.FileOpen(path.c_str()));
        EXPECT_TRUE(reader.Read(target)) << status.Message();
        EXPECT_EQ(std::string(status.Message()) == "Unresolved external references", !c.resolved)
            << status.Message();
        EXPECT_TRUE(reader.FileClose());
    }
}

// The manager's own libraries hold no assets for anyone: an object there is not found.
TEST_F(ReaderPostPassesTest, TheManagersLibrariesAreNotSearched)
{
    const std::string path = Path("refs.fbx");
    FbxLibrary* user = manager_->GetUserLibraries();
    FbxLibrary* root = manager_->GetLibraryRoot();
    ASSERT_NE(user, nullptr);
    ASSERT_NE(root, nullptr);
    const std::string rootName = root->Name();
    const std::string userName = user->Name();
    ASSERT_TRUE(WriteFbx(path, kFormats[0], [&](FbxFieldStream& s) {
        Documents(s);
        Section(s, "References", [&](FbxFieldStream& r) {
            r.BeginWriteField("Reference");
            r.WriteStringValue("Asset reference");
            r.WriteStringValue("External");
            r.BeginWriteBlock();
            r.WriteStringField("Object", "Model::Asset");
            r.BeginWriteField("DocumentPath");
            r.WriteStringValue(rootName.c_str());
            r.WriteStringValue(userName.c_str());
            r.EndWriteField();
            r.EndWriteBlock();
            r.EndWriteField();
        });
    }));
    FbxObject* userContainer = user;
    FbxNode::Create(userContainer, "Asset");
    FbxObject* rootContainer = root;
    FbxLibrary* mine = FbxLibrary::Create(rootContainer, "Mine");
    ASSERT_EQ(mine->GetRootDocument(), root);

    FbxReturnStatus status;
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.SetIOSettings(settings_);
    ASSERT_TRUE(reader.FileOpen(path.c_str()));
    EXPECT_TRUE(reader.Read(mine)) << status.Message();
    EXPECT_STREQ(status.Message(), "Unresolved external references");
    EXPECT_TRUE(reader.FileClose());
}

// Documents connected into a loop (connections allow it) are searched once each: the read
// ends, with the reference left unresolved.
TEST_F(ReaderPostPassesTest, ReferencesSearchDocumentLoopsOnce)
{
    const std::string path = Path("refs.fbx");
    ASSERT_TRUE(WriteFbx(path, kFormats[0], [](FbxFieldStream& s) {
        Documents(s);
        Section(s, "References", [](FbxFieldStream& r) {
            r.BeginWriteField("Reference");
            r.WriteStringValue("Asset reference");
            r.WriteStringValue("External");
            r.BeginWriteBlock();
            r.WriteStringField("Object", "Model::Elsewhere");
            r.BeginWriteField("DocumentPath");
            r.WriteStringValue("First");
            r.EndWriteField();
            r.EndWriteBlock();
            r.EndWriteField();
        });
    }));
    FbxDocument* first = FbxDocument::Create(manager_, "First");
    FbxDocument* second = FbxDocument::Create(manager_, "Second");
    FbxObject* firstContainer = first;
    FbxNode::Create(firstContainer, "Asset");
    ASSERT_TRUE(first->RootProperty().LinkSource(second));
    ASSERT_TRUE(second->RootProperty().LinkSource(first));
    // The walk up from a document ends at the first document it meets twice.
    EXPECT_EQ(first->GetRootDocument(), second);
    EXPECT_EQ(second->GetRootDocument(), first);

    ASSERT_TRUE(Load(path)) << status_.Message();
    EXPECT_STREQ(status_.Message(), "Unresolved external references");
}

} // namespace
