#pragma once
// FbxSubDeformer: the base of the pieces a deformer is made of (a skin's clusters, a blend
// shape's channels). The sub-deformer type code tells the kind: 0 this base, 1 cluster,
// 2 blend shape channel. Clone with a clone map works as for FbxDeformer.

#include "object/object.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxSubDeformer : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSubDeformer, FbxObject)
public:
    static constexpr int32_t kTypeUnknown = 0;
    static constexpr int32_t kTypeCluster = 1;
    static constexpr int32_t kTypeBlendShapeChannel = 2;

    void Construct(const FbxObject* source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override
    {
        return Clone(cloneType, container, nullptr);
    }
    // The base form is the object's clone; the map is not used.
    virtual FbxObject* Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const;

    // Each concrete class answers its own code; the base answers by class.
    virtual int32_t GetSubDeformerType() const;

    // Set from the oldest file format's "MultiLayer" record; written by no writer.
    void SetMultiLayer(bool multiLayer) { multiLayer_ = multiLayer; }
    bool GetMultiLayer() const { return multiLayer_; }

protected:
    FbxSubDeformer(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    bool multiLayer_ = false;
};
