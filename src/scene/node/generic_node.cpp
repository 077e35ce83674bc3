/*
 * Supplies the type flags of a plain property-carrying object, one word.
 */
#include "scene/node/generic_node.h"

#include "scene/node/node_attribute.h"

FBX_OBJECT_IMPLEMENT(FbxGenericNode);

FbxTextList* FbxGenericNode::GetTypeFlags() const
{
    const char* flags[] = {"GenericNode"};
    return FbxNewTypeFlags(flags, 1);
}
