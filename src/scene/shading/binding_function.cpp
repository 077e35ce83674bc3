/*
 * Computes the results of shading binding operators: function objects read their inputs from the
 * operator's entries by name, convert them to the C++ type they need, and hand back one typed
 * value that the caller then owns. Some also run backwards, turning a wanted result into an input
 * value and optionally writing it into the target's properties. Both directions share the
 * conversions at the top, which take a type code and a raw pointer. A constant table pairs
 * function names with factories, and creators wrapping its rows go into one process-wide map that
 * stores only pointers to them. RegisterBindingFunctions has to run before a built-in can be found
 * there.
 */
#include "scene/shading/binding_function.h"

#include "foundation/matrix.h"
#include "foundation/memory.h"
#include "foundation/ordered_map.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "manager/text_pair_id.h"
#include "object/half_float.h"
#include "object/object_filter.h"
#include "object/property_type.h"
#include "object/value_convert.h"
#include "scene/axes.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/binding_operator.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

// --- Conversions ----------------------------------------------------------------------------

namespace {

// Copies the bytes instead of dereferencing a cast pointer, so neither alignment nor strict
// aliasing matters. The type must be trivially copyable and no larger than the storage behind the
// pointer.
template <class T>
T Load(const void* value)
{
    T out;
    std::memcpy(&out, value, sizeof out);
    return out;
}

// Truncation toward zero, clamped to the int range (NaN gives 0).
int32_t TruncateToInt(double v)
{
    // NaN is the one value that differs from itself. It has to be caught here, because both range
    // checks below are false for it and casting it to an integer is undefined.
    if (!(v == v))
        return 0;
    // The range checks come before the cast because casting an out-of-range double is undefined
    // behaviour. Thus 1e10 gives INT32_MAX, while -3.9 passes through and truncates to -3.
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Leading blanks, an optional sign and decimal digits; 0 when there are none or they overflow.
int32_t TextToInt(const FbxText& text)
{
    const char* p = text.CStr();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    // The sign is consumed by hand because std::from_chars does not accept a leading plus. Only
    // one sign is taken: in "+-5" the minus is no digit, the digit range is empty and the result
    // is 0.
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    const char* end = p;
    while (*end >= '0' && *end <= '9')
        ++end;
    // Parsed as 64 bits so that the magnitude 2147483648 fits before it is negated. A longer run
    // of digits that overflows even this makes from_chars report an error, which gives 0.
    int64_t magnitude = 0;
    auto result = std::from_chars(p, end, magnitude);
    if (result.ec != std::errc())
        return 0;
    int64_t value = negative ? -magnitude : magnitude;
    // Text outside the int range gives 0, unlike floating-point input, which TruncateToInt clamps.
    // So "-2147483648" is kept, "2147483648" becomes 0, and " -12abc" gives -12.
    return value < INT32_MIN || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

using T = FbxValueType;

} // namespace

// 64-bit integers and text are not in this list and give 0, although BindingValueToInt accepts
// both. Integers beyond 24 significant bits are rounded to the nearest float values, so 16777217
// becomes 16777216.
float BindingValueToFloat(FbxValueType type, const void* value)
{
    if (!value)
        return 0.0f;
    switch (type) {
    case T::Byte: return Load<int8_t>(value);
    case T::UByte:
    case T::Bool: return Load<uint8_t>(value);
    case T::Short: return Load<int16_t>(value);
    case T::UShort: return Load<uint16_t>(value);
    case T::UInteger: return static_cast<float>(Load<uint32_t>(value));
    case T::HalfFloat: return FbxHalfFloat::ToFloat(Load<uint16_t>(value));
    case T::Integer:
    case T::Enum:
    case T::StringList: return static_cast<float>(Load<int32_t>(value));
    case T::Float: return Load<float>(value);
    case T::Number: return static_cast<float>(Load<double>(value));
    case T::Distance: return static_cast<const FbxDistance*>(value)->GetInternalValue();
    default: return 0.0f;
    }
}

// Half floats and distances are not handled here and give 0, although BindingValueToFloat reads
// both. An unsigned value keeps its bits, so the UInteger 4294967295 comes back as -1.
int32_t BindingValueToInt(FbxValueType type, const void* value)
{
    if (!value)
        return 0;
    switch (type) {
    case T::Byte: return Load<int8_t>(value);
    case T::UByte:
    case T::Bool: return Load<uint8_t>(value);
    case T::Short: return Load<int16_t>(value);
    case T::UShort: return Load<uint16_t>(value);
    case T::UInteger:
    case T::LongLong:
    case T::ULongLong:
    case T::Integer:
    case T::Enum:
    case T::StringList: return Load<int32_t>(value); // the first 32 bits
    case T::Float: return TruncateToInt(Load<float>(value));
    case T::Number: return TruncateToInt(Load<double>(value));
    case T::KString: return TextToInt(*static_cast<const FbxText*>(value));
    default: return 0;
    }
}

// A scalar is spread over all three components, so the Float 2 becomes (2, 2, 2); this lets a
// function that wants a vector accept a uniform value. Text and distances leave the default
// vector.
FbxDouble3 BindingValueToDouble3(FbxValueType type, const void* value)
{
    FbxDouble3 out;
    if (!value)
        return out;
    double d = 0.0;
    switch (type) {
    case T::Byte: d = Load<int8_t>(value); break;
    case T::UByte:
    case T::Bool: d = Load<uint8_t>(value); break;
    case T::Short: d = Load<int16_t>(value); break;
    case T::UShort: d = Load<uint16_t>(value); break;
    case T::UInteger: d = Load<uint32_t>(value); break;
    case T::LongLong: d = static_cast<double>(Load<int64_t>(value)); break;
    case T::ULongLong: d = static_cast<double>(Load<uint64_t>(value)); break;
    case T::HalfFloat: d = FbxHalfFloat::ToFloat(Load<uint16_t>(value)); break;
    case T::Integer:
    case T::Enum:
    case T::StringList: d = Load<int32_t>(value); break;
    case T::Float: d = Load<float>(value); break;
    case T::Number: d = Load<double>(value); break;
    // Both vector types start with three doubles, so one read serves them; the fourth component of
    // a Vector4 is dropped. This returns at once because the code after the switch would overwrite
    // the components with d.
    case T::Vector:
    case T::Vector4: {
        const double* v = static_cast<const double*>(value);
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        return out;
    }
    default: return out;
    }
    out[0] = out[1] = out[2] = d;
    return out;
}

// Integers are only compared with zero, so signed and unsigned types of one width can share an
// unsigned load. Half floats, distances and vectors are not listed and give false.
bool BindingValueToBool(FbxValueType type, const void* value)
{
    if (!value)
        return false;
    switch (type) {
    case T::Byte:
    case T::UByte:
    case T::Bool: return Load<uint8_t>(value) != 0;
    case T::Short:
    case T::UShort: return Load<uint16_t>(value) != 0;
    case T::UInteger:
    case T::Integer:
    case T::Enum:
    case T::StringList: return Load<uint32_t>(value) != 0;
    case T::LongLong:
    case T::ULongLong: return Load<uint64_t>(value) != 0;
    case T::Float: return Load<float>(value) != 0.0f; // a NaN counts as true
    case T::Number: return Load<double>(value) != 0.0;
    // Text is matched against the word, not parsed as a number: "1" is false here although
    // BindingValueToInt reads it as 1.
    case T::KString: return static_cast<const FbxText*>(value)->EqualsCString("true");
    default: return false;
    }
}

// Bool, Blob, Reference and None get fixed texts and never reach the general converter. Other
// codes go through FbxValueConvert.
FbxText BindingValueToText(FbxValueType type, const void* value)
{
    if (!value)
        return FbxText();
    switch (type) {
    case T::Bool: return FbxText(Load<uint8_t>(value) ? "true" : "false");
    case T::Blob: return FbxText("<blob>");
    case T::KString: return *static_cast<const FbxText*>(value);
    case T::Reference:
    case T::None: return FbxText();
    default: {
        FbxText text;
        // The code is checked before the converter sees it. On failure a fresh empty text is
        // returned, so whatever the converter may have left in the local one is not passed on.
        if (!TypeValueIsKnown(type) || !FbxValueConvert(&text, T::KString, value, type))
            return FbxText();
        return text;
    }
    }
}

// No conversion from plain numbers takes place: they carry no unit, so anything but a Distance
// gives the default of 0 cm.
FbxDistance BindingValueToDistance(FbxValueType type, const void* value)
{
    if (!value || type != T::Distance)
        return FbxDistance();
    return *static_cast<const FbxDistance*>(value);
}

// --- Function helpers -----------------------------------------------------------------------

namespace {

// One input of a function: the value of an entry, released when it goes out of scope.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    // Also runs for an input that was never read or was moved from, when the pair is {None, null}.
    // This is what lets the functions return early after a failed Read without freeing the inputs
    // already read.
    ~Input() { TypeValueDestroy(type_, value_); }

    // Meant to be called once per object: the pair is passed as the output, so a second call would
    // overwrite a value that is still owned.
    bool Read(FbxBindingOperator* op, FbxObject* object, const char* entryName)
    {
        return op->EvaluateEntry(object, entryName, &type_, &value_);
    }
    FbxValueType Type() const { return type_; }
    const void* Value() const { return value_; }
    float ToFloat() const { return BindingValueToFloat(type_, value_); }
    int32_t ToInt() const { return BindingValueToInt(type_, value_); }
    bool ToBool() const { return BindingValueToBool(type_, value_); }
    FbxDouble3 ToDouble3() const { return BindingValueToDouble3(type_, value_); }
    FbxText ToText() const { return BindingValueToText(type_, value_); }
    FbxDistance ToDistance() const { return BindingValueToDistance(type_, value_); }
    // Hands the value over to the caller's outputs.
    void MoveTo(FbxValueType* outType, void** outValue)
    {
        *outType = type_;
        *outValue = value_;
        // Resetting the pair gives up ownership. Without it the destructor would release the value
        // the caller has just received.
        type_ = T::None;
        value_ = nullptr;
    }

private:
    FbxValueType type_ = T::None;
    void* value_ = nullptr;
};

// A new value of the code holding v (whose C++ type has the code's storage) in the outputs.
template <class V>
bool Store(FbxValueType code, const V& v, FbxValueType* outType, void** outValue)
{
    // Only requires a complete type; it does not check that V fits the code. The caller must pair
    // them correctly, for example uint8_t with Bool, FbxDouble3 with Vector or FbxDouble4x4 with
    // Matrix.
    static_assert(sizeof(V) > 0);
    // The outputs are written only after the allocation has succeeded, so a failed Store leaves
    // them as they were.
    void* value = TypeValueAllocate(code);
    if (!value)
        return false;
    *static_cast<V*>(value) = v;
    *outType = code;
    *outValue = value;
    return true;
}

bool StoreFloat(float v, FbxValueType* outType, void** outValue) { return Store(T::Float, v, outType, outValue); }
bool StoreInt(int32_t v, FbxValueType* outType, void** outValue) { return Store(T::Integer, v, outType, outValue); }

// Writes a value into the target property that the entry designates (an equal value is not
// written); false when the entry designates none.
template <class V>
bool WriteEntry(FbxBindingOperator* op, FbxObject* target, const char* entryName, FbxValueType code, const V& v)
{
    // The type of v must match the code, since the value is passed on by address and the code
    // alone says how to read it.
    FbxPropertyRef property;
    if (!op->GetEntryProperty(target, entryName, property))
        return false;
    property.SetValue(&v, code, true);
    return true;
}

// Checks the pointers only, not what the outputs currently hold; a previous value there is
// overwritten and not released.
bool ForwardArgs(const FbxBindingOperator* op, const FbxObject* object, const FbxValueType* outType,
                 void* const* outValue)
{
    return op && object && outType && outValue;
}

// A null wanted value is refused here, so the reverse functions do not fall back to the default
// that the conversions give for null.
bool ReverseArgs(const FbxBindingOperator* op, const FbxObject* target, const void* inValue, void* const* outValue,
                 const FbxValueType* outType)
{
    return op && target && inValue && outValue && outType;
}

// --- The functions --------------------------------------------------------------------------

class AssignOp final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x;
        if (!x.Read(op, object, "X"))
            return false;
        // Passes on the type and the value unchanged, without a copy: ownership moves from the
        // local input to the caller.
        x.MoveTo(outType, outValue);
        return true;
    }
};

