// Characters, control-set plugs, character poses, constraints and selection sets written and read
// back value by value, in ASCII and binary; old files' rolls and constraint connections; and
// malformed character records.
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "object/object_filter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/scene_camera_settings.h"
#include "scene/collection.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/constraint_rotation.h"
#include "scene/deformation/constraint_scale.h"
#include "scene/deformation/constraint_single_chain_ik.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/node/skeleton.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

using namespace fbx7test;

namespace {

// One writer setup: Save passes the description to the plugin registry to pick the ASCII or binary
// writer, and the version to the exporter as the file version to write.
struct Target {
    const char* description;
    const char* version;
};

// Tests use these entries by position as well as in loops: [0] is a current ASCII file, [2] and
// [3] are the versions whose constraint references are written from property to object. A new
// entry belongs at the end, or the tests that name an index will run on another layout.
const Target kTargets[] = {
    {"FBX ascii (*.fbx)", "FBX201900"},
    {"FBX binary (*.fbx)", "FBX201900"},
    {"FBX binary (*.fbx)", "FBX201400"}, // constraint references connected the other way round
    {"FBX ascii (*.fbx)", "FBX201300"},
};

// Searches the scene's direct source objects and returns the first one that has both the type and
// the name, or null. Two objects of one type therefore need different names in a test, while a
// node and a constraint may share one because the type is tested as well.
template <class T>
T* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (object && object->Is<T>() && std::strcmp(object->Name(), name) == 0)
            return static_cast<T*>(object);
    }
    return nullptr;
}

// Puts the names of the objects connected as sources of a property into one string, a ";" after
// each name. Comparing with "child;" thus checks the name and that there is exactly one source; no
// sources, or an invalid property, give "".
std::string SourceNames(const FbxPropertyRef& p)
{
    std::string out;
    // The validity test is part of the loop condition, so an invalid property is never asked for
    // its count.
    for (int32_t i = 0; p.IsValid() && i < p.SourceObjectCountUnfiltered(); ++i)
        out += std::string(p.SourceObjectAtUnfiltered(i)->Name()) + ";";
    return out;
}

// Text of the first three components, leaving out the fourth. The stream's default precision of
// six significant digits applies, so whole numbers come out as "1,2,3" and smaller differences
// between two vectors do not show.
std::string Xyz(const FbxVec4& v)
{
    std::ostringstream out;
    out << v[0] << "," << v[1] << "," << v[2];
    return out.str();
}

// Every value of a link the file carries.
std::string LinkText(const CharacterLinkRecord& link)
{
    std::ostringstream out;
    // The node goes in by name, with "-" for none, because the same link in two scenes points to
    // two different node objects that must still compare equal.
    out << (link.node ? link.node->Name() : "-") << "|" << link.name.CStr() << "|" << Xyz(link.tOffset) << "|"
        << Xyz(link.rOffset) << "|" << Xyz(link.sOffset) << "|" << Xyz(link.parentROffset) << "|"
        << link.hasRotationSpace;
    // Rotation values count only when the link says it has a rotation space. The round-trip test
    // fills them for its other links too: "Spine" gets an axis length of 14.5 that never reaches
    // this text, so its loss in the file is no difference.
    if (link.hasRotationSpace) {
        // Of the limit flags just the min and max activation bits are compared; a difference in
        // another flag bit does not show in the text.
        const FbxLimitsRecord& l = link.rotationLimits;
        out << "|" << Xyz(link.preRotation) << "|" << Xyz(link.postRotation) << "|" << link.axisLength << "|"
            << link.rotationOrder << "|" << (l.flags & FbxLimitsRecord::kMinMaxBits) << "|" << Xyz(l.GetMin()) << "|"
            << Xyz(l.GetMax());
    }
    return out.str();
}

// Fixture for the tests here. A test builds its objects in scene_, RoundTrip writes them and reads
// them into copy_, and the test then compares the copy, the original and dump_, the contents of
// the first file. The test disposes copy_ itself at the end of each pass, before the next target
// makes a new one.
class CharactersRwTest : public ReaderTest {
protected:
    // The base fixture is set up first, then the local clock is replaced by a fixed one, so that a
    // time written by the exporter is the same in both files that RoundTrip compares.
    void SetUp() override
    {
        ReaderTest::SetUp();
        FbxSetLocalClock(FixedWriterClock);
    }
    // Undoes SetUp in reverse order. The clock override is set through a free function and not
    // held by the fixture, so it has to be taken back here or it would last into the tests that
    // follow.
    void TearDown() override
    {
        FbxSetLocalClock(nullptr);
        ReaderTest::TearDown();
    }

    // Creates a node in the scene and hangs it under the parent, or under the scene's root when no
    // parent is given. The check is an EXPECT because gtest's ASSERT macros return without a value
    // and cannot be used in a function that returns one; the same holds for Save.
    FbxNode* AddNode(FbxScene* scene, const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
        EXPECT_TRUE((parent ? parent : scene->RootNode())->AddChild(node));
        return node;
    }

    // Exports the scene with the target's writer and version and returns the path of the new file.
    // The exporter lives only for this call and is disposed before a caller opens the file. A
    // failed export is reported here, and the path is returned all the same.
    std::string Save(FbxScene* scene, const Target& t)
    {
        // The counter is raised before use, so each call gets its own name, such as out1.fbx and
        // then out2.fbx. RoundTrip needs this: its second file must not overwrite the first, which
        // tests may load again through lastPath_.
        const std::string path = Path(std::string("out") + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(t.description);
        EXPECT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
        exporter->SetExportVersion(t.version, 0);
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
        exporter->Dispose();
        return path;
    }

    // Reads a whole file into a string. Binary mode keeps line ends and control bytes as they are,
    // which a binary FBX file needs; a file that cannot be opened gives an empty string.
    static std::string Bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Writes the original, reads it into a new scene (left in copy_) and checks that writing the
    // copy gives the same file, so nothing was lost or changed on the way.
    void RoundTrip(const Target& t)
    {
        // The original is remembered first, since scene_ is about to point elsewhere. It stays the
        // scene that later passes of a test's loop write again, so whatever one export changed in
        // it would show in the next pass.
        original_ = scene_;
        const std::string path = Save(original_, t);
        lastPath_ = path;
        copy_ = FbxScene::Create(manager_, "copy");
        // Load works on scene_, so the member points to the copy for the read and is set back to
        // the original right after it. Tests that look into scene_ after RoundTrip therefore see
        // the caller's scene, not the one just read.
        scene_ = copy_;
        ASSERT_TRUE(Load(path)) << status_.Message();
        scene_ = original_;
        const std::string again = Save(copy_, t);
        // The dump kept for the test is that of the first file, written from the original. The
        // second file's dump serves only the comparison on the next line.
        dump_ = DumpFile(Bytes(path));
        // Each dump is cleaned of its own path, as the two files have different names. Comparing
        // the text returned by DiffLines with "" makes gtest print the first differing line of
        // both files instead of a bare failure.
        EXPECT_EQ(DiffLines(Text(dump_, path), Text(DumpFile(Bytes(again)), again)), "");
    }

    // The dump as lines, with the file's own path (it names itself inside) taken out.
    static std::vector<std::string> Text(const Dump& dump, const std::string& path)
    {
        std::vector<std::string> lines;
        for (const DumpLine& line : dump) {
            std::string text = line.path + ": " + line.values;
            // Repeats until the path is no longer found, so a line that holds it twice is cleaned
            // fully. The loop ends because the replacement text does not contain the path.
            for (size_t at; (at = text.find(path)) != std::string::npos;)
                text.replace(at, path.size(), "<file>");
            lines.push_back(text);
        }
        return lines;
    }

    // The first line that differs, "" when none.
    static std::string DiffLines(const std::vector<std::string>& a, const std::vector<std::string>& b)
    {
        // Runs to the length of the longer list and lets "<end>" stand for a line that one side
        // does not have. With three lines against two equal ones the result is the third line
        // against "<end>", so a file that merely stops early is still reported.
        for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const std::string x = i < a.size() ? a[i] : "<end>";
            const std::string y = i < b.size() ? b[i] : "<end>";
            if (x != y)
                return "- " + x + "\n+ " + y;
        }
        return "";
    }

