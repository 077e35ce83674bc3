/*
 * Implements a tree of animation channels in which a node can hold a curve, children, a next layer
 * and a time warp. Parents own their children unless a flag says otherwise, next layers and time
 * warps are held by use count, and names sit in a counted record that several nodes can share. Key
 * queries and edits run through two tree visitors, one of them filtered by a channel mask. Value
 * arrays follow the visiting order: own curve first, then the children, depth first. NotifyChange
 * gathers change flags and calls the registered callbacks.
 */
#include "scene/animation/curve_node.h"

#include "foundation/ascii_case.h"
#include "foundation/memory.h"
#include "scene/animation/kfcurve.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const CurveNodeType* TypeNamed(const char* name)
{
    return CurveNodeTypeRegistry::Find(name);
}

bool IsTypeNamed(const CurveNodeType* type, const char* name)
{
    // A null type or a type without a name matches nothing, so callers can pass an untyped node's
    // type directly.
    return type && type->name && std::strcmp(type->name, name) == 0;
}

// Index of the last key strictly before t, or -1.
int32_t LastKeyBefore(const KFCurve& c, int64_t t)
{
    // The binary search relies on keys in ascending time. With keys at 10, 20 and 30 and t = 20 it
    // returns index 0, since an equal time does not count as before. An empty curve starts with hi
    // = -1 and skips the loop.
    int32_t lo = 0, hi = c.GetKeyCount() - 1, found = -1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (c.KeyGetTime(mid) < t) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

// Index of the first key strictly after t, or -1.
int32_t FirstKeyAfter(const KFCurve& c, int64_t t)
{
    // This mirrors LastKeyBefore: with keys at 10, 20 and 30 and t = 20 it returns index 2. A hit
    // moves hi down to look for an earlier one.
    int32_t lo = 0, hi = c.GetKeyCount() - 1, found = -1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (c.KeyGetTime(mid) > t) {
            found = mid;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return found;
}

// Visits the curves selected by a channel mask: byte 0 the own curve, byte i child i (which reads
// its own mask from byte i on). A null mask selects everything.
template <typename F>
void VisitMasked(const CurveNode* node, const uint8_t* mask, bool withLayers, F&& f)
{
    // Byte 0 serves both the own curve and child 0. The mask is advanced by i for child i, so a
    // grandchild j is read from byte i + j, and the caller's array must be long enough for the
    // largest such sum in the tree.
    if (node->GetCurve() && (!mask || mask[0]))
        f(*node->GetCurve());
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        if (!mask || mask[i])
            VisitMasked(node->GetChild(i), mask ? mask + i : nullptr, false, f);
    // Layers are followed only from the node the visit starts at, because children are visited
    // with withLayers false. Each layer reads the same mask from its beginning.
    if (withLayers && node->GetNextLayer())
        VisitMasked(node->GetNextLayer(), mask, true, f);
}

// Every curve of the node and its descendants, own first, depth first.
template <typename F>
void VisitCurves(const CurveNode* node, F&& f)
{
    if (node->GetCurve())
        f(*node->GetCurve());
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        VisitCurves(node->GetChild(i), f);
}

} // namespace

// ---- Creation and destruction -------------------------------------------------------------

CurveNode::CurveNode(CurveNodeNameRecord* names, int32_t layerType, int32_t layerId)
    : names_(names), topNode_(this), layerType_(layerType), layerId_(layerId)
{
    // Each node counts as one user of its name record. The matching release is in the destructor.
    ++names_->refCount;
}

CurveNodeNameRecord* CurveNode::NewNameRecord(const char* name, const char* userName, const CurveNodeType* type)
{
    CurveNodeNameRecord* r = FbxNew<CurveNodeNameRecord>();
    if (!r)
        return nullptr;
    // The record is handed out without a reference of its own; the constructor of the node that
    // receives it takes the first one.
    r->name = name ? name : "";
    r->userName = userName ? userName : "";
    r->type = type;
    return r;
}

void CurveNode::ReleaseNameRecord(CurveNodeNameRecord* record)
{
    if (record && --record->refCount <= 0)
        FbxDelete(record);
}

CurveNode* CurveNode::Allocate(CurveNodeNameRecord* names, int32_t layerType, int32_t layerId)
{
    // A null record is accepted here so that the creators can pass on the result of NewNameRecord
    // unchecked.
    if (!names)
        return nullptr;
    void* block = FbxMemAlloc(sizeof(CurveNode));
    if (!block) {
        // A count of 0 means the record was made just for this node and nobody else would free it.
        // A record shared by Clone has users already and must stay.
        if (names->refCount == 0)
            FbxDelete(names);
        return nullptr;
    }
    return ::new (block) CurveNode(names, layerType, layerId);
}

CurveNode* CurveNode::Create(const char* name, const CurveNodeType* type, int32_t layerType, int32_t layerId)
{
    // A node of this type gets an empty user name, while other nodes made here use the same text
    // for both names.
    const bool timeWarp = IsTypeNamed(type, "TimeWarp");
    return Allocate(NewNameRecord(name, timeWarp ? "" : name, type), layerType, layerId);
}

CurveNode* CurveNode::CreateByTypeName(const char* name, const char* userName, const char* typeName,
                                       int32_t layerType, int32_t layerId)
{
    return Allocate(NewNameRecord(name, userName, TypeNamed(typeName)), layerType, layerId);
}

CurveNode* CurveNode::CreateTyped(const CurveNodeType* type, const char* name)
{
    // The layer type follows from the type's name, and anything that is neither a rotation nor a
    // scaling is treated as a translation, including a null type.
    int32_t layerType = kCurveNodeLayerTranslation;
    static const char* const kRotations[] = {"Rotation", "Lcl Rotation", "Matrix Rotation"};
    static const char* const kScalings[] = {"Scaling", "Lcl Scaling", "Matrix Scaling", "Scaling UV"};
    for (const char* n : kRotations)
        if (IsTypeNamed(type, n))
            layerType = kCurveNodeLayerEulerRotation;
    for (const char* n : kScalings)
        if (IsTypeNamed(type, n))
            layerType = kCurveNodeLayerScaling;
    CurveNode* node = Create(name, type, layerType, 0);
    // A type with one component or none is a single node without channels.
    if (!node || !type || type->componentCount <= 1)
        return node;
    static const char* const kChannelNames[] = {"X", "Y", "Z"};
    for (int32_t i = 0; i < type->componentCount; ++i) {
        // Components past the third have no axis letter and are all named with a single space, so
        // they can be told apart by index but not by name.
        const char* channel = i < 3 ? kChannelNames[i] : " ";
        CurveNode* child = Create(channel, nullptr, kCurveNodeLayerValue, 0);
        if (!child || node->AddChild(child) < 0) {
            // Delete accepts null, so this covers both a failed creation and a failed add.
            // Deleting the node then takes the channels already added with it.
            Delete(child);
            Delete(node);
            return nullptr;
        }
    }
    return node;
}

CurveNode* CurveNode::Clone(const CurveNode* node)
{
    if (!node)
        return nullptr;
    // The clone shares the name record instead of copying it, and its layer id is 0 whatever the
    // original's was.
    CurveNode* c = Allocate(node->names_, node->layerType_, 0);
    if (!c)
        return nullptr;
    c->nameSource_ = const_cast<CurveNode*>(node);
    c->rotationOrder_ = node->rotationOrder_;
    c->mode_ = node->mode_;
    c->cacheState_ = node->cacheState_;
    c->candidateState_ = node->candidateState_;
    std::memcpy(c->cachedValues_, node->cachedValues_, sizeof c->cachedValues_);
    c->cachedTime_ = node->cachedTime_;
    return c;
}

int32_t CurveNode::CopyChildrenFrom(const CurveNode* source, bool cloneForm, bool copyCurves, bool newEmptyCurves,
                                    int32_t layerId)
{
    // On failure the children added so far stay in this node. Copy relies on that and deletes the
    // whole partial copy.
    for (int32_t i = 0; i < source->GetChildCount(); ++i) {
        CurveNode* child = Copy(source->GetChild(i), cloneForm, copyCurves, newEmptyCurves, layerId);
        if (!child)
            return -1;
        if (AddChild(child) < 0) {
            Delete(child);
            return -1;
        }
    }
    return 0;
}

CurveNode* CurveNode::Copy(CurveNode* node, bool cloneForm, bool copyCurves, bool newEmptyCurves, int32_t layerId)
{
    if (!node)
        return nullptr;
    CurveNode* c = nullptr;
    if (cloneForm) {
        c = Clone(node);
    } else {
        // A layerId of -1 means each copied node keeps the id of its original; any other value is
        // given to the whole copied tree.
        const int32_t id = layerId == -1 ? node->layerId_ : layerId;
        c = Allocate(NewNameRecord(node->GetName(), node->GetUserName(), node->GetType()), node->layerType_, id);
        if (!c)
            return nullptr;
        c->lockCount_ = node->lockCount_;
        c->mode_ = node->mode_;
        c->rotationOrder_ = node->rotationOrder_;
        c->SetFlag(kFlag2, node->GetFlag(kFlag2));
        // A base copy heads its own tree; only a layer copy reports to the original's top node.
        if (id != 0)
            c->topNode_ = node->topNode_;
        c->ResetOwnCandidates();
        // The notice goes out before curves and children are copied, so a callback on the
        // original's top node must not expect a finished copy.
        c->topNode_->NotifyChange(kCurveNodeChangeLayers);
    }
    if (!c)
        return nullptr;
    // copyCurves takes precedence over newEmptyCurves. With neither set, the copy has no curve
    // even where the original has one.
    if (node->curve_ && (copyCurves || newEmptyCurves)) {
        KFCurve* curve = KFCurve::Create();
        if (!curve || (copyCurves && !curve->CopyFrom(*node->curve_, true))) {
            KFCurve::Destroy(curve);
            Delete(c);
            return nullptr;
        }
        c->curve_ = curve;
    }
    // Only the children are followed from here: the next layer, the time warp and the callbacks
    // are not carried over to the copy.
    if (c->CopyChildrenFrom(node, cloneForm, copyCurves, newEmptyCurves, layerId) < 0) {
        Delete(c);
        return nullptr;
    }
    return c;
}

void CurveNode::Delete(CurveNode* node)
{
    if (!node)
        return;
    // Nodes are built by placement new in a block from FbxMemAlloc, so the destructor is called by
    // hand and the block is given back separately.
    node->~CurveNode();
    FbxMemFree(node);
}

void CurveNode::Release(CurveNode* node)
{
    // A node that still sits in a tree belongs to its parent: dropping the last counted
    // reference does not pull it out from under the parent.
    if (node && --node->useCount_ <= 0 && !node->parent_)
        Delete(node);
}

CurveNode::~CurveNode()
{
    // Callbacks hear of the destruction first, while the children, curve and names are still in
    // place. The record is then freed, so the Clear below notifies nobody on behalf of this node.
    NotifyChange(kCurveNodeChangeDestroyed);
    FbxDelete(callbacks_);
    callbacks_ = nullptr;
    CurveNode::Clear();
    // This covers a node deleted directly while still in a tree. When DeleteChild removes an owned
    // child, parent_ is already null and the search is skipped.
    if (parent_) {
        int32_t i = parent_->children_.Find(this);
        if (i >= 0)
            parent_->children_.RemoveAt(i);
    }
    ReleaseNameRecord(names_);
    names_ = nullptr;
    children_.ArrayFree();
}

// ---- Children --------------------------------------------------------------------------------

void CurveNode::Clear()
{
    // Going from the last child down keeps the remaining indexes valid while entries are removed.
    for (int32_t i = children_.GetCount() - 1; i >= 0; --i) {
        if (GetFlag(kFlagChildrenNotOwned))
            RemoveChild(i);
        else
            DeleteChild(i);
    }
    children_.ArrayFree();
    KFCurve::Destroy(curve_);
    curve_ = nullptr;
    // The references are dropped and forgotten: keeping a pointer whose count was already given
    // back would release it a second time later.
    CurveNode* next = nextLayer_;
    nextLayer_ = nullptr;
    Release(next);
    CurveNode* warp = timeWarp_;
    timeWarp_ = nullptr;
    Release(warp);
    topNode_ = this;
}

int32_t CurveNode::AddChild(CurveNode* child)
{
    if (!child)
        return -1;
    int32_t i = children_.Add(child);
    // The parent is recorded only when the add succeeded and this node owns its children. On -1
    // the child still belongs to the caller, who has to delete it.
    if (i >= 0 && !GetFlag(kFlagChildrenNotOwned))
        child->parent_ = this;
    return i;
}

void CurveNode::RemoveChild(int32_t index)
{
    if (index < 0 || index >= children_.GetCount())
        return;
    if (!GetFlag(kFlagChildrenNotOwned))
        children_[index]->parent_ = nullptr;
    children_.RemoveAt(index);
}

void CurveNode::DeleteChild(int32_t index)
{
    if (index < 0 || index >= children_.GetCount())
        return;
    CurveNode* child = children_[index];
    RemoveChild(index);
    // A child still used as a time warp or layer lives on until its last reference goes.
    if (child->useCount_ <= 0 || child->parent_)
        Delete(child);
}

CurveNode* CurveNode::GetChild(int32_t index) const
{
    return index >= 0 && index < children_.GetCount() ? children_[index] : nullptr;
}

bool CurveNode::ContainsChild(const CurveNode* node, bool recursive) const
{
    // The node itself is not tested, only what lies below it.
    for (CurveNode* c : children_)
        if (c == node || (recursive && c->ContainsChild(node, true)))
            return true;
    return false;
}

CurveNode* CurveNode::FindChildByType(const CurveNodeType* type) const
{
    // Types are compared by address, so a null type finds the first untyped child, such as a
    // channel made by CreateTyped.
    for (CurveNode* c : children_)
        if (c->GetType() == type)
            return c;
    return nullptr;
}

int32_t CurveNode::IndexOfChild(const CurveNode* node) const
{
    for (int32_t i = 0; i < children_.GetCount(); ++i)
        if (children_[i] == node)
            return i;
    return -1;
}

int32_t CurveNode::IndexOfChildName(const char* name) const
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < children_.GetCount(); ++i)
        if (FbxAsciiCompareNoCase(children_[i]->GetName(), name) == 0)
            return i;
    return -1;
}

