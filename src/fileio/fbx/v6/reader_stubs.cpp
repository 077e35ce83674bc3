// Placeholders for the object records, connections, property blocks, templates and renaming of
// the FBX 6 reader; each goes as its real reader lands.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "manager/manager.h"
#include "object/object.h"

bool Fbx6FileReader::ReadConnections(FbxDocument*)
{
    return true;
}
