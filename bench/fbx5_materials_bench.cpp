// Reading FBX 5 files with many materials or textures: after the models are read, the reader merges the
// materials FBX 5 files repeat per use. Two shapes, each at three sizes, each twice the one
// before; the "s_per_item" counter (seconds per material record) should stay about the same:
// - distinct: one quad holding N Lambert materials of distinct names (every pair was compared);
// - repeated: N quads each holding a copy of the same Lambert, merged into one;
// - textures: N quads each holding a file texture "T<i>" of a file of its own (one name but for
//   its digits, so every pair looked alike by name), none merged;
// - one name: one quad holding N Lamberts all named "m", each of its own diffuse colour (the
//   merge's real case: one chain of N, none merged);
// - one file: N quads whose textures "T<i>" all show "a.png", each of its own translation, none
//   merged.
// The files are written once by our FBX 5 writer (ASCII); only the import is timed.

#include "load_bench_util.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/path_tools.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

enum class Shape { Distinct, Repeated, Textures, OneName, OneFile };

FbxNode* AddQuad(FbxScene* scene, const std::string& name)
{
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* node = FbxNode::Create(in, name.c_str());
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(in, "");
    (void)mesh->InitControlPoints(4);
    const double points[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(points[i][0], points[i][1], 0, 1), i);
    mesh->BeginPolygon();
    for (int32_t v = 0; v < 4; ++v)
        mesh->AddPolygon(v);
    mesh->EndPolygon();
    node->SetNodeAttribute(mesh);
    return node;
}

// The FBX 5 file of the shape, in the temporary folder; "" when it could not be written.
std::string WriteFile(Shape shape, int count)
{
    const auto [manager, settings, scene] = NewBenchManager();
    auto* in = static_cast<FbxObject*>(scene);
    if (shape == Shape::Distinct || shape == Shape::OneName) {
        FbxNode* quad = AddQuad(scene, "Quad");
        for (int i = 0; i < count; ++i) {
            const std::string name = shape == Shape::OneName ? std::string("m") : "m" + std::to_string(i);
            FbxSurfaceLambert* material = FbxSurfaceLambert::Create(in, name.c_str());
            material->FindProperty("DiffuseColor").SetVector3(FbxDouble3{{i * 1e-4, 0.5, 0.25}});
            quad->AddMaterial(material);
        }
    } else if (shape == Shape::Textures || shape == Shape::OneFile) {
        for (int i = 0; i < count; ++i) {
            FbxFileTexture* texture = FbxFileTexture::Create(in, ("T" + std::to_string(i)).c_str());
            if (shape == Shape::OneFile) {
                (void)texture->SetFileName("/textures/a.png");
                texture->SetTranslation(i * 1e-3, 0.5);
            } else {
                (void)texture->SetFileName(("/textures/" + std::to_string(i) + ".png").c_str());
            }
            FbxMesh* mesh = AddQuad(scene, "q" + std::to_string(i))->GetMesh();
            mesh->CreateLayer();
            auto* element =
                static_cast<LayerElementTexture*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Diffuse));
            element->SetMappingMode(LayerElement::AllSame);
            element->SetReferenceMode(LayerElement::Direct);
            const FbxObject* entry = texture;
            element->GetDirectArray()->Add(&entry, FbxValueType::Reference);
        }
    } else {
        FbxSurfaceLambert* clay = FbxSurfaceLambert::Create(in, "Clay");
        for (int i = 0; i < count; ++i)
            AddQuad(scene, "q" + std::to_string(i))->AddMaterial(clay);
    }
    const FbxText folder = FbxPathTools::GetTempFolder();
    // The readers are chosen by the extension first.
    const std::string made = FbxPathTools::GetTempFileName(folder.CStr(), "fbx5mat").CStr();
    if (!made.empty())
        std::remove(made.c_str());
    std::string path = made.empty() ? made : made + ".fbx";
    FbxReturnStatus status;
    bool ok = !path.empty();
    {
        Fbx5FileWriter writer(*manager, nullptr, 0, status);
        writer.SetIOSettings(settings);
        writer.SetFileType(Fbx5FileWriter::kAscii);
        ok = ok && writer.FileCreate(path.c_str());
        ok = ok && writer.Write(scene);
        ok = writer.IsFileOpen() && writer.FileClose() && ok;
    }
    manager->Destroy();
    if (!ok) {
        std::remove(path.c_str());
        return std::string();
    }
    return path;
}

// Written on first use, removed at exit.
class Files {
public:
    ~Files()
    {
        for (const auto& entry : paths_)
            if (!entry.second.empty())
                std::remove(entry.second.c_str());
    }
    const std::string& Path(Shape shape, int count)
    {
        auto it = paths_.find({int(shape), count});
        if (it == paths_.end())
            it = paths_.emplace(std::make_pair(int(shape), count), WriteFile(shape, count)).first;
        return it->second;
    }

private:
    std::map<std::pair<int, int>, std::string> paths_;
};

void LoadMaterials(benchmark::State& state, Shape shape)
{
    static Files files;
    const int count = int(state.range(0));
    const std::string& path = files.Path(shape, count);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    const int expected = shape == Shape::Repeated ? 1 : count;
    for (auto _ : state) {
        state.PauseTiming();
        const BenchManager bench = NewBenchManager();
        const auto [manager, settings, scene] = bench;
        std::string message;
        const bool ok = TimedImport(state, bench, path, &message);
        const int materials = shape == Shape::Textures || shape == Shape::OneFile ? scene->TextureCount() : scene->MaterialCount();
        manager->Destroy();
        if (!ok || materials != expected) {
            state.SkipWithError(ok ? "the materials or textures did not merge as expected" : ("import failed: " + message).c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["s_per_item"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Fbx5DistinctMaterials(benchmark::State& state) { LoadMaterials(state, Shape::Distinct); }
void BM_Fbx5RepeatedMaterials(benchmark::State& state) { LoadMaterials(state, Shape::Repeated); }
void BM_Fbx5DistinctTextures(benchmark::State& state) { LoadMaterials(state, Shape::Textures); }
void BM_Fbx5OneNameMaterials(benchmark::State& state) { LoadMaterials(state, Shape::OneName); }
void BM_Fbx5OneFileTextures(benchmark::State& state) { LoadMaterials(state, Shape::OneFile); }

BENCHMARK(BM_Fbx5DistinctMaterials)->Arg(4000)->Arg(8000)->Arg(16000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx5RepeatedMaterials)->Arg(2000)->Arg(4000)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx5DistinctTextures)->Arg(4000)->Arg(8000)->Arg(16000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx5OneNameMaterials)->Arg(2000)->Arg(4000)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fbx5OneFileTextures)->Arg(2000)->Arg(4000)->Arg(8000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
