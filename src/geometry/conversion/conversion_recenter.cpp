// GeometryConversion: re-centring a scene under one new node, leaving every geometry and every
// existing node's transform as it was.

#include "geometry/conversion/geometry_conversion.h"

#include "foundation/time.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cmath>

bool GeometryConversion::RecenterScene(FbxScene* scene, double threshold)
{
    FbxNode* root = scene ? scene->RootNode() : nullptr;
    if (!root || root->GetChildCount() == 0)
        return false;
    FbxVec4 minimum, maximum, centre;
    if (!scene->ComputeBoundingBox(minimum, maximum, centre, false, FbxTimeValue::Infinite()))
        return false;
    const double distance = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    // Also refuses a NaN centre: nothing sensible to move by.
    if (!(threshold <= distance))
        return false;
    FbxNode* top = FbxNode::Create(scene, "Re-center Root Node");
    if (!top)
        return false;
    FbxDouble3 move;
    for (int32_t k = 0; k < 3; ++k)
        move[k] = -centre[k];
    top->lclTranslation.Set(move);
    FbxDynArray<FbxNode*> children;
    const int32_t count = root->GetChildCount();
    for (int32_t i = 0; i < count; ++i)
        if (FbxNode* child = root->GetChild(i))
            children.Add(child);
    for (FbxNode* child : children) {
        root->RemoveChild(child);
        top->AddChild(child);
    }
    root->AddChild(top);
    return true;
}
