// Fbx6FileWriter: the "Objects" section and its dispatch rows, the object header, the model
// record loops, the loose node attributes and the generic pass.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/renaming_strategy.h"
#include "fileio/fbx/v6/writer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/collection_exclusive.h"
#include "scene/container.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/sub_deformer.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/global_settings.h"
#include "scene/node/cached_effect.h"
#include "scene/node/generic_node.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/shading/audio.h"
#include "scene/shading/audio_layer.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"
#include "cache/cache.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns the objects of a document into the records of the "Objects" section. WriteObjects picks
// one of two step tables by whether scene_ is set, and RunSteps calls the pass of each row in
// table order. A pass selects objects and hands them, together with its row, to the row's write
// method. The object passes defined here claim each object through written_ before writing it, so
// where two rows match the same object the earlier row gets it. The generic pass stands last and
// depends on MarkGenericTypes having marked the entries of definitions_ beforehand.
constexpr const char* kOptModel = "Export|AdvOptGrp|Fbx|Model";
constexpr const char* kOptCharacter = "Export|AdvOptGrp|Fbx|Character";
constexpr const char* kOptConstraint = "Export|AdvOptGrp|Fbx|Constraint";

using W = Fbx6FileWriter;
// Row flags, tested as bits. The two option flags make RunSteps drop a whole row; the depth and
// exact flags change how PassObjectsOfClass sorts and matches the objects of a row.
constexpr uint32_t kDepth = Fbx6FileWriter::kStepDepthOrder;
constexpr uint32_t kModelOpt = Fbx6FileWriter::kStepModelOption;
constexpr uint32_t kCharOpt = Fbx6FileWriter::kStepCharacterOption;
constexpr uint32_t kExact = Fbx6FileWriter::kStepExactClass;

// The "Objects" section of a scene, in file order. The last step writes the objects of no family
// (header and property block alone).
} // namespace

