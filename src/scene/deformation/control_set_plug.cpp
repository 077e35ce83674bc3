#include "scene/deformation/control_set_plug.h"

FBX_OBJECT_IMPLEMENT(FbxControlSetPlug);
