#include "scene/processor_xref_copy_user_library.h"

FBX_OBJECT_IMPLEMENT(FbxProcessorXRefCopyUserLibrary);
