// Materials both ways: the record's shading model picks the class, "MultiLayer" comes back, and
// a model without a class of its own keeps its name; the single-property channels of older
// readers come back as read until their inputs change.
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory_byte_stream.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

class ShadingTest : public ReaderTest {
protected:
    FbxSurfaceMaterial* Find(FbxScene* scene, const char* name)
    {
        for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
            FbxObject* o = scene->SourceObjectAt(i);
            if (o && o->Is<FbxSurfaceMaterial>() && std::string(o->Name()) == name)
                return static_cast<FbxSurfaceMaterial*>(o);
        }
        return nullptr;
    }

    std::string ExportBytes(FbxDocument* document, const char* description)
    {
        MemoryByteStream out;
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        bool ok = id >= 0 && exporter->InitializeFromStream(&out, nullptr, id, settings_);
        ok = ok && exporter->Export(document);
        EXPECT_TRUE(ok) << exporter->GetStatus().Message();
        exporter->Dispose();
        return out.data;
    }
};

// The values of the first "P" record of that name in the file's materials, space-separated.
std::string MaterialP(const std::string& bytes, const std::string& name)
{
    for (const std::string& record : ValuesAt(DumpFile(bytes), "Objects/Material/Properties70/P")) {
        std::vector<std::string> tokens;
        std::istringstream in(record);
        // name, type, data type, flags (often empty), then the values.
        for (std::string token; std::getline(in, token, ' ');)
            tokens.push_back(token);
        if (tokens.size() < 5 || tokens[0] != name)
            continue;
        std::string values;
        for (size_t i = 4; i < tokens.size(); ++i)
            values += (i > 4 ? " " : "") + tokens[i];
        return values;
    }
    return "<absent>";
}

