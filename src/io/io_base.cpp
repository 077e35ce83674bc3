#include "io/io_base.h"

FBX_OBJECT_IMPLEMENT(FbxIOBase);
