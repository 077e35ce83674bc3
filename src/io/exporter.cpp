#include "io/exporter.h"

FBX_OBJECT_IMPLEMENT(FbxExporter);
