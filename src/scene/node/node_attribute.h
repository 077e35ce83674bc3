#pragma once
// FbxNodeAttribute: the common base of what a node carries (nulls, skeletons, geometry, cameras,
// lights...). An attribute is an ordinary object connected as a source of one or more nodes;
// callers switch on GetAttributeType instead of testing classes.

#include "object/object.h"

#include <cstdint>

class FbxNode;
class FbxTextList;

// Attribute type codes answered by FbxNodeAttribute::GetAttributeType. No class answers 12.
enum FbxNodeAttributeType : int32_t {
    FbxAttributeUnknown = 0,
    FbxAttributeNull = 1,
    FbxAttributeMarker = 2,
    FbxAttributeSkeleton = 3,
    FbxAttributeMesh = 4,
    FbxAttributeNurbs = 5,
    FbxAttributePatch = 6,
    FbxAttributeCamera = 7,
    FbxAttributeCameraStereo = 8,
    FbxAttributeCameraSwitcher = 9,
    FbxAttributeLight = 10,
    FbxAttributeOpticalReference = 11,
    FbxAttributeNurbsCurve = 13,
    FbxAttributeTrimNurbsSurface = 14,
    FbxAttributeBoundary = 15,
    FbxAttributeNurbsSurface = 16,
    FbxAttributeShape = 17,
    FbxAttributeLODGroup = 18,
    FbxAttributeSubDiv = 19,
    FbxAttributeCachedEffect = 20,
    FbxAttributeLine = 21,
};

class FbxNodeAttribute : public FbxObject {
    FBX_OBJECT_DECLARE(FbxNodeAttribute, FbxObject)
public:
    void ConstructProperties(bool forTemplate) override;

    virtual int32_t GetAttributeType() const { return FbxAttributeUnknown; }

    // The nodes that carry this attribute (destinations of the root property that are nodes), in
    // connection order; null for an index outside 0 .. count - 1.
    int32_t GetNodeCount() const;
    FbxNode* GetNode(int32_t index = 0) const;

    FbxPropertyT<FbxDouble3> color;

protected:
    FbxNodeAttribute(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};

// A type-flag list as GetTypeFlags returns it (allocated with FbxMemAlloc; null when the
// allocation fails), and its release.
FbxTextList* FbxNewTypeFlags(const char* const* texts, int32_t count);
void FbxFreeTypeFlags(FbxTextList* list);
