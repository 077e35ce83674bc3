/*
 * Looks through a scene for malformed data and reports what it finds as texts. Validate splits its
 * mask between a cycle search over the node graph and the content checks, which CheckContent hands
 * on to the animation, geometry and global settings methods. Those methods return true for a
 * problem, and Validate turns the combined answer around. Most findings go through Report, which
 * updates the last message, the status and the detail list set by Init. The mesh checks are driven
 * by small constant tables that give each kind of layer element its label, name and reference
 * rule.
 */
#include "scene/scene_check.h"

#include "foundation/ordered_map.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/kfcurve.h"
#include "object/object_filter.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"

#include <cstdio>
#include <new>

namespace {

// Bit 4 passes this filter, but on its own it selects no check in CheckContent.
constexpr int32_t kContentBits = 0x1E; // bits 1-4
constexpr const char* kCycleMessage = "Cycle(s) detected in the scene graph";

FbxText Decimal(int64_t value)
{
    FbxText text;
    text.AppendInt64(value);
    return text;
}

} // namespace

// The three pointers are kept, not copied, so the scene, status and list must outlive the checks.
// status and details may be null; the checks then still return their results.
void FbxSceneCheck::Init(FbxScene* scene, FbxReturnStatus* status, FbxDynArray<FbxText*>* details)
{
    scene_ = scene;
    status_ = status;
    details_ = details;
    message_ = "";
}

// The list stores pointers, so each entry is a fresh copy that outlives message. When Add fails
// nobody else holds the copy, and it is freed here.
void FbxSceneCheck::AppendDetail(const FbxText& message)
{
    if (!details_)
        return;
    FbxText* copy = FbxNewText(message.CStr());
    if (details_->Add(copy) < 0)
        FbxDeleteText(copy);
}

// The status receives only the code; the wording goes to message_ and the detail list. A later
// report replaces message_, while the list keeps them all.
void FbxSceneCheck::Report(const FbxText& message)
{
    message_ = message;
    if (status_)
        status_->SetCode(FbxReturnStatus::MalformedScene);
    AppendDetail(message_);
}

// The two parts are independent: a cycle does not stop the content checks from running. A mask of
// 0 runs nothing and returns true.
bool FbxSceneCheck::Validate(int32_t mask)
{
    bool cycle = false;
    if (mask & kCycles)
        cycle = CheckCycles();
    bool content = false;
    if (mask & kContentBits)
        content = CheckContent(mask);
    return !cycle && !content;
}

