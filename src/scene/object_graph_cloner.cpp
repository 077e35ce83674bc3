#include "scene/object_graph_cloner.h"

#include "foundation/dyn_array.h"
#include "object/object.h"
#include "object/object_filter.h"
#include "scene/document.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>

namespace {

template <class Visit>
void ForEachProperty(const FbxObject* object, Visit&& visit)
{
    visit(object->RootProperty());
    for (FbxPropertyRef property = object->FirstProperty(); property.IsValid(); property = object->NextProperty(property))
        visit(property);
}

// Sources of the object's properties, recursively to the depth (1 to 255), each object once.
// An explicit stack: the depth of a source graph comes from a file.
void CollectSources(FbxOrderedMap<FbxObject*>& set, FbxObject* object, int32_t depth)
{
    if (!object || depth < 1 || depth > 255)
        return;
    struct Frame {
        FbxObject* object;
        int32_t depth;
    };
    FbxDynArray<Frame> stack;
    stack.Add(Frame{object, depth});
    while (stack.GetCount() > 0) {
        Frame frame = stack[stack.GetCount() - 1];
        stack.RemoveAt(stack.GetCount() - 1);
        auto take = [&](FbxObject* source) {
            if (!source || source == object)
                return;
            auto entry = set.InsertKey(source);
            if (entry.inserted && frame.depth > 1)
                stack.Add(Frame{source, frame.depth - 1});
        };
        ForEachProperty(frame.object, [&](const FbxPropertyRef& property) {
            for (int32_t k = 0; k < property.SourceObjectCountUnfiltered(); ++k)
                take(property.SourceObjectAtUnfiltered(k));
            for (int32_t k = 0; k < property.SourcePropertyCount(); ++k)
                take(property.SourcePropertyAt(k).GetOwner());
        });
    }
}

// The clone's property at the same place as the original's (same hierarchical name).
FbxPropertyRef MatchingProperty(const FbxObject* clone, const FbxPropertyRef& original)
{
    if (original == original.GetOwner()->RootProperty())
        return clone->RootProperty();
    return clone->FindPropertyHierarchical(original.GetHierarchicalName().CStr());
}

} // namespace

bool FbxObjectGraphCloner::CheckSameDocument(const FbxObject* object, const FbxObject* container)
{
    if (!object || sameDocument_)
        return true;
    sameDocument_ = container == nullptr;
    if (!container)
        return true;
    const FbxObjectFilter documents = FbxObjectFilter::ByClass(FbxDocument::ClassId);
    const FbxObject* document = container->Is<FbxDocument>() ? container : nullptr;
    const FbxPropertyRef& root = object->RootProperty();
    for (int32_t i = 0; i < root.DestinationObjectCount(documents) && !sameDocument_; ++i) {
        FbxObject* candidate = root.DestinationObjectAt(documents, i);
        if (document) {
            sameDocument_ = candidate == document;
            continue;
        }
        const FbxPropertyRef& own = container->RootProperty();
        for (int32_t j = 0; j < own.DestinationObjectCount(documents) && !sameDocument_; ++j)
            sameDocument_ = own.DestinationObjectAt(documents, j) == candidate;
    }
    return sameDocument_;
}

void FbxObjectGraphCloner::AddObject(FbxCloneMap& map, FbxObject* object, const FbxCloneRecord& record,
                                     int32_t depth)
{
    FbxOrderedMap<FbxObject*> gathered;
    CollectSources(gathered, object, depth);
    for (auto& pair : gathered)
        map.Insert(pair.key, record);
}

bool FbxObjectGraphCloner::CloneAll(FbxCloneMap& map, FbxObject* container)
{
    bool ok = true;
    for (auto& pair : map) {
        if (!pair.key || pair.value.clone)
            continue;
        pair.value.clone = pair.key->Clone(pair.value.cloneType, container);
        if (!pair.value.clone)
            ok = false;
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!RebuildConnections(it.GetNode(), map))
            ok = false;
    }
    return ok;
}

