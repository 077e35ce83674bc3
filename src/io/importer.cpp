#include "io/importer.h"

FBX_OBJECT_IMPLEMENT(FbxImporter);