int32_t CurveNode::InsertChildSorted(CurveNode* child)
{
    if (!child)
        return -1;
    // This expects the children to be sorted already. The scan stops at the first name that is not
    // smaller, so a child with an equal name goes in front of the existing one.
    int32_t at = 0;
    while (at < children_.GetCount() && FbxAsciiCompareNoCase(children_[at]->GetName(), child->GetName()) < 0)
        ++at;
    return children_.InsertAt(at, child);
}

void CurveNode::RemoveChildNode(CurveNode* node)
{
    if (!node)
        return;
    if (!GetFlag(kFlagChildrenNotOwned))
        node->parent_ = nullptr;
    int32_t i = IndexOfChild(node);
    if (i >= 0)
        children_.RemoveAt(i);
    // The node is not just detached: with no counted reference left it is deleted here, so the
    // caller must not use it afterwards.
    if (node->useCount_ <= 0 || node->parent_)
        Delete(node);
}

CurveNode* CurveNode::Find(const char* name) const
{
    if (!name)
        return nullptr;
    // "T", "R" and "S" also match a child by transform type, whatever its name. These short names
    // are case sensitive, while ordinary names are compared without case.
    const char* transformType = nullptr;
    if (std::strcmp(name, "T") == 0)
        transformType = "Lcl Translation";
    else if (std::strcmp(name, "R") == 0)
        transformType = "Lcl Rotation";
    else if (std::strcmp(name, "S") == 0)
        transformType = "Lcl Scaling";
    for (CurveNode* c : children_) {
        // The search is depth first: a child is tested, then everything below it, and only then
        // its next sibling. A deep match under the first child therefore wins over a direct second
        // child.
        if (FbxAsciiCompareNoCase(c->GetName(), name) == 0 || (transformType && IsTypeNamed(c->GetType(), transformType)))
            return c;
        if (CurveNode* found = c->Find(name))
            return found;
    }
    return nullptr;
}

