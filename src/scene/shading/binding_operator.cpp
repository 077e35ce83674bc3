/*
 * Computes an operator's value by running the binding function that its function name selects.
 * Evaluate finds the function on first use, marks the operator as busy and passes the operator
 * itself to the function. EvaluateEntry resolves a named input to a property of the object, a
 * constant, or the result of another operator, which leads back into Evaluate. Busy flags on the
 * operators and one nesting count per thread end loops and overlong chains. Values travel as a
 * type code with an allocated buffer, which the receiver must release.
 */
#include "scene/shading/binding_operator.h"

#include "foundation/memory.h"
#include "object/object_filter.h"
#include "object/property_type.h"
#include "scene/property_table_builder.h"
#include "scene/scene.h"
#include "scene/shading/binding_function.h"
#include "scene/shading/implementation.h"

FBX_OBJECT_IMPLEMENT(FbxBindingOperator);

namespace {

enum Row : int32_t { Function, Target, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"FunctionName", -1, FbxDataTypeIndex::KString, FbxPropertyDefaultKind::Text, {}, "",
     FbxPropertyFlags::FlagClassDefined, nullptr},
    {"TargetName", -1, FbxDataTypeIndex::KString, FbxPropertyDefaultKind::Text, {}, "",
     FbxPropertyFlags::FlagClassDefined, nullptr},
};

// Operator evaluations in progress on this thread, outermost first.
thread_local int32_t gNesting = 0;

// Marks an operator as being evaluated for the guard's lifetime; Entered() is false when the
// operator is already being evaluated (a loop) or the chain is too deep.
class NestingGuard {
public:
    explicit NestingGuard(bool& evaluating) : evaluating_(evaluating)
    {
        // With a limit of 64, the 64th nested evaluation sees a count of 63 and enters, while the
        // 65th sees 64 and is refused.
        entered_ = !evaluating_ && gNesting < FbxBindingOperator::kMaxNesting;
        if (entered_) {
            evaluating_ = true;
            ++gNesting;
        }
    }
    ~NestingGuard()
    {
        // A refused guard changed nothing and must undo nothing: clearing the flag here would
        // unlock an operator that an outer guard still holds.
        if (entered_) {
            evaluating_ = false;
            --gNesting;
        }
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool Entered() const { return entered_; }

private:
    bool& evaluating_;
    bool entered_;
};

// The property's value as a new binding value; false for a missing property or a reference.
bool ReadProperty(const FbxPropertyRef& property, FbxValueType* outType, void** outValue)
{
    if (!property.IsValid() || property.GetDataType() == FbxBuiltinDataType(FbxDataTypeIndex::Reference))
        return false;
    FbxValueType type = property.GetValueType();
    // The buffer belongs to this function until the read succeeds; after that the caller owns it.
    // The outputs are written last, so a failed read leaves them as they were.
    void* value = TypeValueAllocate(type);
    if (!value)
        return false;
    if (!property.GetValue(value, type)) {
        TypeValueDestroy(type, value);
        return false;
    }
    *outType = type;
    *outValue = value;
    return true;
}

} // namespace

FbxBindingOperator::~FbxBindingOperator()
{
    FbxDelete(function_);
}

void FbxBindingOperator::Construct(const FbxObject* source)
{
    FbxBindingTableBase::Construct(source);
    function_ = nullptr;
}

void FbxBindingOperator::ConstructProperties(bool forTemplate)
{
    FbxBindingTableBase::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    FunctionName = FbxPropertyT<FbxText>(refs[Function]);
    TargetName = FbxPropertyT<FbxText>(refs[Target]);
}

void FbxBindingOperator::Destruct(bool recursive)
{
    FbxDelete(function_);
    // Cleared so that the destructor does not delete the same function a second time.
    function_ = nullptr;
    FbxBindingTableBase::Destruct(recursive);
}

void FbxBindingOperator::InstantiateFunction()
{
    FbxText name = FunctionName.Get();
    if (const BindingFunctionCreator* creator = BindingFunctionRegistry::Find(name.CStr()))
        function_ = creator->Create();
}

bool FbxBindingOperator::EnsureFunction()
{
    // A failed lookup is not remembered: the pointer stays null and the next evaluation tries
    // again, so a function name set later still takes effect.
    if (!function_)
        InstantiateFunction();
    return function_ != nullptr;
}

