#pragma once
// FbxAnimLayer: one layer of an animation stack: the curve nodes that animate properties in it
// (its sources, in order) and the settings that say how it is blended over the layers before
// it. The evaluator reads "Mute", "Weight", the modes and the bypass bits; "Solo", "Lock" and
// "Color" only travel with the layer.

#include "object/property_ref.h"
#include "scene/collection.h"

#include <cstdint>

class FbxAnimCurveNode;

class FbxAnimLayer : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxAnimLayer, FbxCollection)
public:
    enum BlendMode : int32_t { BlendAdditive = 0, BlendOverride = 1, BlendOverridePassthrough = 2 };
    enum RotationAccumulationMode : int32_t { RotationByLayer = 0, RotationByChannel = 1 };
    enum ScaleAccumulationMode : int32_t { ScaleMultiply = 0, ScaleAdditive = 1 };

    // Null for a null container or one without a manager; the layer becomes its source.
    static FbxAnimLayer* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    virtual FbxAnimLayer* GetAnimLayer() { return this; }

    // A curve node for the property in this layer: a source of the layer and of the property,
    // which is flagged animated. Null for an invalid or non-animatable property and for a layer
    // in no scene.
    FbxAnimCurveNode* CreateCurveNode(const FbxPropertyRef& property);

    // Every property back to its default (equal values are not rewritten).
    void Reset();

    // Bit code of "BlendModeBypass": properties whose base type code is code blend in override
    // mode on this layer. Codes outside 1..23 read false.
    bool GetBlendModeBypass(int32_t code) const;
    // Sets or clears bit code (1..23); code 24 sets or clears bits 0 to 23 at once; any other
    // code changes nothing.
    void SetBlendModeBypass(int32_t code, bool on);

    FbxPropertyT<double> Weight; // percent; the only animatable property
    FbxPropertyT<bool> Mute;
    FbxPropertyT<bool> Solo;
    FbxPropertyT<bool> Lock;
    FbxPropertyT<FbxDouble3> Color;
    FbxPropertyT<int32_t> BlendMode;
    FbxPropertyT<int32_t> RotationAccumulationMode;
    FbxPropertyT<int32_t> ScaleAccumulationMode;
    FbxPropertyT<uint64_t> BlendModeBypass;

protected:
    FbxAnimLayer(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
