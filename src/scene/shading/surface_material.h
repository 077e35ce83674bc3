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

    FbxPropertyT<FbxText> ShadingModel;
    FbxPropertyT<bool> MultiLayer;

protected:
    FbxSurfaceMaterial(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};

// The object when it is a surface material of any kind, else null.
FbxSurfaceMaterial* CastToSurfaceMaterial(FbxObject* object);
