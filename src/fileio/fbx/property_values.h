#pragma once
// Helpers the FBX 6 and FBX 7 writers share for property records: the case-blind type-name
// comparison, which value types carry limits, and a limit written in the value's own form.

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

} // namespace fbxrecords
