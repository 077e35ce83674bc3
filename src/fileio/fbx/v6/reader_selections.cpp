// "Document" and "Collection" records: the few fields around their property block. Membership
// (what a set or collection holds) comes from the connections. Selection nodes are read with the
// document records (reader_document.cpp).
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"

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
    (void)s->ReadIntField(fbx6::kSelNbSelectionNodes, 0);
    return true;
}
