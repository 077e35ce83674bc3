// Fbx7FileWriter: gathering objects by class, the records of models, node attributes, generic
// and document-level objects, the takes section, and the scene preparation around a write.

#include "fileio/fbx/blend_targets.h"
#include "fileio/fbx/layer_names.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/take_writing.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/memory.h"
#include "foundation/text_list.h"
#include "foundation/time.h"
#include "io/io_settings.h"
#include "object/connection_point.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/collection.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/pose.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/line.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"
#include "scene/node/node_attribute.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"
#include "scene/shading/audio.h"
#include "scene/shading/audio_layer.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

using fbx7::ObjectKind;

namespace {

// These option paths are read through GetOption with true as the second argument: kOptModel
// decides in WriteNodeAttributeBody whether geometry bodies are written, while kOptAnimation and
// kOptAudio decide in PrepareScene which objects are hidden.
constexpr const char* kOptModel = "Export|AdvOptGrp|Fbx|Model";
constexpr const char* kOptAnimation = "Export|AdvOptGrp|Fbx|Animation";
constexpr const char* kOptAudio = "Export|AdvOptGrp|Fbx|Audio";

// Releases a list that the caller owns. WriteTypeFlags is its user: GetTypeFlags hands over a list
// there that must be deleted once its strings are written.
void FreeTextList(FbxTextList* list)
{
    FbxDelete(list);
}

// Character properties files up to 2012 do not know: the roll trio of each limb, then the rest.
constexpr const char* kLegacyHiddenLimbs[] = {"LeftUpLeg", "LeftLeg",  "RightUpLeg", "RightLeg",
                                              "LeftArm",   "LeftForeArm", "RightArm", "RightForeArm"};
// PrepareScene hides each of these by exact name on every character when the target version is
// 201200 or lower, and RestoreScene brings them back.
constexpr const char* kLegacyHiddenCharacterProperties[] = {
    "RealisticShoulder",        "CollarStiffnessX",         "CollarStiffnessY",        "CollarStiffnessZ",
    "ExtraCollarRatio",         "LeftLegMaxExtensionAngle", "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle",
    "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs", "StretchStopArmsAndLegs",  "SnSScaleArmsAndLegs",
    "SnSReachLeftWrist",        "SnSReachRightWrist",       "SnSReachLeftAnkle",       "SnSReachRightAnkle",
    "SnSScaleSpine",            "SnSScaleSpineChildren",    "SnSSpineFreedom",         "SnSReachChestEnd",
    "SnSScaleNeck",             "SnSNeckFreedom",           "SnSReachHead"};

// The older names of the light cone angles.
struct LegacyAngleName {
    // The property the light gets for the write, created by PrepareScene if the light lacks it.
    const char* name;
    // The property whose value and curves are taken over, and which is then hidden from the file.
    const char* from;
};
constexpr LegacyAngleName kLegacyAngleNames[] = {{"HotSpot", "InnerAngle"}, {"Cone angle", "OuterAngle"}};

} // namespace

// ---- Gathering -----------------------------------------------------------------------------

void Fbx7FileWriter::InsertByDepth(std::vector<GatheredObject>& list, FbxObject* object)
{
    // The list is kept in ascending depth, and objects of equal depth keep the order in which they
    // arrived. Both the shortcut below and the binary search rely on this, so nothing else may
    // reorder the list between calls.
    const int32_t depth = GetParentDepth(object);
    // Nearly every object instances nothing: appending is the common case.
    if (list.empty() || list.back().depth <= depth) {
        list.push_back({object, depth});
        return;
    }
    // The first entry deeper than the new one marks the place. With depths 0, 1, 1, 3 and a new
    // depth of 1, the search stops at the 3 and the object goes in after both existing ones.
    auto at = std::upper_bound(list.begin(), list.end(), depth,
                               [](int32_t d, const GatheredObject& entry) { return d < entry.depth; });
    list.insert(at, {object, depth});
}

// Groups the objects of a document and the documents collected with it by exact class, so that the
// many gathering calls of one write need not walk them again. The result is the member
// objectIndex_ itself: a later call with another document, or after a change of connection epoch,
// rebuilds it in place, so the reference must not be held across such a call.
const Fbx7FileWriter::ObjectIndex& Fbx7FileWriter::IndexObjects(FbxDocument* document)
{
    ObjectIndex& index = objectIndex_;
    const uint64_t epoch = FbxConnectionEpoch();
    // A cached index counts only for the same root and the same connection epoch. A null document
    // never matches and goes on to empty the index.
    if (index.root == document && index.epoch == epoch && document)
        return index;
    index.root = document;
    index.epoch = epoch;
    index.documents.clear();
    index.objects.clear();
    index.buckets.clear();
    if (!document)
        return index;
    CollectDocuments(index.documents, document);
    // Few distinct classes: the last bucket used is nearly always the next one's too.
    std::unordered_map<const FbxClassInfo*, size_t> bucketOf;
    // SIZE_MAX stands for "no bucket yet". An index is kept rather than a pointer because adding a
    // bucket may move the vector's storage.
    size_t last = SIZE_MAX;
    for (FbxDocument* current : index.documents) {
        for (FbxObject* object : Members(current)) {
            if (!object)
                continue;
            const FbxClassId classId = object->RuntimeClassId();
            if (last == SIZE_MAX || index.buckets[last].classId != classId) {
                // The map is offered the index the next new bucket would have. If the class is
                // already known, the offer is ignored and the stored index stands; if not, the
                // bucket must be pushed at once so that the index becomes true.
                auto [at, added] = bucketOf.try_emplace(classId.GetRecord(), index.buckets.size());
                if (added)
                    index.buckets.push_back({classId, {}});
                last = at->second;
            }
            // The position is taken before the object is appended, so it equals the object's own
            // index in the objects list.
            index.buckets[last].positions.push_back(static_cast<int32_t>(index.objects.size()));
            index.objects.push_back(object);
        }
    }
    return index;
}

