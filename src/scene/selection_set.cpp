/*
 * Sorts what a selection set holds into part selections and whole objects, and looks up index
 * arrays for a given object. The three lookups differ only in the level they pass on. They start
 * from the object and not from a set, so the node that answers may belong to another set or to
 * none.
 */
#include "scene/selection_set.h"

#include "object/object_filter.h"
#include "scene/property_table_builder.h"
#include "scene/selection_node.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxSelectionSet);

namespace {

const FbxPropertyRow kRows[1] = {
    {"SelectionSetAnnotation", -1, FbxDataTypeIndex::KString, FbxPropertyDefaultKind::Text, {}, "",
     FbxPropertyFlags::FlagClassDefined, nullptr},
};

// Compares the exact class name, so a class derived from the node under another name counts as a
// plain object. The object must not be null.
bool IsSelectionNode(const FbxObject* object)
{
    return std::strcmp(object->RuntimeClassId().GetName(), "FbxSelectionNode") == 0;
}

FbxSelectionNode* NodeOf(FbxObject* object)
{
    if (!object)
        return nullptr;
    if (IsSelectionNode(object))
        return static_cast<FbxSelectionNode*>(object);
    const FbxObjectFilter nodes = FbxObjectFilter::ByClass(FbxSelectionNode::ClassId);
    return static_cast<FbxSelectionNode*>(object->RootProperty().DestinationObjectAt(nodes, 0));
}

void CopyIndices(FbxObject* object, int32_t level, FbxDynArray<int32_t>& out)
{
    FbxSelectionNode* node = NodeOf(object);
    if (!node)
        return;
    // level must be 0 to 2, the slots that the node's Construct fills.
    const FbxDynArray<int32_t>& indices = *node->subTypeSelectArray[level];
    // A caller may pass the node's own array as out; copying it onto itself is skipped.
    if (&indices != &out)
        out = indices;
}

} // namespace

void FbxSelectionSet::ConstructProperties(bool forTemplate)
{
    FbxCollection::ConstructProperties(forTemplate);
    FbxPropertyRef ref;
    FbxBuildProperties(this, kRows, 1, forTemplate, &ref);
    SelectionSetAnnotation = FbxPropertyT<FbxText>(ref);
}

void FbxSelectionSet::VertexIndices(FbxObject* object, FbxDynArray<int32_t>& out)
{
    CopyIndices(object, FbxSelectionNode::eVertexLevel, out);
}

void FbxSelectionSet::EdgeIndices(FbxObject* object, FbxDynArray<int32_t>& out)
{
    CopyIndices(object, FbxSelectionNode::eEdgeLevel, out);
}

void FbxSelectionSet::PolygonIndices(FbxObject* object, FbxDynArray<int32_t>& out)
{
    CopyIndices(object, FbxSelectionNode::eFaceLevel, out);
}

// Neither array is cleared first, so results add up over calls. Sources in the order node, mesh,
// node add two entries to nodes and one to objects.
void FbxSelectionSet::GetMembers(FbxDynArray<FbxSelectionNode*>& nodes, FbxDynArray<FbxObject*>& objects) const
{
    for (int32_t i = 0; i < SourceObjectCount(); ++i) {
        FbxObject* source = SourceObjectAt(i);
        if (!source)
            continue;
        if (IsSelectionNode(source))
            nodes.Add(static_cast<FbxSelectionNode*>(source));
        else
            objects.Add(source);
    }
}
