/*
 * Walks a node tree and records which nodes, materials, textures and videos have names already met
 * in the walk or present in a reference scene. The base visitor recurses from the start object and
 * hands each object to Accept, which checks the node's name first and then, when the node has a
 * geometry, the names reached through its layers. The seen and clashing lists are shared state
 * that carries over from one run to the next until Reset empties them. Generic nodes stand apart
 * from the walk: the caller fills a candidate list and asks for names one at a time.
 */
#include "io/duplicate_name_finder.h"

#include "object/object_filter.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"

#include <cstring>

namespace {

bool SameName(const FbxObject* a, const char* name)
{
    return std::strcmp(a->Name(), name) == 0;
}

bool Contains(const FbxDynArray<FbxObject*>& list, const FbxObject* object)
{
    for (const FbxObject* o : list)
        if (o == object)
            return true;
    return false;
}

// The first source of the scene of that class with that name; null without a scene.
FbxObject* SceneObjectNamed(const FbxScene* scene, const FbxClassId& classId, const char* name)
{
    // Without a reference scene there is no match, so callers can pass their pointer unchecked and
    // fall back to their own lists.
    if (!scene)
        return nullptr;
    const FbxObjectFilter filter = FbxObjectFilter::ByClass(classId);
    const int32_t count = scene->RootProperty().SourceObjectCount(filter);
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* object = scene->RootProperty().SourceObjectAt(filter, i);
        if (object && SameName(object, name))
            return object;
    }
    return nullptr;
}

} // namespace

// --- FbxObjectVisitor -----------------------------------------------------------------------------

void FbxObjectVisitor::Run(FbxObject* start)
{
    start_ = start;
    Visit(start);
}

void FbxObjectVisitor::Visit(FbxObject* object)
{
    VisitAt(object, 0);
}

// The test comes before the depth limit, so an object at depth 4096 can still be accepted but its
// children are not visited. Parents enter accepted_ before their children. Objects that are not
// nodes are tested too, but end the descent.
void FbxObjectVisitor::VisitAt(FbxObject* object, int32_t depth)
{
    if (!object)
        return;
    if (Accept(object))
        accepted_.Add(object);
    if (depth >= kMaxDepth || !object->Is<FbxNode>())
        return;
    const FbxNode* node = static_cast<const FbxNode*>(object);
    const int32_t count = node->GetChildCount(false);
    for (int32_t i = 0; i < count; ++i)
        VisitAt(node->GetChild(i), depth + 1);
}

// --- FbxDuplicateNameFinder -----------------------------------------------------------------------

FbxDuplicateNameFinder::FbxDuplicateNameFinder(FbxScene* referenceScene) : referenceScene_(referenceScene) {}

// Only the recorded objects are dropped; the check switches and the reference scene stay as they
// were set.
void FbxDuplicateNameFinder::Reset()
{
    for (FbxDynArray<FbxObject*>* list :
         {&seenNodes_, &clashingNodes_, &seenMaterials_, &clashingMaterials_, &seenTextures_, &clashingTextures_,
          &seenVideos_, &clashingVideos_, &genericCandidates_, &genericFound_})
        list->ArrayFree();
}

void FbxDuplicateNameFinder::SetCheck(int32_t check, bool on)
{
    // A number outside 0 to 4 is ignored, which keeps the write inside checks_.
    if (check >= 0 && check < CheckCount)
        checks_[check] = on;
}

bool FbxDuplicateNameFinder::IsCheckOn(int32_t check) const
{
    return check >= 0 && check < CheckCount && checks_[check];
}

bool FbxDuplicateNameFinder::Accept(FbxObject* object)
{
    if (!object || !object->Is<FbxNode>())
        return false;
    FbxNode* node = static_cast<FbxNode*>(object);
    bool clash = CheckNode(node);
    if (FbxGeometry* geometry = node->GetGeometry()) {
        // Each check is called on the left of the || so that it runs even when a clash is already
        // known. Swapping the operands would skip it and leave its names out of the seen lists.
        clash = CheckMaterials(geometry, node) || clash;
        clash = CheckLayerTextures(geometry) || clash;
        // The result is dropped on purpose of the rule in use: a video clash shows up in
        // clashingVideos_ but does not make the node accepted.
        CheckLayerVideos(geometry);
    }
    return clash;
}

bool FbxDuplicateNameFinder::CheckNode(FbxNode* node)
{
    // With the check off the node is still remembered, so nodes visited after the switch is turned
    // on are compared with it.
    if (!checks_[Nodes]) {
        seenNodes_.Add(node);
        return false;
    }
    const char* name = node->Name();
    // A name found in the reference scene settles the matter at once, and the node is then not
    // added to seenNodes_.
    if (referenceScene_ && referenceScene_->RootNode() && referenceScene_->RootNode()->FindChild(name, true)) {
        clashingNodes_.Add(node);
        return true;
    }
    bool clash = false;
    // Only the later node is listed. For nodes named A, B, A the third matches the first, so
    // clashingNodes_ gets the third alone while all three end up in seenNodes_.
    for (const FbxObject* seen : seenNodes_) {
        if (SameName(seen, name)) {
            clashingNodes_.Add(node);
            clash = true;
            break;
        }
    }
    if (!Contains(seenNodes_, node))
        seenNodes_.Add(node);
    return clash;
}