    // The scene that RoundTrip wrote; scene_ points to it again once the read is done.
    FbxScene* original_ = nullptr;
    // The scene read back by the last RoundTrip. It is valid until the test disposes it, and
    // pointers to objects found in it end with it.
    FbxScene* copy_ = nullptr;
    // Path of the first file of the last RoundTrip, for a test that wants to load the same file
    // again with other settings.
    std::string lastPath_;
    Dump dump_;
};

// ---- Constraints ---------------------------------------------------------------------------------

TEST_F(CharactersRwTest, ParentConstraintRoundTrips)
{
    // The two sources get different weights, and each gets just one kind of offset, so that values
    // exchanged between sources or between translation and rotation would be seen after the read.
    FbxNode* child = AddNode(scene_, "child");
    FbxNode* p1 = AddNode(scene_, "p1");
    FbxNode* p2 = AddNode(scene_, "p2");
    auto* constraint = FbxConstraintParent::Create(static_cast<FbxObject*>(scene_), "follow");
    ASSERT_NE(constraint, nullptr);
    ASSERT_TRUE(constraint->SetConstrainedObject(child));
    constraint->AddConstraintSource(p1, 30.0);
    constraint->AddConstraintSource(p2, 70.0);
    constraint->SetTranslationOffset(p1, FbxVec4(1, 2, 3));
    constraint->SetRotationOffset(p2, FbxVec4(10, 20, 30));
    constraint->Weight.Set(80.0);
    constraint->AffectTranslationY.Set(false);

    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        RoundTrip(t);
        // The write leaves the caller's connections as they were.
        EXPECT_EQ(SourceNames(constraint->ConstrainedObject), "child;");
        // Files up to FBX201400 carry the reference from the property to the object. If the writer
        // turned the connection round in the scene and did not turn it back, the child would still
        // be counted here as a destination of the property.
        EXPECT_EQ(constraint->ConstrainedObject.DestinationObjectCountUnfiltered(), 0);

        auto* read = FindByName<FbxConstraintParent>(copy_, "follow");
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->GetConstrainedObject(), nullptr);
        EXPECT_STREQ(read->GetConstrainedObject()->Name(), "child");
        // The reader has to turn the reference of old files round, not add a second one: the child
        // is the property's source, and nothing is left on the destination side.
        EXPECT_EQ(read->ConstrainedObject.DestinationObjectCountUnfiltered(), 0);
        ASSERT_EQ(read->GetConstraintSourceCount(), 2);
        FbxObject* r1 = read->GetConstraintSource(0);
        FbxObject* r2 = read->GetConstraintSource(1);
        EXPECT_STREQ(r1->Name(), "p1");
        EXPECT_STREQ(r2->Name(), "p2");
        EXPECT_EQ(read->GetSourceWeight(r1), 30.0);
        EXPECT_EQ(read->GetSourceWeight(r2), 70.0);
        EXPECT_EQ(Xyz(read->GetTranslationOffset(r1)), "1,2,3");
        EXPECT_EQ(Xyz(read->GetRotationOffset(r2)), "10,20,30");
        // p1 was given a translation offset only, so its rotation offset has to come back as zero
        // and not take over the one of p2.
        EXPECT_EQ(Xyz(read->GetRotationOffset(r1)), "0,0,0");
        EXPECT_EQ(read->Weight.Get(), 80.0);
        EXPECT_FALSE(read->AffectTranslationY.Get());
        // The X axis was never set, so it keeps its default of true; together with the Y check
        // this shows that the flags are not mixed up.
        EXPECT_TRUE(read->AffectTranslationX.Get());

        EXPECT_EQ(FirstAt(dump_, "Objects/Constraint/Type"), "Parent-Child");
        EXPECT_EQ(FirstAt(dump_, "Objects/Constraint/MultiLayer"), "0");
        // Looks for a property-to-object connection in the dump. Calling rfind with position 0
        // tests whether the text starts with "PO ", and the property's name then tells this
        // connection from others of that kind.
        bool reversed = false;
        for (const std::string& c : ValuesAt(dump_, "Connections/C"))
            reversed = reversed || (c.rfind("PO ", 0) == 0 && c.find("Constrained object (Child)") != std::string::npos);
        // The version strings have equal length and end in digits, so strcmp orders them by
        // version: "FBX201300" and "FBX201400" must show the reversed connection, "FBX201900" must
        // not.
        EXPECT_EQ(reversed, std::strcmp(t.version, "FBX201400") <= 0);
        copy_->Dispose();
    }

    // Constraints left out of an import leave nothing behind.
    settings_->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Constraint", false);
    // A fresh scene takes the second read of the last file. That the child node is found while the
    // constraint is not shows that the load worked and that the setting left out just the
    // constraint.
    scene_ = FbxScene::Create(manager_, "without");
    ASSERT_TRUE(Load(lastPath_)) << status_.Message();
    EXPECT_EQ(FindByName<FbxConstraintParent>(scene_, "follow"), nullptr);
    EXPECT_NE(FindByName<FbxNode>(scene_, "child"), nullptr);
}

// Every kind of reference that files up to FBX 2014/2015 connect from the property to the
// object comes back as the property's source, and the caller's scene keeps its direction.
TEST_F(CharactersRwTest, ConstraintReferencesOfOldFilesComeBackAsSources)
{
    FbxNode* a = AddNode(scene_, "a");
    FbxNode* b = AddNode(scene_, "b");
    FbxObject* container = scene_;
    auto* position = FbxConstraintPosition::Create(container, "position");
    auto* rotation = FbxConstraintRotation::Create(container, "rotation");
    auto* scale = FbxConstraintScale::Create(container, "scale");
    auto* aim = FbxConstraintAim::Create(container, "aim");
    auto* ik = FbxConstraintSingleChainIK::Create(container, "ik");
    ASSERT_TRUE(position->SetConstrainedObject(a));
    ASSERT_TRUE(rotation->SetConstrainedObject(b));
    ASSERT_TRUE(scale->SetConstrainedObject(a));
    ASSERT_TRUE(aim->SetConstrainedObject(b));
    ASSERT_TRUE(ik->SetFirstJoint(a));
    ASSERT_TRUE(ik->SetEndJoint(b));
    // Each property that must be connected the other way round in an old file, with the object it
    // refers to. The length of the table is also the expected number of reversed connections, so a
    // constraint added above needs its row here.
    const struct {
        const char* constraint;
        const char* property;
        const char* object;
    } references[] = {
        {"position", "Constrained Object", "a"}, {"rotation", "Constrained Object", "b"},
        {"scale", "Constrained Object", "a"},    {"aim", "Constrained Object", "b"},
        {"ik", "First Joint", "a"},              {"ik", "End Joint", "b"},
    };
    // The two old entries of kTargets and one older version, all of which write the reference from
    // property to object.
    for (const Target& t : {kTargets[2], kTargets[3], Target{"FBX ascii (*.fbx)", "FBX201200"}}) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        RoundTrip(t);
        // Counts the property-to-object connections of the whole file. Equality with the table's
        // size catches a reference written the normal way, and also a connection that was reversed
        // or doubled without need.
        size_t reversed = 0;
        for (const std::string& c : ValuesAt(dump_, "Connections/C"))
            reversed += c.rfind("PO ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(reversed, std::size(references));
        for (const auto& r : references) {
            SCOPED_TRACE(std::string(r.constraint) + " " + r.property);
            // RoundTrip has put the original back into scene_, so this finds the constraint that
            // was written. Its references must again be sources, with nothing on the destination
            // side.
            auto* original = FindByName<FbxConstraint>(scene_, r.constraint);
            EXPECT_EQ(SourceNames(original->FindProperty(r.property)), std::string(r.object) + ";");
            EXPECT_EQ(original->FindProperty(r.property).DestinationObjectCountUnfiltered(), 0);
            auto* read = FindByName<FbxConstraint>(copy_, r.constraint);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(SourceNames(read->FindProperty(r.property)), std::string(r.object) + ";");
            EXPECT_EQ(read->FindProperty(r.property).DestinationObjectCountUnfiltered(), 0);
        }
        copy_->Dispose();
    }
}

