#pragma once
// FbxImplementation: how a material is realised for one shading language and render interface.
// It owns, as connected sources, the binding tables that map shader parameters onto scene
// properties and the binding operators that compute values; it finds both by target name. The
// compound "Constants" holds the constant values operators read.

#include "foundation/text.h"
#include "object/object.h"

class FbxBindingTable;
class FbxBindingOperator;

class FbxImplementation : public FbxObject {
    FBX_OBJECT_DECLARE(FbxImplementation, FbxObject)
public:
    void ConstructProperties(bool forTemplate) override;

    FbxPropertyRef GetConstants() const;

    // A new table named "<target name> <n>" (n from a process-wide counter), made in the
    // implementation's document when it has one; null when it cannot be made.
    FbxBindingTable* AddNewTable(const char* targetName, const char* targetType);
    // The table whose "TargetName" is "RootBindingName"; null when none.
    FbxBindingTable* GetRootTable() const;
    int32_t GetTableCount() const;
    FbxBindingTable* GetTable(int32_t index) const;
    FbxBindingTable* GetTableByTargetName(const char* name) const;
    FbxBindingTable* GetTableByTargetType(const char* type) const;

    // A new operator named "<target name> <n>" (its own counter), made on the manager.
    FbxBindingOperator* AddNewBindingOperator(const char* targetName, const char* functionName);
    int32_t GetBindingOperatorCount() const;
    // Restarts the table and operator numbering at 1 (the last manager's tear-down does it).
    static void ResetNameCounters();
    FbxBindingOperator* GetOperatorByTargetName(const char* name) const;

    FbxPropertyT<FbxText> ShaderLanguage;
    FbxPropertyT<FbxText> ShaderLanguageVersion;
    FbxPropertyT<FbxText> RenderAPI;
    FbxPropertyT<FbxText> RenderAPIVersion;
    FbxPropertyT<FbxText> RootBindingName;

protected:
    FbxImplementation(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
};
