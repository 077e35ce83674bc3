#pragma once
// Test reader and writer of a tiny text scene format, registered in place of the FBX entries
// (see toy_format.cpp for the format).

class FbxSdkManager;

void RegisterToyFormats(FbxSdkManager& manager);