// ---- Characters and control sets -----------------------------------------------------------------

TEST_F(CharactersRwTest, CharacterWithLinksAndControlSetRoundTrips)
{
    FbxNode* hips = AddNode(scene_, "hipsNode");
    FbxNode* spine = AddNode(scene_, "spineNode", hips);
    FbxNode* thumb = AddNode(scene_, "thumbNode", hips);
    FbxNode* ctrl = AddNode(scene_, "ctrlHips");
    FbxNode* effector = AddNode(scene_, "hipsEffector");
    // The plug first: a reader creates plugs before characters, so both files list them alike.
    auto* plug = FbxControlSetPlug::CreateInContainer(scene_, "HeroCtrl");
    ASSERT_NE(plug, nullptr);
    auto* character = FbxCharacter::CreateInContainer(scene_, "Hero");
    ASSERT_NE(character, nullptr);

    // The links cover nodes without a template name and template names without a node, both with
    // and without a rotation space, and lie in different link groups.
    struct LinkCase {
        const char* linkName;
        FbxNode* node;
        const char* templateName;
        bool rotationSpace;
    } links[] = {
        {"Hips", hips, "", true},
        {"Spine", spine, "", false},
        {"LeftHandThumb1", thumb, "", true},
        {"Reference", nullptr, "refTemplate", false},
        {"Neck", nullptr, "neckTemplate", true},
    };
    // Grows by one per link and enters most of its values, so that no two links are alike. For
    // "Spine" k is 2: the translation offset is 2,3,4, the rotation offset 20,0.5,-2, the parent
    // offset ends in 0.5 and the upper limit in 32.
    double k = 1;
    for (const LinkCase& c : links) {
        int32_t id = -1;
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName(c.linkName, &id)) << c.linkName;
        CharacterLinkRecord r;
        r.node = c.node;
        r.name = c.templateName;
        r.tOffset = FbxVec4(k, k + 1, k + 2, 1);
        r.rOffset = FbxVec4(10 * k, 0.5, -k, 1);
        r.sOffset = FbxVec4(2, 3, k, 1);
        r.parentROffset = FbxVec4(-1, -2, k / 4, 1);
        r.hasRotationSpace = c.rotationSpace;
        r.preRotation = FbxVec4(5, 6, k, 1);
        r.postRotation = FbxVec4(7, 8, 9, 1);
        r.axisLength = 12.5 + k;
        r.rotationOrder = 3;
        // The active minimum axes are X and Z and the active maximum axis is Y. As the two
        // patterns are opposites, minimum and maximum flags that were swapped on the way would not
        // compare equal.
        r.rotationLimits.SetMinActive(true, false, true);
        r.rotationLimits.SetMaxActive(false, true, false);
        r.rotationLimits.SetMin(FbxVec4(-10, -20, -30));
        r.rotationLimits.SetMax(FbxVec4(10, 20, 30 + k));
        ASSERT_TRUE(character->SetLink(id, r));
        k += 1;
    }
    // Links to nodes of another scene travel only as template links (with a name).
    FbxScene* elsewhere = FbxScene::Create(manager_, "elsewhere");
    // Two links to nodes of another scene that differ in one point: "RightLeg" has a template name
    // and "LeftLeg" has none. After the read the first must be there with its name but no node,
    // and the second must not be there.
    for (const char* linkName : {"LeftLeg", "RightLeg"}) {
        int32_t id = -1;
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName(linkName, &id));
        CharacterLinkRecord r;
        r.node = AddNode(elsewhere, linkName);
        r.name = std::strcmp(linkName, "RightLeg") == 0 ? "rightLegTemplate" : "";
        // Without the link property's connection: the connection writer would name the foreign
        // node by an id that no record of the file carries.
        ASSERT_TRUE(character->SetLink(id, r, false));
    }
    const FbxPropertyRef legRoll = character->FindProperty("LeftLegRoll");
    const FbxPropertyRef armRoll = character->FindProperty("RightForeArmRoll");
    ASSERT_TRUE(legRoll.SetDouble(30.0));
    (void)armRoll.SetDouble(0.0); // the default already: inverted in the file all the same
    ASSERT_TRUE(character->FindProperty("HipsHeightCompensation").SetDouble(4.5));

    ASSERT_TRUE(plug->FindProperty("Hips").LinkSource(ctrl));
    ASSERT_TRUE(plug->GetIKProperty(0).LinkSource(effector));
    plug->ControlSetType.Set(2);
    // The plug becomes the character's input, which makes the file carry a reference between the
    // two objects besides the plug's own connections to the control node and the effector.
    character->SetInput(FbxCharacter::kInputControlSetPlug, plug);

    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        RoundTrip(t);
        EXPECT_EQ(legRoll.GetDouble(), 30.0); // the caller's scene keeps its values
        // The rolls are inverted in the file but not in the scene, so the character must still
        // carry the current version after the write. A changed version would make the next pass of
        // the loop take the rolls for inverted ones.
        EXPECT_EQ(character->GetVersion(), FbxCharacter::kCurrentVersion);

        // The file holds the rolls inverted and no "Version".
        EXPECT_EQ(FirstAt(dump_, "Objects/Constraint/Version"), "<absent>");
        EXPECT_EQ(FirstAt(dump_, "Objects/Constraint/Type"), "Character");
        // Finds the property's record by its start; the space after the name keeps out longer
        // names with the same beginning. The value is the last item of the line, so the text after
        // the last space is taken.
        std::string legInFile;
        for (const std::string& p : ValuesAt(dump_, "Objects/Constraint/Properties70/P"))
            if (p.rfind("LeftLegRoll ", 0) == 0)
                legInFile = p.substr(p.rfind(' ') + 1);
        // A roll of 30 is stored as 100 - 30 = 70.
        EXPECT_EQ(legInFile, "70");

        auto* read = FindByName<FbxCharacter>(copy_, "Hero");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetVersion(), FbxCharacter::kCurrentVersion);
        EXPECT_EQ(read->FindProperty("LeftLegRoll").GetDouble(), 30.0);
        // The default roll of 0 stands in the file as 100 - 0 = 100 and comes back as 100 - 100 =
        // 0. A writer that passed over default values would not give this result together with a
        // reader that inverts.
        EXPECT_EQ(read->FindProperty("RightForeArmRoll").GetDouble(), 0.0);
        EXPECT_EQ(read->FindProperty("HipsHeightCompensation").GetDouble(), 4.5);
        for (const LinkCase& c : links) {
            SCOPED_TRACE(c.linkName);
            int32_t id = -1;
            ASSERT_TRUE(FbxCharacter::GetLinkIdByName(c.linkName, &id));
            // Compares the link in both scenes as text, by node name and values, since the records
            // themselves hold pointers into different scenes.
            EXPECT_EQ(LinkText(*read->GetLinkRecord(id)), LinkText(*character->GetLinkRecord(id)));
        }
        // The links that belong to the "BASE" group, in file order. "LeftLeg" must not be among
        // them, while "RightLeg" is listed because its template name is enough for a record.
        EXPECT_EQ(ValuesAt(dump_, "Objects/Constraint/BASE/LINK"),
                  (std::vector<std::string>{"Hips", "RightLeg", "Spine"}));
        int32_t leftLeg = -1, rightLeg = -1;
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName("LeftLeg", &leftLeg));
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName("RightLeg", &rightLeg));
        // With a null second argument the call only tells whether the link is set.
        EXPECT_FALSE(read->GetLink(leftLeg, nullptr));
        ASSERT_TRUE(read->GetLink(rightLeg, nullptr));
        EXPECT_STREQ(read->GetLinkRecord(rightLeg)->name.CStr(), "rightLegTemplate");
        EXPECT_EQ(read->GetLinkRecord(rightLeg)->node, nullptr);

        auto* readPlug = FindByName<FbxControlSetPlug>(copy_, "HeroCtrl");
        ASSERT_NE(readPlug, nullptr);
        EXPECT_EQ(SourceNames(readPlug->FindProperty("Hips")), "ctrlHips;");
        EXPECT_EQ(SourceNames(readPlug->GetIKProperty(0)), "hipsEffector;");
        EXPECT_EQ(readPlug->ControlSetType.Get(), 2);
        // Compares pointers: the character's input has to be the very plug that was read from this
        // file, not a second plug of the same name.
        EXPECT_EQ(read->GetInputObject(), readPlug);
        copy_->Dispose();
    }
}

