#pragma once
// The object types of FBX 7 documents as data: which class is written as which record of the
// "Objects" section, by which kind of record writer (and read back by the matching reader), and
// whether the "Definitions" section carries the class's property template. The reader and the
// writer walk the same rows, so a class the writer emits always reads back as the same class.

#include "object/class_id.h"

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

} // namespace fbx7
