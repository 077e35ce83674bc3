// A node's pivots, limits and rotation order through the FBX 5 writer (ASCII and binary) and
// reader: what a program sets as properties comes back as properties and in the pivot set and
// limit records; a Euler order the format has no record for is written in XYZ order with the
// same global transform, or named in the write's warning when curves animate the rotation. The
// read scene written again gives the same records.
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"

#include "object/property_ref.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/node/limits_utility.h"
#include "scene/node/null.h"
#include "scene/node/pivot_set.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using V3 = std::array<double, 3>;

FbxNode* AddNode(FbxScene* scene, const char* name)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    node->SetNodeAttribute(FbxNull::Create(static_cast<FbxObject*>(scene), ""));
    scene->RootNode()->AddChild(node);
    return node;
}

void Set(FbxObject* object, const char* property, const V3& v)
{
    object->FindProperty(property).SetVector3(FbxDouble3{{v[0], v[1], v[2]}});
}

V3 Get(const FbxObject* object, const char* property)
{
    const FbxDouble3 d = object->FindProperty(property).GetVector3();
    return {d[0], d[1], d[2]};
}

V3 Xyz(const FbxVec4& v)
{
    return {v[0], v[1], v[2]};
}

// The limits of one kind as properties ("Translation", "Rotation" or "Scaling").
struct KindCase {
    const char* kind;
    bool axes; // every minimum and maximum axis flag on, else all off
    V3 minimum;
    V3 maximum;
};

struct NodeCase {
    const char* name;
    std::vector<KindCase> limits;
    V3 preRotation, postRotation, rotationOffset, rotationPivot, scalingPivot;
    int32_t rotationOrder;
};

// In name order: the reader puts the root's children in that order, and the second write
// follows it.
const NodeCase kCases[] = {
    // Rotation limits without pre-rotation, scaling with a maximum only.
    {"Bounded", {{"Rotation", true, {0, -45, 0}, {0, 45, 90}}, {"Scaling", true, {1, 1, 1}, {4, 1, 1}}},
     {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0},
    {"Limited",
     {{"Translation", true, {-1, -2, -3}, {4, 5, 6}},
      {"Rotation", true, {-10, -20, -30}, {10, 20, 30}},
      {"Scaling", true, {0.5, 0.25, 1}, {2, 3, 1}}},
     {10, 20, 30},
     {5, 0, -5},
     {1, 2, 3},
     {0.5, 0, 0},
     {0, 1, 0},
     0},
    // Active without bounds: the minimum alone differs from its neutral value.
    {"Open", {{"Translation", false, {1, 0, 0}, {0, 0, 0}}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
     {0, 0, 0}, 0},
    // The spheric order, without rotation limits.
    {"Spheric", {}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}, FbxRotationOrder::kSphericXYZ},
};

void BuildCase(FbxScene* scene, const NodeCase& c)
{
    FbxNode* node = AddNode(scene, c.name);
    for (const KindCase& k : c.limits) {
        const std::string kind = k.kind;
        node->FindProperty((kind + "Active").c_str()).Set(true);
        for (const char* bound : {"Min", "Max"})
            for (const char* axis : {"X", "Y", "Z"})
                node->FindProperty((kind + bound + axis).c_str()).Set(k.axes);
        Set(node, (kind + "Min").c_str(), k.minimum);
        Set(node, (kind + "Max").c_str(), k.maximum);
    }
    Set(node, "PreRotation", c.preRotation);
    Set(node, "PostRotation", c.postRotation);
    Set(node, "RotationOffset", c.rotationOffset);
    Set(node, "RotationPivot", c.rotationPivot);
    Set(node, "ScalingPivot", c.scalingPivot);
    node->FindProperty("RotationOrder").Set(c.rotationOrder);
}

// Every value of the case, as the read node's properties and as its pivot set and limit records.
void ExpectCase(FbxNode* node, const NodeCase& c)
{
    ASSERT_NE(node, nullptr);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get(node, "PreRotation"), c.preRotation);
    EXPECT_EQ(Get(node, "PostRotation"), c.postRotation);
    EXPECT_EQ(Get(node, "RotationOffset"), c.rotationOffset);
    EXPECT_EQ(Get(node, "RotationPivot"), c.rotationPivot);
    EXPECT_EQ(Get(node, "ScalingPivot"), c.scalingPivot);
    EXPECT_EQ(node->FindProperty("RotationOrder").GetInteger(), c.rotationOrder);
    EXPECT_EQ(Xyz(node->GetPreRotation(0)), c.preRotation);
    EXPECT_EQ(Xyz(node->GetPostRotation(0)), c.postRotation);
    EXPECT_EQ(Xyz(node->GetRotationOffset(0)), c.rotationOffset);
    EXPECT_EQ(Xyz(node->GetRotationPivot(0)), c.rotationPivot);
    EXPECT_EQ(Xyz(node->GetScalingPivot(0)), c.scalingPivot);
    int32_t order = -1;
    node->GetRotationOrder(0, order);
    EXPECT_EQ(order, c.rotationOrder);

    LimitsUtility limits(node);
    const char* const kinds[3] = {"Translation", "Rotation", "Scaling"};
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(kinds[k]);
        const KindCase* expected = nullptr;
        for (const KindCase& kc : c.limits)
            if (std::string(kc.kind) == kinds[k])
                expected = &kc;
        const std::string kind = kinds[k];
        EXPECT_EQ(node->FindProperty((kind + "Active").c_str()).GetBool(), expected != nullptr);
        EXPECT_EQ(limits.GetAuto(k), expected == nullptr);
        if (!expected)
            continue;
        EXPECT_EQ(limits.GetEnable(k), expected->axes);
        EXPECT_EQ(Xyz(limits.GetMin(k)), expected->minimum);
        EXPECT_EQ(Xyz(limits.GetMax(k)), expected->maximum);
        EXPECT_EQ(Get(node, (kind + "Min").c_str()), expected->minimum);
        EXPECT_EQ(Get(node, (kind + "Max").c_str()), expected->maximum);
        for (const char* bound : {"Min", "Max"})
            for (const char* axis : {"X", "Y", "Z"})
                EXPECT_EQ(node->FindProperty((kind + bound + axis).c_str()).GetBool(), expected->axes)
                    << bound << axis;
    }
}