// Takes in objects of derived classes too, as the test on each bucket is IsA. Savable flags are
// not looked at here, so the writing loops have to test them. Results are added to the list, which
// is not cleared first.
void Fbx7FileWriter::CollectObjectsOfClass(FbxDocument* document, const FbxClassId& classId, const FbxObject* except,
                                           std::vector<GatheredObject>& list)
{
    if (!document)
        return;
    const ObjectIndex& index = IndexObjects(document);
    // Buckets are joined one after another, which mixes up the walk order. Buckets holding
    // positions 0, 3 and 1, 2 give 0, 3, 1, 2, and the sort turns that back into 0, 1, 2, 3.
    // InsertByDepth keeps arrival order among equal depths, so this order reaches the file.
    std::vector<int32_t> positions;
    for (const ObjectIndex::Bucket& bucket : index.buckets) {
        if (bucket.classId.IsA(classId))
            positions.insert(positions.end(), bucket.positions.begin(), bucket.positions.end());
    }
    // Source order across the matching classes, as one walk of the documents would give.
    std::sort(positions.begin(), positions.end());
    for (int32_t at : positions) {
        FbxObject* object = index.objects[static_cast<size_t>(at)];
        if (object != except)
            InsertByDepth(list, object);
    }
}

// Selects by type table rather than by class: an object is taken only if types_ has an entry for
// its type name and that entry has genericWrite set. The savable test is made here, which is why
// WriteGenericObjects does not repeat it.
void Fbx7FileWriter::CollectGenericObjects(FbxDocument* document, std::vector<GatheredObject>& list)
{
    std::vector<FbxDocument*> documents;
    CollectDocuments(documents, document);
    for (FbxDocument* current : documents) {
        for (FbxObject* object : Members(current)) {
            if (!object || !object->TestFlags(FbxObjectFlagSavable) || (scene_ && object == scene_->RootNode()) ||
                IsRuntimeState(object))
                continue;
            const Fbx7ObjectTypeEntry* entry = types_.Find(object->RuntimeClassId().GetFbxTypeName(true));
            if (entry && entry->genericWrite)
                InsertByDepth(list, object);
        }
    }
}

// Returns false only when nothing was attempted, because the write was already cancelled or there
// is no document. Once the loop has been reached the result is true, even if a cancel cuts it
// short or a single record is refused.
bool Fbx7FileWriter::WriteObjectsOfKind(FbxDocument* document, const FbxClassId& classId, ObjectKind kind)
{
    if (cancelled_ || !document)
        return false;
    std::vector<GatheredObject> list;
    CollectObjectsOfClass(document, classId, scene_ ? scene_->RootNode() : nullptr, list);
    for (const GatheredObject& entry : list) {
        if (cancelled_)
            break;
        // CollectObjectsOfClass passes on objects that are not savable, so they have to be dropped
        // here; this is what makes HideObject effective for these kinds.
        if (entry.object->TestFlags(FbxObjectFlagSavable))
            WriteObjectOfKind(entry.object, kind);
    }
    return true;
}

// Chooses the writer for one object. The casts are unchecked, so the caller must pass a kind that
// fits the object's real class.
bool Fbx7FileWriter::WriteObjectOfKind(FbxObject* object, ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Model:
        return WriteModel(static_cast<FbxNode*>(object));
    case ObjectKind::NodeAttribute:
        return WriteNodeAttribute(static_cast<FbxNodeAttribute*>(object));
    case ObjectKind::Collection:
        return WriteCollection(object);
    case ObjectKind::Thumbnail:
        return WriteThumbnail(static_cast<FbxThumbnail*>(object));
    case ObjectKind::Material:
        return WriteMaterial(static_cast<FbxSurfaceMaterial*>(object));
    case ObjectKind::Video:
    case ObjectKind::Audio:
        // Video and Audio share one writer and differ only in the record name. An object of these
        // kinds that is not a media clip gets a plain record of header and properties instead of a
        // wrong cast.
        if (object->Is<FbxMediaClip>())
            return WriteMediaClip(static_cast<FbxMediaClip*>(object), kind == ObjectKind::Video ? fbx7::kVideo : fbx7::kAudio);
        return WriteRowRecord(object);
    case ObjectKind::FileTexture:
    case ObjectKind::LayeredTexture:
    case ObjectKind::ProceduralTexture:
    case ObjectKind::Implementation:
    case ObjectKind::BindingTable:
    case ObjectKind::BindingOperator:
    case ObjectKind::GenericNode:
        return WriteShadingObject(object, kind);
    case ObjectKind::Skin:
    case ObjectKind::Cluster:
    case ObjectKind::VertexCacheDeformer:
    case ObjectKind::Pose:
    case ObjectKind::Cache:
    case ObjectKind::GeometryWeightedMap:
        return WriteDeformerObject(object, kind);
    case ObjectKind::BlendShape:
    case ObjectKind::BlendShapeChannel:
        return WriteShapeObject(object, kind);
    case ObjectKind::CharacterPose:
    case ObjectKind::ControlSetPlug:
    case ObjectKind::Character:
    case ObjectKind::Constraint:
    case ObjectKind::SelectionNode:
    case ObjectKind::SelectionSet:
        return WriteCharacterObject(object, kind);
    case ObjectKind::AnimationStack:
    case ObjectKind::AnimationLayer:
    case ObjectKind::AnimationCurveNode:
    case ObjectKind::AnimationCurve:
    case ObjectKind::AudioLayer:
    case ObjectKind::Container:
    case ObjectKind::SceneReference:
        return WriteAnimationObject(object, kind);
    default:
        return WriteRowRecord(object);
    }
}

