// FBX 6 object records: the dispatch rows (type and sub-type to class), records read type by
// type in definition order (then the types not listed), scene-only rows in other documents,
// unknown pairs registering one class, name registration, "ReferenceTo", class templates and the
// shared legacy type names.

#include "reader_snippet.h"

#include "fileio/fbx/posed_triangle.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"

#include "fileio/fbx/legacy_types.h"
#include "object/property_table.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/selection_set.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/video.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// "Objects" with one record per entry: type, qualified name, sub-type, block text.
struct Rec {
    // The record keeps bare pointers, so text built at run time must outlive the ReadObjects()
    // call that uses it. FailedGeometryTakesItsShapesAlong holds its blocks in named strings for
    // this reason.
    const char* type;
    const char* name;
    // Pasted between quotes without escaping. A text that holds quotes of its own can close the
    // value and add more: Null", "ReferenceTo", "Reference_1 turns one sub-type into three values
    // on the record's line.
    const char* subType;
    // Raw field lines for the inside of the record's braces. An empty text still gives the record
    // a block, one with no fields in it.
    const char* block;
};

// Builds the section by plain concatenation: type Model, name Model::Box and sub-type Mesh become
// the line Model: "Model::Box", "Mesh" { followed by the block text and a closing brace. An empty
// list still yields the "Objects" braces with nothing between them.
std::string ObjectsSection(const std::vector<Rec>& records)
{
    std::string out = "Objects:  {\n";
    for (const Rec& r : records)
        out += std::string("\t") + r.type + ": \"" + r.name + "\", \"" + r.subType + "\" {\n" + r.block + "\n\t}\n";
    return out + "}\n";
}

// The list of defined types is passed apart from the records, so a test can leave a type out, list
// one twice or choose an order that differs from the file's.
class Fbx6ObjectsTest : public Fbx6SnippetTest {
protected:
    // Opens the generated text, then runs the reader over it with the given types as the
    // definition list. False stands for a failed open as well as a failed read, so one ASSERT_TRUE
    // covers both. Without references the reader gets an empty list, not a null one.
    bool ReadObjects(FbxDocument* document, const std::vector<Rec>& records, std::vector<const char*> types,
                     ExternalReferenceList* references = nullptr)
    {
        if (!Open(ObjectsSection(records)))
            return false;
        FbxDynArray<FbxText> list;
        for (const char* t : types)
            list.Add(FbxText(t));
        ExternalReferenceList none;
        return reader_->ReadObjects(document, list, references ? *references : none);
    }

    // The document's members of the given name, but for the attributes of models (which take
    // their model's name when the record gives them none).
    static std::vector<FbxObject*> Members(FbxDocument* document, const char* name)
    {
        std::vector<FbxObject*> found;
        // The document may hold both a model and the attribute that took its name. Skipping
        // attributes that some node already holds keeps a model from being counted twice, while an
        // attribute on no node, such as a mesh from a lone geometry record, still counts.
        for (int32_t i = 0; i < document->SourceObjectCount(); ++i)
            if (FbxObject* o = document->SourceObjectAt(i); o && std::strcmp(o->Name(), name) == 0 &&
                !(o->Is<FbxNodeAttribute>() && static_cast<FbxNodeAttribute*>(o)->GetNodeCount() > 0))
                found.push_back(o);
        return found;
    }
};

