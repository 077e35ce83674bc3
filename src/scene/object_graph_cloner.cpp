/*
 * Clones an object together with everything feeding it, in two phases: the set of originals is
 * first collected in a map, then each entry is cloned and the links between the clones are
 * rebuilt. CloneGraph drives this: it settles the document question, gathers sources, adds
 * dependent characters, drops deformation parts and hands the map to CloneAll. The map is the
 * shared state, since both rebuild steps look up an original there to find its clone.
 * CheckSameDocument has to run before AddObject, which reads its answer.
 */
#include "scene/object_graph_cloner.h"

#include "manager/name_encoding.h"
#include "object/object.h"
#include "object/object_filter.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/deformer.h"
#include "scene/document.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

namespace {

// Depth passed to the gathering, both for the object asked for and for each character added
// afterwards.
constexpr int32_t kGraphDepth = 255;

template <class Visit>
void ForEachProperty(const FbxObject* object, Visit&& visit)
{
    // The root property goes first because it carries the object-to-object connections; the loop
    // then covers the object's other properties.
    visit(object->RootProperty());
    for (FbxPropertyRef property = object->FirstProperty(); property.IsValid(); property = object->NextProperty(property))
        visit(property);
}

// The clone's property of the same hierarchical name as the original's: connections and flags
// only ever go between properties that mean the same thing.
FbxPropertyRef MatchingProperty(const FbxObject* clone, const FbxPropertyRef& original)
{
    // The root is matched by identity, not by name. For the others an invalid result means the
    // clone has no such property, so callers test IsValid before linking.
    if (original == original.GetOwner()->RootProperty())
        return clone->RootProperty();
    return clone->FindPropertyHierarchical(original.GetHierarchicalName().CStr());
}

template <class T>
T* FirstDestination(const FbxObject* object)
{
    // The class filter is what makes the static_cast valid. A null object gives null, which lets
    // calls be chained without a check between them; DestinationCount has no such test and needs a
    // real object.
    return object ? static_cast<T*>(object->RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(T::ClassId), 0))
                  : nullptr;
}

template <class T>
int32_t DestinationCount(const FbxObject* object)
{
    return object->RootProperty().DestinationObjectCount(FbxObjectFilter::ByClass(T::ClassId));
}

bool BlendShapeOnGeometry(const FbxObject* channel)
{
    // Only the channel's first blend shape is looked at, and a blend shape that deforms no
    // geometry does not count.
    const FbxBlendShape* blendShape = FirstDestination<FbxBlendShape>(channel);
    return blendShape && DestinationCount<FbxGeometry>(blendShape) > 0;
}

// The first source of the character's "SourceObject" (a character or a control-set plug).
FbxObject* CharacterInputObject(const FbxObject* character)
{
    const FbxPropertyRef input = character->FindProperty("SourceObject");
    return input.IsValid() ? input.SourceObjectAtUnfiltered(0) : nullptr;
}

bool Listed(const FbxDynArray<FbxObject*>& list, const FbxObject* object)
{
    for (const FbxObject* entry : list) {
        if (entry == object)
            return true;
    }
    return false;
}

