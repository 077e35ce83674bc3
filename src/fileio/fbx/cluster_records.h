#pragma once
// Cluster fields the FBX 5 and FBX 6 readers share: the link mode, user data, indexes and
// weights that both the "Link" form inside a geometry and the cluster object record hold; the
// FBX 7 reader shares the matrices of the cluster object record.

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

// Reads the current record's 16 values; the formats store them as values or as one array.
using ClusterMatrixReader = FbxMatrix44 (*)(FbxFieldStream* stream);
// The transform, link, associate-model and parent matrices of a cluster object's block. The file
// keeps the transform and the associate-model matrix relative to the link: T = L x F; the
// cluster keeps F too, to write it back unchanged.
void ReadClusterMatrices(FbxFieldStream* stream, FbxCluster* cluster, ClusterMatrixReader readMatrix);

// "AssociateModel" and "TransformParent" of a "Link" block inside a geometry: the model's name as
// nameOf gives it back, its matrix relinked as link x A (affine product).
void ReadLinkClusterAssociate(FbxFieldStream* stream, FbxCluster* cluster, const FbxAffineMatrix44& link,
                              const char* (*nameOf)(const char* name));
