#include "io/io_settings.h"

FBX_OBJECT_IMPLEMENT(FbxIOSettings);