class ConditionalOperator final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        bool evaluated;
        bool predicate = false;
        {
            // The inner block releases the predicate's value before the branch is evaluated. Only
            // the chosen branch is evaluated; an Integer predicate of 2, for example, selects
            // "ifTrue".
            Input p;
            evaluated = p.Read(op, object, "predicate");
            predicate = evaluated && p.ToBool();
        }
        // A failed predicate still evaluates "ifFalse" into the outputs, and answers false.
        bool branch = op->EvaluateEntry(object, predicate ? "ifTrue" : "ifFalse", outType, outValue);
        return evaluated && branch;
    }

    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool setObject, int32_t) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        // The wanted value is taken as the predicate itself, not compared with the two branches: a
        // Bool true becomes the Integer 1. The "ifTrue" and "ifFalse" entries are neither read nor
        // changed.
        int32_t v = BindingValueToInt(inType, inValue);
        if (!StoreInt(v, outType, outValue))
            return false;
        if (setObject)
            WriteEntry(op, target, "predicate", T::Integer, v);
        return true;
    }
};

// Builds the entry name of a case, so 2 gives "case_2". SwitchOperator uses it in both directions,
// which keeps the names consistent.
FbxText CaseName(int64_t n)
{
    FbxText name("case_");
    name.AppendInt64(n);
    return name;
}

