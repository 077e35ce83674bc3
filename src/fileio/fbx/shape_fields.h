#pragma once
// Shape fields of meshes, NURBS and patches, the same in FBX 5 and FBX 6 files: each number a
// value of its own. The writers put their version and layer fields around them.

class FbxFieldStream;
class FbxMesh;
class FbxNurbs;
class FbxPatch;

// "PolygonVertexIndex": the entry that ends a polygon complemented; nothing for a mesh without
// polygons.
void FbxWritePolygonVertexIndex(FbxFieldStream& stream, FbxMesh* mesh);

// "SurfaceDisplay" through "KnotVectorV".
void FbxWriteNurbsFields(FbxFieldStream& stream, FbxNurbs* nurbs);

// "SurfaceDisplay" through "Points".
void FbxWritePatchFields(FbxFieldStream& stream, FbxPatch* patch);
