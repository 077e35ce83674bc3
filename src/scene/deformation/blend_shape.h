#pragma once
// FbxBlendShape: the deformer that mixes target shapes into a geometry. It holds nothing of its
// own: its channels are its FbxBlendShapeChannel sources in connection order, and it is itself
// a source of the geometry it deforms.

#include "scene/deformation/deformer.h"
#include "scene/object_graph_cloner.h"

#include <cstdint>

class FbxBlendShapeChannel;
class FbxGeometry;

class FbxBlendShape : public FbxDeformer {
    FBX_OBJECT_DECLARE(FbxBlendShape, FbxDeformer)
public:
    static FbxBlendShape* CreateInContainer(FbxObject* container, const char* name) { return Create(container, name); }

    // Deformer type code of blend shapes.
    static constexpr int32_t kDeformerType = 2;
    int32_t GetDeformerType() const override { return kDeformerType; }

    FbxObject& Copy(const FbxObject& source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override;
    // Clone type 0 clones the channels (and their target shapes) too and enters each
    // (original, clone) pair into the map when one is given.
    FbxObject* Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const override;
    FbxTextList* GetTypeFlags() const override;

    // Moves the blend shape onto the geometry (null only detaches). True when already there.
    bool SetGeometry(FbxGeometry* geometry);
    // The first FbxGeometry destination, or null.
    FbxGeometry* GetGeometry() const;

    bool AddBlendShapeChannel(FbxBlendShapeChannel* channel);
    // The channel when it was connected, else null.
    FbxBlendShapeChannel* RemoveBlendShapeChannel(FbxBlendShapeChannel* channel);
    int32_t GetBlendShapeChannelCount() const;
    // Null outside 0 .. count - 1.
    FbxBlendShapeChannel* GetBlendShapeChannel(int32_t index) const;
    void RemoveAllChannels();

protected:
    FbxBlendShape(FbxSdkManager* manager, const char* name) : FbxDeformer(manager, name) {}
};