// Points the clone's elements of one kind (material, or one texture channel) at the clones of
// the objects the original's elements refer to (null where the referred object has no clone
// of the expected class).
bool RepointElements(const FbxLayerContainer& original, FbxLayerContainer& clone, int32_t kind,
                     const FbxClassId& expected, const FbxCloneMap& map)
{
    // Layers are paired by their index among those having this kind of element, so the clone must
    // have the same layer layout as the original.
    const int32_t layers = original.GetLayerCountByType(kind);
    for (int32_t i = 0; i < layers; ++i) {
        const Layer* from = original.GetLayerByType(i, kind);
        LayerElement* fromElement = from ? from->GetLayerElementOfType(kind) : nullptr;
        FbxLayerDataArray* fromArray = fromElement ? fromElement->GetDirectArray() : nullptr;
        const int32_t count = fromArray ? fromArray->GetCount() : 0;
        // A layer without a direct array, or with an empty one, has nothing to repoint and is no
        // failure.
        if (count <= 0)
            continue;
        Layer* to = clone.GetLayerByType(i, kind);
        LayerElement* toElement = to ? to->GetLayerElementOfType(kind) : nullptr;
        FbxLayerDataArray* toArray = toElement ? toElement->GetDirectArray() : nullptr;
        // The slots are filled index by index up to the original's count, so an array of another
        // size would be overrun or left partly stale.
        if (!toArray || toArray->GetCount() != count)
            return false;
        const FbxValueType type = toArray->GetValueType();
        auto* slots = static_cast<FbxObject**>(toArray->AcquirePointer(FbxLayerDataArray::kReadLock, type));
        if (!slots)
            return false;
        for (int32_t j = 0; j < count; ++j) {
            FbxObject* referred = nullptr;
            FbxObject* replacement = nullptr;
            if (fromArray->GetAt(j, &referred, FbxValueType::Reference) && referred) {
                const FbxCloneMap::Node* found = map.Find(referred);
                FbxObject* cloned = found ? found->pair.value.clone : nullptr;
                if (cloned && cloned->RuntimeIsA(expected))
                    replacement = cloned;
            }
            // The slot is written even when there is no replacement: null takes the place of
            // whatever it held, so no element of the clone goes on referring to an original.
            slots[j] = replacement;
        }
        void* pointer = slots;
        toArray->ReleasePointer(&pointer, type);
    }
    return true;
}

} // namespace

// Searches for a document shared by object and container and stops at the first match. With the
// object in documents A and B and the container in B, A matches nothing, B does, and the answer is
// true. Once true, later calls return at once whatever their arguments; a null object gives true
// without setting the member.
bool FbxObjectGraphCloner::CheckSameDocument(const FbxObject* object, const FbxObject* container)
{
    if (!object || sameDocument_)
        return true;
    sameDocument_ = container == nullptr;
    if (!container)
        return true;
    const FbxObjectFilter documents = FbxObjectFilter::ByClass(FbxDocument::ClassId);
    // A container that is itself a document is compared directly with the object's documents; for
    // other containers the documents they belong to are compared.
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
                                     const FbxObjectFilter& filter, int32_t depth)
{
    PointerSet gathered;
    if (GatherSourceObjects(gathered, object, filter, depth) <= 0)
        return;
    for (const auto& pair : gathered) {
        auto* source = static_cast<FbxObject*>(const_cast<void*>(pair.key));
        // The member starts out false, so without an earlier CheckSameDocument call the layer and
        // stack would be entered even for a clone staying in its document.
        if (!sameDocument_ && source->Is<FbxAnimCurveNode>()) {
            // Outside the original's document the curves need their layer and stack along.
            if (FbxAnimLayer* layer = FirstDestination<FbxAnimLayer>(source)) {
                map.Insert(layer, record);
                if (FbxAnimStack* stack = FirstDestination<FbxAnimStack>(layer))
                    map.Insert(stack, record);
            }
        }
        map.Insert(source, record);
    }
}

void FbxObjectGraphCloner::AddObject(FbxCloneMap& map, FbxObject* object, const FbxCloneRecord& record,
                                     int32_t depth)
{
    // Every object derives from FbxObject, so this filter turns no source away by class.
    AddObject(map, object, record, FbxObjectFilter::ByClass(FbxObject::ClassId), depth);
}

// Gathering follows sources only, whereas a character is reached the other way, from the object's
// root property to the properties it feeds. This separate step finds those characters.
void FbxObjectGraphCloner::AddCharacterDependents(FbxObject* object, const FbxCloneMap& map,
                                                  FbxDynArray<FbxObject*>& list)
{
    if (!object)
        return;
    const FbxPropertyRef& root = object->RootProperty();
    for (int32_t i = 0; i < root.DestinationPropertyCount(); ++i) {
        FbxObject* owner = root.DestinationPropertyAt(i).GetOwner();
        // Checking the map and the list keeps a character that uses the object through several
        // properties from being listed more than once.
        if (!owner || map.Contains(owner) || Listed(list, owner) || !owner->Is<FbxCharacter>())
            continue;
        FbxObject* input = CharacterInputObject(owner);
        // The input object goes in ahead of its character, so CloneGraph enters it, with its own
        // sources, first.
        if (input && !map.Contains(input) && !Listed(list, input))
            list.Add(input);
        list.Add(owner);
    }
}