std::string WriteTemp(const std::string& bytes, int32_t type, int generation)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_node_records_" + std::to_string(::getpid()) + "_" + std::to_string(type) +
                               "_" + std::to_string(generation) + ".fbx"))
                                 .string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

std::string WriteScene(FbxSdkManager* manager, FbxIOSettings* settings, FbxScene* scene, int32_t type,
                       FbxReturnStatus& status)
{
    MemoryByteStream out;
    status.Clear();
    Fbx5FileWriter writer(*manager, nullptr, 0, status);
    writer.SetIOSettings(settings);
    writer.SetFileType(type);
    EXPECT_TRUE(writer.FileCreateOnStream(&out, nullptr)) << status.Message();
    EXPECT_TRUE(writer.Write(scene)) << status.Message();
    EXPECT_TRUE(writer.FileClose()) << status.Message();
    return out.data;
}

// The model records that carry a node's transform: limits, pivots and transform channels.
Dump TransformRecords(const std::string& bytes)
{
    Dump out;
    for (const DumpLine& line : ReadFbx5(bytes).records)
        for (const char* prefix : {"Model/Limits", "Model/Pivots", "Model/Channel/Channel"})
            if (line.path.compare(0, std::string(prefix).size(), prefix) == 0)
                out.push_back(line);
    return out;
}

constexpr double kPi = 3.14159265358979323846;

// p turned by degrees about one axis (0 X, 1 Y, 2 Z), right-handed.
V3 Turn(const V3& p, int axis, double degrees)
{
    const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    V3 r = p;
    r[u] = c * p[u] - s * p[v];
    r[v] = s * p[u] + c * p[v];
    return r;
}

// p turned by Euler angles applied about the fixed axes in the order's sequence ("ZYX": Z first).
V3 TurnEuler(V3 p, const V3& angles, const char* sequence)
{
    for (const char* a = sequence; *a; ++a)
        p = Turn(p, *a - 'X', angles[size_t(*a - 'X')]);
    return p;
}

} // namespace

