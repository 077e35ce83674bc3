/*
 * Gives a binding table its eight text properties: the target's name and type, and an absolute
 * URL, a relative URL and a tag for both the code and the description. ConstructProperties lets
 * the base make its properties first, builds the rows in table order and then ties each member to
 * its property through the row index.
 */
#include "scene/shading/binding_table.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxBindingTable);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;

// Construction order (property ids follow it); the members keep the Desc group first.
enum Row : int32_t { NameRow, TypeRow, CodeAbs, CodeRel, CodeTag, DescAbs, DescRel, DescTag, RowCount };

// The rows must stand in the order of Row: they all hold text, so a swapped pair would bind to the
// wrong members without an error.
const FbxPropertyRow kRows[RowCount] = {
    {"TargetName", -1, Type::KString, Kind::Text, {}, "", kPlain, nullptr},
    {"TargetType", -1, Type::KString, Kind::Text, {}, "", kPlain, nullptr},
    {"CodeAbsoluteURL", -1, Type::XRefUrl, Kind::Text, {}, "", kPlain, nullptr},
    {"CodeRelativeURL", -1, Type::XRefUrl, Kind::Text, {}, "", kPlain, nullptr},
    {"CodeTAG", -1, Type::KString, Kind::Text, {}, "shader", kPlain, nullptr},
    {"DescAbsoluteURL", -1, Type::XRefUrl, Kind::Text, {}, "", kPlain, nullptr},
    {"DescRelativeURL", -1, Type::XRefUrl, Kind::Text, {}, "", kPlain, nullptr},
    {"DescTAG", -1, Type::KString, Kind::Text, {}, "shader", kPlain, nullptr},
};

} // namespace

void FbxBindingTable::ConstructProperties(bool forTemplate)
{
    FbxBindingTableBase::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    TargetName = FbxPropertyT<FbxText>(refs[NameRow]);
    TargetType = FbxPropertyT<FbxText>(refs[TypeRow]);
    // Binding goes by row index, not by position: DescRelativeURL comes first in its group here
    // but is row 6.
    DescRelativeURL = FbxPropertyT<FbxText>(refs[DescRel]);
    DescAbsoluteURL = FbxPropertyT<FbxText>(refs[DescAbs]);
    DescTAG = FbxPropertyT<FbxText>(refs[DescTag]);
    CodeRelativeURL = FbxPropertyT<FbxText>(refs[CodeRel]);
    CodeAbsoluteURL = FbxPropertyT<FbxText>(refs[CodeAbs]);
    CodeTAG = FbxPropertyT<FbxText>(refs[CodeTag]);
}
