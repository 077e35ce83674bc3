// Re-centring a scene: one new node above the root's children moves the box centre to the
// origin; geometry and the existing nodes' own transforms stay as they were.

#include "geometry/conversion/geometry_conversion.h"

#include "conversion_fixture.h"

#include "foundation/time.h"

namespace {

class RecenterTest : public ConversionTest {
protected:
    static FbxVec4 World(FbxNode* node)
    {
        return node->EvaluateGlobalTransform(FbxTimeValue::Infinite(), 0, false, true).GetTranslation();
    }
    static FbxDouble3 Vector(double x, double y, double z)
    {
        FbxDouble3 v;
        v[0] = x;
        v[1] = y;
        v[2] = z;
        return v;
    }
    // The box over (-1, -1, -1) .. (1, 1, 1) on node "a" at (10, 0, 0), a child "b" of it at
    // (1, 0, 0), and an empty node "c" at (0, 5, 0): the scene box centre is (10, 0, 0).
    void Build()
    {
        FbxMesh* box = MakeMesh("box", {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, 1}}, {{0, 1, 2}, {0, 2, 3}});
        a_ = MakeNode("a", box);
        a_->lclTranslation.Set(Vector(10, 0, 0));
        b_ = MakeNode("b", nullptr, a_);
        b_->lclTranslation.Set(Vector(1, 0, 0));
        c_ = MakeNode("c");
        c_->lclTranslation.Set(Vector(0, 5, 0));
    }
    FbxNode* a_ = nullptr;
    FbxNode* b_ = nullptr;
    FbxNode* c_ = nullptr;
};

TEST_F(RecenterTest, NewTopNodeMovesTheCentreToTheOrigin)
{
    Build();
    ASSERT_TRUE(GeometryConversion(manager_).RecenterScene(scene_, 5.0));
    FbxNode* root = scene_->RootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    FbxNode* top = root->GetChild(0);
    EXPECT_STREQ(top->Name(), "Re-center Root Node");
    EXPECT_EQ(top->lclTranslation.Get(), Vector(-10, 0, 0));
    ASSERT_EQ(top->GetChildCount(), 2);
    EXPECT_EQ(top->GetChild(0), a_);
    EXPECT_EQ(top->GetChild(1), c_);
    // Every node moved by minus the centre; their own translations and the points did not.
    struct Case {
        FbxNode* node;
        FbxVec4 world;
        FbxDouble3 local;
    };
    for (const Case& c : {Case{a_, {0, 0, 0}, Vector(10, 0, 0)}, Case{b_, {1, 0, 0}, Vector(1, 0, 0)},
                          Case{c_, {-10, 5, 0}, Vector(0, 5, 0)}}) {
        const FbxVec4 world = World(c.node);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(world[k], c.world[k], 1e-12) << c.node->Name() << " " << k;
        EXPECT_EQ(c.node->lclTranslation.Get(), c.local) << c.node->Name();
    }
    EXPECT_EQ(a_->GetMesh()->GetControlPointAt(1), FbxVec4(1, -1, -1));
}

TEST_F(RecenterTest, CentreWithinTheThresholdOrEmptyRootChangesNothing)
{
    EXPECT_FALSE(GeometryConversion(manager_).RecenterScene(scene_, 0.0)) << "empty root";
    EXPECT_EQ(scene_->RootNode()->GetChildCount(), 0);
    Build();
    EXPECT_FALSE(GeometryConversion(manager_).RecenterScene(scene_, 20.0));
    EXPECT_EQ(scene_->RootNode()->GetChildCount(), 2);
    EXPECT_EQ(scene_->RootNode()->GetChild(0), a_);
    // Exactly at the threshold distance the scene is moved.
    EXPECT_TRUE(GeometryConversion(manager_).RecenterScene(scene_, 10.0));
    EXPECT_FALSE(GeometryConversion(manager_).RecenterScene(nullptr, 0.0));
}

} // namespace
