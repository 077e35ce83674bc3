#pragma once
// FbxConstraintParent: makes the constrained object ("Constrained object (Child)") follow its
// sources ("Source (Parent)") as if it were their child. Each source carries, besides its
// weight, a translation and a rotation offset in dynamic "Translation" properties named
// "<source name>.Offset T" and "<source name>.Offset R".
//
// Every per-source property is keyed by the source's current name, for the setters and the
// getters alike, so what was set under a name reads back under that name.

#include "foundation/vector.h"
#include "scene/deformation/constraint.h"

class FbxConstraintParent : public FbxConstraint {
    FBX_OBJECT_DECLARE(FbxConstraintParent, FbxConstraint)
public:
    static FbxConstraintParent* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;

    int32_t GetConstraintType() const override { return eParent; }
    FbxObject* GetConstrainedObject() const override;
    int32_t GetConstraintSourceCount() const override;
    FbxObject* GetConstraintSource(int32_t index) const override;

    // Writes the source's rotation offset (X, Y, Z) when the source has the offset property;
    // never creates it. A null source is ignored.
    virtual void SetRotationOffset(const FbxObject* source, const FbxVec4& offset);

    // Connects the object as a further source, sets its weight and gives it zero offsets. A null
    // object, or one that could not be connected, gets nothing.
    void AddConstraintSource(FbxObject* object, double weight = 100.0);
    // Makes the object the only constrained object; false for no object.
    bool SetConstrainedObject(FbxObject* object);

    // The same as SetRotationOffset for the translation offset.
    void SetTranslationOffset(const FbxObject* source, const FbxVec4& offset);
    // The source's offsets with W = 1; (0, 0, 0, 1) for a null source or one without offsets.
    FbxVec4 GetTranslationOffset(const FbxObject* source) const;
    FbxVec4 GetRotationOffset(const FbxObject* source) const;

    FbxPropertyT<bool> AffectTranslationX;
    FbxPropertyT<bool> AffectTranslationY;
    FbxPropertyT<bool> AffectTranslationZ;
    FbxPropertyT<bool> AffectRotationX;
    FbxPropertyT<bool> AffectRotationY;
    FbxPropertyT<bool> AffectRotationZ;
    FbxPropertyT<bool> AffectScalingX;
    FbxPropertyT<bool> AffectScalingY;
    FbxPropertyT<bool> AffectScalingZ;
    FbxPropertyRef ConstraintSources; // "Source (Parent)"
    FbxPropertyRef ConstrainedObject; // "Constrained object (Child)"

protected:
    FbxConstraintParent(FbxSdkManager* manager, const char* name) : FbxConstraint(manager, name) {}

private:
    void SetOffset(const FbxObject* source, const char* suffix, const FbxVec4& offset);
    FbxVec4 GetOffset(const FbxObject* source, const char* suffix) const;
};
