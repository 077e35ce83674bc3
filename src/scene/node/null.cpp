/*
 * Gives a node attribute its two properties, a size and a look. One row table describes both;
 * ConstructProperties builds them from it and binds the members, which Reset then writes through.
 */
#include "scene/node/null.h"

#include "scene/property_table_builder.h"

FBX_OBJECT_IMPLEMENT(FbxNull);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// Indexes both kRows and the refs array, so the order here must match the order of the table rows.
enum Row : int32_t { Size, Look, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"Size", -1, Type::Number, Kind::Number, {FbxNull::sDefaultSize}, nullptr, kMember, nullptr},
    {"Look", -1, Type::Enum, Kind::Enum, {FbxNull::eCross}, nullptr, kMember, "None|Cross"},
};

} // namespace

void FbxNull::ConstructProperties(bool forTemplate)
{
    FbxNodeAttribute::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    size = FbxPropertyT<double>(refs[Size]);
    look = FbxPropertyT<int32_t>(refs[Look]);
}

void FbxNull::Construct(const FbxObject* source)
{
    FbxNodeAttribute::Construct(source);
    if (!source)
        Reset();
}

void FbxNull::Reset()
{
    size.Set(sDefaultSize);
    look.Set(eCross);
}

FbxObject& FbxNull::Copy(const FbxObject& source)
{
    // A source of another class leaves this object as it was, without even a reset.
    if (!IsSameClassAs(&source))
        return *this;
    Reset();
    FbxNodeAttribute::Copy(source);
    return *this;
}

FbxTextList* FbxNull::GetTypeFlags() const
{
    const char* flags[] = {"Null"};
    return FbxNewTypeFlags(flags, 1);
}
