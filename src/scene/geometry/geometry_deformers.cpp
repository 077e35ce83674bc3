// FbxGeometry: clone and copy of the deformers.

#include "scene/deformation/deformer.h"
#include "scene/geometry/geometry.h"

namespace {

// True when a geometry other than the given one still has the deformer.
bool UsedByAnotherGeometry(const FbxDeformer* deformer, const FbxGeometry* except)
{
    // A deformer's users are found among its destinations, the objects it is connected to; other
    // kinds of destination do not count as users.
    for (int32_t i = 0, n = deformer->DestinationObjectCount(); i < n; ++i) {
        FbxObject* o = deformer->DestinationObjectAt(i);
        if (o && o != except && o->Is<FbxGeometry>())
            return true;
    }
    return false;
}

// Returns a list of its own, so callers can connect, unlink or dispose deformers while walking it
// without the live connection indexes shifting under them.
FbxDynArray<FbxDeformer*> DeformersOf(const FbxGeometry& geometry)
{
    FbxDynArray<FbxDeformer*> list;
    for (int32_t i = 0, n = geometry.GetDeformerCount(); i < n; ++i)
        if (FbxDeformer* deformer = geometry.GetDeformer(i))
            list.Add(deformer);
    return list;
}

} // namespace

FbxObject* FbxGeometry::Clone(int32_t cloneType, FbxObject* container) const
{
    return Clone(cloneType, container, nullptr);
}

FbxObject* FbxGeometry::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const
{
    // Other clone types go to the parent class, without the map and without the deformer copies
    // made below.
    if (cloneType != FbxCloneReference)
        return ParentClass::Clone(cloneType, container);
    // The runtime class is used, so a clone made through a base pointer still has the class of the
    // real object.
    FbxObject* made = FbxCreateObjectOfClass(OwningManager(), RuntimeClassId(), Name(), container, nullptr);
    if (!made)
        return nullptr;
    if (!made->Is<FbxGeometry>()) {
        made->Dispose();
        return nullptr;
    }
    auto* clone = static_cast<FbxGeometry*>(made);
    // The flag is up just while Copy runs and is down again before the first deformer is attached.
    clone->SetFlags(FbxObjectFlagCloning, true);
    clone->Copy(*this);
    clone->SetFlags(FbxObjectFlagCloning, false);
    for (FbxDeformer* deformer : DeformersOf(*this)) {
        FbxObject* copied = deformer->Clone(FbxCloneReference, container, map);
        if (!copied)
            continue;
        if (!copied->Is<FbxDeformer>() || clone->AddDeformer(static_cast<FbxDeformer*>(copied)) < 0) {
            copied->Dispose();
            continue;
        }
        // Recorded last, so the map gets no entry for a copy that was disposed above.
        FbxDeformer::RecordClone(map, deformer, copied);
    }
    return clone;
}

void FbxGeometry::ReplaceDeformersWithClonesOf(const FbxGeometry& source)
{
    // Both lists are taken first: the source may share deformers with this geometry.
    const FbxDynArray<FbxDeformer*> mine = DeformersOf(*this);
    const FbxDynArray<FbxDeformer*> theirs = DeformersOf(source);
    for (FbxDeformer* deformer : mine) {
        // The link is cut before users are counted, and a deformer that cannot be unlinked is left
        // alone, neither disposed nor changed.
        if (!RootProperty().UnlinkSource(deformer))
            continue;
        // A deformer another geometry (the source included) still uses stays alive.
        if (!UsedByAnotherGeometry(deformer, this))
            deformer->Dispose();
    }
    for (FbxDeformer* deformer : theirs) {
        FbxObject* copied = deformer->Clone(FbxCloneReference);
        if (!copied)
            continue;
        if (!copied->Is<FbxDeformer>() || AddDeformer(static_cast<FbxDeformer*>(copied)) < 0)
            copied->Dispose();
    }
}