// A character that holds its rolls inverted already is written as it is; reading turns them.
TEST_F(CharactersRwTest, LegacyCharacterIsWrittenAsItHoldsItsRolls)
{
    // Version 100 marks a character whose rolls are held inverted. The writer must not invert them
    // again: 70 goes into the file as 70, and the reader turns it into 100 - 70 = 30 and gives the
    // copy rolls that are no longer inverted.
    auto* character = FbxCharacter::CreateInContainer(scene_, "Old");
    character->SetVersion(100);
    ASSERT_TRUE(character->FindProperty("LeftLegRoll").SetDouble(70.0)); // 30 inverted
    RoundTrip(kTargets[0]);
    EXPECT_EQ(character->GetVersion(), 100);
    EXPECT_EQ(character->FindProperty("LeftLegRoll").GetDouble(), 70.0);
    auto* read = FindByName<FbxCharacter>(copy_, "Old");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->FindProperty("LeftLegRoll").GetDouble(), 30.0);
    EXPECT_FALSE(read->HasInvertedRolls());
}

// FBX 2012 and older files: the character is converted for the write and put back exactly after
// it; the file reads back to the same values, keys of the inverted rolls included.
TEST_F(CharactersRwTest, OldFileCharacterReadsBackToItsValuesAndTheSceneIsLeftExactly)
{
    auto* character = FbxCharacter::CreateInContainer(scene_, "Hero");
    ASSERT_NE(character, nullptr);
    // The layer has to be connected to the stack before the curve node is made on it, so that the
    // roll's keys belong to an animation the file can carry.
    FbxAnimStack* stack = FbxAnimStack::Create(static_cast<FbxObject*>(scene_), "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(static_cast<FbxObject*>(scene_), "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    const FbxPropertyRef legRoll = character->FindProperty("LeftLegRoll");
    const FbxPropertyRef armRoll = character->FindProperty("RightLegRoll");
    const FbxPropertyRef untouched = character->FindProperty("RightForeArmRoll");
    ASSERT_TRUE(legRoll.SetDouble(30.0));
    // A value that a second subtraction would not restore. The check for exactly 0.1 after the
    // write therefore demands that the old value itself is put back, not computed again.
    ASSERT_TRUE(armRoll.SetDouble(0.1)); // 100 - (100 - 0.1) is not 0.1
    FbxAnimCurveNode* curveNode = legRoll.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    FbxAnimCurve* curve = FbxAnimCurve::Create(static_cast<FbxObject*>(scene_), "legCurve");
    // The first two values survive 100 - x in float without rounding, for example 12.5 to 87.5 and
    // back. The third does not, so it shows whether the caller's keys were restored or
    // recalculated.
    const float keys[] = {12.5f, 40.25f, 0.1f};
    for (int32_t k = 0; k < 3; ++k)
        curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue((k + 1) * 46186158000LL)), keys[k]);
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    // Makes sure the property is still at its default before the write, as the later check that it
    // is at its default again would otherwise prove nothing.
    ASSERT_TRUE(untouched.IsDefaultValue());

    // This test saves and loads once instead of calling RoundTrip, because here the state of the
    // original after the write is what counts. It swaps scene_ by hand in the same way: the copy
    // for Load, then the original again.
    for (const Target& t : {Target{"FBX ascii (*.fbx)", "FBX201200"}, Target{"FBX binary (*.fbx)", "FBX201200"}}) {
        SCOPED_TRACE(t.description);
        const std::string path = Save(scene_, t);
        dump_ = DumpFile(Bytes(path));
        FbxScene* original = scene_;
        copy_ = scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        scene_ = original;
        // The caller's scene, bit for bit.
        EXPECT_EQ(character->GetVersion(), FbxCharacter::kCurrentVersion);
        // The mark for a conversion in progress must be off again after the export, or a later
        // write could take the character for one that is already converted.
        EXPECT_FALSE(character->IsConvertedForLegacyWrite());
        EXPECT_EQ(legRoll.GetDouble(), 30.0);
        EXPECT_EQ(armRoll.GetDouble(), 0.1);
        // Tests the default state and not just the value: an inversion that is undone by setting
        // the old number could leave the property looking like one set by the user.
        EXPECT_TRUE(untouched.IsDefaultValue());
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(curve->KeyGetValue(k), keys[k]) << k;

        EXPECT_EQ(FirstAt(dump_, "Objects/Constraint/Version"), "<absent>");
        std::string legInFile;
        for (const std::string& p : ValuesAt(dump_, "Objects/Constraint/Properties70/P"))
            if (p.rfind("LeftLegRoll ", 0) == 0)
                legInFile = p.substr(p.rfind(' ') + 1);
        EXPECT_EQ(legInFile, "70");

        auto* read = FindByName<FbxCharacter>(copy_, "Hero");
        auto* readLayer = FindByName<FbxAnimLayer>(copy_, "layer");
        ASSERT_NE(read, nullptr);
        ASSERT_NE(readLayer, nullptr);
        EXPECT_EQ(read->GetVersion(), FbxCharacter::kCurrentVersion);
        EXPECT_EQ(read->FindProperty("LeftLegRoll").GetDouble(), 30.0);
        EXPECT_EQ(read->FindProperty("RightLegRoll").GetDouble(), 100.0 - (100.0 - 0.1)); // what the file carries
        EXPECT_EQ(read->FindProperty("RightForeArmRoll").GetDouble(), untouched.GetDouble());
        FbxAnimCurveNode* readNode = read->FindProperty("LeftLegRoll").GetCurveNode(readLayer, false);
        ASSERT_NE(readNode, nullptr);
        FbxAnimCurve* readCurve = readNode->GetCurve(0);
        ASSERT_NE(readCurve, nullptr);
        ASSERT_EQ(readCurve->KeyGetCount(), 3);
        EXPECT_EQ(readCurve->KeyGetValue(0), 12.5f);
        EXPECT_EQ(readCurve->KeyGetValue(1), 40.25f);
        // The keys are floats, so the expected value is worked out with the same two float
        // subtractions, once for the write and once for the read. Comparing with 0.1f directly
        // would ask for digits the file does not hold.
        EXPECT_EQ(readCurve->KeyGetValue(2), 100.0f - (100.0f - 0.1f));
        copy_->Dispose();
    }
}

// ---- Character poses -----------------------------------------------------------------------------

