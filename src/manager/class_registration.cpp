/*
 * Builds the library's class registry from one table of rows and takes it down again. For each
 * row, in order, registration creates a class record, files it by name in a shared tree, offers it
 * by file type and subtype to the caller's type tree, and stores the handle in the class's static
 * ClassId. Both trees hold bare record pointers: the name tree is the list from which the records
 * are destroyed at the end, while the type tree serves lookups. Registration must come before the
 * ClassId handles are used, and taking down empties them.
 */
#include "manager/class_registration.h"

#include "manager/message.h"

#include "cache/cache.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_base.h"
#include "io/io_settings.h"
#include "object/object.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_base.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_curve_key.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_eval_classic.h"
#include "scene/animation/anim_evaluator.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/collection.h"
#include "scene/collection_exclusive.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_custom.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/constraint_rotation.h"
#include "scene/deformation/constraint_scale.h"
#include "scene/deformation/constraint_single_chain_ik.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/sub_deformer.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/display_layer.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/environment.h"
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
#include "scene/geometry/procedural_geometry.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/global_settings.h"
#include "scene/library.h"
#include "scene/node/cached_effect.h"
#include "scene/node/camera.h"
#include "scene/node/camera_manipulator.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/generic_node.h"
#include "scene/node/light.h"
#include "scene/node/lod_group.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"
#include "scene/object_meta_data.h"
#include "scene/processor.h"
#include "scene/processor_shader_dependency.h"
#include "scene/processor_xref_copy.h"
#include "scene/processor_xref_copy_user_library.h"
#include "scene/scene.h"
#include "scene/scene_reference.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/shading/audio.h"
#include "scene/shading/audio_layer.h"
#include "scene/shading/binding_function.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/binding_table_base.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/media_clip.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <cstring>

