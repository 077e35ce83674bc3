/*
 * Holds at most one heap-allocated mapping, either copied in by SetValues or taken over by
 * AdoptValues, and looks up the two linked geometries through the root property's connections
 * instead of storing pointers to them.
 */
#include "scene/geometry/geometry_weighted_map.h"

#include "geometry/conversion/weighted_mapping.h"
#include "object/object_filter.h"
#include "scene/geometry/geometry.h"

#include <new>

FBX_OBJECT_IMPLEMENT(FbxGeometryWeightedMap);

FbxGeometryWeightedMap::~FbxGeometryWeightedMap()
{
    DropMapping();
}

// Nulls the pointer after deleting, so that Destruct followed by the destructor frees the mapping
// only once.
void FbxGeometryWeightedMap::DropMapping()
{
    delete mapping_;
    mapping_ = nullptr;
}

void FbxGeometryWeightedMap::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    mapping_ = nullptr;
}

void FbxGeometryWeightedMap::Destruct(bool recursive)
{
    DropMapping();
    FbxObject::Destruct(recursive);
}

FbxObject& FbxGeometryWeightedMap::Copy(const FbxObject& source)
{
    if (&source == this)
        return *this;
    FbxObject::Copy(source);
    // The cast holds only for the same class; from any other source just the FbxObject part is
    // copied and the held mapping stays.
    if (source.GetClassId() == GetClassId())
        SetValues(static_cast<const FbxGeometryWeightedMap&>(source).mapping_);
    return *this;
}

bool FbxGeometryWeightedMap::SetValues(const FbxWeightedMapping* mapping)
{
    DropMapping();
    if (!mapping)
        return true;
    auto* copy = new (std::nothrow) FbxWeightedMapping();
    // The copy is stored only once all three steps succeed; otherwise the half-built one is freed
    // here.
    if (!copy || !copy->Init(mapping->GetElementCount(0), mapping->GetElementCount(1)) || !copy->CopyRelations(*mapping)) {
        delete copy;
        return false;
    }
    mapping_ = copy;
    return true;
}

void FbxGeometryWeightedMap::AdoptValues(FbxWeightedMapping* mapping)
{
    // Without this test, DropMapping would delete the very mapping being adopted.
    if (mapping == mapping_)
        return;
    DropMapping();
    mapping_ = mapping;
}

FbxGeometry* FbxGeometryWeightedMap::GetSourceGeometry() const
{
    return static_cast<FbxGeometry*>(RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxGeometry::ClassId), 0));
}

FbxGeometry* FbxGeometryWeightedMap::GetDestinationGeometry() const
{
    return static_cast<FbxGeometry*>(
        RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxGeometry::ClassId), 0));
}
