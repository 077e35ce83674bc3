// The "Connections" section: "C" records naming objects (and properties) by file id.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/v7/record_names.h"
#include "manager/status.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "object/value_type.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/document.h"
#include "scene/node/node.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

enum class Kind { OO, OD, PO, OP, PP, EP, Unknown };

Kind ParseKind(const char* text)
{
    static const char* const kKinds[] = {"OO", "OD", "PO", "OP", "PP", "EP"};
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(text, kKinds[i]) == 0)
            return static_cast<Kind>(i);
    return Kind::Unknown;
}

// The forest of first holders (a node's first parent node, a document's first containing
// document) met by one connection pass, for the question "is a an ancestor of b?". A walk to the
// root per link makes a chain of n links cost n^2/2 steps; here the forest is kept as a link-cut
// tree (root paths cut into preferred paths, each in a splay tree ordered by depth), so a link or
// a question costs amortised O(log n) whatever the order of the links. Objects enter on first
// sight with the chain of holders they already have.
class HolderForest {
public:
    using HolderOf = const FbxObject* (*)(const FbxObject*);
    using HolderCount = int32_t (*)(const FbxObject*);

    // holderCount (optional) counts all holders of an object: Branched() tells whether an object
    // met had more than one, when the first holders alone no longer describe every path.
    explicit HolderForest(HolderOf holderOf, HolderCount holderCount = nullptr)
        : holderOf_(holderOf), holderCount_(holderCount)
    {
    }

    bool Branched() const { return branched_; }

    // The index of object; -1 once memory ran out, since a chain met in part would answer wrong.
    int32_t IndexOf(const FbxObject* object)
    {
        if (broken_)
            return -1;
        try {
            const int32_t index = Register(object);
            broken_ = index < 0;
            return index;
        } catch (...) {
            broken_ = true;
            return -1;
        }
    }

    // Reads the first holder of object (index x) again after a link: a document placed in
    // another leaves the one it was in, a node's further parent changes nothing.
    void Update(int32_t x, const FbxObject* object)
    {
        if (broken_)
            return;
        const FbxObject* holder = holderOf_(object);
        int32_t h = -1;
        if (holder) {
            const auto found = index_.find(holder);
            if (found == index_.end()) {
                broken_ = true;
                return;
            }
            h = found->second;
        }
        if (holderCount_ && holderCount_(object) > 1)
            branched_ = true;
        if (h == entries_[x].holder)
            return;
        Cut(x);
        if (h >= 0 && IsAncestor(x, h)) {
            broken_ = true; // a loop made some other way: answer by walking from now on
            return;
        }
        if (h >= 0)
            Link(x, h);
    }

    // Whether a is b or lies on the path from b to its root.
    bool IsAncestor(int32_t a, int32_t b)
    {
        if (a == b)
            return true;
        // After Access(b) the splay tree at b holds exactly b's root path; splaying a moves b
        // off the top only when a is in that tree.
        Access(b);
        Splay(a);
        return !IsSplayRoot(b);
    }

private:
    // Puts root x under y; y must not lie below x.
    void Link(int32_t x, int32_t y)
    {
        Access(x);
        entries_[x].parent = y;
        entries_[x].holder = y;
    }

    // Takes x (and what lies below it) from its holder.
    void Cut(int32_t x)
    {
        Access(x);
        if (const int32_t above = entries_[x].left; above >= 0) {
            entries_[above].parent = -1;
            entries_[x].left = -1;
        }
        entries_[x].holder = -1;
    }

    int32_t Register(const FbxObject* object)
    {
        if (const auto found = index_.find(object); found != index_.end())
            return found->second;
        int32_t first = -1, below = -1;
        for (const FbxObject* o = object; o; o = holderOf_(o)) {
            const auto [entry, inserted] = index_.emplace(o, entries_.GetCount());
            if (!inserted) {
                // A chain that already loops keeps its last link out: the forest stays a forest.
                if (below >= 0 && !IsAncestor(below, entry->second))
                    Link(below, entry->second);
                break;
            }
            if (entries_.Add(Entry{}) < 0)
                return -1;
            const int32_t added = entries_.GetCount() - 1;
            if (holderCount_ && holderCount_(o) > 1)
                branched_ = true;
            if (below >= 0)
                Link(below, added);
            if (first < 0)
                first = added;
            below = added;
        }
        return first;
    }