class SwitchOperator final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        int32_t which;
        {
            Input s;
            if (!s.Read(op, object, "switch"))
                return false;
            // The selector goes through the integer conversion, so the Float 2.9 and the text "2"
            // both select "case_2".
            which = s.ToInt();
        }
        Input chosen;
        // A case that is missing or fails to evaluate falls through to "default". Reading into a
        // local Input keeps the caller's outputs untouched by the failed attempt.
        if (chosen.Read(op, object, CaseName(which).CStr())) {
            chosen.MoveTo(outType, outValue);
            return true;
        }
        return op->EvaluateEntry(object, "default", outType, outValue);
    }

    // Searches for the case whose value equals the wanted one and returns its number. With float
    // cases 1, 5 and 9, a wanted 5 matches "case_1" and gives 1, while a wanted 7 matches nothing
    // and gives 0.
    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool setObject, int32_t) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        FbxPropertyRef firstCase;
        // The type of the property behind "case_0" decides how the cases are compared. Types other
        // than Vector and Float skip the search and give 0.
        if (!op->GetEntryProperty(target, "case_0", firstCase))
            return false;
        const FbxPropertyType dataType = firstCase.GetDataType();
        const bool vector = dataType == FbxBuiltinDataType(FbxDataTypeIndex::Vector);
        const bool scalar = dataType == FbxBuiltinDataType(FbxDataTypeIndex::Float);
        int32_t found = 0;
        if (vector || scalar) {
            const FbxDouble3 wantVector = BindingValueToDouble3(inType, inValue);
            const float wantFloat = BindingValueToFloat(inType, inValue);
            const uint64_t count = op->GetEntryCount();
            // Starts at 1 because 0 is already the answer when nothing matches, so "case_0" needs
            // no test. The entry count bounds the search, and the 64-bit counter can step past
            // INT32_MAX without overflowing.
            for (int64_t i = 1; uint64_t(i) < count && i <= INT32_MAX; ++i) {
                Input probe;
                // A gap in the numbering does not end the search; the next number is tried. The
                // probe is released on every pass.
                if (!probe.Read(op, target, CaseName(i).CStr()))
                    continue;
                // The type is tested before the load, so the bytes are read only as the type they
                // hold. The comparison is exact, with no tolerance, and an Integer case does not
                // match a Float of the same value.
                bool equal = vector ? probe.Type() == T::Vector && Load<FbxDouble3>(probe.Value()) == wantVector
                                    : probe.Type() == T::Float && Load<float>(probe.Value()) == wantFloat;
                if (equal) {
                    found = int32_t(i);
                    break;
                }
            }
        }
        if (!StoreInt(found, outType, outValue))
            return false;
        // The result of the write is ignored, so an operator without a "switch" property still
        // reports success with the number found.
        if (setObject)
            WriteEntry(op, target, "switch", T::Integer, found);
        return true;
    }
};