// All rows go into one section and are read in one call, so the rows also show that different
// record types do not disturb one another. The objects are then looked up twice, by bare name in
// the scene and by qualified name in the reader.
TEST_F(Fbx6ObjectsTest, DispatchByTypeAndSubType)
{
    struct Case {
        Rec record;
        const FbxClassId* classId; // exact class
    } cases[] = {
        {{"Model", "Model::Box", "Mesh", ""}, &FbxNode::ClassId},
        {{"Geometry", "Geometry::BoxMesh", "Mesh", ""}, &FbxMesh::ClassId},
        {{"Deformer", "Deformer::Skin", "Skin", ""}, &FbxSkin::ClassId},
        {{"Texture", "Texture::Wood", "", ""}, &FbxFileTexture::ClassId},
        {{"Video", "Video::Clip", "Clip", ""}, &FbxVideo::ClassId},
        {{"Collection", "Collection::Set", "SelectionSet", ""}, &FbxSelectionSet::ClassId},
    };
    std::vector<Rec> records;
    std::vector<const char*> types;
    // The types are listed in table order. No type repeats in the table, so the list gives each
    // record its own turn.
    for (const Case& c : cases) {
        records.push_back(c.record);
        types.push_back(c.record.type);
    }
    ASSERT_TRUE(ReadObjects(scene_, records, types));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.name);
        // Steps over the "::" to get the bare name, "Texture::Wood" giving "Wood". Every name in
        // the table must hold "::", because strstr returns null when it finds nothing and adding 2
        // to that is not allowed.
        const char* name = std::strstr(c.record.name, "::") + 2;
        const std::vector<FbxObject*> found = Members(scene_, name);
        ASSERT_EQ(found.size(), 1u);
        // Compares class records for equality, since a check for "is a" would also pass for a
        // derived class. The streamed class name tells which class was made when the check fails.
        EXPECT_EQ(found[0]->RuntimeClassId().GetRecord(), c.classId->GetRecord()) << found[0]->RuntimeClassId().GetName();
        EXPECT_EQ(reader_->FindObjectByName(c.record.name), found[0]);
    }
}

// A pair without a dispatch row gets a class made at run time, named from type and sub-type joined
// by an underscore. The parent depends on the type: Gizmo falls back to the plain object class,
// while Geometry keeps the geometry class, so the object can still be treated as one.
TEST_F(Fbx6ObjectsTest, UnknownPairsRegisterOneClass)
{
    ASSERT_TRUE(ReadObjects(scene_,
                            {{"Gizmo", "Gizmo::A", "Spin", ""},
                             {"Gizmo", "Gizmo::B", "Spin", ""},
                             {"Geometry", "Geometry::C", "Blobby", ""}},
                            {"Gizmo", "Geometry"}));
    FbxObject* a = reader_->FindObjectByName("Gizmo::A");
    FbxObject* b = reader_->FindObjectByName("Gizmo::B");
    FbxObject* c = reader_->FindObjectByName("Geometry::C");
    ASSERT_TRUE(a && b && c);
    EXPECT_STREQ(a->RuntimeClassId().GetName(), "Gizmo_Spin");
    // A and B share the pair Gizmo and Spin, so the second record must find the class the first
    // one registered. A second registration would give B a different class record.
    EXPECT_EQ(a->RuntimeClassId().GetRecord(), b->RuntimeClassId().GetRecord());
    EXPECT_EQ(a->RuntimeClassId().GetParent().GetRecord(), FbxObject::ClassId.GetRecord());
    EXPECT_STREQ(c->RuntimeClassId().GetName(), "Geometry_Blobby");
    EXPECT_TRUE(c->RuntimeIsA(FbxGeometry::ClassId));
    // The new class is also filed with the manager under its type and sub-type, which is what lets
    // later records of the same pair find it.
    EXPECT_EQ(manager_->FindClassByFbxType("Gizmo", "Spin").GetRecord(), a->RuntimeClassId().GetRecord());
}

TEST_F(Fbx6ObjectsTest, RemapLegacyTypeName)
{
    // A registered pair needs no new class.
    EXPECT_EQ(RemapLegacyTypeName(*manager_, "Geometry", "Mesh", FbxGeometry::ClassId).GetRecord(),
              FbxMesh::ClassId.GetRecord());
    // The legacy name whose class is not registered goes on to the other steps.
    const FbxClassId first = RemapLegacyTypeName(*manager_, "KFbxSwatchScene", "X", FbxObject::ClassId);
    // Repeats the call with the same arguments: the first call had to register a class, and this
    // one has to return that class instead of making another.
    const FbxClassId second = RemapLegacyTypeName(*manager_, "KFbxSwatchScene", "X", FbxObject::ClassId);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first.GetRecord(), second.GetRecord());
    // With it registered, any sub-type gives it.
    const FbxClassId swatch = manager_->RegisterRuntimeClass("DEZESwatchSceneDefinition", FbxObject::ClassId,
                                                             FbxObject::ClassId.GetAllocator(), "Swatch", "");
    // Uses sub-type "Y" because "X" already has a class from the calls above. No call here
    // registered a class for "Y", so the result has to come from the legacy name alone.
    EXPECT_EQ(RemapLegacyTypeName(*manager_, "KFbxSwatchScene", "Y", FbxObject::ClassId).GetRecord(),
              swatch.GetRecord());
}

