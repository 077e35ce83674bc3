// Read-only queries over a node's meshes and animation: the global bounding box, ray picking
// and the time span of the subtree's animation in one layer.

#include "scene/node/node.h"

#include "foundation/memory.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/deform_evaluator.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kHuge = std::numeric_limits<double>::max();
constexpr double kRayEpsilon = 1e-6;

// Deformer type codes of FbxGeometry::DeformerTypeOf.
constexpr int32_t kSkinDeformer = 1;
constexpr int32_t kBlendShapeDeformer = 2;
constexpr int32_t kVertexCacheDeformer = 3;

// Blend shapes, then the first skin, through the deformation evaluator. False when the mesh
// cannot be deformed (no animation stack, or the mesh is not the node's).
bool DeformWithEvaluator(FbxNode* node, FbxMesh* mesh, const FbxTimeValue& time, FbxVec4* points, int32_t count,
                         bool& skinned)
{
    DeformEvaluator evaluator;
    if (!evaluator.Init(node, mesh) || evaluator.GetPointCount() != count)
        return false;
    if (mesh->GetShapeCount() > 0)
        evaluator.DeformBlendShapes(points, time);
    skinned = evaluator.DeformSkin(points, time);
    return true;
}

// Replaceable for tests; null restores the evaluator.
FbxNode::MeshDeformFunction gMeshDeformFunction = DeformWithEvaluator;

// The block keeps its count in a header as large as one point, so the points stay aligned.
struct Vec4BlockHeader {
    int32_t count;
};
constexpr size_t kVec4HeaderSize = sizeof(FbxVec4);
static_assert(sizeof(Vec4BlockHeader) <= kVec4HeaderSize);

bool IsInfinite(const FbxTimeValue& time)
{
    return time == FbxTimeValue::Infinite();
}

// A mesh attribute that queries look at: type code 4, an FbxMesh, and not a mesh whose content
// was loaded without any point.
FbxMesh* QueryableMesh(FbxNodeAttribute* attribute)
{
    if (!attribute || attribute->GetAttributeType() != FbxAttributeMesh || !attribute->Is<FbxMesh>())
        return nullptr;
    auto* mesh = static_cast<FbxMesh*>(attribute);
    if (mesh->ContentIsLoaded() && mesh->GetControlPointsCount() == 0)
        return nullptr;
    return mesh;
}

// Global transform at the time times the geometric transform of pivot set 0.
FbxAffineMatrix44 MeshToWorld(FbxNode& node, const FbxTimeValue& time)
{
    FbxAffineMatrix44 geometric;
    geometric.SetTRS(node.GetGeometricTranslation(0), node.GetGeometricRotation(0), node.GetGeometricScaling(0));
    return node.EvaluateGlobalTransform(time).Multiply(geometric);
}

void Widen(FbxVec4& minimum, FbxVec4& maximum, const FbxVec4& p)
{
    for (int k = 0; k < 3; ++k) {
        minimum[k] = std::fmin(minimum[k], p[k]);
        maximum[k] = std::fmax(maximum[k], p[k]);
    }
}

// Widens by the eight corners of the box (lo, hi) mapped through m: under a rotation the two
// corners alone do not bound the box.
void WidenByBox(FbxVec4& minimum, FbxVec4& maximum, const FbxVec4& lo, const FbxVec4& hi,
                const FbxAffineMatrix44* m)
{
    for (int corner = 0; corner < 8; ++corner) {
        FbxVec4 p((corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]);
        Widen(minimum, maximum, m ? m->TransformPoint(p) : p);
    }
}

// Copies the mesh's points into a new block and deforms them at the time. Null when the block
// cannot be made; deformed tells whether the deformation ran.
FbxVec4* DeformedPoints(FbxNode& node, FbxMesh& mesh, const FbxTimeValue& time, bool& deformed, bool& skinned)
{
    deformed = false;
    skinned = false;
    const int32_t n = mesh.GetControlPointsCount();
    FbxVec4* points = NewVec4Block(n);
    if (!points)
        return nullptr;
    if (n > 0)
        std::memcpy(static_cast<void*>(points), mesh.GetControlPoints(), sizeof(FbxVec4) * size_t(n));
    deformed = gMeshDeformFunction(&node, &mesh, time, points, n, skinned);
    if (!deformed)
        skinned = false;
    return points;
}