// A cycle is a child that is met again while still on the path from the root. With root, A, B and
// B pointing back to A, A is still kOnPath when B reaches it. If A and B merely share child C, C
// is already kDone when B gets there. The result goes straight to the status with its text, so
// message_ and the detail list don't change.
bool FbxSceneCheck::CheckCycles()
{
    if (!scene_ || !scene_->RootNode())
        return false;
    // Depth-first from the root with an explicit stack (a file decides the depth). State 2:
    // on the current path; 0: finished. Every node is tracked, member of the scene or not.
    enum : uint8_t { kOnPath = 2, kDone = 0 };
    struct Frame {
        FbxNode* node;
        int32_t next; // index of the next child to visit
    };
    const FbxObjectFilter nodes = FbxObjectFilter::ByClass(FbxNode::ClassId);
    FbxOrderedMap<FbxNode*, uint8_t> state;
    FbxDynArray<Frame> stack;
    bool cycle = false;
    FbxNode* root = scene_->RootNode();
    state.Insert(root, kOnPath);
    stack.Add(Frame{root, 0});
    while (stack.GetCount() > 0 && !cycle) {
        Frame& frame = stack[stack.GetCount() - 1];
        const FbxPropertyRef& children = frame.node->RootProperty();
        // No children are left, so the node is off the path. It is marked before RemoveAt because
        // frame refers to the stack entry that is about to go.
        if (frame.next >= children.SourceObjectCount(nodes)) {
            if (auto* entry = state.Find(frame.node))
                entry->pair.value = kDone;
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        // next moves on inside the stacked frame before the child is pushed, so the parent resumes
        // at its following child once the subtree has been popped.
        auto* child = static_cast<FbxNode*>(children.SourceObjectAt(nodes, frame.next++));
        if (!child)
            continue;
        // One call does two jobs: it marks a new child as on the path, or finds the entry of a
        // child seen before so that its state can be read.
        auto entry = state.Insert(child, kOnPath);
        if (!entry.node || !entry.inserted) {
            if (entry.node && entry.node->pair.value == kOnPath)
                cycle = true;
            continue; // finished before: a shared child, not a cycle
        }
        if (stack.Add(Frame{child, 0}) < 0)
            break; // frame is dead after a successful Add only
    }
    if (cycle && status_)
        status_->SetFormatted(FbxReturnStatus::MalformedScene, "%s", kCycleMessage);
    return cycle;
}

// The method call stands on the left of each "|| problem" so that it runs even after an earlier
// problem. Swapped round, the first finding would silence the later checks.
bool FbxSceneCheck::CheckContent(int32_t mask)
{
    if (!scene_)
        return false;
    bool problem = false;
    if (mask & (kAnimLayers | kAnimKeys))
        problem = CheckAnimation(mask) || problem;
    if (mask & kGeometry) {
        const FbxObjectFilter nodes = FbxObjectFilter::ByClass(FbxNode::ClassId);
        for (int32_t i = 0; i < scene_->GeometryCount(); ++i) {
            FbxGeometry* geometry = scene_->GeometryAt(i);
            if (!geometry)
                continue;
            // An unnamed geometry is labelled by the first node that uses it. With three users,
            // the first called "Wheel", the label becomes "Wheel (3) references"; with no user it
            // stays empty.
            FbxText label;
            if (*geometry->Name()) {
                label = geometry->Name();
            } else {
                const FbxPropertyRef& root = geometry->RootProperty();
                const int32_t users = root.DestinationObjectCount(nodes);
                if (FbxObject* first = root.DestinationObjectAt(nodes, 0))
                    label = first->Name();
                if (users >= 2) {
                    label += " (";
                    label += Decimal(users);
                    label += ") references";
                }
            }
            // Both are called for each geometry; each one returns false at once when the type
            // isn't its own.
            problem = CheckMesh(geometry, label) || problem;
            problem = CheckNurbs(geometry, label) || problem;
        }
    }
    if (mask & (kAnimLayers | kAnimKeys))
        problem = CheckGlobalSettings() || problem;
    return problem;
}

bool FbxSceneCheck::CheckAnimation(int32_t mask)
{
    bool problem = false;
    if (mask & kAnimLayers)
        problem = CheckEmptyAnimLayers() || problem;
    if (mask & kAnimKeys)
        problem = CheckAnimCurveKeys() || problem;
    return problem;
}

// The number in a report is the curve's index among the scene's curves, not a key index.
bool FbxSceneCheck::CheckAnimCurveKeys()
{
    if (!scene_)
        return false;
    bool problem = false;
    const int32_t curves = scene_->MemberCountOf<FbxAnimCurve>();
    for (int32_t i = 0; i < curves; ++i) {
        FbxAnimCurve* curve = scene_->MemberAtOf<FbxAnimCurve>(i);
        KFCurve* keys = curve ? curve->GetKFCurve() : nullptr;
        if (!keys)
            continue;
        // The texts name the curve, not the key: one report of each kind per curve says it all.
        bool badInterpolation = false, badTangent = false;
        // Stops early once both kinds have been seen, since more keys could add nothing to the two
        // reports.
        for (int32_t k = 0; k < keys->GetKeyCount() && !(badInterpolation && badTangent); ++k) {
            const uint32_t flags = keys->KeyGetFlags(k);
            const uint32_t interpolation = flags & KFCURVE_INTERPOLATION_ALL;
            // A key needs at least one interpolation bit. The tangent bits matter only for cubic
            // keys, so a constant or linear key without them passes.
            if (interpolation == 0)
                badInterpolation = true;
            else if ((interpolation & KFCURVE_INTERPOLATION_CUBIC) && (flags & KFCURVE_TANGENT_TYPE_MASK) == 0)
                badTangent = true;
        }
        const FbxText prefix = FbxText("AnimationCurve(").ConcatText(Decimal(i)).Concat("): ");
        if (badInterpolation)
            Report(prefix.Concat("Unknown Interpolation flag"));
        if (badTangent)
            Report(prefix.Concat("Unknown TangentMode flag"));
        problem = problem || badInterpolation || badTangent;
    }
    return problem;
}

// A layer counts as empty when its root property has no source object of any class. The finding
// makes the return value true, though the status and message_ are left as they were.
bool FbxSceneCheck::CheckEmptyAnimLayers()
{
    if (!scene_)
        return false;
    bool problem = false;
    const int32_t stacks = scene_->MemberCountOf<FbxAnimStack>();
    for (int32_t i = 0; i < stacks; ++i) {
        FbxAnimStack* stack = scene_->MemberAtOf<FbxAnimStack>(i);
        if (!stack)
            continue;
        const int32_t layers = stack->MemberCountOf<FbxAnimLayer>();
        for (int32_t j = 0; j < layers; ++j) {
            FbxAnimLayer* layer = stack->MemberAtOf<FbxAnimLayer>(j);
            if (!layer || layer->RootProperty().SourceObjectCountUnfiltered() != 0)
                continue;
            problem = true;
            // Reported in the details only: an empty layer does not make the scene malformed.
            char text[1024];
            // snprintf cuts a very long stack name to fit the buffer and still ends the text with
            // a null. j is the layer's index within its stack, i the stack's index within the
            // scene.
            std::snprintf(text, sizeof text, "Empty AnimLayer %d on AnimStack(%d) [%s]", j, i, stack->Name());
            AppendDetail(FbxText(text));
        }
    }
    return problem;
}

bool FbxSceneCheck::CheckGlobalSettings()
{
    const FbxGlobalSettings* settings = scene_ ? scene_->GlobalSettings() : nullptr;
    if (!settings)
        return false;
    // limit is the highest accepted value, itself included.
    struct Check {
        const char* name;
        int32_t value;
        uint32_t limit;
    };
    const Check checks[] = {
        {"TimeMode", settings->TimeMode(), 17},
        {"TimeProtocol", settings->TimeProtocol(), 2},
        {"SnapOnFrameMode", settings->SnapOnFrameMode(), 3},
    };
    bool problem = false;
    for (const Check& check : checks) {
        // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and fails
        // against 17, while 17 itself passes. The report prints the signed value, as in
        // "GlobalSettings: Invalid TimeMode value(-1)".
        if (static_cast<uint32_t>(check.value) <= check.limit)
            continue;
        FbxText text = "GlobalSettings: Invalid ";
        text += check.name;
        text += " value(";
        text += Decimal(check.value);
        text += ")";
        Report(text);
        problem = true;
    }
    return problem;
}

namespace {

// Handed to CheckLayerElementData as a plain int32_t, because the enum is local to this source.
// The order therefore has to keep matching the numbers 0, 1 and 2 given in the class declaration.
enum class ReferenceRule { Any, MustBeDirect, MustBeIndexToDirect };

// labelFormat is used as a printf format and must hold exactly one %d, for the element's running
// number. name appears only in the message about a direct array that is too short.
struct ElementKindRow {
    int32_t kind;
    const char* labelFormat;
    const char* name;
    ReferenceRule rule;
};

// Checked in this order; materials and UVs are handled on their own before and after normals
// and vertex colours.
const ElementKindRow kMaterialRow = {LayerKind::Material, "[LayerElementMaterial(%d)]: ", "material",
                                     ReferenceRule::MustBeIndexToDirect};
const ElementKindRow kBeforeUV[] = {
    {LayerKind::Normal, "[LayerElementNormal(%d)]: ", "normals", ReferenceRule::Any},
    {LayerKind::VertexColor, "[LayerElementVertexColor(%d)]: ", "vertex color", ReferenceRule::Any},
};
// kind serves only to tell this row from the material row; the channel to look up is passed to
// checkKind separately.
const ElementKindRow kUVRow = {LayerKind::UV, "[LayerElementUV(%d)]: ", "uv", ReferenceRule::Any};
const ElementKindRow kAfterUV[] = {
    {LayerKind::Tangent, "[LayerElementTangent(%d)]: ", "tangent", ReferenceRule::Any},
    {LayerKind::Binormal, "[LayerElementBinormal(%d)]: ", "binormal", ReferenceRule::Any},
    {LayerKind::Visibility, "[LayerElementVisibility(%d)]: ", "visibility", ReferenceRule::Any},
    {LayerKind::Smoothing, "[LayerElementSmoothing(%d)]: ", "smoothing", ReferenceRule::MustBeDirect},
    {LayerKind::VertexCrease, "[LayerElementVertexCrease(%d)]: ", "vertexcrease", ReferenceRule::MustBeDirect},
    {LayerKind::EdgeCrease, "[LayerElementEdgeCrease(%d)]: ", "edgecrease", ReferenceRule::MustBeDirect},
    {LayerKind::Hole, "[LayerElementHole(%d)]: ", "hole", ReferenceRule::MustBeDirect},
};

// Prefix "Mesh(Box) " with the normals format and index 0 gives "Mesh(Box)
// [LayerElementNormal(0)]: ".
FbxText Label(const FbxText& prefix, const char* format, int32_t index)
{
    char text[256];
    std::snprintf(text, sizeof text, format, index);
    return prefix.ConcatText(FbxText(text));
}

// The number of entries an element needs under its mapping mode. A cube of 8 points and 6 quads
// expects 8 by control point, 24 by polygon vertex and 6 by polygon. Modes without a case of their
// own expect a single entry.
int32_t ExpectedCount(const FbxMesh& mesh, int32_t mappingMode)
{
    switch (mappingMode) {
    case LayerElement::ByControlPoint:
        return mesh.GetControlPointsCount();
    case LayerElement::ByPolygonVertex:
        return mesh.GetPolygonVertexCount();
    case LayerElement::ByPolygon:
        return mesh.GetPolygonCount();
    case LayerElement::ByEdge:
        return mesh.GetMeshEdgeCount();
    default:
        return 1;
    }
}

} // namespace

// Tests the reference rule first, then the direct array's length or the range of the indexes,
// depending on the reference mode. A null element is no problem. expected is the material count
// for materials and the mapping count for the rest.
bool FbxSceneCheck::CheckLayerElementData(LayerElement* element, int32_t expected, const char* name,
                                          const FbxText& label, int32_t rule)
{
    if (!element)
        return false;
    const int32_t mapping = element->GetMappingMode();
    if (static_cast<uint32_t>(mapping) > 5)
        Report(label.ConcatText("Invalid mapping mode(").ConcatText(Decimal(mapping)).Concat(")"));
    // An element without mapping isn't tied to any part of the mesh, so its arrays have nothing to
    // be measured against.
    if (mapping == LayerElement::NoMappingInformation)
        return false;
    const int32_t reference = element->GetReferenceMode();
    const bool validReference = static_cast<uint32_t>(reference) <= 2;
    if (!validReference)
        Report(label.ConcatText("Invalid reference mode(").ConcatText(Decimal(reference)).Concat(")"));
    if (rule == static_cast<int32_t>(ReferenceRule::MustBeDirect) && reference != LayerElement::Direct) {
        Report(label.Concat("Reference mode is not eDirect"));
        return true;
    }
    // Only direct reference is refused here; a plain index reference also satisfies this rule.
    if (rule == static_cast<int32_t>(ReferenceRule::MustBeIndexToDirect) && reference == LayerElement::Direct) {
        Report(label.Concat("Reference mode is not eIndexToDirect"));
        return true;
    }
    FbxLayerDataArray* direct = element->GetDirectArray();
    const int32_t directCount = direct ? direct->GetCount() : 0;
    if (reference == LayerElement::Direct) {
        // An empty direct array passes, and so does one longer than needed. With 24 polygon
        // vertices and 20 normals the report ends in "normals DirectArray.Count (20) < expected
        // count (24)".
        if (directCount != 0 && directCount < expected) {
            FbxText text = label.Concat("Reference mode eDirect but ");
            text += name;
            text += " DirectArray.Count (";
            text += Decimal(directCount);
            text += ") < expected count (";
            text += Decimal(expected);
            text += ")";
            Report(text);
            return true;
        }
        return false;
    }
    if (!validReference)
        return false;
    FbxLayerDataArray* indexes = element->GetIndexArray();
    const int32_t count = indexes ? indexes->GetCount() : 0;
    if (count <= 0)
        return false;
    // Index-to-direct indexes point into the direct array, whatever the mapping count; material
    // indexes point at the node's materials and plain indexes are bounded by the mapping count.
    const bool intoDirect = reference == LayerElement::IndexToDirect &&
                            rule != static_cast<int32_t>(ReferenceRule::MustBeIndexToDirect);
    // With 4 UVs in the direct array and 24 polygon vertices, an index-to-direct UV index may run
    // up to 3, not 23. For materials, 2 materials on the node allow 0 and 1.
    const int32_t bound = intoDirect ? directCount : expected;
    // An expected count of 0, as for materials on a mesh that no node uses, drops the upper limit.
    // Indexes into a direct array keep theirs even when that array is empty, so any index from 0
    // up is then bad.
    const bool bounded = intoDirect || expected > 0;
    // These three mappings accept -1 as an index; for the others the lowest valid index is 0.
    const int32_t lowest = mapping == LayerElement::ByPolygonVertex || mapping == LayerElement::ByPolygon ||
                                   mapping == LayerElement::ByEdge
                               ? -1
                               : 0;
    auto* values = static_cast<int32_t*>(indexes->AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Integer));
    if (!values)
        return false;
    bool bad = false;
    for (int32_t i = 0; i < count && !bad; ++i)
        bad = values[i] < lowest || (bounded && values[i] >= 0 && values[i] >= bound);
    // ReleasePointer takes the address of a void pointer, hence the separate variable. The scan
    // ends at the first bad index but doesn't return, so the read lock is given back for good and
    // bad data alike.
    void* pointer = values;
    indexes->ReleasePointer(&pointer, FbxValueType::Integer);
    if (bad)
        Report(label.Concat("Invalid index"));
    return bad;
}

