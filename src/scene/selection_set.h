#pragma once
// FbxSelectionSet: a collection of selection nodes (parts of objects) and whole objects.

#include "foundation/dyn_array.h"
#include "object/property_ref.h"
#include "scene/collection.h"

class FbxSelectionNode;

class FbxSelectionSet : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxSelectionSet, FbxCollection)
public:
    void ConstructProperties(bool forTemplate) override;

    // The index arrays of the object's selection node (the object itself when it is one, else
    // its first selection-node destination) copied into out; out stays as it was when there is
    // no such node.
    static void VertexIndices(FbxObject* object, FbxDynArray<int32_t>& out);
    static void EdgeIndices(FbxObject* object, FbxDynArray<int32_t>& out);
    static void PolygonIndices(FbxObject* object, FbxDynArray<int32_t>& out);

    // Appends the set's sources in connection order: selection nodes to nodes, the rest to
    // objects.
    void GetMembers(FbxDynArray<FbxSelectionNode*>& nodes, FbxDynArray<FbxObject*>& objects) const;

    FbxPropertyT<FbxText> SelectionSetAnnotation;

protected:
    FbxSelectionSet(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
