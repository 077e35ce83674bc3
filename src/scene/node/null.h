#pragma once
// FbxNull: a node attribute that only marks a transform; it draws as a cross or not at all.

#include "scene/node/node_attribute.h"

class FbxNull : public FbxNodeAttribute {
    FBX_OBJECT_DECLARE(FbxNull, FbxNodeAttribute)
public:
    enum ELook : int32_t { eNone = 0, eCross = 1 };
    static constexpr double sDefaultSize = 100.0;

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    FbxTextList* GetTypeFlags() const override;
    int32_t GetAttributeType() const override { return FbxAttributeNull; }

    // "Size" 100 and "Look" cross.
    void Reset();

    FbxPropertyT<double> size;
    FbxPropertyT<int32_t> look;

protected:
    FbxNull(FbxSdkManager* manager, const char* name) : FbxNodeAttribute(manager, name) {}
};