TEST_F(CharactersRwTest, CharacterPoseRoundTrips)
{
    // A pose is added through the scene and fetched by the index it returns. The posed nodes live
    // in a scene of the pose's own, so nodes and bones below are created in that one and not in
    // scene_.
    const int32_t index = scene_->AddCharacterPose("Stance");
    FbxCharacterPose* pose = scene_->CharacterPoseAt(index);
    ASSERT_NE(pose, nullptr);
    FbxScene* poseScene = pose->GetPoseScene();
    FbxNode* hips = AddNode(poseScene, "Hips");
    FbxNode* spine = AddNode(poseScene, "Spine", hips);
    FbxNode* head = AddNode(poseScene, "Head", spine);
    FbxNode* leg = AddNode(poseScene, "Leg", hips);
    // A posed skeleton: the nested FBX 5 record set reads a node without attribute as a null.
    for (FbxNode* node : {hips, spine, head, leg}) {
        FbxSkeleton* bone = FbxSkeleton::Create(static_cast<FbxObject*>(poseScene), "");
        bone->SetSkeletonType(FbxSkeleton::eLimbNode);
        node->SetNodeAttribute(bone);
    }
    // Hips, spine and head each get another kind of transform, and the leg gets none, so a
    // transform that lands on the wrong node or in the wrong channel is noticed.
    ASSERT_TRUE(hips->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, 2, 3}}));
    ASSERT_TRUE(spine->FindProperty("Lcl Rotation").SetVector3(FbxDouble3{{0, 45, 0}}));
    ASSERT_TRUE(head->FindProperty("Lcl Scaling").SetVector3(FbxDouble3{{2, 2, 2}}));
    (void)leg;
    // A link with its node and a template name.
    CharacterLinkRecord r;
    r.node = hips;
    r.name = "HipsTemplate";
    r.tOffset = FbxVec4(4, 5, 6, 1);
    r.hasRotationSpace = true;
    r.axisLength = 3.5;
    ASSERT_TRUE(pose->GetCharacter()->SetLink(0, r));

    // Older files nest the pose scene as an FBX 5 record set: one "Model" per node.
    struct Case {
        Target target;
        bool nested;
    };
    const Case cases[] = {
        {kTargets[0], false}, {kTargets[1], false}, {kTargets[2], false}, {kTargets[3], false},
        {{"FBX binary (*.fbx)", "FBX201200"}, true}, {{"FBX ascii (*.fbx)", "FBX201100"}, true},
    };
    for (const Case& c : cases) {
        // The nested flag says which of the two layouts the file must show; the checks of the pose
        // after the read are shared by both, except for the rotation space.
        const Target& t = c.target;
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        RoundTrip(t);
        if (c.nested) {
            EXPECT_EQ(FirstAt(dump_, "Objects/Pose/PoseScene/NbPoseNodes"), "<absent>");
            EXPECT_EQ(ValuesAt(dump_, "Objects/Pose/PoseScene/Model"),
                      (std::vector<std::string>{"Model::Hips", "Model::Spine", "Model::Head", "Model::Leg"}));
        } else {
            EXPECT_EQ(FirstAt(dump_, "Objects/Pose/PoseScene/NbPoseNodes"), "4");
            // The parents stand in the order of the nodes Hips, Spine, Head and Leg. A node
            // directly below the root names "RootNode", and the reader must not make a node of
            // that: the read root has Hips as its single child.
            EXPECT_EQ(ValuesAt(dump_, "Objects/Pose/PoseScene/PoseNode/Parent"),
                      (std::vector<std::string>{"RootNode", "Hips", "Spine", "Hips"}));
        }

        ASSERT_EQ(copy_->CharacterPoseCount(), 1);
        FbxCharacterPose* read = copy_->CharacterPoseAt(0);
        EXPECT_STREQ(read->Name(), "Stance");
        FbxNode* root = read->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        FbxNode* rh = root->GetChild(0);
        EXPECT_STREQ(rh->Name(), "Hips");
        // The order of the children matters here: Spine was added before Leg and must come back as
        // child 0, since the checks below reach the other nodes by index.
        ASSERT_EQ(rh->GetChildCount(), 2);
        FbxNode* rs = rh->GetChild(0);
        EXPECT_STREQ(rs->Name(), "Spine");
        EXPECT_STREQ(rh->GetChild(1)->Name(), "Leg");
        ASSERT_EQ(rs->GetChildCount(), 1);
        EXPECT_STREQ(rs->GetChild(0)->Name(), "Head");
        const FbxDouble3 t3 = rh->FindProperty("Lcl Translation").GetVector3();
        EXPECT_EQ(Xyz(FbxVec4(t3.data[0], t3.data[1], t3.data[2])), "1,2,3");
        EXPECT_EQ(rs->FindProperty("Lcl Rotation").GetVector3().data[1], 45.0);
        EXPECT_EQ(rs->GetChild(0)->FindProperty("Lcl Scaling").GetVector3().data[2], 2.0);
        // The pose character travels in both layouts; the FBX 5 character records of the
        // nested set keep the link's name and offsets but not its rotation space.
        ASSERT_NE(read->GetCharacter(), nullptr);
        const CharacterLinkRecord* link = read->GetCharacter()->GetLinkRecord(0);
        EXPECT_STREQ(link->name.CStr(), "HipsTemplate");
        EXPECT_EQ(Xyz(link->tOffset), "4,5,6");
        if (!c.nested) {
            EXPECT_TRUE(link->hasRotationSpace);
            EXPECT_EQ(link->axisLength, 3.5);
        }
        copy_->Dispose();
    }
}

