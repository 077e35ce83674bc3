#pragma once
// Which record types the readers read the "Objects" section by. "Definitions" only hints at
// what a file holds (other programs leave types out, or the whole block): every record the
// section holds is read by its own type, whether the definitions list it or not.

#include "foundation/dyn_array.h"
#include "foundation/text.h"

class FbxFieldStream;

// Appends to types the record names of the current block that it does not hold yet, in the
// order the file first holds them; records named skip (when given) are left out. Record names
// match without regard to case, and so do these. Types already there keep their place. A list
// that cannot grow marks the stream's failure (out of memory).
void FbxAddUnlistedObjectTypes(FbxFieldStream& s, FbxDynArray<FbxText>& types, const char* skip);