// A row holds pass, class, record name, flags and writer. A null stands where the pass or writer
// does not read that field: WriteNodeAttribute, for one, chooses its record name itself. The plain
// FbxCollection row needs the exact flag, since a match by inheritance would also take the
// FbxCollectionExclusive objects that MarkGenericTypes leaves to the generic pass. That pass must
// stay last, so that the rows above have claimed their objects by then.
const Fbx6ObjectStep Fbx6FileWriter::kSceneSteps[] = {
    {&W::PassNestedDocuments, &FbxDocument::ClassId, fbx6::kDocument, 0, &W::WriteSubDocument},
    {&W::PassPluginParameters, nullptr, nullptr, 0, nullptr},
    {&W::WriteSceneModels, &FbxNode::ClassId, fbx6::kModel, 0, &W::WriteModel},
    {&W::PassNodeAttributes, &FbxNodeAttribute::ClassId, nullptr, kModelOpt, &W::WriteNodeAttribute},
    {&W::PassObjectsOfClass, &FbxGeometryWeightedMap::ClassId, fbx6::kGeometryWeightedMap, kModelOpt,
     &W::WriteGeometryWeightedMap},
    {&W::PassObjectsOfClass, &FbxGenericNode::ClassId, fbx6::kGenericNode, kExact,
     &W::WriteVersionedPropertiesRecord},
    {&W::PassObjectsOfClass, &FbxContainer::ClassId, fbx6::kContainer, 0, &W::WriteContainer},
    {&W::PassSceneInfo, &FbxDocumentInfo::ClassId, fbx6::kSceneInfo, 0, &W::WriteSceneInfo},
    {&W::WritePoses, &FbxPose::ClassId, fbx6::kPose, 0, &W::WritePose},
    {&W::PassObjectsOfClass, &FbxSelectionNode::ClassId, fbx6::kSelectionNode, 0, &W::WriteSelectionNode},
    {&W::PassObjectsOfClass, &FbxSelectionSet::ClassId, fbx6::kCollection, 0, &W::WriteSelectionSet},
    // Plain collections of a scene too: "Definitions" counts them and the connections name them.
    {&W::PassObjectsOfClass, &FbxCollection::ClassId, fbx6::kCollection, kExact, &W::WriteCollection},
    {&W::PassObjectsOfClass, &FbxSurfaceMaterial::ClassId, fbx6::kMaterial, kDepth, &W::WriteMaterialRecord},
    {&W::PassObjectsOfClass, &FbxSkin::ClassId, fbx6::kDeformer, 0, &W::WriteSkin},
    {&W::PassObjectsOfClass, &FbxCluster::ClassId, fbx6::kDeformer, 0, &W::WriteCluster},
    {&W::PassObjectsOfClass, &FbxVertexCacheDeformer::ClassId, fbx6::kDeformer, 0,
     &W::WriteVersionedPropertiesRecord},
    {&W::WriteVideos, &FbxVideo::ClassId, fbx6::kVideo, kDepth, nullptr},
    // File and layered textures in one depth order; other textures write nothing.
    {&W::PassObjectsOfClass, &FbxTexture::ClassId, fbx6::kTexture, kDepth, &W::WriteTextureRecord},
    {&W::PassObjectsOfClass, &FbxCache::ClassId, fbx6::kCache, 0, &W::WriteCache},
    {&W::PassObjectsOfClass, &FbxImplementation::ClassId, fbx6::kImplementation, kDepth, &W::WriteImplementation},
    {&W::PassObjectsOfClass, &FbxBindingTable::ClassId, fbx6::kBindingTable, 0, &W::WriteBindingTable},
    {&W::PassObjectsOfClass, &FbxBindingOperator::ClassId, fbx6::kBindingOperator, 0, &W::WriteBindingOperator},
    {&W::PassObjectsOfClass, &FbxCharacterPose::ClassId, fbx6::kPose, kCharOpt, &W::WriteCharacterPose},
    {&W::WriteControlSetPlugs, &FbxControlSetPlug::ClassId, fbx6::kControlSetPlug, kCharOpt, &W::WriteControlSetPlug},
    {&W::PassConstraints, &FbxConstraint::ClassId, fbx6::kConstraint, 0, &W::WriteConstraintRecord},
    {&W::PassGlobalSettings, &FbxGlobalSettings::ClassId, fbx6::kGlobalSettings, 0, &W::WriteGlobalSettings},
    {&W::PassGenericObjects, nullptr, nullptr, 0, &W::WritePropertiesRecord},
};

// The "Objects" section of any other document.
const Fbx6ObjectStep Fbx6FileWriter::kDocumentSteps[] = {
    {&W::PassNestedDocuments, &FbxDocument::ClassId, fbx6::kDocument, 0, &W::WriteSubDocument},
    {&W::PassSceneInfo, &FbxDocumentInfo::ClassId, fbx6::kSceneInfo, 0, &W::WriteSceneInfo},
    {&W::PassObjectsOfClass, &FbxSurfaceMaterial::ClassId, fbx6::kMaterial, kDepth, &W::WriteMaterialRecord},
    {&W::WriteVideos, &FbxVideo::ClassId, fbx6::kVideo, kDepth, nullptr},
    // File and layered textures in one depth order; other textures write nothing.
    {&W::PassObjectsOfClass, &FbxTexture::ClassId, fbx6::kTexture, kDepth, &W::WriteTextureRecord},
    {&W::PassObjectsOfClass, &FbxImplementation::ClassId, fbx6::kImplementation, kDepth, &W::WriteImplementation},
    {&W::PassObjectsOfClass, &FbxBindingTable::ClassId, fbx6::kBindingTable, 0, &W::WriteBindingTable},
    {&W::PassObjectsOfClass, &FbxBindingOperator::ClassId, fbx6::kBindingOperator, 0, &W::WriteBindingOperator},
    {&W::PassObjectsOfClass, &FbxCollection::ClassId, fbx6::kCollection, kExact, &W::WriteCollection},
    {&W::PassObjectsOfClass, &FbxThumbnail::ClassId, fbx6::kThumbnail, kDepth, &W::WriteThumbnail},
    {&W::WriteDocumentModels, &FbxNode::ClassId, fbx6::kModel, 0, &W::WriteModel},
    {&W::PassNodeAttributes, &FbxNodeAttribute::ClassId, nullptr, 0, &W::WriteNodeAttribute},
    {&W::PassGenericObjects, nullptr, nullptr, 0, &W::WritePropertiesRecord},
};