bool FbxObjectGraphCloner::IsDeformationPart(const FbxObject* object) const
{
    if (!object)
        return false;
    // The test depends on use, not on class alone: a deformer connected to no geometry is an
    // ordinary object and is cloned with the graph.
    if (object->Is<FbxDeformer>() && DestinationCount<FbxGeometry>(object) > 0)
        return true;
    if (object->Is<FbxCluster>() && DestinationCount<FbxDeformer>(object) > 0)
        return true;
    // A shape reaches its geometry through two steps, channel and blend shape. One channel that
    // leads to a geometry is enough, even if the shape's other channels lead nowhere.
    if (object->Is<FbxShape>()) {
        const FbxObjectFilter channels = FbxObjectFilter::ByClass(FbxBlendShapeChannel::ClassId);
        const FbxPropertyRef& root = object->RootProperty();
        for (int32_t i = 0, n = root.DestinationObjectCount(channels); i < n; ++i) {
            if (BlendShapeOnGeometry(root.DestinationObjectAt(channels, i)))
                return true;
        }
        return false;
    }
    return object->Is<FbxBlendShapeChannel>() && BlendShapeOnGeometry(object);
}

// Works in two passes because links may run between any two entries: a source can come later in
// the map than the object it feeds, so all the clones must exist before the first link is made.
bool FbxObjectGraphCloner::CloneAll(FbxCloneMap& map, FbxObject* container)
{
    // What this call changed, so that a failure can take it back.
    struct Touched {
        FbxCloneMap::Node* entry;
        bool made;
        // These two hold the record's flags as they were before the call, so that entries cloned
        // by an earlier call get their old state back too.
        bool layerElementsDone;
        bool connectionsDone;
    };
    FbxDynArray<Touched> touched;
    bool ok = true;
    for (FbxCloneMap::Node* entry = map.First(); entry; entry = FbxCloneMap::Next(entry)) {
        FbxCloneRecord& record = entry->pair.value;
        // An entry with a null key is passed over here, but the second pass reports it as a
        // failure, which makes the whole call fail.
        const bool make = entry->pair.key && !record.clone;
        // Noted before cloning, so that the undo loop also knows the entry whose Clone call fails;
        // that one has made set but no clone, hence the second test there.
        if (touched.Add(Touched{entry, make, record.layerElementsDone, record.connectionsDone}) < 0) {
            ok = false;
            break;
        }
        if (!make)
            continue;
        record.clone = entry->pair.key->Clone(record.cloneType, container);
        if (!record.clone) {
            ok = false;
            break; // nothing made now would be kept
        }
    }
    if (ok) {
        for (FbxCloneMap::Node* entry = map.First(); entry; entry = FbxCloneMap::Next(entry)) {
            // Both steps run for every entry.
            const bool elements = RebuildLayerElements(entry, map);
            const bool connections = RebuildConnections(entry, map);
            ok = ok && elements && connections;
        }
    }
    if (ok)
        return true;
    // Only clones made by this call are disposed of. Putting the flags back matters because the
    // rebuild steps set them before doing their work; left set, they would make a later call skip
    // that work.
    for (Touched& item : touched) {
        FbxCloneRecord& record = item.entry->pair.value;
        record.layerElementsDone = item.layerElementsDone;
        record.connectionsDone = item.connectionsDone;
        if (item.made && record.clone) {
            record.clone->Dispose(false);
            record.clone = nullptr;
        }
    }
    return false;
}

