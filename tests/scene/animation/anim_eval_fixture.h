/*
 * Builds a scene whose current stack is ready before a test body runs, and gives helpers that fill
 * it. Animate() chains the others: it takes a property and a layer from Layer(), asks for the
 * property's curve node there, and connects one Curve() per channel. Times go in as seconds,
 * through Sec() for keys and At() for evaluation. The scene owns the set-up, so tear-down disposes
 * of it alone.
 */
#pragma once
// Shared set-up of the evaluator tests: a scene with a current stack, layers on demand, and
// curve nodes whose channels hold linear curves.

#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_eval_classic.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve_fixture.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <initializer_list>
#include <utility>

class AnimEvalTest : public KFCurveTest {
protected:
    void SetUp() override
    {
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        stack_ = FbxAnimStack::CreateInContainer(scene_, "Take");
        ASSERT_NE(stack_, nullptr);
        scene_->SetCurrentAnimStack(stack_);
        evaluator_ = scene_->Evaluator();
        ASSERT_NE(evaluator_, nullptr);
    }
    void TearDown() override
    {
        // Tear-down also runs after a failed assertion in SetUp(), when scene_ may still be null.
        if (scene_)
            scene_->Dispose(true);
    }

    FbxAnimLayer* Layer(const char* name = "Layer")
    {
        // Made in the scene, then joined to stack_, so a test that wants a layer in another stack
        // has to do both steps itself.
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, name);
        stack_->AddMember(layer);
        return layer;
    }

    FbxNode* Node(const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        (parent ? parent : scene_->RootNode())->AddChild(node);
        return node;
    }

    // A curve of linear keys (seconds, value).
    FbxAnimCurve* Curve(std::initializer_list<std::pair<double, float>> keys)
    {
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
        for (const auto& [t, v] : keys)
            curve->GetKFCurve()->KeyAdd(Sec(t), KeyOf(Sec(t), v, KFCURVE_INTERPOLATION_LINEAR));
        return curve;
    }

    // The property's curve node in the layer, each channel holding the value constantly.
    FbxAnimCurveNode* Animate(const FbxPropertyRef& property, FbxAnimLayer* layer, std::initializer_list<float> values)
    {
        // True asks for a curve node to be made if there is none; a property that can't be
        // animated still gives null.
        FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        if (!curveNode)
            return nullptr;
        int32_t channel = 0;
        // Equal keys at 0 and 10 seconds make the value the same at whatever time between them a
        // test picks.
        for (float v : values)
            curveNode->ConnectToChannel(Curve({{0.0, v}, {10.0, v}}), channel++);
        return curveNode;
    }

    static FbxTimeValue At(double seconds) { return FbxTimeValue(Sec(seconds)); }

    FbxScene* scene_ = nullptr;
    FbxAnimStack* stack_ = nullptr;
    FbxAnimEvaluator* evaluator_ = nullptr;
};

inline void ExpectXYZ(const FbxVec4& v, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}