// Möller–Trumbore: the distance along the ray to the triangle, or a negative value for a miss.
double RayTriangle(const FbxVec4& origin, const FbxVec4& direction, const FbxVec4& p0, const FbxVec4& p1,
                   const FbxVec4& p2, bool backfaceCulling)
{
    const FbxVec4 e1 = p1 - p0;
    const FbxVec4 e2 = p2 - p0;
    const FbxVec4 p = direction.CrossProduct(e2);
    const double det = e1.DotProduct(p);
    if (backfaceCulling ? det < kRayEpsilon : std::fabs(det) <= kRayEpsilon)
        return -1.0;
    const FbxVec4 s = origin - p0;
    const double u = s.DotProduct(p) / det;
    if (u < 0.0 || u > 1.0)
        return -1.0;
    const FbxVec4 q = s.CrossProduct(e1);
    const double v = direction.DotProduct(q) / det;
    if (v < 0.0 || u + v > 1.0)
        return -1.0;
    const double t = e2.DotProduct(q) / det;
    return t > kRayEpsilon ? t : -1.0;
}

bool IsSourceOf(const FbxObject* object, const FbxObject* destination)
{
    const int32_t count = object->DestinationObjectCount();
    for (int32_t i = 0; i < count; ++i)
        if (object->DestinationObjectAt(i) == destination)
            return true;
    return false;
}

// Widens the interval by every curve node of the object's properties that is in the layer.
bool WidenByObject(const FbxObject& object, FbxAnimLayer* layer, FbxTimeRange& interval)
{
    bool found = false;
    for (FbxPropertyRef property = object.FirstProperty(); property.IsValid();
         property = object.NextProperty(property)) {
        const int32_t count = property.SourceObjectCountUnfiltered();
        for (int32_t i = 0; i < count; ++i) {
            FbxObject* source = property.SourceObjectAtUnfiltered(i);
            if (!source || !source->Is<FbxAnimCurveNode>() || !IsSourceOf(source, layer))
                continue;
            if (static_cast<FbxAnimCurveNode*>(source)->GetAnimationInterval(interval))
                found = true;
        }
    }
    return found;
}

} // namespace

// --- Point blocks --------------------------------------------------------------------------------

FbxVec4* NewVec4Block(int32_t n)
{
    if (n < 0 || size_t(n) > (std::numeric_limits<size_t>::max() - kVec4HeaderSize) / sizeof(FbxVec4))
        return nullptr;
    void* block = FbxMemAlloc(kVec4HeaderSize + sizeof(FbxVec4) * size_t(n));
    if (!block)
        return nullptr;
    std::memset(block, 0, kVec4HeaderSize);
    static_cast<Vec4BlockHeader*>(block)->count = n;
    auto* points = reinterpret_cast<FbxVec4*>(static_cast<char*>(block) + kVec4HeaderSize);
    for (int32_t i = 0; i < n; ++i)
        new (points + i) FbxVec4(0.0, 0.0, 0.0, 0.0);
    return points;
}

void FreeVec4Block(FbxVec4* block)
{
    if (block)
        FbxMemFree(reinterpret_cast<char*>(block) - kVec4HeaderSize);
}

int32_t Vec4BlockCount(const FbxVec4* block)
{
    if (!block)
        return 0;
    return reinterpret_cast<const Vec4BlockHeader*>(reinterpret_cast<const char*>(block) - kVec4HeaderSize)->count;
}

// --- Deformation hook ----------------------------------------------------------------------------

void FbxNode::SetMeshDeformFunction(MeshDeformFunction function)
{
    gMeshDeformFunction = function ? function : DeformWithEvaluator;
}

FbxNode::MeshDeformFunction FbxNode::GetMeshDeformFunction()
{
    return gMeshDeformFunction;
}

// --- Bounds --------------------------------------------------------------------------------------