// The caller keeps found across a series of calls. Once it is true, later objects are compared
// with the reference scene only, so at most one clash against the seen list is recorded per
// series. Two new materials whose names were both seen earlier therefore add just the first to
// clashing, yet both go into seen.
void FbxDuplicateNameFinder::CheckNamed(FbxObject* object, int32_t check, FbxDynArray<FbxObject*>& seen,
                                        FbxDynArray<FbxObject*>& clashing, bool& found)
{
    if (!object)
        return;
    if (!checks_[check]) {
        seen.Add(object);
        return;
    }
    const char* name = object->Name();
    // Anything other than Materials or Textures is looked up as a video, so a new kind of check
    // needs its own case here.
    const FbxClassId classId = check == Materials ? FbxSurfaceMaterial::ClassId
                               : check == Textures ? FbxTexture::ClassId
                                                   : FbxVideo::ClassId;
    if (SceneObjectNamed(referenceScene_, classId, name)) {
        clashing.Add(object);
        found = true;
    } else if (!found) {
        for (const FbxObject* s : seen) {
            if (SameName(s, name)) {
                clashing.Add(object);
                found = true;
                break;
            }
        }
    }
    if (!Contains(seen, object))
        seen.Add(object);
}

bool FbxDuplicateNameFinder::CheckMaterials(FbxGeometry* geometry, FbxNode* node)
{
    bool found = false;
    if (!geometry || !node)
        return false;
    const int32_t layers = geometry->GetLayerCount();
    for (int32_t l = 0; l < layers; ++l) {
        const Layer* layer = geometry->GetLayer(l);
        const LayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr;
        // The layer element only decides whether the materials are looked at; the materials
        // themselves come from the node.
        if (!element || element->GetReferenceMode() == LayerElement::Index)
            continue;
        const int32_t count = node->GetMaterialCount();
        for (int32_t i = 0; i < count; ++i)
            CheckNamed(node->GetMaterial(i), Materials, seenMaterials_, clashingMaterials_, found);
    }
    return found;
}

// The clash state starts afresh for each element, so every texture channel can record its own
// clash against the seen list.
bool FbxDuplicateNameFinder::CheckTextureElement(LayerElementTexture* element)
{
    bool found = false;
    if (!element || element->GetReferenceMode() == LayerElement::Index || !element->GetDirectArray())
        return false;
    FbxLayerDataArray* array = element->GetDirectArray();
    const int32_t count = array->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* texture = nullptr;
        if (array->GetAt(i, &texture, FbxValueType::Reference))
            CheckNamed(texture, Textures, seenTextures_, clashingTextures_, found);
    }
    return found;
}

bool FbxDuplicateNameFinder::CheckLayerTextures(FbxGeometry* geometry)
{
    bool any = false;
    if (!geometry)
        return false;
    const int32_t layers = geometry->GetLayerCount();
    for (int32_t l = 0; l < layers; ++l) {
        const Layer* layer = geometry->GetLayer(l);
        if (!layer)
            continue;
        // Both ends of the channel range are included. The call stands left of the || so that
        // later channels are still examined after a clash.
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
            any = CheckTextureElement(layer->GetTextureElement(channel)) || any;
    }
    return any;
}

bool FbxDuplicateNameFinder::CheckLayerVideos(FbxGeometry* geometry)
{
    // One clash state spans all layers and channels here, unlike textures, where each element has
    // its own.
    bool found = false;
    if (!geometry)
        return false;
    const FbxObjectFilter videos = FbxObjectFilter::ByClass(FbxVideo::ClassId);
    const int32_t layers = geometry->GetLayerCount();
    for (int32_t l = 0; l < layers; ++l) {
        const Layer* layer = geometry->GetLayer(l);
        if (!layer)
            continue;
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            LayerElementTexture* element = layer->GetTextureElement(channel);
            if (!element || element->GetReferenceMode() == LayerElement::Index || !element->GetDirectArray())
                continue;
            FbxLayerDataArray* array = element->GetDirectArray();
            const int32_t count = array->GetCount();
            for (int32_t i = 0; i < count; ++i) {
                FbxObject* texture = nullptr;
                if (!array->GetAt(i, &texture, FbxValueType::Reference) || !texture)
                    continue;
                // Videos are reached through the textures that use them, and only the first video
                // source of a texture is considered.
                if (FbxObject* video = texture->RootProperty().SourceObjectAt(videos, 0))
                    CheckNamed(video, Videos, seenVideos_, clashingVideos_, found);
            }
        }
    }
    return found;
}

bool FbxDuplicateNameFinder::FindGenericNodeName(const char* name)
{
    if (!checks_[GenericNodes] || !name)
        return false;
    FbxObject* match = SceneObjectNamed(referenceScene_, FbxGenericNode::ClassId, name);
    if (!match) {
        for (FbxObject* candidate : genericCandidates_) {
            if (candidate && SameName(candidate, name)) {
                match = candidate;
                break;
            }
        }
    }
    if (!match)
        return false;
    // The match is added to the found list while the candidate list stays unchanged, so asking
    // twice for the same name lists the object twice.
    genericFound_.Add(match);
    return true;
}
