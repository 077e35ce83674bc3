/*
 * Gathers nodes below a root, and for each one collected also the curve nodes of its local
 * translation, rotation and scaling. CollectFromScene passes the scene's root node to
 * CollectChildren, which handles the first level itself and hands deeper nodes to Visit. Both test
 * for exclusion before collecting. The result lists are shared by these calls and are not cleared
 * between them, so a second walk with the same collector appends to the first.
 */
#include "scene/deformation/conversion_node_collector.h"

#include "foundation/text.h"
#include "object/object_filter.h"
#include "scene/animation/anim_stack.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"

bool ConversionNodeCollector::IsExcluded(const FbxNode* node, int32_t excludedCount, const int32_t* excluded)
{
    if (!excluded || excludedCount <= 0)
        return false;
    // A node without a default attribute has no type to compare, so it is never excluded.
    const FbxNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute)
        return false;
    const int32_t type = attribute->GetAttributeType();
    for (int32_t i = 0; i < excludedCount; ++i)
        if (excluded[i] == type)
            return true;
    return false;
}

void ConversionNodeCollector::CollectFromScene(FbxScene* scene, int32_t mode, int32_t excludedCount,
                                               const int32_t* excluded)
{
    if (scene)
        CollectChildren(scene->RootNode(), mode, excludedCount, excluded);
}

void ConversionNodeCollector::CollectChildren(FbxNode* root, int32_t mode, int32_t excludedCount,
                                              const int32_t* excluded)
{
    root_ = root;
    if (!root)
        return;
    const int32_t count = root->GetChildCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxNode* child = root->GetChild(i);
        if (!child)
            continue;
        // In this mode the child is only a way to the level below: it is not collected itself.
        if (mode == kModeGrandchildren) {
            const int32_t grandchildren = child->GetChildCount();
            for (int32_t j = 0; j < grandchildren; ++j)
                if (FbxNode* grandchild = child->GetChild(j))
                    Visit(grandchild, mode, excludedCount, excluded);
            continue;
        }
        if (IsExcluded(child, excludedCount, excluded))
            continue;
        if (nodes_.Add(child) < 0)
            return;
        CollectCurveNodes(child);
        if (mode == kModeRecursive) {
            const int32_t grandchildren = child->GetChildCount();
            for (int32_t j = 0; j < grandchildren; ++j)
                if (FbxNode* grandchild = child->GetChild(j))
                    Visit(grandchild, mode, excludedCount, excluded);
        }
    }
}

void ConversionNodeCollector::Visit(FbxNode* node, int32_t mode, int32_t excludedCount, const int32_t* excluded)
{
    if (!node)
        return;
    // Depth-first in child order, with an explicit stack of (node, next child index).
    struct Frame {
        FbxNode* node;
        int32_t next;
    };
    FbxDynArray<Frame> stack;
    // Returns true when the node was pushed, so that its children get walked. An excluded node is
    // not pushed, which drops its whole subtree.
    auto enter = [&](FbxNode* n) -> bool {
        if (IsExcluded(n, excludedCount, excluded))
            return false;
        // The parent test matters when Visit is called directly on a child of the root, as
        // CollectChildren hands in grandchildren in this mode. A pass-through node is not
        // collected but still goes on the stack.
        const bool passThrough = mode == kModeGrandchildren && (SkipsNode(n) || n->GetParent() == root_);
        if (!passThrough) {
            if (nodes_.Add(n) < 0)
                return false;
            CollectCurveNodes(n);
            if (mode != kModeRecursive && mode != kModeGrandchildren)
                return false;
        }
        return stack.Add(Frame{n, 0}) >= 0;
    };
    if (!enter(node))
        return;
    while (stack.GetCount() > 0) {
        Frame& top = stack[stack.GetCount() - 1];
        if (top.next >= top.node->GetChildCount()) {
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        // The child index is advanced before enter runs, because pushing a frame may move the
        // stack's storage and leave top dangling.
        FbxNode* child = top.node->GetChild(top.next++);
        if (child)
            enter(child);
    }
}

void ConversionNodeCollector::CollectCurveNodes(FbxNode* node)
{
    if (!node)
        return;
    FbxScene* scene = node->GetScene();
    if (!scene)
        return;
    FbxDynArray<FbxText*> names;
    scene->AnimStackNames(names);
    for (FbxText* name : names) {
        if (!name)
            continue;
        // The class filter is what makes the downcast valid.
        auto* stack = static_cast<FbxAnimStack*>(
            scene->RootProperty().SourceObjectByName(FbxObjectFilter::ByClass(FbxAnimStack::ClassId), name->CStr()));
        if (!stack)
            continue;
        if (FbxAnimCurveNode* c = node->lclTranslation.Ref().GetCurveNodeOfStack(stack, false))
            translationCurveNodes_.Add(c);
        if (FbxAnimCurveNode* c = node->lclRotation.Ref().GetCurveNodeOfStack(stack, false))
            rotationCurveNodes_.Add(c);
        if (FbxAnimCurveNode* c = node->lclScaling.Ref().GetCurveNodeOfStack(stack, false))
            scalingCurveNodes_.Add(c);
    }
    // The texts filled in by AnimStackNames belong to this method, so each is deleted before the
    // array that holds them is freed.
    for (FbxText* name : names)
        FbxDeleteText(name);
    names.ArrayFree();
}

bool ConversionNodeCollector::SkipsNode(FbxNode* node) const
{
    if (!node || !node->GetScene())
        return false;
    int32_t inherit = 0;
    node->GetTransformInheritType(inherit);
    return inherit != 2;
}
