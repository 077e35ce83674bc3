/*
 * Supplies the class implementation through the object macro, nothing more.
 */
#include "scene/object_meta_data.h"

FBX_OBJECT_IMPLEMENT(FbxObjectMetaData);
