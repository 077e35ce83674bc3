// The media file-name pass of the FBX 6 reader, and its takes.
#include "fileio/fbx/v6/reader.h"

bool Fbx6FileReader::ResolveMediaFileNames(FbxDocument*) { return true; }
bool Fbx6FileReader::ReadTakes(FbxDocument*) { return true; }