// Columns: the handle to fill, the class name, the parent's handle, the allocator, the file type
// and subtype, and the prefix for object names. A parent is given by address because its handle is
// filled only during registration, so a parent's row must stand above its children's:
// FbxCollection comes before FbxDocument, and that before FbxScene. The row count must match
// kFbxBuiltinClassCount: extra rows do not compile, and missing ones leave empty rows whose null
// handle address the loop would write through.
const FbxClassRow FbxBuiltinClassTable[kFbxBuiltinClassCount] = {
    {&FbxObject::ClassId, "FbxObject", nullptr, &FbxObject::Allocate, "Object", nullptr, nullptr},
    {&FbxThumbnail::ClassId, "FbxThumbnail", &FbxObject::ClassId, &FbxThumbnail::Allocate, "Thumbnail", nullptr, "Thumbnail::"},
    {&FbxDocumentInfo::ClassId, "FbxDocumentInfo", &FbxObject::ClassId, &FbxDocumentInfo::Allocate, "SceneInfo", nullptr, nullptr},
    {&FbxGeometryWeightedMap::ClassId, "FbxGeometryWeightedMap", &FbxObject::ClassId, &FbxGeometryWeightedMap::Allocate, "GeometryWeightedMap", nullptr, "GeometryWeightedMap::"},
    {&FbxPose::ClassId, "FbxPose", &FbxObject::ClassId, &FbxPose::Allocate, "Pose", nullptr, "Pose::"},
    {&FbxControlSetPlug::ClassId, "FbxControlSetPlug", &FbxObject::ClassId, &FbxControlSetPlug::Allocate, "ControlSetPlug", "ControlSetPlug", "ControlSetPlug::"},
    {&FbxCharacterPose::ClassId, "FbxCharacterPose", &FbxObject::ClassId, &FbxCharacterPose::Allocate, "Pose", "CharacterPose", "Pose::"},
    {&FbxIOSettings::ClassId, "FbxIOSettings", &FbxObject::ClassId, &FbxIOSettings::Allocate, nullptr, nullptr, nullptr},
    {&FbxCache::ClassId, "FbxCache", &FbxObject::ClassId, &FbxCache::Allocate, "Cache", nullptr, "Cache::"},
    {&FbxGlobalSettings::ClassId, "FbxGlobalSettings", &FbxObject::ClassId, &FbxGlobalSettings::Allocate, "GlobalSettings", nullptr, nullptr},
    {&FbxIOBase::ClassId, "FbxIOBase", &FbxObject::ClassId, &FbxIOBase::Allocate, nullptr, nullptr, nullptr},
    {&FbxEnvironment::ClassId, "FbxEnvironment", &FbxObject::ClassId, &FbxEnvironment::Allocate, "KFbxEnvironment", nullptr, "KFbxEnvironment::"},
    {&FbxObjectMetaData::ClassId, "FbxObjectMetaData", &FbxObject::ClassId, &FbxObjectMetaData::Allocate, "ObjectMetaData", "ObjectMetaData", "ObjectMetaData::"},
    {&FbxCollection::ClassId, "FbxCollection", &FbxObject::ClassId, &FbxCollection::Allocate, "Collection", nullptr, "Collection::"},
    {&FbxCollectionExclusive::ClassId, "FbxCollectionExclusive", &FbxCollection::ClassId, &FbxCollectionExclusive::Allocate, "CollectionExclusive", nullptr, "CollectionExclusive::"},
    {&FbxDocument::ClassId, "FbxDocument", &FbxCollection::ClassId, &FbxDocument::Allocate, "Document", nullptr, "Document::"},
    {&FbxScene::ClassId, "FbxScene", &FbxDocument::ClassId, &FbxScene::Allocate, "Scene", nullptr, "Scene::"},
    {&FbxLibrary::ClassId, "FbxLibrary", &FbxDocument::ClassId, &FbxLibrary::Allocate, nullptr, nullptr, nullptr},
    {&FbxContainer::ClassId, "FbxContainer", &FbxObject::ClassId, &FbxContainer::Allocate, "Container", "Container", "Container::"},
    {&FbxContainerTemplate::ClassId, "FbxContainerTemplate", &FbxObject::ClassId, &FbxContainerTemplate::Allocate, "Container", "ContainerTemplate", nullptr},
    {&FbxSceneReference::ClassId, "FbxSceneReference", &FbxObject::ClassId, &FbxSceneReference::Allocate, "SceneReference", "SceneReference", "SceneReference::"},
    {&FbxSelectionSet::ClassId, "FbxSelectionSet", &FbxCollection::ClassId, &FbxSelectionSet::Allocate, "Collection", "SelectionSet", "SelectionSet::"},
    {&FbxSelectionNode::ClassId, "FbxSelectionNode", &FbxObject::ClassId, &FbxSelectionNode::Allocate, "SelectionNode", nullptr, "SelectionNode::"},
    {&FbxDisplayLayer::ClassId, "FbxDisplayLayer", &FbxCollectionExclusive::ClassId, &FbxDisplayLayer::Allocate, "CollectionExclusive", "DisplayLayer", "DisplayLayer::"},
    {&FbxMediaClip::ClassId, "FbxMediaClip", &FbxObject::ClassId, nullptr, nullptr, nullptr, nullptr},
    {&FbxAudioLayer::ClassId, "FbxAudioLayer", &FbxCollection::ClassId, &FbxAudioLayer::Allocate, "AudioLayer", nullptr, "AudioLayer::"},
    {&FbxAudio::ClassId, "FbxAudio", &FbxMediaClip::ClassId, &FbxAudio::Allocate, "Audio", "Clip", "Audio::"},
    {&FbxAnimStack::ClassId, "FbxAnimStack", &FbxCollection::ClassId, &FbxAnimStack::Allocate, "AnimationStack", nullptr, "AnimStack::"},
    {&FbxAnimLayer::ClassId, "FbxAnimLayer", &FbxCollection::ClassId, &FbxAnimLayer::Allocate, "AnimationLayer", nullptr, "AnimLayer::"},
    {&FbxAnimCurveNode::ClassId, "FbxAnimCurveNode", &FbxObject::ClassId, &FbxAnimCurveNode::Allocate, "AnimationCurveNode", nullptr, "AnimCurveNode::"},
    {&FbxAnimCurveBase::ClassId, "FbxAnimCurveBase", &FbxObject::ClassId, nullptr, nullptr, nullptr, nullptr},
    {&FbxAnimCurve::ClassId, "FbxAnimCurve", &FbxAnimCurveBase::ClassId, nullptr, "AnimationCurve", nullptr, "AnimCurve::"},
    {&FbxAnimCurveKFCurve::ClassId, "FbxAnimCurveKFCurve", &FbxAnimCurve::ClassId, &FbxAnimCurveKFCurve::Allocate, "AnimationCurve", nullptr, "AnimCurve::"},
    {&FbxAnimEvaluator::ClassId, "FbxAnimEvaluator", &FbxObject::ClassId, nullptr, nullptr, nullptr, "AnimEvaluator::"},
    {&FbxAnimEvalClassic::ClassId, "FbxAnimEvalClassic", &FbxAnimEvaluator::ClassId, &FbxAnimEvalClassic::Allocate, "AnimationEvaluator", nullptr, nullptr},
    {&FbxImporter::ClassId, "FbxImporter", &FbxIOBase::ClassId, &FbxImporter::Allocate, nullptr, nullptr, nullptr},
    {&FbxExporter::ClassId, "FbxExporter", &FbxIOBase::ClassId, &FbxExporter::Allocate, nullptr, nullptr, nullptr},
    {&FbxNode::ClassId, "FbxNode", &FbxObject::ClassId, &FbxNode::Allocate, "Model", nullptr, "Model::"},
    {&FbxGenericNode::ClassId, "FbxGenericNode", &FbxObject::ClassId, &FbxGenericNode::Allocate, "GenericNode", "GenericNode", nullptr},
    {&FbxDeformer::ClassId, "FbxDeformer", &FbxObject::ClassId, &FbxDeformer::Allocate, "Deformer", nullptr, "Deformer::"},
    {&FbxSubDeformer::ClassId, "FbxSubDeformer", &FbxObject::ClassId, &FbxSubDeformer::Allocate, "SubDeformer", nullptr, "SubDeformer::"},
    {&FbxConstraint::ClassId, "FbxConstraint", &FbxObject::ClassId, &FbxConstraint::Allocate, "Constraint", "Constraint", "Constraint::"},
    {&FbxVideo::ClassId, "FbxVideo", &FbxMediaClip::ClassId, &FbxVideo::Allocate, "Video", "Clip", "Video::"},
    {&FbxSurfaceMaterial::ClassId, "FbxSurfaceMaterial", &FbxObject::ClassId, &FbxSurfaceMaterial::Allocate, "Material", nullptr, "Material::"},
    {&FbxNodeAttribute::ClassId, "FbxNodeAttribute", &FbxObject::ClassId, &FbxNodeAttribute::Allocate, "NodeAttribute", "NodeAttribute", "NodeAttribute::"},
    {&FbxSkin::ClassId, "FbxSkin", &FbxDeformer::ClassId, &FbxSkin::Allocate, "Deformer", "Skin", nullptr},
    {&FbxBlendShape::ClassId, "FbxBlendShape", &FbxDeformer::ClassId, &FbxBlendShape::Allocate, "Deformer", "BlendShape", nullptr},
    {&FbxVertexCacheDeformer::ClassId, "FbxVertexCacheDeformer", &FbxDeformer::ClassId, &FbxVertexCacheDeformer::Allocate, "Deformer", "VertexCacheDeformer", nullptr},
    {&FbxCluster::ClassId, "FbxCluster", &FbxSubDeformer::ClassId, &FbxCluster::Allocate, "Deformer", "Cluster", nullptr},
    {&FbxBlendShapeChannel::ClassId, "FbxBlendShapeChannel", &FbxSubDeformer::ClassId, &FbxBlendShapeChannel::Allocate, "Deformer", "BlendShapeChannel", nullptr},
    {&FbxConstraintAim::ClassId, "FbxConstraintAim", &FbxConstraint::ClassId, &FbxConstraintAim::Allocate, "Constraint", "Aim", nullptr},
    {&FbxConstraintParent::ClassId, "FbxConstraintParent", &FbxConstraint::ClassId, &FbxConstraintParent::Allocate, "Constraint", "Parent-Child", nullptr},
    {&FbxConstraintPosition::ClassId, "FbxConstraintPosition", &FbxConstraint::ClassId, &FbxConstraintPosition::Allocate, "Constraint", "Position From Positions", nullptr},
    {&FbxConstraintRotation::ClassId, "FbxConstraintRotation", &FbxConstraint::ClassId, &FbxConstraintRotation::Allocate, "Constraint", "Rotation From Rotations", nullptr},
    {&FbxConstraintScale::ClassId, "FbxConstraintScale", &FbxConstraint::ClassId, &FbxConstraintScale::Allocate, "Constraint", "Scale From Scales", nullptr},
    {&FbxCharacter::ClassId, "FbxCharacter", &FbxConstraint::ClassId, &FbxCharacter::Allocate, "Constraint", "Character", nullptr},
    {&FbxConstraintSingleChainIK::ClassId, "FbxConstraintSingleChainIK", &FbxConstraint::ClassId, &FbxConstraintSingleChainIK::Allocate, "Constraint", "Single Chain IK", nullptr},
    {&FbxConstraintCustom::ClassId, "FbxConstraintCustom", &FbxConstraint::ClassId, &FbxConstraintCustom::Allocate, "Constraint", "Custom", nullptr},
    {&FbxCachedEffect::ClassId, "FbxCachedEffect", &FbxNodeAttribute::ClassId, &FbxCachedEffect::Allocate, nullptr, nullptr, nullptr},
    {&FbxLODGroup::ClassId, "FbxLODGroup", &FbxNodeAttribute::ClassId, &FbxLODGroup::Allocate, "NodeAttribute", "LodGroup", nullptr},
    {&FbxNull::ClassId, "FbxNull", &FbxNodeAttribute::ClassId, &FbxNull::Allocate, "NodeAttribute", "Null", nullptr},
    {&FbxMarker::ClassId, "FbxMarker", &FbxNodeAttribute::ClassId, &FbxMarker::Allocate, nullptr, nullptr, nullptr},
    {&FbxCamera::ClassId, "FbxCamera", &FbxNodeAttribute::ClassId, &FbxCamera::Allocate, "NodeAttribute", "Camera", nullptr},
    {&FbxCameraStereo::ClassId, "FbxCameraStereo", &FbxCamera::ClassId, &FbxCameraStereo::Allocate, "NodeAttribute", "CameraStereo", nullptr},
    {&FbxCameraSwitcher::ClassId, "FbxCameraSwitcher", &FbxNodeAttribute::ClassId, &FbxCameraSwitcher::Allocate, "NodeAttribute", "CameraSwitcher", nullptr},
    {&FbxLight::ClassId, "FbxLight", &FbxNodeAttribute::ClassId, &FbxLight::Allocate, "NodeAttribute", "Light", nullptr},
    {&FbxSkeleton::ClassId, "FbxSkeleton", &FbxNodeAttribute::ClassId, &FbxSkeleton::Allocate, nullptr, nullptr, nullptr},
    {&FbxOpticalReference::ClassId, "FbxOpticalReference", &FbxNodeAttribute::ClassId, &FbxOpticalReference::Allocate, "NodeAttribute", "Optical", nullptr},
    {&FbxLayerContainer::ClassId, "FbxLayerContainer", &FbxNodeAttribute::ClassId, &FbxLayerContainer::Allocate, nullptr, nullptr, nullptr},
    {&FbxGeometryBase::ClassId, "FbxGeometryBase", &FbxLayerContainer::ClassId, &FbxGeometryBase::Allocate, "Geometry", nullptr, "Geometry::"},
    {&FbxShape::ClassId, "FbxShape", &FbxGeometryBase::ClassId, &FbxShape::Allocate, "Geometry", "Shape", nullptr},
    {&FbxGeometry::ClassId, "FbxGeometry", &FbxGeometryBase::ClassId, &FbxGeometry::Allocate, nullptr, nullptr, nullptr},
    {&FbxMesh::ClassId, "FbxMesh", &FbxGeometry::ClassId, &FbxMesh::Allocate, "Geometry", "Mesh", nullptr},
    {&FbxPatch::ClassId, "FbxPatch", &FbxGeometry::ClassId, &FbxPatch::Allocate, "Geometry", "Patch", nullptr},
    {&FbxNurbs::ClassId, "FbxNurbs", &FbxGeometry::ClassId, &FbxNurbs::Allocate, "Geometry", "Nurb", nullptr},
    {&FbxNurbsSurface::ClassId, "FbxNurbsSurface", &FbxGeometry::ClassId, &FbxNurbsSurface::Allocate, "Geometry", "NurbsSurface", nullptr},
    {&FbxNurbsCurve::ClassId, "FbxNurbsCurve", &FbxGeometry::ClassId, &FbxNurbsCurve::Allocate, "Geometry", "NurbsCurve", nullptr},
    {&FbxLine::ClassId, "FbxLine", &FbxGeometry::ClassId, &FbxLine::Allocate, "Geometry", "Line", nullptr},
    {&FbxTrimNurbsSurface::ClassId, "FbxTrimNurbsSurface", &FbxGeometry::ClassId, &FbxTrimNurbsSurface::Allocate, "Geometry", "TrimNurbsSurface", nullptr},
    {&FbxBoundary::ClassId, "FbxBoundary", &FbxGeometry::ClassId, &FbxBoundary::Allocate, "Geometry", "Boundary", nullptr},
    {&FbxProceduralGeometry::ClassId, "FbxProceduralGeometry", &FbxGeometry::ClassId, &FbxProceduralGeometry::Allocate, "Geometry", nullptr, nullptr},
    {&FbxSubDiv::ClassId, "FbxSubDiv", &FbxGeometry::ClassId, &FbxSubDiv::Allocate, "Geometry", "Subdiv", nullptr},
    {&FbxImplementation::ClassId, "FbxImplementation", &FbxObject::ClassId, &FbxImplementation::Allocate, "Implementation", nullptr, "Implementation::"},
    {&FbxBindingTableBase::ClassId, "FbxBindingTableBase", &FbxObject::ClassId, nullptr, nullptr, nullptr, nullptr},
    {&FbxBindingTable::ClassId, "FbxBindingTable", &FbxBindingTableBase::ClassId, &FbxBindingTable::Allocate, "BindingTable", nullptr, "BindingTable::"},
    {&FbxBindingOperator::ClassId, "FbxBindingOperator", &FbxBindingTableBase::ClassId, &FbxBindingOperator::Allocate, "BindingOperator", nullptr, "BindingOperator::"},
    {&FbxTexture::ClassId, "FbxTexture", &FbxObject::ClassId, &FbxTexture::Allocate, nullptr, nullptr, nullptr},
    {&FbxFileTexture::ClassId, "FbxFileTexture", &FbxTexture::ClassId, &FbxFileTexture::Allocate, "Texture", nullptr, "Texture::"},
    {&FbxLayeredTexture::ClassId, "FbxLayeredTexture", &FbxTexture::ClassId, &FbxLayeredTexture::Allocate, "LayeredTexture", nullptr, "LayeredTexture::"},
    {&FbxProceduralTexture::ClassId, "FbxProceduralTexture", &FbxTexture::ClassId, &FbxProceduralTexture::Allocate, "ProceduralTexture", nullptr, "ProceduralTexture::"},
    {&FbxSurfaceLambert::ClassId, "FbxSurfaceLambert", &FbxSurfaceMaterial::ClassId, &FbxSurfaceLambert::Allocate, "Material", nullptr, nullptr},
    {&FbxSurfacePhong::ClassId, "FbxSurfacePhong", &FbxSurfaceLambert::ClassId, &FbxSurfacePhong::Allocate, "Material", nullptr, nullptr},
    {&FbxCameraManipulator::ClassId, "FbxCameraManipulator", &FbxObject::ClassId, &FbxCameraManipulator::Allocate, nullptr, nullptr, nullptr},
    {&FbxProcessor::ClassId, "FbxProcessor", &FbxObject::ClassId, &FbxProcessor::Allocate, nullptr, nullptr, nullptr},
    {&FbxProcessorXRefCopy::ClassId, "FbxProcessorXRefCopy", &FbxProcessor::ClassId, &FbxProcessorXRefCopy::Allocate, nullptr, nullptr, nullptr},
    {&FbxProcessorXRefCopyUserLibrary::ClassId, "FbxProcessorXRefCopyUserLibrary", &FbxProcessorXRefCopy::ClassId, &FbxProcessorXRefCopyUserLibrary::Allocate, nullptr, nullptr, nullptr},
    {&FbxProcessorShaderDependency::ClassId, "FbxProcessorShaderDependency", &FbxProcessor::ClassId, &FbxProcessorShaderDependency::Allocate, nullptr, nullptr, nullptr},
};

