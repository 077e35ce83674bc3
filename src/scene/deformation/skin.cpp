/*
 * Keeps a skin's ties to clusters and geometry as object connections, and its blend weights as
 * parallel index and weight arrays. No cluster or geometry pointer is cached: the getters walk the
 * connection lists on each call, so a cluster index holds only until the connections change. Clone
 * creates the object, lets Copy fill in the plain values under the cloning flag, then clones the
 * clusters itself so that they can be recorded in the clone map.
 */
#include "scene/deformation/skin.h"

#include "foundation/ascii_case.h"
#include "scene/deformation/cluster.h"
#include "scene/geometry/geometry.h"
#include "scene/node/node_attribute.h"

FBX_OBJECT_IMPLEMENT(FbxSkin);

namespace {

// Indexed by the kSkinning constants, so the order must follow their values.
constexpr const char* kSkinningTypeNames[] = {nullptr, "Linear", "DualQuaternion", "Blend"};

} // namespace

const char* FbxSkin::SkinningTypeName(int32_t type)
{
    // SetSkinningType stores any integer, so the range is checked before indexing: 3 gives
    // "Blend", while 0, 4 and -1 give null.
    return type > kSkinningDefault && type <= kSkinningBlend ? kSkinningTypeNames[type] : nullptr;
}

int32_t FbxSkin::SkinningTypeFromName(const char* name)
{
    if (!name)
        return kSkinningDefault;
    // Starts at 1 to keep the null in slot 0 out of the comparison.
    for (int32_t type = kSkinningLinear; type <= kSkinningBlend; ++type)
        if (FbxAsciiEqualNoCase(name, kSkinningTypeNames[type]))
            return type;
    return kSkinningDefault;
}

void FbxSkin::Construct(const FbxObject* source)
{
    ParentClass::Construct(source);
    skinningType_ = kSkinningDefault;
    deformAccuracy_ = 50.0;
}

FbxTextList* FbxSkin::GetTypeFlags() const
{
    static const char* const kFlags[] = {"Deformer"};
    return FbxNewTypeFlags(kFlags, 1);
}

FbxObject& FbxSkin::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxSkin&>(source);
    ParentClass::Copy(source);
    deformAccuracy_ = other.deformAccuracy_;
    skinningType_ = other.skinningType_;
    blendWeights_.CopyFrom(other.blendWeights_);
    // Clone copies into a flagged object and clones the clusters itself.
    if (TestFlags(FbxObjectFlagCloning))
        return *this;
    // Taken first: the other skin may be this skin's own source of clusters.
    FbxDynArray<FbxCluster*> clusters;
    for (int32_t i = 0, n = other.GetClusterCount(); i < n; ++i)
        clusters.Add(const_cast<FbxCluster*>(other.GetCluster(i)));
    // Clusters are duplicated, not shared with the source; one that cannot be linked is disposed
    // so that it is not left behind unconnected.
    for (FbxCluster* original : clusters) {
        FbxCluster* cluster = FbxCluster::Create(OwningManager(), "");
        if (!cluster)
            continue;
        cluster->Copy(*original);
        if (!AddCluster(cluster))
            cluster->Dispose();
    }
    return *this;
}

FbxObject* FbxSkin::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const
{
    if (cloneType != FbxCloneReference)
        return FbxObject::Clone(cloneType, container);
    FbxObject* made = FbxCreateObjectOfClass(OwningManager(), RuntimeClassId(), Name(), container, nullptr);
    if (!made)
        return nullptr;
    if (!made->Is<FbxSkin>()) {
        made->Dispose();
        return nullptr;
    }
    auto* clone = static_cast<FbxSkin*>(made);
    // The flag makes Copy stop before the clusters. Without it Copy would add its own set and the
    // loop below a second one, so 3 clusters would become 6.
    clone->SetFlags(FbxObjectFlagCloning, true);
    clone->Copy(*this);
    clone->SetFlags(FbxObjectFlagCloning, false);
    for (int32_t i = 0, n = GetClusterCount(); i < n; ++i) {
        const FbxCluster* original = GetCluster(i);
        FbxObject* copied = original ? original->Clone(FbxCloneReference, container, map) : nullptr;
        if (!copied)
            continue;
        if (!copied->Is<FbxCluster>() || !clone->AddCluster(static_cast<FbxCluster*>(copied))) {
            copied->Dispose();
            continue;
        }
        // Recorded only once the cluster is linked, so the map never receives a copy that was
        // disposed above.
        RecordClone(map, const_cast<FbxCluster*>(original), copied);
    }
    return clone;
}

