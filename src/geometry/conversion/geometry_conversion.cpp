// GeometryConversion: the triangulation entry and its dispatch by attribute type, where a result
// goes on the nodes, the blend-shape carry-over and removal, and the bad-mesh sweep.

#include "geometry/conversion/geometry_conversion.h"

#include "object/object_filter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

namespace {

// Gives null both for a null object and for one that is not a geometry. CopyBlendShapeAnimation
// and RemoveBlendShapes return at once on null, so callers pass the result straight on.
FbxGeometry* AsGeometry(FbxObject* object)
{
    return object && object->Is<FbxGeometry>() ? static_cast<FbxGeometry*>(object) : nullptr;
}

FbxBlendShape* BlendShapeOf(FbxGeometry* geometry, int32_t index)
{
    // The cast relies on the type argument: the index counts blend shapes only, not all deformers
    // of the geometry.
    return static_cast<FbxBlendShape*>(geometry->GetDeformer(index, FbxBlendShape::kDeformerType, nullptr));
}

// The channel's "DeformPercent" curve on the layer, made when missing.
FbxAnimCurve* PercentCurve(FbxBlendShapeChannel* channel, FbxAnimLayer* layer)
{
    const FbxPropertyRef percent(channel->deformPercent);
    FbxAnimCurveNode* node = percent.GetCurveNode(layer, true);
    // The curve is asked for under the curve node's own name, so the node has to exist first. On
    // null the caller copies the plain percent value instead.
    return node ? percent.GetCurve(layer, node->Name(), nullptr, true) : nullptr;
}

// The nodes that hold the attribute, in connection order, taken before any of them changes.
void CollectNodes(FbxNodeAttribute* attribute, FbxDynArray<FbxNode*>& nodes)
{
    const int32_t count = attribute->GetNodeCount();
    for (int32_t i = 0; i < count; ++i)
        if (FbxNode* node = attribute->GetNode(i))
            nodes.Add(node);
}

} // namespace

// The return value has three meanings. The attribute itself means there was nothing to convert:
// already triangles, or a type not handled here. Null means a null argument, an unusable mesh or a
// failed conversion, and the nodes are then left as they were. Anything else is a new attribute
// already placed on the nodes; with replace set, the old one has been disposed by then and the
// caller's pointer to it must not be used.
FbxNodeAttribute* GeometryConversion::Triangulate(FbxNodeAttribute* attribute, bool replace, bool byIndex)
{
    if (!attribute)
        return nullptr;
    FbxNodeAttribute* result = nullptr;
    switch (attribute->GetAttributeType()) {
    case FbxAttributeMesh: {
        // The type value alone does not prove the class, and the static cast below needs that
        // proof.
        if (!attribute->Is<FbxMesh>())
            return attribute;
        FbxMesh* mesh = static_cast<FbxMesh*>(attribute);
        if (mesh->IsTriangleMesh())
            return attribute;
        // Any corner outside the control points counts as bad, not only -1: the cut would carry
        // it into the triangles.
        if (mesh->GetControlPointsCount() == 0 || mesh->GetBadPolygonCount() > 0)
            return nullptr;
        FbxMesh* triangles = byIndex ? TriangulateMeshByIndex(mesh) : TriangulateMesh(mesh);
        // The new mesh takes the polygon layout from the source while the source still exists;
        // with replace it is disposed further down.
        if (triangles)
            triangles->SetSourcePolygonLayout(*mesh);
        result = triangles;
        break;
    }
    case FbxAttributeNurbs:
        if (!attribute->Is<FbxNurbs>())
            return attribute;
        result = TessellateNurbs(static_cast<FbxNurbs*>(attribute));
        break;
    case FbxAttributePatch:
        if (!attribute->Is<FbxPatch>())
            return attribute;
        result = TessellatePatch(static_cast<FbxPatch*>(attribute));
        break;
    case FbxAttributeNurbsSurface: {
        if (!attribute->Is<FbxNurbsSurface>())
            return attribute;
        // Through a NURBS made for the purpose, thrown away once tessellated.
        FbxNurbs* nurbs = ConvertNurbsSurfaceToNurbs(static_cast<FbxNurbsSurface*>(attribute));
        if (!nurbs)
            return nullptr;
        result = TessellateNurbs(nurbs);
        // Runs whether or not the tessellation succeeded, so the intermediate NURBS does not
        // outlive a failure.
        DisposeGeometryCopy(nurbs);
        break;
    }
    default:
        return attribute;
    }
    if (!result)
        return nullptr;
    // Has to come before the replace step, which strips the old geometry of the blend shapes and
    // curves read here. An attribute outside a scene has no animation stacks to go through.
    if (attribute->GetScene())
        CopyBlendShapeAnimation(attribute->GetScene(), AsGeometry(attribute), AsGeometry(result));
    // The nodes are found through the old attribute's own connections, so this must run before it
    // is disposed.
    ReplaceAttributeOnNodes(attribute, result, replace);
    if (replace) {
        RemoveBlendShapes(AsGeometry(attribute), true);
        attribute->Dispose();
    }
    return result;
}

