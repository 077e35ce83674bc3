// Conversions and deformers on shapes a file can make: one point or one edge shared by every
// polygon, long lists of targets, channels and pose entries. Each runs at two or three sizes a
// factor apart: a linear cost keeps "per_item" (seconds per polygon, target, node or triangle)
// flat, a quadratic one makes it grow with the size.

#include "geometry/conversion/geometry_conversion.h"
#include "geometry/conversion/half_edge_mesh.h"
#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/deform_evaluator.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_lambert.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The invariant rate multiplies items by the iterations and divides by the time; the inversion
// turns that into seconds per item. One iteration over 250,000 items in 0.5 s gives 500,000 per
// second, reported as 0.000002.
void PerItem(benchmark::State& state, int64_t items)
{
    state.counters["per_item"] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- split per material: n triangles (0, i + 1, i + 2), materials 0 and 1 alternating ---

void BM_SplitFanPerMaterial(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        // The scene is built off the clock and anew for each iteration, so each conversion starts
        // from a fresh mesh and only the conversion is timed.
        state.PauseTiming();
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxScene* scene = FbxScene::Create(manager, "scene");
        FbxMesh* mesh = FbxMesh::Create(scene, "fan");
        // Point 0 is the hub; triangle i also uses i + 1 and i + 2, so the last triangle reaches
        // index n + 1 and n + 2 points are needed.
        mesh->InitControlPoints(n + 2);
        FbxVec4* points = mesh->GetControlPoints();
        for (int32_t i = 0; i < n + 2; ++i)
            points[i] = FbxVec4(std::cos(i * 1e-3), std::sin(i * 1e-3), 0);
        for (int32_t i = 0; i < n; ++i) {
            mesh->BeginPolygon(-1, -1, -1, false);
            mesh->AddPolygon(0);
            mesh->AddPolygon(i + 1);
            mesh->AddPolygon(i + 2);
            mesh->EndPolygon();
        }
        // Made after the polygons, which would each add an index of their own.
        LayerElementMaterial* materials = mesh->CreateElementMaterial();
        materials->SetMappingMode(LayerElement::ByPolygon);
        materials->SetReferenceMode(LayerElement::IndexToDirect);
        // Neighbouring triangles never share a material, and each material gets half of them:
        // 125,000 each at the smaller size.
        for (int32_t i = 0; i < n; ++i)
            materials->GetIndexArray()->AddValue(i % 2);
        FbxNode* node = FbxNode::Create(scene, "fan");
        scene->RootNode()->AddChild(node);
        node->AddNodeAttribute(mesh);
        // The order matters: index 0 in the material element means the node's first material and
        // index 1 its second.
        node->AddMaterial(FbxSurfaceLambert::Create(scene, "m0"));
        node->AddMaterial(FbxSurfaceLambert::Create(scene, "m1"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(GeometryConversion(manager).SplitMeshPerMaterial(mesh, false));
        state.PauseTiming();
        // Destroying the manager also takes the scene and its objects down, so it stays outside
        // the timing.
        manager->Destroy();
        state.ResumeTiming();
    }
    PerItem(state, n);
}
BENCHMARK(BM_SplitFanPerMaterial)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- smoothing: n triangles (0, 1, i + 2) on the one edge 0-1, every edge soft or hard ---

FbxMesh* SharedEdgeMesh(FbxSdkManager* manager, int32_t n)
{
    // Edge 0-1 belongs to all n triangles, while the other two sides of each triangle are its own.
    // That makes 2n + 1 distinct edges, 10,001 for n = 5000, with one of them holding n polygons:
    // code that compares the polygons of an edge pairwise turns quadratic here.
    FbxMesh* mesh = FbxMesh::Create(manager, "book");
    mesh->InitControlPoints(n + 2);
    for (int32_t i = 0; i < n + 2; ++i)
        mesh->SetControlPointAt(FbxVec4(i, i % 7, i % 3), i);
    for (int32_t i = 0; i < n; ++i) {
        mesh->BeginPolygon(-1, -1, -1, false);
        mesh->AddPolygon(0);
        mesh->AddPolygon(1);
        mesh->AddPolygon(i + 2);
        mesh->EndPolygon();
    }
    // The edge array comes after the last polygon because it is built from them, and callers size
    // or fill their by-edge smoothing from its count.
    mesh->BuildMeshEdgeArray();
    return mesh;
}

// Fills the element with count copies of value. The count has to suit the mapping: the number of
// mesh edges for ByEdge, the number of polygons for ByPolygon. A count of 0 leaves the array empty
// for a caller that adds its own values.
LayerElementSmoothing* SmoothingElement(FbxMesh* mesh, int32_t mapping, int32_t count, int32_t value)
{
    LayerElementSmoothing* e = mesh->CreateElementSmoothing();
    e->SetMappingMode(mapping);
    e->SetReferenceMode(LayerElement::Direct);
    for (int32_t i = 0; i < count; ++i)
        e->GetDirectArray()->Add(&value, FbxValueType::Integer);
    return e;
}

void BM_EdgeSmoothingToGroupsSharedEdge(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    // The same value goes to every edge, the shared one included: 0 makes them all hard and 1 all
    // soft, so each size is run for both extremes.
    const int32_t soft = int32_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxMesh* mesh = SharedEdgeMesh(manager, n);
        SmoothingElement(mesh, LayerElement::ByEdge, mesh->GetMeshEdgeCount(), soft);
        state.ResumeTiming();
        benchmark::DoNotOptimize(GeometryConversion(manager).EdgeSmoothingToGroups(mesh, 0));
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    PerItem(state, n);
}
BENCHMARK(BM_EdgeSmoothingToGroupsSharedEdge)
    ->ArgsProduct({{5000, 20000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_GroupsToEdgeSmoothingSharedEdge(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxMesh* mesh = SharedEdgeMesh(manager, n);
        // One entry per triangle, all of them 1, so the triangles around the shared edge are all
        // in the same group.
        SmoothingElement(mesh, LayerElement::ByPolygon, n, 1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(GeometryConversion(manager).GroupsToEdgeSmoothing(mesh, 0));
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    PerItem(state, n);
}
BENCHMARK(BM_GroupsToEdgeSmoothingSharedEdge)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- smoothing: a double-sided n-gon (two polygons over the same points), every third edge hard ---

FbxMesh* DoubleSidedPolygon(FbxSdkManager* manager, int32_t n)
{
    // The second polygon runs through the points backwards: for n = 4 they are 0, 1, 2, 3 and 3,
    // 2, 1, 0. Each edge is thus shared by both polygons in opposite directions, and the mesh has
    // n distinct edges but only two, very long, polygons.
    FbxMesh* mesh = FbxMesh::Create(manager, "sheet");
    mesh->InitControlPoints(n);
    for (int32_t i = 0; i < n; ++i)
        mesh->SetControlPointAt(FbxVec4(std::cos(i * 6.283185307179586 / n), std::sin(i * 6.283185307179586 / n), 0), i);
    for (int32_t side = 0; side < 2; ++side) {
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int32_t i = 0; i < n; ++i)
            mesh->AddPolygon(side == 0 ? i : n - 1 - i);
        mesh->EndPolygon();
    }
    mesh->BuildMeshEdgeArray();
    return mesh;
}

void BM_EdgeSmoothingToGroupsDoubleSided(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FbxSdkManager* manager = FbxSdkManager::Create();
        FbxMesh* mesh = DoubleSidedPolygon(manager, n);
        // Created empty because the values differ from edge to edge; the loop adds one per mesh
        // edge in edge order, giving 0, 1, 1, 0, 1, 1 and so on.
        LayerElementSmoothing* e = SmoothingElement(mesh, LayerElement::ByEdge, 0, 0);
        for (int32_t i = 0; i < mesh->GetMeshEdgeCount(); ++i) {
            const int32_t soft = i % 3 != 0;
            e->GetDirectArray()->Add(&soft, FbxValueType::Integer);
        }
        state.ResumeTiming();
        if (!GeometryConversion(manager).EdgeSmoothingToGroups(mesh, 0))
            state.SkipWithError("the conversion failed");
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    PerItem(state, n);
}
BENCHMARK(BM_EdgeSmoothingToGroupsDoubleSided)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- deformer evaluator ---

struct DeformScene {
    // Members are initialised in the order they are declared, so the manager has to stay above the
    // scene that is created from it.
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxScene* scene = FbxScene::Create(manager, "scene");
    FbxAnimLayer* layer = nullptr;
    FbxNode* node = nullptr;
    FbxMesh* mesh = nullptr;
    // The undeformed control points. Run starts each iteration from them and Shape derives its
    // targets from them, so they must match the mesh in number and order.
    std::vector<FbxVec4> rest;
    FbxPose* pose = nullptr; // goes first at the end: nodes leaving one by one rewrite its list

    // Makes the layer part of the scene's current stack before anything else, since Channel later
    // attaches its curves to that layer.
    explicit DeformScene(int32_t points)
    {
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, "Take");
        layer = FbxAnimLayer::CreateInContainer(scene, "Layer");
        stack->AddMember(layer);
        scene->SetCurrentAnimStack(stack);
        node = FbxNode::Create(scene, "mesh");
        scene->RootNode()->AddChild(node);
        mesh = FbxMesh::Create(scene, "mesh");
        node->SetNodeAttribute(mesh);
        mesh->InitControlPoints(points);
        for (int32_t p = 0; p < points; ++p) {
            mesh->SetControlPointAt(FbxVec4(p, p % 3, 1), p);
            // Reads the point back from the mesh, so the copy holds exactly what the mesh stored.
            rest.push_back(mesh->GetControlPointAt(p));
        }
    }
    ~DeformScene()
    {
        if (pose)
            pose->Dispose();
        manager->Destroy();
    }

    // A channel whose "DeformPercent" stays at percent.
    FbxBlendShapeChannel* Channel(FbxBlendShape* blendShape, float percent)
    {
        FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene, "channel");
        blendShape->AddBlendShapeChannel(channel);
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene, "percent");
        // A single constant key at time 0 holds the percentage, and Run evaluates at a default
        // time value.
        curve->GetKFCurve()->KeyAdd(0, KFCurve::MakeKeyData(0, percent, KFCURVE_INTERPOLATION_CONSTANT,
                                                            KFCURVE_TANGENT_AUTO, 0, 0, 0, kKFCurveDefaultWeight,
                                                            kKFCurveDefaultWeight, 0, 0));
        channel->deformPercent.GetCurveNode(layer, true)->ConnectToChannel(curve, 0);
        return channel;
    }
    FbxShape* Shape(double lift)
    {
        // A target with as many points as the mesh, each raised by lift along y: with a lift of 1,
        // point 2 goes from (2, 2, 1) to (2, 3, 1).
        FbxShape* shape = FbxShape::Create(scene, "shape");
        shape->InitControlPoints(int32_t(rest.size()));
        for (size_t p = 0; p < rest.size(); ++p)
            shape->SetControlPointAt(FbxVec4(rest[p][0], rest[p][1] + lift, rest[p][2]), int32_t(p));
        return shape;
    }
    // Times one full evaluation per iteration, with a new evaluator so that the cost of Init is
    // counted too. The flag picks blend shapes or skin; the pose is used only for the skin and may
    // be null otherwise.
    void Run(benchmark::State& state, FbxPose* pose, bool blendShapes)
    {
        std::vector<FbxVec4> points;
        for (auto _ : state) {
            // The deformation writes into this buffer, so it is reset each time; otherwise one
            // iteration's result would feed the next. Since the vector outlives the loop body, its
            // storage is reused after the first pass.
            points = rest;
            DeformEvaluator evaluator;
            evaluator.Init(node, mesh);
            if (blendShapes)
                evaluator.DeformBlendShapes(points.data(), FbxTimeValue());
            else
                evaluator.DeformSkin(points.data(), FbxTimeValue(), nullptr, pose);
            benchmark::DoNotOptimize(points.data());
        }
    }
};

// One channel of n in-between targets at full weights 1 … n, the percentage near the top.
void BM_DeformChannelTargets(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    DeformScene s(4);
    FbxBlendShape* blendShape = FbxBlendShape::Create(s.scene, "blend");
    s.mesh->AddDeformer(blendShape);
    // For n = 2500 the percentage is 2499.5, between the full weights 2499 and 2500 of the last
    // two targets, so a search from the first target has to pass nearly the whole list.
    FbxBlendShapeChannel* channel = s.Channel(blendShape, float(n) - 0.5f);
    for (int32_t i = 0; i < n; ++i)
        channel->AddTargetShape(s.Shape(i), i + 1);
    s.Run(state, nullptr, true);
    PerItem(state, n);
}
BENCHMARK(BM_DeformChannelTargets)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One blend shape of n channels, one target each.
void BM_DeformBlendShapeChannels(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    DeformScene s(4);
    FbxBlendShape* blendShape = FbxBlendShape::Create(s.scene, "blend");
    s.mesh->AddDeformer(blendShape);
    // Each channel stands at 50 of a full weight of 100, so none is at zero. With only four points
    // per shape, the number of channels dominates the cost.
    for (int32_t i = 0; i < n; ++i)
        s.Channel(blendShape, 50.0f)->AddTargetShape(s.Shape(1.0), 100.0);
    s.Run(state, nullptr, true);
    PerItem(state, n);
}
BENCHMARK(BM_DeformBlendShapeChannels)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A chain of n nodes held by a rest pose as local entries; four clusters on the leaf.
void BM_DeformRestPoseChain(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    DeformScene s(4);
    FbxSkin* skin = FbxSkin::Create(s.scene, "skin");
    s.mesh->AddDeformer(skin);
    FbxPose* pose = s.pose = FbxPose::Create(s.scene, "rest");
    pose->SetIsBindPose(false);
    FbxNode* parent = s.scene->RootNode();
    const FbxMatrix44 step = FbxMatrix44::FromTRS(FbxVec4(0, 1e-3, 0), FbxVec4(), FbxVec4(1, 1, 1));
    // Each node is a child of the one before and its entry is local, so the leaf's global
    // transform depends on all n entries: at n = 2500 the steps of 0.001 add up to a height of
    // 2.5.
    for (int32_t i = 0; i < n; ++i) {
        FbxNode* link = FbxNode::Create(s.scene, "joint");
        parent->AddChild(link);
        pose->Add(link, step, true);
        parent = link;
    }
    // After the loop above, parent is the leaf. All four clusters link to it, each with one of the
    // four mesh points, so the same long chain is wanted four times.
    for (int32_t c = 0; c < 4; ++c) {
        FbxCluster* cluster = FbxCluster::Create(s.scene, "cluster");
        cluster->SetLink(parent);
        cluster->AddControlPointIndex(c, 1.0);
        skin->AddCluster(cluster);
    }
    s.Run(state, pose, false);
    PerItem(state, n);
}
BENCHMARK(BM_DeformRestPoseChain)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// n bones under the root, one cluster each, all in a bind pose.
void BM_DeformBindPose(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    // One mesh point per bone: cluster i moves point i alone with weight 1, so points, bones,
    // clusters and pose entries all grow together with n.
    DeformScene s(n);
    FbxSkin* skin = FbxSkin::Create(s.scene, "skin");
    s.mesh->AddDeformer(skin);
    FbxPose* pose = s.pose = FbxPose::Create(s.scene, "bind");
    pose->SetIsBindPose(true);
    for (int32_t i = 0; i < n; ++i) {
        FbxNode* bone = FbxNode::Create(s.scene, "bone");
        s.scene->RootNode()->AddChild(bone);
        // The bone sits at x = i, the same x as the mesh point it moves.
        pose->Add(bone, FbxMatrix44::FromTRS(FbxVec4(i, 0, 0), FbxVec4(), FbxVec4(1, 1, 1)));
        FbxCluster* cluster = FbxCluster::Create(s.scene, "cluster");
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(i, 1.0);
        skin->AddCluster(cluster);
    }
    s.Run(state, pose, false);
    PerItem(state, n);
}
BENCHMARK(BM_DeformBindPose)->Arg(2500)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// --- half-edge mesh: a closed fan of n triangles around one vertex ---

void BM_HalfEdgeClosedFan(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    // Allocated once outside the loop; its pointers are refilled from each new mesh before any is
    // read, since those of the previous mesh are no longer valid.
    std::vector<HalfEdgeVertex*> rim(n);
    for (auto _ : state) {
        // Adding the vertices and triangles is itself what is measured, so nothing here pauses the
        // timer, and destroying the mesh counts as well.
        HalfEdgeMesh mesh;
        HalfEdgeVertex* centre = mesh.AddVertex(Vector3{0, 0, 0});
        for (int32_t i = 0; i < n; ++i)
            rim[i] = mesh.AddVertex(Vector3{std::cos(i * 1e-3), std::sin(i * 1e-3), 0});
        // The modulo closes the fan: for n = 10,000 the last triangle joins rim 9999 to rim 0. The
        // closure comes from the indices, not the positions, and each edge from the centre is
        // shared by two triangles.
        for (int32_t i = 0; i < n; ++i)
            mesh.AddTriangle(centre, rim[i], rim[(i + 1) % n]);
        benchmark::DoNotOptimize(mesh.FirstHalfEdge());
    }
    PerItem(state, n);
}
BENCHMARK(BM_HalfEdgeClosedFan)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