bool FbxSkin::SetGeometry(FbxGeometry* geometry)
{
    FbxGeometry* current = GetGeometry();
    if (current == geometry)
        return true;
    // The old link goes first, because GetGeometry returns the first geometry it meets among the
    // destinations.
    if (current)
        current->RootProperty().UnlinkSource(this);
    return geometry ? geometry->RootProperty().LinkSource(this) : true;
}

FbxGeometry* FbxSkin::GetGeometry() const
{
    for (int32_t i = 0, n = DestinationObjectCount(); i < n; ++i) {
        FbxObject* o = DestinationObjectAt(i);
        if (o && o->Is<FbxGeometry>())
            return static_cast<FbxGeometry*>(o);
    }
    return nullptr;
}

bool FbxSkin::AddCluster(FbxCluster* cluster)
{
    return cluster && RootProperty().LinkSource(cluster);
}

FbxCluster* FbxSkin::RemoveCluster(FbxCluster* cluster)
{
    if (!cluster || !RootProperty().IsLinkedSource(cluster))
        return nullptr;
    return RootProperty().UnlinkSource(cluster) ? cluster : nullptr;
}

int32_t FbxSkin::GetClusterCount() const
{
    int32_t count = 0;
    for (int32_t i = 0, n = SourceObjectCount(); i < n; ++i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxCluster>())
            ++count;
    }
    return count;
}

FbxCluster* FbxSkin::GetCluster(int32_t index)
{
    if (index < 0)
        return nullptr;
    for (int32_t i = 0, n = SourceObjectCount(); i < n; ++i) {
        FbxObject* o = SourceObjectAt(i);
        // The index counts down on clusters only. With sources cluster A, another object, cluster
        // B and index 1, A lowers it to 0, the other object is passed over and B is returned.
        if (o && o->Is<FbxCluster>() && index-- == 0)
            return static_cast<FbxCluster*>(o);
    }
    return nullptr;
}

const FbxCluster* FbxSkin::GetCluster(int32_t index) const
{
    // The non-const overload changes only its own index parameter, so casting const away modifies
    // nothing here.
    return const_cast<FbxSkin*>(this)->GetCluster(index);
}

void FbxSkin::AddControlPointIndex(int32_t index, double weight)
{
    if (index < 0)
        return;
    // Written so that NaN also lands on 0.
    if (!(weight > 0.0))
        weight = 0.0;
    else if (weight >= 1.0)
        weight = 1.0;
    blendWeights_.Add(index, weight);
}

bool FbxSkin::SetControlPointIWCount(int32_t count)
{
    return blendWeights_.Resize(count);
}

bool FbxSkin::GetBlendWeightsPerControlPoint(int32_t controlPointCount, double* out) const
{
    if (!out || controlPointCount < 0)
        return false;
    for (int32_t p = 0; p < controlPointCount; ++p)
        out[p] = 0.0;
    const int32_t* indices = blendWeights_.Indices();
    const double* weights = blendWeights_.Weights();
    // Later pairs overwrite earlier ones. With 4 points, the pairs (2, 0.5), (7, 1.0), (2, 0.25)
    // give 0, 0, 0.25, 0.
    for (int32_t k = 0, n = blendWeights_.GetCount(); k < n; ++k) {
        const int32_t index = indices[k];
        if (index >= 0 && index < controlPointCount)
            out[index] = weights[k];
    }
    return true;
}
