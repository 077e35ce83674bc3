/*
 * Keeps a node's index arrays reachable by level number and ends its set membership when its
 * selected object is disconnected.
 */
#include "scene/selection_node.h"

#include "object/object_filter.h"
#include "scene/selection_set.h"

FBX_OBJECT_IMPLEMENT(FbxSelectionNode);

void FbxSelectionNode::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    isTheNodeInSet = false;
    // Cleared first, so a repeated call still leaves vertices at 0, edges at 1 and polygons at 2.
    subTypeSelectArray.Clear();
    subTypeSelectArray.Add(&vertexIndexArray);
    subTypeSelectArray.Add(&edgeIndexArray);
    subTypeSelectArray.Add(&polygonIndexArray);
}

bool FbxSelectionNode::SetSelectionObject(FbxObject* object)
{
    // Old sources go first, so that the new object becomes source 0, which SelectionObject reads.
    if (SourceObjectCount() > 0)
        RootProperty().UnlinkAllSources();
    return RootProperty().LinkSource(object);
}

bool FbxSelectionNode::ConnectNotify(const FbxConnectEvent& event)
{
    // Teardown of everything and sources owned by this node itself are left out.
    if (event.kind == FbxConnectEvent::DisconnectAfter && !FbxIsDestroyingAll() && event.destination &&
        event.source && *event.destination == RootProperty() && event.source->GetOwner() != this) {
        const FbxObjectFilter sets = FbxObjectFilter::ByClass(FbxSelectionSet::ClassId);
        if (FbxObject* set = RootProperty().DestinationObjectAt(sets, 0))
            DisconnectFromDestination(set);
    }
    return FbxObject::ConnectNotify(event);
}