CurveNode* CurveNode::FindByType(const CurveNodeType* type) const
{
    for (CurveNode* c : children_) {
        if (c->GetType() == type)
            return c;
        if (CurveNode* found = c->FindByType(type))
            return found;
    }
    return nullptr;
}

CurveNode* CurveNode::FindOrCreateChild(const char* name, bool withCurve)
{
    // IndexOfChildName gives -1 for an unknown or null name, and GetChild turns that into null, so
    // both cases lead to a new child.
    CurveNode* child = GetChild(IndexOfChildName(name));
    if (!child) {
        child = Create(name, nullptr, kCurveNodeLayerValue, 0);
        if (!child)
            return nullptr;
        if (AddChild(child) < 0) {
            Delete(child);
            return nullptr;
        }
    }
    if (withCurve && !child->curve_)
        child->SetCurve(KFCurve::Create(), false);
    return child;
}

bool CurveNode::GetTRSCurves(KFCurve* translation[3], KFCurve* rotation[3], KFCurve* scaling[3]) const
{
    struct Part {
        const char* shortName;
        const char* typeName;
        KFCurve** out;
    } parts[] = {{"T", "Lcl Translation", translation}, {"R", "Lcl Rotation", rotation}, {"S", "Lcl Scaling", scaling}};
    static const char* const kAxes[] = {"X", "Y", "Z"};
    bool all = true;
    for (const Part& p : parts) {
        const CurveNode* n = Find(p.shortName);
        if (!n)
            n = FindByType(TypeNamed(p.typeName));
        for (int32_t i = 0; i < 3; ++i) {
            const CurveNode* axis = n ? n->Find(kAxes[i]) : nullptr;
            KFCurve* c = axis ? axis->curve_ : nullptr;
            // An output array may be null to skip that part, but its curves still count towards
            // the result. Missing curves are written as null, so the arrays are filled even when
            // the method returns false.
            if (p.out)
                p.out[i] = c;
            all = all && c;
        }
    }
    return all;
}

