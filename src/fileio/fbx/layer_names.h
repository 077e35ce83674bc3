#pragma once
// Texts and orders that the FBX 6 and FBX 7 writers share: layered-texture blend-mode names,
// layer-element mapping- and reference-mode names, and the instance depth by which instance
// sources are written before the objects that instance them.

#include <cstdint>

class FbxObject;

// Modes outside the table give "Normal". "Screen" and "Hardlight" end in a tab: readers compare
// against exactly these texts.
const char* BlendModeName(int32_t mode);
// Modes outside the table give "NoMappingInformation".
const char* MappingModeName(int32_t mode);
// "Direct", "Index", "IndexToDirect"; modes outside the table give "Direct".
const char* ReferenceModeName(int32_t mode);
// The length of the object's instance chain: 0 for null or an object that instances nothing.
int32_t GetParentDepth(const FbxObject* object);
