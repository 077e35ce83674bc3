#include "scene/global_settings.h"

FBX_OBJECT_IMPLEMENT(FbxGlobalSettings);
