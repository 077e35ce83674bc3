#pragma once
// FbxLight: a light source. Everything it knows is held in ordinary properties; a texture may be
// connected as its shadow texture.

#include "scene/node/node_attribute.h"
#include "scene/shading/names_as_read.h"

class FbxTexture;

class FbxLight : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxLight, FbxNodeAttribute)
public:
    enum EType : int32_t { ePoint, eDirectional, eSpot, eArea, eVolume };
    enum EDecayType : int32_t { eNone, eLinear, eQuadratic, eCubic };
    enum EAreaLightShape : int32_t { eRectangle, eSphere };

    void ConstructProperties(bool forTemplate) override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeLight; }

    // Connects the texture as a source of the light; the shadow texture is the first texture
    // source (null when there is none).
    void SetShadowTexture(FbxTexture* texture);
    FbxTexture* GetShadowTexture() const;

    FbxPropertyT<int32_t> lightType;
    FbxPropertyT<bool> castLight;
    FbxPropertyT<bool> drawVolumetricLight;
    FbxPropertyT<bool> drawGroundProjection;
    FbxPropertyT<bool> drawFrontFacingVolumetricLight;
    // "Color" is the base's property, white for lights.
    FbxPropertyT<double> intensity;
    FbxPropertyT<double> innerAngle;
    FbxPropertyT<double> outerAngle;
    FbxPropertyT<double> fog;
    FbxPropertyT<int32_t> decayType;
    FbxPropertyT<double> decayStart;
    FbxPropertyT<FbxText> fileName;
    FbxPropertyT<bool> enableNearAttenuation;
    FbxPropertyT<double> nearAttenuationStart;
    FbxPropertyT<double> nearAttenuationEnd;
    FbxPropertyT<bool> enableFarAttenuation;
    FbxPropertyT<double> farAttenuationStart;
    FbxPropertyT<double> farAttenuationEnd;
    FbxPropertyT<bool> castShadows;
    FbxPropertyT<FbxDouble3> shadowColor;
    FbxPropertyT<int32_t> areaLightShape;
    FbxPropertyT<float> leftBarnDoor;
    FbxPropertyT<float> rightBarnDoor;
    FbxPropertyT<float> topBarnDoor;
    FbxPropertyT<float> bottomBarnDoor;
    FbxPropertyT<bool> enableBarnDoor;
    // What a read found for "FileName".
    FbxNamesAsRead namesAsRead;

protected:
    FbxLight(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