// Records are read grouped by type in definition order, then the types not listed, models
// first and the others in the order the file holds them.
TEST_F(Fbx6ObjectsTest, DefinedTypesFirstThenTheOthers)
{
    // The file order is G, M, V, Z, N, and Video is the one type listed, twice. The repeated entry
    // is there to show that a type's records are not read again on its second turn.
    ASSERT_TRUE(ReadObjects(scene_,
                            {{"Geometry", "Geometry::G", "Mesh", ""},
                             {"Model", "Model::M", "Null", ""},
                             {"Video", "Video::V", "", ""},
                             {"Gizmo", "Gizmo::Z", "Spin", ""},
                             {"Model", "Model::N", "Null", ""}},
                            {"Video", "Video"}));
    // Geometry is not in the list, yet its record still goes through the normal dispatch and
    // becomes a mesh.
    FbxObject* g = reader_->FindObjectByName("Geometry::G");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Is<FbxMesh>());
    // The type listed twice reads its records once.
    EXPECT_EQ(Members(scene_, "V").size(), 1u);
    // The scene's member list shows the order in which the reader made the objects, so collecting
    // the five known names from it gives the reading order.
    std::vector<std::string> order;
    for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i) {
        const std::string n = scene_->SourceObjectAt(i)->Name();
        // A model's attribute can carry the model's own name, so "M" or "N" could turn up twice in
        // the list. Attributes held by a node are passed over here, as in Members().
        if (FbxObject* o = scene_->SourceObjectAt(i);
            o->Is<FbxNodeAttribute>() && static_cast<FbxNodeAttribute*>(o)->GetNodeCount() > 0)
            continue;
        // The scene may hold other members, so names that do not come from the five records are
        // left out of the comparison.
        if (n == "M" || n == "N" || n == "V" || n == "G" || n == "Z")
            order.push_back(n);
    }
    // V is first because its type is listed. M and N follow as the models, although N is last in
    // the file, and then G and Z keep their file order.
    EXPECT_EQ(order, (std::vector<std::string>{"V", "M", "N", "G", "Z"}));
}

TEST_F(Fbx6ObjectsTest, SameQualifiedNameTwice)
{
    // The twins differ in their "Tag" value, 1 in the first record and 2 in the second, so the
    // test can tell which of them ended up in the name table. The two materials are identical.
    ASSERT_TRUE(ReadObjects(scene_,
                            {{"Model", "Model::Twin", "Null", "\t\tProperties60:  {\n\t\t\tProperty: \"Tag\", "
                                                            "\"int\", \"U\",1,0,9\n\t\t}"},
                             {"Model", "Model::Twin", "Null", "\t\tProperties60:  {\n\t\t\tProperty: \"Tag\", "
                                                            "\"int\", \"U\",2,0,9\n\t\t}"},
                             {"Material", "Material::Red", "phong", ""},
                             {"Material", "Material::Red", "phong", ""}},
                            {"Model", "Material"}));
    const std::vector<FbxObject*> twins = Members(scene_, "Twin");
    ASSERT_EQ(twins.size(), 2u);
    FbxObject* registered = reader_->FindObjectByName("Model::Twin");
    ASSERT_NE(registered, nullptr);
    // Both models exist, but the qualified name stays with the first: Tag is 1. A later record of
    // the same name does not replace the entry, so a connection by that name leads to the first
    // twin.
    EXPECT_EQ(registered->FindProperty("Tag").GetInteger(), 1);
    // A material whose qualified name is taken is skipped.
    EXPECT_EQ(Members(scene_, "Red").size(), 1u);
}

