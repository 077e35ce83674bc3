/*
 * Reports "Marker" as the one type flag of this node attribute.
 */
#include "scene/node/optical_reference.h"

FBX_OBJECT_IMPLEMENT(FbxOpticalReference);

FbxTextList* FbxOpticalReference::GetTypeFlags() const
{
    const char* flags[] = {"Marker"};
    return FbxNewTypeFlags(flags, 1);
}
