#pragma once
// FbxObjectVisitor walks a node tree depth first and keeps the objects its accept test takes;
// FbxDuplicateNameFinder is the visitor behind the readers' duplicate-name check: it lists the
// nodes (and, on request, materials, textures and videos) whose names an earlier object of the
// same kind, or an object of a reference scene, already has.

#include "foundation/dyn_array.h"

#include <cstdint>

class FbxObject;
class FbxNode;
class FbxGeometry;
class FbxScene;
class LayerElementTexture;

class FbxObjectVisitor {
public:
    FbxObjectVisitor() = default;
    FbxObjectVisitor(const FbxObjectVisitor&) = delete;
    FbxObjectVisitor& operator=(const FbxObjectVisitor&) = delete;
    virtual ~FbxObjectVisitor() = default;

    virtual void Reset() = 0;
    // Keeps the object when Accept takes it, then visits its child nodes in index order.
    virtual void Visit(FbxObject* object);
    virtual bool Accept(FbxObject* object) = 0;

    // Remembers the start object and visits it.
    void Run(FbxObject* start);
    FbxObject* StartObject() const { return start_; }
    const FbxDynArray<FbxObject*>& Accepted() const { return accepted_; }

protected:
    // Deep trees end here rather than exhausting the stack.
    static constexpr int32_t kMaxDepth = 4096;

private:
    void VisitAt(FbxObject* object, int32_t depth);

    FbxObject* start_ = nullptr;
    FbxDynArray<FbxObject*> accepted_;
};

class FbxDuplicateNameFinder : public FbxObjectVisitor {
public:
    // The check switches.
    enum Check : int32_t {
        Nodes = 0,
        Materials = 1,
        Textures = 2,
        Videos = 3,
        GenericNodes = 4,
        CheckCount = 5,
    };

    // With a reference scene, a name that scene already uses clashes too (null: none).
    explicit FbxDuplicateNameFinder(FbxScene* referenceScene = nullptr);

    void Reset() override;
    // A node whose name, or whose geometry's material or texture names, clash.
    bool Accept(FbxObject* object) override;

    void SetCheck(int32_t check, bool on);
    bool IsCheckOn(int32_t check) const;

    bool CheckNode(FbxNode* node);
    bool CheckMaterials(FbxGeometry* geometry, FbxNode* node);
    bool CheckLayerTextures(FbxGeometry* geometry);
    bool CheckTextureElement(LayerElementTexture* element);
    bool CheckLayerVideos(FbxGeometry* geometry);
    // Moves the first generic node of that name (reference scene first, then the candidates)
    // to the found list; true when one was found.
    bool FindGenericNodeName(const char* name);

    const FbxDynArray<FbxObject*>& SeenNodes() const { return seenNodes_; }
    const FbxDynArray<FbxObject*>& ClashingNodes() const { return clashingNodes_; }
    const FbxDynArray<FbxObject*>& SeenMaterials() const { return seenMaterials_; }
    const FbxDynArray<FbxObject*>& ClashingMaterials() const { return clashingMaterials_; }
    const FbxDynArray<FbxObject*>& SeenTextures() const { return seenTextures_; }
    const FbxDynArray<FbxObject*>& ClashingTextures() const { return clashingTextures_; }
    const FbxDynArray<FbxObject*>& SeenVideos() const { return seenVideos_; }
    const FbxDynArray<FbxObject*>& ClashingVideos() const { return clashingVideos_; }
    FbxDynArray<FbxObject*>& GenericNodeCandidates() { return genericCandidates_; }
    const FbxDynArray<FbxObject*>& FoundGenericNodes() const { return genericFound_; }

private:
    // The shared rule of materials, textures and videos; `found` carries the clash state.
    void CheckNamed(FbxObject* object, int32_t check, FbxDynArray<FbxObject*>& seen,
                    FbxDynArray<FbxObject*>& clashing, bool& found);

    bool checks_[CheckCount] = {true, false, false, false, true};
    FbxDynArray<FbxObject*> seenNodes_;
    FbxDynArray<FbxObject*> clashingNodes_;
    FbxDynArray<FbxObject*> seenMaterials_;
    FbxDynArray<FbxObject*> clashingMaterials_;
    FbxDynArray<FbxObject*> seenTextures_;
    FbxDynArray<FbxObject*> clashingTextures_;
    FbxDynArray<FbxObject*> seenVideos_;
    FbxDynArray<FbxObject*> clashingVideos_;
    FbxDynArray<FbxObject*> genericCandidates_;
    FbxDynArray<FbxObject*> genericFound_;
    FbxScene* referenceScene_;
};
