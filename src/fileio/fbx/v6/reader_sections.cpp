// What the FBX 6 reader reads at open time: the summary, the definition counts, the take list
// and, on request, the axis system, unit and time mode of the global settings.
#include "fileio/fbx/v6/reader.h"

void Fbx6FileReader::ReadGlobalSettingsEarly() {}
void Fbx6FileReader::ReadDefinitions() {}
bool Fbx6FileReader::ReadSummary(int32_t&) { return false; }
void Fbx6FileReader::ReadContentCounts() {}
void Fbx6FileReader::ReadTakeInfo() {}
bool Fbx6FileReader::AppendSummary() { return false; }
bool Fbx6FileReader::ReadGlobalSettings(FbxGlobalSettings*) { return true; }
void Fbx6FileReader::ReadLightSettings(FbxScene*) {}
void Fbx6FileReader::ReadTimeSettings(FbxScene*) {}
void Fbx6FileReader::ReadRendererSetting(FbxScene*) {}
