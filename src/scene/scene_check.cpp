#include "scene/scene_check.h"

#include "foundation/ordered_map.h"
#include "manager/status.h"
#include "object/object_filter.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/geometry.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstdio>
#include <new>

namespace {

constexpr int32_t kContentBits = 0x1E; // bits 1-4
constexpr const char* kCycleMessage = "Cycle(s) detected in the scene graph";

FbxText Decimal(int64_t value)
{
    FbxText text;
    text.AppendInt64(value);
    return text;
}

} // namespace

void FbxSceneCheck::Init(FbxScene* scene, FbxReturnStatus* status, FbxDynArray<FbxText*>* details)
{
    scene_ = scene;
    status_ = status;
    details_ = details;
    message_ = "";
}

void FbxSceneCheck::AppendDetail(const FbxText& message)
{
    if (!details_)
        return;
    FbxText* copy = new (std::nothrow) FbxText(message);
    if (details_->Add(copy) < 0)
        delete copy;
}

void FbxSceneCheck::Report(const FbxText& message)
{
    message_ = message;
    if (status_)
        status_->SetCode(FbxReturnStatus::MalformedScene);
    AppendDetail(message_);
}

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
        if (frame.next >= children.SourceObjectCount(nodes)) {
            if (auto* entry = state.Find(frame.node))
                entry->pair.value = kDone;
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        auto* child = static_cast<FbxNode*>(children.SourceObjectAt(nodes, frame.next++));
        if (!child)
            continue;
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
            problem = CheckMesh(geometry, label) || problem;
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
    return problem;
}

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

bool FbxSceneCheck::CheckMesh(FbxGeometry* /*geometry*/, const FbxText& /*label*/) { return false; }
