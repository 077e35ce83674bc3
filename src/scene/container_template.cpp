#include "scene/container_template.h"

FBX_OBJECT_IMPLEMENT(FbxContainerTemplate);
