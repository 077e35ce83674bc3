#pragma once
// The class of an object record's FBX type and sub-type, shared by the FBX 6 and FBX 7 readers:
// three legacy type names that name definition classes, the registered pairs, class names, and
// a class registered on the spot for pairs nothing knows.

#include "object/class_id.h"

class FbxSdkManager;

// Never invalid for a valid parent: an unknown pair registers the class type + "_" + subType,
// derived from parent (with its allocator), so the same pair finds it next time.
FbxClassId RemapLegacyTypeName(FbxSdkManager& manager, const char* type, const char* subType,
                               const FbxClassId& parent);