TEST_F(Fbx6ObjectsTest, SceneOnlyRecordsInAnotherDocument)
{
    // A plain document, not a scene, is the target here. The reader has to check what kind of
    // document it was given before it takes the scene-only paths for these record types.
    FbxDocument* document = static_cast<FbxDocument*>(manager_->CreateObjectOfClass(FbxDocument::ClassId, "Doc"));
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(ReadObjects(document,
                            {{"Deformer", "Deformer::Skin", "Skin", ""},
                             {"Pose", "Pose::Bind", "BindPose", ""},
                             {"Constraint", "Constraint::Aim", "Gizmo", ""},
                             {"GlobalSettings", "GlobalSettings", "", ""}},
                            {"Deformer", "Pose", "Constraint", "GlobalSettings"}));
    // Skin and pose records make nothing outside a scene, yet the read as a whole still succeeds.
    EXPECT_EQ(reader_->FindObjectByName("Deformer::Skin"), nullptr);
    EXPECT_EQ(reader_->FindObjectByName("Pose::Bind"), nullptr);
    // Constraint and global settings records go through the generic steps there.
    FbxObject* aim = reader_->FindObjectByName("Constraint::Aim");
    ASSERT_NE(aim, nullptr);
    // Calling the remap function again for the same pair returns the class that reading the record
    // registered. A different record would mean that the object was made from some other class.
    EXPECT_EQ(aim->RuntimeClassId().GetRecord(),
              RemapLegacyTypeName(*manager_, "Constraint", "Gizmo", FbxObject::ClassId).GetRecord());
    // In a plain document this record makes an object of its own under its name. SceneRecords
    // expects the opposite for the same lookup, because a scene already has settings that take the
    // values.
    EXPECT_NE(reader_->FindObjectByName("GlobalSettings"), nullptr);
    EXPECT_EQ(Members(document, "Aim").size(), 1u);
}

// Each of these records has special handling in a scene: the settings go into an existing object,
// poses go through the sub-type, and the switcher model is remembered by name.
TEST_F(Fbx6ObjectsTest, SceneRecords)
{
    ASSERT_TRUE(ReadObjects(scene_,
                            {{"Model", "Model::Camera Switcher", "", ""},
                             {"Pose", "Pose::Bind", "BindPose", ""},
                             {"Pose", "Pose::Other", "Strange", ""},
                             {"GlobalSettings", "GlobalSettings", "", ""}},
                            {"Model", "Pose", "GlobalSettings"}));
    // The scene's own settings read the record: nothing new is registered.
    EXPECT_EQ(reader_->FindObjectByName("GlobalSettings"), nullptr);
    // The file has two pose records, but the one with sub-type "Strange" adds no pose. The check
    // on the next line confirms that the one kept is the bind pose.
    ASSERT_EQ(scene_->PoseCount(), 1);
    EXPECT_TRUE(scene_->PoseAt(0)->IsBindPose());
    // The switcher model is kept for the producer-camera pass.
    EXPECT_NE(reader_->State().nodeNames.Find("Camera Switcher"), nullptr);
}

