#pragma once
// Cluster fields the FBX 5 and FBX 6 readers share: the link mode, user data, indexes and
// weights that both the "Link" form inside a geometry and the cluster object record hold.

#include "foundation/matrix.h"

class FbxCluster;
class FbxFieldStream;

// Reads them from the current block into the cluster (link mode normalize when absent).
void ReadClusterInfluences(FbxFieldStream* stream, FbxCluster* cluster);

// Up to 16 values of the current record, row by row; what the record lacks is 0.
FbxMatrix44 MatrixHere(FbxFieldStream* stream);
// The named matrix of the current block; the identity when it is absent.
FbxMatrix44 MatrixField(FbxFieldStream* stream, const char* name);
// The cluster setters take the affine type but keep all 16 values as given.
FbxAffineMatrix44 AsAffine(const FbxMatrix44& m);
