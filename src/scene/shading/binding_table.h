#pragma once
// FbxBindingTable: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/shading/binding_table_base.h"

class FbxBindingTable : public FbxBindingTableBase {
    FBX_OBJECT_DECLARE(FbxBindingTable, FbxBindingTableBase)
protected:
    FbxBindingTable(FbxSdkManager* manager, const char* name) : FbxBindingTableBase(manager, name) {}
};
