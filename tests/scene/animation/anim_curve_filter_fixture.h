#pragma once
// Shared set-up of the animation-curve filter tests: curves made outside any scene (the filters
// must not need one), and curve nodes on a node of a scene for the node operations.

#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_filters.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/kfcurve_fixture.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <string>
#include <vector>

struct TimedValue {
    double seconds;
    float value;
};

class AnimCurveFilterTest : public KFCurveTest {
protected:
    void SetUp() override
    {
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        node_ = FbxNode::Create(scene_, "node");
        ASSERT_NE(node_, nullptr);
    }
    void TearDown() override
    {
        for (FbxAnimCurve* c : loose_)
            c->Dispose();
        if (scene_)
            scene_->Dispose(true);
    }

    // A curve in no scene with keys (seconds, value) of one kind.
    FbxAnimCurve* Loose(std::initializer_list<TimedValue> keys, uint32_t kind = KFCURVE_INTERPOLATION_LINEAR)
    {
        FbxAnimCurve* curve = FbxAnimCurve::Create(manager_, "");
        loose_.push_back(curve);
        for (const TimedValue& k : keys)
            AddKey(curve, Sec(k.seconds), k.value, kind);
        return curve;
    }
    FbxAnimCurve* Loose() { return Loose({}); }

    static void AddKey(FbxAnimCurve* curve, int64_t time, float value, uint32_t kind = KFCURVE_INTERPOLATION_LINEAR,
                       uint32_t mode = KFCURVE_TANGENT_AUTO)
    {
        curve->GetKFCurve()->KeyAdd(time, KeyOf(time, value, kind, kind == KFCURVE_INTERPOLATION_CUBIC ? mode : 0));
    }

    // A curve node for the node's property with one scene curve per listed channel.
    FbxAnimCurveNode* NodeFor(const char* property, std::vector<std::vector<TimedValue>> channels)
    {
        FbxAnimCurveNode* cn = FbxAnimCurveNode::CreateTypedCurveNode(node_->FindProperty(property), scene_);
        EXPECT_NE(cn, nullptr);
        for (size_t c = 0; cn && c < channels.size(); ++c) {
            FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
            for (const TimedValue& k : channels[c])
                AddKey(curve, Sec(k.seconds), k.value);
            EXPECT_TRUE(cn->ConnectToChannel(curve, static_cast<int32_t>(c)));
        }
        return cn;
    }

    static std::vector<int64_t> Times(FbxAnimCurve* c)
    {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < c->KeyGetCount(); ++i)
            out.push_back(c->KeyGetTime(i).Get());
        return out;
    }
    static std::vector<float> Values(FbxAnimCurve* c)
    {
        std::vector<float> out;
        for (int32_t i = 0; i < c->KeyGetCount(); ++i)
            out.push_back(c->KeyGetValue(i));
        return out;
    }
    static std::string Message(const FbxReturnStatus& s) { return s.Message(); }

    FbxScene* scene_ = nullptr;
    FbxNode* node_ = nullptr;
    std::vector<FbxAnimCurve*> loose_;
};
