#pragma once
// FbxBindingOperator: a binding table whose entries are the inputs of a computed value. Its
// properties name the operator function and its target; evaluation comes with the binding
// operators' own work.

#include "foundation/text.h"
#include "scene/shading/binding_table_base.h"

class FbxBindingOperator : public FbxBindingTableBase {
    FBX_OBJECT_DECLARE(FbxBindingOperator, FbxBindingTableBase)
public:
    void ConstructProperties(bool forTemplate) override;

    FbxPropertyT<FbxText> FunctionName;
    FbxPropertyT<FbxText> TargetName;

protected:
    FbxBindingOperator(FbxSdkManager* manager, const char* name) : FbxBindingTableBase(manager, name) {}
};
