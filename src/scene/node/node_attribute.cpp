/*
 * Defines the color property of node attributes, finds the nodes carrying an attribute among the
 * root property's destinations, and creates and frees type-flag text lists.
 */
#include "scene/node/node_attribute.h"

#include "foundation/text_list.h"
#include "object/object_filter.h"
#include "scene/node/node.h"
#include "scene/property_table_builder.h"

#include <new>

FBX_OBJECT_IMPLEMENT(FbxNodeAttribute);

namespace {

const FbxPropertyRow kRows[] = {
    {"Color", -1, FbxDataTypeIndex::Color, FbxPropertyDefaultKind::Vector, {0.8, 0.8, 0.8},
     nullptr, FbxPropertyFlags::FlagClassDefined, nullptr},
};

} // namespace

void FbxNodeAttribute::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[1];
    // The count 1 has to agree with both kRows and refs; a new row needs all three changed.
    FbxBuildProperties(this, kRows, 1, forTemplate, refs);
    color = FbxPropertyT<FbxDouble3>(refs[0]);
}

int32_t FbxNodeAttribute::GetNodeCount() const
{
    return RootProperty().DestinationObjectCount(FbxObjectFilter::ByClass(FbxNode::ClassId));
}

FbxNode* FbxNodeAttribute::GetNode(int32_t index) const
{
    // Index counts node destinations only: with two nodes, 0 and 1 pass and 2 gives null.
    if (index < 0 || index >= GetNodeCount())
        return nullptr;
    FbxObject* object = RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxNode::ClassId), index);
    return object && object->Is<FbxNode>() ? static_cast<FbxNode*>(object) : nullptr;
}

FbxTextList* FbxNewTypeFlags(const char* const* texts, int32_t count)
{
    void* block = FbxMemAlloc(sizeof(FbxTextList));
    if (!block)
        return nullptr;
    auto* list = new (block) FbxTextList();
    // Null texts or a count of zero or less gives an empty list, not null.
    for (int32_t i = 0; texts && i < count; ++i)
        list->Add(texts[i]);
    return list;
}

void FbxFreeTypeFlags(FbxTextList* list)
{
    if (!list)
        return;
    // The list was built by placement new in an FbxMemAlloc block, so it is destroyed by hand
    // before FbxMemFree; delete would not match.
    list->~FbxTextList();
    FbxMemFree(list);
}