// A class template gives new objects of that exact class its own values and user properties;
// values a record sets win; objects of other classes are left alone.
TEST_F(Fbx6ObjectsTest, TemplatesApplied)
{
    // The template is an ordinary object that is taken off the manager's register and then handed
    // to the reader's table. DestroyTemplateObjects() at the end of the test has to empty that
    // table.
    FbxObject* nodeTemplate = manager_->CreateObjectOfClass(FbxNode::ClassId, "FbxNode_TemplateObject");
    manager_->UnregisterObject(nodeTemplate);
    // The template says 0 and the record of "Seen" says 1, so the final value shows which source
    // won on each node.
    nodeTemplate->FindProperty("Visibility").SetDouble(0.0);
    // Nodes have no "TemplateOnly" of their own, so finding it on a new node with the value 6.5
    // shows that the template's user properties are created there and not merely matched by name.
    const FbxPropertyRef extra =
        FbxPropertyRef::CreateOnObject(nodeTemplate, FbxSdkManager::FindDataType("double"), "TemplateOnly", "", false);
    extra.SetDouble(6.5);
    // Templates are keyed by class record, one for each class. The check on "inserted" makes sure
    // that no earlier template for nodes was already in the table, which would have been the one
    // in use.
    ASSERT_TRUE(reader_->State().templates.Insert(FbxNode::ClassId.GetRecord(), nodeTemplate).inserted);
    // Filed under the geometry class, while the geometry record below makes a mesh. The lookup
    // goes by the exact class and does not climb to parents, so this template must stay unused.
    FbxObject* geometryTemplate = manager_->CreateObjectOfClass(FbxGeometry::ClassId, "FbxGeometry_TemplateObject");
    manager_->UnregisterObject(geometryTemplate);
    FbxPropertyRef::CreateOnObject(geometryTemplate, FbxSdkManager::FindDataType("double"), "GeometryOnly", "", false)
        .SetDouble(1.0);
    ASSERT_TRUE(reader_->State().templates.Insert(FbxGeometry::ClassId.GetRecord(), geometryTemplate).inserted);

    ASSERT_TRUE(ReadObjects(scene_,
                            {{"Model", "Model::Plain", "Null", ""},
                             {"Model", "Model::Seen", "Null",
                              "\t\tProperties60:  {\n\t\t\tProperty: \"Visibility\", \"Visibility\", \"A\",1\n\t\t}"},
                             {"Geometry", "Geometry::Mesh", "Mesh", ""}},
                            {"Model", "Geometry"}));
    FbxObject* plain = reader_->FindObjectByName("Model::Plain");
    FbxObject* seen = reader_->FindObjectByName("Model::Seen");
    FbxObject* mesh = reader_->FindObjectByName("Geometry::Mesh");
    ASSERT_TRUE(plain && seen && mesh);
    // "Plain" sets nothing and takes the template's 0. "Seen" gets 1, so the template has to be
    // applied before the record's own properties are read; the other order would overwrite the
    // record's value.
    EXPECT_EQ(plain->FindProperty("Visibility").GetDouble(), 0.0);
    EXPECT_EQ(seen->FindProperty("Visibility").GetDouble(), 1.0);
    EXPECT_EQ(plain->FindProperty("TemplateOnly").GetDouble(), 6.5);
    EXPECT_EQ(seen->FindProperty("TemplateOnly").GetDouble(), 6.5);
    // A mesh is not of the geometry class itself.
    EXPECT_FALSE(mesh->FindProperty("GeometryOnly").IsValid());
    // A null object is accepted and answered with false.
    EXPECT_FALSE(reader_->ApplyPropertyTemplate(nullptr));

    reader_->DestroyTemplateObjects();
    EXPECT_EQ(reader_->State().templates.GetCount(), 0);
}

TEST_F(Fbx6ObjectsTest, ReferenceTo)
{
    // The original is made by hand and registered under its qualified name, just as if a record
    // had been read for it earlier. The first reference finds it through that name.
    FbxNode* original = FbxNode::Create(scene_, "Original");
    original->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{4, 5, 6}});
    reader_->RegisterObjectName("Model::Original", original);
    ExternalReferenceList references;
    references.Add(false, "Reference_1", "Model::Original", "", "", -1);
    references.Add(true, "Reference_2", "Model::Elsewhere", "Lib", "lib.fbx", -1);
    // The sub-type texts carry their own quotes, so the first record reads "Model::Copy", "Null",
    // "ReferenceTo", "Reference_1". The last value is matched with the reference names added
    // above.
    ASSERT_TRUE(ReadObjects(scene_,
                            {{"Model", "Model::Copy", "Null\", \"ReferenceTo\", \"Reference_1", ""},
                             {"Model", "Model::Lonely", "Null\", \"ReferenceTo\", \"Reference_2", ""}},
                            {"Model"}, &references));
    FbxObject* copy = reader_->FindObjectByName("Model::Copy");
    ASSERT_NE(copy, nullptr);
    // The reference gives a new object, not a second name for the original. Its translation has
    // the original's z of 6, although the record itself sets no properties.
    ASSERT_NE(copy, original);
    EXPECT_EQ(copy->FindProperty("Lcl Translation").GetVector3().data[2], 6.0);
    // An external reference whose document was not found: made as if none were given.
    FbxObject* lonely = reader_->FindObjectByName("Model::Lonely");
    ASSERT_NE(lonely, nullptr);
    EXPECT_EQ(lonely->FindProperty("Lcl Translation").GetVector3().data[2], 0.0);
}

