#include "scene/deformation/pose.h"

#include "foundation/memory.h"
#include "foundation/sorted_map.h"
#include "foundation/time.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "manager/user_notification.h"
#include "object/object_filter.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node.h"
#include "scene/property_table_builder.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxPose);

// Node -> position of its first entry, kept through removals. Each entry holds a sequence
// number, given in adding order (so the numbers rise along the entries); the node's slot keeps
// its entry's number, and a Fenwick tree over the numbers counts the live entries below one:
// the entry's position. So a look-up and a removal each cost O(log n), and removing entries one
// by one never rebuilds anything. Numbers are not reused: when they run out the index is
// dropped and made again by the next look-up, numbered afresh from the positions.
struct FbxPose::NodeIndex {
    struct Slot {
        const FbxNode* node;
        int32_t seq;
    };
    Slot* slots = nullptr;
    uint32_t mask = 0; // capacity - 1, the capacity a power of two
    uint32_t used = 0;
    FbxGapArray<int32_t> seqs;  // per entry position, its number
    FbxDynArray<int32_t> tree;  // Fenwick tree of live numbers, 1-based (tree[0] unused)
    int32_t nextSeq = 0;
    bool duplicates = false;    // a node with more than one entry (only its first is kept)

    ~NodeIndex() { FbxMemFree(slots); }
    uint32_t Home(const FbxNode* node) const
    {
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(h >> 32) & mask;
    }
    uint32_t SlotIndexOf(const FbxNode* node) const
    {
        uint32_t i = Home(node);
        while (slots[i].node && slots[i].node != node)
            i = (i + 1) & mask;
        return i;
    }
    // The number of the node's first entry, or -1.
    int32_t SeqOf(const FbxNode* node) const
    {
        const Slot& slot = slots[SlotIndexOf(node)];
        return slot.node ? slot.seq : -1;
    }
    bool Rehash(uint32_t capacity)
    {
        Slot* fresh = FbxMemAllocArray<Slot>(capacity);
        if (!fresh)
            return false;
        std::memset(static_cast<void*>(fresh), 0, size_t(capacity) * sizeof(Slot));
        Slot* old = slots;
        const uint32_t oldCapacity = old ? mask + 1 : 0;
        slots = fresh;
        mask = capacity - 1;
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (old[i].node)
                slots[SlotIndexOf(old[i].node)] = old[i];
        FbxMemFree(old);
        return true;
    }
    // Keeps the number a node has already (its first entry); false when out of memory.
    bool InsertNode(const FbxNode* node, int32_t seq)
    {
        if ((used + 1) * 2 > mask + 1 && (mask + 1 > (1u << 30) || !Rehash((mask + 1) * 2)))
            return false;
        Slot& slot = slots[SlotIndexOf(node)];
        if (!slot.node) {
            slot = Slot{node, seq};
            ++used;
        } else {
            duplicates = true;
        }
        return true;
    }
    // Linear probing without tombstones: the entries after the hole that belong before it move
    // back into it.
    void EraseNode(const FbxNode* node)
    {
        uint32_t hole = SlotIndexOf(node);
        if (!slots[hole].node)
            return;
        slots[hole].node = nullptr;
        --used;
        for (uint32_t i = (hole + 1) & mask; slots[i].node; i = (i + 1) & mask) {
            const uint32_t home = Home(slots[i].node);
            // The slot may fill the hole when its home is not in (hole, i] cyclically.
            if (((i - home) & mask) >= ((i - hole) & mask)) {
                slots[hole] = slots[i];
                slots[i].node = nullptr;
                hole = i;
            }
        }
    }
    int32_t Capacity() const { return tree.GetCount() - 1; }
    void TreeAdd(int32_t seq, int32_t delta)
    {
        for (int32_t i = seq + 1; i <= Capacity(); i += i & -i)
            tree[i] += delta;
    }
    // Live numbers below seq: the position of the entry numbered seq.
    int32_t LiveBelow(int32_t seq) const
    {
        int32_t sum = 0;
        for (int32_t i = seq; i > 0; i -= i & -i)
            sum += tree[i];
        return sum;
    }
    // Numbers 0 .. count - 1 live, room for capacity of them; false when out of memory.
    bool Number(int32_t count, int32_t capacity)
    {
        if (!seqs.Resize(count) || !tree.Resize(capacity + 1))
            return false;
        for (int32_t i = 0; i < count; ++i)
            seqs[i] = i;
        std::fill(tree.begin(), tree.end(), 0);
        for (int32_t i = 1; i <= capacity; ++i) { // linear build
            tree[i] += i <= count ? 1 : 0;
            const int32_t parent = i + (i & -i);
            if (parent <= capacity)
                tree[parent] += tree[i];
        }
        nextSeq = count;
        return true;
    }
    // A new last entry; false when the numbers ran out or memory did (the index is then stale).
    bool Append(const FbxNode* node)
    {
        if (nextSeq >= Capacity() || seqs.Add(nextSeq) < 0)
            return false;
        const int32_t seq = nextSeq++;
        TreeAdd(seq, 1);
        return !node || InsertNode(node, seq);
    }
    // The entry at the position, of the given node, leaves. False when the index cannot follow.
    bool Remove(int32_t position, const FbxNode* node)
    {
        if (position < 0 || position >= seqs.GetCount())
            return false;
        const int32_t seq = seqs[position];
        TreeAdd(seq, -1);
        seqs.RemoveAt(position);
        if (node && SeqOf(node) == seq) {
            if (duplicates)
                return false; // a later entry of the node would have to take its place
            EraseNode(node);
        }
        return true;
    }
};

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;
constexpr uint32_t kNotSaved = FbxPropertyFlags::FlagNotSaved;

