#pragma once
// FbxSelectionNode: the parts (vertices, edges, polygons) of one object that a selection set
// holds. The selected object is the one source of the node's root property; the node can also
// stand for the whole object ("IsTheNodeInSet").

#include "foundation/dyn_array.h"
#include "object/object.h"

class FbxSelectionNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxSelectionNode, FbxObject)
public:
    enum SubSelection : int32_t { eVertexLevel = 0, eEdgeLevel = 1, eFaceLevel = 2, eSubSelectionCount = 3 };

    void Construct(const FbxObject* source) override;
    // Losing the selected object takes the node out of its selection set.
    bool ConnectNotify(const FbxConnectEvent& event) override;

    // Replaces every source by the object; the result is that of the connection.
    bool SetSelectionObject(FbxObject* object);
    FbxObject* SelectionObject() const { return SourceObjectAt(0); }
    bool IsValid() const { return SourceObjectCount() > 0; }

    bool isTheNodeInSet = false;
    FbxDynArray<int32_t> vertexIndexArray;
    FbxDynArray<int32_t> edgeIndexArray;
    FbxDynArray<int32_t> polygonIndexArray;
    // The three arrays above, in the order of SubSelection.
    FbxDynArray<FbxDynArray<int32_t>*> subTypeSelectArray;

protected:
    FbxSelectionNode(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