// ---- Names -----------------------------------------------------------------------------------

void CurveNode::ShareNameRecord(CurveNodeNameRecord* record)
{
    if (record == names_ || !record)
        return;
    // The new record gains its user before the old one is released, and the early return above
    // keeps a record from being released and taken again by the same node.
    ++record->refCount;
    ReleaseNameRecord(names_);
    names_ = record;
}

void CurveNode::SetNameSource(CurveNode* node)
{
    if (node && node != nameSource_) {
        nameSource_ = node;
        ShareNameRecord(node->names_);
    }
    if (!node)
        return;
    // Children are paired by index up to the shorter list. This runs even when the source itself
    // is unchanged, so children added since the last call are picked up.
    for (int32_t i = 0; i < children_.GetCount() && i < node->GetChildCount(); ++i)
        children_[i]->SetNameSource(node->GetChild(i));
}

void CurveNode::SetLink(CurveNode* node, bool recursive)
{
    // A link to itself is stored as no link.
    link_ = node == this ? nullptr : node;
    if (!recursive || !node)
        return;
    for (int32_t i = 0; i < children_.GetCount() && i < node->GetChildCount(); ++i)
        children_[i]->SetLink(node->GetChild(i), true);
}

CurveNode* CurveNode::GetLinkEnd()
{
    // Bounded walk: a link cycle ends where it started instead of spinning.
    CurveNode* n = this;
    // For A to B to A, started at A, the walk stops at B. A loop that does not contain the start,
    // such as A to B to C to B, is ended only by the cap of 1 << 20 steps.
    for (int32_t steps = 0; n->link_ && n->link_ != this && steps < 1 << 20; ++steps)
        n = n->link_;
    return n;
}

// ---- Curve -----------------------------------------------------------------------------------

KFCurve* CurveNode::SetCurve(KFCurve* curve, bool deleteOld)
{
    // Setting the curve already held does nothing and returns null, so it is not destroyed while
    // still in use.
    if (curve == curve_)
        return nullptr;
    KFCurve* previous = curve_;
    curve_ = curve;
    if (deleteOld) {
        KFCurve::Destroy(previous);
        previous = nullptr;
    }
    NotifyChange(kCurveNodeChangeCurve);
    // Without deleteOld the former curve passes to the caller, who has to keep or destroy it. With
    // deleteOld the result is null.
    return previous;
}

void CurveNode::CreateMissingCurves()
{
    // Only leaves receive curves. A node with children is passed over even when it has no curve of
    // its own.
    if (children_.GetCount() > 0) {
        for (CurveNode* c : children_)
            c->CreateMissingCurves();
    } else if (!curve_) {
        SetCurve(KFCurve::Create(), false);
    }
}

bool CurveNode::AllLeavesHaveCurves() const
{
    if (children_.GetCount() == 0)
        return curve_ != nullptr;
    for (CurveNode* c : children_)
        if (!c->AllLeavesHaveCurves())
            return false;
    return true;
}

bool CurveNode::GetColor(float* rgb) const
{
    if (!curve_ || !rgb)
        return false;
    curve_->GetColor(rgb);
    return true;
}

void CurveNode::SetColor(const float* rgb)
{
    if (curve_ && rgb)
        curve_->SetColor(rgb);
}

bool CurveNode::SetPreExtrapolationMode(int32_t mode, bool respectLock)
{
    // Any lock count other than 0 blocks the change, but only for callers that ask for the lock to
    // be respected. The other three extrapolation setters follow the same rule.
    if (!curve_ || (respectLock && lockCount_ != 0))
        return false;
    curve_->SetPreExtrapolation(mode);
    return true;
}

bool CurveNode::SetPreExtrapolationCount(int32_t count, bool respectLock)
{
    if (!curve_ || (respectLock && lockCount_ != 0))
        return false;
    curve_->SetPreExtrapolationCount(count);
    return true;
}

bool CurveNode::SetPostExtrapolationMode(int32_t mode, bool respectLock)
{
    if (!curve_ || (respectLock && lockCount_ != 0))
        return false;
    curve_->SetPostExtrapolation(mode);
    return true;
}

bool CurveNode::SetPostExtrapolationCount(int32_t count, bool respectLock)
{
    if (!curve_ || (respectLock && lockCount_ != 0))
        return false;
    curve_->SetPostExtrapolationCount(count);
    return true;
}

// ---- Kind, mode, flags -----------------------------------------------------------------------

int32_t CurveNode::ChildCountForType(int32_t type) const
{
    if (type == kCurveNodeLayerEulerRotation)
        return 3;
    if (type == kCurveNodeLayerQuaternion)
        return 4;
    // Other types have no fixed size, so the present count is returned and SetLayerType sees no
    // difference to make up.
    return children_.GetCount();
}

