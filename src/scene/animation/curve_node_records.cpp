// Legacy curve nodes as "Channel" records: one record per node, its curve fields, its children as
// nested "Channel" records and its layer chain as nested "LayerChannel" records.
//
// Reading recurses once per nested record; the depth is counted and held to kCurveNodeMaxDepth,
// so a hostile file cannot exhaust the machine stack (the record parser's own limit is deeper).

#include "scene/animation/curve_node.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/text.h"
#include "manager/status.h"
#include "scene/animation/kfcurve.h"
#include "scene/animation/legacy_curve_algorithms.h"

#include <algorithm>
#include <cstring>

namespace {

inline constexpr char kChannel[] = "Channel";
inline constexpr char kLayerChannel[] = "LayerChannel";
inline constexpr char kUserName[] = "UserName";
inline constexpr char kTimeWarpId[] = "TimeWarpID";
inline constexpr char kLayerId[] = "LayerID";
inline constexpr char kLayerType[] = "LayerType";
inline constexpr char kDefault[] = "Default";
inline constexpr char kIncomplete[] = "Incomplete Animation data.";
inline constexpr char kCorrupted[] = "Corrupted animation data.";

inline constexpr char kLclTranslation[] = "Lcl Translation";
inline constexpr char kLclRotation[] = "Lcl Rotation";
inline constexpr char kLclScaling[] = "Lcl Scaling";

bool TypeIs(const CurveNode* node, const char* typeName)
{
    return std::strcmp(node->GetTypeName(), typeName) == 0;
}

bool NameIs(const CurveNode* node, const char* name)
{
    return std::strcmp(node->GetName(), name) == 0;
}

bool NameHas(const CurveNode* node, const char* part)
{
    return std::strstr(node->GetName(), part) != nullptr;
}

// The record's own name: "T", "R" or "S" for the local transform types under short names.
const char* RecordName(const CurveNode* node, bool shortNames)
{
    if (shortNames) {
        if (TypeIs(node, kLclTranslation))
            return "T";
        if (TypeIs(node, kLclRotation))
            return "R";
        if (TypeIs(node, kLclScaling))
            return "S";
    }
    return node->GetName();
}

// State of one read: how deep the current record is, and whether a refusal stops it.
struct ReadContext {
    int32_t depth = 0;
    bool failed = false;
};

// Keeps the first failure: a status already set by an earlier report stays.
void Refuse(FbxFieldStream& stream, ReadContext& context)
{
    context.failed = true;
    stream.MarkFailureHere();
    FbxReturnStatus* status = stream.Status();
    if (status && status->Code() == 0)
        status->SetFormatted(FbxReturnStatus::UnknownError, "%s", kCorrupted);
}

void ReportEmptyName(FbxFieldStream& stream)
{
    if (FbxReturnStatus* status = stream.Status())
        status->SetFormatted(FbxReturnStatus::UnknownError, "%s", kIncomplete);
}

bool RetrieveBody(CurveNode* node, FbxFieldStream& stream, bool optionA, bool create, bool optionB,
                  ReadContext& context);
CurveNode* ReadChannelField(FbxFieldStream& stream, CurveNode* parent, bool optionA, bool create, bool optionB,
                            ReadContext& context);
CurveNode* ReadLayerField(FbxFieldStream& stream, CurveNode* node, bool optionA, ReadContext& context);

// Enters one nested record level; false (and the read refused) past the depth limit.
struct DepthGuard {
    DepthGuard(FbxFieldStream& stream, ReadContext& context) : context_(context)
    {
        ok = ++context_.depth <= kCurveNodeMaxDepth;
        if (!ok)
            Refuse(stream, context_);
    }
    ~DepthGuard() { --context_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool ok;

private:
    ReadContext& context_;
};

// The child of the parent that a "Channel" of this name reads into, or null.
CurveNode* MatchChild(const CurveNode* parent, const char* name)
{
    if (name[0] && !name[1]) {
        const char* type = name[0] == 'R' ? kLclRotation : name[0] == 'S' ? kLclScaling : name[0] == 'T' ? kLclTranslation : nullptr;
        if (type)
            for (int32_t i = 0; i < parent->GetChildCount(); ++i)
                if (TypeIs(parent->GetChild(i), type))
                    return parent->GetChild(i);
    }
    if (CurveNode* child = parent->GetChild(parent->IndexOfChildName(name)))
        return child;
    // "X (note)" matches "X": the part before the parenthesis, up to two blanks trimmed.
    const char* paren = std::strchr(name, '(');
    if (!paren)
        return nullptr;
    size_t length = static_cast<size_t>(paren - name);
    for (int i = 0; i < 2 && length > 0 && name[length - 1] == ' '; ++i)
        --length;
    const FbxText stem(name, length);
    return parent->GetChild(parent->IndexOfChildName(stem.CStr()));
}

// Steps shared by a node's body and the layer-information read: layer id and type, the layer
// chain, the time warp (the last three only while nothing was refused).
void ReadLayerId(CurveNode* node, FbxFieldStream& stream)
{
    node->SetLayerId(stream.ReadIntField(kLayerId, 0));
}

void ReadLayerTypeField(CurveNode* node, FbxFieldStream& stream)
{
    node->SetLayerType(stream.ReadIntField(kLayerType, 0));
}

void ReadTimeWarp(CurveNode* node, FbxFieldStream& stream, ReadContext& context)
{
    const int32_t id = stream.ReadIntField(kTimeWarpId, 0);
    if (id == 0)
        return;
    CurveNode* warp = TimeWarpTableFind(id);
    if (!warp)
        return;
    CurveNode* target = node;
    CurveNode* parent = node->GetParent();
    if (parent && node->GetLayerId() == 0 && (NameIs(node, "X") || NameIs(node, "Y") || NameIs(node, "Z")))
        target = parent;
    // A warp that leads back to the node (or an ancestor) would evaluate forever.
    if (!target->SetTimeWarp(warp))
        Refuse(stream, context);
}

void CorrectLayerType(CurveNode* node, FbxFieldStream& stream)
{
    if (TypeIs(node, kLclRotation) || NameIs(node, "R")) {
        if (node->GetChildCount() == 3)
            node->SetLayerTypeValue(kCurveNodeLayerEulerRotation);
        else if (node->GetLayerType() == kCurveNodeLayerEulerRotation)
            node->SetLayerTypeValue(kCurveNodeLayerValue);
    }
    if (TypeIs(node, kLclTranslation) || NameIs(node, "T") || NameHas(node, "Translation"))
        node->SetLayerTypeValue(kCurveNodeLayerTranslation);
    if (TypeIs(node, kLclScaling) || NameIs(node, "S") || NameHas(node, "Scaling"))
        node->SetLayerTypeValue(kCurveNodeLayerScaling);
    if (stream.CurrentSectionVersion() == 4000 && node->GetLayerType() != kCurveNodeLayerValue) {
        const bool misnamed = (NameHas(node, "R") && !NameIs(node, "R") && TypeIs(node, kLclRotation)) ||
                              (NameHas(node, "T") && !NameIs(node, "T") && TypeIs(node, kLclTranslation)) ||
                              (NameHas(node, "S") && !NameIs(node, "S") && TypeIs(node, kLclScaling));
        if (misnamed)
            node->SetLayerTypeValue(kCurveNodeLayerValue);
    }
}

bool RetrieveBody(CurveNode* node, FbxFieldStream& stream, bool optionA, bool create, bool optionB,
                  ReadContext& context)
{
    if (!stream.EnterBlock())
        return false;
    const FbxText userName = stream.ReadStringFieldText(kUserName, "");
    if (!userName.IsEmpty())
        node->SetUserName(userName.CStr());
    // Keys on a record whose node has channels: kept until the channels are read.
    KFCurve* unplaced = nullptr;
    if (KFCurve* curve = node->GetCurve()) {
        KFCurve::RetrieveInto(curve, stream, optionA, optionB);
    } else if (stream.FindField(kDefault)) {
        KFCurve* read = KFCurve::RetrieveInto(nullptr, stream, optionA, optionB);
        if (read && node->GetChildCount() == 0)
            node->SetCurve(read, true);
        else
            unplaced = read;
    }
    ReadLayerId(node, stream);
    ReadLayerTypeField(node, stream);
    int32_t channels = 0;
    while (!context.failed && ReadChannelField(stream, node, optionA, create, optionB, context))
        ++channels;
    if (unplaced) {
        // A record of a vector that holds its keys itself, without "X", "Y", "Z" (a curve node
        // of one channel written as it stood): they animate the first component.
        CurveNode* first = node->GetChild(0);
        KFCurve* target = first ? first->GetCurve() : nullptr;
        if (!context.failed && channels == 0 && target && target->GetKeyCount() == 0 && unplaced->GetKeyCount() > 0)
            (void)target->CopyFrom(*unplaced);
        KFCurve::Destroy(unplaced);
    }
    if (!context.failed)
        ReadLayerField(stream, node, optionA, context);
    if (!context.failed)
        ReadTimeWarp(node, stream, context);
    stream.LeaveBlock();
    CorrectLayerType(node, stream);
    return true;
}

CurveNode* ReadChannelField(FbxFieldStream& stream, CurveNode* parent, bool optionA, bool create, bool optionB,
                            ReadContext& context)
{
    for (;;) {
        if (!stream.FindField(kChannel))
            return nullptr;
        const FbxText name = stream.ReadStringText();
        if (name.IsEmpty())
            ReportEmptyName(stream);
        CurveNode* node = parent ? MatchChild(parent, name.CStr()) : nullptr;
        if (!node && parent && (parent->GetCurve() || !create)) {
            stream.EndField();
            optionB = false;
            continue;
        }
        DepthGuard guard(stream, context);
        if (!guard.ok)
            return nullptr;
        if (!node) {
            node = CurveNode::Create(name.CStr(), nullptr, kCurveNodeLayerValue, 0);
            if (!node) {
                Refuse(stream, context);
                return nullptr;
            }
            if (parent && parent->AddChild(node) < 0) {
                CurveNode::Delete(node);
                Refuse(stream, context);
                return nullptr;
            }
        }
        if (!RetrieveBody(node, stream, optionA, create, optionB, context))
            context.failed = true;
        stream.EndField();
        if (context.failed)
            return parent ? nullptr : node;
        if (node->GetLayerId() >= 1 && parent) {
            CurveNode* top = parent->GetTopNode();
            if (CurveNode* same = top->GetChild(top->IndexOfChildName(node->GetName()))) {
                node->SetTopNode(same);
                node->ShareNameRecord(same->GetNameRecord());
            }
        }
        return node;
    }
}

CurveNode* ReadLayerField(FbxFieldStream& stream, CurveNode* node, bool optionA, ReadContext& context)
{
    if (!stream.FindField(kLayerChannel))
        return nullptr;
    DepthGuard guard(stream, context);
    if (!guard.ok)
        return nullptr;
    CurveNode* layer = CurveNode::Clone(node);
    if (!layer) {
        Refuse(stream, context);
        return nullptr;
    }
    node->SetNextLayer(layer, true);
    layer->SetTopNode(node->GetTopNode());
    if (!RetrieveBody(layer, stream, optionA, true, false, context))
        context.failed = true;
    stream.EndField();
    return layer;
}

} // namespace

namespace {

// Values a layer evaluation for layerId writes from the node: the walk of EvaluateLayerValues.
int64_t LayerValueCount(const CurveNode* node, int32_t layerId)
{
    for (const CurveNode* n = node; n; n = n->GetNextLayer()) {
        const int32_t k = n->EffectiveLayerId(layerId);
        if (n->GetLayerId() == k) {
            if (n->GetLayerType() == kCurveNodeLayerEulerRotation)
                return n->GetValueCount();
            int64_t count = n->GetCurve() ? 1 : 0;
            for (int32_t i = 0; i < n->GetChildCount(); ++i)
                count += LayerValueCount(n->GetChild(i), k);
            return count;
        }
        if (n->GetLayerId() > k)
            return 0;
    }
    return 0;
}

// The evaluations of layers size their buffers by the node whose chain they walk: at least its
// value count, and its own curve and children with four to spare. A layer read from a file
// whose channels would write more (a layer with more children than the node it layers) is
// refused. Nesting is bounded by the read's depth limit.
bool LayersFit(const CurveNode* node)
{
    const int64_t width =
        std::max<int64_t>(node->GetValueCount(), (node->GetCurve() ? 1 : 0) + int64_t{node->GetChildCount()} + 4);
    for (const CurveNode* n = node; n; n = n->GetNextLayer()) {
        if (LayerValueCount(node, n->GetLayerId()) > width || LayerValueCount(n, n->GetLayerId()) > width)
            return false;
        for (int32_t i = 0; i < n->GetChildCount(); ++i)
            if (!LayersFit(n->GetChild(i)))
                return false;
    }
    return true;
}

} // namespace

bool CurveNode::Store(const CurveNode* node, FbxFieldStream& stream, bool onlyDefaults, bool shortNames,
                      bool noUserName, const char* fieldName, bool writeColor, int32_t keyVersion)
{
    stream.BeginWriteField(fieldName);
    stream.WriteStringValue(RecordName(node, shortNames));
    stream.BeginWriteBlock();
    if (!noUserName && std::strcmp(node->GetUserName(), node->GetName()) != 0)
        stream.WriteStringField(kUserName, node->GetUserName());
    int32_t warpId = 0;
    if (node->GetTimeWarp() && TimeWarpTableFindId(&warpId, node->GetTimeWarp()))
        stream.WriteIntField(kTimeWarpId, warpId);
    if (const KFCurve* curve = node->GetCurve())
        curve->Store(stream, onlyDefaults, writeColor, keyVersion);
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        Store(node->GetChild(i), stream, onlyDefaults, shortNames, noUserName, kChannel, writeColor, keyVersion);
    if (node->GetLayerId() != 0)
        stream.WriteIntField(kLayerId, node->GetLayerId());
    if (node->GetLayerType() != 0)
        stream.WriteIntField(kLayerType, node->GetLayerType());
    if (node->GetNextLayer() && !onlyDefaults)
        Store(node->GetNextLayer(), stream, false, shortNames, noUserName, kLayerChannel, false, keyVersion);
    stream.EndWriteBlock();
    stream.EndWriteField();
    return true;
}

bool CurveNode::Retrieve(CurveNode* node, FbxFieldStream& stream, bool curveOptionA, bool createMissingChannels,
                         bool curveOptionB)
{
    ReadContext context;
    DepthGuard guard(stream, context);
    const bool ok = RetrieveBody(node, stream, curveOptionA, createMissingChannels, curveOptionB, context) && !context.failed;
    if (ok && !LayersFit(node)) {
        Refuse(stream, context);
        return false;
    }
    return ok;
}

CurveNode* CurveNode::ReadChannel(FbxFieldStream& stream, CurveNode* parent, bool curveOptionA,
                                  bool createMissingChannels, bool curveOptionB)
{
    ReadContext context;
    CurveNode* node = ReadChannelField(stream, parent, curveOptionA, createMissingChannels, curveOptionB, context);
    if (!context.failed && node && !LayersFit(node))
        Refuse(stream, context);
    if (context.failed && node && !parent) {
        Delete(node);
        return nullptr;
    }
    return context.failed ? nullptr : node;
}

CurveNode* CurveNode::ReadNewChannel(FbxFieldStream& stream, bool curveOptionA, bool curveOptionB)
{
    return ReadChannel(stream, nullptr, curveOptionA, true, curveOptionB);
}

CurveNode* CurveNode::ReadLayerChannel(FbxFieldStream& stream, CurveNode* node, bool curveOptionA)
{
    ReadContext context;
    context.depth = 1; // the node's own record
    CurveNode* layer = ReadLayerField(stream, node, curveOptionA, context);
    if (!context.failed && layer && !LayersFit(node))
        Refuse(stream, context);
    return context.failed ? nullptr : layer;
}

bool CurveNode::RetrieveChannel(CurveNode* node, FbxFieldStream& stream, bool curveOptionA,
                                bool createMissingChannels, bool curveOptionB)
{
    if (!stream.FindField(kChannel))
        return false;
    const FbxText name = stream.ReadStringText();
    if (name.IsEmpty())
        ReportEmptyName(stream);
    node->GetNameRecord()->name = name;
    node->SetUserName(name.CStr());
    const bool ok = Retrieve(node, stream, curveOptionA, createMissingChannels, curveOptionB);
    stream.EndField();
    return ok;
}

bool CurveNode::RetrieveUserName(CurveNode* node, FbxFieldStream& stream)
{
    const FbxText userName = stream.ReadStringFieldText(kUserName, "");
    if (!userName.IsEmpty())
        node->SetUserName(userName.CStr());
    return true;
}

bool CurveNode::RetrieveLayerInfo(CurveNode* node, FbxFieldStream& stream, bool curveOptionA)
{
    ReadContext context;
    context.depth = 1;
    ReadLayerId(node, stream);
    ReadLayerTypeField(node, stream);
    if (!context.failed)
        ReadLayerField(stream, node, curveOptionA, context);
    if (!context.failed)
        ReadTimeWarp(node, stream, context);
    CorrectLayerType(node, stream);
    return true;
}
