#pragma once
// Fbx6RenamingStrategy: the object names of FBX 6 files. Before a write, names are made unique
// per kind and never "SCENE" in any letter case (the root node is "Model::Scene"); after a read
// the suffixes are taken off again. The clash rules are those of FbxNameClashStrategy; this
// strategy adds the "SCENE" rule and leaves shapes alone when encoding.

#include "manager/name_encoding.h"

class Fbx6RenamingStrategy : public FbxNameClashStrategy {
public:
    Fbx6RenamingStrategy() = default;
    ~Fbx6RenamingStrategy() override = default;

    using FbxNameClashStrategy::DecodeName;
    using FbxNameClashStrategy::EncodeName;

    // True when at least one name changed.
    bool EncodeScene(FbxScene* scene) override;
    // The record's current name and name space; true when a suffix was appended.
    bool EncodeName(FbxObjectName& record) override { return EncodeName(record, false); }
    bool EncodeName(FbxObjectName& record, bool skipSceneRule);

    // The process-wide counter of the "SCENE" rule: the next number it hands out. Never reset,
    // so two writes in one process number differently.
    static int32_t PeekSceneCounter();
};