const FbxPropertyRow kNodesRow = {"Nodes", -1, Type::Object, Kind::None, {}, nullptr, kMember | kNotSaved, nullptr};

// Kind filters of the pose queries.
constexpr int32_t kAnyPose = 0;
constexpr int32_t kBindPoses = 1;
constexpr int32_t kRestPoses = 2;

// Every element within the tolerance; a tolerance of exactly 0 asks for identical bits. A NaN
// element never compares equal, so a broken matrix cannot pass a check.
bool MatricesEqual(const double* a, const double* b, double tolerance)
{
    if (tolerance == 0.0)
        return std::memcmp(a, b, 16 * sizeof(double)) == 0;
    for (int i = 0; i < 16; ++i) {
        double d = a[i] - b[i];
        if (!(d <= tolerance && -d <= tolerance))
            return false;
    }
    return true;
}

FbxAffineMatrix44 ToAffine(const FbxMatrix44& m)
{
    FbxAffineMatrix44 a;
    std::memcpy(a.Data(), m.Data(), 16 * sizeof(double));
    return a;
}

bool PassesKind(const FbxPose* pose, int32_t kindFilter)
{
    return kindFilter == kAnyPose || (kindFilter == kBindPoses && pose->IsBindPose()) ||
           (kindFilter == kRestPoses && pose->IsRestPose());
}

// The part of a name after its first "::" (the whole name without one).
const char* AfterFirstScope(const char* name)
{
    if (!name)
        return "";
    const char* scope = std::strstr(name, "::");
    return scope ? scope + 2 : name;
}

bool Contains(FbxSortedPtrMap& map, const void* key)
{
    int index = -1;
    map.Find(key, &index);
    return index >= 0;
}

// A caller's result list that receives each node at most once.
class UniqueNodeList {
public:
    explicit UniqueNodeList(FbxDynArray<FbxNode*>* list) : list_(list)
    {
        if (list_)
            for (FbxNode* node : *list_)
                seen_.Insert(node, node);
    }
    bool IsNull() const { return list_ == nullptr; }
    void Add(FbxNode* node)
    {
        if (!list_ || Contains(seen_, node))
            return;
        if (list_->Add(node) >= 0)
            seen_.Insert(node, node);
    }

private:
    FbxDynArray<FbxNode*>* list_;
    FbxSortedPtrMap seen_;
};