class TRSToMatrix final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input t, r, s;
        // Reading stops at the first input that fails, and those already read are released by
        // their destructors. Scalars are accepted as well: an S of 2 becomes (2, 2, 2).
        if (!t.Read(op, object, "T") || !r.Read(op, object, "R") || !s.Read(op, object, "S"))
            return false;
        auto point = [](const FbxDouble3& v) { return FbxVec4(v[0], v[1], v[2], 1.0); };
        FbxAffineMatrix44 m =
            FbxAffineMatrix44::FromTRS(point(t.ToDouble3()), point(r.ToDouble3()), point(s.ToDouble3()));
        FbxDouble4x4 rows;
        // The loop variable r hides the rotation input of the same name. The elements are copied
        // one by one because the stored value is a plain FbxDouble4x4, not an FbxAffineMatrix44.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r][c] = m.Get(r, c);
        return Store(T::Matrix, rows, outType, outValue);
    }
};

// Two float inputs "X" and "Y" combined into a float.
template <float (*Combine)(float, float)>
class BinaryFloatOp final : public BindingFunction {
public:
    // The combining function is a template argument, so each operation is a type of its own that
    // Make can create without arguments. There is no reverse here; the base answers false.
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x, y;
        if (!x.Read(op, object, "X") || !y.Read(op, object, "Y"))
            return false;
        return StoreFloat(Combine(x.ToFloat(), y.ToFloat()), outType, outValue);
    }
};