    struct Entry {
        int32_t parent = -1; // splay parent, or for a splay root the path's holder
        int32_t left = -1;   // shallower
        int32_t right = -1;  // deeper
        int32_t holder = -1; // the first holder's index
    };

    bool IsSplayRoot(int32_t x) const
    {
        const int32_t p = entries_[x].parent;
        return p < 0 || (entries_[p].left != x && entries_[p].right != x);
    }

    void Rotate(int32_t x)
    {
        Entry* e = entries_.GetData();
        const int32_t p = e[x].parent;
        const int32_t g = e[p].parent;
        const bool pIsRoot = IsSplayRoot(p);
        int32_t moved;
        if (e[p].left == x) {
            moved = e[x].right;
            e[p].left = moved;
            e[x].right = p;
        } else {
            moved = e[x].left;
            e[p].right = moved;
            e[x].left = p;
        }
        if (moved >= 0)
            e[moved].parent = p;
        e[p].parent = x;
        e[x].parent = g;
        if (!pIsRoot) {
            if (e[g].left == p)
                e[g].left = x;
            else
                e[g].right = x;
        }
    }

    void Splay(int32_t x)
    {
        while (!IsSplayRoot(x)) {
            const int32_t p = entries_[x].parent;
            if (!IsSplayRoot(p)) {
                const int32_t g = entries_[p].parent;
                const bool sameSide = (entries_[g].left == p) == (entries_[p].left == x);
                Rotate(sameSide ? p : x);
            }
            Rotate(x);
        }
    }

    // Makes the path from x's root to x one splay tree, with x at its top.
    void Access(int32_t x)
    {
        int32_t last = -1;
        for (int32_t y = x; y >= 0; y = entries_[y].parent) {
            Splay(y);
            entries_[y].right = last;
            last = y;
        }
        Splay(x);
    }

    HolderOf holderOf_;
    HolderCount holderCount_;
    bool branched_ = false;
    bool broken_ = false;
    FbxDynArray<Entry> entries_;
    std::unordered_map<const FbxObject*, int32_t, std::hash<const FbxObject*>, std::equal_to<const FbxObject*>,
                       FbxHandlerAllocator<std::pair<const FbxObject* const, int32_t>>>
        index_;
};

// Whether linking child under parent would close a loop in the node tree: the walk for when the
// forest could not take the nodes.
bool WouldMakeCycle(const FbxNode* child, const FbxNode* parent)
{
    for (const FbxNode* n = parent; n; n = n->GetParent())
        if (n == child)
            return true;
    return false;
}

const FbxObject* ParentNodeOf(const FbxObject* node) { return static_cast<const FbxNode*>(node)->GetParent(); }

const FbxObject* ContainingDocumentOf(const FbxObject* document) { return document->GetDocument(); }

int32_t ContainingDocumentCount(const FbxObject* object)
{
    const FbxPropertyRef& root = object->RootProperty();
    int32_t count = 0;
    for (int32_t i = 0, n = root.DestinationObjectCountUnfiltered(); i < n; ++i) {
        const FbxObject* holder = root.DestinationObjectAtUnfiltered(i);
        count += holder && holder->Is<FbxDocument>() ? 1 : 0;
    }
    return count;
}