TEST_F(ShadingTest, MaterialsComeBackAsTheirClassWithTheirRecordFields)
{
    auto* phong = FbxSurfacePhong::Create(scene_, "shiny");
    phong->MultiLayer.Set(true);
    FbxSurfaceLambert::Create(scene_, "matte");
    auto* custom = FbxSurfaceMaterial::Create(scene_, "odd");
    custom->ShadingModel.Set(FbxText("Toon Ramp"));
    FbxScene* original = scene_;

    for (const char* description : {"FBX ascii (*.fbx)", "FBX binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        const std::string path = Path(std::string("m") + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        ASSERT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
        ASSERT_TRUE(exporter->Export(original)) << exporter->GetStatus().Message();
        exporter->Dispose();

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        FbxSurfaceMaterial* a = Find(scene_, "shiny");
        FbxSurfaceMaterial* b = Find(scene_, "matte");
        FbxSurfaceMaterial* c = Find(scene_, "odd");
        ASSERT_TRUE(a && b && c);
        EXPECT_TRUE(a->Is<FbxSurfacePhong>());
        EXPECT_TRUE(a->MultiLayer.Get());
        EXPECT_TRUE(b->Is<FbxSurfaceLambert>() && !b->Is<FbxSurfacePhong>());
        EXPECT_FALSE(b->MultiLayer.Get());
        EXPECT_FALSE(c->Is<FbxSurfaceLambert>());
        EXPECT_STREQ(c->ShadingModel.Get().CStr(), "Toon Ramp");
        scene_->Dispose();
        scene_ = original;
    }
}

// An opaque material as another program writes it: a white transparent colour with factor 1
// beside "Opacity" 1. Recomputing "Opacity" (1 - mean colour x factor) would give 0 and make the
// mesh invisible to readers that use it.
TEST_F(ShadingTest, LegacyChannelsComeBackAsReadUntilTheirInputsChange)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        auto d3 = [](double x, double y, double z) {
            return [=](FbxFieldStream& s) {
                s.WriteDoubleValue(x);
                s.WriteDoubleValue(y);
                s.WriteDoubleValue(z);
            };
        };
        auto d1 = [](double x) { return [=](FbxFieldStream& s) { s.WriteDoubleValue(x); }; };
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Material"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                Object(o, "Material", 10, "Material::cube", "", [&](FbxFieldStream& b) {
                    b.WriteIntField("Version", 102);
                    b.WriteStringField("ShadingModel", "phong");
                    Properties(b, [&](FbxFieldStream& p) {
                        P(p, "DiffuseColor", "Color", "", "A", d3(0.5, 0.5, 0.5));
                        P(p, "DiffuseFactor", "Number", "", "A", d1(0.5));
                        P(p, "TransparentColor", "Color", "", "A", d3(1, 1, 1));
                        P(p, "TransparencyFactor", "Number", "", "A", d1(1));
                        // Neither agrees with its inputs: they must come back as they are.
                        P(p, "Diffuse", "Vector3D", "Vector", "", d3(0.75, 0.75, 0.75));
                        P(p, "Opacity", "double", "Number", "", d1(1));
                    });
                });
            });
        })) << status_.Message();
        FbxSurfaceMaterial* cube = Find(scene_, "cube");
        ASSERT_NE(cube, nullptr);
        // A material made here gets its channels computed: 1 - 1 x 1 = 0.
        auto* fresh = FbxSurfacePhong::Create(scene_, "fresh");
        fresh->TransparentColor.Set(FbxDouble3{1, 1, 1});
        fresh->TransparencyFactor.Set(1.0);

        for (const char* description : {"FBX ascii (*.fbx)", "FBX binary (*.fbx)"}) {
            SCOPED_TRACE(description);
            const std::string first = ExportBytes(scene_, description);
            EXPECT_EQ(MaterialP(first, "Opacity"), "1");
            EXPECT_EQ(MaterialP(first, "Diffuse"), "0.75 0.75 0.75");
            // Read again, the channels still stand: a second write repeats them.
            const std::string path = Path(std::string("again") + std::to_string(++files_) + ".fbx");
            std::ofstream(path, std::ios::binary).write(first.data(), static_cast<std::streamsize>(first.size()));
            FbxScene* original = scene_;
            scene_ = FbxScene::Create(manager_, "copy");
            ASSERT_TRUE(Load(path)) << status_.Message();
            FbxSurfaceMaterial* readFresh = Find(scene_, "fresh");
            ASSERT_NE(readFresh, nullptr);
            const std::string second = ExportBytes(scene_, description);
            EXPECT_EQ(ValuesAt(DumpFile(first), "Objects/Material/Properties70/P"),
                      ValuesAt(DumpFile(second), "Objects/Material/Properties70/P"));
            scene_->Dispose();
            scene_ = original;
        }
        {
            const std::string fresh = ExportBytes(scene_, "FBX ascii (*.fbx)");
            std::vector<std::string> opacities;
            for (const std::string& r : ValuesAt(DumpFile(fresh), "Objects/Material/Properties70/P"))
                if (r.rfind("Opacity ", 0) == 0)
                    opacities.push_back(r.substr(r.rfind(' ') + 1));
            EXPECT_EQ(opacities, (std::vector<std::string>{"1", "0"}));
        }

        // A changed diffuse colour recomputes "Diffuse" (colour x factor); "Opacity" keeps its value.
        auto* phong = static_cast<FbxSurfacePhong*>(cube);
        phong->DiffuseColor.Set(FbxDouble3{1, 0, 0.5});
        const std::string changed = ExportBytes(scene_, "FBX binary (*.fbx)");
        EXPECT_EQ(MaterialP(changed, "Diffuse"), "0.5 0 0.25");
        EXPECT_EQ(MaterialP(changed, "Opacity"), "1");
        // And a changed transparency factor recomputes "Opacity": 1 - 1 x 0.25.
        phong->TransparencyFactor.Set(0.25);
        EXPECT_EQ(MaterialP(ExportBytes(scene_, "FBX ascii (*.fbx)"), "Opacity"), "0.75");
    }
}

} // namespace