int32_t FbxNode::ComputeDeformedMeshBounds(FbxVec4& minimum, FbxVec4& maximum, const FbxTimeValue& time,
                                           FbxMesh* mesh)
{
    if (!mesh || mesh->GetControlPointsCount() == 0)
        return 0;
    int32_t result = 0;
    if (mesh->GetDeformerCount(kSkinDeformer) > 0)
        result |= 1;
    if (mesh->GetDeformerCount(kBlendShapeDeformer) > 0)
        result |= 2;
    if (result == 0)
        return 0;
    bool deformed = false;
    bool skinned = false;
    FbxVec4* points = DeformedPoints(*this, *mesh, time, deformed, skinned);
    // Points that could not be deformed are not a deformation: the caller keeps the stored box
    // rather than a box collapsed onto the origin.
    if (!points || !deformed) {
        FreeVec4Block(points);
        return 0;
    }
    minimum = FbxVec4(kHuge, kHuge, kHuge, 0.0);
    maximum = FbxVec4(-kHuge, -kHuge, -kHuge, 0.0);
    const int32_t n = Vec4BlockCount(points);
    for (int32_t i = 0; i < n; ++i)
        Widen(minimum, maximum, points[i]);
    FreeVec4Block(points);
    for (int k = 0; k < 3; ++k) {
        if (maximum[k] == -kHuge)
            maximum[k] = 0.0;
        if (minimum[k] == kHuge)
            minimum[k] = 0.0;
    }
    // Bit 0 now tells that the points came out global.
    return skinned ? (result | 1) : (result & ~1);
}

bool FbxNode::EvaluateGlobalBoundingBox(FbxVec4& minimum, FbxVec4& maximum, FbxVec4& centre,
                                        const FbxTimeValue& time)
{
    centre = FbxVec4(0.0, 0.0, 0.0, 0.0);
    minimum = FbxVec4(kHuge, kHuge, kHuge, 0.0);
    maximum = FbxVec4(-kHuge, -kHuge, -kHuge, 0.0);
    bool found = false;
    bool haveTransform = false;
    FbxAffineMatrix44 toWorld;
    const int32_t count = GetNodeAttributeCount();
    for (int32_t a = 0; a < count; ++a) {
        FbxMesh* mesh = QueryableMesh(GetNodeAttributeByIndex(a));
        if (!mesh)
            continue;
        if (mesh->ContentIsLoaded())
            mesh->ComputeBBox();
        const FbxDouble3 storedLo = mesh->bboxMin.GetVector3();
        const FbxDouble3 storedHi = mesh->bboxMax.GetVector3();
        FbxVec4 lo(storedLo[0], storedLo[1], storedLo[2]);
        FbxVec4 hi(storedHi[0], storedHi[1], storedHi[2]);
        if (!haveTransform) {
            toWorld = MeshToWorld(*this, time);
            haveTransform = true;
        }
        bool global = false;
        if (!IsInfinite(time)) {
            FbxVec4 deformedLo;
            FbxVec4 deformedHi;
            const int32_t deformation = ComputeDeformedMeshBounds(deformedLo, deformedHi, time, mesh);
            if (deformation != 0) {
                lo = FbxVec4(deformedLo[0], deformedLo[1], deformedLo[2]);
                hi = FbxVec4(deformedHi[0], deformedHi[1], deformedHi[2]);
                global = (deformation & 1) != 0;
            }
        }
        WidenByBox(minimum, maximum, lo, hi, global ? nullptr : &toWorld);
        found = true;
    }
    if (found)
        for (int k = 0; k < 4; ++k)
            centre[k] = (minimum[k] + maximum[k]) / 2.0;
    return found;
}

// --- Picking -------------------------------------------------------------------------------------