bool FbxObjectGraphCloner::RebuildLayerElements(FbxCloneMap::Node* entry, FbxCloneMap& map)
{
    FbxObject* original = entry->pair.key;
    FbxCloneRecord& record = entry->pair.value;
    if (!original || !record.clone)
        return false;
    // An entry already done and an object without layers both count as success, so CloneAll can
    // call this for every entry.
    if (record.layerElementsDone || !original->Is<FbxLayerContainer>())
        return true;
    if (!record.clone->Is<FbxLayerContainer>())
        return false;
    record.layerElementsDone = true;
    const auto& from = *static_cast<const FbxLayerContainer*>(original);
    auto& to = *static_cast<FbxLayerContainer*>(record.clone);
    // The expected class guards the slots: a referred object whose clone is not a surface material
    // here, or not a texture below, leaves a null.
    if (!RepointElements(from, to, LayerKind::Material, FbxSurfaceMaterial::ClassId, map))
        return false;
    // Each texture channel is an element kind of its own, both ends of the range included.
    for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
        if (!RepointElements(from, to, channel, FbxTexture::ClassId, map))
            return false;
    }
    return true;
}

bool FbxObjectGraphCloner::RebuildConnections(FbxCloneMap::Node* entry, FbxCloneMap& map) const
{
    FbxObject* original = entry->pair.key;
    FbxCloneRecord& record = entry->pair.value;
    if (!original || !record.clone)
        return false;
    // With both policies zero the clone is left without rebuilt links, and that is success.
    if ((record.sourcePolicy == 0 && record.externalDestinationPolicy == 0) || record.connectionsDone)
        return true;
    record.connectionsDone = true;
    FbxObject* clone = record.clone;
    const bool replaceCloned = (record.sourcePolicy & FbxCloneRecord::kReplaceClonedSources) != 0;
    // CloneGraph's record does not set this bit, so there a source outside the map is simply not
    // linked to the clone. With the bit set the clone shares that source with the original.
    const bool keepOriginal = (record.sourcePolicy & FbxCloneRecord::kConnectOriginalSources) != 0;
    const bool joinOutside =
        (record.externalDestinationPolicy & FbxCloneRecord::kConnectExternalDestinations) != 0;
    bool ok = true;
    ForEachProperty(original, [&](const FbxPropertyRef& property) {
        FbxPropertyRef target = MatchingProperty(clone, property);
        // A property the clone lacks is skipped without failing the call.
        if (!target.IsValid())
            return;
        for (int32_t k = 0; k < property.SourceObjectCountUnfiltered(); ++k) {
            FbxObject* source = property.SourceObjectAtUnfiltered(k);
            if (!source || IsDeformationPart(source))
                continue;
            bool replaced = false;
            if (replaceCloned) {
                if (const FbxCloneMap::Node* found = map.Find(source)) {
                    // The source belongs to the set but has no clone, so the link cannot be
                    // rebuilt and the result is false.
                    if (!found->pair.value.clone) {
                        ok = false;
                    } else {
                        // The link may already exist, for instance from an earlier call on the
                        // same map, and must not be doubled. LinkSource stands before ok so that
                        // it is still tried after an earlier failure.
                        if (!target.IsLinkedSource(found->pair.value.clone))
                            ok = target.LinkSource(found->pair.value.clone) && ok;
                        // Set even if the link was already there, so that the original source is
                        // not joined as well when both source bits are set.
                        replaced = true;
                    }
                }
            }
            if (!replaced && keepOriginal && !target.IsLinkedSource(source))
                ok = target.LinkSource(source) && ok;
        }
        for (int32_t k = 0; k < property.SourcePropertyCount(); ++k) {
            FbxPropertyRef source = property.SourcePropertyAt(k);
            FbxObject* owner = source.GetOwner();
            if (!source.IsValid() || !owner || IsDeformationPart(owner))
                continue;
            bool replaced = false;
            if (replaceCloned) {
                if (const FbxCloneMap::Node* found = map.Find(owner)) {
                    // The clone's property, so that clones never point back into the originals.
                    FbxPropertyRef cloned =
                        found->pair.value.clone ? MatchingProperty(found->pair.value.clone, source) : FbxPropertyRef();
                    // Fails both when the owner has no clone and when that clone lacks the
                    // property.
                    if (!cloned.IsValid()) {
                        ok = false;
                    } else {
                        if (!target.IsLinkedSourceProperty(cloned))
                            ok = target.LinkSourceProperty(cloned) && ok;
                        replaced = true;
                    }
                }
            }
            if (!replaced && keepOriginal && !target.IsLinkedSourceProperty(source))
                ok = target.LinkSourceProperty(source) && ok;
        }
        if (joinOutside) {
            // A snapshot of what the clone already feeds, such as its container, taken before
            // links are added below.
            FbxDynArray<FbxObject*> before;
            for (int32_t k = 0; k < target.DestinationObjectCountUnfiltered(); ++k)
                before.Add(target.DestinationObjectAtUnfiltered(k));
            FbxDynArray<FbxObject*> clonesSeen;
            // A scene (and its root node) is where the clone was made, not an outside user.
            const FbxObject* skippedRoot = nullptr;
            for (int32_t k = 0; k < property.DestinationObjectCountUnfiltered(); ++k) {
                FbxObject* destination = property.DestinationObjectAtUnfiltered(k);
                if (!destination || destination == skippedRoot || IsDeformationPart(destination))
                    continue;
                if (destination->Is<FbxScene>()) {
                    skippedRoot = static_cast<FbxScene*>(destination)->RootNode();
                    continue;
                }
                if (Listed(before, destination) || Listed(clonesSeen, destination))
                    continue;
                // A destination inside the set is not linked here: its own entry makes that link
                // when its sources are rebuilt. Its clone is remembered, so that if the clone
                // turns up later among the original's destinations it is not taken for an outside
                // user.
                if (const FbxCloneMap::Node* found = map.Find(destination)) {
                    if (found->pair.value.clone)
                        clonesSeen.Add(found->pair.value.clone);
                    continue;
                }
                ok = target.LinkDestination(destination) && ok;
            }
            for (int32_t k = 0; k < property.DestinationPropertyCount(); ++k) {
                FbxPropertyRef destination = property.DestinationPropertyAt(k);
                FbxObject* owner = destination.GetOwner();
                if (!destination.IsValid() || !owner || IsDeformationPart(owner) || map.Contains(owner))
                    continue;
                if (target.DestinationPropertyByName(destination.GetNameCStr()).IsValid())
                    continue;
                ok = target.LinkDestinationProperty(destination) && ok;
            }
        }
        // The result is shared by all properties, so after the first failed link no further
        // property gets its flags.
        if (ok) {
            static constexpr uint32_t kCopiedFlags[] = {1, 2, 4, 8, 16, 64, 32};
            for (uint32_t bit : kCopiedFlags)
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
    // Comes first because the gathering below reads the answer.
    cloner.CheckSameDocument(object, container);
    const FbxCloneRecord record = FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources,
                                                       FbxCloneRecord::kConnectExternalDestinations, 0);
    FbxCloneMap temporary;
    FbxCloneMap& used = map ? *map : temporary;
    cloner.AddObject(used, object, record, kGraphDepth);
    // The gathering does not enter the object itself. If the caller's map already holds it, the
    // entry stays, and a clone it has is the one returned at the end.
    used.Insert(object, record);

    // Candidates are collected in lists because adding or removing entries would change the map
    // while it is being walked.
    FbxDynArray<FbxObject*> deformationParts;
    FbxDynArray<FbxObject*> characters;
    for (FbxCloneMap::Node* entry = used.First(); entry; entry = FbxCloneMap::Next(entry)) {
        // The object asked for is cloned whatever it is.
        if (entry->pair.key != object && cloner.IsDeformationPart(entry->pair.key))
            deformationParts.Add(entry->pair.key);
        else
            cloner.AddCharacterDependents(entry->pair.key, used, characters);
    }
    for (FbxObject* character : characters) {
        cloner.AddObject(used, character, record, kGraphDepth);
        used.Insert(character, record);
    }
    // Done after the characters' sources are gathered: a part removed earlier could be entered
    // again by that gathering.
    for (FbxObject* part : deformationParts)
        used.Remove(part);

    if (!cloner.CloneAll(used, container))
        return nullptr;
    const FbxCloneMap::Node* entry = used.Find(object);
    return entry ? entry->pair.value.clone : nullptr;
}

FbxObject* FbxObjectGraphCloner::CloneWithTemporaryMap(FbxObject* object, FbxObject* container)
{
    return object ? CloneGraph(object, nullptr, container) : nullptr;
}
