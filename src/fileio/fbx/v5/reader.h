#pragma once
// Fbx5FileReader: the FBX 5 reader object. Only its version probe is part of the library today.

#include "fileio/fbx/probe/probe_reader.h"

class Fbx5FileReader : public FbxProbeReader {
public:
    Fbx5FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId, FbxReturnStatus& status)
        : FbxProbeReader(manager, importer, readerId, status, "FBX 5")
    {
    }
};
