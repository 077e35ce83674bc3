// Skin deformation of a mesh whose every point has four influences, linear and dual quaternion.
// Points run over 25k, 50k and 100k: the "per_influence" counter (seconds per point influence)
// stays flat when the cost is linear in points x influences; the time of one evaluation is the
// benchmark's own figure (reported in ms).

#include "manager/manager.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/deform_evaluator.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Builds a skinned mesh in a scene of its own and times DeformSkin on a copy of its points.
// SkinnedMesh sets up the scene, bones and weights, and Deform prepares a DeformEvaluator once,
// then restores the points before each timed call. The two benchmarks differ only in the skinning
// type they pass.
constexpr int kInfluences = 4;
constexpr int kBones = 16;

struct SkinnedMesh {
    FbxSdkManager* manager = nullptr;
    FbxScene* scene = nullptr;
    FbxNode* node = nullptr;
    FbxMesh* mesh = nullptr;
    FbxSkin* skin = nullptr;

    SkinnedMesh(int points, int skinningType)
    {
        manager = FbxSdkManager::Create();
        scene = FbxScene::Create(manager, "scene");
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, "Take");
        stack->AddMember(FbxAnimLayer::CreateInContainer(scene, "Layer"));
        scene->SetCurrentAnimStack(stack);
        node = FbxNode::Create(scene, "mesh");
        scene->RootNode()->AddChild(node);
        mesh = FbxMesh::Create(scene, "mesh");
        node->SetNodeAttribute(mesh);
        mesh->InitControlPoints(points);
        // Spreads the points over a grid: point 12345 lands at x 45, y 23, z 1.2345.
        for (int p = 0; p < points; ++p)
            mesh->SetControlPointAt(FbxVec4(p % 100, (p / 100) % 100, p / 10000.0), p);
        skin = FbxSkin::Create(scene, "skin");
        skin->SetSkinningType(skinningType);
        mesh->AddDeformer(skin);

        // Each point takes four consecutive bones (of 16) with weights summing to 1.
        std::vector<FbxCluster*> clusters;
        for (int b = 0; b < kBones; ++b) {
            FbxNode* bone = FbxNode::Create(scene, "bone");
            scene->RootNode()->AddChild(bone);
            // Position and rotation vary with the index, so the bones pull a point in different
            // ways: bone 3 sits at (1.5, 1, 0) with rotation (21, 9, 10).
            bone->lclTranslation.Set(FbxDouble3{{b * 0.5, 1.0, 0.0}});
            bone->lclRotation.Set(FbxDouble3{{b * 7.0, b * 3.0, 10.0}});
            FbxCluster* cluster = FbxCluster::Create(scene, "cluster");
            cluster->SetLink(bone);
            cluster->SetLinkMode(FbxCluster::kLinkNormalize);
            skin->AddCluster(cluster);
            clusters.push_back(cluster);
        }
        static constexpr double kWeights[kInfluences] = {0.4, 0.3, 0.2, 0.1};
        // The bone index wraps: point 14 takes bones 14, 15, 0 and 1. As there are more bones than
        // influences, no point meets the same bone twice.
        for (int p = 0; p < points; ++p)
            for (int i = 0; i < kInfluences; ++i)
                clusters[(p + i) % kBones]->AddControlPointIndex(p, kWeights[i]);
    }
    // The scene and its objects were created under the manager and go with it, so none is deleted
    // singly.
    ~SkinnedMesh() { manager->Destroy(); }
};

void Deform(benchmark::State& state, int skinningType)
{
    const int points = static_cast<int>(state.range(0));
    SkinnedMesh scene(points, skinningType);
    // Declared after the scene, so it is destroyed before the manager is.
    DeformEvaluator evaluator;
    if (!evaluator.Init(scene.node, scene.mesh)) {
        state.SkipWithError("Init failed");
        return;
    }
    std::vector<FbxVec4> work(static_cast<size_t>(points));
    const FbxVec4* source = scene.mesh->GetControlPoints();
    for (auto _ : state) {
        state.PauseTiming();
        // DeformSkin changes the points in place, so without this each pass would deform the
        // result of the last. The copy is kept out of the timing.
        work.assign(source, source + points);
        state.ResumeTiming();
        if (!evaluator.DeformSkin(work.data(), FbxTimeValue(0)))
            state.SkipWithError("DeformSkin failed");
        benchmark::DoNotOptimize(work.data());
    }
    const double influences = static_cast<double>(points) * kInfluences;
    // The library multiplies by the iterations, divides by the time and inverts: 25000 points make
    // 100000 influences, so 2 ms per pass shows as 20 ns.
    state.counters["per_influence"] =
        benchmark::Counter(influences, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SkinLinear(benchmark::State& state) { Deform(state, FbxSkin::kSkinningLinear); }
void BM_SkinDualQuaternion(benchmark::State& state) { Deform(state, FbxSkin::kSkinningDualQuaternion); }

} // namespace

BENCHMARK(BM_SkinLinear)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinDualQuaternion)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