void Report(FbxReturnStatus* status, const char* text)
{
    if (status)
        status->SetFormatted(FbxReturnStatus::UnknownError, "%s", text);
}

} // namespace

FbxPose::~FbxPose()
{
    FreeEntries();
}

void FbxPose::FreeEntries()
{
    DropIndex();
    for (FbxPoseEntry* entry : entries_)
        FbxDelete(entry);
    entries_.Clear();
}

void FbxPose::DropIndex()
{
    FbxDelete(index_);
    index_ = nullptr;
}

bool FbxPose::BuildIndex()
{
    DropIndex();
    NodeIndex* index = FbxNew<NodeIndex>();
    const int32_t count = entries_.GetCount();
    uint32_t capacity = 16;
    while (capacity < uint32_t(count) * 2u && capacity <= (1u << 30))
        capacity *= 2;
    // Room for as many numbers again (at least 16): the index then outlives n removals and
    // appends, so renumbering costs O(1) per change.
    const int64_t numbers = std::min<int64_t>(int64_t(count) * 2 + 16, INT32_MAX - 1);
    bool ok = index && index->Rehash(capacity) && index->Number(count, int32_t(numbers));
    for (int32_t i = 0; ok && i < count; ++i)
        if (entries_[i]->node)
            ok = index->InsertNode(entries_[i]->node, i);
    if (!ok) {
        FbxDelete(index);
        return false;
    }
    index_ = index;
    return true;
}

void FbxPose::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    kind_ = kRestPose;
    stale_ = false;
}

void FbxPose::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxBuildProperties(this, &kNodesRow, 1, forTemplate, &nodes);
}

void FbxPose::Destruct(bool recursive)
{
    FreeEntries();
    FbxObject::Destruct(recursive);
}

const char* FbxPose::GetFbxSubTypeName() const
{
    return IsBindPose() ? "BindPose" : "RestPose";
}

FbxObject& FbxPose::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxObject::Copy(source);
    // The source may refresh its node pointers; that changes nothing a caller can see.
    FbxPose& other = const_cast<FbxPose&>(static_cast<const FbxPose&>(source));
    kind_ = other.IsBindPose() ? kBindPose : kRestPose;
    other.RefreshIfStale();
    for (int32_t i = 0; i < other.entries_.GetCount(); ++i) {
        const FbxPoseEntry* entry = other.entries_[i];
        if (entry->node && Find(entry->node) == -1)
            AppendEntry(entry->node, entry->matrix, entry->local);
    }
    stale_ = true;
    DropIndex();
    return *this;
}

void FbxPose::RefreshNodes()
{
    FbxObjectFilter isNode = FbxObjectFilter::ByClass(FbxNode::ClassId);
    for (int32_t i = 0; i < entries_.GetCount(); ++i)
        entries_[i]->node = static_cast<FbxNode*>(nodes.SourceObjectAt(isNode, i));
    stale_ = false;
    DropIndex();
}

int32_t FbxPose::AppendEntry(FbxNode* node, const FbxMatrix44& matrix, bool local)
{
    FbxPoseEntry* entry = FbxNew<FbxPoseEntry>();
    if (!entry)
        return -1;
    entry->matrix = matrix;
    entry->local = local;
    entry->node = node;
    // The entry exists only together with its connection, so "Nodes" and the entries never
    // disagree.
    if (!nodes.LinkSource(node)) {
        FbxDelete(entry);
        return -1;
    }
    int32_t index = entries_.Add(entry);
    if (index < 0) {
        nodes.UnlinkSource(node);
        FbxDelete(entry);
        return -1;
    }
    stale_ = false;
    if (index_ && !index_->Append(node))
        DropIndex(); // made again by the next look-up
    return index;
}

