#include "scene/processor_xref_copy.h"

FBX_OBJECT_IMPLEMENT(FbxProcessorXRefCopy);