// Kind and label pairs for the log messages. Registration and removal both walk this table, so a
// kind added here is covered at both ends; kFbxLogMsgKindCount has to grow with it.
const FbxLogMsgKindRow FbxLogMsgKindTable[kFbxLogMsgKindCount] = {
    {"FbxLogMsg", "LOG"},
    {"FbxLogMsg:Debug", "DEBUG"},
    {"FbxLogMsg:Info", "INFO"},
    {"FbxLogMsg:Warning", "WARNING"},
    {"FbxLogMsg:Fatal", "FATAL"},
    {"FbxLogMsg:Error", "ERROR"},
    {"FbxLogMsg:Progress", "PROGRESS"},
    {"FbxLogMsg:BeginOp", "BEGIN-OP"},
    {"FbxLogMsg:EndOp", "END-OP"},
    {"FbxLogMsg:Journal", "JOURNAL"},
};

namespace {

// Rows after which registration does more than the row itself (0-based).
constexpr int32_t kAnimCurveKFCurveRow = 32;
// Both indexes count from 0 at FbxObject: FbxAnimCurveKFCurve is row 32 and FbxAnimEvalClassic,
// two rows later, row 34. Inserting or removing a row above them means changing these numbers, or
// the extra steps would run after the wrong class, possibly before the curve handles they use are
// filled.
constexpr int32_t kAnimEvalClassicRow = 34;

using ClassNameTree = FbxOrderedMap<FbxText, FbxClassInfo*, FbxTextOrder>;

// The tree is made on the first call, so it does not depend on the order in which static objects
// of other source files are set up. It maps a class name to its record and is shared, not kept per
// manager. Removing an entry does not destroy the record.
ClassNameTree& ClassNames()
{
    static ClassNameTree tree;
    return tree;
}

// Lets a null type, subtype or name serve as a key; null and "" therefore mean the same in the
// lookups.
const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

// --- FBX type tree ----------------------------------------------------------------------------

int FbxClassTypeTree::KeyOrder::operator()(const Key& a, const Key& b) const
{
    // Orders by type first and looks at the subtype only when the types are equal. ("Deformer",
    // "Cluster") and ("Deformer", "Skin") tie on the type, so "Cluster" against "Skin" decides and
    // the result is negative. strcmp compares bytes, so case matters: "LodGroup" and "LODGroup"
    // would be two subtypes.
    int c = std::strcmp(a.type.CStr(), b.type.CStr());
    return c != 0 ? c : std::strcmp(a.subType.CStr(), b.subType.CStr());
}

// A missing subtype becomes "": FbxPose is offered under ("Pose", "") and FbxCharacterPose under
// ("Pose", "CharacterPose"). An invalid handle is ignored. The outcome of the insert is not passed
// on, and pairs do repeat in the table: FbxSurfaceMaterial, FbxSurfaceLambert and FbxSurfacePhong
// all offer ("Material", "").
void FbxClassTypeTree::Offer(const FbxClassId& id, const char* fbxTypeName, const char* fbxSubTypeName)
{
    if (!id.IsValid())
        return;
    tree_.Insert(Key{OrEmpty(fbxTypeName), OrEmpty(fbxSubTypeName)}, id.GetRecord());
}

// The pair must match exactly; there is no falling back to the bare type. With the built-in rows,
// ("Deformer", "Skin") gives FbxSkin, ("Deformer", "") gives FbxDeformer, and ("Deformer",
// "Other") gives an empty handle, which the caller has to test for.
FbxClassId FbxClassTypeTree::Find(const char* fbxTypeName, const char* fbxSubTypeName) const
{
    auto* node = tree_.Find(Key{OrEmpty(fbxTypeName), OrEmpty(fbxSubTypeName)});
    return node ? FbxClassId(node->pair.value) : FbxClassId();
}

// The tree is keyed by type pair, not by class, so it is walked from end to end and each entry
// holding the record is removed, whichever pairs it was offered under.
void FbxClassTypeTree::Remove(const FbxClassId& id)
{
    auto* node = tree_.First();
    while (node) {
        // Taken before the removal, since a removed node can no longer lead to its successor.
        auto* next = tree_.Next(node);
        if (node->pair.value == id.GetRecord())
            tree_.RemoveNode(node);
        node = next;
    }
}

// --- Class-name tree ----------------------------------------------------------------------------

FbxClassId FbxFindClass(const char* name)
{
    // An empty handle means the name is not registered. A handle found here refers to the record
    // itself, so it goes stale once FbxUnregisterClasses has run.
    auto* node = ClassNames().Find(OrEmpty(name));
    return node ? FbxClassId(node->pair.value) : FbxClassId();
}

// The record stays the caller's to destroy until this succeeds; from then on FbxUnregisterClasses
// finds it through the tree and destroys it. False for an invalid handle, a name that could not be
// copied and a name already in the tree, upon which FbxRegisterClasses drops the record itself.
bool FbxRegisterClassName(const FbxClassId& id)
{
    if (!id.IsValid())
        return false;
    // A name that could not be copied would sit under "" and never be found again. (The map
    // refuses its own failed copy of the key.)
    FbxText key(id.GetName());
    if (key != id.GetName())
        return false;
    return ClassNames().Insert(key, id.GetRecord()).inserted;
}

void FbxUnregisterClassName(const FbxClassId& id)
{
    if (!id.IsValid())
        return;
    auto* node = ClassNames().Find(id.GetName());
    // The record is compared as well as the name: a class that was refused because its name was
    // taken must not remove the class that holds the name. The record itself is left alive.
    if (node && node->pair.value == id.GetRecord())
        ClassNames().RemoveNode(node);
}

// Counts the names in the tree, whoever registered them. After a complete registration into an
// empty tree it equals kFbxBuiltinClassCount: FbxAnimCurveKFCurve has an entry of its own even
// though its handle is later pointed at the FbxAnimCurve record.
int32_t FbxClassCount()
{
    return ClassNames().GetCount();
}

// Steps through the registered classes in the tree's name order, not in table order. An empty
// handle asks for the first class, and an empty handle comes back after the last, so a loop has to
// stop there: passing it on would start again at the beginning. No position is kept between calls;
// each one finds its place again by name.
FbxClassId FbxNextClass(const FbxClassId& id)
{
    ClassNameTree& tree = ClassNames();
    if (!id.IsValid()) {
        auto* first = tree.First();
        return first ? FbxClassId(first->pair.value) : FbxClassId();
    }
    auto* node = tree.Find(id.GetName());
    // A class that is no longer in the tree, or whose name now belongs to another record, has no
    // place to continue from and ends the walk. A loop that removes classes must therefore fetch
    // the next one before removing the current one.
    if (!node || node->pair.value != id.GetRecord())
        return FbxClassId();
    auto* next = tree.Next(node);
    return next ? FbxClassId(next->pair.value) : FbxClassId();
}

// --- Registration ---------------------------------------------------------------------------

bool FbxRegisterClasses(FbxClassTypeTree& typeTree)
{
    // Goes false when a class name or a log kind is refused, but does not stop the loop, so one
    // refused class does not keep later rows from their turn. The caller learns that something
    // failed, not which row.
    bool complete = true;
    for (int32_t i = 0; i < kFbxBuiltinClassCount; ++i) {
        const FbxClassRow& row = FbxBuiltinClassTable[i];
        FbxClassId id;
        FbxClassId::Create(id, row.name, row.parent ? *row.parent : FbxClassId(), row.allocator,
                           row.fbxTypeName, row.fbxSubTypeName);
        if (!FbxRegisterClassName(id)) {
            // Not in the tree, it could never be destroyed: drop it now.
            FbxClassId::Destroy(id);
            complete = false;
        }
        // Rows without a type name, such as FbxImporter and FbxIOSettings, are kept out of the
        // type tree; offered, they would all land on the pair ("", ""), since Offer turns null
        // into "". They can still be found by class name.
        if (row.fbxTypeName)
            typeTree.Offer(id, row.fbxTypeName, row.fbxSubTypeName);
        *row.id = id;
        // Without a prefix in the row, the record keeps what Create gave it. FbxSkin is such a
        // row, though its parent FbxDeformer has a prefix.
        if (row.namePrefix)
            id.SetNamePrefix(row.namePrefix);

        // Runs after the row's handle has been stored, because the steps need both curve handles:
        // row 31 made the FbxAnimCurve record with no allocator, and row 32 has just brought one.
        if (i == kAnimCurveKFCurveRow) {
            // Every curve made through the FbxAnimCurve class (the readers find "AnimationCurve"
            // there) is a key-frame curve; both handles name the FbxAnimCurve record.
            FbxAnimCurve::ClassId.SetAllocator(FbxAnimCurveKFCurve::ClassId.GetAllocator());
            // Must come after the allocator has been copied. Done first, it would make the copy
            // read FbxAnimCurve's own allocator, which is null from row 31. The record made for
            // row 32 stays in the name tree under "FbxAnimCurveKFCurve", so a lookup by that name
            // gives a different record from this handle.
            FbxAnimCurveKFCurve::ClassId = FbxAnimCurve::ClassId;
            FbxAnimCurve::ClassId.SetNamePrefix("AnimCurve::");
            InstallDefaultKeyHooks();
        } else if (row.id == &FbxBindingOperator::ClassId) {
            // Picked by handle address instead of row number, so this step follows
            // FbxBindingOperator wherever its row is moved.
            RegisterBindingFunctions();
        } else if (i == kAnimEvalClassicRow) {
            // Register stands left of &&, so it is called for each kind even when an earlier class
            // or kind has failed.
            for (const FbxLogMsgKindRow& kind : FbxLogMsgKindTable)
                complete = FbxLogMsgRegistry::Register(kind.kind, kind.label) && complete;
        }
    }
    return complete;
}

// Undoes FbxRegisterClasses for all users at once, so it belongs after the last of them is gone:
// handles copied elsewhere would keep pointing at destroyed records. The caller's type tree is not
// touched, and its old entries must not be used afterwards.
void FbxUnregisterClasses()
{
    // The binding functions, and the numbering of the tables and operators that
    // implementations make, start afresh with the next first manager.
    UnregisterBindingFunctions();
    BindingFunctionRegistry::Clear();
    FbxImplementation::ResetNameCounters();
    for (const FbxLogMsgKindRow& kind : FbxLogMsgKindTable)
        FbxLogMsgRegistry::Unregister(kind.kind);
    ClassNameTree& tree = ClassNames();
    // Drains the tree until no entry is left, so classes added through FbxRegisterClassName alone
    // go too, not just the table's rows. Going by the tree instead of the handles also reaches the
    // record made for FbxAnimCurveKFCurve, which no built-in handle names by now, and destroys the
    // FbxAnimCurve record once although two handles share it.
    while (auto* first = tree.First()) {
        FbxClassId id(first->pair.value);
        // The record pointer is copied into id first because the pair holding it goes with the
        // node. The entry is removed before the record is destroyed, so the tree does not list a
        // dead class.
        tree.RemoveNode(first);
        FbxClassId::Destroy(id);
    }
    // The records are gone: handles left pointing at them would be used by the next manager's
    // objects before it registers anew.
    for (const FbxClassRow& row : FbxBuiltinClassTable)
        *row.id = FbxClassId();
}
