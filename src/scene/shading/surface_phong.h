/*
 * Declares the five handles that Phong shading adds to the Lambert channels; ConstructProperties
 * fills them once the Lambert step is done.
 */
#pragma once
// FbxSurfacePhong: Lambert shading plus specular highlights and reflection.

#include "scene/shading/surface_lambert.h"

class FbxSurfacePhong : public FbxSurfaceLambert {
    FBX_OBJECT_DECLARE(FbxSurfacePhong, FbxSurfaceLambert)
public:
    void ConstructProperties(bool forTemplate) override;

    FbxPropertyT<FbxDouble3> SpecularColor;
    FbxPropertyT<double> SpecularFactor;
    FbxPropertyT<double> ShininessExponent;
    FbxPropertyT<FbxDouble3> ReflectionColor;
    FbxPropertyT<double> ReflectionFactor;

protected:
    FbxSurfacePhong(FbxSdkManager* manager, const char* name) : FbxSurfaceLambert(manager, name) {}
};
