#pragma once
// FbxConstraint: ties one object (the constrained object) to source objects, each with a weight
// in percent. The library stores, copies, reads and writes constraints; it evaluates none. Each
// kind says which object property holds its constrained object and which its sources; the base
// answers "no kind, nothing constrained, no sources".
//
// Per-source weights live in dynamic "Number" properties named "<source name>.Weight", keyed by
// the source's current name: renaming a source leaves its weight behind under the old name.

#include "object/object.h"
#include "object/property_ref.h"

#include <cstdint>

class FbxConstraint : public FbxObject {
    FBX_OBJECT_DECLARE(FbxConstraint, FbxObject)
public:
    enum EConstraintType : int32_t {
        eUnknown = 0,
        ePosition = 1,
        eRotation = 2,
        eScale = 3,
        eParent = 4,
        eSingleChainIK = 5,
        eAim = 6,
        eCharacter = 7,
        eCustom = 8,
    };

    // Null for a null container or one without a manager; the constraint becomes its source.
    static FbxConstraint* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    virtual int32_t GetConstraintType() const { return eUnknown; }
    virtual FbxObject* GetConstrainedObject() const { return nullptr; }
    virtual int32_t GetConstraintSourceCount() const { return 0; }
    // Null for an index outside the sources.
    virtual FbxObject* GetConstraintSource(int32_t index) const;

    // Weight of a source in percent: 100 for a null object or one without a weight property.
    double GetSourceWeight(const FbxObject* object) const;
    // Creates or updates the source's weight property (animatable); a null object is ignored.
    void SetSourceWeight(FbxObject* object, double weight);

    // Member order: Weight, Active, Lock (created Active, Lock, Weight).
    FbxPropertyT<double> Weight; // percent, animatable
    FbxPropertyT<bool> Active;
    FbxPropertyT<bool> Lock;

protected:
    FbxConstraint(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

    // Object-valued properties hold their value as source connections.
    // Replaces every source of property by object; false for no object or a refused change.
    static bool SetObjectProperty(const FbxPropertyRef& property, FbxObject* object);
    // The first source of property, or null.
    static FbxObject* GetObjectProperty(const FbxPropertyRef& property);
    // Connects object as a further source of property, keeping the others. True when the object
    // is a source of the property afterwards (already connected included).
    static bool AddSourceTo(const FbxPropertyRef& property, FbxObject* object);
    static int32_t SourceCountOf(const FbxPropertyRef& property);
    // Null for an index outside [0, count).
    static FbxObject* SourceOf(const FbxPropertyRef& property, int32_t index);

    // "<current name of object><suffix>": the name of a per-source property.
    static FbxText SourcePropertyName(const FbxObject& object, const char* suffix);
    // The direct property of that exact name, or an invalid handle.
    FbxPropertyRef FindSourceProperty(const FbxObject& object, const char* suffix) const;
};
