#pragma once
// Small random node trees for the conversion property tests: random translation, rotation,
// scaling, pivots, pre- and post-rotation, rotation orders, inherit types, and on request linear
// animation of translation, rotation and scaling.

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace random_tree {

inline FbxTimeValue Seconds(double s)
{
    return FbxTimeValue(std::llround(s * double(FbxTimeValue::kTicksPerSecond)));
}

// Times at which the trees are compared: before, between and after the keys.
inline const double kSampleSeconds[] = {-1.0, 0.0, 0.6, 1.3, 2.0, 3.5};

struct Options {
    bool animate = false;
    // Inherit type "Rrs" among the random ones.
    bool allowRrs = true;
    // Uniform scaling (values and keys): a non-uniform scaling under a rotation makes a
    // scale-shear that the evaluator splits into rotation and scale by Euler extraction, which
    // a turn of the whole tree does not commute with.
    bool uniformScaling = false;
    int maxNodes = 6;
};

class Builder {
public:
    Builder(FbxScene* scene, uint32_t seed) : scene_(scene), rng_(seed) {}

    // A tree of 1..maxNodes nodes under parent; each node hangs from parent or an earlier one.
    std::vector<FbxNode*> Build(FbxNode* parent, const Options& options)
    {
        FbxAnimLayer* layer = nullptr;
        if (options.animate) {
            FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
            layer = FbxAnimLayer::CreateInContainer(scene_, "Base");
            stack->AddMember(layer);
        }
        std::vector<FbxNode*> nodes;
        const int count = std::uniform_int_distribution<int>(1, options.maxNodes)(rng_);
        for (int i = 0; i < count; ++i) {
            FbxNode* node = FbxNode::Create(scene_, ("n" + std::to_string(i)).c_str());
            const int pick = std::uniform_int_distribution<int>(-1, i - 1)(rng_);
            (pick < 0 ? parent : nodes[size_t(pick)])->AddChild(node);
            Randomise(node, options);
            if (layer && Chance(0.6))
                Animate(node, layer, options);
            nodes.push_back(node);
        }
        return nodes;
    }

    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

private:
    FbxVec4 Vector(double lo, double hi) { return FbxVec4(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }
    FbxDouble3 Double3(double lo, double hi) { return FbxDouble3{{Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}}; }

    void Randomise(FbxNode* node, const Options& options)
    {
        node->lclTranslation.Set(Double3(-5.0, 5.0));
        node->lclRotation.Set(Double3(-180.0, 180.0));
        if (options.uniformScaling) {
            const double k = Uniform(0.5, 2.0);
            node->lclScaling.Set(FbxDouble3{{k, k, k}});
        } else {
            node->lclScaling.Set(Double3(0.5, 2.0));
        }
        const int32_t set = FbxNode::kSourcePivot;
        if (Chance(0.7)) {
            node->SetRotationPivot(set, Vector(-2.0, 2.0));
            node->SetRotationOffset(set, Vector(-2.0, 2.0));
            node->SetScalingPivot(set, Vector(-2.0, 2.0));
            node->SetScalingOffset(set, Vector(-2.0, 2.0));
        }
        if (Chance(0.6)) {
            node->SetPreRotation(set, Vector(-90.0, 90.0));
            node->SetPostRotation(set, Vector(-90.0, 90.0));
            node->SetRotationOrder(set, std::uniform_int_distribution<int32_t>(0, 5)(rng_));
        }
        node->SetRotationActive(Chance(0.5));
        node->SetTransformInheritType(std::uniform_int_distribution<int32_t>(0, options.allowRrs ? 2 : 1)(rng_));
        node->UpdatePropertiesFromPivots();
    }

    void Animate(FbxNode* node, FbxAnimLayer* layer, const Options& options)
    {
        struct Range {
            FbxMemberPropertyT<FbxDouble3>* property;
            double lo, hi;
        };
        const Range ranges[] = {{&node->lclTranslation, -5.0, 5.0},
                                {&node->lclRotation, -180.0, 180.0},
                                {&node->lclScaling, 0.5, 2.0}};
        for (const Range& r : ranges) {
            if (!Chance(0.5))
                continue;
            FbxAnimCurveNode* curveNode = FbxAnimCurveNode::CreateTypedCurveNode(r.property->Ref(), scene_);
            layer->AddMember(curveNode);
            r.property->Ref().LinkSource(curveNode);
            const bool same = options.uniformScaling && r.property == &node->lclScaling;
            float values[3] = {float(Uniform(r.lo, r.hi)), float(Uniform(r.lo, r.hi)), float(Uniform(r.lo, r.hi))};
            for (int32_t channel = 0; channel < 3; ++channel) {
                if (!same && !Chance(0.7))
                    continue;
                if (!same)
                    for (float& v : values)
                        v = float(Uniform(r.lo, r.hi));
                FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
                curveNode->ConnectToChannel(curve, channel);
                int32_t index = 0;
                for (double t : {0.0, 1.0, 2.0}) {
                    curve->KeySetAll(index, Seconds(t), values[index], KFCURVE_INTERPOLATION_LINEAR);
                    ++index;
                }
            }
        }
    }

    FbxScene* scene_;
    std::mt19937 rng_;
};

// Global positions of the nodes at every sample time (one time when not animated).
inline std::vector<FbxVec4> GlobalPositions(const std::vector<FbxNode*>& nodes, bool animated)
{
    std::vector<FbxVec4> positions;
    for (double s : kSampleSeconds) {
        if (!animated && s != 0.0)
            continue;
        for (FbxNode* node : nodes)
            positions.push_back(node->EvaluateGlobalTransform(Seconds(s), 0, false, true).GetTranslation());
    }
    return positions;
}

// For failure messages: the node's name, depth and inherit type, with those of its ancestors.
inline std::string Describe(FbxNode* node)
{
    std::string text;
    for (FbxNode* n = node; n && n->GetParent(); n = n->GetParent()) {
        int32_t inherit = 0;
        n->GetTransformInheritType(inherit);
        text += std::string(n->Name()) + "(inherit " + std::to_string(inherit) +
                (n->GetRotationActive() ? ", active" : "") + ") < ";
    }
    return text;
}

// Largest difference relative to the expected magnitude (at least 1).
inline double RelativeError(const FbxVec4& actual, const FbxVec4& expected)
{
    double worst = 0.0;
    for (int i = 0; i < 3; ++i)
        worst = std::max(worst, std::fabs(actual[i] - expected[i]) / std::max(1.0, std::fabs(expected[i])));
    return worst;
}

} // namespace random_tree
