#pragma once
// FbxTexture: the common base of the file, layered and procedural textures. It says how a
// texture is placed and combined (use, mapping, wrap, UV transform, alpha, blend mode, UV set).
// Most of it lives in properties; the settings only the older file layouts carry are plain
// members. The mapping members follow every write of "CurrentMappingType" (PropertyNotify), so
// a value read from a file keeps them in step.

#include "foundation/text.h"
#include "foundation/vector.h"
#include "object/object.h"

class FbxTexture : public FbxObject {
    FBX_OBJECT_DECLARE(FbxTexture, FbxObject)
public:
    enum EAlphaSource : int32_t { eNone, eRGBIntensity, eBlack };
    enum EMappingType : int32_t { eNull, ePlanar, eSpherical, eCylindrical, eBox, eFace, eUV, eEnvironment };
    enum EPlanarMappingNormal : int32_t { ePlanarNormalX, ePlanarNormalY, ePlanarNormalZ };
    enum ETextureUse : int32_t {
        eStandard, eShadowMap, eLightMap, eSphericalReflectionMap, eSphereReflectionMap, eBumpNormalMap,
    };
    enum EWrapMode : int32_t { eRepeat, eClamp };
    enum EBlendMode : int32_t { eTranslucent, eAdditive, eModulate, eModulate2 };

    FbxObject& Copy(const FbxObject& other) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    bool PropertyNotify(int32_t kind, const FbxPropertyRef& property) override;
    // Back to the member defaults; properties are not touched.
    virtual void Reset();
    // Equality of the placement settings (names compared without their trailing number).
    virtual bool Equals(const FbxTexture& other) const;

    // The "Type" record text of every texture.
    static const char* GetTypeName() { return "TextureVideoClip"; }

    void SetAlphaSource(int32_t source) { alphaSource_ = source; }
    int32_t GetAlphaSource() const { return alphaSource_; }
    void SetCropping(int32_t cropping1, int32_t cropping2, int32_t cropping3, int32_t cropping4);
    int32_t GetCropping1() const { return cropping_[0]; }
    int32_t GetCropping2() const { return cropping_[2]; }
    int32_t GetCropping3() const { return cropping_[1]; }
    int32_t GetCropping4() const { return cropping_[3]; }
    void SetUVTranslation(const FbxVec2& translation) { uvTranslation_ = translation; }
    const FbxVec2& GetUVTranslation() const { return uvTranslation_; }
    void SetUVScaling(const FbxVec2& scaling) { uvScaling_ = scaling; }
    const FbxVec2& GetUVScaling() const { return uvScaling_; }
    int32_t GetMappingType() const { return mappingType_; }
    int32_t GetPlanarMappingNormal() const { return planarNormal_; }

    void SetMappingType(int32_t type);
    void SetPlanarMappingNormal(int32_t normal);
    void SetTextureUse(int32_t use);
    int32_t GetTextureUse() const;
    void SetSwapUV(bool swap);
    bool GetSwapUV() const;
    void SetPremultipliedAlpha(bool premultiplied);
    bool GetPremultipliedAlpha() const;
    void SetWrapMode(int32_t u, int32_t v);
    int32_t GetWrapModeU() const;
    int32_t GetWrapModeV() const;
    void SetBlendMode(int32_t mode);
    int32_t GetBlendMode() const;
    void SetDefaultAlpha(double alpha);
    double GetDefaultAlpha() const;
    void SetTranslation(double u, double v);
    void SetRotation(double u, double v, double w = 0.0);
    void SetScale(double u, double v);
    double GetTranslationU() const;
    double GetTranslationV() const;
    double GetRotationU() const;
    double GetRotationV() const;
    double GetRotationW() const;
    double GetScaleU() const;
    double GetScaleV() const;
    FbxVec4 GetDefaultT() const;
    FbxVec4 GetDefaultR() const;
    FbxVec4 GetDefaultS() const;

    // "CurrentMappingType" code of a mapping (planar: by its normal); -1 when nothing is written.
    static int32_t MappingCode(int32_t type, int32_t planarNormal);

    FbxPropertyT<int32_t> TextureTypeUse;
    FbxPropertyT<double> Alpha;
    FbxPropertyT<int32_t> CurrentMappingType;
    FbxPropertyT<int32_t> WrapModeU;
    FbxPropertyT<int32_t> WrapModeV;
    FbxPropertyT<bool> UVSwap;
    FbxPropertyT<bool> PremultiplyAlpha;
    FbxPropertyT<FbxDouble3> Translation;
    FbxPropertyT<FbxDouble3> Rotation;
    FbxPropertyT<FbxDouble3> Scaling;
    FbxPropertyT<FbxDouble3> RotationPivot;
    FbxPropertyT<FbxDouble3> ScalingPivot;
    FbxPropertyT<int32_t> CurrentTextureBlendMode;
    FbxPropertyT<FbxText> UVSet;

protected:
    FbxTexture(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    // The member defaults (construction and Reset).
    void ResetMembers();

private:
    int32_t cropping_[4] = {0, 0, 0, 0}; // held in the order 1, 3, 2, 4
    int32_t alphaSource_ = eNone;
    int32_t mappingType_ = eUV;
    int32_t planarNormal_ = ePlanarNormalX;
    FbxVec2 uvScaling_{1.0, 1.0};
    FbxVec2 uvTranslation_{0.0, 0.0};
};
