#pragma once
// The object types of FBX 7 documents as data: which class is written as which record of the
// "Objects" section, by which kind of record writer (and read back by the matching reader), and
// whether the "Definitions" section carries the class's property template. The reader and the
// writer walk the same rows, so a class the writer emits always reads back as the same class.

#include "object/class_id.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace fbx7 {

// The record writer (and reader) a class is handled by. Generic objects get only their header
// and "Properties70".
enum class ObjectKind : int32_t {
    Generic = 0,
    Model,
    NodeAttribute, // "NodeAttribute", or "Geometry" for geometry, chosen per object
    Pose,
    Material,
    Skin,
    Cluster,
    VertexCacheDeformer,
    BlendShape,
    BlendShapeChannel,
    Video,
    FileTexture,
    LayeredTexture,
    ProceduralTexture,
    Cache,
    Implementation,
    BindingTable,
    BindingOperator,
    GenericNode,
    CharacterPose,
    ControlSetPlug,
    Character,
    Constraint,
    Container,
    SelectionNode,
    SelectionSet,
    SceneReference,
    Thumbnail,
    Collection,
    GeometryWeightedMap,
    AnimationStack,
    AnimationLayer,
    AnimationCurveNode,
    AnimationCurve,
    Audio,
    AudioLayer,
    Document,
    DocumentInfo,
    GlobalSettings,
};

enum ObjectTypeFlags : uint32_t {
    // Written by a dedicated record writer; without it the object is written generically at the
    // end of "Objects".
    kDedicatedWriter = 0x1,
    // "Definitions" carries no "PropertyTemplate" for the class, so its objects write every
    // property.
    kNoTemplate = 0x2,
};

struct ObjectTypeRow {
    const FbxClassId* classId; // the class; rows of derived classes come before their bases
    const char* recordName;    // record name in "Objects" ("" when the class has no object record)
    ObjectKind kind;
    uint32_t flags;
};

std::span<const ObjectTypeRow> ObjectTypeRows();

// The row of the class itself or of its nearest ancestor that has one; null when none.
const ObjectTypeRow* FindObjectTypeRow(const FbxClassId& classId);

// ---- Reading: record type and sub-type -> class and body reader ----
// The rows that read "Objects" records: the first row that matches wins (sub-type null matches
// any). Classes without a dedicated body reader yet come back with their properties.

// What reads the body of a record besides its "Properties70" block.
enum class ObjectBody : uint8_t {
    Skip,            // nothing is created
    Model,           // FbxNode with its model fields
    NodeAttribute,   // class chosen by the sub-type
    Mesh,
    Line,
    Boundary,
    GlobalSettings,  // the scene's own settings object; no id
    Material,        // class chosen by "ShadingModel"
    Video,           // file names and embedded content
    Audio,           // file names and embedded content
    Properties,      // properties only, class fixed by the row
    Generic,         // class looked up (or made at run time) from type and sub-type
    // Bodies read by the record readers of one family each (Fbx7FileReader::Read*Record).
    // Textures, implementations and bindings (reader_shading.cpp).
    Texture,
    LayeredTexture,
    ProceduralTexture,
    Implementation,
    BindingTable,
    BindingOperator,
    Thumbnail,
    // Skins, clusters, vertex-cache deformers, poses, caches and geometry weighted maps
    // (reader_deformers.cpp).
    Skin,
    Cluster,
    VertexCacheDeformer,
    Pose,
    Cache,
    GeometryWeightedMap,
    // NURBS, NURBS surfaces, patches, NURBS curves, trimmed surfaces (reader_geometry.cpp).
    Nurbs,
    NurbsSurface,
    Patch,
    NurbsCurve,
    TrimNurbsSurface,
    // Blend shapes, channels and shapes (reader_shapes.cpp).
    BlendShape,
    BlendShapeChannel,
    Shape,
    // Characters, control-set plugs, character poses, constraints and selections
    // (reader_characters.cpp).
    Character,
    ControlSetPlug,
    CharacterPose,
    Constraint,
    SelectionNode,
    SelectionSet,
    // Animation, audio layers, containers and scene references (reader_animation.cpp).
    AnimationStack,
    AnimationLayer,
    AnimationCurveNode,
    AnimationCurve,
    AudioLayer,
    Container,
    SceneReference,
};

enum ObjectRowFlags : uint8_t {
    kRowSceneOnly = 1,        // outside a scene: nothing is created
    kRowSceneOnlyElseOn = 2,  // outside a scene: the row does not match
    kRowNeedsShapeOption = 4, // only with "Import|AdvOptGrp|FileFormat|Fbx|Shape"
};

struct ReadDispatchRow {
    const char* type;
    const char* subType;           // null: any
    const FbxClassId* classId;     // the class created (or the generic parent for Generic)
    ObjectBody body;
    uint8_t flags;
    const char* lookupClassName;   // a registered class that may stand in, or ""
};

// All rows, in matching order.
const ReadDispatchRow* ReadDispatchRows(size_t* count);
// The first row for the record; never null (the last row matches everything).
const ReadDispatchRow& FindReadDispatchRow(const char* type, const char* subType, bool inScene, bool shapeOption);

} // namespace fbx7
