/*
 * Keeps a process-wide list of named property types and finds them by name. FbxCreateDataType
 * appends a value to the list and enters its position in a name index, or sets the value aside
 * when the name already resolves. FbxFindDataType goes from name to position to value and falls
 * back to the aliases. FbxRegisterDataTypes fills the built-in handles by the same route, and
 * FbxUnregisterDataTypes releases both lists and resets the handles.
 */
#include "manager/data_type_registration.h"

#include "foundation/dyn_array.h"
#include "foundation/sorted_map.h"

#include <cstring>

using DT = FbxDataTypeIndex;

const FbxDataTypeAlias FbxDataTypeAliasTable[kFbxDataTypeAliasCount] = {
    {"bool", DT::Bool},         {"int", DT::Integer},     {"ColorRGB", DT::Color},    {"ColorRGBA", DT::ColorAndAlpha},
    {"KTime", DT::Time},        {"KTimeCode", DT::TimeCode}, {"enum", DT::Enum},     {"double", DT::Number},
    {"Vector2D", DT::Vector2},  {"Vector3D", DT::Vector}, {"Vector4D", DT::Vector4}, {"float", DT::Float},
    {"matrix4x4", DT::Matrix},
};

namespace {

struct DataTypeTables {
    FbxDynArray<FbxPropertyType> table;
    // Values created under a name already taken: not registered, but owned here.
    FbxDynArray<FbxPropertyType> unregistered;
    FbxSortedNameMap index{20};

    // With case ignored, names that differ just in case meet at one index entry, so the second one
    // created is set aside.
    DataTypeTables() { index.SetCaseSensitive(false); }
};

DataTypeTables& Tables()
{
    static DataTypeTables tables;
    return tables;
}

const FbxPropertyType kUndefined{};

} // namespace

FbxPropertyType FbxCreateDataType(const char* name, int32_t code)
{
    FbxPropertyType type = FbxPropertyType::CreateBase(name, static_cast<FbxValueType>(code));
    if (!type.IsValid())
        return type;
    DataTypeTables& tables = Tables();
    bool added = false;
    // The lookup also resolves aliases, so an alias counts as taken once the built-in handle it
    // leads to is valid.
    if (!FbxFindDataType(name).IsValid()) {
        int32_t position = tables.table.GetCount();
        if (tables.table.Add(type) >= 0) {
            // List and index must agree: if the name cannot be entered, the value just appended is
            // taken off again, which leaves the earlier positions as they were.
            if (tables.index.Insert(name ? name : "", reinterpret_cast<void*>(static_cast<intptr_t>(position))))
                added = true;
            else
                tables.table.RemoveAt(position);
        }
    } else if (tables.unregistered.Add(type) >= 0) {
        added = true;
    }
    if (!added) {
        // Nowhere to keep it: release it now rather than leak it.
        type.Release();
        return FbxPropertyType();
    }
    return type;
}

const FbxPropertyType& FbxFindDataType(const char* name)
{
    DataTypeTables& tables = Tables();
    int position = -1;
    if (name && tables.index.GetCount() > 0) {
        // The stored value cannot tell a hit from a miss, since list position 0 is kept as a null
        // pointer; the index position decides instead and is negative on a miss.
        tables.index.Find(name, &position);
        if (position >= 0) {
            auto at = reinterpret_cast<intptr_t>(tables.index.GetAt(position));
            return tables.table[static_cast<int>(at)];
        }
    }
    if (name)
        for (const FbxDataTypeAlias& alias : FbxDataTypeAliasTable)
            if (std::strcmp(alias.alias, name) == 0)
                return FbxBuiltinDataType(alias.type);
    return kUndefined;
}

int32_t FbxDataTypeCount()
{
    return Tables().table.GetCount();
}

const FbxPropertyType& FbxDataTypeAt(int32_t index)
{
    return Tables().table[index];
}

bool FbxRegisterDataTypes()
{
    bool complete = true;
    for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i) {
        const FbxDataTypeRow& row = FbxBuiltinDataTypeTable[i];
        FbxPropertyType& handle = FbxBuiltinDataType(static_cast<DT>(i));
        handle = FbxCreateDataType(row.name, static_cast<int32_t>(row.code));
        // A row that fails is noted and the loop goes on, so later rows still get their handles.
        complete = handle.IsValid() && complete;
    }
    return complete;
}

void FbxUnregisterDataTypes()
{
    DataTypeTables& tables = Tables();
    for (FbxPropertyType& type : tables.table)
        type.Release();
    for (FbxPropertyType& type : tables.unregistered)
        type.Release();
    tables.table.ArrayFree();
    tables.unregistered.ArrayFree();
    tables.index.Clear();
    // The handles would otherwise point at released tables until the next registration.
    for (int32_t i = 0; i < kFbxBuiltinDataTypeCount; ++i)
        FbxBuiltinDataType(static_cast<DT>(i)) = FbxPropertyType();
}