bool FbxPose::MatchesOtherBindPoses(const FbxNode* node, const FbxMatrix44& matrix) const
{
    if (!IsBindPose())
        return true;
    FbxSdkManager* manager = OwningManager();
    if (!manager)
        return true;
    for (int32_t d = 0; d < manager->DocumentCount(); ++d) {
        FbxDocument* document = manager->DocumentAt(d);
        if (!document || !document->Is<FbxScene>())
            continue;
        const FbxScene* scene = static_cast<const FbxScene*>(document);
        for (int32_t p = 0; p < scene->PoseCount(); ++p) {
            FbxPose* pose = scene->PoseAt(p);
            if (!pose || pose == this || !pose->IsBindPose() || pose->GetCount() == 0)
                continue;
            int32_t index = pose->Find(node);
            if (index >= 0 && !MatricesEqual(pose->entries_[index]->matrix.Data(), matrix.Data(), kMatrixTolerance))
                return false;
        }
    }
    return true;
}

int32_t FbxPose::Add(FbxNode* node, const FbxMatrix44& matrix, bool local, bool multiPose)
{
    if (!node)
        return -1;
    int32_t existing = Find(node);
    if (!multiPose) {
        if (!MatchesOtherBindPoses(node, matrix))
            return -1;
        if (existing >= 0 && !MatricesEqual(entries_[existing]->matrix.Data(), matrix.Data(), kMatrixTolerance))
            return -1;
    }
    if (existing >= 0)
        return existing;
    return AppendEntry(node, matrix, local);
}

void FbxPose::Remove(int32_t index)
{
    RefreshIfStale();
    if (index < 0 || index >= entries_.GetCount())
        return;
    FbxPoseEntry* entry = entries_[index];
    FbxNode* node = entry->node;
    if (index_ && !index_->Remove(index, node))
        DropIndex();
    entries_.RemoveAt(index);
    FbxDelete(entry);
    // The entries and "Nodes" agree (the refresh above made sure), so only the entry's own
    // connection goes; the others keep their order.
    if (node)
        nodes.UnlinkSource(node);
}

void FbxPose::RemoveAllEntries()
{
    if (entries_.GetCount() == 0)
        return;
    FreeEntries();
    nodes.UnlinkAllSources();
    stale_ = false;
}

FbxNode* FbxPose::GetNode(int32_t index)
{
    FbxPoseEntry* entry = GetEntry(index);
    return entry ? entry->node : nullptr;
}

FbxMatrix44 FbxPose::GetMatrix(int32_t index)
{
    FbxPoseEntry* entry = GetEntry(index);
    return entry ? entry->matrix : FbxMatrix44::Identity();
}

bool FbxPose::IsLocalMatrix(int32_t index)
{
    FbxPoseEntry* entry = GetEntry(index);
    return entry ? entry->local : false;
}

FbxPoseEntry* FbxPose::GetEntry(int32_t index)
{
    if (index < 0 || index >= entries_.GetCount())
        return nullptr;
    RefreshIfStale();
    return entries_[index];
}

FbxObjectName FbxPose::GetNodeName(int32_t index)
{
    FbxObjectName name;
    if (FbxNode* node = GetNode(index))
        name.FromNames(node->GetNameRecord());
    return name;
}

int32_t FbxPose::Find(const FbxNode* node)
{
    if (!node)
        return -1;
    RefreshIfStale();
    if (index_ || BuildIndex()) {
        const int32_t seq = index_->SeqOf(node);
        if (seq < 0)
            return -1;
        const int32_t found = index_->LiveBelow(seq);
        if (found < entries_.GetCount() && entries_[found]->node == node)
            return found;
        DropIndex(); // an entry changed behind the pose's back: the walk below answers
    }
    for (int32_t i = 0; i < entries_.GetCount(); ++i)
        if (entries_[i]->node == node)
            return i;
    return -1;
}

int32_t FbxPose::FindByName(const FbxObjectName& name, uint32_t compareFlags)
{
    RefreshIfStale();
    const char* initial = AfterFirstScope(name.GetInitialName());
    const char* current = AfterFirstScope(name.GetName());
    for (int32_t i = 0; i < entries_.GetCount(); ++i) {
        const FbxNode* node = entries_[i]->node;
        if (!node)
            continue;
        if ((compareFlags & kCompareInitialName) && std::strcmp(AfterFirstScope(node->InitialName()), initial) == 0)
            return i;
        if ((compareFlags & kCompareCurrentName) && std::strcmp(AfterFirstScope(node->Name()), current) == 0)
            return i;
    }
    return -1;
}