float Add(float x, float y) { return x + y; }
float Subtract(float x, float y) { return x - y; }
float Multiply(float x, float y) { return x * y; }
// Uses x^y = e^(y ln x), so x has to be positive for the logarithm to be finite. The work is done
// in double and narrowed once at the end: 2 and 3 give about 8.
float Power(float x, float y) { return static_cast<float>(std::exp(std::log(double(x)) * double(y))); }

const FbxUnit& Metre() { return PredefinedUnit(FbxPredefinedUnit::Metre); }

class MultiplyDistOp final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x, y;
        if (!x.Read(op, object, "X") || !y.Read(op, object, "Y"))
            return false;
        // The distance is converted to metres first, so the result does not depend on the unit X
        // is stored in: 250 cm times 2 gives 2.5 * 2 = 5. An X that is not a Distance counts as 0.
        return StoreFloat(x.ToDistance().GetValueIn(Metre()) * y.ToFloat(), outType, outValue);
    }

    // The index selects what the wanted value is: 0 means a distance for X, 1 means a product in
    // metres. Either way Y is set to 1 when writing, so X alone carries the result.
    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool setObject, int32_t index) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        FbxDistance distance;
        if (index == 0) {
            distance = BindingValueToDistance(inType, inValue);
            if (!Store(T::Distance, distance, outType, outValue))
                return false;
        } else if (index == 1) {
            FbxUnit unit;
            {
                Input x;
                if (!x.Read(op, target, "X"))
                    return false;
                // Only the unit of the current X is kept, so that the new distance is expressed in
                // the unit already in use.
                unit = x.ToDistance().GetUnit();
            }
            float v = BindingValueToFloat(inType, inValue);
            // The wanted value is in metres, matching the forward direction. With X in
            // centimetres, 2.5 becomes 2.5 * 100 = 250; X is then written as 250 cm and Y as 1,
            // which evaluates to 2.5 again.
            float converted = static_cast<float>(v * Metre().ConversionFactorTo(unit));
            if (!StoreFloat(converted, outType, outValue))
                return false;
            distance = FbxDistance(converted, unit);
        } else {
            return false; // no such form: nothing produced
        }
        if (!setObject)
            return true;
        FbxPropertyRef x, y;
        // Both properties are looked up before either is written, so a missing one cannot leave X
        // changed while Y keeps its old factor.
        if (!op->GetEntryProperty(target, "X", x) || !op->GetEntryProperty(target, "Y", y))
            return false;
        const float one = 1.0f;
        x.SetValue(&distance, T::Distance, true);
        y.SetValue(&one, T::Float, true);
        return true;
    }
};

class OneOverXOp final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x;
        if (!x.Read(op, object, "X"))
            return false;
        // Zero is not treated as a failure: the floating-point division gives an infinity, which
        // is stored like any other result.
        return StoreFloat(1.0f / x.ToFloat(), outType, outValue);
    }

    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool setObject, int32_t) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        // The reciprocal is its own inverse, so the reverse uses the same formula: a wanted 4
        // writes 0.25 to X, which evaluates to 4.
        float v = 1.0f / BindingValueToFloat(inType, inValue);
        if (!StoreFloat(v, outType, outValue))
            return false;
        if (setObject)
            WriteEntry(op, target, "X", T::Float, v);
        return true;
    }
};

class PowerOp final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x, y;
        if (!x.Read(op, object, "X") || !y.Read(op, object, "Y"))
            return false;
        // Shares Power with no separate formula here, so its requirement that X be positive
        // applies to this operator too.
        return StoreFloat(Power(x.ToFloat(), y.ToFloat()), outType, outValue);
    }
};

constexpr float kDegToRadF = 0.0174532924f;
constexpr float kRadToDegF = 57.2957802f;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

class DegreeToRadian final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x;
        if (!x.Read(op, object, "X"))
            return false;
        return StoreFloat(x.ToFloat() * kDegToRadF, outType, outValue);
    }

    // The wanted value is in radians and the returned one in degrees, the unit of X: 3.14159 gives
    // about 180.
    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool setObject, int32_t) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        float v = BindingValueToFloat(inType, inValue) * kRadToDegF;
        if (!StoreFloat(v, outType, outValue))
            return false;
        if (setObject)
            WriteEntry(op, target, "X", T::Float, v);
        return true;
    }
};