void CurveNode::SetLayerType(int32_t type, CurveNode* topNodeForNewChannel)
{
    if (type == layerType_)
        return;
    const int32_t count = children_.GetCount();
    if (count != ChildCountForType(type)) {
        // Only the channel structure is adapted: three channels gain a "W" for a quaternion, and a
        // quaternion going to Euler loses its fourth. The key values already in the curves are not
        // converted.
        if (count == 3 && type == kCurveNodeLayerQuaternion) {
            CurveNode* w = Create("W", TypeNamed("Number"), kCurveNodeLayerValue, layerId_);
            if (w) {
                w->SetCurve(KFCurve::Create(), false);
                if (topNodeForNewChannel)
                    w->topNode_ = topNodeForNewChannel;
                if (AddChild(w) < 0)
                    Delete(w);
            }
        } else if (count == 4 && layerType_ == kCurveNodeLayerQuaternion && type == kCurveNodeLayerEulerRotation) {
            DeleteChild(3);
        }
    }
    layerType_ = type;
}

void CurveNode::SetRotationInterpolationMode(uint16_t mode)
{
    // The mode is set on this node and the layers after it, not on those before it. The top node
    // is then reset and notified once for the whole chain.
    for (CurveNode* n = this; n; n = n->nextLayer_)
        n->mode_ = mode;
    topNode_->ResetCandidates(0, true);
    topNode_->NotifyChange(kCurveNodeChangeLayers);
}

void CurveNode::SetRotationOrder(int32_t order)
{
    for (CurveNode* n = this; n; n = n->nextLayer_)
        n->rotationOrder_ = order;
}

void CurveNode::SetLayered(bool on)
{
    SetFlag(kFlagLayered, on);
    for (CurveNode* c : children_)
        c->SetLayered(on);
}

void CurveNode::SetFlag2(bool on, bool recursiveChildren, bool includeLayers, int32_t childIndex)
{
    if (includeLayers && nextLayer_)
        nextLayer_->SetFlag2(on, recursiveChildren, true, childIndex);
    // A childIndex of -1 addresses the node itself, and other values address just that child.
    // Layers receive the same index, so the same channel is changed in each of them.
    if (childIndex == -1) {
        SetFlag(kFlag2, on);
        if (recursiveChildren)
            for (CurveNode* c : children_)
                c->SetFlag2(on, true, false, -1);
    } else if (CurveNode* c = GetChild(childIndex)) {
        c->SetFlag2(on, recursiveChildren, false, -1);
    }
    NotifyChange(kCurveNodeChangeFlag);
}

void CurveNode::AddLock(int32_t amount)
{
    // Locks are counted, so nested locks need as many releases. A negative amount takes locks
    // away, and the whole tree moves together with its layers.
    lockCount_ += amount;
    for (CurveNode* c : children_)
        c->AddLock(amount);
    if (nextLayer_)
        nextLayer_->AddLock(amount);
}

uint32_t CurveNode::GetHighFlagQuery() const
{
    // Flag bits 9 and up move down by one place and the lower ones are dropped, which leaves bit 0
    // free for the curve test. Flags of 0x600 give 0x300, or 0x301 when kFlag2 is set and the node
    // has a curve.
    return ((flags_ >> 9) << 8) + ((GetFlag(kFlag2) && curve_) ? 1u : 0u);
}

// ---- Change notification -----------------------------------------------------------------------

void CurveNode::RegisterCallback(CurveNodeCallback callback, void* data)
{
    if (!callbacks_) {
        callbacks_ = FbxNew<CurveNodeCallbackRecord>();
        if (!callbacks_)
            return;
    }
    if (callbacks_->callbacks.Add(callback) < 0)
        return;
    // The two arrays are parallel, callback i going with data i. If the second add fails, the
    // first is undone so that they stay the same length.
    if (callbacks_->data.Add(data) < 0)
        callbacks_->callbacks.RemoveAt(callbacks_->callbacks.GetCount() - 1);
}

void CurveNode::UnregisterCallback(CurveNodeCallback callback, void* data)
{
    if (!callbacks_)
        return;
    // Callback and data must both match. Of a pair registered twice, the later one goes and the
    // earlier stays.
    for (int32_t i = callbacks_->callbacks.GetCount() - 1; i >= 0; --i) {
        if (callbacks_->callbacks[i] == callback && callbacks_->data[i] == data) {
            callbacks_->callbacks.RemoveAt(i);
            callbacks_->data.RemoveAt(i);
            return;
        }
    }
    if (callbacks_->callbacks.GetCount() == 0) {
        FbxDelete(callbacks_);
        callbacks_ = nullptr;
    }
}

void CurveNode::NotifyChange(uint32_t flags)
{
    // Without a callback record nothing is tracked, so changeCount_ does not count changes made
    // before the first registration.
    if (!callbacks_)
        return;
    // Flags are merged and changes counted even while callbacks are switched off, so
    // SetCallbacksEnabled can deliver them later.
    callbacks_->pendingFlags |= flags;
    ++callbacks_->pendingCount;
    ++changeCount_;
    if (!callbacks_->enabled)
        return;
    // The backward order lets a callback remove itself without shifting the ones still to run. The
    // record is tested on each pass because a callback may cause it to be freed.
    for (int32_t i = callbacks_->callbacks.GetCount() - 1; i >= 0 && callbacks_; --i)
        callbacks_->callbacks[i](this, callbacks_, callbacks_->data[i]);
    ClearPendingChanges();
}

bool CurveNode::SetCallbacksEnabled(bool on)
{
    if (!callbacks_ || callbacks_->enabled == on)
        return true;
    // Changes gathered while switched off are delivered in a single round with their flags merged.
    // The enabled flag is still false at this point, so a change made by a callback is only added
    // to the pending ones and does not start a nested round.
    if (on && callbacks_->pendingCount > 0) {
        for (int32_t i = 0; i < callbacks_->callbacks.GetCount(); ++i)
            callbacks_->callbacks[i](this, callbacks_, callbacks_->data[i]);
        ClearPendingChanges();
    }
    callbacks_->enabled = on;
    return true;
}

