/*
 * Holds two constant tables and the lookups over them: one leads from a class id to the record
 * name, kind and flags used for writing, the other from a record's type and sub-type strings to
 * the class and body reader used for reading. The write lookup climbs the class's parents until
 * one has a row, while the read lookup scans from the top and takes the first row that fits.
 * Nothing in the code ties the two tables together, so a change to one has to be carried over to
 * the other by hand. The lookups hand out pointers or references to static rows and change no
 * state.
 */
#include "fileio/fbx/v7/object_types.h"

#include "cache/cache.h"
#include "fileio/fbx/v7/record_names.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/collection.h"
#include "scene/collection_exclusive.h"
#include "scene/container.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/global_settings.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene_reference.h"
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
#include "scene/deformation/deformer.h"
#include "scene/geometry/line.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/object_meta_data.h"
#include <cstring>
#include <iterator>

namespace fbx7 {

namespace {

// Short name that keeps the rows on one line. D alone is 0x1 and D | kNoTemplate is 0x3; the only
// row without it is the one for FbxCollectionExclusive, whose flags are 0.
constexpr uint32_t D = kDedicatedWriter;

// Derived classes before their bases; FindObjectTypeRow picks the nearest class anyway, the order
// only keeps the table readable by kind.
const ObjectTypeRow kRows[] = {
    {&FbxNode::ClassId, kModel, ObjectKind::Model, D},
    {&FbxMesh::ClassId, kGeometry, ObjectKind::NodeAttribute, D},
    {&FbxNurbs::ClassId, kGeometry, ObjectKind::NodeAttribute, D},
    {&FbxPatch::ClassId, kGeometry, ObjectKind::NodeAttribute, D},
    {&FbxNurbsCurve::ClassId, kGeometry, ObjectKind::NodeAttribute, D},
    {&FbxBoundary::ClassId, kGeometry, ObjectKind::NodeAttribute, D},
    {&FbxNurbsSurface::ClassId, kGeometry, ObjectKind::NodeAttribute, D},
    {&FbxGeometry::ClassId, kGeometry, ObjectKind::NodeAttribute, D},
    {&FbxLayerContainer::ClassId, kNodeAttribute, ObjectKind::NodeAttribute, D},
    {&FbxNodeAttribute::ClassId, kNodeAttribute, ObjectKind::NodeAttribute, D},
    {&FbxGeometryWeightedMap::ClassId, kGeometryWeightedMap, ObjectKind::GeometryWeightedMap, D},
    {&FbxGenericNode::ClassId, kGenericNode, ObjectKind::GenericNode, D},
    {&FbxPose::ClassId, kPose, ObjectKind::Pose, D},
    {&FbxSurfaceMaterial::ClassId, kMaterial, ObjectKind::Material, D},
    {&FbxSkin::ClassId, kDeformer, ObjectKind::Skin, D},
    {&FbxCluster::ClassId, kDeformer, ObjectKind::Cluster, D},
    {&FbxVertexCacheDeformer::ClassId, kDeformer, ObjectKind::VertexCacheDeformer, D},
    {&FbxBlendShape::ClassId, kDeformer, ObjectKind::BlendShape, D},
    {&FbxBlendShapeChannel::ClassId, kDeformer, ObjectKind::BlendShapeChannel, D},
    {&FbxVideo::ClassId, kVideo, ObjectKind::Video, D},
    {&FbxFileTexture::ClassId, kTexture, ObjectKind::FileTexture, D},
    {&FbxLayeredTexture::ClassId, kLayeredTexture, ObjectKind::LayeredTexture, D},
    {&FbxProceduralTexture::ClassId, kProceduralTexture, ObjectKind::ProceduralTexture, D},
    {&FbxTexture::ClassId, kTexture, ObjectKind::FileTexture, D},
    {&FbxCache::ClassId, kCache, ObjectKind::Cache, D},
    {&FbxImplementation::ClassId, kImplementation, ObjectKind::Implementation, D},
    {&FbxBindingTable::ClassId, kBindingTable, ObjectKind::BindingTable, D},
    {&FbxBindingOperator::ClassId, kBindingOperator, ObjectKind::BindingOperator, D},
    {&FbxCharacterPose::ClassId, kPose, ObjectKind::CharacterPose, D},
    {&FbxControlSetPlug::ClassId, kControlSetPlug, ObjectKind::ControlSetPlug, D},
    {&FbxCharacter::ClassId, kConstraint, ObjectKind::Character, D},
    {&FbxConstraint::ClassId, kConstraint, ObjectKind::Constraint, D},
    {&FbxContainer::ClassId, kContainer, ObjectKind::Container, D},
    {&FbxSelectionNode::ClassId, kSelectionNode, ObjectKind::SelectionNode, D},
    {&FbxSelectionSet::ClassId, kCollection, ObjectKind::SelectionSet, D},
    {&FbxSceneReference::ClassId, kSceneReference, ObjectKind::SceneReference, D},
    {&FbxThumbnail::ClassId, kThumbnail, ObjectKind::Thumbnail, D},
    {&FbxAnimStack::ClassId, kAnimationStack, ObjectKind::AnimationStack, D},
    {&FbxAnimLayer::ClassId, kAnimationLayer, ObjectKind::AnimationLayer, D},
    {&FbxAnimCurveNode::ClassId, kAnimationCurveNode, ObjectKind::AnimationCurveNode, D},
    {&FbxAnimCurve::ClassId, kAnimationCurve, ObjectKind::AnimationCurve, D},
    {&FbxAudio::ClassId, kAudio, ObjectKind::Audio, D},
    {&FbxAudioLayer::ClassId, kAudioLayer, ObjectKind::AudioLayer, D},
    {&FbxDocumentInfo::ClassId, "", ObjectKind::DocumentInfo, D | kNoTemplate},
    {&FbxGlobalSettings::ClassId, "", ObjectKind::GlobalSettings, D | kNoTemplate},
    {&FbxDocument::ClassId, kDocument, ObjectKind::Document, D | kNoTemplate},
    // Exclusive collections have no writer of their own: written generically.
    {&FbxCollectionExclusive::ClassId, kCollection, ObjectKind::Generic, 0},
    {&FbxCollection::ClassId, kCollection, ObjectKind::Collection, D},
};

} // namespace

// Gives the rows exactly as listed, with no parent search; use FindObjectTypeRow to find the row
// for a given class.
std::span<const ObjectTypeRow> ObjectTypeRows()
{
    // The span takes its length from the array type and views static storage, so it stays valid
    // after the call and grows with the table.
    return kRows;
}

// Tries the class itself against the whole table, then its parent, and so on upwards. A class made
// at run time with FbxMesh as its parent finds no row on the first pass and gets the FbxMesh row
// on the second, even though the FbxGeometry row would also fit further up.
const ObjectTypeRow* FindObjectTypeRow(const FbxClassId& classId)
{
    // The class loop has to be the outer one. With the loops swapped, the first row naming any
    // ancestor would win, and the order of the table would decide the result.
    for (FbxClassId c = classId; c.IsValid(); c = c.GetParent()) {
        for (const ObjectTypeRow& row : kRows) {
            // Rows store the address of a class id, so the id is read at each comparison and not
            // copied when the table is built.
            if (*row.classId == c)
                return &row;
        }
    }
    // Reached when the id was invalid from the start or when no class up to the root has a row, so
    // callers must check for null.
    return nullptr;
}

} // namespace fbx7