// Whether placing document child inside parent would close a loop of documents: parent is child,
// or lies inside it through some chain of containing documents. A loop has no outermost document,
// so nothing would ever destroy its members. This walk follows every containing document; the
// pass uses it only when the forest cannot answer (a document with several, no memory left).
bool WouldMakeDocumentLoop(const FbxObject* child, const FbxObject* parent)
{
    std::vector<const FbxObject*> pending{parent};
    std::unordered_set<const FbxObject*> seen;
    while (!pending.empty()) {
        const FbxObject* current = pending.back();
        pending.pop_back();
        if (current == child)
            return true;
        if (!seen.insert(current).second)
            continue;
        const FbxPropertyRef& root = current->RootProperty();
        for (int32_t i = 0, n = root.DestinationObjectCountUnfiltered(); i < n; ++i) {
            const FbxObject* holder = root.DestinationObjectAtUnfiltered(i);
            if (holder && holder->Is<FbxDocument>())
                pending.push_back(holder);
        }
    }
    return false;
}

// Other programs connect curve nodes to properties our classes lack (a scaling channel under
// another name, say). Rather than lose the animation, the destination gets a user property of
// that name, shaped like the curve node's channels and holding their values. Other sources, and
// names of a child of a compound ("a|b"), are still dropped.
FbxPropertyRef AddPropertyForCurveNode(FbxObject* destination, FbxObject* source, const char* name)
{
    if (!destination || !source || !source->Is<FbxAnimCurveNode>() || !name || !*name || std::strchr(name, '|'))
        return FbxPropertyRef();
    const auto* node = static_cast<const FbxAnimCurveNode*>(source);
    static const FbxDataTypeIndex kTypes[] = {FbxDataTypeIndex::Number, FbxDataTypeIndex::Vector2,
                                              FbxDataTypeIndex::Vector, FbxDataTypeIndex::Vector4};
    const int32_t channels = node->GetChannelCount();
    if (channels < 1 || channels > 4)
        return FbxPropertyRef();
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(destination, FbxBuiltinDataType(kTypes[channels - 1]), name, "",
                                                      false);
    if (!p.IsValid())
        return p;
    p.ModifyFlag(FbxPropertyFlags::FlagAddedByReader, true);
    p.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
    p.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    double values[4] = {};
    for (int32_t c = 0; c < channels; ++c)
        values[c] = node->GetChannel(c).GetDouble();
    switch (channels) {
    case 1: p.SetDouble(values[0]); break;
    case 2: p.SetVector2(FbxDouble2{{values[0], values[1]}}); break;
    case 3: p.SetVector3(FbxDouble3{{values[0], values[1], values[2]}}); break;
    default: p.SetVector4(FbxDouble4{{values[0], values[1], values[2], values[3]}}); break;
    }
    return p;
}

} // namespace

