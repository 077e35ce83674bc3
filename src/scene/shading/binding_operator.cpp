#include "scene/shading/binding_operator.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxBindingOperator);

namespace {

enum Row : int32_t { Function, Target, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"FunctionName", -1, FbxDataTypeIndex::KString, FbxPropertyDefaultKind::Text, {}, "",
     FbxPropertyFlags::FlagClassDefined, nullptr},
    {"TargetName", -1, FbxDataTypeIndex::KString, FbxPropertyDefaultKind::Text, {}, "",
     FbxPropertyFlags::FlagClassDefined, nullptr},
};

} // namespace

void FbxBindingOperator::ConstructProperties(bool forTemplate)
{
    FbxBindingTableBase::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    FunctionName = FbxPropertyT<FbxText>(refs[Function]);
    TargetName = FbxPropertyT<FbxText>(refs[Target]);
}
