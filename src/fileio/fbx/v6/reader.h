#pragma once
// Fbx6FileReader: the FBX 6 reader object. Only its version probe is part of the library today.

#include "fileio/fbx/probe/probe_reader.h"

class Fbx6FileReader : public FbxProbeReader {
public:
    Fbx6FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId, FbxReturnStatus& status)
        : FbxProbeReader(manager, importer, readerId, status, "FBX 6")
    {
    }
};
