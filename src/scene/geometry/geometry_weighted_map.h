#pragma once
// FbxGeometryWeightedMap: relates the control points of a source geometry (connected as its
// source) to those of a destination geometry (connected as its destination) through a private
// copy of a weighted mapping.

#include "object/object.h"

class FbxGeometry;
class FbxWeightedMapping;

class FbxGeometryWeightedMap : public FbxObject {
    FBX_OBJECT_DECLARE(FbxGeometryWeightedMap, FbxObject)
public:
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

    // Replaces the held mapping by a copy of mapping (null: no mapping). False when the copy
    // cannot be made; the map then holds none.
    bool SetValues(const FbxWeightedMapping* mapping);
    // Takes ownership of mapping (allocated with new), in place of the held one.
    void AdoptValues(FbxWeightedMapping* mapping);
    FbxWeightedMapping* GetValues() const { return mapping_; }
    FbxGeometry* GetSourceGeometry() const;
    FbxGeometry* GetDestinationGeometry() const;

protected:
    FbxGeometryWeightedMap(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    ~FbxGeometryWeightedMap() override;

private:
    void DropMapping();

    FbxWeightedMapping* mapping_ = nullptr;
};