// With replace the result takes the old attribute's place; without it both stay on the node.
// Either way the result becomes the node's default attribute.
void GeometryConversion::ReplaceAttributeOnNodes(FbxNodeAttribute* old, FbxNodeAttribute* result, bool replace)
{
    if (!old || !result)
        return;
    // Removing the attribute from a node shortens the list being read, so the nodes are copied out
    // first.
    FbxDynArray<FbxNode*> nodes;
    CollectNodes(old, nodes);
    for (FbxNode* node : nodes) {
        if (replace)
            node->RemoveNodeAttribute(old);
        node->AddNodeAttribute(result);
        // The index is looked up after the add, since the removal above may have shifted the
        // positions.
        node->SetDefaultNodeAttributeIndex(node->GetNodeAttributeIndex(result));
    }
}

// One failed attribute does not stop the run: the others are still converted and the return value
// is false. A scene without attributes gives true.
bool GeometryConversion::TriangulateScene(FbxScene* scene, bool replace, bool byIndex)
{
    if (!scene)
        return false;
    const FbxObjectFilter attributes = FbxObjectFilter::ByClass(FbxNodeAttribute::ClassId);
    // A fixed list, because Triangulate creates and disposes attributes while the loop runs. New
    // results are therefore not visited.
    FbxDynArray<FbxNodeAttribute*> list;
    const int32_t count = scene->RootProperty().SourceObjectCount(attributes);
    for (int32_t i = 0; i < count; ++i)
        if (FbxObject* object = scene->RootProperty().SourceObjectAt(attributes, i))
            list.Add(static_cast<FbxNodeAttribute*>(object));
    // Destination counts before any conversion, index for index with the list. Filled only for
    // replace, the only case that reads them.
    FbxDynArray<int32_t> destinations;
    if (replace)
        for (FbxNodeAttribute* attribute : list)
            destinations.Add(attribute->DestinationObjectCount());
    bool all = true;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        FbxNodeAttribute* attribute = list[i];
        FbxNodeAttribute* result = Triangulate(attribute, replace, byIndex);
        if (!result) {
            all = false;
            continue;
        }
        // Left-overs of earlier replacements (target shapes whose channel went with an old
        // mesh): no sources, at most one holder left, fewer than before.
        if (replace && result == attribute && attribute->SourceObjectCount() == 0) {
            const int32_t now = attribute->DestinationObjectCount();
            // For example, a shape that started with 2 destinations and now has 1 passes both
            // tests and is disposed. One that had 1 from the start fails 1 < 1 and stays, since no
            // replacement here took a holder from it.
            if (now <= 1 && now < destinations[i])
                attribute->Dispose();
        }
    }
    return all;
}

// Pairs shapes and channels of the two geometries by index and creates those the new one lacks.
// What the first layer creates is found again by index on later layers, so it is not made twice.
void GeometryConversion::CopyBlendShapeAnimation(FbxScene* scene, FbxGeometry* oldGeometry, FbxGeometry* newGeometry)
{
    if (!scene || !oldGeometry || !newGeometry)
        return;
    const int32_t stackCount = scene->MemberCountOf<FbxAnimStack>();
    for (int32_t s = 0; s < stackCount; ++s) {
        FbxAnimStack* stack = scene->MemberAtOf<FbxAnimStack>(s);
        const int32_t layerCount = stack ? stack->MemberCountOf<FbxAnimLayer>() : 0;
        for (int32_t l = 0; l < layerCount; ++l) {
            FbxAnimLayer* layer = stack->MemberAtOf<FbxAnimLayer>(l);
            if (!layer)
                continue;
            const int32_t shapeCount = oldGeometry->GetDeformerCount(FbxBlendShape::kDeformerType);
            for (int32_t j = 0; j < shapeCount; ++j) {
                FbxBlendShape* oldShape = BlendShapeOf(oldGeometry, j);
                if (!oldShape)
                    continue;
                FbxBlendShape* newShape = BlendShapeOf(newGeometry, j);
                if (!newShape) {
                    newShape = FbxBlendShape::Create(manager_, oldShape->Name());
                    if (!newShape || newGeometry->AddDeformer(newShape) < 0)
                        continue;
                    // AddDeformer appends; the new one is the last blend shape.
                    newShape = BlendShapeOf(newGeometry, newGeometry->GetDeformerCount(FbxBlendShape::kDeformerType) - 1);
                    if (!newShape)
                        continue;
                }
                const int32_t channelCount = oldShape->GetBlendShapeChannelCount();
                for (int32_t k = 0; k < channelCount; ++k) {
                    FbxBlendShapeChannel* oldChannel = oldShape->GetBlendShapeChannel(k);
                    if (!oldChannel)
                        continue;
                    FbxBlendShapeChannel* newChannel = newShape->GetBlendShapeChannel(k);
                    if (!newChannel) {
                        newChannel = FbxBlendShapeChannel::Create(manager_, oldChannel->Name());
                        if (!newChannel || !newShape->AddBlendShapeChannel(newChannel))
                            continue;
                        newChannel = newShape->GetBlendShapeChannel(newShape->GetBlendShapeChannelCount() - 1);
                        if (!newChannel)
                            continue;
                    }
                    // The false keeps the lookup from adding a curve to the old geometry. Without
                    // an old curve, or if the new one cannot be made, the channel gets the fixed
                    // percent value instead.
                    FbxAnimCurve* oldCurve = oldGeometry->GetShapeChannel(j, k, layer, false);
                    FbxAnimCurve* newCurve = oldCurve ? PercentCurve(newChannel, layer) : nullptr;
                    if (oldCurve && newCurve)
                        newCurve->Copy(*oldCurve);
                    else
                        newChannel->deformPercent.Set(oldChannel->deformPercent.Get());
                }
            }
        }
    }
}

