#include "scene/document_info.h"

FBX_OBJECT_IMPLEMENT(FbxDocumentInfo);
