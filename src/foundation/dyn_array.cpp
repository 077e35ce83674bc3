/*
 * Deletes the texts an array owns by pointer, then its storage.
 */
#include "foundation/dyn_array.h"

#include "foundation/text.h"

void StringPtrArray::ClearAndFree(FbxDynArray<FbxText*>& array)
{
    for (FbxText* text : array)
        FbxDeleteText(text); // ignores null
    array.ArrayFree();
}
