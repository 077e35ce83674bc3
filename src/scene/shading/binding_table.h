#pragma once
// FbxBindingTable: says how a shader's parameters are fed from the scene. Its properties name the
// target shader and locate the shader's description and code files; the entries (from
// FbxBindingTableBase) map the shader's parameters onto their sources.

#include "foundation/text.h"
#include "scene/shading/binding_table_base.h"
#include "scene/shading/names_as_read.h"

class FbxBindingTable : public FbxBindingTableBase {
    FBX_OBJECT_DECLARE(FbxBindingTable, FbxBindingTableBase)
public:
    void ConstructProperties(bool forTemplate) override;

    FbxPropertyT<FbxText> TargetName;
    FbxPropertyT<FbxText> TargetType;
    FbxPropertyT<FbxText> DescRelativeURL;
    FbxPropertyT<FbxText> DescAbsoluteURL;
    FbxPropertyT<FbxText> DescTAG;
    FbxPropertyT<FbxText> CodeRelativeURL;
    FbxPropertyT<FbxText> CodeAbsoluteURL;
    FbxPropertyT<FbxText> CodeTAG;
    // What a read found for "DescAbsoluteURL" and "DescRelativeURL".
    FbxNamesAsRead namesAsRead;
    // Where a read put the only copy of the one description file, in a private folder that goes
    // with the manager, while the Desc names stay the file's: the video made for the table
    // embeds it from there.
    FbxText privateCopy;

protected:
    FbxBindingTable(FbxSdkManager* manager, const char* name) : FbxBindingTableBase(manager, name) {}
};
