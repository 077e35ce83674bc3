// Look-ups that several FBX 6 record writers share: which node attributes are written as
// objects of their own, instance-depth order, and small counts.

#include "fileio/fbx/layer_names.h"
#include "fileio/fbx/v6/writer.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/deformation/blend_shape.h"
#include "scene/document.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

#include <algorithm>

bool IsOtherGeometry(const FbxObject* object)
{
    // Both class tests must hold before the three exclusions matter; null gives false.
    return object && object->Is<FbxNodeAttribute>() && object->Is<FbxGeometry>() && !object->Is<FbxMesh>() &&
           !object->Is<FbxPatch>() && !object->Is<FbxNurbs>();
}

bool IsWrittenAsOwnObject(const FbxObject* object)
{
    // Null and anything that is not a node attribute answer true, so a caller that needs a real
    // object must test for null itself.
    if (!object || !object->Is<FbxNodeAttribute>())
        return true;
    // An attribute attached to no node has no node record to be written within, so it gets its
    // own. An attached one does so only if it is a geometry other than mesh, patch or NURBS.
    return !static_cast<const FbxNodeAttribute*>(object)->GetNode(0) || IsOtherGeometry(object);
}

FbxNode* NodeDestinationAt(const FbxObject* object, int32_t n)
{
    if (!object || n < 0)
        return nullptr;
    for (int32_t i = 0, count = object->DestinationObjectCount(); i < count; ++i) {
        FbxObject* destination = object->DestinationObjectAt(i);
        // The class test comes first, so n drops only for nodes. With n = 1 and destinations
        // scene, A, B, the scene leaves n alone, A takes it to 0 and B is returned.
        if (destination && destination->Is<FbxNode>() && n-- == 0)
            return static_cast<FbxNode*>(destination);
    }
    return nullptr;
}

int32_t SceneBlendShapeCount(const FbxScene* scene)
{
    int32_t count = 0;
    // A null scene makes the bound 0, so the result is 0. Only objects connected directly to the
    // scene are looked at.
    for (int32_t i = 0, n = scene ? scene->SourceObjectCount() : 0; i < n; ++i) {
        const FbxObject* object = scene->SourceObjectAt(i);
        count += object && object->Is<FbxBlendShape>() ? 1 : 0;
    }
    return count;
}

int32_t DocumentNodeAttributeCount(const FbxDocument* document)
{
    int32_t count = 0;
    for (int32_t i = 0, n = document ? document->SourceObjectCount() : 0; i < n; ++i) {
        const FbxObject* object = document->SourceObjectAt(i);
        count += object && object->Is<FbxNodeAttribute>() ? 1 : 0;
    }
    return count;
}

FbxPropertyRef RootSourcePropertyAt(const FbxObject* object, int32_t n)
{
    // The null test must precede the count, which dereferences the object. An index out of range
    // gives an invalid reference.
    if (!object || n < 0 || n >= object->RootProperty().SourcePropertyCount())
        return FbxPropertyRef();
    return object->RootProperty().SourcePropertyAt(n);
}

int32_t CompareDepthKeys(int32_t a, int32_t b)
{
    // Compared rather than subtracted, as a difference could overflow for keys far apart.
    return a < b ? -1 : (a > b ? 1 : 0);
}

void SortByInstanceDepth(std::vector<FbxObject*>& objects)
{
    // The key of an object is its instance-chain length: every source has a smaller key than its
    // instances. A stable sort keeps objects of equal depth in source order.
    std::vector<std::pair<int32_t, FbxObject*>> keyed;
    keyed.reserve(objects.size());
    // Each depth is worked out once here, not again at every comparison. Depths 1, 0, 1, 0 for A,
    // B, C, D give the order B, D, A, C.
    for (FbxObject* object : objects)
        keyed.emplace_back(GetParentDepth(object), object);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return CompareDepthKeys(a.first, b.first) < 0; });
    for (size_t i = 0; i < keyed.size(); ++i)
        objects[i] = keyed[i].second;
}

bool Fbx6FileWriter::IsAnimatedInLayer(const FbxObject* object, FbxAnimLayer* layer) const
{
    if (!object || !layer)
        return false;
    // False asks for an existing curve node only, so the test adds nothing to the scene. A curve
    // node alone does not count as animation: some channel's first curve must hold a key. Further
    // curves on a channel are not examined.
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        const FbxAnimCurveNode* node = p.GetCurveNode(layer, false);
        if (!node)
            continue;
        for (int32_t c = 0, n = node->GetChannelCount(); c < n; ++c) {
            FbxAnimCurve* curve = node->GetCurve(c, 0);
            if (curve && curve->KeyGetCount() > 0)
                return true;
        }
    }
    return false;
}