// ---- Reading ----

namespace fbx7 {
namespace {

using B = ObjectBody;

// Order matters here. Within one type, rows with a sub-type must stand before the row with a null
// sub-type, which would otherwise hide them: "Deformer" with null placed first would swallow
// "Skin" and "Cluster". The catch-all must remain the very last row, because FindReadDispatchRow
// picks it by position. A null class id means that the row fixes no class, as for "NodeAttribute"
// and "Material", or that nothing is created, as for "SceneInfo".
const ReadDispatchRow kReadRows[] = {
    {"SceneInfo", nullptr, nullptr, B::Skip, 0, ""},
    {"Model", nullptr, &FbxNode::ClassId, B::Model, 0, ""},
    {"NodeAttribute", nullptr, nullptr, B::NodeAttribute, 0, ""},
    {"Geometry", "Mesh", &FbxMesh::ClassId, B::Mesh, 0, ""},
    {"Geometry", "Nurb", &FbxNurbs::ClassId, B::Nurbs, 0, ""},
    {"Geometry", "NurbsSurface", &FbxNurbsSurface::ClassId, B::NurbsSurface, 0, ""},
    {"Geometry", "Patch", &FbxPatch::ClassId, B::Patch, 0, ""},
    {"Geometry", "NurbsCurve", &FbxNurbsCurve::ClassId, B::NurbsCurve, 0, ""},
    {"Geometry", "TrimNurbsSurface", &FbxTrimNurbsSurface::ClassId, B::TrimNurbsSurface, 0, ""},
    {"Geometry", "Boundary", &FbxBoundary::ClassId, B::Boundary, 0, ""},
    {"Geometry", "Line", &FbxLine::ClassId, B::Line, 0, ""},
    {"Geometry", "Shape", &FbxShape::ClassId, B::Shape, kRowNeedsShapeOption, ""},
    {"Geometry", nullptr, &FbxGeometry::ClassId, B::Generic, 0, ""},
    {"Material", nullptr, nullptr, B::Material, 0, ""},
    {"Texture", nullptr, &FbxFileTexture::ClassId, B::Texture, 0, "DEZETextureDefinition"},
    {"Thumbnail", nullptr, &FbxThumbnail::ClassId, B::Thumbnail, 0, ""},
    {"Video", nullptr, &FbxVideo::ClassId, B::Video, 0, ""},
    {"Container", nullptr, &FbxContainer::ClassId, B::Container, kRowSceneOnlyElseOn, ""},
    {"Deformer", "Skin", &FbxSkin::ClassId, B::Skin, kRowSceneOnly, ""},
    {"Deformer", "Cluster", &FbxCluster::ClassId, B::Cluster, kRowSceneOnly, ""},
    {"Deformer", "VertexCacheDeformer", &FbxVertexCacheDeformer::ClassId, B::VertexCacheDeformer, kRowSceneOnly, ""},
    {"Deformer", "BlendShape", &FbxBlendShape::ClassId, B::BlendShape, kRowSceneOnly | kRowNeedsShapeOption, ""},
    {"Deformer", "BlendShapeChannel", &FbxBlendShapeChannel::ClassId, B::BlendShapeChannel,
     kRowSceneOnly | kRowNeedsShapeOption, ""},
    {"Deformer", nullptr, &FbxDeformer::ClassId, B::Generic, kRowSceneOnly, ""},
    {"Pose", "CharacterPose", &FbxCharacterPose::ClassId, B::CharacterPose, kRowSceneOnly, ""},
    {"Pose", nullptr, &FbxPose::ClassId, B::Pose, kRowSceneOnly, ""},
    {"GeometryWeightedMap", nullptr, &FbxGeometryWeightedMap::ClassId, B::GeometryWeightedMap, 0, ""},
    {"GenericNode", nullptr, &FbxGenericNode::ClassId, B::Properties, 0, ""},
    {"Constraint", "Character", &FbxCharacter::ClassId, B::Character, 0, ""},
    {"Constraint", nullptr, &FbxConstraint::ClassId, B::Constraint, 0, ""},
    {"ControlSetPlug", nullptr, &FbxControlSetPlug::ClassId, B::ControlSetPlug, kRowSceneOnlyElseOn, ""},
    {"Cache", nullptr, &FbxCache::ClassId, B::Cache, kRowSceneOnlyElseOn, ""},
    {"GlobalSettings", nullptr, &FbxGlobalSettings::ClassId, B::GlobalSettings, kRowSceneOnlyElseOn, ""},
    {"Implementation", nullptr, &FbxImplementation::ClassId, B::Implementation, 0, ""},
    {"BindingTable", nullptr, &FbxBindingTable::ClassId, B::BindingTable, 0, ""},
    {"BindingOperator", nullptr, &FbxBindingOperator::ClassId, B::BindingOperator, 0, ""},
    {"SelectionNode", nullptr, &FbxSelectionNode::ClassId, B::SelectionNode, 0, ""},
    {"Collection", "SelectionSet", &FbxSelectionSet::ClassId, B::SelectionSet, 0, ""},
    {"Collection", nullptr, &FbxCollection::ClassId, B::Properties, 0, ""},
    {"Document", nullptr, &FbxDocument::ClassId, B::Properties, 0, ""},
    {"LayeredTexture", nullptr, &FbxLayeredTexture::ClassId, B::LayeredTexture, 0, ""},
    {"ProceduralTexture", nullptr, &FbxProceduralTexture::ClassId, B::ProceduralTexture, 0, ""},
    {"ObjectMetaData", nullptr, &FbxObjectMetaData::ClassId, B::Properties, 0, ""},
    {"AnimationStack", nullptr, &FbxAnimStack::ClassId, B::AnimationStack, 0, ""},
    {"AnimationLayer", nullptr, &FbxAnimLayer::ClassId, B::AnimationLayer, 0, ""},
    {"AnimationCurveNode", nullptr, &FbxAnimCurveNode::ClassId, B::AnimationCurveNode, 0, ""},
    {"AnimationCurve", nullptr, &FbxAnimCurve::ClassId, B::AnimationCurve, 0, ""},
    {"AudioLayer", nullptr, &FbxAudioLayer::ClassId, B::AudioLayer, 0, ""},
    {"Audio", nullptr, &FbxAudio::ClassId, B::Audio, 0, ""},
    {"SceneReference", nullptr, &FbxSceneReference::ClassId, B::SceneReference, 0, ""},
    {"", nullptr, &FbxObject::ClassId, B::Generic, 0, ""}, // anything else
};

} // namespace

// Exposes the raw table, catch-all row included. Code that walks it itself must apply the flags on
// its own, since only FindReadDispatchRow evaluates them.
const ReadDispatchRow* ReadDispatchRows(size_t* count)
{
    // The count is optional; a caller that passes null gets just the pointer.
    if (count)
        *count = std::size(kReadRows);
    return kReadRows;
}

// Scans the table once and calls itself only for a geometry shape without the shape option. For
// example, "Container" outside a scene skips its one row and ends at the catch-all, so it is read
// as a generic FbxObject, while inside a scene it gets the FbxContainer row.
const ReadDispatchRow& FindReadDispatchRow(const char* type, const char* subType, bool inScene, bool shapeOption)
{
    // strcmp must not be given null, so missing names become empty strings before any comparison.
    type = type ? type : "";
    subType = subType ? subType : "";
    // Index of the catch-all row. The loop stops before it, so its type is never compared and it
    // serves purely as the fallback.
    const size_t last = std::size(kReadRows) - 1;
    for (size_t i = 0; i < last; ++i) {
        const ReadDispatchRow& row = kReadRows[i];
        // The comparison is exact and case-sensitive, for the type as for the sub-type below:
        // "Geometry" with "mesh" misses the "Mesh" row and ends at the generic geometry row.
        if (std::strcmp(row.type, type) != 0)
            continue;
        // A null sub-type in the row accepts whatever the record has. "Pose" with "CharacterPose"
        // stops at the first pose row; any other pose sub-type passes on to the second.
        if (row.subType && std::strcmp(row.subType, subType) != 0)
            continue;
        // Skipping the row, instead of returning, lets the scan go on to later rows and finally to
        // the catch-all.
        if ((row.flags & kRowSceneOnlyElseOn) && !inScene)
            continue;
        // The test for Generic keeps the recursion finite: should the generic geometry row ever
        // carry this flag, it would be returned and not looked up again. The sub-type "\x01" used
        // below equals none in the table, so that second lookup passes every named geometry row
        // and stops at the one with null.
        if ((row.flags & kRowNeedsShapeOption) && !shapeOption && row.body != B::Generic) {
            // Shapes without the option: a "Geometry" shape becomes generic, deformers nothing.
            if (std::strcmp(type, "Geometry") == 0)
                return FindReadDispatchRow(type, "\x01", inScene, shapeOption); // the generic row
            // Returning here keeps a "BlendShape" or "BlendShapeChannel" from falling through to
            // the generic "Deformer" row, which would create an object for it. The row is static
            // because a reference to it leaves the function, and it lies outside kReadRows, so a
            // result cannot be assumed to be an element of that table.
            static const ReadDispatchRow kNothing{"", nullptr, nullptr, B::Skip, 0, ""};
            return kNothing;
        }
        // kRowSceneOnly is not tested in this function. A "Skin" record outside a scene still gets
        // its row, and the caller has to look at the flag.
        return row;
    }
    // Unknown types end here, as do types whose rows were all skipped outside a scene. The result
    // is a real row with a Generic body, which lets the function return a reference.
    return kReadRows[last];
}

} // namespace fbx7