namespace {

// Classes with a family writer: their objects are never written by the generic pass.
const FbxClassId* const kFamilyClasses[] = {
    &FbxSurfaceMaterial::ClassId, &FbxVideo::ClassId,        &FbxTexture::ClassId,
    &FbxImplementation::ClassId,  &FbxBindingTable::ClassId, &FbxLayeredTexture::ClassId,
    &FbxCollection::ClassId,      &FbxThumbnail::ClassId,    &FbxCache::ClassId,
    &FbxDocument::ClassId,        &FbxGeometry::ClassId,     &FbxMesh::ClassId,
    &FbxNurbs::ClassId,           &FbxPatch::ClassId,        &FbxNurbsCurve::ClassId,
    &FbxBoundary::ClassId,        &FbxNurbsSurface::ClassId, &FbxGeometryWeightedMap::ClassId,
    &FbxSkin::ClassId,            &FbxCluster::ClassId,      &FbxVertexCacheDeformer::ClassId,
    &FbxConstraint::ClassId,      &FbxNode::ClassId,         &FbxCharacter::ClassId,
    &FbxCharacterPose::ClassId,   &FbxControlSetPlug::ClassId, &FbxPose::ClassId,
    &FbxNodeAttribute::ClassId,   &FbxLayerContainer::ClassId, &FbxGenericNode::ClassId,
    &FbxGlobalSettings::ClassId,  &FbxContainer::ClassId,    &FbxSelectionNode::ClassId,
};

// Decides which option governs a constraint in PassConstraints. The constraint type is asked, not
// the class alone, and null gives false.
bool IsCharacterConstraint(const FbxObject* object)
{
    return object && object->Is<FbxConstraint>() &&
           static_cast<const FbxConstraint*>(object)->GetConstraintType() == FbxConstraint::eCharacter;
}

} // namespace

// ---- Section -------------------------------------------------------------------------------

void Fbx6FileWriter::WriteObjects(FbxDocument* document)
{
    // Held false for the length of this section only; it is set to true at the end whatever it was
    // before.
    progressOff_ = false;
    WriteBanner(fbx6::kBannerObjects);
    stream_->BeginWriteField(fbx6::kObjects);
    stream_->BeginWriteBlock();
    if (scene_)
        RunSteps(document, kSceneSteps, std::size(kSceneSteps));
    else
        RunSteps(document, kDocumentSteps, std::size(kDocumentSteps));
    // RunSteps returns normally even after a failed status, so the block and field opened above
    // are closed in either case.
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    progressOff_ = true;
}

void Fbx6FileWriter::RunSteps(FbxDocument* document, const Fbx6ObjectStep* steps, size_t count)
{
    // Both options count as on when the settings do not hold them.
    const bool model = GetOption(kOptModel, true);
    const bool character = GetOption(kOptCharacter, true);
    // The status is asked again before each row, so a failure inside one pass keeps the later rows
    // from starting.
    for (size_t i = 0; i < count && !StatusFailed(); ++i) {
        const Fbx6ObjectStep& step = steps[i];
        // With the model option off, the scene table loses its loose attributes and weighted maps
        // but keeps its "Model" row, which has no flag; WriteNodeAttributeContents then puts a
        // "Null" flag in place of a mesh. The attribute row of the document table has no flag
        // either, so there the option acts only inside that method.
        if (((step.flags & kStepModelOption) && !model) || ((step.flags & kStepCharacterOption) && !character))
            continue;
        (this->*step.pass)(document, step);
    }
}

