// Materials both ways: the record's shading model picks the class, "MultiLayer" comes back, and
// a model without a class of its own keeps its name.
#include "fileio/fbx/v7/reader_test_util.h"
#include "io/exporter.h"
#include "io/plugin_registry.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <string>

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
};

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

} // namespace