void CurveNode::ClearPendingChanges()
{
    if (!callbacks_)
        return;
    callbacks_->pendingFlags = 0;
    callbacks_->pendingCount = 0;
    callbacks_->pendingWord = 0;
}

// ---- Time warp -------------------------------------------------------------------------------

bool CurveNode::EvaluationReaches(const CurveNode* target, int32_t depth) const
{
    // A node reaches itself, which is why SetTimeWarp refuses a node as its own warp.
    if (this == target)
        return true;
    if (depth > kCurveNodeMaxDepth * 4)
        return true; // too deep to prove safe: refuse
    for (CurveNode* c : children_)
        if (c->EvaluationReaches(target, depth + 1))
            return true;
    if (timeWarp_ && timeWarp_->EvaluationReaches(target, depth + 1))
        return true;
    return nextLayer_ && nextLayer_->EvaluationReaches(target, depth + 1);
}

bool CurveNode::SetTimeWarp(CurveNode* node)
{
    if (node == timeWarp_)
        return true;
    if (node) {
        // Evaluating this node evaluates the warp; the warp must not lead back to this node or
        // to any node whose evaluation includes it (its ancestors and layer predecessors).
        for (const CurveNode* n = this; n; n = n->parent_)
            if (node->EvaluationReaches(n, 0) || node->EvaluationReaches(n->topNode_, 0))
                return false;
    }
    CurveNode* old = timeWarp_;
    timeWarp_ = node;
    // The new warp is counted before the old one is released, so it survives if the old warp held
    // a reference to it.
    if (node)
        ++node->useCount_;
    Release(old);
    NotifyChange(kCurveNodeChangeTimeWarp);
    return true;
}

// ---- Keys over the tree ----------------------------------------------------------------------

int32_t CurveNode::GetKeyCount(bool withLayers) const
{
    int32_t n = curve_ ? curve_->GetKeyCount() : 0;
    // Layers are added only along the chain of the node asked, not for the layers of its children.
    for (CurveNode* c : children_)
        n += c->GetKeyCount(false);
    if (withLayers && nextLayer_)
        n += nextLayer_->GetKeyCount(true);
    return n;
}

int32_t CurveNode::GetChildKeyCount(int32_t index) const
{
    int32_t n = 0;
    for (const CurveNode* layer = this; layer; layer = layer->nextLayer_)
        if (const CurveNode* c = layer->GetChild(index))
            n += c->GetKeyCount(false);
    return n;
}

void CurveNode::GetKeyStatistics(int32_t* curveCount, int32_t* totalKeys, int32_t* smallest, int32_t* largest) const
{
    // With no curves at all the smallest count stays INT32_MAX and the largest INT32_MIN, so
    // callers should look at curveCount first. A curve without keys counts as 0 and does set the
    // smallest.
    int32_t count = 0, total = 0, lo = INT32_MAX, hi = INT32_MIN;
    VisitCurves(this, [&](const KFCurve& c) {
        ++count;
        total += c.GetKeyCount();
        lo = c.GetKeyCount() < lo ? c.GetKeyCount() : lo;
        hi = c.GetKeyCount() > hi ? c.GetKeyCount() : hi;
    });
    if (curveCount)
        *curveCount = count;
    if (totalKeys)
        *totalKeys = total;
    if (smallest)
        *smallest = lo;
    if (largest)
        *largest = hi;
}

int64_t CurveNode::GetFirstKeyTime(const uint8_t* mask, bool withLayers) const
{
    int64_t t = FbxTimeValue::kInfiniteTicks;
    bool any = false;
    VisitMasked(this, mask, withLayers, [&](const KFCurve& c) {
        // The any flag lets the first key found be taken whatever its time, even one equal to the
        // starting value of t.
        if (c.GetKeyCount() > 0 && (!any || c.KeyGetTime(0) < t)) {
            t = c.KeyGetTime(0);
            any = true;
        }
    });
    // Without a selected key the result is minus infinity, and GetLastKeyTime gives plus infinity.
    // Together they describe an unbounded span, not an empty one.
    return any ? t : FbxTimeValue::kMinusInfiniteTicks;
}

int64_t CurveNode::GetLastKeyTime(const uint8_t* mask, bool withLayers) const
{
    int64_t t = FbxTimeValue::kMinusInfiniteTicks;
    bool any = false;
    VisitMasked(this, mask, withLayers, [&](const KFCurve& c) {
        const int32_t n = c.GetKeyCount();
        if (n > 0 && (!any || c.KeyGetTime(n - 1) > t)) {
            t = c.KeyGetTime(n - 1);
            any = true;
        }
    });
    return any ? t : FbxTimeValue::kInfiniteTicks;
}

bool CurveNode::GetAnimationInterval(int64_t* start, int64_t* stop) const
{
    int64_t lo = FbxTimeValue::kInfiniteTicks, hi = FbxTimeValue::kMinusInfiniteTicks;
    bool any = false;
    for (const CurveNode* layer = this; layer; layer = layer->nextLayer_) {
        VisitCurves(layer, [&](const KFCurve& c) {
            const int32_t n = c.GetKeyCount();
            if (n == 0)
                return;
            any = true;
            lo = c.KeyGetTime(0) < lo ? c.KeyGetTime(0) : lo;
            hi = c.KeyGetTime(n - 1) > hi ? c.KeyGetTime(n - 1) : hi;
        });
    }
    if (any) {
        // The caller's interval is only ever widened, so start and stop must be set beforehand,
        // and several nodes can be gathered into one interval. With 5 to 10 passed in and keys
        // from 0 to 8, the result is 0 to 10. Without keys nothing is written.
        if (start && lo < *start)
            *start = lo;
        if (stop && hi > *stop)
            *stop = hi;
    }
    return any;
}