// --- Queries over scenes ---------------------------------------------------------------------

bool FbxPose::CollectPosesWithNode(const FbxScene* scene, const FbxNode* node, int32_t kindFilter,
                                   FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes)
{
    if (!scene || !node)
        return false;
    bool found = false;
    for (int32_t p = 0; p < scene->PoseCount(); ++p) {
        FbxPose* pose = scene->PoseAt(p);
        if (!pose || !PassesKind(pose, kindFilter))
            continue;
        int32_t index = pose->Find(node);
        if (index == -1)
            continue;
        // The two lists stay parallel: an entry goes into both or into neither.
        if (poses.Add(pose) < 0)
            continue;
        if (indexes.Add(index) < 0) {
            poses.RemoveAt(poses.GetCount() - 1);
            continue;
        }
        found = true;
    }
    return found;
}

bool FbxPose::CollectPosesWithNode(const FbxSdkManager* manager, const FbxNode* node, int32_t kindFilter,
                                   FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes)
{
    if (!manager)
        return false;
    bool found = false;
    for (int32_t d = 0; d < manager->DocumentCount(); ++d) {
        FbxDocument* document = manager->DocumentAt(d);
        if (document && document->Is<FbxScene>())
            found |= CollectPosesWithNode(static_cast<const FbxScene*>(document), node, kindFilter, poses, indexes);
    }
    return found;
}

bool FbxPose::FindPosesWithNode(const FbxSdkManager* manager, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                FbxDynArray<int32_t>& indexes)
{
    return CollectPosesWithNode(manager, node, kAnyPose, poses, indexes);
}

bool FbxPose::FindPosesWithNode(const FbxScene* scene, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                FbxDynArray<int32_t>& indexes)
{
    return CollectPosesWithNode(scene, node, kAnyPose, poses, indexes);
}

bool FbxPose::FindBindPosesWithNode(const FbxSdkManager* manager, const FbxNode* node,
                                    FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes)
{
    return CollectPosesWithNode(manager, node, kBindPoses, poses, indexes);
}

bool FbxPose::FindBindPosesWithNode(const FbxScene* scene, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                    FbxDynArray<int32_t>& indexes)
{
    return CollectPosesWithNode(scene, node, kBindPoses, poses, indexes);
}

bool FbxPose::FindRestPosesWithNode(const FbxSdkManager* manager, const FbxNode* node,
                                    FbxDynArray<FbxPose*>& poses, FbxDynArray<int32_t>& indexes)
{
    return CollectPosesWithNode(manager, node, kRestPoses, poses, indexes);
}

bool FbxPose::FindRestPosesWithNode(const FbxScene* scene, const FbxNode* node, FbxDynArray<FbxPose*>& poses,
                                    FbxDynArray<int32_t>& indexes)
{
    return CollectPosesWithNode(scene, node, kRestPoses, poses, indexes);
}

void FbxPose::ForgetNode(FbxNode* node)
{
    // During the manager's teardown nothing is disconnected, and poses may already be gone.
    if (!node || FbxIsDestroyingAll())
        return;
    // The "Nodes" property of every pose that holds the node is one of the node's
    // destinations, whether or not the pose belongs to a scene; collect first, since removing
    // an entry reconnects "Nodes".
    FbxDynArray<FbxPose*> poses;
    const FbxPropertyRef& root = node->RootProperty();
    for (int32_t i = 0; i < root.DestinationPropertyCount(); ++i) {
        FbxPropertyRef destination = root.DestinationPropertyAt(i);
        FbxObject* owner = destination.GetOwner();
        if (owner && owner->Is<FbxPose>() && destination == static_cast<FbxPose*>(owner)->nodes)
            poses.Add(static_cast<FbxPose*>(owner));
    }
    for (FbxPose* pose : poses)
        pose->Remove(pose->Find(node));
}