// Has to run before the "Objects" section is written: PassGenericObjects skips the types whose
// entry is not marked here.
void Fbx6FileWriter::MarkGenericTypes()
{
    for (Fbx6DefinitionEntry& entry : definitions_.Entries()) {
        // Must come before the family test. These classes derive from FbxCollection, which is in
        // kFamilyClasses, so the test below would mark them as not generic and they would get no
        // record.
        if (entry.classId.IsA(FbxCollectionExclusive::ClassId)) {
            entry.generic = true;
            continue;
        }
        // IsA also catches derived classes: a procedural texture is an FbxTexture and so is not
        // generic, although WriteTextureRecord writes nothing for it. A class added to
        // kFamilyClasses needs a row of its own in the tables, or its objects drop out of the
        // file.
        entry.generic = std::none_of(std::begin(kFamilyClasses), std::end(kFamilyClasses),
                                     [&](const FbxClassId* family) { return entry.classId.IsA(*family); });
    }
}

// Tests and claims in one call: the insert succeeds only the first time an object is seen. Callers
// put it last in their conditions, because an object claimed and then rejected would be lost to
// every later row.
bool Fbx6FileWriter::FirstWrite(const FbxObject* object)
{
    return written_.insert(object).second;
}

// On success the record's field is left open, and the caller must add its block and call
// EndWriteField. On false nothing has been begun, so the caller can return at once with nothing to
// close.
bool Fbx6FileWriter::WriteObjectHeader(FbxObject* object, const char* recordName)
{
    if (!object || !recordName)
        return false;
    stream_->BeginWriteField(recordName);
    stream_->WriteTextValue(object->NameWithPrefix());
    // The override to "Null" below has to agree with WriteModelContents, which drops the same
    // unsavable attribute; otherwise the header would announce a kind whose fields do not follow.
    const char* subType = object->GetFbxSubTypeName();
    // A node whose attribute is kept out of the write is written as a node without one.
    if (object->Is<FbxNode>())
        if (FbxNodeAttribute* attribute = static_cast<FbxNode*>(object)->GetNodeAttribute();
            attribute && !attribute->TestFlags(FbxObjectFlagSavable))
            subType = "Null";
    // Header values go by position, so a missing subtype is written as an empty string. This keeps
    // the reference marker third and the source's name fourth.
    stream_->WriteStringValue(subType ? subType : "");
    if (FbxObject* source = object->GetInstanceSource()) {
        // An instance whose source is not listed gets no reference values; its header then looks
        // like that of an ordinary object.
        auto listed = references_.find(source);
        if (listed != references_.end()) {
            stream_->WriteStringValue(fbx6::kReferenceTo);
            stream_->WriteTextValue(listed->second);
        }
    }
    return true;
}

// ---- Passes --------------------------------------------------------------------------------

void Fbx6FileWriter::PassObjectsOfClass(FbxDocument* document, const Fbx6ObjectStep& step)
{
    // Gathered first and written afterwards, because the depth sort needs the complete list.
    std::vector<FbxObject*> objects;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object || !object->TestFlags(FbxObjectFlagSavable))
            continue;
        // The exact test compares the class itself, the other one accepts derived classes too.
        // With FbxCollection and the exact flag, a selection set does not match; without the flag
        // it would.
        const bool match = (step.flags & kStepExactClass) ? object->RuntimeClassId() == *step.classId
                                                          : object->RuntimeIsA(*step.classId);
        if (match)
            objects.push_back(object);
    }
    // Rows without this flag keep the order in which the document lists its objects.
    if (step.flags & kStepDepthOrder)
        SortByInstanceDepth(objects);
    for (FbxObject* object : objects) {
        if (StatusFailed())
            return;
        // The writer's result is dropped here and in the other passes; only a failed status stops
        // the loop.
        if (FirstWrite(object))
            (this->*step.write)(object, step);
    }
}

