// Document-level reading of the FBX 6 reader: references, definitions and their templates,
// scene information, the camera switcher section and its index renumbering.
#include "fileio/fbx/v6/reader.h"

bool Fbx6FileReader::ReadReferences(FbxDocument*, ExternalReferenceList&) { return true; }
bool Fbx6FileReader::ReadObjectDefinitions(FbxDocument*, FbxDynArray<FbxText>&) { return true; }
FbxDocumentInfo* Fbx6FileReader::ReadSceneInfo(const char*) { return nullptr; }
FbxDocumentInfo* Fbx6FileReader::ReadSceneInfoField() { return nullptr; }
FbxThumbnail* Fbx6FileReader::ReadThumbnail() { return nullptr; }
void Fbx6FileReader::ReadSwitcherSection(FbxScene*) {}
void Fbx6FileReader::ReadCameraSwitcherNames(FbxCameraSwitcher*) {}
void Fbx6FileReader::RemapCameraSwitcherIndices(FbxScene*) {}
void Fbx6FileReader::WriteSceneInfo(FbxDocumentInfo*) {}
void Fbx6FileReader::WriteThumbnail(FbxThumbnail*) {}
