// "Document", "Collection" and "SelectionNode" records: the few fields around their property
// block. Membership (what a set or collection holds, which node a selection stands for) comes
// from the connections.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "scene/selection_node.h"

bool Fbx6FileReader::ReadDocumentObject(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    return true;
}

bool Fbx6FileReader::ReadCollection(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    return true;
}

bool Fbx6FileReader::ReadSelectionSet(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kCollection, 100);
    (void)ReadObjectProperties(object, s, true);
    // The count is informative only: the members are those of the connections.
    (void)s->ReadIntField(fbx6::kNbSelectionNodes, 0);
    return true;
}

bool Fbx6FileReader::ReadSelectionNode(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kSelectionNode, 100);
    (void)ReadObjectProperties(object, s, true);
    if (!object || !object->Is<FbxSelectionNode>())
        return true;
    auto* node = static_cast<FbxSelectionNode*>(object);
    // The selected object comes with the connections.
    (void)s->ReadStringField(fbx6::kNode, "");
    node->isTheNodeInSet = s->ReadBoolField(fbx6::kIsTheNodeInSet, false);
    struct IndexList {
        const char* field;
        FbxDynArray<int32_t>* list;
    };
    const IndexList lists[] = {
        {fbx6::kVertexIndexArray, &node->vertexIndexArray},
        {fbx6::kEdgeIndexArray, &node->edgeIndexArray},
        {fbx6::kPolygonIndexArray, &node->polygonIndexArray},
    };
    for (const IndexList& l : lists) {
        if (!s->FindField(l.field))
            continue;
        // One value per index, each already in the parsed record: the count is bounded by it.
        for (int32_t i = 0, n = s->ValueCount(); i < n; ++i)
            l.list->Add(s->ReadIntValue());
        s->EndField();
    }
    return true;
}
