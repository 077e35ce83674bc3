#pragma once
// FbxBindingOperator: a binding table whose entries are the named inputs of a computed value,
// and the name of the binding function that combines them ("FunctionName"). An entry's
// destination name is the input's name as the function knows it; its source says where the
// value comes from: a property of the evaluated object ("FbxPropertyEntry"), a constant of the
// implementation that owns the operator ("FbxConstantEntry"), or another operator of that
// implementation, found by its "TargetName" ("FbxOperatorEntry").
//
// Operator chains come from files, so they may loop or run very deep: an operator met again
// while it is being evaluated, or a chain deeper than kMaxNesting, fails that evaluation.

#include "foundation/text.h"
#include "object/value_type.h"
#include "scene/shading/binding_table_base.h"

class BindingFunction;
class FbxImplementation;
class FbxScene;

class FbxBindingOperator : public FbxBindingTableBase {
    FBX_OBJECT_DECLARE(FbxBindingOperator, FbxBindingTableBase)
public:
    // Operator evaluations nested deeper than this fail.
    static constexpr int32_t kMaxNesting = 64;

    ~FbxBindingOperator() override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;

    // The operator's value for the object. On success the outputs hold a new value the caller
    // releases with FreeEvaluationResult. False when an argument is null, "FunctionName" names
    // no registered function, an input cannot be evaluated, or the evaluation loops or nests
    // too deep. "ConditionalOperator" and "SwitchOperator" may leave a value in the outputs
    // even when they answer false: start from a null value and always release it.
    bool Evaluate(FbxObject* object, FbxValueType* outType, void** outValue);
    // Input values from a wanted result, which is read by its own type code. With setObject
    // the results are written into the target's properties that the entries name (never into
    // constants). False where the function has no reverse form.
    bool ReverseEvaluate(FbxObject* target, FbxValueType inType, const void* inValue, void** outValue,
                         FbxValueType* outType, bool setObject, int32_t index);
    // Releases a value from Evaluate or ReverseEvaluate; false for a null value.
    static bool FreeEvaluationResult(FbxValueType type, void* value);

    // The value of this operator's first entry whose destination name is entryName.
    bool EvaluateEntry(FbxObject* object, const char* entryName, FbxValueType* outType, void** outValue);
    // The object's property that a property entry (by destination name) designates; out is left
    // unchanged when there is none.
    bool GetEntryProperty(FbxObject* object, const char* entryName, FbxPropertyRef& out) const;
    // The index-th implementation this operator is a source of; null when none.
    FbxImplementation* GetImplementation(int32_t index = 0) const;
    // Looks the function up by "FunctionName" (once: a later change of the name keeps it).
    void InstantiateFunction();

    FbxPropertyT<FbxText> FunctionName;
    FbxPropertyT<FbxText> TargetName;

protected:
    FbxBindingOperator(FbxSdkManager* manager, const char* name) : FbxBindingTableBase(manager, name) {}

private:
    bool EnsureFunction();

    BindingFunction* function_ = nullptr;
    bool evaluating_ = false;
};

// The object as an implementation, or null.
FbxImplementation* AsImplementation(FbxObject* object);
// The index-th scene among the object's destinations; null when none.
FbxScene* ObjectDestinationScene(const FbxObject* object, int32_t index = 0);
