#pragma once
// FbxMarker: a motion-capture or animation marker. Its kind (standard, optical, FK effector,
// IK effector) adds or removes the kind-specific dynamic properties.

#include "object/color.h"
#include "scene/node/node_attribute.h"

class FbxMarker : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxMarker, FbxNodeAttribute)
public:
    enum EType : int32_t { eStandard = 0, eOptical = 1, eEffectorFK = 2, eEffectorIK = 3 };
    enum ELook : int32_t {
        eCube, eHardCross, eLightCross, eSphere, eCapsule, eBox, eBone, eCircle, eSquare, eStick
    };

    FbxObject& Copy(const FbxObject& source) override;
    void ConstructProperties(bool forTemplate) override;
    // By marker kind; "Marker" for a kind outside the known ones.
    const char* GetFbxSubTypeName() const override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeMarker; }

    // Removes the properties of the current kind and adds those of the new one.
    void SetType(int32_t type);
    int32_t GetType() const { return type_; }
    // Every property back to the class template, "Color" red, kind standard (the kind-specific
    // properties stay).
    void Reset();

    // Kind-specific values: 0 (getter) or nothing (setter) unless the marker is of the kind and
    // the property exists.
    double GetOcclusion() const;
    void SetOcclusion(double value);
    double GetIKReachTranslation() const;
    void SetIKReachTranslation(double value);
    double GetIKReachRotation() const;
    void SetIKReachRotation(double value);
    double GetIKPull() const;
    void SetIKPull(double value);
    double GetIKPullHips() const;
    void SetIKPullHips(double value);

    // Found by name (case-sensitive); invalid when absent.
    FbxPropertyRef GetOcclusionProperty() const;
    FbxPropertyRef GetIKReachTranslationProperty() const;
    FbxPropertyRef GetIKReachRotationProperty() const;
    FbxPropertyRef GetIKPullProperty() const;
    FbxPropertyRef GetIKPullHipsProperty() const;

    FbxColor GetDefaultColor() const;
    void SetDefaultColor(const FbxColor& color);

    FbxPropertyT<int32_t> look;
    FbxPropertyT<bool> drawLink;
    FbxPropertyT<double> size;
    FbxPropertyT<bool> showLabel;
    FbxPropertyT<FbxDouble3> ikPivot;

protected:
    FbxMarker(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

private:
    double KindValue(int32_t kind, const char* name) const;
    void SetKindValue(int32_t kind, const char* name, double value);

    int32_t type_ = eStandard;
};
