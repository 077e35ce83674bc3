#pragma once
// What every reader reads at open into the import options, and checks against them: the model
// and device counts, the password of a protected file, and the take list ("Takes" with its
// "Take" records, their comments and time spans, and the option naming the current take). A take
// whose values sit in a take file beside the read file reads them from there.

#include "foundation/dyn_array.h"
#include "foundation/text.h"

class FbxFieldStream;
class FbxIOSettings;
class FbxReturnStatus;
class FbxTakeRecord;

// The path of an FBX import option: "Import|AdvOptGrp|FileFormat|Fbx|" and the name.
FbxText FbxImportFbxOption(const char* name);

// "Password_Enable", "Model_Count", "Template" (a model named "~fbxexport~") and "Device_Count"
// of the current block.
void FbxReadModelAndDeviceCounts(FbxFieldStream& s, FbxIOSettings& settings);

// The "Password" import option against a protected stream (the copy of the option is wiped).
// False, with "Wrong password" in the status, when it does not match; true for a stream without
// password.
bool FbxCheckImportPassword(FbxFieldStream& s, FbxIOSettings* settings, FbxReturnStatus& status);

// How the readers differ in opening a take's side file (opened as take_files.h says).
struct FbxTakeSideFiles {
    bool version7Mode; // the side file is read as an FBX 7 file
};

// Replaces takes (owned) by the list of the current block and sets "Current_Take_Name" to the
// "Current" take when it is listed, else to the first take (or "" for none).
void FbxReadTakeList(FbxFieldStream& s, FbxIOSettings* settings, FbxDynArray<FbxTakeRecord*>& takes,
                     const FbxTakeSideFiles& sideFiles);
