#pragma once
// FbxSurfaceMaterial: the base of the surface materials. It only names its shading model; the
// shading parameters live in the derived classes' properties, and textures attach to those
// properties as sources.

#include "foundation/text.h"
#include "object/object.h"

class FbxSurfaceMaterial : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSurfaceMaterial, FbxObject)
public:
    // Property names every other unit uses instead of literals, in this order.
    static constexpr const char* kShadingModel = "ShadingModel";
    static constexpr const char* kMultiLayer = "MultiLayer";
    static constexpr const char* kEmissive = "EmissiveColor";
    static constexpr const char* kEmissiveFactor = "EmissiveFactor";
    static constexpr const char* kAmbient = "AmbientColor";
    static constexpr const char* kAmbientFactor = "AmbientFactor";
    static constexpr const char* kDiffuse = "DiffuseColor";
    static constexpr const char* kDiffuseFactor = "DiffuseFactor";
    static constexpr const char* kSpecular = "SpecularColor";
    static constexpr const char* kSpecularFactor = "SpecularFactor";
    static constexpr const char* kShininess = "ShininessExponent";
    static constexpr const char* kBump = "Bump";
    static constexpr const char* kNormalMap = "NormalMap";
    static constexpr const char* kBumpFactor = "BumpFactor";
    static constexpr const char* kTransparentColor = "TransparentColor";
    static constexpr const char* kTransparencyFactor = "TransparencyFactor";
    static constexpr const char* kReflection = "ReflectionColor";
    static constexpr const char* kReflectionFactor = "ReflectionFactor";
    static constexpr const char* kDisplacementColor = "DisplacementColor";
    static constexpr const char* kDisplacementFactor = "DisplacementFactor";
    static constexpr const char* kVectorDisplacementColor = "VectorDisplacementColor";
    static constexpr const char* kVectorDisplacementFactor = "VectorDisplacementFactor";
    static constexpr const char* kShadingModelDefault = "Unknown";

    void ConstructProperties(bool forTemplate) override;
    // Also the inputs as read: a copy (a clone made by the material conversion) writes the
    // channels read with the file as the source would.
    FbxObject& Copy(const FbxObject& source) override;

    // The colours, factors and exponent the single-property channels of older readers derive
    // from, as a reader left them. Those channels came in with the file; they are written back
    // as read while their inputs still hold these values, and computed again once one changed.
    void MarkShadingInputsAsRead();
    // True when the input (one of the colour, factor or exponent names above) holds the value,
    // bit for bit, it had when marked (absent then and now counts as unchanged); false for any
    // other name or when nothing was marked.
    bool IsShadingInputAsRead(const char* name) const;
    void ClearShadingInputsAsRead() { inputsMarked_ = false; }

    FbxPropertyT<FbxText> ShadingModel;
    FbxPropertyT<bool> MultiLayer;

protected:
    FbxSurfaceMaterial(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    static constexpr int kShadingInputCount = 13;
    struct ShadingInput {
        double values[3];
        bool present;
    };
    ShadingInput ReadShadingInput(int index) const;

    ShadingInput inputsAsRead_[kShadingInputCount];
    bool inputsMarked_ = false;
};

// The object when it is a surface material of any kind, else null.
FbxSurfaceMaterial* CastToSurfaceMaterial(FbxObject* object);
