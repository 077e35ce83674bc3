#include "scene/node/conversion_root.h"

#include "foundation/dyn_array.h"
#include "foundation/matrix.h"
#include "foundation/time.h"
#include "scene/axes.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/unit.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kConversionRootName[] = "Fbx_Root";
constexpr double kAngleTolerance = 1e-6;

void SceneSystems(FbxScene* scene, FbxAxes& axes, FbxUnit& unit)
{
    axes.InitDefault();
    unit.InitDefault();
    if (FbxGlobalSettings* settings = scene->GlobalSettings()) {
        axes = settings->AxisSystem();
        unit = settings->SystemUnit();
    }
}

// The X angle of the matrix's Euler rotation. A row scaled to nothing (a zero scaling) is
// rebuilt from the other two first, so that the angle still reads; NaN when that is not
// possible.
double RotationX(const FbxAffineMatrix44& global)
{
    FbxAffineMatrix44 m = global;
    for (int r = 0; r < 3; ++r) {
        if (m.GetRow(r).Length() > 1e-12)
            continue;
        FbxVec4 rebuilt = m.GetRow((r + 1) % 3).CrossProduct(m.GetRow((r + 2) % 3));
        rebuilt.Normalize();
        rebuilt[3] = 0.0;
        m.SetRow(r, rebuilt);
    }
    return m.GetRotation()[0];
}

} // namespace

bool IsFbxRootNode(const FbxNode* node)
{
    return node && std::strstr(node->Name(), kConversionRootName) != nullptr;
}

bool RemoveFbxRootNodes(FbxScene* scene)
{
    FbxNode* root = scene ? scene->RootNode() : nullptr;
    if (!root)
        return false;
    FbxDynArray<FbxNode*> found;
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
        if (FbxNode* child = root->GetChild(i); IsFbxRootNode(child) && found.Add(child) < 0)
            return false;
    if (found.IsEmpty())
        return true;

    FbxAxes sceneAxes;
    FbxUnit sceneUnit;
    SceneSystems(scene, sceneAxes, sceneUnit);
    bool result = true;
    for (FbxNode* node : found) {
        const FbxAffineMatrix44& global = node->EvaluateGlobalTransform(FbxTimeValue::Infinite());
        const double rx = RotationX(global);
        double sx = global.GetScaling()[0];
        if (std::fabs(sx) <= 1e-6)
            sx = 1.0;
        // Any angle but 0 and -90 (NaN included) stands for the Y-up system.
        FbxAxes sourceAxes = FbxAxes::Predefined(1);
        if (std::fabs(rx + 90.0) <= kAngleTolerance)
            sourceAxes = FbxAxes::Predefined(0);
        else if (std::fabs(rx - 90.0) <= kAngleTolerance)
            sourceAxes = FbxAxes::Predefined(1);
        else if (std::fabs(rx) <= kAngleTolerance)
            sourceAxes = sceneAxes;
        FbxUnit sourceUnit;
        sourceUnit.Init(sceneUnit.ScaleFactor() * sx, 1.0);
        // A scaling that names no usable unit (negative, not finite) leaves the node in place
        // untouched rather than half converted.
        if (!sceneUnit.CanConvertFrom(sourceUnit)) {
            result = false;
            continue;
        }
        if (!sceneAxes.ConvertChildren(node, sourceAxes) ||
            !sceneUnit.ConvertChildren(node, sourceUnit, FbxUnitConversionOptions())) {
            result = false;
            continue;
        }
        // First child first, so the folded children keep their order.
        while (node->GetChildCount() > 0) {
            if (!root->AddChild(node->GetChild(0)))
                return false;
        }
        root->RemoveChild(node);
        node->Dispose();
    }
    return result;
}

FbxNode* InsertFbxRootNode(FbxScene* scene)
{
    FbxNode* root = scene ? scene->RootNode() : nullptr;
    if (!root)
        return nullptr;
    FbxNode* conversion = FbxNode::Create(scene, kConversionRootName);
    if (!conversion)
        return nullptr;
    // Always the root's first child, so the children keep their order under the new node.
    bool moved = true;
    while (moved && root->GetChildCount() > 0)
        moved = conversion->AddChild(root->GetChild(0));
    if (moved && root->AddChild(conversion))
        return conversion;
    // Put back whatever moved, in its order, before the node goes.
    while (conversion->GetChildCount() > 0 && root->AddChild(conversion->GetChild(0))) {
    }
    root->RemoveChild(conversion);
    conversion->Dispose();
    return nullptr;
}

bool ConvertSceneThroughFbxRoot(FbxScene* scene, const FbxAxes& axes, const FbxUnit& unit,
                                const FbxUnitConversionOptions& options)
{
    if (!scene || !RemoveFbxRootNodes(scene))
        return false;
    FbxAxes sceneAxes;
    FbxUnit sceneUnit;
    SceneSystems(scene, sceneAxes, sceneUnit);
    if (sceneAxes == axes && sceneUnit == unit)
        return true;
    // Refused before anything moves: a unit no conversion accepts.
    if (!unit.CanConvertFrom(sceneUnit))
        return false;
    FbxNode* conversion = InsertFbxRootNode(scene);
    if (!conversion)
        return false;
    return axes.ConvertSceneUnderRoot(scene, conversion) && unit.ConvertSceneUnderRoot(scene, conversion, options);
}