bool Fbx7FileReader::ReadConnections(FbxDocument* document)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kConnections))
        return true;
    if (!s->EnterBlock()) {
        s->EndField();
        return true;
    }
    bool reportedUnknown = false;
    auto resolve = [&](int64_t id) -> FbxObject* {
        FbxObject* object = ObjectForId(id);
        if (!object && !reportedUnknown) {
            // Dangling ids are skipped; say so once, without failing the read.
            reportedUnknown = true;
            Warn("Connection to an unknown object id skipped");
        }
        return object;
    };
    HolderForest nodeForest(&ParentNodeOf);
    HolderForest documentForest(&ContainingDocumentOf, &ContainingDocumentCount);
    auto property = [](FbxObject* object, const char* name) {
        return object ? object->FindPropertyHierarchical(name) : FbxPropertyRef();
    };

    while (s->FindField(fbx7::kC)) {
        FbxText kindText(s->ReadStringValue());
        const Kind kind = ParseKind(kindText.CStr());
        FbxObject* source = nullptr;
        FbxObject* destination = nullptr;
        FbxPropertyRef sourceProperty, destinationProperty;
        bool complete = true;
        switch (kind) {
        case Kind::OO:
        case Kind::OD:
            source = resolve(s->ReadInt64Value());
            destination = resolve(s->ReadInt64Value());
            break;
        case Kind::PO: {
            source = resolve(s->ReadInt64Value());
            if (source) {
                FbxText name(s->ReadStringValue());
                sourceProperty = property(source, name.CStr());
                complete = sourceProperty.IsValid();
                destination = resolve(s->ReadInt64Value());
            }
            break;
        }
        case Kind::OP: {
            source = resolve(s->ReadInt64Value());
            destination = resolve(s->ReadInt64Value());
            if (destination) {
                FbxText name(s->ReadStringValue());
                destinationProperty = property(destination, name.CStr());
                if (!destinationProperty.IsValid())
                    destinationProperty = AddPropertyForCurveNode(destination, source, name.CStr());
                complete = destinationProperty.IsValid();
            }
            break;
        }
        case Kind::PP: {
            source = resolve(s->ReadInt64Value());
            if (source) {
                FbxText name(s->ReadStringValue());
                sourceProperty = property(source, name.CStr());
                complete = sourceProperty.IsValid();
                destination = resolve(s->ReadInt64Value());
                if (destination) {
                    FbxText destinationName(s->ReadStringValue());
                    destinationProperty = property(destination, destinationName.CStr());
                    complete = complete && destinationProperty.IsValid();
                }
            }
            break;
        }
        case Kind::EP: {
            source = document;
            destination = resolve(s->ReadInt64Value());
            if (destination) {
                FbxText name(s->ReadStringValue());
                destinationProperty = property(destination, name.CStr());
                complete = destinationProperty.IsValid();
            }
            break;
        }
        case Kind::Unknown:
            complete = false;
            break;
        }

        if (complete && source && destination) {
            if (sourceProperty.IsValid()) {
                const FbxPropertyRef& target =
                    destinationProperty.IsValid() ? destinationProperty : destination->RootProperty();
                if (!target.IsLinkedSourceProperty(sourceProperty))
                    target.LinkSourceProperty(sourceProperty);
            } else if (destinationProperty.IsValid()) {
                if (!destinationProperty.IsLinkedSource(source))
                    destinationProperty.LinkSource(source, 0);
            } else {
                const FbxPropertyRef& target = destination->RootProperty();
                const bool bothNodes = source->Is<FbxNode>() && destination->Is<FbxNode>();
                const bool bothDocuments = source->Is<FbxDocument>() && destination->Is<FbxDocument>();
                HolderForest* forest = bothNodes ? &nodeForest : bothDocuments ? &documentForest : nullptr;
                const int32_t child = forest ? forest->IndexOf(source) : -1;
                const int32_t parent = child >= 0 ? forest->IndexOf(destination) : -1;
                const bool indexed = child >= 0 && parent >= 0;
                if (bothNodes && (indexed ? nodeForest.IsAncestor(child, parent)
                                          : WouldMakeCycle(static_cast<FbxNode*>(source),
                                                           static_cast<FbxNode*>(destination)))) {
                    Warn("Connection that would make a cycle in the node tree refused");
                } else if (bothDocuments && source == document) {
                    // The caller's document is not the file's to place: inside a document the
                    // read created, it would be held by something no one destroys.
                    Warn("Connection that would place the document read into inside another refused");
                } else if (bothDocuments && (indexed && !documentForest.Branched()
                                                 ? documentForest.IsAncestor(child, parent)
                                                 : WouldMakeDocumentLoop(source, destination))) {
                    Warn("Connection that would make a loop of documents refused");
                } else if (!target.IsLinkedSource(source)) {
                    if (target.LinkSource(source, 0) && indexed)
                        forest->Update(child, source);
                } else {
                    // One texture may fill several layers, one material several slots.
                    if (destination->Is<FbxLayeredTexture>() && source->Is<FbxTexture>())
                        target.LinkSource(source, 0);
                    if (destination->Is<FbxNode>() && source->Is<FbxSurfaceMaterial>())
                        target.LinkSource(source, 0);
                }
            }
        }
        s->EndField();
    }
    s->LeaveBlock();
    s->EndField();
    return true;
}