// Works from the inside out: curves, curve nodes, channels, then the shape. Each loop takes index
// 0 again and ends only because the disposed object leaves its owner's list. With disposeCurves
// false the curves are just disconnected, while their nodes still go.
void GeometryConversion::RemoveBlendShapes(FbxGeometry* geometry, bool disposeCurves)
{
    if (!geometry)
        return;
    const FbxObjectFilter curveNodes = FbxObjectFilter::ByClass(FbxAnimCurveNode::ClassId);
    while (FbxBlendShape* shape = BlendShapeOf(geometry, 0)) {
        while (FbxBlendShapeChannel* channel = shape->GetBlendShapeChannel(0)) {
            const FbxPropertyRef percent(channel->deformPercent);
            while (percent.SourceObjectCount(curveNodes) > 0) {
                auto* node = static_cast<FbxAnimCurveNode*>(percent.SourceObjectAt(curveNodes, 0));
                // The count would stay above zero here, so going on would loop forever.
                if (!node)
                    break;
                for (int32_t c = 0; c < node->GetChannelCount(); ++c) {
                    // Disconnecting shortens the channel's curve list, so the curves are gathered
                    // before the first one is detached.
                    FbxDynArray<FbxAnimCurve*> curves;
                    for (int32_t i = 0; i < node->GetCurveCount(c); ++i)
                        if (FbxAnimCurve* curve = node->GetCurve(c, i))
                            curves.Add(curve);
                    for (FbxAnimCurve* curve : curves) {
                        node->DisconnectFromChannel(curve, c);
                        // Tested after the disconnect, so this channel no longer counts. A curve
                        // that still has sources, or two or more destinations, is kept for its
                        // other holders.
                        if (disposeCurves && curve->SourceObjectCount() == 0 && curve->DestinationObjectCount() <= 1)
                            curve->Dispose();
                    }
                }
                node->Dispose();
            }
            channel->Dispose();
        }
        shape->Dispose();
    }
}

// Lists nodes whose mesh has bad polygons, parents before their children, and also disposes the
// meshes that are beyond use. The output is cleared first, so a null scene gives an empty list.
void GeometryConversion::CollectBadMeshNodes(FbxScene* scene, FbxDynArray<FbxNode*>& nodes)
{
    nodes.Clear();
    if (!scene || !scene->RootNode())
        return;
    // Explicit stack: files decide how deep the tree is. Children go on in reverse so that they
    // come off in index order.
    FbxDynArray<FbxNode*> stack;
    stack.Add(scene->RootNode());
    while (!stack.IsEmpty()) {
        FbxNode* node = stack[stack.GetCount() - 1];
        stack.RemoveAt(stack.GetCount() - 1);
        FbxMesh* mesh = node->GetMesh();
        if (mesh && mesh->GetBadPolygonCount() > 0) {
            // Polygon sizes 4 and 2 make the mesh broken at the second polygon, and it is
            // disposed. With sizes 4 and 3 the fault lies elsewhere, such as in a corner index,
            // and the mesh is kept. The node is listed in both cases, so a listed node may no
            // longer have its mesh.
            bool broken = mesh->GetPolygonCount() == 0;
            for (int32_t p = 0; p < mesh->GetPolygonCount() && !broken; ++p)
                broken = mesh->GetPolygonSize(p) < 3;
            if (broken)
                mesh->Dispose();
            nodes.Add(node);
        }
        for (int32_t i = node->GetChildCount() - 1; i >= 0; --i)
            if (FbxNode* child = node->GetChild(i))
                stack.Add(child);
    }
}