// Reads neither the document nor its row, which is why the row can leave class, record name and
// writer null.
void Fbx6FileWriter::PassPluginParameters(FbxDocument*, const Fbx6ObjectStep&)
{
    WritePluginParametersRecords(*stream_, false);
}

// Every node of the scene but its root node.
void Fbx6FileWriter::WriteSceneModels(FbxDocument* document, const Fbx6ObjectStep& step)
{
    // scene_ is used unchecked: this pass belongs only in kSceneSteps, which WriteObjects runs
    // when scene_ is set. The root node is passed over without being claimed, and the generic pass
    // does not pick it up either, because FbxNode is a family class.
    FbxNode* root = scene_->RootNode();
    if (!root)
        return;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (object && object != root && object->Is<FbxNode>() && object->TestFlags(FbxObjectFlagSavable) &&
            FirstWrite(object))
            (this->*step.write)(object, step);
    }
}

// Differs from WriteSceneModels in having no root to leave out: each savable node the document
// lists gets a record.
void Fbx6FileWriter::WriteDocumentModels(FbxDocument* document, const Fbx6ObjectStep& step)
{
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (object && object->Is<FbxNode>() && object->TestFlags(FbxObjectFlagSavable) && FirstWrite(object))
            (this->*step.write)(object, step);
    }
}

// Attributes without a node, other geometry, and attributes of subdivision-surface nodes get a
// record of their own; all others are written inside their node's "Model" record.
void Fbx6FileWriter::PassNodeAttributes(FbxDocument* document, const Fbx6ObjectStep& step)
{
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object || !object->Is<FbxNodeAttribute>() || !object->TestFlags(FbxObjectFlagSavable))
            continue;
        auto* attribute = static_cast<FbxNodeAttribute*>(object);
        // A shape gets no record of its own, not even when it has no node.
        if (attribute->GetAttributeType() == FbxAttributeShape)
            continue;
        // Only the first node decides, even if several nodes share the attribute.
        FbxNode* node = attribute->GetNode(0);
        // This is the node's default attribute and need not be the one being looked at. If a
        // node's default is a subdivision surface and a mesh is its second attribute, the mesh
        // arrives here with held pointing at the surface, so subdivision is true and the mesh gets
        // its own record.
        const FbxNodeAttribute* held = node && node->GetNodeAttributeCount() > 0 ? node->GetNodeAttribute() : nullptr;
        const bool subdivision = held && held->GetAttributeType() == FbxAttributeSubDiv;
        // WriteModelContents leaves out the attribute on the same IsOtherGeometry test. The two
        // must stay in step, or such geometry would be written twice or not at all. A camera that
        // is its node's default attribute fails all three tests and is left to the "Model" record.
        if ((!node || IsOtherGeometry(attribute) || subdivision) && FirstWrite(object))
            (this->*step.write)(object, step);
    }
}

// Takes the info straight from the document, without searching the source objects or testing the
// savable flag. FbxDocumentInfo is not in kFamilyClasses, so the claim made here is what stops the
// generic pass from writing the same info again once its type is marked generic.
void Fbx6FileWriter::PassSceneInfo(FbxDocument* document, const Fbx6ObjectStep& step)
{
    FbxDocumentInfo* info = document->DocumentInfo();
    if (info && FirstWrite(info))
        (this->*step.write)(info, step);
}