bool FbxNode::IntersectRay(FbxVec4& hit, const FbxVec4& origin, const FbxVec4& direction, bool backfaceCulling,
                           const FbxTimeValue& time)
{
    double best = kHuge;
    bool result = false;
    bool haveTransform = false;
    FbxAffineMatrix44 toWorld;
    const int32_t count = GetNodeAttributeCount();
    for (int32_t a = 0; a < count; ++a) {
        FbxMesh* mesh = QueryableMesh(GetNodeAttributeByIndex(a));
        if (!mesh || !mesh->IsTriangleMesh())
            continue;
        if (!haveTransform) {
            toWorld = MeshToWorld(*this, time);
            haveTransform = true;
        }
        const bool deformable = mesh->GetDeformerCount(kSkinDeformer) > 0 ||
                                mesh->GetDeformerCount(kBlendShapeDeformer) > 0 ||
                                mesh->GetDeformerCount(kVertexCacheDeformer) > 0;
        bool deformed = false;
        bool skinned = false;
        FbxVec4* points = nullptr;
        if (!deformable || IsInfinite(time)) {
            const int32_t n = mesh->GetControlPointsCount();
            points = NewVec4Block(n);
            if (points && n > 0)
                std::memcpy(static_cast<void*>(points), mesh->GetControlPoints(), sizeof(FbxVec4) * size_t(n));
        } else {
            points = DeformedPoints(*this, *mesh, time, deformed, skinned);
        }
        if (!points)
            continue;
        const int32_t n = Vec4BlockCount(points);
        // A skin already made the points global. Everything else, vertex-cache meshes included
        // (their cached positions are not read here), is placed by the node's transform.
        if (!skinned)
            for (int32_t i = 0; i < n; ++i)
                points[i] = toWorld.TransformPoint(points[i]);

        const int32_t polygons = mesh->GetPolygonCount();
        for (int32_t p = 0; p < polygons; ++p) {
            const int32_t i0 = mesh->GetPolygonVertex(p, 0);
            const int32_t i1 = mesh->GetPolygonVertex(p, 1);
            const int32_t i2 = mesh->GetPolygonVertex(p, 2);
            // Indices come from files: a triangle naming a missing point is not there to hit.
            if (i0 < 0 || i0 >= n || i1 < 0 || i1 >= n || i2 < 0 || i2 >= n)
                continue;
            const double t = RayTriangle(origin, direction, points[i0], points[i1], points[i2], backfaceCulling);
            if (t >= 0.0 && t < best) {
                best = t;
                result = true;
            }
        }
        FreeVec4Block(points);
    }
    if (result)
        hit = FbxVec4(origin[0] + direction[0] * best, origin[1] + direction[1] * best,
                      origin[2] + direction[2] * best, 1.0);
    return result;
}

// --- Animation interval --------------------------------------------------------------------------

bool FbxNode::GetAnimationInterval(FbxTimeRange& interval, FbxAnimStack* stack, int32_t layerIndex)
{
    interval = FbxTimeRange(FbxTimeValue::Infinite(), FbxTimeValue(-FbxTimeValue::kInfiniteTicks));
    if (!stack) {
        FbxScene* scene = GetScene();
        if (!scene || scene->MemberCountOf<FbxAnimStack>() == 0)
            return false;
        stack = scene->MemberAtOf<FbxAnimStack>(0);
    }
    FbxAnimLayer* layer = stack && layerIndex >= 0 ? stack->MemberAtOf<FbxAnimLayer>(layerIndex) : nullptr;
    if (!layer)
        return false;
    return GetAnimationIntervalInLayer(interval, layer);
}

bool FbxNode::GetAnimationIntervalInLayer(FbxTimeRange& interval, FbxAnimLayer* layer)
{
    if (!layer)
        return false;
    bool found = false;
    // Explicit stack: a file decides how deep the tree is.
    FbxDynArray<FbxNode*> pending;
    if (pending.Add(this) < 0)
        return false;
    while (pending.GetCount() > 0) {
        FbxNode* node = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        if (WidenByObject(*node, layer, interval))
            found = true;
        if (FbxNodeAttribute* attribute = node->GetNodeAttribute())
            if (WidenByObject(*attribute, layer, interval))
                found = true;
        for (int32_t c = node->GetChildCount() - 1; c >= 0; --c)
            if (FbxNode* child = node->GetChild(c))
                if (pending.Add(child) < 0)
                    return found;
    }
    return found;
}