TEST_F(Fbx6ObjectsTest, HostileRecords)
{
    // No "Objects", a record without a block, no values at all, a plug-in nobody has.
    EXPECT_TRUE(ReadObjects(scene_, {}, {"Model"}));
    // Written out by hand because ObjectsSection() always gives a record two values and a block.
    // Here one model has no values, one has a name but no block, and Model::B says "ReferenceTo"
    // without naming a reference.
    ASSERT_TRUE(Open("Objects:  {\n\tModel: \n\tModel: \"Model::A\"\n\tPluginParameters: \"P::x\", \"1\" {\n\t}\n"
                     "\tModel: \"Model::B\", \"Null\", \"ReferenceTo\" {\n\t}\n}\n"));
    FbxDynArray<FbxText> types;
    types.Add(FbxText("Model"));
    types.Add(FbxText("PluginParameters"));
    ExternalReferenceList none;
    EXPECT_TRUE(reader_->ReadObjects(scene_, types, none));
    // The model after the broken records is still read, and its unfinished "ReferenceTo" does not
    // keep it from being made.
    EXPECT_NE(reader_->FindObjectByName("Model::B"), nullptr);
}

// A geometry record that fails goes with the channels and target shapes its shape records
// made; those of a geometry that is kept stay.
TEST_F(Fbx6ObjectsTest, FailedGeometryTakesItsShapesAlong)
{
    // One control point moved by (0,0,1). The same text goes into both geometry records, so the
    // two differ in their own points and sub-type but not in their shape.
    const char* shape = "\t\tShape: \"Blend.Smile\" {\n\t\t\tIndexes: 0\n\t\t\tVertices: 0,0,1\n\t\t}";
    const std::string bad = std::string("\t\tPoints: 1,2,3,1\n") + shape; // four values, no grid
    const std::string good = std::string("\t\tVertices: 0,0,0,1,0,0,0,1,0\n") + shape;
    ASSERT_TRUE(ReadObjects(scene_,
                            {{"Geometry", "Geometry::Bad", "NurbsSurface", bad.c_str()},
                             {"Geometry", "Geometry::Good", "Mesh", good.c_str()}},
                            {"Geometry"}));
    EXPECT_EQ(reader_->FindObjectByName("Geometry::Bad"), nullptr);
    ASSERT_NE(reader_->FindObjectByName("Geometry::Good"), nullptr);
    // Counts over the whole manager instead of the scene, so a shape or channel that was left
    // behind without a connection to the scene is counted too.
    int32_t shapes = 0, channels = 0;
    for (int32_t i = 0; i < manager_->ObjectCount(); ++i) {
        shapes += manager_->ObjectAt(i)->Is<FbxShape>() ? 1 : 0;
        channels += manager_->ObjectAt(i)->Is<FbxBlendShapeChannel>() ? 1 : 0;
    }
    // Two records with one shape each were read. Only the good mesh's shape and channel may
    // remain; a leftover from the failed surface would make either count 2.
    EXPECT_EQ(shapes, 1);
    EXPECT_EQ(channels, 1);
}