// --- Bind-pose check ----------------------------------------------------------------------------

FbxNode* FbxPose::SceneRootFor(FbxNode* root) const
{
    FbxSdkManager* manager = OwningManager();
    if (!manager)
        return root->GetParent();
    for (int32_t d = 0; d < manager->DocumentCount(); ++d) {
        FbxDocument* document = manager->DocumentAt(d);
        if (!document || !document->Is<FbxScene>())
            continue;
        const FbxScene* scene = static_cast<const FbxScene*>(document);
        for (int32_t p = 0; p < scene->PoseCount(); ++p)
            if (scene->PoseAt(p) == this)
                return scene->RootNode();
    }
    return nullptr;
}

bool FbxPose::ValidateBindPose(FbxNode* root, FbxDynArray<FbxNode*>* missingAncestors,
                               FbxDynArray<FbxNode*>* missingLinks, FbxDynArray<FbxNode*>* missingLinkAncestors,
                               FbxDynArray<FbxNode*>* mismatchedLinks, FbxReturnStatus* status, double tolerance)
{
    if (status)
        status->Clear();
    if (!IsBindPose()) {
        Report(status, kInvalidBindPoseText);
        return false;
    }
    if (!root) {
        if (status)
            status->SetCode(FbxReturnStatus::InvalidParameter);
        return false;
    }
    RefreshIfStale();
    FbxNode* sceneRoot = SceneRootFor(root);
    bool rootIsPlain = !root->GetGeometry() && !root->GetSkeleton();

    bool result = true;
    FbxSortedPtrMap visited(20);
    FbxSortedPtrMap entryIndex(20); // node -> entry index + 1
    UniqueNodeList ancestorsList(missingAncestors);
    UniqueNodeList linksList(missingLinks);
    UniqueNodeList linkAncestorsList(missingLinkAncestors);

    // Climbs from the node's parent up to the root node or the scene root; each ancestor is
    // judged once. False when the check must end at once.
    auto walkAncestors = [&](FbxNode* node, bool exemptRootChildren, const char* text, UniqueNodeList& list) {
        for (FbxNode* ancestor = node->GetParent(); ancestor && ancestor != root && ancestor != sceneRoot;
             ancestor = ancestor->GetParent()) {
            if (Contains(visited, ancestor))
                continue;
            visited.Insert(ancestor, ancestor);
            if (Contains(entryIndex, ancestor))
                continue;
            // A top-level group under a plain root need not be stored as long as it does not
            // move what lies below it.
            if (exemptRootChildren && rootIsPlain && ancestor->GetParent() == root) {
                const FbxAffineMatrix44& global = ancestor->EvaluateGlobalTransform(FbxTimeValue::Infinite());
                if (MatricesEqual(global.Data(), FbxAffineMatrix44::Identity().Data(), tolerance))
                    continue;
            }
            Report(status, text);
            if (list.IsNull())
                return false;
            list.Add(ancestor);
            result = false;
        }
        return true;
    };

    for (int32_t i = 0; i < entries_.GetCount(); ++i) {
        FbxNode* node = entries_[i]->node;
        if (node && !Contains(entryIndex, node))
            entryIndex.Insert(node, reinterpret_cast<void*>(static_cast<intptr_t>(i) + 1));
    }

    // Pass 1: the ancestors of the pose's nodes.
    for (int32_t i = 0; i < entries_.GetCount(); ++i) {
        FbxNode* node = entries_[i]->node;
        if (!node)
            continue;
        if (Contains(visited, node))
            continue;
        visited.Insert(node, node);
        if (!walkAncestors(node, true, kMissingParentsText, ancestorsList))
            return false;
    }

    // Pass 2: the bones of the skins of the pose's nodes.
    for (int32_t t = 0; t < entries_.GetCount(); ++t) {
        FbxNode* node = entries_[t]->node;
        FbxGeometry* geometry = node ? node->GetGeometry() : nullptr;
        if (!geometry)
            continue;
        int32_t skinCount = geometry->GetDeformerCount(1);
        for (int32_t s = 0; s < skinCount; ++s) {
            FbxSkin* skin = static_cast<FbxSkin*>(geometry->GetDeformer(s, 1, nullptr));
            int32_t clusterCount = skin->GetClusterCount();
            for (int32_t c = 0; c < clusterCount; ++c) {
                FbxCluster* cluster = skin->GetCluster(c);
                FbxNode* link = (cluster ? cluster->GetLink() : nullptr);
                if (!link)
                    continue;
                intptr_t k = reinterpret_cast<intptr_t>(entryIndex.Find(link)) - 1;
                if (k < 0) {
                    Report(status, kMissingLinksText);
                    if (linksList.IsNull())
                        return false;
                    linksList.Add(link);
                    result = false;
                }
                if (!Contains(visited, link))
                    visited.Insert(link, link);
                if (!walkAncestors(link, false, kMissingLinkParentsText, linkAncestorsList))
                    return false;
                if (k < 0)
                    continue;

                const FbxMatrix44& linkMatrix = entries_[k]->matrix;
                FbxMatrix44 poseRelative = FbxMatrix44(ToAffine(linkMatrix).Inverse()).Multiply(entries_[t]->matrix);
                FbxAffineMatrix44 transform, transformLink;
                if (cluster) {
                    cluster->GetTransformMatrix(transform);
                    cluster->GetTransformLinkMatrix(transformLink);
                }
                FbxAffineMatrix44 clusterRelative = transformLink.Inverse().Multiply(transform);
                if (MatricesEqual(poseRelative.Data(), clusterRelative.Data(), tolerance))
                    continue;
                Report(status, kMismatchedMatricesText);
                if (!mismatchedLinks)
                    return false;
                mismatchedLinks->Add(entries_[k]->node);
                result = false;
            }
        }
    }
    return result;
}

