/*
 * Checks how keyframe curves are created and linked: by factory function, by class id through the
 * manager, and with a holder or container. Each creation route must give an empty
 * FbxAnimCurveKFCurve, even when the base class was asked for. The linking tests then follow the
 * source and destination connections and show that a curve made with a holder outlives it.
 */
#include "scene/animation/anim_curve.h"

#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/kfcurve_fixture.h"

using AnimCurveTest = KFCurveTest;

TEST_F(AnimCurveTest, CurvesMadeByClassAreKeyframeCurves)
{
    const FbxClassId byFbxType = manager_->FindClassByFbxType("AnimationCurve", "");
    struct Case {
        const char* what;
        FbxObject* object;
    };
    const Case cases[] = {
        {"FbxAnimCurve::Create", FbxAnimCurve::Create(manager_, "a")},
        {"by class", manager_->CreateObjectOfClass(FbxAnimCurve::ClassId, "b")},
        {"by FBX type", manager_->CreateObjectOfClass(byFbxType, "c")},
        {"FbxAnimCurveKFCurve::Create", FbxAnimCurveKFCurve::Create(manager_, "d")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.object, nullptr);
        // The cast proves the concrete type of the object, and the class id check below proves
        // that it also reports the derived class rather than the base.
        auto* curve = dynamic_cast<FbxAnimCurveKFCurve*>(c.object);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(c.object->GetClassId(), FbxAnimCurveKFCurve::ClassId);
        EXPECT_TRUE(c.object->Is<FbxAnimCurve>());
        EXPECT_STREQ(c.object->NamePrefix(), "AnimCurve::");
        EXPECT_NE(curve->GetKFCurve(), nullptr);
        EXPECT_EQ(curve->KeyGetCount(), 0);
    }
    EXPECT_STREQ(manager_->FindClass("FbxAnimCurveKFCurve").GetNamePrefix(), "AnimCurve::");
    // The four objects were created together in the table, so they are disposed of after the last
    // case has been checked.
    for (const Case& c : cases)
        c.object->Dispose();
}

TEST_F(AnimCurveTest, CreateAndConnectLinksTheCurveAsASource)
{
    FbxObject* holder = FbxObject::CreateInManager(manager_, "holder");
    ASSERT_NE(holder, nullptr);
    FbxAnimCurve* curve = FbxAnimCurve::CreateAndConnect(holder, "curve");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(holder->SourceObjectCount(), 1);
    EXPECT_EQ(holder->SourceObjectAt(0), curve);
    // Without a holder no curve comes back, rather than one left unconnected.
    EXPECT_EQ(FbxAnimCurve::CreateAndConnect(nullptr, "none"), nullptr);

    // The curve is in no container: disposing of the holder leaves it alive.
    holder->Dispose();
    // Disposing of the holder also removed the link from the curve's side, so the curve is left
    // with no destination and still needs its own disposal.
    EXPECT_EQ(curve->DestinationObjectCount(), 0);
    curve->Dispose();
}

TEST_F(AnimCurveTest, CreateInContainerNeedsAContainerWithAManager)
{
    // A null container offers no manager to create the curve in, so the result is null.
    EXPECT_EQ(FbxAnimCurveKFCurve::CreateInContainer(nullptr, "x"), nullptr);
    FbxObject* container = FbxObject::CreateInManager(manager_, "container");
    ASSERT_NE(container, nullptr);
    FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(container, "x");
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(container->SourceObjectAt(0), curve);
    curve->Dispose();
    container->Dispose();
}