// Limits, pivots and the spheric order set as properties come back in both forms, as properties
// and in the pivot set and limit records; the read scene written again gives the same records.
TEST(Fbx5NodeRecords, PropertiesReadBackThroughEveryForm)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        for (const NodeCase& c : kCases)
            BuildCase(writer.scene, c);
        FbxReturnStatus status;
        const std::string first = WriteScene(writer.manager, writer.settings, writer.scene, type, status);

        Fbx5ReaderEnv env;
        const std::string path = WriteTemp(first, type, 1);
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        for (const NodeCase& c : kCases)
            ExpectCase(env.Node(c.name), c);

        const std::string second = WriteScene(env.manager, env.settings, env.scene, type, status);
        const Dump a = TransformRecords(first);
        const Dump b = TransformRecords(second);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].path, b[i].path) << i;
            EXPECT_EQ(a[i].values, b[i].values) << a[i].path;
        }
    }
}

// A node turned in Euler order ZYX (active rotation limits) whose rotation no curve animates is
// written in XYZ order, in its channels and its take, and keeps its global transform (computed
// here from the angles); an
// animated node turned in order YZX keeps its angles, and the write's status names it (and only
// it) without failing; a node whose order does not turn it (rotation limits off) keeps its
// angles.
TEST(Fbx5NodeRecords, EulerOrderWrittenAsXYZOrNamed)
{
    const V3 angles = {30, 45, 60};
    const V3 translation = {1, 2, 3};
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        FbxNode* turned = AddNode(writer.scene, "Turned");
        Set(turned, "Lcl Translation", translation);
        Set(turned, "Lcl Rotation", angles);
        turned->FindProperty("RotationOrder").Set(int32_t(5)); // Euler ZYX
        turned->FindProperty("RotationActive").Set(true);
        FbxNode* spun = AddNode(writer.scene, "Spun");
        spun->FindProperty("RotationOrder").Set(int32_t(2)); // Euler YZX
        spun->FindProperty("RotationActive").Set(true);
        FbxNode* idle = AddNode(writer.scene, "Idle");
        Set(idle, "Lcl Rotation", angles);
        idle->FindProperty("RotationOrder").Set(int32_t(5));
        AddNode(writer.scene, "Plain");

        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(writer.scene, "Take");
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(writer.scene, "Base");
        ASSERT_TRUE(stack && layer && stack->AddMember(layer));
        // A curve node without curves only carries the angles into the take.
        FbxAnimCurveNode* still = turned->FindProperty("Lcl Rotation").GetCurveNode(layer, true);
        ASSERT_NE(still, nullptr);
        FbxAnimCurveNode* curveNode = spun->FindProperty("Lcl Rotation").GetCurveNode(layer, true);
        ASSERT_NE(curveNode, nullptr);
        FbxAnimCurve* curve = curveNode->CreateCurve(curveNode->Name(), 0);
        ASSERT_NE(curve, nullptr);
        for (int64_t t : {int64_t(0), FbxTimeValue::kTicksPerSecond})
            (void)curve->GetKFCurve()->KeyAdd(
                t, KFCurve::MakeKeyData(t, t ? 90.0f : 0.0f, KFCURVE_INTERPOLATION_LINEAR, 0, 0, 0, 0,
                                        kKFCurveDefaultWeight, kKFCurveDefaultWeight, 0, 0));

        FbxReturnStatus status;
        const std::string bytes = WriteScene(writer.manager, writer.settings, writer.scene, type, status);
        EXPECT_EQ(status.Code(), FbxReturnStatus::Success);
        EXPECT_STREQ(status.Message(), "Rotation order not kept for animated nodes (read back as Euler XYZ): Spun");
        // The caller's scene is left as it was.
        EXPECT_EQ(Get(turned, "Lcl Rotation"), angles);
        EXPECT_EQ(turned->FindProperty("RotationOrder").GetInteger(), 5);
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(still->GetChannel(c).GetDouble(), angles[size_t(c)]) << c;

        Fbx5ReaderEnv env;
        const std::string path = WriteTemp(bytes, type, 1);
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        FbxNode* read = env.Node("Turned");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->FindProperty("RotationOrder").GetInteger(), 0);
        const FbxAffineMatrix44 global = read->EvaluateGlobalTransform(FbxTimeValue(0));
        for (const V3& p : {V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}, V3{2, -3, 5}}) {
            // The rotation in order ZYX (Z first, about the fixed axes), then the translation.
            const V3 turnedP = TurnEuler(p, angles, "ZYX");
            const FbxVec4 got = global.TransformPoint(FbxVec4(p[0], p[1], p[2], 1.0));
            // Angles travel as floats.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], turnedP[size_t(c)] + translation[size_t(c)], 1e-6) << c;
        }
        // The animated node keeps its curve's angles; the node its order did not turn keeps its
        // own.
        FbxNode* readSpun = env.Node("Spun");
        ASSERT_NE(readSpun, nullptr);
        EXPECT_EQ(Get(readSpun, "Lcl Rotation"), (V3{0, 0, 0}));
        FbxNode* readIdle = env.Node("Idle");
        ASSERT_NE(readIdle, nullptr);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Get(readIdle, "Lcl Rotation")[size_t(c)], angles[size_t(c)], 1e-5) << c;
    }
}

