#pragma once
// FbxSubDiv: a subdivision surface (attribute type 19): a level count and one mesh per level,
// the base (coarsest) mesh at entry 0 and the finest last, plus a current level, a smoothness
// and two options. The level meshes are separate objects (further attributes of the node in
// files); the surface only points to them and never destroys them, and its copy copies no
// level data.

#include "foundation/dyn_array.h"
#include "scene/geometry/geometry.h"

#include <cstdint>

class FbxMesh;

class FbxSubDiv : public FbxGeometry {
    FBX_OBJECT_DECLARE(FbxSubDiv, FbxGeometry)
public:
    int32_t GetAttributeType() const override { return FbxAttributeSubDiv; }

    // Stores the three values and resizes the mesh array to levelCount entries (new entries
    // null); base and finest become entries 0 and levelCount - 1. False (nothing changed) for a
    // level count the array cannot hold; below 1 it empties the array.
    bool InitSubdivLevel(int32_t levelCount, int32_t firstOption = 0, int32_t secondOption = 3);
    int32_t GetLevelCount() const { return levelCount_; }
    int32_t GetCurrentLevel() const { return currentLevel_; }
    void SetCurrentLevel(int32_t level) { currentLevel_ = level; }
    int32_t GetFirstOption() const { return firstOption_; }
    void SetFirstOption(int32_t value) { firstOption_ = value; }
    int32_t GetSecondOption() const { return secondOption_; }
    void SetSecondOption(int32_t value) { secondOption_ = value; }
    int32_t GetSmoothness() const { return smoothness_; }
    void SetSmoothness(int32_t value) { smoothness_ = value; }

    FbxMesh* GetBaseMesh() const { return EntryAt(0); }
    FbxMesh* GetFinestMesh() const { return EntryAt(levelCount_ - 1); }
    // Entry level of the array (level 0 is the base mesh); null outside it.
    FbxMesh* GetMesh(int32_t level) const { return EntryAt(level); }
    // Stores the mesh at a level below the level count (the current level follows); other
    // levels change nothing.
    void SetMesh(int32_t level, FbxMesh* mesh);
    bool SetBaseMesh(FbxMesh* mesh);
    bool SetFinestMesh(FbxMesh* mesh);
    FbxMesh* GetFinestOrBaseMesh() const { return finestMesh_ ? GetFinestMesh() : GetBaseMesh(); }

protected:
    FbxSubDiv(FbxSdkManager* manager, const char* name) : FbxGeometry(manager, name) {}

private:
    FbxMesh* EntryAt(int32_t i) const { return i >= 0 && i < meshes_.GetCount() ? meshes_[i] : nullptr; }
    // Puts mesh at entry i when the array holds room for it (count raised as needed).
    void StoreAt(int32_t i, FbxMesh* mesh);

    FbxDynArray<FbxMesh*> meshes_;
    FbxMesh* baseMesh_ = nullptr;
    FbxMesh* finestMesh_ = nullptr;
    int32_t currentLevel_ = 0;
    int32_t levelCount_ = 0;
    int32_t firstOption_ = 0;
    int32_t secondOption_ = 0;
    int32_t smoothness_ = 0;
};
