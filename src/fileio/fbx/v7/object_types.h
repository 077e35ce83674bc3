#pragma once
// The object-type dispatch table of FBX 7 documents: record type and sub-type -> class and the
// kind of body that record carries. Reader and writer walk the same rows; the first row that
// matches wins (sub-type null matches any).

#include "object/class_id.h"

#include <cstddef>
#include <cstdint>

namespace fbx7 {

// What reads (and writes) the body of a record besides its "Properties70" block.
enum class ObjectBody : uint8_t {
    Skip,            // nothing is created
    Model,           // FbxNode with its model fields
    NodeAttribute,   // class chosen by the sub-type
    Mesh,
    Line,
    Boundary,
    GlobalSettings,  // the scene's own settings object; no id
    Material,        // class chosen by "ShadingModel"
    Properties,      // properties only, class fixed by the row
    Generic,         // class looked up (or made at run time) from type and sub-type
};

enum ObjectRowFlags : uint8_t {
    kRowSceneOnly = 1,        // outside a scene: nothing is created
    kRowSceneOnlyElseOn = 2,  // outside a scene: the row does not match
    kRowNeedsShapeOption = 4, // only with "Import|AdvOptGrp|FileFormat|Fbx|Shape"
};

struct ObjectTypeRow {
    const char* type;
    const char* subType;           // null: any
    const FbxClassId* classId;     // the class created (or the generic parent for Generic)
    ObjectBody body;
    uint8_t flags;
    const char* lookupClassName;   // a registered class that may stand in, or ""
};

// All rows, in matching order.
const ObjectTypeRow* ObjectTypeRows(size_t* count);
// The first row for the record; never null (the last row matches everything).
const ObjectTypeRow& FindObjectTypeRow(const char* type, const char* subType, bool inScene, bool shapeOption);

} // namespace fbx7
