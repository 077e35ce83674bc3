/*
 * Declares the Lambert channels as typed property handles, which ConstructProperties fills in
 * after the base class has built its own.
 */
#pragma once
// FbxSurfaceLambert: diffuse shading with emissive, ambient, bump, transparency and displacement
// channels.

#include "foundation/vector.h"
#include "scene/shading/surface_material.h"

class FbxSurfaceLambert : public FbxSurfaceMaterial {
    FBX_OBJECT_DECLARE(FbxSurfaceLambert, FbxSurfaceMaterial)
public:
    void ConstructProperties(bool forTemplate) override;

    // The members are handles to properties of the object; the defaults come from the row table in
    // the source file. Their order here is free, because each is assigned by name and not by
    // position.
    FbxPropertyT<FbxDouble3> EmissiveColor;
    FbxPropertyT<double> EmissiveFactor;
    FbxPropertyT<FbxDouble3> AmbientColor;
    FbxPropertyT<double> AmbientFactor;
    FbxPropertyT<FbxDouble3> DiffuseColor;
    FbxPropertyT<double> DiffuseFactor;
    FbxPropertyT<FbxDouble3> NormalMap;
    FbxPropertyT<FbxDouble3> Bump;
    FbxPropertyT<double> BumpFactor;
    FbxPropertyT<FbxDouble3> TransparentColor;
    FbxPropertyT<double> TransparencyFactor;
    FbxPropertyT<FbxDouble3> DisplacementColor;
    FbxPropertyT<double> DisplacementFactor;
    FbxPropertyT<FbxDouble3> VectorDisplacementColor;
    FbxPropertyT<double> VectorDisplacementFactor;

protected:
    FbxSurfaceLambert(FbxSdkManager* manager, const char* name) : FbxSurfaceMaterial(manager, name) {}
};