// Goes through the tables in a fixed order, which is also the order of the reports. A problem in
// one element does not stop the others from being checked.
bool FbxSceneCheck::CheckLayerElements(FbxMesh* mesh, const FbxText& prefix)
{
    bool problem = false;
    // k is passed by reference so the caller decides when the numbering restarts. It also advances
    // past a layer whose element is missing, so labels keep counting positions.
    auto checkKind = [&](const ElementKindRow& row, int32_t kind, bool isUV, int32_t& k, int32_t materialCount) {
        const int32_t layers = mesh->GetLayerCountByType(kind, isUV);
        for (int32_t n = 0; n < layers; ++n, ++k) {
            const Layer* layer = mesh->GetLayerByType(n, kind, isUV);
            LayerElement* element = layer ? layer->GetLayerElementOfType(kind, isUV) : nullptr;
            if (!element)
                continue;
            // Material indexes select one of the node's materials, so the size of the mesh doesn't
            // matter for them.
            const int32_t expected =
                row.kind == LayerKind::Material ? materialCount : ExpectedCount(*mesh, element->GetMappingMode());
            problem = CheckLayerElementData(element, expected, row.name, Label(prefix, row.labelFormat, k),
                                            static_cast<int32_t>(row.rule)) || problem;
        }
    };
    const FbxObjectFilter nodes = FbxObjectFilter::ByClass(FbxNode::ClassId);
    const FbxObject* node = mesh->RootProperty().DestinationObjectAt(nodes, 0);
    // Only the first node using the mesh is asked for its materials; without a node the count is
    // 0, which leaves the material indexes without an upper limit.
    const int32_t materials =
        node ? node->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxSurfaceMaterial::ClassId)) : 0;
    int32_t k = 0;
    checkKind(kMaterialRow, LayerKind::Material, false, k, materials);
    for (const ElementKindRow& row : kBeforeUV) {
        k = 0;
        checkKind(row, row.kind, false, k, 0);
    }
    // Reset once before the loop and not for each channel, so UV numbers run on: two UV elements
    // in the first channel and one in the next are labelled 0, 1 and 2.
    k = 0;
    for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
        checkKind(kUVRow, channel, true, k, 0);
    for (const ElementKindRow& row : kAfterUV) {
        k = 0;
        checkKind(row, row.kind, false, k, 0);
    }
    return problem;
}

