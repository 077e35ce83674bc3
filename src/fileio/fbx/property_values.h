#pragma once
// Helpers the FBX 6 and FBX 7 readers and writers share for property records: the case-blind
// type-name comparison, the values of a record in their type's form, and the limits and
// enumeration texts that follow them.

#include "object/value_type.h"

class FbxFieldStream;
class FbxPropertyRef;

namespace fbxrecords {

bool EqualsIgnoringCase(const char* a, const char* b);
// The integer and floating types; the others have no limits in a record.
bool HasLimits(FbxValueType code);
// One limit in the value's own form (HalfFloat and Number: a double); integer limits are the
// stored double truncated into the type's range, NaN as 0.
void WriteLimit(FbxFieldStream& stream, FbxValueType code, double value);
// The current value as a double, for limits that a property does not have.
double ValueAsDouble(const FbxPropertyRef& p, FbxValueType code);
// The values of a property record after its names and flags, in the type's own form (a blob as
// its size and a block of binaryDataName pieces). invertRoll: a Bool or Number as
// FbxCharacter::RollValueForFile gives it.
void WritePropertyValue(FbxFieldStream& stream, const FbxPropertyRef& p, FbxValueType code, const char* binaryDataName,
                        bool invertRoll);
// What follows the values: the limits of an animatable user property of a type that has them
// (its value as both when it has none), the "~"-joined texts of a user enumeration.
void WritePropertyTail(FbxFieldStream& stream, const FbxPropertyRef& p, FbxValueType code, bool animatable,
                       bool userDefined);

// Adds the "~"-separated texts of a record's enumeration list to p in one call (one look-up a
// text, however long the list). keepEmpty: "a~~b" holds an empty text (a final "~" starts
// none); else empty pieces are dropped.
void AddEnumTexts(const FbxPropertyRef& p, const char* list, bool keepEmpty);

} // namespace fbxrecords