// Takes the vector by value, so the caller's copy stays as it was. Forward and reverse differ only
// in the factor they pass.
FbxDouble3 Scaled(FbxDouble3 v, double factor)
{
    for (int i = 0; i < 3; ++i)
        v[i] *= factor;
    return v;
}

class VectorDegreeToVectorRadian final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x;
        if (!x.Read(op, object, "X"))
            return false;
        // Works in double, unlike the scalar version, because a Vector stores doubles. A scalar X
        // is spread first, so 180 gives about (3.14159, 3.14159, 3.14159).
        return Store(T::Vector, Scaled(x.ToDouble3(), kDegToRad), outType, outValue);
    }

    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool setObject, int32_t) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        FbxDouble3 v = Scaled(BindingValueToDouble3(inType, inValue), kRadToDeg);
        if (!Store(T::Vector, v, outType, outValue))
            return false;
        if (setObject)
            WriteEntry(op, target, "X", T::Vector, v);
        return true;
    }
};

class SphericalToCartesian final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input rhoIn, thetaIn, phiIn, yUpIn;
        if (!rhoIn.Read(op, object, "rho") || !thetaIn.Read(op, object, "theta") || !phiIn.Read(op, object, "phi") ||
            !yUpIn.Read(op, object, "YUp"))
            return false;
        // The angles go straight into sin and cos, so they must be in radians.
        const double rho = rhoIn.ToFloat(), theta = thetaIn.ToFloat(), phi = phiIn.ToFloat();
        FbxDouble3 v;
        v[0] = rho * std::sin(phi) * std::cos(theta);
        // With Y up, the up component moves to y and the sideways one to z with its sign flipped;
        // this keeps the axes right-handed. For rho 2 and both angles pi/2, the result is about
        // (0, 0, -2), or (0, 2, 0) when Z is up.
        if (yUpIn.ToBool()) {
            v[1] = rho * std::cos(phi);
            v[2] = -rho * std::sin(phi) * std::sin(theta);
        } else {
            v[1] = rho * std::sin(phi) * std::sin(theta);
            v[2] = rho * std::cos(phi);
        }
        return Store(T::Vector, v, outType, outValue);
    }

    // The inverse of the forward formula for the operator's "YUp": (rho, theta, phi) with phi in
    // [0, pi] measured from the up axis.
    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool, int32_t) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        bool yUp;
        {
            Input y;
            if (!y.Read(op, target, "YUp"))
                return false;
            yUp = y.ToBool();
        }
        const FbxDouble3 p = BindingValueToDouble3(inType, inValue);
        const double x = p[0];
        // Up component and the two components of the plane the angle theta turns in.
        const double up = yUp ? p[1] : p[2];
        // Undoes the sign flip of the forward formula. For (0, 0, -2) with Y up, planeY is 2 and
        // up is 0, giving rho 2 and both angles pi/2.
        const double planeY = yUp ? -p[2] : p[1];
        const double planar = std::hypot(x, planeY);
        FbxDouble3 spherical;
        spherical[0] = std::hypot(planar, up);
        spherical[1] = std::atan2(planeY, x);
        // planar is never negative, which keeps phi within [0, pi]. Using atan2 avoids dividing by
        // rho, so a point at the origin needs no special case and gives zero rho.
        spherical[2] = std::atan2(planar, up);
        // The three values come back as one Vector in the order rho, theta, phi. The setObject
        // argument is unnamed and unused, so no property is written.
        return Store(T::Vector, spherical, outType, outValue);
    }
};

class IsSceneYUp final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        FbxScene* scene = ObjectDestinationScene(object, 0);
        FbxGlobalSettings* settings = scene ? scene->GlobalSettings() : nullptr;
        // An object without a scene, or a scene without settings, makes the evaluation fail
        // instead of assuming an axis.
        if (!settings)
            return false;
        int sign = 0;
        const int up = settings->AxisSystem().UpVector(sign);
        const uint8_t yUp = (up == 1 || up == 2) ? 1 : 0;
        return Store(T::Bool, yUp, outType, outValue);
    }
};

constexpr char kUVMapName[] = "UVMapName";