// Each link names its pose node and each pose node the kind of its attribute: the pose comes back
// whole, as the nested record set of the older layouts gives it.
TEST_F(CharactersRwTest, CharacterPoseLinksAndAttributesComeBack)
{
    const int32_t index = scene_->AddCharacterPose("Stance");
    FbxCharacterPose* pose = scene_->CharacterPoseAt(index);
    ASSERT_NE(pose, nullptr);
    FbxScene* poseScene = pose->GetPoseScene();
    FbxNode* hips = AddNode(poseScene, "Hips");
    FbxNode* spine = AddNode(poseScene, "Spine", hips);
    FbxNode* hand = AddNode(poseScene, "Hand", spine);
    AddNode(poseScene, "Plain", hips); // no attribute
    // Three different skeleton types, so that a reader which gives each bone one fixed type would
    // be found out. The node "Plain" is left without attribute for the opposite case.
    const struct {
        FbxNode* node;
        FbxSkeleton::EType type;
    } bones[] = {{hips, FbxSkeleton::eRoot}, {spine, FbxSkeleton::eLimbNode}, {hand, FbxSkeleton::eLimb}};
    for (const auto& b : bones) {
        FbxSkeleton* bone = FbxSkeleton::Create(static_cast<FbxObject*>(poseScene), "");
        bone->SetSkeletonType(b.type);
        b.node->SetNodeAttribute(bone);
    }
    ASSERT_TRUE(hips->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, 2, 3}}));
    ASSERT_TRUE(spine->FindProperty("Lcl Rotation").SetVector3(FbxDouble3{{0, 45, 0}}));
    ASSERT_TRUE(hand->FindProperty("Lcl Scaling").SetVector3(FbxDouble3{{2, 2, 2}}));
    // Link 0 (Hips) with a template name too, a spine link and a hand link; by name only, a
    // template link without node.
    const struct {
        int32_t id;
        FbxNode* node;
        const char* name;
    } links[] = {{0, hips, "HipsTemplate"}, {8, spine, ""}, {10, hand, ""}, {1, nullptr, "LeftUpLegTemplate"}};
    for (const auto& l : links) {
        CharacterLinkRecord r;
        r.node = l.node;
        r.name = l.name;
        // The link's id is its X offset, which gives each link values of its own: link 8 must come
        // back as "8,5,6" and link 10 as "10,5,6".
        r.tOffset = FbxVec4(l.id, 5, 6, 1);
        ASSERT_TRUE(pose->GetCharacter()->SetLink(l.id, r));
    }
    // Asks the pose for the local transform of a link and returns it as
    // "translation/rotation/scaling", or "none" when the call fails, as it does for the link
    // without a node. It takes the pose as an argument so that the original and the read pose are
    // tested by the same means.
    const auto localTranslation = [](FbxCharacterPose* p, int32_t id) {
        FbxVec4 t, r, s;
        return p->GetLocalPosition(id, t, r, s) ? Xyz(t) + "/" + Xyz(r) + "/" + Xyz(s) : std::string("none");
    };
    const std::string expected[] = {"1,2,3/0,0,0/1,1,1", "0,0,0/0,45,0/1,1,1", "0,0,0/0,0,0/2,2,2", "none"};
    // Checks the expected texts on the original first. A failure after the read then points to the
    // file and not to the way the pose was built.
    for (size_t i = 0; i < std::size(links); ++i)
        ASSERT_EQ(localTranslation(pose, links[i].id), expected[i]) << i;

    // Versions that store the pose as pose-node records, each in ASCII and binary; the nested
    // layout of older versions is covered by the test above.
    const Target targets[] = {
        {"FBX ascii (*.fbx)", "FBX201900"},
        {"FBX binary (*.fbx)", "FBX201900"},
        {"FBX ascii (*.fbx)", "FBX201400"},
        {"FBX binary (*.fbx)", "FBX201400"},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        RoundTrip(t);
        // A record holds the node's name and, if it has an attribute, its kind: "Hand Limb" for
        // the hand, but only "Plain" for the node without one.
        EXPECT_EQ(ValuesAt(dump_, "Objects/Pose/PoseScene/PoseNode/Node"),
                  (std::vector<std::string>{"Hips Root", "Spine LimbNode", "Hand Limb", "Plain"}));
        ASSERT_EQ(copy_->CharacterPoseCount(), 1);
        FbxCharacterPose* read = copy_->CharacterPoseAt(0);
        FbxCharacter* character = read->GetCharacter();
        ASSERT_NE(character, nullptr);
        // Node names in the same order as links, with null for the link that has a template name
        // only. The two tables and expected are read with one index and must be kept in step.
        const char* nodes[] = {"Hips", "Spine", "Hand", nullptr};
        for (size_t i = 0; i < std::size(links); ++i) {
            SCOPED_TRACE(links[i].id);
            const CharacterLinkRecord* link = character->GetLinkRecord(links[i].id);
            ASSERT_NE(link, nullptr);
            EXPECT_STREQ(link->name.CStr(), links[i].name);
            EXPECT_EQ(Xyz(link->tOffset), std::to_string(links[i].id) + ",5,6");
            if (!nodes[i]) {
                EXPECT_EQ(link->node, nullptr);
            } else {
                ASSERT_NE(link->node, nullptr);
                EXPECT_STREQ(link->node->Name(), nodes[i]);
                // A node of the read pose's own scene, bound as a program binds it.
                EXPECT_EQ(link->node->GetScene(), read->GetPoseScene());
                // The node must also be connected to the link's property, not just stored in the
                // record, as code that follows connections would otherwise not find it.
                EXPECT_EQ(SourceNames(link->linkProperty), std::string(nodes[i]) + ";");
            }
            EXPECT_EQ(localTranslation(read, links[i].id), expected[i]);
        }
        FbxNode* root = read->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 1);
        FbxNode* rh = root->GetChild(0);
        ASSERT_EQ(rh->GetChildCount(), 2);
        FbxNode* rs = rh->GetChild(0);
        ASSERT_EQ(rs->GetChildCount(), 1);
        // The nodes are reached through the hierarchy and not through the links, so this part
        // checks the attributes on their own. The value -1 stands for a node that must have none.
        const struct {
            FbxNode* node;
            int32_t type; // -1: no attribute
        } kinds[] = {{rh, FbxSkeleton::eRoot}, {rs, FbxSkeleton::eLimbNode}, {rs->GetChild(0), FbxSkeleton::eLimb},
                     {rh->GetChild(1), -1}};
        for (const auto& k : kinds) {
            SCOPED_TRACE(k.node->Name());
            FbxNodeAttribute* attribute = k.node->GetNodeAttribute();
            if (k.type < 0) {
                EXPECT_EQ(attribute, nullptr);
                continue;
            }
            ASSERT_NE(attribute, nullptr);
            ASSERT_TRUE(attribute->Is<FbxSkeleton>());
            EXPECT_EQ(static_cast<FbxSkeleton*>(attribute)->GetSkeletonType(), k.type);
            // The attribute has to be created in the pose's scene, next to its node, and not in
            // the scene that holds the pose.
            EXPECT_EQ(attribute->GetScene(), read->GetPoseScene());
        }
        copy_->Dispose();
    }
}

// ---- Selection sets ------------------------------------------------------------------------------

TEST_F(CharactersRwTest, SelectionSetRoundTrips)
{
    FbxNode* box = AddNode(scene_, "box");
    FbxNode* ball = AddNode(scene_, "ball");
    auto* a = FbxSelectionNode::Create(static_cast<FbxObject*>(scene_), "selA");
    auto* b = FbxSelectionNode::Create(static_cast<FbxObject*>(scene_), "selB");
    // selA refers to a model and selB deliberately to nothing, which leaves one of them without an
    // object to name in the file.
    ASSERT_TRUE(a->SetSelectionObject(box));
    for (int32_t v : {1, 5, 7})
        a->vertexIndexArray.Add(v);
    a->polygonIndexArray.Add(2);
    a->isTheNodeInSet = true;
    b->edgeIndexArray.Add(3);
    b->edgeIndexArray.Add(4);
    auto* set = FbxSelectionSet::Create(static_cast<FbxObject*>(scene_), "picked");
    ASSERT_TRUE(set->AddMember(ball)); // the model first: the file still lists selection nodes first
    ASSERT_TRUE(set->AddMember(a));
    ASSERT_TRUE(set->AddMember(b));

    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        RoundTrip(t);
        EXPECT_EQ(FirstAt(dump_, "Objects/Collection/NbMembers"), "3");
        EXPECT_EQ(ValuesAt(dump_, "Objects/Collection/Member"),
                  (std::vector<std::string>{"SelectionNode::selA", "SelectionNode::selB", "Model::ball"}));
        // A selection node without an object writes its own name, "Model::selB", in place of a
        // model's. No model has that name, so the object of selB is null again after the read.
        EXPECT_EQ(ValuesAt(dump_, "Objects/SelectionNode/Node"),
                  (std::vector<std::string>{"Model::box", "Model::selB"}));
        // There is one such record for two selection nodes: the empty vertex list of selB leaves
        // none in the file, and an absent list reads back as an empty one.
        EXPECT_EQ(ValuesAt(dump_, "Objects/SelectionNode/VertexIndexArray"), (std::vector<std::string>{"1 5 7"}));

        auto* readSet = FindByName<FbxSelectionSet>(copy_, "picked");
        ASSERT_NE(readSet, nullptr);
        FbxDynArray<FbxSelectionNode*> nodes;
        FbxDynArray<FbxObject*> objects;
        // Splits the members into selection nodes and other objects, which is why the ball is
        // found alone in the second list although it was added to the set first.
        readSet->GetMembers(nodes, objects);
        ASSERT_EQ(nodes.GetCount(), 2);
        ASSERT_EQ(objects.GetCount(), 1);
        EXPECT_STREQ(objects[0]->Name(), "ball");
        auto* ra = FindByName<FbxSelectionNode>(copy_, "selA");
        auto* rb = FindByName<FbxSelectionNode>(copy_, "selB");
        ASSERT_NE(ra, nullptr);
        ASSERT_NE(rb, nullptr);
        ASSERT_NE(ra->SelectionObject(), nullptr);
        EXPECT_STREQ(ra->SelectionObject()->Name(), "box");
        EXPECT_EQ(rb->SelectionObject(), nullptr);
        EXPECT_TRUE(ra->isTheNodeInSet);
        EXPECT_FALSE(rb->isTheNodeInSet);
        // Joins the indices with ";" so that a whole list is compared at once, number and order
        // included; an empty list gives "".
        auto list = [](const FbxDynArray<int32_t>& a) {
            std::string out;
            for (int32_t i = 0; i < a.GetCount(); ++i)
                out += std::to_string(a[i]) + ";";
            return out;
        };
        EXPECT_EQ(list(ra->vertexIndexArray), "1;5;7;");
        EXPECT_EQ(list(ra->edgeIndexArray), "");
        EXPECT_EQ(list(ra->polygonIndexArray), "2;");
        EXPECT_EQ(list(rb->edgeIndexArray), "3;4;");
        copy_->Dispose();
    }
}

