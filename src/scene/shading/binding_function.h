#pragma once
// Binding functions: the computations behind binding operators ("AddOp", "SwitchOperator",
// "SphericalToCartesian", ...), found by name in one process-wide registry.
//
// Values that pass between functions are pairs {value type code, value}: the value is made
// with TypeValueAllocate for its code and released with TypeValueDestroy. A value handed out
// through out parameters belongs to the caller (FbxBindingOperator::FreeEvaluationResult).
//
// The registry is filled when the manager registers the FbxBindingOperator class and emptied
// when the last manager tears down. It has no lock: registration happens on the thread that
// creates and destroys the managers.

#include "foundation/text.h"
#include "object/distance.h"
#include "object/value_type.h"

#include <cstdint>

class FbxBindingOperator;
class FbxObject;

class BindingFunction {
public:
    virtual ~BindingFunction() = default;
    // The operator's value for the object; on success the outputs hold a new value.
    virtual bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const = 0;
    // Turns a wanted result (read by its own type code) back into an input value; with
    // setObject, writes it into the target's properties that the operator's entries name. The
    // base answers false and sets nothing.
    virtual bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                                 void** outValue, FbxValueType* outType, bool setObject, int32_t index) const;
};

class BindingFunctionCreator {
public:
    virtual ~BindingFunctionCreator() = default;
    virtual const char* Name() const = 0;
    // A new function (FbxNew); null when memory runs out. Released with FbxDelete.
    virtual BindingFunction* Create() const = 0;
};

class BindingFunctionRegistry {
public:
    // Leaves an existing name's creator in place; false for a null name or creator, an existing
    // name, or when memory runs out. The creator is not owned.
    static bool Insert(const char* name, const BindingFunctionCreator* creator);
    // Whether the name was there.
    static bool Remove(const char* name);
    static const BindingFunctionCreator* Find(const char* name);
    static int32_t Count();
    // Forgets every name.
    static void Clear();
};

// The built-in functions, inserted (removed) in their fixed order. Registration of the
// FbxBindingOperator class runs the first, the last manager's tear-down the second.
void RegisterBindingFunctions();
void UnregisterBindingFunctions();
// The names of the built-in functions in registration order.
int32_t BindingFunctionBuiltinCount();
const char* BindingFunctionBuiltinName(int32_t index);

// Conversions of a binding value, read by its own type code. A code outside a conversion's
// list gives the default (0, false, "", 0 cm).
float BindingValueToFloat(FbxValueType type, const void* value);
int32_t BindingValueToInt(FbxValueType type, const void* value);
FbxDouble3 BindingValueToDouble3(FbxValueType type, const void* value);
bool BindingValueToBool(FbxValueType type, const void* value);
FbxText BindingValueToText(FbxValueType type, const void* value);
FbxDistance BindingValueToDistance(FbxValueType type, const void* value);