bool FbxPose::CheckBindPose(FbxNode* root, double tolerance, FbxReturnStatus* status)
{
    return ValidateBindPose(root, nullptr, nullptr, nullptr, nullptr, status, tolerance);
}

bool FbxPose::CheckBindPoseLists(FbxNode* root, FbxDynArray<FbxNode*>* missingAncestors,
                                 FbxDynArray<FbxNode*>* missingLinks, FbxDynArray<FbxNode*>* missingLinkAncestors,
                                 FbxDynArray<FbxNode*>* mismatchedLinks, double tolerance, FbxReturnStatus* status)
{
    return ValidateBindPose(root, missingAncestors, missingLinks, missingLinkAncestors, mismatchedLinks, status,
                            tolerance);
}

bool FbxPose::CheckBindPoseAndNotify(FbxNode* root, FbxUserNotification* notification, double tolerance,
                                     FbxReturnStatus* status)
{
    if (!notification)
        return CheckBindPose(root, tolerance, status);
    FbxDynArray<FbxNode*> lists[4];
    // The notification must learn why the check failed even when the caller keeps no status.
    FbxReturnStatus own;
    FbxReturnStatus* used = status ? status : &own;
    bool result = ValidateBindPose(root, &lists[0], &lists[1], &lists[2], &lists[3], used, tolerance);
    if (!result) {
        if (used->Code() == FbxReturnStatus::UnknownError && std::strcmp(used->Message(), kInvalidBindPoseText) == 0)
            notification->AddDetail(FbxUserNotification::kInvalidBindPose, Name());
        else if (used->Code() == FbxReturnStatus::InvalidParameter)
            notification->AddDetail(FbxUserNotification::kInvalidBindPoseArgument, "");
    }
    const int32_t entryIds[4] = {FbxUserNotification::kIncompleteBindPoseParents,
                                 FbxUserNotification::kIncompleteBindPoseLinks,
                                 FbxUserNotification::kIncompleteBindPoseLinkParents,
                                 FbxUserNotification::kMismatchedBindPoseMatrices};
    for (int32_t l = 0; l < 4; ++l)
        for (FbxNode* node : lists[l])
            notification->AddDetail(entryIds[l], node->Name());
    return result;
}
