#pragma once
// FbxDeformer: the base of everything attached to a geometry that changes its control points
// (skins, blend shapes, vertex-cache deformers). The deformer type code tells the kind without
// a class test: 0 this base, 1 skin, 2 blend shape, 3 vertex-cache deformer.
//
// Clone with a clone map: deformers that own sub-objects (a skin's clusters, a blend shape's
// channels) clone them too and record each (original, clone) pair in the map. A class that
// overrides the three-argument Clone adds `using FbxDeformer::Clone;` so the plain form stays
// visible.

#include "object/object.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxDeformer : public FbxObject {
    FBX_OBJECT_DECLARE(FbxDeformer, FbxObject)
public:
    static constexpr int32_t kTypeUnknown = 0;
    static constexpr int32_t kTypeSkin = 1;
    static constexpr int32_t kTypeBlendShape = 2;
    static constexpr int32_t kTypeVertexCache = 3;

    void Construct(const FbxObject* source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override
    {
        return Clone(cloneType, container, nullptr);
    }
    // The base form is the object's clone; the map is not used.
    virtual FbxObject* Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const;

    // Each concrete class answers its own code; the base answers by class, so a kind that does
    // not override it still tells itself apart.
    virtual int32_t GetDeformerType() const;

    // Set from the oldest file format's "MultiLayer" record; written by no writer.
    void SetMultiLayer(bool multiLayer) { multiLayer_ = multiLayer; }
    bool GetMultiLayer() const { return multiLayer_; }

    // Records (original, clone) in the map, when one is given, with the policies of a
    // deformation part: cloned sources replaced, external destinations joined.
    static void RecordClone(FbxCloneMap* map, FbxObject* original, FbxObject* clone);

protected:
    FbxDeformer(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    bool multiLayer_ = false;
};
