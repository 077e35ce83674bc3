#pragma once
// "PolygonVertexIndex" decoding shared by the FBX 6 and FBX 7 readers: a polygon ends at each
// complemented entry (~index), and an open last polygon still counts. Polygon groups, which
// these formats carry only as a layer element, from and to that element.

#include <cstdint>
#include <vector>

class FbxMesh;
class FbxScene;
class LayerElement;

struct FbxPolygonIndexResult {
    bool stored = true;      // false: the mesh could not take them (out of memory)
    bool outOfRange = false; // an index is negative after decoding or not below the point count
    bool lastOpen = false;   // the last entry ends no polygon
};

// Appends the polygons of the n entries to the mesh; indices are checked against the mesh's
// control point count and kept as read.
FbxPolygonIndexResult FbxAppendPolygonVertexIndex(FbxMesh* mesh, const int32_t* values, int64_t n);

// Each polygon's group from layer 0's polygon-group element: its index entries by polygon (one
// per polygon) or its one entry for all; any other element leaves the groups as they are.
void FbxSetPolygonGroupsFromLayer(FbxMesh* mesh);

// For the FBX 6 and FBX 7 writes: every mesh of the scene whose polygons carry groups (other
// than all -1 or all 0) and that has no polygon-group element gets one on layer 0, by polygon,
// holding the groups; Remove takes every element made away again.
class FbxPolygonGroupElements {
public:
    void Add(FbxScene* scene);
    void Remove();

private:
    struct Made {
        FbxMesh* mesh;
        LayerElement* element;
        int32_t layerCount; // before the element was made
    };
    std::vector<Made> made_;
};