// A scene written by our FBX 6 writer and imported again: the objects of every defined type,
// their property blocks, and the connections that rebuild the node tree.
TEST(Fbx6ObjectsRoundTrip, WrittenSceneImportsWithItsTree)
{
    for (const char* description : {"FBX 6.0 ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        // A fresh environment for each encoding, so that nothing made in the ASCII pass can help
        // the binary one.
        WriterEnv env;
        FbxNode* box = FbxNode::Create(env.scene, "Box");
        FbxNode* lid = FbxNode::Create(env.scene, "Lid");
        env.scene->RootNode()->AddChild(box);
        box->AddChild(lid);
        lid->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{0, 0, 2.5}});
        // "Tag" is not a built-in node property, so it comes back as 11 only if the file carries
        // its definition along with its value.
        FbxPropertyRef tag = FbxPropertyRef::CreateOnObject(lid, FbxSdkManager::FindDataType("int"), "Tag", "", false);
        tag.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
        tag.SetInteger(11);

        // The export goes to memory and the importer wants a path, so the bytes take a detour
        // through a temporary file. The process id in its name keeps test programs running at the
        // same time apart.
        MemoryByteStream out;
        ASSERT_TRUE(env.Export(out, description)) << env.status.Message();
        const std::string path =
            (std::filesystem::temp_directory_path() / ("fbx6_objects_rt_" + std::to_string(::getpid()) + ".fbx"))
                .string();
        {
            // The inner scope closes the stream and flushes it before the importer opens the file.
            // Binary mode keeps the bytes of the second pass unchanged on platforms that translate
            // line ends.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << out.data;
        }
        FbxScene* read = FbxScene::Create(env.manager, "Read");
        FbxImporter* importer = FbxImporter::Create(env.manager, "");
        const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(read);
        // The message is copied before the importer is disposed of, because its status goes away
        // with it.
        const std::string message = importer->GetStatus().Message();
        importer->Dispose();
        // With an error code, remove() reports failure without throwing. The file is deleted
        // before the assertion on "ok", so a failed import leaves nothing behind.
        std::error_code ec;
        std::filesystem::remove(path, ec);
        ASSERT_TRUE(ok) << message;

        FbxNode* root = read->RootNode();
        // Asserted, not just expected, since GetChild(0) on the next line relies on the child
        // being there.
        ASSERT_EQ(root->GetChildCount(), 1);
        FbxNode* readBox = root->GetChild(0);
        EXPECT_STREQ(readBox->Name(), "Box");
        ASSERT_EQ(readBox->GetChildCount(), 1);
        FbxNode* readLid = readBox->GetChild(0);
        EXPECT_STREQ(readLid->Name(), "Lid");
        EXPECT_EQ(readLid->FindProperty("Lcl Translation").GetVector3().data[2], 2.5);
        EXPECT_EQ(readLid->FindProperty("Tag").GetInteger(), 11);
    }
}

using posedtriangle::Listed;