int64_t CurveNode::GetNextKeyTime(int64_t time, const uint8_t* mask, bool withLayers) const
{
    int64_t best = time;
    bool any = false;
    VisitMasked(this, mask, withLayers, [&](const KFCurve& c) {
        const int32_t i = FirstKeyAfter(c, time);
        if (i >= 0 && (!any || c.KeyGetTime(i) < best)) {
            best = c.KeyGetTime(i);
            any = true;
        }
    });
    // When no later key exists this is the time passed in, so a result equal to the argument means
    // there is none.
    return best;
}

int64_t CurveNode::GetPreviousKeyTime(int64_t time, const uint8_t* mask) const
{
    int64_t best = time;
    bool any = false;
    // Layers are not searched here, unlike in GetNextKeyTime. With no earlier key the result is
    // the time passed in.
    VisitMasked(this, mask, false, [&](const KFCurve& c) {
        const int32_t i = LastKeyBefore(c, time);
        if (i >= 0 && (!any || c.KeyGetTime(i) > best)) {
            best = c.KeyGetTime(i);
            any = true;
        }
    });
    return best;
}

double* CurveNode::GetDefaultValues(double* values) const
{
    VisitCurves(this, [&](const KFCurve& c) { *values++ = c.GetDefaultValue(); });
    // The returned pointer is one past the last value written, so calls for several nodes can fill
    // one array in turn. The array needs one double for each curve in the tree.
    return values;
}

const double* CurveNode::SetDefaultValues(const double* values)
{
    VisitCurves(this, [&](const KFCurve& c) { const_cast<KFCurve&>(c).SetDefaultValue(static_cast<float>(*values++)); });
    return values;
}

const double* CurveNode::AddKeys(int64_t time, const double* values)
{
    // One value is consumed for each curve, not for each child, so a channel without a curve takes
    // none and the next curve gets that value.
    VisitCurves(this, [&](const KFCurve& c) {
        KFCurveKeyData d;
        d.time = time;
        d.value = static_cast<float>(*values++);
        d.flags = kKFCurveDefaultFlags;
        d.data[2] = kKFCurveDefaultWeightWord;
        const_cast<KFCurve&>(c).KeyAdd(time, d);
    });
    return values;
}

const double* CurveNode::AppendKeys(int64_t time, const double* values, bool keepContinuity)
{
    double continuous[3];
    // Only a node without its own curve and with exactly three children is treated as a triple.
    // All three values are adjusted together before the first key is appended.
    if (keepContinuity && !curve_ && children_.GetCount() == 3) {
        MakeContinuous(continuous, values, time);
        int32_t used = 0;
        VisitCurves(this, [&](const KFCurve& c) {
            // Only three adjusted values exist. If the children hold further curves below them,
            // those take their values from the caller's array unchanged.
            const double v = used < 3 ? continuous[used] : values[used];
            const_cast<KFCurve&>(c).KeyAppend(time, static_cast<float>(v));
            ++used;
        });
        return values + used;
    }
    VisitCurves(this, [&](const KFCurve& c) { const_cast<KFCurve&>(c).KeyAppend(time, static_cast<float>(*values++)); });
    return values;
}

bool CurveNode::DeleteKeyAt(int64_t time, const uint8_t* mask, double tolerance)
{
    bool deleted = false;
    VisitMasked(this, mask, false, [&](const KFCurve& cc) {
        KFCurve& c = const_cast<KFCurve&>(cc);
        if (c.GetKeyCount() == 0)
            return;
        // FindKey gives a position among the keys that can be fractional, so the tolerance is a
        // fraction of a key interval, not a time. A position of 2.98 with tolerance 0.05 removes
        // key 3, while tolerance 0 requires a whole position.
        const double x = c.FindKey(time);
        const double r = std::round(x);
        const bool whole = tolerance != 0 ? std::fabs(r - x) < tolerance : std::floor(x) == x;
        if (!whole || r < 0 || r >= c.GetKeyCount())
            return;
        // The removal stands first in the expression because the || would skip it once an earlier
        // curve had set deleted.
        deleted = c.KeyRemove(static_cast<int32_t>(r)) || deleted;
    });
    if (deleted) {
        // A channel takes the top node from its parent, so the reset reaches the tree it sits in
        // and not just the channel.
        CurveNode* top = parent_ ? parent_->topNode_ : topNode_;
        top->ResetCandidates(0, true);
    }
    return deleted;
}

void CurveNode::DeleteKeysInSpan(int64_t start, int64_t stop)
{
    VisitCurves(this, [&](const KFCurve& c) { const_cast<KFCurve&>(c).KeyRemoveTimeRange(start, stop, false); });
}

int32_t CurveNode::GetUpdateCount() const
{
    int32_t n = 0;
    VisitCurves(this, [&](const KFCurve& c) { n += c.GetChangeCounter(); });
    return n;
}

int32_t CurveNode::CountKeysAt(int64_t time, const uint8_t* mask, double tolerance, float low, float high) const
{
    int32_t counted = 0, matching = 0;
    VisitMasked(this, mask, false, [&](const KFCurve& cc) {
        KFCurve& c = const_cast<KFCurve&>(cc);
        // A curve is counted before its keys are looked at, so a selected curve without keys, or
        // without a key at this time, rules out a full match.
        ++counted;
        if (c.GetKeyCount() == 0)
            return;
        const double x = c.FindKey(time);
        const double r = std::round(x);
        const bool whole = tolerance != 0 ? std::fabs(r - x) < tolerance : std::floor(x) == x;
        if (!whole || r < 0 || r >= c.GetKeyCount())
            return;
        const float v = c.KeyGetValue(static_cast<int32_t>(r));
        if (v >= low && v <= high)
            ++matching;
    });
    if (matching == 0)
        return 0;
    // The result is a state and not a number of keys: 0 for no match, 1 for some and 2 for all
    // selected curves. With three curves and two matching values it is 1.
    return matching == counted ? 2 : 1;
}

