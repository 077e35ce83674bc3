#pragma once
// The shape fields of a NURBS and of a patch, the same in FBX 5 and FBX 6 files: each number a
// value of its own. The writers put their version and layer fields around them.

class FbxFieldStream;
class FbxNurbs;
class FbxPatch;

// "SurfaceDisplay" through "KnotVectorV".
void FbxWriteNurbsFields(FbxFieldStream& stream, FbxNurbs* nurbs);

// "SurfaceDisplay" through "Points".
void FbxWritePatchFields(FbxFieldStream& stream, FbxPatch* patch);
