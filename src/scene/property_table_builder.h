#pragma once
// A class's property list as data: one row per property, built in row order under the object's
// root property. Every scene class that owns fixed properties describes them with a table of
// FbxPropertyRow and calls FbxBuildProperties from its ConstructProperties.

#include "object/property_ref.h"
#include "object/property_type.h"

#include <cstdint>

class FbxObject;

// What the initial value of a row is.
enum class FbxPropertyDefaultKind : uint8_t {
    None,         // no value (compounds, object references)
    Bool,         // number[0] != 0
    Integer,      // number[0]
    Number,       // number[0]
    Vector,       // number[0..2]
    Vector4,      // number[0..3]
    Text,         // text
    ClearedDate,  // the cleared date
    Enum,         // number[0]; enumTexts hold the texts separated by '|'
    Time,         // number[0] ticks (exact up to 2^53)
};

struct FbxPropertyRow {
    const char* name;
    int32_t parent; // index of an earlier row, or -1 for a child of the root
    FbxDataTypeIndex type;
    FbxPropertyDefaultKind kind;
    double number[4];
    const char* text;      // Text default
    uint32_t flags;        // written when the property is new or the class template is built
    const char* enumTexts; // Enum texts, '|' separated
};

// Creates (or reuses by name) each row's property; the flags, initial value and enum texts are
// written only while building the class template or for a property that did not exist yet.
// Rows with flag FlagClassDefined get it in every case. out (count entries) receives the handles;
// a row whose parent could not be made gets an invalid handle.
void FbxBuildProperties(FbxObject* object, const FbxPropertyRow* rows, int32_t count, bool forTemplate,
                        FbxPropertyRef* out);

// Minimum and maximum limits of one row's property.
struct FbxPropertyLimitRow {
    int32_t row;
    double minimum;
    double maximum;
};

// Sets the limits listed in rows on the handles FbxBuildProperties returned (count entries);
// rows outside the handles or with an invalid handle are skipped.
void FbxSetPropertyLimits(const FbxPropertyRef* properties, int32_t count, const FbxPropertyLimitRow* rows,
                          int32_t rowCount);