// A plain collection of a scene has its record and reads back with its members.
TEST_F(CharactersRwTest, PlainCollectionRoundTripsWithItsMembers)
{
    // The ball is added before the box. The test sorts the names it reads back, so it makes no
    // demand on the order of the members.
    FbxNode* box = AddNode(scene_, "box");
    FbxNode* ball = AddNode(scene_, "ball");
    auto* group = FbxCollection::Create(static_cast<FbxObject*>(scene_), "group");
    ASSERT_TRUE(group->AddMember(ball));
    ASSERT_TRUE(group->AddMember(box));

    for (const Target& t : kTargets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        RoundTrip(t);
        // One record in total, so the collection is neither left out nor written a second time.
        EXPECT_EQ(ValuesAt(dump_, "Objects/Collection").size(), 1u);
        EXPECT_EQ(ValuesAt(dump_, "Objects/Collection/Version"), std::vector<std::string>{"100"});
        FbxCollection* read = nullptr;
        for (int32_t i = 0; i < copy_->SourceObjectCount(); ++i) {
            FbxObject* o = copy_->SourceObjectAt(i);
            // Compares the exact class and not with Is, so an object of a class derived from
            // FbxCollection is passed over even if it has the same name.
            if (o && o->RuntimeClassId() == FbxCollection::ClassId && std::strcmp(o->Name(), "group") == 0)
                read = static_cast<FbxCollection*>(o);
        }
        ASSERT_NE(read, nullptr);
        std::vector<std::string> members;
        for (int32_t i = 0; i < read->MemberCount(); ++i)
            members.push_back(read->MemberAt(i)->Name());
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, (std::vector<std::string>{"ball", "box"}));
        EXPECT_TRUE(read->MemberAt(0)->Is<FbxNode>());
        copy_->Dispose();
    }
}

// ---- Hand-made files -----------------------------------------------------------------------------

void CharacterRecord(FbxFieldStream& s, int64_t id, const char* name, const Body& body)
{
    // Writes a character object whose "Type" field comes before the fields of the caller's body.
    // The body is called without a test, so unlike in Link it must not be empty.
    Object(s, "Constraint", id, name, "Character", [&](FbxFieldStream& c) {
        c.WriteStringField("Type", "Character");
        body(c);
    });
}

// Writes one link record: its name as the field's value and a block for its values. The block is
// opened and closed even when there is no body, so the begin and end calls stay paired and the
// record is valid without values.
void Link(FbxFieldStream& s, const char* name, const Body& body)
{
    s.BeginWriteField("LINK");
    s.WriteStringValue(name);
    s.BeginWriteBlock();
    if (body)
        body(s);
    s.EndWriteBlock();
    s.EndWriteField();
}

// Files of every version without a character "Version" hold inverted rolls; old files also get
// their lights' angles from the older property names.
TEST_F(CharactersRwTest, OldFilesReadUpgraded)
{
    // The file holds a roll of 70 in both cases. Without "Version" it counts as inverted and must
    // read as 100 - 70 = 30; with "Version" it is taken as it stands.
    struct Case {
        bool withVersion;
        double expected;
    } cases[] = {{false, 30.0}, {true, 70.0}};
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + (c.withVersion ? " with Version" : " without Version"));
            // Starts each case with a fresh manager, so that the character and light found by name
            // below come from the file just loaded.
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Character", "NodeAttribute"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    CharacterRecord(o, 10, "Constraint::Hero", [&](FbxFieldStream& b) {
                        if (c.withVersion)
                            b.WriteIntField("Version", 201650);
                        Properties(b, [](FbxFieldStream& p) {
                            P(p, "LeftLegRoll", "Number", "", "A", [](FbxFieldStream& v) { v.WriteDoubleValue(70.0); });
                        });
                    });
                    Object(o, "NodeAttribute", 20, "NodeAttribute::lamp", "Light", [](FbxFieldStream& b) {
                        Properties(b, [](FbxFieldStream& p) {
                            P(p, "HotSpot", "Number", "", "AU", [](FbxFieldStream& v) { v.WriteDoubleValue(33.0); });
                        });
                    });
                });
            })) << status_.Message();
            auto* character = FindByName<FbxCharacter>(scene_, "Hero");
            ASSERT_NE(character, nullptr);
            EXPECT_EQ(character->FindProperty("LeftLegRoll").GetDouble(), c.expected);
            // The version is the current one in both cases, as the rolls are upright after the
            // read whether or not they had to be turned.
            EXPECT_EQ(character->GetVersion(), FbxCharacter::kCurrentVersion);
            auto* light = FindByName<FbxLight>(scene_, "lamp");
            ASSERT_NE(light, nullptr);
            const double inner = light->FindProperty("InnerAngle").GetDouble();
            // The older name "HotSpot" is carried over to "InnerAngle" for file versions up to
            // 7200. In newer files it is not, and the check for another value than 33 relies on 33
            // not being the default inner angle.
            if (f.version <= 7200) {
                EXPECT_EQ(inner, 33.0);
            } else {
                EXPECT_NE(inner, 33.0);
            }
        }
    }
}

