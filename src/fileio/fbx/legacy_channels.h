#pragma once
// The single-property material channels ("Emissive", "Ambient", ...) that older readers expect
// beside the colour/factor pairs. FBX 6 and FBX 7 files carry the same properties: the writers
// compute them from the pairs, the readers of old materials put them back into the pairs.

#include "foundation/text.h"
#include "object/property_ref.h"

#include <vector>

class FbxObject;
class FbxSurfaceLambert;
class FbxSurfaceMaterial;

// The channels of a material, made on scratch (an object that never joins the scene, so the
// material is left as it was) with the given data types for colours and numbers, in the order
// they are written. A lambert gets the channels of any lambert, a phong all. Left out: a channel
// equal on sameKind (an instance source of the same kind, which says it already; may be null)
// and one that stands as read from a file.
std::vector<FbxPropertyRef> FbxMakeLegacyChannels(FbxObject* scratch, const FbxSurfaceMaterial* material,
                                                  const FbxObject* sameKind, bool phong, const char* vectorType,
                                                  const char* numberType);

// True for the name of a top-level property of a lambert that is not written as the material's
// own: the computed channel (or nothing, when the instance source says it) takes its place.
bool FbxGivesWayToLegacyChannel(const char* name, const FbxSurfaceMaterial* material, bool phong);

// Old files keep one property per channel; the colour/factor pairs take their values. The
// legacy properties themselves stay on the material.
void FbxConvertLegacyChannels(FbxSurfaceLambert* material);

// One written material block: the material's channels (made on a scratch object disposed when
// the block ends) and which of its own properties are written beside them. Both writers use it.
class FbxLegacyChannelBlock {
public:
    FbxLegacyChannelBlock(FbxSurfaceMaterial* material, const char* vectorType, const char* numberType);
    ~FbxLegacyChannelBlock();
    FbxLegacyChannelBlock(const FbxLegacyChannelBlock&) = delete;
    FbxLegacyChannelBlock& operator=(const FbxLegacyChannelBlock&) = delete;

    // False for a property of the material that gives way to a channel, and for anything below
    // it. Call it on the material's properties in order.
    bool Keeps(const FbxPropertyRef& property);
    const std::vector<FbxPropertyRef>& Channels() const { return channels_; }

private:
    FbxSurfaceMaterial* material_;
    FbxObject* scratch_ = nullptr;
    bool phong_;
    bool lambert_;
    FbxPropertyRef givenWay_;
    std::vector<FbxPropertyRef> channels_;
};

// The material's shading model as files carry it: in lower case.
FbxText FbxShadingModelRecordText(const FbxSurfaceMaterial* material);