void CurveNode::ReplaceWindow(CurveNode* source, int64_t start, int64_t stop, bool exactSpan, bool keysOnEmpty,
                              int64_t offset)
{
    if (!source)
        return;
    // The window is given in the source's time. This node's own curves are read at the same window
    // moved by offset.
    const int64_t shiftedStart = start + offset, shiftedStop = stop + offset;
    const bool sameShape = children_.GetCount() == source->GetChildCount();
    if (layerType_ == kCurveNodeLayerQuaternion) {
        auto length = [&](int64_t t) {
            // Missing channels fall back to 0, 0, 0, 1, so a node without readable curves has
            // length 1. An own curve takes the first place and moves the children up by one.
            double q[4] = {0, 0, 0, 1};
            int32_t at = 0;
            if (curve_)
                q[at++] = curve_->Evaluate(t);
            for (CurveNode* c : children_) {
                if (at >= 4)
                    break;
                double v[1];
                if (c->GetValueCount() == 1 && c->EvaluateCurves(v, t) == v + 1)
                    q[at] = v[0];
                ++at;
            }
            return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        };
        // The lengths are those of this node's present values at both ends of the window. They
        // must be read before the loop below starts to replace keys.
        const float first = static_cast<float>(length(shiftedStart)), last = static_cast<float>(length(shiftedStop));
        if (sameShape)
            for (int32_t i = 0; i < 4 && i < children_.GetCount(); ++i) {
                KFCurve* mine = children_[i]->curve_;
                KFCurve* theirs = source->GetChild(i)->curve_;
                if (mine && theirs)
                    mine->ReplaceScaled(*theirs, start, stop, first, last, exactSpan, keysOnEmpty, offset);
            }
        return;
    }
    if (layerType_ == kCurveNodeLayerEulerRotation) {
        // With fewer than three channels on either side nothing is replaced.
        if (children_.GetCount() < 3 || source->GetChildCount() < 3)
            return;
        auto angles = [](const CurveNode* n, int64_t t, double* out) {
            for (int32_t i = 0; i < 3; ++i) {
                KFCurve* c = n->GetChild(i)->GetCurve();
                out[i] = c ? c->Evaluate(t) : 0.0;
            }
        };
        // All angles are read from both nodes before any curve is changed, since the offsets of
        // every channel depend on the three angles together.
        double mineStart[3], mineStop[3], theirStart[3], theirStop[3];
        angles(this, shiftedStart, mineStart);
        angles(this, shiftedStop, mineStop);
        angles(source, start, theirStart);
        angles(source, stop, theirStop);
        double largest = -1;
        for (int32_t i = 0; i < 3; ++i)
            if (KFCurve* c = children_[i]->curve_)
                largest = std::max(largest, c->FindKey(shiftedStart));
        double startOffset[3] = {0, 0, 0};
        bool startFlip = false;
        // A start offset is used only if the window begins past the first key position of at least
        // one channel. Otherwise startOffset stays at zero and the source angles go in unshifted.
        if (largest > 0) {
            startFlip = GetEulerOffset(startOffset, theirStart, mineStart);
            theirStop[0] += startOffset[0];
            // The source's stop angles are moved the same way its keys will be. When flipped, the
            // middle angle is subtracted from the offset: an offset of 180 and an angle of 30 give
            // 150, where the plain case gives 210.
            theirStop[1] = startFlip ? startOffset[1] - theirStop[1] : theirStop[1] + startOffset[1];
            theirStop[2] += startOffset[2];
        }
        double stopOffset[3];
        // Here the offset leads from this node's angles to the source's shifted ones, the opposite
        // direction to the call for the start.
        const bool stopFlip = GetEulerOffset(stopOffset, mineStop, theirStop);
        for (int32_t i = 0; i < 3; ++i) {
            KFCurve* mine = children_[i]->curve_;
            KFCurve* theirs = source->GetChild(i)->curve_;
            if (!mine || !theirs)
                continue;
            // The flips are passed on for the middle channel only; the outer two just get their
            // offsets.
            mine->ReplaceOffset(*theirs, start, stop, static_cast<float>(startOffset[i]),
                                static_cast<float>(stopOffset[i]), i == 1 && startFlip, i == 1 && stopFlip, exactSpan,
                                keysOnEmpty, offset);
        }
        return;
    }
    if (curve_ && source->curve_)
        curve_->Replace(*source->curve_, start, stop, exactSpan, keysOnEmpty, offset);
    // Children are paired by index, so they are replaced only when both nodes have equally many.
    // The own curve above is handled either way.
    if (sameShape)
        for (int32_t i = 0; i < children_.GetCount(); ++i)
            children_[i]->ReplaceWindow(source->GetChild(i), start, stop, exactSpan, keysOnEmpty, offset);
}

bool CurveNode::IsRegularlySampled(int64_t period) const
{
    if (curve_) {
        int64_t mean = 0, shortest = 0, longest = 0;
        curve_->GetKeyIntervalStats(&mean, &shortest, &longest);
        // A mean equal to the shortest interval means the spacing is even: 10, 10, 10 has mean 10
        // and passes, while 10, 10, 40 has mean 20 against a shortest of 10 and does not.
        if (mean == shortest && period >= shortest && curve_->HasUnbiasedAutoKey())
            return true;
    }
    // One matching curve anywhere in the tree is enough; the others need not be evenly spaced.
    for (CurveNode* c : children_)
        if (c->IsRegularlySampled(period))
            return true;
    return false;
}

uint16_t CurveNode::GetUpdateCount16() const
{
    uint32_t n = 0;
    for (const CurveNode* l = this; l; l = l->nextLayer_)
        n += static_cast<uint32_t>(l->GetUpdateCount());
    // The sum wraps at 65536, so 65537 becomes 1. Compare results for equality to detect a change,
    // not for which is larger.
    return static_cast<uint16_t>(n);
}
