#pragma once
// Shared set-up of the legacy curve-node tests: owning pointers and small tree builders on top of
// the keyframe-curve fixture.

#include "scene/animation/curve_node.h"
#include "scene/animation/kfcurve_fixture.h"

#include <memory>
#include <vector>

struct NodeDeleter {
    void operator()(CurveNode* n) const { CurveNode::Delete(n); }
};
using NodePtr = std::unique_ptr<CurveNode, NodeDeleter>;

inline const CurveNodeType* TypeOf(const char* name)
{
    return CurveNodeTypeRegistry::Find(name);
}

// A typed node ("Lcl Translation" and the like) whose channels all have empty curves.
inline NodePtr TypedNode(const char* type, const char* name)
{
    NodePtr n(CurveNode::CreateTyped(TypeOf(type), name));
    n->CreateMissingCurves();
    return n;
}

// Sets key (seconds, value) on channel i of the node.
inline void Key(CurveNode* node, int32_t channel, double seconds, float value,
                uint32_t interpolation = KFCURVE_INTERPOLATION_LINEAR)
{
    KFCurve* c = channel < 0 ? node->GetCurve() : node->GetChild(channel)->GetCurve();
    c->KeyAdd(Sec(seconds), KeyOf(Sec(seconds), value, interpolation, interpolation == KFCURVE_INTERPOLATION_CUBIC ? KFCURVE_TANGENT_AUTO : 0));
}

// Default values of the channels (no keys: the curve's value everywhere).
inline void Defaults(CurveNode* node, std::initializer_list<double> values)
{
    int32_t i = 0;
    for (double v : values)
        node->GetChild(i++)->GetCurve()->SetDefaultValue(static_cast<float>(v));
}

inline std::vector<int32_t> LayerIds(const CurveNode* node)
{
    std::vector<int32_t> ids;
    for (const CurveNode* n = node; n; n = n->GetNextLayer())
        ids.push_back(n->GetLayerId());
    return ids;
}

// Records destruction (change flag 2) of the nodes it is registered on.
struct DestroyWatch {
    int destroyed = 0;
    static void Callback(CurveNode*, CurveNodeCallbackRecord* record, void* data)
    {
        if (record->pendingFlags & kCurveNodeChangeDestroyed)
            ++static_cast<DestroyWatch*>(data)->destroyed;
    }
};
