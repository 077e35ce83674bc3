#include "fileio/fbx/v7/reader.h"

// ---- Post-read conversions ---------------------------------------------------------------------

void Fbx7FileReader::RunPostReadConversions(FbxDocument*)
{
}