// message_ is cleared first, so afterwards LastMessage speaks of this mesh alone and is empty if
// nothing was reported. The status and detail list keep what earlier checks put there.
bool FbxSceneCheck::CheckMesh(FbxGeometry* geometry, const FbxText& label)
{
    if (!geometry || !geometry->Is<FbxMesh>())
        return false;
    auto* mesh = static_cast<FbxMesh*>(geometry);
    const FbxText prefix = FbxText("Mesh(").ConcatText(label).Concat(") ");
    message_ = "";
    bool problem = CheckLayerElements(mesh, prefix);
    const int32_t points = mesh->GetControlPointsCount();
    const int32_t* vertices = mesh->GetPolygonVertices();
    // A null vertex array skips the loop. Valid indexes run from 0 to points - 1, and the first
    // bad one ends the scan, so a mesh gets at most one such report.
    for (int32_t i = 0; vertices && i < mesh->GetPolygonVertexCount(); ++i) {
        if (vertices[i] < 0 || vertices[i] >= points) {
            Report(prefix.Concat("[PolygonVertices]: Invalid index"));
            problem = true;
            break;
        }
    }
    const int32_t groups = mesh->GetLayerCountByType(LayerKind::PolygonGroup);
    for (int32_t j = 0; j < groups; ++j) {
        const Layer* layer = mesh->GetLayerByType(j, LayerKind::PolygonGroup);
        LayerElement* element = layer ? layer->GetLayerElementOfType(LayerKind::PolygonGroup) : nullptr;
        // Polygon groups are measured against the polygon count whatever their mapping mode,
        // unlike the kinds that go through ExpectedCount.
        problem = CheckLayerElementData(element, mesh->GetPolygonCount(), "polygongroup",
                                        Label(prefix, "[LayerElementPolygonGroup(%d)]: ", j),
                                        static_cast<int32_t>(ReferenceRule::Any)) || problem;
    }
    return problem;
}