// Two options share this row, so they are tested for each object instead of by a row flag.
void Fbx6FileWriter::PassConstraints(FbxDocument* document, const Fbx6ObjectStep& step)
{
    const bool characters = GetOption(kOptCharacter, true);
    const bool constraints = GetOption(kOptConstraint, true);
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object || !object->Is<FbxConstraint>() || !object->TestFlags(FbxObjectFlagSavable))
            continue;
        // With characters off and constraints on, a character constraint is skipped and the others
        // are written. A skipped one stays unclaimed, yet the generic pass leaves it alone because
        // FbxConstraint is a family class.
        if ((IsCharacterConstraint(object) ? characters : constraints) && FirstWrite(object))
            (this->*step.write)(object, step);
    }
}

void Fbx6FileWriter::PassGlobalSettings(FbxDocument*, const Fbx6ObjectStep& step)
{
    // Without a scene there are no settings and the pass writes nothing.
    FbxGlobalSettings* settings = scene_ ? scene_->GlobalSettings() : nullptr;
    if (settings && FirstWrite(settings))
        (this->*step.write)(settings, step);
}

void Fbx6FileWriter::PassNestedDocuments(FbxDocument* document, const Fbx6ObjectStep& step)
{
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        // The comparison with document keeps a document that lists itself among its sources from
        // being written inside its own section.
        if (object && object != document && object->Is<FbxDocument>() && object->TestFlags(FbxObjectFlagSavable) &&
            FirstWrite(object))
            (this->*step.write)(object, step);
    }
}

// Objects of every class without a family writer: header and properties under the FBX type
// name of their class.
void Fbx6FileWriter::PassGenericObjects(FbxDocument* document, const Fbx6ObjectStep& step)
{
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !StatusFailed(); ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object || !object->TestFlags(FbxObjectFlagSavable) || IsRuntimeState(object))
            continue;
        // The type name serves both as the key into definitions_ and as the record name, so the
        // record matches its definition entry.
        const char* typeName = object->RuntimeClassId().GetFbxTypeName(true);
        const Fbx6DefinitionEntry* entry = definitions_.Find(typeName);
        // A type without an entry is skipped, not written undeclared. The claim comes last, so
        // objects turned away here are not marked as written.
        if (!entry || !entry->generic || !FirstWrite(object))
            continue;
        // The table row is const and has a null record name, with which WriteObjectHeader would
        // return false and write nothing. The copy carries the name for this one object.
        Fbx6ObjectStep generic = step;
        generic.recordName = typeName;
        (this->*step.write)(object, generic);
    }
}

// ---- Family writers ------------------------------------------------------------------------

bool Fbx6FileWriter::WritePropertiesRecord(FbxObject* object, const Fbx6ObjectStep& step)
{
    // A false header has opened nothing, so returning here leaves the stream balanced; the writers
    // below rely on the same rule.
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    WriteObjectPropertiesReported(object);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// Like WritePropertiesRecord, but with a version field ahead of the properties. Generic nodes and
// vertex cache deformers use it.
bool Fbx6FileWriter::WriteVersionedPropertiesRecord(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, 100);
    WriteObjectPropertiesReported(object);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteHeaderRecord(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    // The block is opened and closed with nothing in it, so the record has a body, though an empty
    // one.
    stream_->BeginWriteBlock();
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The row is ignored because one row serves two record names: geometry goes under kGeometry, other
// attributes under kNodeAttribute. The object must be an FbxNodeAttribute, which
// PassNodeAttributes has tested, since the cast below does not check it.
bool Fbx6FileWriter::WriteNodeAttribute(FbxObject* object, const Fbx6ObjectStep&)
{
    const char* recordName = object->Is<FbxGeometryBase>() ? fbx6::kGeometry : fbx6::kNodeAttribute;
    if (!WriteObjectHeader(object, recordName))
        return false;
    stream_->BeginWriteBlock();
    WriteObjectPropertiesReported(object);
    // Follows the properties, as in a "Model" record. For a camera without a node,
    // WriteCameraContents returns before its first field, so only the attribute's name, and its
    // source reference if listed, come after the properties.
    WriteNodeAttributeContents(static_cast<FbxNodeAttribute*>(object));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}
