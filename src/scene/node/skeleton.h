#pragma once
// FbxSkeleton: makes a node a bone. The skeleton type decides the sub-type name and type flags
// under which files store the attribute, and whether "Color" is the limb-node colour.

#include "object/color.h"
#include "scene/node/node_attribute.h"

class FbxSkeleton : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxSkeleton, FbxNodeAttribute)
public:
    enum EType : int32_t { eRoot = 0, eLimb = 1, eLimbNode = 2, eEffector = 3 };

    // Property flag that marks "Color" as unused (the skeleton is neither limb nor limb node).
    static constexpr uint32_t kColorUnusedFlag = FbxPropertyFlags::FlagNotSaved;
    static constexpr uint32_t kLimbLengthFlag = FbxPropertyFlags::FlagHidden;

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    // By skeleton type; an effector is stored like a root, an unknown type is named
    // like a root.
    const char* GetFbxSubTypeName() const override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeSkeleton; }

    void SetSkeletonType(int32_t type);
    int32_t GetSkeletonType() const { return type_; }
    bool GetSkeletonTypeIsSet() const { return typeSet_; }
    static int32_t GetSkeletonTypeDefaultValue() { return eRoot; }
    static double GetLimbLengthDefaultValue() { return 1.0; }
    static double GetLimbNodeSizeDefaultValue() { return 100.0; }

    // Only limbs and limb nodes have a limb-node colour: false (nothing written) otherwise.
    bool SetLimbNodeColor(const FbxColor& value);
    FbxColor GetLimbNodeColor() const;
    bool GetLimbNodeColorIsSet() const { return limbNodeColorSet_; }
    static FbxColor GetLimbNodeColorDefaultValue() { return FbxColor::FromComponents(0.8, 0.8, 0.8, 1.0); }

    // True when the first node carrying this skeleton has no parent, or a parent that carries
    // no skeleton; false without a node.
    bool IsSkeletonRoot() const;

    // Type root and the bookkeeping cleared; with properties, their class values too.
    void Reset(bool properties = false);

    FbxPropertyT<double> size;
    FbxPropertyT<double> limbLength;

protected:
    FbxSkeleton(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}

private:
    void UpdateColorFlag();

    int32_t type_ = eRoot;
    bool limbLengthCopied_ = false;
    bool copied_ = false;
    bool limbNodeColorSet_ = false;
    bool typeSet_ = false;
};