bool FbxObjectGraphCloner::RebuildConnections(FbxCloneMap::Node* entry, FbxCloneMap& map)
{
    FbxObject* original = entry->pair.key;
    FbxCloneRecord& record = entry->pair.value;
    if (!original || !record.clone)
        return false;
    if ((record.sourcePolicy == 0 && record.externalDestinationPolicy == 0) || record.connectionsDone)
        return true;
    record.connectionsDone = true;
    FbxObject* clone = record.clone;
    bool ok = true;
    ForEachProperty(original, [&](const FbxPropertyRef& property) {
        FbxPropertyRef target = MatchingProperty(clone, property);
        if (!target.IsValid())
            return;
        for (int32_t k = 0; k < property.SourceObjectCountUnfiltered(); ++k) {
            FbxObject* source = property.SourceObjectAtUnfiltered(k);
            if (!source)
                continue;
            bool replaced = false;
            if (record.sourcePolicy & FbxCloneRecord::kReplaceClonedSources) {
                if (FbxCloneMap::Node* found = map.Find(source)) {
                    if (!found->pair.value.clone) {
                        ok = false;
                    } else {
                        if (!target.IsLinkedSource(found->pair.value.clone))
                            ok = target.LinkSource(found->pair.value.clone) && ok;
                        replaced = true;
                    }
                }
            }
            if (!replaced && (record.sourcePolicy & FbxCloneRecord::kConnectOriginalSources) &&
                !target.IsLinkedSource(source))
                ok = target.LinkSource(source) && ok;
        }
        for (int32_t k = 0; k < property.SourcePropertyCount(); ++k) {
            FbxPropertyRef source = property.SourcePropertyAt(k);
            FbxObject* owner = source.GetOwner();
            if (!source.IsValid() || !owner)
                continue;
            bool replaced = false;
            if (record.sourcePolicy & FbxCloneRecord::kReplaceClonedSources) {
                if (FbxCloneMap::Node* found = map.Find(owner)) {
                    // The clone's property, so that clones never point back into the originals.
                    FbxPropertyRef cloned =
                        found->pair.value.clone ? MatchingProperty(found->pair.value.clone, source) : FbxPropertyRef();
                    if (!cloned.IsValid()) {
                        ok = false;
                    } else {
                        if (!target.IsLinkedSourceProperty(cloned))
                            ok = target.LinkSourceProperty(cloned) && ok;
                        replaced = true;
                    }
                }
            }
            if (!replaced && (record.sourcePolicy & FbxCloneRecord::kConnectOriginalSources) &&
                !target.IsLinkedSourceProperty(source))
                ok = target.LinkSourceProperty(source) && ok;
        }
        if (record.externalDestinationPolicy & FbxCloneRecord::kConnectExternalDestinations) {
            // A scene (and its root node) is where the clone was made, not an outside user.
            const FbxObject* skippedRoot = nullptr;
            for (int32_t k = 0; k < property.DestinationObjectCountUnfiltered(); ++k) {
                FbxObject* destination = property.DestinationObjectAtUnfiltered(k);
                if (!destination || destination == skippedRoot)
                    continue;
                if (destination->Is<FbxScene>()) {
                    skippedRoot = static_cast<FbxScene*>(destination)->RootNode();
                    continue;
                }
                if (map.Find(destination) || target.IsLinkedDestination(destination))
                    continue;
                ok = target.LinkDestination(destination) && ok;
            }
        }
        if (ok) {
            for (uint32_t bit = 1; bit <= 64; bit <<= 1)
                target.ModifyFlag(bit, property.GetFlag(bit));
        }
    });
    return ok;
}

FbxObject* FbxObjectGraphCloner::CloneGraph(FbxObject* object, FbxCloneMap* map, FbxObject* container)
{
    if (!object)
        return nullptr;
    FbxObjectGraphCloner cloner;
    cloner.CheckSameDocument(object, container);
    const FbxCloneRecord record = FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources,
                                                       FbxCloneRecord::kConnectExternalDestinations, 0);
    FbxCloneMap temporary;
    FbxCloneMap& used = map ? *map : temporary;
    cloner.AddObject(used, object, record, 255);
    used.Insert(object, record);
    if (!cloner.CloneAll(used, container))
        return nullptr;
    FbxCloneMap::Node* entry = used.Find(object);
    return entry ? entry->pair.value.clone : nullptr;
}
