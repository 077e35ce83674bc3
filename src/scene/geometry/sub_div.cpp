/*
 * Stores mesh pointers by subdivision level, without owning them; InitSubdivLevel comes first, as
 * it sets the level count and makes the room that the setters write into.
 */
#include "scene/geometry/sub_div.h"

FBX_OBJECT_IMPLEMENT(FbxSubDiv);

bool FbxSubDiv::InitSubdivLevel(int32_t levelCount, int32_t firstOption, int32_t secondOption)
{
    // A negative count gives an empty array, while levelCount_ keeps the value passed in.
    const int32_t entries = levelCount > 0 ? levelCount : 0;
    // The array keeps its entries; only the new ones are null (Resize zero-fills them).
    if (!meshes_.Resize(entries))
        return false;
    levelCount_ = levelCount;
    firstOption_ = firstOption;
    secondOption_ = secondOption;
    baseMesh_ = EntryAt(0);
    // With 4 levels this is entry 3; with 0 levels the index is -1 and EntryAt gives null.
    finestMesh_ = EntryAt(levelCount - 1);
    return true;
}

void FbxSubDiv::StoreAt(int32_t i, FbxMesh* mesh)
{
    // Bounded by capacity rather than count, so storing here never grows the allocation.
    if (i < 0 || i >= meshes_.GetCapacity())
        return;
    while (meshes_.GetCount() <= i)
        meshes_.Add(nullptr); // within the capacity: never reallocates
    meshes_[i] = mesh;
}

void FbxSubDiv::SetMesh(int32_t level, FbxMesh* mesh)
{
    if (level >= levelCount_)
        return;
    StoreAt(level, mesh);
    currentLevel_ = level;
}

bool FbxSubDiv::SetBaseMesh(FbxMesh* mesh)
{
    StoreAt(0, mesh);
    baseMesh_ = EntryAt(0);
    return true;
}

bool FbxSubDiv::SetFinestMesh(FbxMesh* mesh)
{
    StoreAt(levelCount_ - 1, mesh);
    finestMesh_ = EntryAt(levelCount_ - 1);
    return true;
}