class SymbolIDOp final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input text;
        if (!text.Read(op, object, "StringEntry"))
            return false;
        // The identifier belongs to the pair of the entry's text and the fixed second text, so the
        // reverse must use the same constant to get the same number.
        return StoreInt(FbxTextPairId::Get(text.ToText().CStr(), kUVMapName).Value(), outType, outValue);
    }

    // The channel number n becomes the channel name "UVChannel_<n>", whose identifier is the
    // result; that name is what the text property receives, so a forward evaluation gives the
    // same identifier back.
    bool ReverseEvaluate(FbxBindingOperator* op, FbxObject* target, FbxValueType inType, const void* inValue,
                         void** outValue, FbxValueType* outType, bool setObject, int32_t) const override
    {
        if (!ReverseArgs(op, target, inValue, outValue, outType))
            return false;
        FbxText channel("UVChannel_");
        channel.AppendInt(BindingValueToInt(inType, inValue));
        if (!StoreInt(FbxTextPairId::Get(channel.CStr(), kUVMapName).Value(), outType, outValue))
            return false;
        if (!setObject)
            return true;
        // The returned value and the written one differ on purpose: the caller gets the Integer
        // identifier while the property gets the text. Unlike in most reverse functions here, a
        // missing property makes the call fail.
        return WriteEntry(op, target, "StringEntry", T::KString, channel);
    }
};

class SpotDistributionChooser final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        Input x;
        if (!x.Read(op, object, "X"))
            return false;
        const int32_t v = x.ToInt();
        // Only 1 is remapped, to 4; every other value passes through, so inputs 1 and 4 give the
        // same result and cannot be told apart afterwards.
        return StoreInt(v == 1 ? 4 : v, outType, outValue);
    }
};

// The translation (or rotation) of the global transform of the node connected to the property
// that the entry of the same name designates.
template <bool Rotation>
class NodeTransformOp final : public BindingFunction {
public:
    bool Evaluate(FbxBindingOperator* op, FbxObject* object, FbxValueType* outType, void** outValue) const override
    {
        if (!ForwardArgs(op, object, outType, outValue))
            return false;
        const char* entryName = Rotation ? "NodeDirection" : "NodePosition";
        FbxPropertyRef property;
        // The entry is not evaluated as a value. It only leads to a property, whose first
        // connected FbxNode supplies the transform.
        if (!op->GetEntryProperty(object, entryName, property))
            return false;
        FbxObject* source = property.SourceObjectAt(FbxObjectFilter::ByClass(FbxNode::ClassId), 0);
        // The check guards the static_cast below and covers a property with no node connected,
        // which makes the evaluation fail.
        if (!source || !source->Is<FbxNode>())
            return false;
        // The transform is taken at time 0, so the result does not follow an animation.
        const FbxAffineMatrix44& m =
            static_cast<FbxNode*>(source)->EvaluateGlobalTransform(FbxTimeValue(0), 0, true, false);
        const FbxVec4 v = Rotation ? m.GetRotation() : m.GetTranslation();
        FbxDouble4 out;
        for (int i = 0; i < 4; ++i)
            out[i] = v[i];
        return Store(T::Vector4, out, outType, outValue);
    }
};

// --- Registry -------------------------------------------------------------------------------

struct FunctionRow {
    // Serves as the registry key as well as the public built-in name, and must stay valid for as
    // long as the table is used.
    const char* name;
    BindingFunction* (*create)();
};

// Gives every function class a factory with the same signature, so that the table can hold plain
// function pointers.
template <class F>
BindingFunction* Make()
{
    return FbxNew<F>();
}

// Must equal the number of rows. More rows would not compile, but fewer would leave trailing rows
// with a null name and factory.
constexpr int32_t kBuiltinCount = 18;

// The row order is the registration order and the index order of BindingFunctionBuiltinName. The
// names are lookup keys and must be kept letter for letter, "SubstractOp" included, or lookups by
// the present name fail.
const FunctionRow kFunctions[kBuiltinCount] = {
    {"AssignOp", &Make<AssignOp>},
    {"ConditionalOperator", &Make<ConditionalOperator>},
    {"SwitchOperator", &Make<SwitchOperator>},
    {"TRSToMatrix", &Make<TRSToMatrix>},
    {"AddOp", &Make<BinaryFloatOp<Add>>},
    {"SubstractOp", &Make<BinaryFloatOp<Subtract>>},
    {"MultiplyOp", &Make<BinaryFloatOp<Multiply>>},
    {"MultiplyDistOp", &Make<MultiplyDistOp>},
    {"OneOverXOp", &Make<OneOverXOp>},
    {"PowerOp", &Make<PowerOp>},
    {"DegreeToRadian", &Make<DegreeToRadian>},
    {"VectorDegreeToVectorRadian", &Make<VectorDegreeToVectorRadian>},
    {"SphericalToCartesian", &Make<SphericalToCartesian>},
    {"IsSceneYUp", &Make<IsSceneYUp>},
    {"SymbolIDOp", &Make<SymbolIDOp>},
    {"SpotDistributionChooser", &Make<SpotDistributionChooser>},
    {"NodePosition", &Make<NodeTransformOp<false>>},
    {"NodeDirection", &Make<NodeTransformOp<true>>},
};

