#pragma once
// Cluster fields the FBX 5 and FBX 6 readers share: the link mode, user data, indexes and
// weights that both the "Link" form inside a geometry and the cluster object record hold.

class FbxCluster;
class FbxFieldStream;

// Reads them from the current block into the cluster (link mode normalize when absent).
void ReadClusterInfluences(FbxFieldStream* stream, FbxCluster* cluster);
