#pragma once
// Conversion of a value of one value type code into an existing value of another code. It is
// also how a value is copied into a value of its own code (texts assigned, blobs shared).

#include "object/value_type.h"

// The destination already holds a valid value of its code; the source is only read and may be
// the destination itself. True: the destination holds the converted value. False: the pair is
// not convertible, a text is no date-time, or the new text or blob storage could not be
// allocated; in the first two cases the destination is unchanged, in the last it is left empty.
// None, Reference and unknown codes are refused on either side. Number text never depends on
// the process locale: "%f" form (fixed, six decimals) out, C-locale decimal text in.
bool FbxValueConvert(void* destination, FbxValueType destinationCode, const void* source,
                     FbxValueType sourceCode);

// Whether the pair is convertible at all (a particular text may still fail to read as a
// date-time).
bool FbxValueConvertible(FbxValueType destinationCode, FbxValueType sourceCode);

// Typed forms of FbxValueConvert for callers that hold a C++ value.
template <typename D>
inline bool FbxValueConvertTo(D& destination, const void* source, FbxValueType sourceCode)
{
    return FbxValueConvert(&destination, FbxValueTypeOf<D>::value, source, sourceCode);
}
template <typename S>
inline bool FbxValueConvertFrom(void* destination, FbxValueType destinationCode, const S& source)
{
    return FbxValueConvert(destination, destinationCode, &source, FbxValueTypeOf<S>::value);
}
