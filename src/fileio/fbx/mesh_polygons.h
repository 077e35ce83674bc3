#pragma once
// "PolygonVertexIndex" decoding shared by the FBX 6 and FBX 7 readers: a polygon ends at each
// complemented entry (~index), and an open last polygon still counts.

#include <cstdint>

class FbxMesh;

struct FbxPolygonIndexResult {
    bool stored = true;      // false: the mesh could not take them (out of memory)
    bool outOfRange = false; // an index is negative after decoding or not below the point count
    bool lastOpen = false;   // the last entry ends no polygon
};

// Appends the polygons of the n entries to the mesh; indices are checked against the mesh's
// control point count and kept as read.
FbxPolygonIndexResult FbxAppendPolygonVertexIndex(FbxMesh* mesh, const int32_t* values, int64_t n);