// A triangle under the scene root, its material and a bind pose holding its node, record by
// record in either encoding.
std::string WritePosedTriangle(const std::string& path, bool binary, Listed listed)
{
    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    if (!s.CreateFile(path.c_str(), nullptr, 6100, binary, false) || !s.WriteFileHeader())
        return "";
    s.BeginHeaderExtension();
    s.WriteHeaderExtension(nullptr);
    s.EndHeaderExtension();
    if (!s.BeginSectionBody())
        return "";
    // Keeps the begin and end calls paired and nested in the right order around whatever the body
    // writes. The records with values of their own, such as "Pose", spell these calls out because
    // the values must come between the field and its block.
    auto block = [&s](const char* name, const std::function<void()>& body) {
        s.BeginWriteField(name);
        s.BeginWriteBlock();
        body();
        s.EndWriteBlock();
        s.EndWriteField();
    };
    auto values = [&s](const char* name, std::initializer_list<double> list) {
        s.BeginWriteField(name);
        for (double v : list)
            s.WriteDoubleValue(v);
        s.EndWriteField();
    };
    // Listed::Nothing leaves out the whole "Definitions" section, not just its entries.
    if (listed != Listed::Nothing) {
        block("Definitions", [&] {
            s.WriteIntField("Version", 100);
            // The second list names Geometry, for which the file has no record, and omits Material
            // and Pose, which it does have. The reader therefore cannot rely on the list in either
            // direction.
            const std::vector<const char*> types = listed == Listed::All
                                                       ? std::vector<const char*>{"Model", "Material", "Pose"}
                                                       : std::vector<const char*>{"Model", "Geometry"};
            for (const char* type : types) {
                s.BeginWriteField("ObjectType");
                s.WriteStringValue(type);
                s.BeginWriteBlock();
                s.WriteIntField("Count", 1);
                s.EndWriteBlock();
                s.EndWriteField();
            }
        });
    }
    block("Objects", [&] {
        // The pose comes first: its node must be read before it, listed or not.
        s.BeginWriteField("Pose");
        s.WriteStringValue("Pose::Bind");
        s.WriteStringValue("BindPose");
        s.BeginWriteBlock();
        s.WriteStringField("Type", "BindPose");
        s.WriteIntField("Version", 100);
        s.WriteIntField("NbPoseNodes", 1);
        block("PoseNode", [&] {
            s.WriteStringField("Node", "Model::Tri");
            // An identity matrix but for 0.5 at the start of the last row, the place of the x
            // translation in FBX matrices.
            values("Matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1});
        });
        s.EndWriteBlock();
        s.EndWriteField();

        s.BeginWriteField("Model");
        s.WriteStringValue("Model::Tri");
        s.WriteStringValue("Mesh");
        s.BeginWriteBlock();
        s.WriteIntField("Version", 232);
        values("Vertices", {0, 0, -1, 1, 0, -1, 0, 1, -1});
        // The last corner of a polygon is stored as its bitwise complement to mark the end: 0, 1,
        // -3 is the triangle 0, 1, 2, as ~2 is -3.
        s.BeginWriteField("PolygonVertexIndex");
        for (int32_t i : {0, 1, -3})
            s.WriteIntValue(i);
        s.EndWriteField();
        s.WriteIntField("GeometryVersion", 124);
        s.EndWriteBlock();
        s.EndWriteField();

        s.BeginWriteField("Material");
        s.WriteStringValue("Material::Paint");
        s.WriteStringValue("");
        s.BeginWriteBlock();
        s.WriteIntField("Version", 102);
        s.WriteStringField("ShadingModel", "phong");
        block("Properties60", [&] {
            s.BeginWriteField("Property");
            for (const char* text : {"DiffuseColor", "ColorRGB", ""})
                s.WriteStringValue(text);
            // These fractions are exact in binary, so the ASCII and the binary file hold the same
            // colour.
            for (double c : {0.25, 0.5, 0.75})
                s.WriteDoubleValue(c);
            s.EndWriteField();
        });
        s.EndWriteBlock();
        s.EndWriteField();

    });
    block("Connections", [&] {
        // Each entry holds the child's name, a bar and the parent's name.
        // "Material::Paint|Model::Tri" is split into two values, so the material is attached to
        // the triangle.
        for (const char* link : {"Model::Tri|Model::Scene", "Material::Paint|Model::Tri"}) {
            const std::string pair(link);
            const size_t bar = pair.find('|');
            s.BeginWriteField("Connect");
            s.WriteStringValue("OO");
            s.WriteStringValue(pair.substr(0, bar).c_str());
            s.WriteStringValue(pair.substr(bar + 1).c_str());
            s.EndWriteField();
        }
    });
    s.CloseSection();
    // An empty text stands for any failure that was noticed, and the caller asserts that the path
    // is not empty.
    return s.FileClose() ? path : "";
}

// Adds nothing to the shared reader fixture; TEST_F uses the class name as the suite name, so
// these tests get one of their own.
class Fbx6UnlistedTypesTest : public fbx7test::ReaderTest {};

// Definitions only hint at what a file holds: a material and a bind pose whose types they leave
// out (or a file without them) read as when they are listed, in ASCII and binary files alike.
TEST_F(Fbx6UnlistedTypesTest, TypesTheDefinitionsLeaveOutAreReadAllTheSame)
{
    for (bool binary : {false, true}) {
        // Filled by the Listed::All pass and compared with in the other two, so All has to stay
        // first in the inner loop. It starts empty for each encoding, which means ASCII and binary
        // texts are not compared with each other.
        std::string listedText;
        for (Listed listed : {Listed::All, Listed::ModelAndGeometry, Listed::Nothing}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "ascii") + " listing " + std::to_string(int(listed)));
            NewManager();
            const std::string path = WritePosedTriangle(Path("tri.fbx"), binary, listed);
            ASSERT_FALSE(path.empty());
            ASSERT_TRUE(Load(path)) << status_.Message();
            // Checks the scene itself before the texts are compared. Without this, three equally
            // wrong readings would agree with one another and pass.
            posedtriangle::ExpectScene(scene_);
            const std::string text = posedtriangle::SceneText(manager_, settings_, scene_);
            if (listed == Listed::All)
                listedText = text;
            else
                EXPECT_EQ(text, listedText);
        }
    }
}

} // namespace