// Seven nodes, one per rotation order, each with pre- and post-rotation, pivots, offsets and
// active rotation limits that do not bound its angles: read back in both forms, every node has
// the global transform the written node had (the file holds no rotation-space flag, so the read
// node's pre- and post-rotation still turn it). A node whose limits were never set keeps every
// limit property's default (no record of a kind: nothing changes).
TEST(Fbx5NodeRecords, EveryRotationOrderKeepsTheGlobalTransform)
{
    const char* const names[7] = {"OrderXYZ", "OrderXZY", "OrderYZX", "OrderYXZ", "OrderZXY", "OrderZYX", "OrderSpheric"};
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        std::vector<FbxAffineMatrix44> written;
        for (int32_t order = 0; order < 7; ++order) {
            FbxNode* node = AddNode(writer.scene, names[order]);
            Set(node, "Lcl Translation", {1, 2, 3});
            Set(node, "Lcl Rotation", {30, 45, 60});
            Set(node, "Lcl Scaling", {1, 2, 0.5});
            Set(node, "PreRotation", {10, 20, 30});
            Set(node, "PostRotation", {5, -15, 25});
            Set(node, "RotationOffset", {0.5, 0, -1});
            Set(node, "RotationPivot", {0, 1, 0});
            Set(node, "ScalingPivot", {0.25, 0, 0});
            node->FindProperty("RotationOrder").Set(order);
            node->FindProperty("RotationActive").Set(true);
            Set(node, "RotationMin", {-180, -180, -180});
            Set(node, "RotationMax", {180, 180, 180});
            node->UpdatePivotsFromProperties();
            written.push_back(node->EvaluateGlobalTransform(FbxTimeValue(0)));
        }
        AddNode(writer.scene, "Unlimited");
        FbxReturnStatus status;
        const std::string bytes = WriteScene(writer.manager, writer.settings, writer.scene, type, status);

        Fbx5ReaderEnv env;
        const std::string path = WriteTemp(bytes, type, 1);
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::filesystem::remove(path);
        for (int32_t order = 0; order < 7; ++order) {
            SCOPED_TRACE(names[order]);
            FbxNode* node = env.Node(names[order]);
            ASSERT_NE(node, nullptr);
            EXPECT_FALSE(node->FindProperty("RotationSpaceForLimitOnly").GetBool());
            const FbxAffineMatrix44 global = node->EvaluateGlobalTransform(FbxTimeValue(0));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(global.GetRow(r)[c], written[size_t(order)].GetRow(r)[c], 1e-5) << r << " " << c;
        }
        FbxNode* unlimited = env.Node("Unlimited");
        ASSERT_NE(unlimited, nullptr);
        for (const char* kind : {"Translation", "Rotation", "Scaling"}) {
            SCOPED_TRACE(kind);
            const std::string k = kind;
            EXPECT_FALSE(unlimited->FindProperty((k + "Active").c_str()).GetBool());
            EXPECT_EQ(Get(unlimited, (k + "Min").c_str()), (V3{0, 0, 0}));
            const double max = k == "Scaling" ? 1.0 : 0.0;
            EXPECT_EQ(Get(unlimited, (k + "Max").c_str()), (V3{max, max, max}));
        }
    }
}
