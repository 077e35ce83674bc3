/*
 * Builds the properties of an implementation and creates, links and finds its binding tables and
 * operators. The object keeps no list of its own: AddNewTable and AddNewBindingOperator connect
 * what they make as a source, and the counts and searches query those connections by class.
 * Searches by text compare a property of each connected object, not the object's name. Names are
 * numbered from two counters that all implementations in the process share.
 */
#include "scene/shading/implementation.h"

#include "object/object_filter.h"
#include "scene/document.h"
#include "scene/property_table_builder.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"

#include <charconv>
#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxImplementation);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;
// Used both to build the compound and to find it again in GetConstants, so the two cannot drift
// apart.
constexpr const char* kConstants = "Constants";

enum Row : int32_t { Language, LanguageVersion, Api, ApiVersion, RootBinding, ConstantsRow, RowCount };

// The order must match Row, since ConstructProperties picks each property by its row index.
const FbxPropertyRow kRows[RowCount] = {
    {"ShaderLanguage", -1, Type::KString, Kind::Text, {}, "MentalRaySL", kPlain, nullptr},
    {"ShaderLanguageVersion", -1, Type::KString, Kind::Text, {}, "", kPlain, nullptr},
    {"RenderAPI", -1, Type::KString, Kind::Text, {}, "MentalRay", kPlain, nullptr},
    {"RenderAPIVersion", -1, Type::KString, Kind::Text, {}, "", kPlain, nullptr},
    {"RootBindingName", -1, Type::KString, Kind::Text, {}, "", kPlain, nullptr},
    {kConstants, -1, Type::Compound, Kind::None, {}, nullptr, 0, nullptr},
};

// Process-wide: names stay unique while a manager lives; the last manager's tear-down restarts
// them.
uint32_t gTableCounter = 1;
// Separate from the table counter, so a table and an operator for the same target can carry the
// same number.
uint32_t gOperatorCounter = 1;

// Joins base and number with a space: "Phong" and 3 give "Phong 3". A null base counts as empty
// text, leaving the space and the number.
FbxText NumberedName(const char* base, uint32_t n)
{
    // The largest 32-bit number, 4294967295, has 10 digits, so 16 characters suffice and the
    // conversion needs no error check. to_chars writes no terminating zero, which is why the
    // length is passed on below.
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, n);
    FbxText name(base ? base : "");
    name += " ";
    name += FbxText(digits, size_t(result.ptr - digits));
    return name;
}

template <class T>
T* SourceAt(const FbxObject* object, int32_t index)
{
    FbxObject* source = object->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(T::ClassId), index);
    return source && source->Is<T>() ? static_cast<T*>(source) : nullptr;
}

// Returns the first connected T, in connection order, whose given text property equals the text
// exactly, case included. The property is passed as a pointer to member, so one search serves
// table names, table types and operator names.
template <class T>
T* FindByText(const FbxObject* object, FbxPropertyT<FbxText> T::*property, const char* text)
{
    if (!text)
        return nullptr;
    int32_t count = object->RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(T::ClassId));
    for (int32_t i = 0; i < count; ++i) {
        T* source = SourceAt<T>(object, i);
        if (source && std::strcmp((source->*property).Get().CStr(), text) == 0)
            return source;
    }
    return nullptr;
}

} // namespace

void FbxImplementation::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    // The compound of constants is built here too but gets no member; GetConstants looks it up by
    // name.
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    ShaderLanguage = FbxPropertyT<FbxText>(refs[Language]);
    ShaderLanguageVersion = FbxPropertyT<FbxText>(refs[LanguageVersion]);
    RenderAPI = FbxPropertyT<FbxText>(refs[Api]);
    RenderAPIVersion = FbxPropertyT<FbxText>(refs[ApiVersion]);
    RootBindingName = FbxPropertyT<FbxText>(refs[RootBinding]);
}

FbxPropertyRef FbxImplementation::GetConstants() const
{
    return FindProperty(kConstants);
}

FbxBindingTable* FbxImplementation::AddNewTable(const char* targetName, const char* targetType)
{
    // The number is used up even when the table cannot be made, so gaps in the numbering are
    // normal.
    FbxText name = NumberedName(targetName, gTableCounter++);
    FbxDocument* document = GetDocument();
    FbxBindingTable* table = document ? FbxBindingTable::Create(document, name.CStr())
                                      : FbxBindingTable::Create(OwningManager(), name.CStr());
    if (!table)
        return nullptr;
    table->TargetName.Set(FbxText(targetName ? targetName : ""));
    table->TargetType.Set(FbxText(targetType ? targetType : ""));
    // This link is what makes the table visible to GetTableCount, GetTable and the searches; the
    // texts are already set by then.
    RootProperty().LinkSource(table);
    return table;
}

FbxBindingTable* FbxImplementation::GetRootTable() const
{
    return GetTableByTargetName(RootBindingName.Get().CStr());
}

int32_t FbxImplementation::GetTableCount() const
{
    return RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxBindingTable::ClassId));
}

FbxBindingTable* FbxImplementation::GetTable(int32_t index) const
{
    // Rejects a negative or too large index before the connections are asked.
    if (index < 0 || index >= GetTableCount())
        return nullptr;
    return SourceAt<FbxBindingTable>(this, index);
}

FbxBindingTable* FbxImplementation::GetTableByTargetName(const char* name) const
{
    return FindByText(this, &FbxBindingTable::TargetName, name);
}

FbxBindingTable* FbxImplementation::GetTableByTargetType(const char* type) const
{
    return FindByText(this, &FbxBindingTable::TargetType, type);
}

FbxBindingOperator* FbxImplementation::AddNewBindingOperator(const char* targetName, const char* functionName)
{
    FbxText name = NumberedName(targetName, gOperatorCounter++);
    // Unlike a table, an operator is made on the manager even when the implementation has a
    // document.
    FbxBindingOperator* op = FbxBindingOperator::Create(OwningManager(), name.CStr());
    if (!op)
        return nullptr;
    op->FunctionName.Set(FbxText(functionName ? functionName : ""));
    op->TargetName.Set(FbxText(targetName ? targetName : ""));
    RootProperty().LinkSource(op);
    return op;
}

void FbxImplementation::ResetNameCounters()
{
    // Restarting while earlier objects are still alive could repeat a name: the next table for
    // "Phong" would again be "Phong 1".
    gTableCounter = 1;
    gOperatorCounter = 1;
}

int32_t FbxImplementation::GetBindingOperatorCount() const
{
    return RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxBindingOperator::ClassId));
}

FbxBindingOperator* FbxImplementation::GetOperatorByTargetName(const char* name) const
{
    // Operator entries are resolved through this search in FbxBindingOperator::EvaluateEntry, so
    // when two operators share a target name, the first one connected supplies the value.
    return FindByText(this, &FbxBindingOperator::TargetName, name);
}