// Clears message_ for the same reason as CheckMesh. The surface mode and both forms are tested
// independently, so one surface can give up to three reports.
bool FbxSceneCheck::CheckNurbs(FbxGeometry* geometry, const FbxText& label)
{
    if (!geometry || !geometry->Is<FbxNurbs>())
        return false;
    auto* nurbs = static_cast<FbxNurbs*>(geometry);
    const FbxText prefix = FbxText("Nurbs(").ConcatText(label).Concat(") ");
    message_ = "";
    bool problem = false;
    const int32_t mode = nurbs->GetSurfaceMode();
    if (static_cast<uint32_t>(mode) > 4) {
        Report(prefix.Concat("Invalid surface mode(").ConcatText(Decimal(mode)).Concat(")"));
        problem = true;
    }
    const struct {
        const char* axis;
        int32_t form;
    } forms[] = {{"U", nurbs->GetUForm()}, {"V", nurbs->GetVForm()}};
    for (const auto& f : forms) {
        // The unsigned cast turns a negative form into a large number, so this one test refuses
        // values below 0 as well as above 2. A U form of 5 is reported as "Invalid NURBS U type
        // (5)" after the prefix.
        if (static_cast<uint32_t>(f.form) > 2) {
            Report(prefix.Concat("Invalid NURBS ").Concat(f.axis).Concat(" type (").ConcatText(Decimal(f.form)).Concat(")"));
            problem = true;
        }
    }
    return problem;
}