// Adapts a table row to the creator interface. It is default-constructible so that it can live in
// a std::array; until SetRow is called it has an empty name and creates nothing.
class RowCreator final : public BindingFunctionCreator {
public:
    const char* Name() const override { return row_ ? row_->name : ""; }
    BindingFunction* Create() const override { return row_ ? row_->create() : nullptr; }
    void SetRow(const FunctionRow* row) { row_ = row; }

private:
    const FunctionRow* row_ = nullptr;
};

const BindingFunctionCreator& BuiltinCreator(int32_t index)
{
    // Built once, on the first call, and kept for the rest of the program. The registry stores the
    // addresses of these elements, so they must not move or be temporary.
    static const std::array<RowCreator, kBuiltinCount> creators = [] {
        std::array<RowCreator, kBuiltinCount> all;
        for (int32_t i = 0; i < kBuiltinCount; ++i)
            all[size_t(i)].SetRow(&kFunctions[i]);
        return all;
    }();
    // The index is not checked; callers must stay within 0 to kBuiltinCount - 1.
    return creators[size_t(index)];
}

using FunctionMap = FbxOrderedMap<FbxText, const BindingFunctionCreator*, FbxTextOrder>;

FunctionMap& Functions()
{
    // Created on first use, so the map exists whenever a registry call is made, whatever the order
    // of static initialisation.
    static FunctionMap map;
    return map;
}

} // namespace

bool BindingFunction::ReverseEvaluate(FbxBindingOperator*, FbxObject*, FbxValueType, const void*, void**,
                                      FbxValueType*, bool, int32_t) const
{
    // The default for functions without a reverse, such as AssignOp and TRSToMatrix. The outputs
    // are left untouched.
    return false;
}

bool BindingFunctionRegistry::Insert(const char* name, const BindingFunctionCreator* creator)
{
    if (!name || !creator)
        return false;
    auto result = Functions().Insert(FbxText(name), creator);
    // Two conditions are needed: a null node means nothing could be stored, while a node that was
    // not inserted is the existing entry of that name.
    return result.node && result.inserted;
}

bool BindingFunctionRegistry::Remove(const char* name)
{
    if (!name)
        return false;
    FunctionMap& map = Functions();
    auto* node = map.Find(name);
    if (!node)
        return false;
    // Drops the map's entry only. The creator is not deleted, since the registry does not own it.
    map.RemoveNode(node);
    return true;
}

const BindingFunctionCreator* BindingFunctionRegistry::Find(const char* name)
{
    if (!name)
        return nullptr;
    auto* node = Functions().Find(name);
    // The pointer returned is the one given to Insert, so it is valid only as long as whoever
    // registered it keeps the creator alive.
    return node ? node->pair.value : nullptr;
}

int32_t BindingFunctionRegistry::Count()
{
    // Counts everything registered at the moment, including creators added by other callers,
    // unlike BindingFunctionBuiltinCount, which is fixed.
    return Functions().GetCount();
}

void BindingFunctionRegistry::Clear()
{
    Functions().Clear();
}

void RegisterBindingFunctions()
{
    for (int32_t i = 0; i < kBuiltinCount; ++i) {
        const BindingFunctionCreator& creator = BuiltinCreator(i);
        // The result is ignored: running this again changes nothing, because Insert refuses names
        // that are already present.
        BindingFunctionRegistry::Insert(creator.Name(), &creator);
    }
}

void UnregisterBindingFunctions()
{
    // Goes by the names in the table, so creators registered under other names stay in the map.
    for (int32_t i = 0; i < kBuiltinCount; ++i)
        BindingFunctionRegistry::Remove(kFunctions[i].name);
}

int32_t BindingFunctionBuiltinCount()
{
    return kBuiltinCount;
}

const char* BindingFunctionBuiltinName(int32_t index)
{
    // An index outside the table gives null, so 17 is the last valid one and 18 already gives
    // null. The names come from the table and are available before registration too.
    return index >= 0 && index < kBuiltinCount ? kFunctions[index].name : nullptr;
}
