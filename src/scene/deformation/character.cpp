#include "scene/deformation/character.h"

FBX_OBJECT_IMPLEMENT(FbxCharacter);