TEST_F(CharactersRwTest, CharacterBodyRules)
{
    // Taken from the class and not written as a number, so the test still puts exactly one link
    // too many into group 0 if links are added to it.
    const int32_t baseCount = FbxCharacter::GetGroupLinkCount(0);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Character", "Pose"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                CharacterRecord(o, 10, "Constraint::Hero", [&](FbxFieldStream& b) {
                    // Unnamed links fill group 0 in order; the one past its end is ignored.
                    Section(b, "BASE", [&](FbxFieldStream& g) {
                        // Runs up to and including baseCount, one link more than the group has.
                        // The first gets an offset of 100, the next 101, and the last must be
                        // dropped without disturbing the links before it.
                        for (int32_t i = 0; i <= baseCount; ++i)
                            Link(g, "", [&](FbxFieldStream& l) { l.WriteDoubleField("TOFFSETX", 100.0 + i); });
                    });
                    // A spine link may name a group-0 link; the next ones are then looked up in
                    // group 0 only.
                    Section(b, "SPINE", [](FbxFieldStream& g) {
                        // Two things at once: the "Character::" prefix has to be removed before
                        // the lookup, and "Head" belongs to group 0, so this record meets a link
                        // that the "BASE" section has already filled.
                        Link(g, "Character::Head", [](FbxFieldStream& l) {
                            l.WriteDoubleField("TOFFSETY", 7.0);
                            // Gives just a minimum and one enable flag, so that the checks below
                            // can tell what is filled in for the values that are not there.
                            Section(l, "ROTATIONSPACE", [](FbxFieldStream& r) {
                                const double min[3] = {1, 2, 3};
                                r.WriteDouble3Field("MIN", min);
                                r.WriteIntField("YMAXENABLE", 1);
                            });
                        });
                        Link(g, "Spine1", [](FbxFieldStream& l) { l.WriteDoubleField("TOFFSETZ", 9.0); });
                    });
                });
                // A pose whose node count is far beyond its records, and one without scene.
                Object(o, "Pose", 30, "Pose::Big", "CharacterPose", [](FbxFieldStream& b) {
                    Section(b, "PoseScene", [](FbxFieldStream& p) {
                        // The reader must go by the records it finds and not trust this number:
                        // reserving space or looping for two billion nodes would exhaust memory or
                        // time.
                        p.WriteIntField("NbPoseNodes", 2000000000);
                        Section(p, "PoseNode", [](FbxFieldStream& n) {
                            n.WriteStringField("Node", "Hips");
                            n.WriteStringField("Parent", "Hips");
                        });
                    });
                });
                Object(o, "Pose", 31, "Pose::Empty", "CharacterPose", [](FbxFieldStream& b) {
                    b.WriteIntField("NbPoseNodes", 1);
                });
                // Records of neither layout: an empty pose from 7300 on, an empty nested record
                // set before.
                Object(o, "Pose", 32, "Pose::Other", "CharacterPose", [](FbxFieldStream& b) {
                    Section(b, "PoseScene", [](FbxFieldStream& p) { p.WriteIntField("Qx7", 1); });
                });
            });
        })) << status_.Message();
        auto* character = FindByName<FbxCharacter>(scene_, "Hero");
        ASSERT_NE(character, nullptr);
        // Set to -1 so that an id left unset could not pass for a link, as 0 is a real link id.
        int32_t head = -1, spine = -1;
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Head", &head));
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Spine1", &spine));
        for (int32_t i = 0; i < baseCount; ++i) {
            const int32_t id = FbxCharacter::GetGroupLinkId(0, i);
            // The head is passed over because its first offset, written in the "BASE" section, is
            // replaced by the later record and checked on its own below.
            if (id != head) {
                EXPECT_EQ(character->GetLinkRecord(id)->tOffset[0], 100.0 + i);
            }
        }
        // Read again from the spine group: every value not in that record is its default.
        const CharacterLinkRecord* h = character->GetLinkRecord(head);
        // The "BASE" section had set this to 100 or more. Zero shows that the second record
        // replaced the whole link instead of being merged into it.
        EXPECT_EQ(h->tOffset[0], 0.0);
        EXPECT_EQ(h->tOffset[1], 7.0);
        EXPECT_EQ(h->sOffset[0], 1.0); // no "SOFFSETX"
        EXPECT_TRUE(h->hasRotationSpace);
        EXPECT_EQ(Xyz(h->rotationLimits.GetMin()), "1,2,3");
        EXPECT_EQ(Xyz(h->rotationLimits.GetMax()), "1,2,3"); // no "MAX": the minimum again
        EXPECT_TRUE(h->rotationLimits.GetMaxYActive());
        // Giving a minimum does not switch it on: the limits are active only where an enable field
        // says so, as for the Y maximum above.
        EXPECT_FALSE(h->rotationLimits.GetMinXActive());
        EXPECT_EQ(character->GetLinkRecord(spine)->tOffset[2], 0.0); // searched in group 0 only

        // Pose-node records are read in files of every version; before 7300 the unknown record
        // is a nested record set without nodes.
        ASSERT_EQ(scene_->CharacterPoseCount(), 2);
        EXPECT_STREQ(scene_->CharacterPoseAt(1)->Name(), "Other");
        EXPECT_EQ(scene_->CharacterPoseAt(1)->GetRootNode()->GetChildCount(), 0);
        FbxCharacterPose* pose = scene_->CharacterPoseAt(0);
        EXPECT_STREQ(pose->Name(), "Big");
        // Its own name as parent: the node is left without one.
        EXPECT_EQ(pose->GetRootNode()->GetChildCount(), 0);
    }
}

// ---- Camera switchers ----------------------------------------------------------------------------

TEST_F(CharactersRwTest, SwitcherRecordGivesIndexAndNames)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"NodeAttribute"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                Object(o, "NodeAttribute", 20, "NodeAttribute::sw", "CameraSwitcher", [](FbxFieldStream& b) {
                    b.WriteIntField("CameraId", 2);
                    b.BeginWriteField("CameraIndexName");
                    // One name with the "Model::" prefix and one without; both must come out as
                    // plain names, in the order of the file.
                    b.WriteStringValue("Model::Cam2");
                    b.WriteStringValue("Cam1");
                    b.EndWriteField();
                });
            });
        })) << status_.Message();
        auto* switcher = FindByName<FbxCameraSwitcher>(scene_, "sw");
        ASSERT_NE(switcher, nullptr);
        EXPECT_EQ(switcher->GetDefaultCameraIndex(), 2);
        ASSERT_EQ(switcher->GetCameraNameCount(), 2);
        EXPECT_STREQ(switcher->GetCameraName(0), "Cam2");
        EXPECT_STREQ(switcher->GetCameraName(1), "Cam1");
    }
}

// The switcher's "Camera Index" counts in its own name list in the file; after reading it counts
// among the scene's cameras. Values outside the list or naming no camera stay.
TEST_F(CharactersRwTest, SwitcherIndicesAreRemappedToSceneCameras)
{
    FbxObject* scene = scene_;
    FbxCamera* first = FbxCamera::Create(scene, "Cam1");
    FbxCamera* second = FbxCamera::Create(scene, "");
    FbxNode* secondNode = AddNode(scene_, "Cam2");
    secondNode->SetNodeAttribute(second); // a camera without a name goes by its node's
    (void)first;
    auto* switcher = FbxCameraSwitcher::Create(scene, "sw");
    FbxNode* switcherNode = AddNode(scene_, "Camera Switcher");
    switcherNode->SetNodeAttribute(switcher);
    // The remap below gets nothing but the scene, so the switcher is registered in the scene's
    // camera settings as well as placed on a node.
    scene_->CameraSettings()->SetCameraSwitcher(switcher);
    // The name list is in another order than the cameras of the scene, and its last name belongs
    // to no camera. Indices count from 1, so 1 means "Cam2" here but "Cam1" in the scene.
    for (const char* name : {"Cam2", "Cam1", "Nobody"})
        switcher->AddCameraName(name);

    auto* stack = FbxAnimStack::Create(scene, "stack");
    auto* layer = FbxAnimLayer::Create(scene, "layer");
    ASSERT_TRUE(stack->RootProperty().LinkSource(layer));
    const FbxPropertyRef index = switcher->FindProperty("Camera Index");
    FbxAnimCurveNode* curveNode = index.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    // The curve node's own value needs the same treatment as its keys: 1 means "Cam2" in the list,
    // which is the scene's second camera, so it must become 2.
    curveNode->SetChannelValue(0, 1.0);
    FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "curve");
    const float values[] = {1, 2, 3, 0, 4};
    // Index 1 names "Cam2" and becomes 2, and 2 names "Cam1" and becomes 1. Index 3 names "Nobody"
    // and stays, as do 0 and 4, which lie outside the list of three. Each key must be mapped once
    // from its old value, or 1 and 2 would turn back into themselves.
    const float expected[] = {2, 1, 3, 0, 4};
    for (int32_t k = 0; k < 5; ++k)
        curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(k * 1000)), values[k]);
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));

    FbxReturnStatus status;
    // The reader gets no stream, as no file is read here; it exists only so that the remapping
    // step can be called by itself on a scene built in memory.
    Fbx7FileReader reader(*manager_, nullptr, 0, status);
    reader.RemapSwitcherCameraIndices(scene_);
    // The second argument is a value that no camera index has, so a channel that could not be read
    // would not be taken for a correct result.
    EXPECT_EQ(curveNode->GetChannelValue(0, -1.0f), 2.0f);
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(curve->KeyGetValue(k), expected[k]) << k;
}

} // namespace