bool FbxBindingOperator::Evaluate(FbxObject* object, FbxValueType* outType, void** outValue)
{
    if (!object || !outType || !outValue)
        return false;
    if (!EnsureFunction())
        return false;
    NestingGuard guard(evaluating_);
    return guard.Entered() && function_->Evaluate(this, object, outType, outValue);
}

bool FbxBindingOperator::ReverseEvaluate(FbxObject* target, FbxValueType inType, const void* inValue,
                                         void** outValue, FbxValueType* outType, bool setObject, int32_t index)
{
    if (!target || !inValue)
        return false;
    if (!EnsureFunction())
        return false;
    // Shares its flag with Evaluate, so an operator cannot be reversed while it is being
    // evaluated, nor the other way round.
    NestingGuard guard(evaluating_);
    return guard.Entered() &&
           function_->ReverseEvaluate(this, target, inType, inValue, outValue, outType, setObject, index);
}

bool FbxBindingOperator::FreeEvaluationResult(FbxValueType type, void* value)
{
    if (!value)
        return false;
    // The type must be the one returned with the value, because the value is destroyed according
    // to it.
    return TypeValueDestroy(type, value);
}

bool FbxBindingOperator::EvaluateEntry(FbxObject* object, const char* entryName, FbxValueType* outType,
                                       void** outValue)
{
    if (!object || !outType || !outValue)
        return false;
    const BindingEntry* entry = GetEntryForDestination(entryName);
    if (!entry)
        return false;
    const char* sourceType = entry->GetEntryType(true);
    if (FbxText::Cmp(sourceType, kFbxPropertyEntry) == 0)
        return ReadProperty(object->FindPropertyHierarchical(entry->GetSourceName()), outType, outValue);

    const bool isOperator = FbxText::Cmp(sourceType, kFbxOperatorEntry) == 0;
    if (!isOperator && FbxText::Cmp(sourceType, kFbxConstantEntry) != 0)
        return false;
    // Constants and other operators are both reached through the first implementation, so an
    // operator connected to none can read property entries only.
    FbxImplementation* implementation = GetImplementation(0);
    if (!implementation)
        return false;
    // The source name is copied: evaluating another operator may run code that appends to
    // this table and moves its entries.
    FbxText sourceName(entry->GetSourceName());
    if (isOperator) {
        // If A reads B and B reads A, the second Evaluate of A finds its flag still set and
        // returns false instead of recursing without end.
        FbxBindingOperator* other = implementation->GetOperatorByTargetName(sourceName.CStr());
        return other && other->Evaluate(object, outType, outValue);
    }
    return ReadProperty(implementation->GetConstants().FindHierarchical(sourceName.CStr()), outType, outValue);
}

bool FbxBindingOperator::GetEntryProperty(FbxObject* object, const char* entryName, FbxPropertyRef& out) const
{
    if (!object)
        return false;
    const BindingEntry* entry = GetEntryForDestination(entryName);
    if (!entry || FbxText::Cmp(entry->GetEntryType(true), kFbxPropertyEntry) != 0)
        return false;
    // Accepts the same properties as ReadProperty, but hands out the property itself instead of a
    // copy of its value.
    FbxPropertyRef property = object->FindPropertyHierarchical(entry->GetSourceName());
    if (!property.IsValid() || property.GetDataType() == FbxBuiltinDataType(FbxDataTypeIndex::Reference))
        return false;
    out = property;
    return true;
}

FbxImplementation* FbxBindingOperator::GetImplementation(int32_t index) const
{
    return AsImplementation(
        RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxImplementation::ClassId), index));
}

FbxImplementation* AsImplementation(FbxObject* object)
{
    // The class check makes the cast valid, and a null object, as from an index with no match,
    // stays null.
    return object && object->Is<FbxImplementation>() ? static_cast<FbxImplementation*>(object) : nullptr;
}

FbxScene* ObjectDestinationScene(const FbxObject* object, int32_t index)
{
    if (!object)
        return nullptr;
    FbxObject* scene = object->RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxScene::ClassId), index);
    return scene && scene->Is<FbxScene>() ? static_cast<FbxScene*>(scene) : nullptr;
}