bool Fbx7FileWriter::WriteRowRecord(FbxObject* object)
{
    // Header and properties only, under the record name of the class's row so that a reader
    // finds the object where it looks.
    const fbx7::ObjectTypeRow* row = fbx7::FindObjectTypeRow(object->RuntimeClassId());
    // The row's record name is used only if a row exists and its name is not empty; otherwise the
    // class's own type name is the record name.
    const char* record = row && *row->recordName ? row->recordName : object->RuntimeClassId().GetFbxTypeName(true);
    if (!WriteObjectHeader(object, record, object->GetFbxSubTypeName()))
        return false;
    // The header leaves its field open, so the block opened here sits inside that field and the
    // two calls at the end must close them in this order, block first.
    stream_->BeginWriteBlock();
    WriteObjectPropertiesReported(object);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Models --------------------------------------------------------------------------------

void Fbx7FileWriter::WriteModels(FbxDocument* document)
{
    std::vector<GatheredObject> list;
    // The scene's root node is passed as the exception, so it gets no model record. Without a
    // scene nothing is excepted.
    CollectObjectsOfClass(document, FbxNode::ClassId, scene_ ? scene_->RootNode() : nullptr, list);
    for (const GatheredObject& entry : list) {
        if (cancelled_)
            break;
        // A node the caller keeps out of the file is neither counted nor connected: its record
        // would be an object the file's own counts do not know.
        if (!entry.object->TestFlags(FbxObjectFlagSavable))
            continue;
        if (!WriteModel(static_cast<FbxNode*>(entry.object)))
            break;
    }
}

bool Fbx7FileWriter::WriteModel(FbxNode* node)
{
    // An attribute left out of the file (one the version cannot hold) must not name the node's
    // sub-type: read back, the node has none and is a "Null". Otherwise a sub-type the node kept
    // from its file comes back while the node has the attribute it was read with.
    const FbxNodeAttribute* attribute = node->GetNodeAttribute();
    // Three cases: an attribute that is not savable gives "Null", whatever the node remembers;
    // otherwise a sub-type kept from a file wins; if that is empty, the node's own sub-type is
    // used.
    const char* subType = node->GetFileSubTypeName();
    if (attribute && !attribute->TestFlags(FbxObjectFlagSavable))
        subType = fbx7::kNull;
    else if (!*subType)
        subType = node->GetFbxSubTypeName();
    // A refused header still gets its record ended; the model is written on regardless.
    if (!WriteObjectHeader(node, fbx7::kModel, subType))
        return true;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 232);
    // The properties are written as they stand: copying the pivot records into them first
    // would change the caller's scene (and its limit defaults differ from the templates').
    WriteObjectPropertiesReported(node);
    static const char kShadingLetters[] = {'W', 'F', 'Y', 'T', 'U'};
    const int32_t shading = node->GetShadingMode();
    // Modes 1 to 5 pick a letter at index mode minus one, so mode 3 reads index 2 and writes 'Y'.
    // For a mode outside that range no shading field is written at all.
    if (shading >= 1 && shading <= 5)
        stream_->WriteCharField(fbx7::kShading, kShadingLetters[shading - 1]);
    // Unlike shading, the culling field is always written: every value other than the two tested
    // below comes out as culling off.
    const char* culling = fbx7::kCullingOff;
    if (node->cullingMode == FbxNode::kCullingOnCCW)
        culling = fbx7::kCullingOnCCW;
    else if (node->cullingMode == FbxNode::kCullingOnCW)
        culling = fbx7::kCullingOnCW;
    stream_->WriteStringField(fbx7::kCulling, culling);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// ---- Node attributes -----------------------------------------------------------------------

bool Fbx7FileWriter::WriteNodeAttribute(FbxNodeAttribute* attribute)
{
    const FbxClassId classId = attribute->RuntimeClassId();
    // An attribute of unknown type is written under its class's type name, with the class name as
    // sub-type, and has properties but no body, since WriteNodeAttributeBody chooses by a known
    // type.
    if (attribute->GetAttributeType() == FbxAttributeUnknown) {
        if (!WriteObjectHeader(attribute, classId.GetFbxTypeName(true), classId.GetName()))
            return false;
        stream_->BeginWriteBlock();
        WriteObjectPropertiesReported(attribute);
    } else {
        // Attributes derived from the geometry base go under the geometry record name, all others
        // under the node attribute one. This changes only the record name; the body is chosen
        // later by attribute type.
        const char* record = attribute->Is<FbxGeometryBase>() ? fbx7::kGeometry : fbx7::kNodeAttribute;
        if (!WriteObjectHeader(attribute, record, attribute->GetFbxSubTypeName()))
            return false;
        stream_->BeginWriteBlock();
        WriteObjectPropertiesReported(attribute);
        WriteNodeAttributeBody(attribute);
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Writes a single field holding one string value per flag. With no object or no list the field is
// still written, only without values.
void Fbx7FileWriter::WriteTypeFlags(const FbxObject* object)
{
    FbxTextList* flags = object ? object->GetTypeFlags() : nullptr;
    stream_->BeginWriteField(fbx7::kTypeFlags);
    for (int i = 0, n = flags ? flags->GetCount() : 0; i < n; ++i)
        stream_->WriteStringValue(flags->GetStringAt(i));
    stream_->EndWriteField();
    // The list is freed only after the last string has been handed to the stream, because the
    // strings are read from it.
    FreeTextList(flags);
}

// Without an attribute the flags are the single string "Null"; otherwise they are the attribute's
// own.
void Fbx7FileWriter::WriteAttributeTypeFlags(const FbxNodeAttribute* attribute)
{
    if (!attribute) {
        stream_->WriteStringField(fbx7::kTypeFlags, fbx7::kNull);
        return;
    }
    WriteTypeFlags(attribute);
}

// Writes what follows the properties inside a record that WriteNodeAttribute has opened. The
// content is loaded first, the type decides the writer, and the content is released again at the
// end. Both early returns come before the load, so they leave nothing to release.
void Fbx7FileWriter::WriteNodeAttributeBody(FbxNodeAttribute* attribute)
{
    if (!attribute) {
        stream_->WriteStringField(fbx7::kTypeFlags, fbx7::kNull);
        return;
    }
    if (!attribute->TestFlags(FbxObjectFlagSavable))
        return;
    attribute->ContentLoad();
    // When the model option is off, types whose data hangs on it write a lone "Null" type flag
    // instead. Null attributes, markers, skeletons, cameras, lights, LOD groups and cached effects
    // do not consult it.
    const bool full = GetOption(kOptModel, true);
    const int32_t type = attribute->GetAttributeType();
    auto nullFlags = [this] { stream_->WriteStringField(fbx7::kTypeFlags, fbx7::kNull); };
    switch (type) {
    case FbxAttributeNull:
        WriteAttributeTypeFlags(attribute);
        break;
    case FbxAttributeMarker:
        // A marker's flags come from the node that carries it, not from the attribute. A marker
        // without a node writes nothing here.
        if (FbxNode* node = attribute->GetNode())
            WriteTypeFlags(node);
        break;
    case FbxAttributeSkeleton: {
        const int32_t skeletonType = static_cast<FbxSkeleton*>(attribute)->GetSkeletonType();
        // As with markers, the flags are the node's. Skeleton types outside 0 to 3 write no flags,
        // even when there is a node.
        if (FbxNode* node = attribute->GetNode(); node && skeletonType >= 0 && skeletonType <= 3)
            WriteTypeFlags(node);
        break;
    }
    case FbxAttributeMesh:
        if (full)
            WriteMesh(static_cast<FbxMesh*>(attribute));
        else
            nullFlags();
        break;
    case FbxAttributeCamera:
        WriteCameraBody(static_cast<FbxCamera*>(attribute));
        break;
    case FbxAttributeCameraStereo:
        if (full)
            WriteCameraStereoBody(static_cast<FbxCameraStereo*>(attribute));
        else
            nullFlags();
        break;
    case FbxAttributeCameraSwitcher:
        if (full)
            WriteCameraSwitcherBody(static_cast<FbxCameraSwitcher*>(attribute));
        else
            nullFlags();
        break;
    case FbxAttributeLight:
        WriteLightBody();
        break;
    case FbxAttributeNurbs:
    case FbxAttributePatch:
    case FbxAttributeNurbsCurve:
    case FbxAttributeTrimNurbsSurface:
    case FbxAttributeBoundary:
    case FbxAttributeNurbsSurface:
    case FbxAttributeLine:
        // The option is tested once for the whole group of curve and surface types; past this
        // point the chain only has to pick the right cast, and the last branch can only be a line.
        if (!full) {
            nullFlags();
            break;
        }
        if (type == FbxAttributeNurbs)
            WriteNurbs(static_cast<FbxNurbs*>(attribute));
        else if (type == FbxAttributePatch)
            WritePatch(static_cast<FbxPatch*>(attribute));
        else if (type == FbxAttributeNurbsCurve)
            WriteNurbsCurve(static_cast<FbxNurbsCurve*>(attribute));
        else if (type == FbxAttributeTrimNurbsSurface)
            WriteTrimNurbsSurface(static_cast<FbxTrimNurbsSurface*>(attribute));
        else if (type == FbxAttributeBoundary)
            WriteBoundary(static_cast<FbxBoundary*>(attribute));
        else if (type == FbxAttributeNurbsSurface)
            WriteNurbsSurface(static_cast<FbxNurbsSurface*>(attribute));
        else
            WriteLine(static_cast<FbxLine*>(attribute));
        break;
    // These two have nothing beyond the properties already written.
    case FbxAttributeLODGroup:
    case FbxAttributeCachedEffect:
        break;
    case FbxAttributeShape:
        if (full)
            WriteShape(static_cast<FbxShape*>(attribute));
        else
            nullFlags();
        break;
    default:
        // Subdivisions and optical references: frame and properties only.
        if (!full)
            nullFlags();
        break;
    }
    // Every type but a shape gives back the content loaded above; a shape's content stays loaded
    // after its record is written.
    if (type != FbxAttributeShape)
        attribute->ContentUnload();
}

// ---- Generic objects, collections, animation -----------------------------------------------

bool Fbx7FileWriter::WriteGenericObject(FbxObject* object)
{
    // The record name comes straight from the class's type name. Unlike WriteRowRecord, the row
    // table is not consulted.
    if (!WriteObjectHeader(object, object->RuntimeClassId().GetFbxTypeName(true), object->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    WriteObjectPropertiesReported(object);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// A refused record does not stop the loop; only a cancel does. The objects come out by depth, as
// CollectGenericObjects arranged them.
void Fbx7FileWriter::WriteGenericObjects(FbxDocument* document)
{
    std::vector<GatheredObject> list;
    CollectGenericObjects(document, list);
    for (const GatheredObject& entry : list) {
        if (cancelled_)
            break;
        WriteGenericObject(entry.object);
    }
}

// Same frame as a generic record, but under the fixed collection name and with a version field
// ahead of the properties.
bool Fbx7FileWriter::WriteCollection(FbxObject* collection)
{
    if (!WriteObjectHeader(collection, fbx7::kCollection, collection->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(collection);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Walks the members of this one document in their own order, without the documents collected with
// it and without sorting by depth. The result is true even after a cancel.
bool Fbx7FileWriter::WriteCollections(FbxDocument* document)
{
    const std::vector<FbxObject*> members = Members(document);
    for (size_t i = 0; i < members.size() && !cancelled_; ++i) {
        FbxObject* object = members[i];
        // Exactly the class: documents, stacks and selection sets have records of their own.
        if (object && object->RuntimeClassId() == FbxCollection::ClassId && object->TestFlags(FbxObjectFlagSavable))
            WriteCollection(object);
    }
    return true;
}

// ---- Thumbnails, scene information, global settings ----------------------------------------

bool Fbx7FileWriter::WriteThumbnail(FbxThumbnail* thumbnail)
{
    // A thumbnail without a size has no image to describe, so it gets no record and the caller is
    // told false.
    if (!thumbnail || thumbnail->Size() == 0)
        return false;
    if (!WriteObjectHeader(thumbnail, fbx7::kThumbnail, thumbnail->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    // The image is left out only when the thumbnail is an instance of another thumbnail and
    // matches it in format, size, byte count and every byte. Version and properties are written in
    // either case. Without such a source the flag stays true and the image is written.
    bool differs = true;
    FbxObject* source = thumbnail->GetInstanceSource();
    if (source && source->Is<FbxThumbnail>()) {
        auto* other = static_cast<FbxThumbnail*>(source);
        const int32_t bytes = thumbnail->SizeInBytes();
        // Never read past either image: different byte sizes differ.
        differs = other->DataFormat() != thumbnail->DataFormat() || other->Size() != thumbnail->Size() ||
                  other->SizeInBytes() != bytes ||
                  (bytes > 0 && std::memcmp(other->ImageData(), thumbnail->ImageData(), size_t(bytes)) != 0);
    }
    stream_->WriteIntField(fbx7::kVersion, 100);
    if (differs) {
        stream_->WriteIntField(fbx7::kFormat, thumbnail->DataFormat());
        stream_->WriteIntField(fbx7::kSize, thumbnail->Size());
        stream_->WriteIntField(fbx7::kImageEncoding, 0);
        // The image data field is left out when there are no bytes, whereas WriteThumbnailBlock
        // writes it empty in that case.
        if (thumbnail->SizeInBytes() > 0) {
            stream_->BeginWriteField(fbx7::kImageData);
            stream_->WriteByteArray(thumbnail->SizeInBytes(), thumbnail->ImageData());
            stream_->EndWriteField();
        }
    }
    WriteObjectPropertiesReported(thumbnail);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The embedded form of a thumbnail, used inside the scene information and inside each take. It has
// no object header and does not compare with an instance source, so the image goes in each time.
void Fbx7FileWriter::WriteThumbnailBlock(FbxThumbnail* thumbnail)
{
    if (!thumbnail || thumbnail->Size() == 0)
        return;
    stream_->BeginWriteField(fbx7::kThumbnail);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    stream_->WriteIntField(fbx7::kFormat, thumbnail->DataFormat());
    stream_->WriteIntField(fbx7::kSize, thumbnail->Size());
    stream_->WriteIntField(fbx7::kImageEncoding, 0);
    // The field is opened and closed outside the size test, so it is present even when there are
    // no bytes to put in it.
    stream_->BeginWriteField(fbx7::kImageData);
    if (thumbnail->SizeInBytes() > 0)
        stream_->WriteByteArray(thumbnail->SizeInBytes(), thumbnail->ImageData());
    stream_->EndWriteField();
    WriteObjectPropertiesReported(thumbnail);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// The fields nest as scene info, then thumbnail and metadata side by side, then the properties.
// The metadata block has to be closed before the properties are written, or they would land inside
// it.
void Fbx7FileWriter::WriteSceneInfo(FbxDocumentInfo* info)
{
    if (!info)
        return;
    stream_->BeginWriteField(fbx7::kSceneInfo);
    stream_->WriteStringValue(fbx7::kSceneInfoGlobalInfo);
    stream_->WriteStringValue(fbx7::kUserData);
    stream_->BeginWriteBlock();
    stream_->WriteStringField(fbx7::kType, fbx7::kUserData);
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteThumbnailBlock(info->SceneThumbnail());
    stream_->BeginWriteField(fbx7::kMetaData);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    stream_->WriteTextField(fbx7::kTitle, info->title);
    stream_->WriteTextField(fbx7::kSubject, info->subject);
    stream_->WriteTextField(fbx7::kAuthor, info->author);
    stream_->WriteTextField(fbx7::kKeywords, info->keywords);
    stream_->WriteTextField(fbx7::kRevision, info->revision);
    stream_->WriteTextField(fbx7::kComment, info->comment);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    WriteObjectPropertiesReported(info);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// Writes a plain field with a block rather than an object record: there is no header, only a
// version followed by the properties. Null settings write nothing.
void Fbx7FileWriter::WriteGlobalSettings(FbxGlobalSettings* settings)
{
    if (!settings)
        return;
    settings->AxisSystem();
    stream_->BeginWriteField(fbx7::kGlobalSettings);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 1000);
    WriteObjectPropertiesReported(settings);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// ---- Takes ---------------------------------------------------------------------------------

FbxTimeRange Fbx7TakeSpanOfKeys(FbxScene* scene, FbxObject* stack)
{
    // The span is settled in three steps: the scene's time span first, then the span of the keys
    // if the stack is animated, and at last a fixed second if the result runs backwards.
    FbxTimeValue start, stop;
    if (scene) {
        if (FbxGlobalSettings* settings = scene->GlobalSettings()) {
            start = settings->timeSpanStart.GetTime();
            stop = settings->timeSpanStop.GetTime();
        }
    }
    // This first pass only asks whether any layer holds a curve node, and stops at the first one
    // found. Without one, the scene's own time span is the answer.
    bool animated = false;
    for (int32_t l = 0, ln = stack ? stack->SourceObjectCount() : 0; l < ln && !animated; ++l) {
        FbxObject* layer = stack->SourceObjectAt(l);
        if (!layer || !layer->Is<FbxAnimLayer>())
            continue;
        for (int32_t c = 0, cn = layer->SourceObjectCount(); c < cn && !animated; ++c)
            animated = layer->SourceObjectAt(c) && layer->SourceObjectAt(c)->Is<FbxAnimCurveNode>();
    }
    // The range starts out inverted, with the largest start and a stop near the smallest value, so
    // the first key found sets both ends and later ones can only widen it.
    if (animated) {
        // The keys of every curve node of every layer; nothing widens an empty span.
        FbxTimeRange keys(FbxTimeValue(INT64_MAX), FbxTimeValue(INT64_MIN + 1));
        for (int32_t l = 0, ln = stack->SourceObjectCount(); l < ln; ++l) {
            FbxObject* layer = stack->SourceObjectAt(l);
            if (!layer || !layer->Is<FbxAnimLayer>())
                continue;
            for (int32_t c = 0, cn = layer->SourceObjectCount(); c < cn; ++c) {
                FbxObject* node = layer->SourceObjectAt(c);
                if (node && node->Is<FbxAnimCurveNode>())
                    (void)static_cast<FbxAnimCurveNode*>(node)->GetAnimationInterval(keys);
            }
        }
        start = keys.start;
        stop = keys.stop;
    }
    // Curve nodes without keys leave the range inverted, so a stack that has only those gets 0 to
    // one second rather than the scene's time span. The same replacement applies to scene settings
    // whose start lies after their stop.
    if (start.Get() > stop.Get()) {
        start.Set(0);
        stop.Set(FbxTimeValue::kTicksPerSecond);
    }
    return FbxTimeRange(start, stop);
}

// Writes one take for each animation stack among the scene's direct sources. A document that is
// not a scene gets no takes section at all, while a scene without stacks still gets one with just
// the current name.
void Fbx7FileWriter::WriteTakes(FbxDocument* document)
{
    if (!document || !document->Is<FbxScene>())
        return;
    auto* scene = static_cast<FbxScene*>(document);
    stream_->WriteComment("Takes section");
    stream_->WriteComment("----------------------------------------------------");
    stream_->WriteComment("");
    stream_->BeginWriteField(fbx7::kTakes);
    stream_->BeginWriteBlock();
    stream_->WriteTextField(fbx7::kCurrent, scene->activeAnimStackName.GetString());
    // One thumbnail, that of the scene information, is repeated in every take; if it is null or
    // empty, WriteThumbnailBlock writes nothing.
    FbxThumbnail* thumbnail = scene->DocumentInfo() ? scene->DocumentInfo()->SceneThumbnail() : nullptr;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* stack = scene->SourceObjectAt(i);
        // A stack named exactly "Default" is passed over, as are sources that are not stacks.
        if (!stack || !stack->Is<FbxAnimStack>() || std::strcmp(stack->Name(), "Default") == 0)
            continue;
        const FbxTimeRange keys = Fbx7TakeSpanOfKeys(scene, stack);
        const FbxTimeValue start = keys.start, stop = keys.stop;
        // One pass over the name: indexing the text re-measures it, which a long name makes
        // quadratic.
        const FbxText fileName = TakeFileName(stack->Name());
        stream_->BeginWriteField(fbx7::kTake);
        stream_->WriteStringValue(stack->Name());
        stream_->BeginWriteBlock();
        stream_->WriteTextField(fbx7::kFileName, fileName);
        // Writes one span from a pair of stack properties. The span of the keys replaces it only
        // if the flag allows it and both properties are at their default. With a default start and
        // a stop set to two seconds, the stack's own pair is written.
        auto span = [&](const char* field, const char* startName, const char* stopName, bool keysOnlyWhenUnset) {
            FbxPropertyRef a = stack->FindProperty(startName);
            FbxPropertyRef b = stack->FindProperty(stopName);
            if (keysOnlyWhenUnset && a.IsDefaultValue() && b.IsDefaultValue())
                stream_->WriteTimeSpanField(field, start, stop);
            else
                stream_->WriteTimeSpanField(field, a.GetTime(), b.GetTime());
        };
        // The span of the keys stands in for a span the stack does not hold; but a stack that
        // holds a 0 to 0 local span spans nothing, and its reference span is written as it
        // holds it, so that the take agrees with the stack.
        const FbxPropertyRef localStart = stack->FindProperty("LocalStart");
        const FbxPropertyRef localStop = stack->FindProperty("LocalStop");
        // True when the two local ends are not both at their default, yet both read zero. Defaults
        // that happen to read zero do not count, since then the stack holds no span of its own.
        const bool heldZeroLocal = !(localStart.IsDefaultValue() && localStop.IsDefaultValue()) &&
                                   localStart.GetTime().Get() == 0 && localStop.GetTime().Get() == 0;
        span(fbx7::kLocalTime, "LocalStart", "LocalStop", true);
        // The last argument is false for a held zero span, which makes the reference span come
        // from the stack even when it is at its default. In all other cases the span of the keys
        // may stand in for it.
        span(fbx7::kReferenceTime, "ReferenceStart", "ReferenceStop", !heldZeroLocal);
        FbxPropertyRef description = stack->FindProperty("Description");
        if (description.IsValid() && !description.GetString().IsEmpty())
            stream_->WriteTextField(fbx7::kComments, description.GetString());
        WriteThumbnailBlock(thumbnail);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// ---- Preparation and restoration -----------------------------------------------------------

void Fbx7FileWriter::HideObject(FbxObject* object)
{
    // Only objects this call really changes are remembered. An object the caller had already made
    // unsavable is therefore not switched on by RestoreScene, and hiding the same object twice
    // enters it only once.
    if (!object || !object->TestFlags(FbxObjectFlagSavable))
        return;
    object->SetFlags(FbxObjectFlagSavable, false);
    hiddenObjects_.push_back(object);
}

// Changes the caller's scene in place to suit the target version and the options, and notes each
// change in a member so that RestoreScene can undo it. The version limits add up: a target of
// 201100 passes through the blocks for 201100, 201200 and 201600. A version that is not above zero
// skips all of them.
void Fbx7FileWriter::PrepareScene(FbxScene* scene)
{
    if (!scene)
        return;
    const int32_t v = FbxFileVersionFromName(GetExportVersion().CStr());
    // The scene's sources are copied before anything is created. Layers, curve nodes and curves
    // made further down are thus not visited by the class loops, and connecting them cannot
    // disturb a running loop.
    std::vector<FbxObject*> members;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        if (FbxObject* object = scene->SourceObjectAt(i))
            members.push_back(object);
    }
    // Calls the function for every copied member of the class or of a class derived from it.
    auto ofClass = [&](const FbxClassId& classId, auto&& f) {
        for (FbxObject* object : members) {
            if (object->RuntimeIsA(classId))
                f(object);
        }
    };
    polygonGroups_.Add(scene);
    if (v > 0 && v <= 201100) {
        ConvertBlendShapesToShapeProperties(scene);
        layerAlphas_.Set(scene);
        // Kinds FBX 2011 does not know are left out; every change is undone after the write.
        for (const FbxClassId* id : {&FbxBlendShape::ClassId, &FbxBlendShapeChannel::ClassId, &FbxShape::ClassId,
                                     &FbxLine::ClassId, &FbxProceduralTexture::ClassId})
            ofClass(*id, [&](FbxObject* o) { HideObject(o); });
        ofClass(FbxNode::ClassId, [&](FbxObject* o) { hiddenProperties_.Hide(o, o->FindProperty("Visibility Inheritance")); });
        ofClass(FbxVideo::ClassId, [&](FbxObject* o) {
            hiddenProperties_.Hide(o, o->FindProperty("ImageSequence"));
            hiddenProperties_.Hide(o, o->FindProperty("ImageSequenceOffset"));
        });
        ofClass(FbxLight::ClassId, [&](FbxObject* o) {
            FbxPropertyRef lightType = o->FindProperty("LightType");
            if (lightType.IsValid() && lightType.GetInteger() == 3) {
                // The light itself is enough to remember, because only a value of 3 is ever
                // replaced and RestoreScene can write 3 back.
                lightType.SetInteger(0);
                changedLights_.push_back(o);
            }
            for (const char* name : {"AreaLightShape", "LeftBarnDoor", "RightBarnDoor", "TopBarnDoor",
                                     "BottomBarnDoor", "EnableBarnDoor"})
                hiddenProperties_.Hide(o, o->FindProperty(name));
        });
    }
    if (v > 0 && v <= 201200) {
        // Lights carry their cone angles under the older names, with their animation.
        std::vector<FbxAnimLayer*> layers;
        // Layers are gathered first, since the animation of each cone angle has to be carried over
        // layer by layer.
        ofClass(FbxAnimLayer::ClassId, [&](FbxObject* o) { layers.push_back(static_cast<FbxAnimLayer*>(o)); });
        ofClass(FbxLight::ClassId, [&](FbxObject* o) {
            for (const LegacyAngleName& angle : kLegacyAngleNames) {
                const FbxPropertyRef from = o->FindProperty(angle.from);
                if (!from.IsValid())
                    continue;
                bool existed = false;
                const FbxPropertyRef to = FbxPropertyRef::CreateOnObject(o, from.GetDataType(), angle.name, "", true, &existed);
                if (!to.IsValid())
                    continue;
                // Noted before the value is copied over, as the old value would be lost
                // afterwards. The existed flag decides the way back: a property the light already
                // had gets its value again, one made here is destroyed.
                legacyAngles_.push_back({o, angle.name, existed, existed ? to.GetDouble() : 0.0});
                to.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
                (void)to.CopyValue(from);
                for (FbxAnimLayer* layer : layers) {
                    // A layer on which the source angle has no curve node is passed by, so no
                    // empty node is made under the older name.
                    FbxAnimCurveNode* source = from.GetCurveNode(layer, false);
                    FbxAnimCurveNode* target = source ? to.CreateCurveNode(layer) : nullptr;
                    if (!target)
                        continue;
                    createdObjects_.push_back(target);
                    // The curves are connected to the new node as well, not copied. Only the node
                    // enters createdObjects_, so disposing it leaves the curves with the angle
                    // they belong to. The smaller channel count keeps both nodes in range.
                    for (int32_t c = 0, cn = std::min(source->GetChannelCount(), target->GetChannelCount()); c < cn; ++c) {
                        for (int32_t k = 0, kn = source->GetCurveCount(c); k < kn; ++k)
                            (void)target->ConnectToChannel(source->GetCurve(c, k), c);
                    }
                }
                // Reached only when the older property could be made; the two continue statements
                // above leave the newer one in the file.
                hiddenProperties_.Hide(o, from);
            }
        });
        ofClass(FbxCharacter::ClassId, [&](FbxObject* o) {
            for (const char* limb : kLegacyHiddenLimbs) {
                // Each limb yields three names: "LeftLeg" gives "LeftLegRollEx",
                // "LeftLegRollExLink" and "LeftLegRollExMode".
                FbxText roll(limb);
                roll.AppendCString("RollEx");
                for (const char* suffix : {"", "Link", "Mode"}) {
                    FbxText name(roll);
                    name.AppendCString(suffix);
                    hiddenProperties_.Hide(o, o->FindProperty(name.CStr()));
                }
            }
            for (const char* name : kLegacyHiddenCharacterProperties)
                hiddenProperties_.Hide(o, o->FindProperty(name));
            // Such files hold the rolls inverted and carry no "Version".
            auto* character = static_cast<FbxCharacter*>(o);
            // Only characters that report a conversion are remembered, so RestoreScene does not
            // try to turn back one that was left alone.
            if (character->ConvertForLegacyWrite(0))
                legacyCharacters_.push_back(character);
        });
    }
    if (v > 0 && v <= 201600) {
        ofClass(FbxAudio::ClassId, [&](FbxObject* o) { HideObject(o); });
        ofClass(FbxAudioLayer::ClassId, [&](FbxObject* o) { HideObject(o); });
    }
    const bool audio = GetOption(kOptAudio, true);
    // These may have been hidden by the version block already; HideObject ignores the second
    // request.
    if (!audio) {
        ofClass(FbxAudioLayer::ClassId, [&](FbxObject* o) { HideObject(o); });
        ofClass(FbxAudio::ClassId, [&](FbxObject* o) { HideObject(o); });
    }
    if (!GetOption(kOptAnimation, true)) {
        for (const FbxClassId* id : {&FbxAnimStack::ClassId, &FbxAnimLayer::ClassId, &FbxAnimCurveNode::ClassId,
                                     &FbxAnimCurve::ClassId})
            ofClass(*id, [&](FbxObject* o) { HideObject(o); });
    }
    // Makes an object savable again only if this write hid it. For one the caller keeps out of the
    // file it returns false and leaves the flag as it is.
    auto unhide = [this](FbxObject* object) {
        auto at = std::find(hiddenObjects_.begin(), hiddenObjects_.end(), object);
        if (at == hiddenObjects_.end())
            return false;
        object->SetFlags(FbxObjectFlagSavable, true);
        hiddenObjects_.erase(at);
        return true;
    };
    // Runs after all the hiding above, because it decides by the resulting flags which stacks are
    // written and whether they start with a layer.
    ofClass(FbxAnimStack::ClassId, [&](FbxObject* stack) {
        std::vector<FbxObject*> layers;
        bool hasAudio = false;
        for (int32_t i = 0, n = stack->SourceObjectCount(); i < n; ++i) {
            FbxObject* source = stack->SourceObjectAt(i);
            if (source && source->Is<FbxAnimLayer>())
                layers.push_back(source);
            hasAudio = hasAudio || (source && source->Is<FbxAudioLayer>());
        }
        // With animation off the stacks were hidden, but one that holds an audio layer is needed
        // when audio is written, so it comes back. A stack the caller hid stays hidden and is
        // dropped by the next test.
        if (!stack->TestFlags(FbxObjectFlagSavable) && audio && hasAudio)
            unhide(stack);
        if (!stack->TestFlags(FbxObjectFlagSavable))
            return;
        // A first layer hidden by this write is simply brought back, and one that is still savable
        // needs nothing. What remains is a stack without layers, or one whose first layer the
        // caller keeps out.
        if (!layers.empty() && unhide(layers.front()))
            return;
        if (!layers.empty() && layers.front()->TestFlags(FbxObjectFlagSavable))
            return;
        // Every written stack starts with a layer: a temporary "Base Layer" goes first.
        FbxObject* base = FbxAnimLayer::Create(static_cast<FbxObject*>(scene), "Base Layer");
        if (!base)
            return;
        createdObjects_.push_back(base);
        // New connections go to the end, so the existing layers are taken off and put back behind
        // the new one. Layers A, B become "Base Layer", A, B. RestoreScene disposes of the base
        // layer, which leaves A, B in their old order.
        for (FbxObject* layer : layers)
            layer->DisconnectFromDestination(stack);
        base->ConnectToDestination(stack);
        for (FbxObject* layer : layers)
            layer->ConnectToDestination(stack);
    });
}

// Gives each geometry a property named after the channel's target shape, holding the channel's
// weight and a copy of its curve, for versions where PrepareScene hides the blend shapes and
// channels themselves. Properties that were added, properties that were changed and objects that
// were created are noted separately, because each is undone in its own way.
void Fbx7FileWriter::ConvertBlendShapesToShapeProperties(FbxScene* scene)
{
    // The first layer of the first stack carries the weights' animation. A layer without any
    // curve node is passed over: a stack written with only audio comes back with an empty
    // "Base Layer", which must not take the weights' animation from the next write.
    FbxAnimLayer* layer = nullptr;
    FbxAnimLayer* firstEmpty = nullptr;
    std::vector<FbxGeometry*> geometries;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (object && object->Is<FbxGeometry>())
            geometries.push_back(static_cast<FbxGeometry*>(object));
        // Only the first layer of each stack is considered. If the first stack's layer has no
        // curve node and the second's has one, the second is chosen; if none has any, the earliest
        // empty one is the fallback. The search ends once an animated layer is found, while
        // geometries go on being gathered.
        if (object && object->Is<FbxAnimStack>() && !layer) {
            FbxAnimLayer* first = nullptr;
            for (int32_t j = 0, m = object->SourceObjectCount(); j < m && !first; ++j) {
                FbxObject* source = object->SourceObjectAt(j);
                if (source && source->Is<FbxAnimLayer>())
                    first = static_cast<FbxAnimLayer*>(source);
            }
            bool animated = false;
            for (int32_t c = 0, cn = first ? first->SourceObjectCount() : 0; c < cn && !animated; ++c)
                animated = first->SourceObjectAt(c) && first->SourceObjectAt(c)->Is<FbxAnimCurveNode>();
            if (animated)
                layer = first;
            else if (first && !firstEmpty)
                firstEmpty = first;
        }
    }
    if (!layer)
        layer = firstEmpty;
    for (FbxGeometry* geometry : geometries) {
        for (int32_t d = 0, n = geometry->GetDeformerCount(FbxBlendShape::kDeformerType); d < n; ++d) {
            auto* blendShape =
                static_cast<FbxBlendShape*>(geometry->GetDeformer(d, FbxBlendShape::kDeformerType, nullptr));
            for (int32_t c = 0, m = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; c < m; ++c) {
                FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
                if (!channel)
                    continue;
                const FbxPropertyRef percent(channel->deformPercent);
                FbxAnimCurveNode* oldNode = layer ? percent.GetCurveNode(layer, false) : nullptr;
                FbxAnimCurve* oldCurve = oldNode ? oldNode->GetCurve(0) : nullptr;
                // Without a shape, or with a nameless one, no property is made, but the channel's
                // animation is still hidden below.
                FbxShape* shape = FbxSingleTargetShape(channel);
                if (shape && *shape->Name()) {
                    FbxPropertyRef p = geometry->FindProperty(shape->Name(), true);
                    const bool existed = p.IsValid();
                    if (existed) {
                        // The owner and the full name are kept rather than the reference, together
                        // with the value before the weight overwrites it.
                        changedShapeProperties_.push_back({{geometry, p.GetHierarchicalName()}, p.GetDouble()});
                    } else if (geometry->AddShapeProperty(shape->Name())) {
                        // Looked up again after the adding, since the first lookup found nothing
                        // and p has to refer to the new property from here on.
                        p = geometry->FindProperty(shape->Name(), true);
                        addedShapeProperties_.push_back({geometry, p.GetHierarchicalName()});
                    }
                    if (p.IsValid()) {
                        (void)p.SetDouble(percent.GetDouble());
                        // A property of the caller's keeps its own animation; one without any on
                        // the layer gets the weight's, taken away again after the write.
                        const bool unanimated = !existed || !p.GetCurveNode(layer, false);
                        // An existing curve implies that a layer was found, so the node is only
                        // requested on a real layer. A weight without a curve sets the plain value
                        // and creates nothing.
                        FbxAnimCurveNode* node = oldCurve && unanimated ? p.GetCurveNode(layer, true) : nullptr;
                        if (node) {
                            // Noted as soon as it exists, so that the node is removed again even
                            // if the curve below cannot be made.
                            createdObjects_.push_back(node);
                            (void)node->SetChannelValue(0, percent.GetDouble());
                            FbxAnimCurve* curve = FbxAnimCurve::CreateAndConnect(scene, oldCurve->Name());
                            if (curve) {
                                createdObjects_.push_back(curve);
                                // The keys are copied into a curve of its own. The original must
                                // stay separate, because it is hidden from the file below while
                                // this one is written.
                                curve->CopyFrom(*oldCurve);
                                (void)node->ConnectToChannel(curve, 0);
                            }
                        }
                    }
                }
                // The channel's own animation stays out of the file (the channel does too).
                if (oldNode) {
                    // Every curve of every channel is hidden, not just the one copied, and then
                    // the node. They go through HideObject, so RestoreScene makes them savable
                    // again.
                    for (int32_t k = 0, channels = oldNode->GetChannelCount(); k < channels; ++k)
                        for (int32_t j = 0, curves = oldNode->GetCurveCount(k); j < curves; ++j)
                            HideObject(oldNode->GetCurve(k, j));
                    HideObject(oldNode);
                }
            }
        }
    }
}

// Undoes the two lists of shape properties. Properties are found anew by owner and full name, and
// one that no longer exists is passed over.
void Fbx7FileWriter::RestoreBlendShapeProperties()
{
    // If two channels use the same shape name, the first adds the property and the second finds it
    // existing, so it stands in both lists. Destroying the added ones first means that the second
    // loop no longer finds it.
    for (const HiddenProperty& added : addedShapeProperties_) {
        FbxPropertyRef p = added.owner->FindPropertyHierarchical(added.name.CStr());
        if (p.IsValid())
            (void)p.Destroy();
    }
    addedShapeProperties_.clear();
    for (const auto& [changed, value] : changedShapeProperties_) {
        FbxPropertyRef p = changed.owner->FindPropertyHierarchical(changed.name.CStr());
        if (p.IsValid())
            (void)p.SetDouble(value);
    }
    changedShapeProperties_.clear();
}

// Undoes PrepareScene from the notes in the members alone; the scene argument is not used. Each
// list is emptied after use, so the changes noted there are not undone a second time or carried
// into the next write.
void Fbx7FileWriter::RestoreScene(FbxScene*)
{
    // First, while every curve the conversion touched still stands.
    for (FbxCharacter* character : legacyCharacters_)
        character->RestoreAfterLegacyWrite();
    legacyCharacters_.clear();
    for (FbxObject* light : changedLights_)
        light->FindProperty("LightType").SetInteger(3);
    changedLights_.clear();
    // The list holds only objects that HideObject switched off, so all of them were savable before
    // and can be switched on without a stored value.
    for (FbxObject* object : hiddenObjects_)
        object->SetFlags(FbxObjectFlagSavable, true);
    hiddenObjects_.clear();
    // Removes the base layers, curve nodes and copied curves made for the write. The curves shared
    // with the older cone angles were never entered here and survive.
    for (FbxObject* object : createdObjects_)
        object->Dispose();
    createdObjects_.clear();
    // After the curve nodes made for them are gone.
    RestoreBlendShapeProperties();
    // After the curve nodes made for them are gone; the shared curves stay with their angle.
    for (const LegacyAngle& angle : legacyAngles_) {
        // The property is found by name on its light. One that was there before gets its noted
        // value back, one made for the write is destroyed, and one that is already gone is
        // skipped.
        FbxPropertyRef p = angle.light->FindProperty(angle.name);
        if (!p.IsValid())
            continue;
        if (angle.existed)
            (void)p.SetDouble(angle.value);
        else
            (void)p.Destroy();
    }
    legacyAngles_.clear();
    // The last three undo changes kept by helper members: the properties hidden for older
    // versions, the polygon groups added for every write, and the layer alphas set for versions up
    // to 201100.
    hiddenProperties_.RestoreAll();
    polygonGroups_.Remove();
    layerAlphas_.Restore();
}
