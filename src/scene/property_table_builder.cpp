/*
 * Turns a class's property table into real properties on an object. FbxBuildProperties goes
 * through the rows in order, finds or creates each property, and writes flags, enum texts and
 * initial value only for the template or a new property, so values already set survive a rebuild.
 * FbxSetPropertyLimits works on the handles it returned and must therefore run after it.
 */
#include "scene/property_table_builder.h"

#include "foundation/text.h"
#include "foundation/time.h"
#include "object/date_time.h"
#include "object/object.h"
#include "object/property_table.h"

#include <cstring>

namespace {

void AddEnumTexts(const FbxPropertyRef& property, const char* texts)
{
    if (!texts)
        return;
    const char* start = texts;
    // "Off|On" adds "Off" and then "On". The last piece has no separator after it and ends the
    // loop, so an empty string still adds one empty text.
    for (;;) {
        const char* end = std::strchr(start, '|');
        size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
        FbxText one(start, length);
        property.AddEnumValue(one.CStr());
        if (!end)
            break;
        start = end + 1;
    }
}

void WriteInitialValue(const FbxPropertyRef& property, const FbxPropertyRow& row)
{
    switch (row.kind) {
    case FbxPropertyDefaultKind::None:
        break;
    case FbxPropertyDefaultKind::Bool:
        property.SetBool(row.number[0] != 0.0);
        break;
    case FbxPropertyDefaultKind::Integer:
    case FbxPropertyDefaultKind::Enum:
        // The table stores numbers as double; the cast drops any fraction.
        property.SetInteger(static_cast<int32_t>(row.number[0]));
        break;
    case FbxPropertyDefaultKind::Number:
        property.SetDouble(row.number[0]);
        break;
    case FbxPropertyDefaultKind::Vector:
        property.SetVector3(FbxDouble3{{row.number[0], row.number[1], row.number[2]}});
        break;
    case FbxPropertyDefaultKind::Vector4:
        property.SetVector4(FbxDouble4{{row.number[0], row.number[1], row.number[2], row.number[3]}});
        break;
    case FbxPropertyDefaultKind::Text:
        property.SetString(row.text ? row.text : "");
        break;
    case FbxPropertyDefaultKind::Time:
        property.SetTime(FbxTimeValue(static_cast<int64_t>(row.number[0])));
        break;
    case FbxPropertyDefaultKind::ClearedDate: {
        FbxDateTime cleared;
        cleared.Clear();
        property.SetDateTime(cleared);
        break;
    }
    }
}

} // namespace

void FbxBuildProperties(FbxObject* object, const FbxPropertyRow* rows, int32_t count, bool forTemplate,
                        FbxPropertyRef* out)
{
    if (!object || !rows || !out)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const FbxPropertyRow& row = rows[i];
        FbxPropertyRef parent = object->RootProperty();
        // A parent must be an earlier row, since only those handles are filled by now; any other
        // index puts the property under the root.
        if (row.parent >= 0 && row.parent < i)
            parent = out[row.parent];
        // Cleared before the checks, so a skipped row leaves an invalid handle, and rows naming it
        // as parent are skipped in turn.
        out[i] = FbxPropertyRef();
        if (!parent.IsValid())
            continue;
        bool found = false;
        FbxPropertyRef property =
            FbxPropertyRef::Create(parent, FbxBuiltinDataType(row.type), row.name, "", true, &found);
        out[i] = property;
        if (!property.IsValid())
            continue;
        if (forTemplate || !found) {
            if (row.flags != 0)
                property.ModifyFlag(row.flags, true);
            if (row.kind == FbxPropertyDefaultKind::Enum)
                AddEnumTexts(property, row.enumTexts);
            WriteInitialValue(property, row);
        }
        // This also reaches a reused property, which the block above leaves alone outside a
        // template build.
        if (row.flags & FbxPropertyFlags::FlagClassDefined)
            property.ModifyFlag(FbxPropertyFlags::FlagClassDefined, true);
    }
}

void FbxSetPropertyLimits(const FbxPropertyRef* properties, int32_t count, const FbxPropertyLimitRow* rows,
                          int32_t rowCount)
{
    if (!properties || !rows)
        return;
    for (int32_t i = 0; i < rowCount; ++i) {
        const FbxPropertyLimitRow& row = rows[i];
        if (row.row < 0 || row.row >= count || !properties[row.row].IsValid())
            continue;
        // Unlike initial values, limits are written on every call, also for properties that
        // existed before.
        properties[row.row].SetLimits(row.minimum, row.maximum);
    }
}
