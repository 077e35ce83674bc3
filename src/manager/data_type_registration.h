#pragma once
// The process-wide table of named data types. The first manager fills it with the 112
// built-in data types (FbxBuiltinDataTypeTable, in its order, each also stored in its
// process-wide handle); the last manager releases them and resets the handles. Names are
// looked up without regard to case; the file type names of the aliases table are accepted
// as exact alternatives. Not thread-safe: managers are made and destroyed on one thread.
//
// The manager's FindDataType, CreateDataType, DataTypeCount and DataTypeAt forward here.

#include "object/property_type.h"

#include <cstdint>

struct FbxDataTypeAlias {
    const char* alias;
    FbxDataTypeIndex type;
};
constexpr int32_t kFbxDataTypeAliasCount = 13;
extern const FbxDataTypeAlias FbxDataTypeAliasTable[kFbxDataTypeAliasCount];

// A new base data type of that name and code. When it is valid and the name is not yet
// registered it joins the table; otherwise the table keeps the value aside and releases it
// with the registered ones, so the returned value stays usable until the last manager goes.
FbxPropertyType FbxCreateDataType(const char* name, int32_t code);
// The registered data type of the name (any case), else the alias target (exact spelling),
// else the undefined data type.
const FbxPropertyType& FbxFindDataType(const char* name);
int32_t FbxDataTypeCount();
// The caller keeps the index in range.
const FbxPropertyType& FbxDataTypeAt(int32_t index);

// Creates the built-in data types into their handles. Run once by the first manager. False
// when one could not be made (FbxUnregisterDataTypes still releases the others).
bool FbxRegisterDataTypes();
// Releases every created data type, empties the table and the index, and resets the built-in
// handles to the undefined data type. Run by the last manager.
void FbxUnregisterDataTypes();
