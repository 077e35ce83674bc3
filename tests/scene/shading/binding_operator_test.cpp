/*
 * Exercises binding operators, which compute a value for an object by running a named function
 * over entries that say where each operand comes from. Tests put properties on an object, add
 * entries naming them, evaluate forward or in reverse, and read the typed value through a holder
 * that releases it. Others cover the function registry, operators that feed other operators, scene
 * and node lookups, and the value conversions. The registry and the name counters are shared state
 * that lives as long as the manager: destroying it empties them and a new one starts afresh.
 */
#include "scene/shading/binding_operator.h"

#include "manager/text_pair_id.h"
#include "object/distance.h"
#include "object/property_type.h"
#include "object/value_type.h"
#include "scene/axes.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/binding_function.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/implementation.h"
#include "shading_fixture.h"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Type = FbxDataTypeIndex;
using V = FbxValueType;

// A value that an evaluation hands out; released at scope end.
struct Result {
    Result() = default;
    // Two copies would release the same value in their destructors.
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    // Runs even if nothing was evaluated or the evaluation failed, so the release has to accept a
    // null value; it answers false for one.
    ~Result() { FbxBindingOperator::FreeEvaluationResult(type, value); }
    void Reset()
    {
        // Type and pointer are cleared after the release, or the destructor would release the
        // block again. Call this before reusing a Result that holds a value, since a new
        // evaluation overwrites the pointer and the old value would leak.
        FbxBindingOperator::FreeEvaluationResult(type, value);
        type = V::None;
        value = nullptr;
    }
    // The accessors cast without looking at the type code, so the caller must know what the
    // evaluation returned. Doubles() serves both Vector, with three numbers, and Vector4, with
    // four.
    float Float() const { return *static_cast<const float*>(value); }
    int32_t Int() const { return *static_cast<const int32_t*>(value); }
    const double* Doubles() const { return static_cast<const double*>(value); }
    const FbxText& Text() const { return *static_cast<const FbxText*>(value); }
    const FbxDistance& Distance() const { return *static_cast<const FbxDistance*>(value); }
    FbxValueType type = V::None;
    void* value = nullptr;
};

// An input of a case: a property of the evaluated object named after the entry, whose source
// entry designates it.
struct Input {
    // Destination name that the function asks for. The tests' property gets the prefix "p_", so
    // entry "X" reads property "p_X".
    const char* entry;
    Type type;
    // The type decides the meaning: a Vector uses all three, a Distance uses the amount and then
    // the enum number of its unit, and the remaining types use the first.
    double number[3];
    // When set, it takes precedence over the numbers.
    const char* text = nullptr;
};

// Creates the property and writes its start value with the setter that suits the type. Text is
// tested first, whatever the type, and types without a branch of their own, such as Integer and
// Float, go through SetDouble. A Distance with {150, cm} becomes 150 centimetres.
FbxPropertyRef AddProperty(FbxObject* object, const char* name, const Input& in)
{
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(object, FbxBuiltinDataType(in.type), name);
    if (in.text)
        p.SetString(in.text);
    else if (in.type == Type::Vector)
        p.SetVector3(FbxDouble3{{in.number[0], in.number[1], in.number[2]}});
    else if (in.type == Type::Distance)
        p.SetDistance(FbxDistance(float(in.number[0]), PredefinedUnit(FbxPredefinedUnit(int(in.number[1])))));
    else if (in.type == Type::Bool)
        p.SetBool(in.number[0] != 0);
    else
        p.SetDouble(in.number[0]);
    return p;
}

// Adds one row to a table. The destination is the operand's name in the function, the source names
// where its value comes from, and the source type says how to read that name: as a property, a
// constant or another operator.
BindingEntry* AddEntry(FbxBindingTableBase* table, const char* destination, const char* source, const char* sourceType)
{
    BindingEntry* entry = table->AddNewEntry();
    entry->SetDestinationName(destination);
    entry->SetSourceName(source);
    entry->SetEntryType(sourceType, true);
    return entry;
}

// Adds a plain object that the operators are evaluated on. Table-driven tests dispose of it and
// make a new one for each row, because properties of an earlier row would otherwise still be
// there.
class BindingOperatorTest : public ShadingTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, as it provides the manager that the object is created in.
        ShadingTest::SetUp();
        object_ = FbxObject::CreateInManager(manager_, "thing");
        ASSERT_NE(object_, nullptr);
    }

    // An operator of the function with property entries for the inputs.
    FbxBindingOperator* MakeOperator(const char* function, std::initializer_list<Input> inputs)
    {
        // The operator's own name is just a label; FunctionName selects what runs.
        FbxBindingOperator* op = FbxBindingOperator::Create(manager_, function);
        op->FunctionName.Set(FbxText(function));
        for (const Input& in : inputs) {
            // An input becomes a pair: the property holds the value and the entry points to it by
            // name. The operator stores no number itself, so a later change of the property shows
            // in the next evaluation.
            std::string property = std::string("p_") + in.entry;
            AddProperty(object_, property.c_str(), in);
            AddEntry(op, in.entry, property.c_str(), "FbxPropertyEntry");
        }
        return op;
    }

    FbxObject* object_ = nullptr;
};

TEST_F(BindingOperatorTest, BuiltinFunctionsAreRegisteredInOrder)
{
    // The strings are lookup keys, matched by exact spelling and case, and their order is part of
    // the check.
    const char* names[] = {"AssignOp",       "ConditionalOperator",     "SwitchOperator",
                           "TRSToMatrix",    "AddOp",                   "SubstractOp",
                           "MultiplyOp",     "MultiplyDistOp",          "OneOverXOp",
                           "PowerOp",        "DegreeToRadian",          "VectorDegreeToVectorRadian",
                           "SphericalToCartesian", "IsSceneYUp",        "SymbolIDOp",
                           "SpotDistributionChooser", "NodePosition",   "NodeDirection"};
    // Has to stop the test on a mismatch, since the loop runs to the registry's count and would
    // index past this array.
    ASSERT_EQ(BindingFunctionBuiltinCount(), int32_t(std::size(names)));
    for (int32_t i = 0; i < BindingFunctionBuiltinCount(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(BindingFunctionBuiltinName(i), names[i]);
        const BindingFunctionCreator* creator = BindingFunctionRegistry::Find(names[i]);
        ASSERT_NE(creator, nullptr);
        EXPECT_STREQ(creator->Name(), names[i]);
        BindingFunction* function = creator->Create();
        EXPECT_NE(function, nullptr);
        // Create hands over a new function, and the caller has to delete it.
        FbxDelete(function);
    }
    EXPECT_EQ(BindingFunctionRegistry::Find("addop"), nullptr); // names are case-sensitive
    EXPECT_EQ(BindingFunctionRegistry::Find(nullptr), nullptr);
    EXPECT_FALSE(BindingFunctionRegistry::Insert("AddOp", BindingFunctionRegistry::Find("SubstractOp")));
    EXPECT_STREQ(BindingFunctionRegistry::Find("AddOp")->Name(), "AddOp"); // an existing name stays
}

// A caller's own function: always the integer 42.
class Answer final : public BindingFunction {
public:
    // Ignores the operator and the object, so it succeeds without any entry. The outputs are
    // written only after the allocation worked; on failure the caller's type and pointer stay as
    // they were.
    bool Evaluate(FbxBindingOperator*, FbxObject*, FbxValueType* outType, void** outValue) const override
    {
        // Allocated by type code because the receiver also releases it by type code.
        void* value = TypeValueAllocate(V::Integer);
        if (!value)
            return false;
        *static_cast<int32_t*>(value) = 42;
        *outType = V::Integer;
        *outValue = value;
        return true;
    }
};

// The registry holds creators, not functions: an operator asks the creator for a function of its
// own.
class AnswerCreator final : public BindingFunctionCreator {
public:
    const char* Name() const override { return "Answer"; }
    BindingFunction* Create() const override { return FbxNew<Answer>(); }
};

TEST_F(BindingOperatorTest, CallersRegisterTheirOwnFunctions)
{
    // Static because the registry is given the creator's address, so the creator must outlive its
    // registration.
    static const AnswerCreator creator;
    ASSERT_TRUE(BindingFunctionRegistry::Insert(creator.Name(), &creator));
    FbxBindingOperator* op = FbxBindingOperator::Create(manager_, "answer");
    op->FunctionName.Set(FbxText("Answer"));
    Result r;
    ASSERT_TRUE(op->Evaluate(object_, &r.type, &r.value));
    EXPECT_EQ(r.Int(), 42);
    EXPECT_TRUE(BindingFunctionRegistry::Remove("Answer"));
    // Removing the same name twice gives false the second time, which tells a caller whether the
    // name was still registered.
    EXPECT_FALSE(BindingFunctionRegistry::Remove("Answer"));
    EXPECT_FALSE(BindingFunctionRegistry::Remove(nullptr));
    // The operator keeps the function it made; a new one finds none.
    r.Reset();
    EXPECT_TRUE(op->Evaluate(object_, &r.type, &r.value));
    FbxBindingOperator* late = FbxBindingOperator::Create(manager_, "late");
    late->FunctionName.Set(FbxText("Answer"));
    r.Reset();
    EXPECT_FALSE(late->Evaluate(object_, &r.type, &r.value));
}

// New tables and operators get a number after their name, and the operator "o 1" made in between
// does not advance the tables' count, so the next table is "t 2". With a new manager the numbering
// has to begin at 1 again.
TEST_F(BindingOperatorTest, TearDownResetsRegistryAndNumbering)
{
    FbxImplementation* implementation = FbxImplementation::Create(manager_, "i");
    EXPECT_STREQ(implementation->AddNewTable("t", "x")->Name(), "t 1");
    EXPECT_STREQ(implementation->AddNewBindingOperator("o", "AddOp")->Name(), "o 1");
    EXPECT_STREQ(implementation->AddNewTable("t", "x")->Name(), "t 2");

    manager_->Destroy();
    manager_ = nullptr;
    EXPECT_EQ(BindingFunctionRegistry::Count(), 0);

    manager_ = FbxSdkManager::Create();
    ASSERT_NE(manager_, nullptr);
    // Equal to the number of built-ins, so the new manager filled the registry from empty and
    // registered none of them twice.
    EXPECT_EQ(BindingFunctionRegistry::Count(), BindingFunctionBuiltinCount());
    implementation = FbxImplementation::Create(manager_, "i");
    EXPECT_STREQ(implementation->AddNewTable("t", "x")->Name(), "t 1");
    EXPECT_STREQ(implementation->AddNewBindingOperator("o", "AddOp")->Name(), "o 1");
}

// Expected result of a forward evaluation: a type code and up to four numbers (or a text).
struct Expect {
    // When false, the remaining fields are not looked at.
    bool ok = false;
    FbxValueType type = V::None;
    // Scalars use the first number, Vector three and Vector4 all four. A Bool is compared as zero
    // or non-zero.
    double number[4] = {};
    const char* text = nullptr;
    // Applies to vectors only. Zero demands equal numbers, so rows whose results are rounded, such
    // as those with pi, have to raise it.
    double tolerance = 0.0;
};

// One row of the forward table: the inputs become properties and entries, the function runs, and
// the outcome is compared with the expectation.
struct ForwardCase {
    const char* function;
    std::vector<Input> inputs;
    Expect expect;
};

constexpr double kPi = 3.14159265358979323846;

// Compares a result by its type code. Type and pointer are asserted before any read, because the
// accessors cast unchecked. A fatal assertion in here ends this helper alone, so the calling test
// goes on with its next row.
void CheckValue(const Result& r, const Expect& e)
{
    ASSERT_EQ(r.type, e.type);
    ASSERT_NE(r.value, nullptr);
    switch (e.type) {
    // The expected number is narrowed to float as well, so the comparison can be exact.
    case V::Float: EXPECT_EQ(r.Float(), float(e.number[0])); break;
    case V::Integer: EXPECT_EQ(r.Int(), int32_t(e.number[0])); break;
    case V::Bool: EXPECT_EQ(*static_cast<const uint8_t*>(r.value) != 0, e.number[0] != 0); break;
    case V::KString: EXPECT_STREQ(r.Text().CStr(), e.text); break;
    case V::Vector:
    case V::Vector4:
        for (int i = 0; i < (e.type == V::Vector ? 3 : 4); ++i)
            EXPECT_NEAR(r.Doubles()[i], e.number[i], e.tolerance) << i;
        break;
    // A result type without a branch fails here instead of passing unchecked; add a branch when a
    // function returns a new type.
    default: FAIL() << "unchecked type " << int(e.type);
    }
}

// An operand that is missing makes the evaluation fail rather than count as zero, as with "AddOp"
// without "Y". A switch takes the entry "case_N" for its number N, falls back to "default", and
// fails if neither exists or if "switch" itself is missing. A text predicate has to be exactly
// "true": "True" selects "ifFalse".
TEST_F(BindingOperatorTest, ForwardEvaluation)
{
    const int cm = int(FbxPredefinedUnit::Centimetre);
    // Some rows traced: "AddOp" of 2 and the text "3" gives 2, as text converts to 0 as a float.
    // "MultiplyDistOp" counts in metres, so 150 cm times 2 is 1.5 * 2 = 3. "SphericalToCartesian"
    // with rho 2 and both angles 0 lands on the up axis, (0, 0, 2) or, with "YUp", (0, 2, 0).
    // "SpotDistributionChooser" turns 1 into 4, passes 0 and 2 through, and cuts 4.9 to 4.
    const ForwardCase cases[] = {
        {"AddOp", {{"X", Type::Float, {2}}, {"Y", Type::Float, {3}}}, {true, V::Float, {5}}},
        {"AddOp", {{"X", Type::Float, {2}}, {"Y", Type::KString, {}, "3"}}, {true, V::Float, {2}}},
        {"AddOp", {{"X", Type::Integer, {2}}, {"Y", Type::Number, {0.5}}}, {true, V::Float, {2.5}}},
        {"AddOp", {{"X", Type::Float, {2}}}, {false}},
        {"SubstractOp", {{"X", Type::Float, {2}}, {"Y", Type::Float, {3}}}, {true, V::Float, {-1}}},
        {"MultiplyOp", {{"X", Type::Float, {2}}, {"Y", Type::Float, {3}}}, {true, V::Float, {6}}},
        {"MultiplyDistOp", {{"X", Type::Distance, {150, double(cm)}}, {"Y", Type::Float, {2}}}, {true, V::Float, {3}}},
        {"OneOverXOp", {{"X", Type::Float, {4}}}, {true, V::Float, {0.25}}},
        {"PowerOp", {{"X", Type::Float, {2}}, {"Y", Type::Float, {10}}}, {true, V::Float, {1024}}},
        {"DegreeToRadian", {{"X", Type::Float, {180}}}, {true, V::Float, {double(3.14159274f)}}},
        {"VectorDegreeToVectorRadian", {{"X", Type::Vector, {180, 90, -45}}},
         {true, V::Vector, {kPi, kPi / 2, -kPi / 4}, nullptr, 1e-15}},
        {"SphericalToCartesian",
         {{"rho", Type::Float, {2}}, {"theta", Type::Float, {0}}, {"phi", Type::Float, {0}}, {"YUp", Type::Bool, {0}}},
         {true, V::Vector, {0, 0, 2}}},
        {"SphericalToCartesian",
         {{"rho", Type::Float, {2}}, {"theta", Type::Float, {0}}, {"phi", Type::Float, {0}}, {"YUp", Type::Bool, {1}}},
         {true, V::Vector, {0, 2, 0}}},
        {"SphericalToCartesian", {{"rho", Type::Float, {2}}, {"theta", Type::Float, {0}}, {"phi", Type::Float, {0}}},
         {false}},
        {"SpotDistributionChooser", {{"X", Type::Integer, {1}}}, {true, V::Integer, {4}}},
        {"SpotDistributionChooser", {{"X", Type::Integer, {0}}}, {true, V::Integer, {0}}},
        {"SpotDistributionChooser", {{"X", Type::Integer, {2}}}, {true, V::Integer, {2}}},
        {"SpotDistributionChooser", {{"X", Type::Number, {4.9}}}, {true, V::Integer, {4}}},
        {"AssignOp", {{"X", Type::KString, {}, "hello"}}, {true, V::KString, {}, "hello"}},
        {"AssignOp", {{"X", Type::Vector, {1, 2, 3}}}, {true, V::Vector, {1, 2, 3}}},
        {"ConditionalOperator",
         {{"predicate", Type::KString, {}, "true"}, {"ifTrue", Type::Float, {1}}, {"ifFalse", Type::Float, {2}}},
         {true, V::Float, {1}}},
        {"ConditionalOperator",
         {{"predicate", Type::KString, {}, "True"}, {"ifTrue", Type::Float, {1}}, {"ifFalse", Type::Float, {2}}},
         {true, V::Float, {2}}},
        {"ConditionalOperator",
         {{"predicate", Type::Integer, {7}}, {"ifTrue", Type::Float, {1}}, {"ifFalse", Type::Float, {2}}},
         {true, V::Float, {1}}},
        {"SwitchOperator",
         {{"switch", Type::Integer, {2}}, {"case_2", Type::Float, {20}}, {"default", Type::Float, {-1}}},
         {true, V::Float, {20}}},
        {"SwitchOperator",
         {{"switch", Type::Integer, {3}}, {"case_2", Type::Float, {20}}, {"default", Type::Float, {-1}}},
         {true, V::Float, {-1}}},
        {"SwitchOperator", {{"switch", Type::Integer, {3}}, {"case_2", Type::Float, {20}}}, {false}},
        {"SwitchOperator", {{"case_0", Type::Float, {20}}, {"default", Type::Float, {-1}}}, {false}},
        {"TRSToMatrix", {{"T", Type::Vector, {1, 2, 3}}, {"R", Type::Vector, {0, 0, 0}}}, {false}},
        {"NoSuchFunction", {{"X", Type::Float, {1}}}, {false}},
    };
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " with " << c.inputs.size() << " inputs");
        // Many rows create a property of the same name, such as "p_X", with different types, so a
        // row must not see those of the row before.
        object_->Dispose();
        object_ = FbxObject::CreateInManager(manager_, "thing");
        FbxBindingOperator* op = FbxBindingOperator::Create(manager_, c.function);
        op->FunctionName.Set(FbxText(c.function));
        for (const Input& in : c.inputs) {
            std::string property = std::string("p_") + in.entry;
            AddProperty(object_, property.c_str(), in);
            AddEntry(op, in.entry, property.c_str(), "FbxPropertyEntry");
        }
        Result r;
        bool ok = op->Evaluate(object_, &r.type, &r.value);
        ASSERT_EQ(ok, c.expect.ok);
        if (ok) {
            CheckValue(r, c.expect);
        } else if (c.function != std::string("SwitchOperator")) {
            // "SwitchOperator" is exempt from this check, so its failing rows may leave something
            // in the outputs; the Result releases whatever is there.
            EXPECT_EQ(r.value, nullptr); // failures leave the outputs alone
        }
    }
}

TEST_F(BindingOperatorTest, ArgumentsAndFunctionInstance)
{
    FbxBindingOperator* op = MakeOperator("AddOp", {{"X", Type::Float, {1}}, {"Y", Type::Float, {1}}});
    Result r;
    // One argument at a time is null while the others are valid, so each refusal is shown by
    // itself. None of these calls may store a value, which the null check further down confirms.
    EXPECT_FALSE(op->Evaluate(nullptr, &r.type, &r.value));
    EXPECT_FALSE(op->Evaluate(object_, nullptr, &r.value));
    EXPECT_FALSE(op->Evaluate(object_, &r.type, nullptr));
    float in = 1.0f;
    EXPECT_FALSE(op->ReverseEvaluate(nullptr, V::Float, &in, &r.value, &r.type, false, 0));
    EXPECT_FALSE(op->ReverseEvaluate(object_, V::Float, nullptr, &r.value, &r.type, false, 0));
    EXPECT_FALSE(op->ReverseEvaluate(object_, V::Float, &in, &r.value, &r.type, false, 0)); // no reverse form
    EXPECT_EQ(r.value, nullptr);
    EXPECT_FALSE(FbxBindingOperator::FreeEvaluationResult(V::Float, nullptr));

    // The function is looked up once.
    ASSERT_TRUE(op->Evaluate(object_, &r.type, &r.value));
    EXPECT_EQ(r.Float(), 2.0f);
    r.Reset();
    // The new name has no effect: 1 + 1 still gives 2, where a multiplication would give 1.
    op->FunctionName.Set(FbxText("MultiplyOp"));
    ASSERT_TRUE(op->Evaluate(object_, &r.type, &r.value));
    EXPECT_EQ(r.Float(), 2.0f);

    // A reference property is no input.
    FbxBindingOperator* ref = FbxBindingOperator::Create(manager_, "ref");
    ref->FunctionName.Set(FbxText("AssignOp"));
    FbxPropertyRef::CreateOnObject(object_, FbxBuiltinDataType(Type::Reference), "p_ref");
    AddEntry(ref, "X", "p_ref", "FbxPropertyEntry");
    r.Reset();
    // The entry exists and names an existing property, so it is the Reference type that makes both
    // this evaluation and the property lookup below fail.
    EXPECT_FALSE(ref->Evaluate(object_, &r.type, &r.value));
    FbxPropertyRef found;
    EXPECT_FALSE(ref->GetEntryProperty(object_, "X", found));
    EXPECT_FALSE(found.IsValid());
}

TEST_F(BindingOperatorTest, EntriesFromImplementationConstantsAndOperators)
{
    FbxImplementation* implementation = FbxImplementation::Create(manager_, "impl");
    FbxPropertyRef constants = implementation->GetConstants();
    FbxPropertyRef group = FbxPropertyRef::Create(constants, FbxBuiltinDataType(Type::Compound), "group");
    // A constant may sit inside a group; its entry then gives the path, with a bar between the
    // parts, as in "group|k".
    FbxPropertyRef::Create(group, FbxBuiltinDataType(Type::Float), "k").SetFloat(7.0f);
    // AddProperty does not read the entry name, so it can stay empty here.
    AddProperty(object_, "p", {"", Type::Float, {3}});

    FbxBindingOperator* inner = implementation->AddNewBindingOperator("inner", "MultiplyOp");
    AddEntry(inner, "X", "group|k", "FbxConstantEntry");
    AddEntry(inner, "Y", "p", "FbxPropertyEntry");
    FbxBindingOperator* outer = implementation->AddNewBindingOperator("outer", "AddOp");
    // An operator entry uses the name given at creation, "inner", and not the numbered one that
    // Name() returns, such as "o 1".
    AddEntry(outer, "X", "inner", "FbxOperatorEntry");
    AddEntry(outer, "Y", "p", "FbxPropertyEntry");

    Result r;
    ASSERT_TRUE(outer->Evaluate(object_, &r.type, &r.value));
    EXPECT_EQ(r.Float(), 24.0f); // 7 * 3 + 3

    // Constants are never written by a reverse evaluation, and only property entries name one.
    FbxPropertyRef property;
    EXPECT_FALSE(inner->GetEntryProperty(object_, "X", property));
    EXPECT_TRUE(inner->GetEntryProperty(object_, "Y", property));
    EXPECT_STREQ(property.GetNameCStr(), "p");

    // Without its implementation an operator fails on constant and operator entries only.
    FbxBindingOperator* loose = FbxBindingOperator::Create(manager_, "loose");
    loose->FunctionName.Set(FbxText("AssignOp"));
    AddEntry(loose, "X", "group|k", "FbxConstantEntry");
    AddEntry(loose, "Y", "inner", "FbxOperatorEntry");
    AddEntry(loose, "Z", "p", "FbxPropertyEntry");
    AddEntry(loose, "W", "p", "FbxSemanticEntry");
    // EvaluateEntry reads a single entry without running the function, so one operator can carry
    // an entry of each kind. "W" fails because a semantic entry gives no value here, and "missing"
    // because no entry has that name.
    struct Case {
        const char* entry;
        bool ok;
    } cases[] = {{"X", false}, {"Y", false}, {"Z", true}, {"W", false}, {"missing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        r.Reset();
        EXPECT_EQ(loose->EvaluateEntry(object_, c.entry, &r.type, &r.value), c.ok);
    }
    EXPECT_EQ(loose->GetImplementation(0), nullptr);
    EXPECT_EQ(outer->GetImplementation(0), implementation);
    // The operator belongs to one implementation, so the next index gives null instead of an
    // error.
    EXPECT_EQ(outer->GetImplementation(1), nullptr);
}

// Operators whose "X" comes from the operator of the next name; the last reads a property.
std::vector<FbxBindingOperator*> MakeChain(FbxImplementation* implementation, const char* prefix, int length)
{
    std::vector<FbxBindingOperator*> chain;
    for (int i = 0; i < length; ++i) {
        std::string name = prefix + std::to_string(i);
        FbxBindingOperator* op = implementation->AddNewBindingOperator(name.c_str(), "AssignOp");
        // The next operator does not exist yet. That is fine because an entry holds a name, which
        // is looked up when the chain is evaluated. With prefix "short" and length 3, short0 reads
        // short1, short1 reads short2, and short2 reads "p".
        std::string next = prefix + std::to_string(i + 1);
        if (i + 1 < length)
            AddEntry(op, "X", next.c_str(), "FbxOperatorEntry");
        else
            AddEntry(op, "X", "p", "FbxPropertyEntry");
        chain.push_back(op);
    }
    return chain;
}

// An operator entry makes one evaluation start another, so entries that form a loop would recurse
// without end. Such evaluations have to fail, and a chain may be exactly kMaxNesting operators
// long but not one longer.
TEST_F(BindingOperatorTest, LoopsAndDeepChainsFail)
{
    FbxImplementation* implementation = FbxImplementation::Create(manager_, "impl");
    AddProperty(object_, "p", {"", Type::Float, {5}});

    // Self loop and a loop through another operator.
    FbxBindingOperator* self = implementation->AddNewBindingOperator("self", "AssignOp");
    AddEntry(self, "X", "self", "FbxOperatorEntry");
    FbxBindingOperator* a = implementation->AddNewBindingOperator("a", "AddOp");
    FbxBindingOperator* b = implementation->AddNewBindingOperator("b", "AssignOp");
    // "a" needs "b" and "b" needs "a", so it fails whichever is evaluated first. "Y" could be
    // read, but one failing operand is enough to fail the sum.
    AddEntry(a, "X", "b", "FbxOperatorEntry");
    AddEntry(a, "Y", "p", "FbxPropertyEntry");
    AddEntry(b, "X", "a", "FbxOperatorEntry");
    // A switch whose case leads back to itself, also when reversed.
    FbxBindingOperator* sw = implementation->AddNewBindingOperator("sw", "SwitchOperator");
    // The value 1 makes the forward evaluation choose "case_1", which is the switch itself.
    AddProperty(object_, "s", {"", Type::Integer, {1}});
    AddProperty(object_, "c0", {"", Type::Float, {0}});
    AddEntry(sw, "switch", "s", "FbxPropertyEntry");
    AddEntry(sw, "case_0", "c0", "FbxPropertyEntry");
    AddEntry(sw, "case_1", "sw", "FbxOperatorEntry");

    // The prefixes keep the chains apart, since operators are found by name within the one
    // implementation.
    std::vector<FbxBindingOperator*> shortChain = MakeChain(implementation, "short", 10);
    std::vector<FbxBindingOperator*> atLimit = MakeChain(implementation, "limit", FbxBindingOperator::kMaxNesting);
    std::vector<FbxBindingOperator*> tooLong = MakeChain(implementation, "long", FbxBindingOperator::kMaxNesting + 1);

    struct Case {
        const char* label;
        FbxBindingOperator* op;
        bool ok;
    };
    // The order of the rows matters: the short chain is evaluated again right after the one that
    // is too long, to show that a failure does not leave the nesting depth raised. Starting at
    // element 5 of the long chain leaves kMaxNesting - 4 operators to run, which is within the
    // limit.
    const Case cases[] = {
        {"self", self, false},        {"a", a, false},
        {"b", b, false},              {"switch", sw, false},
        {"short", shortChain[0], true}, {"at limit", atLimit[0], true},
        {"too long", tooLong[0], false}, {"short again", shortChain[0], true},
        {"middle of long", tooLong[5], true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Result r;
        bool ok = c.op->Evaluate(object_, &r.type, &r.value);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            // The last operator of a chain reads 5 from "p", and "AssignOp" hands it up unchanged.
            EXPECT_EQ(r.Float(), 5.0f);
        }
    }
    // Reverse: probing case_1 runs into the loop; the search finds nothing.
    Result r;
    float in = 1.0f;
    // Finding no match still counts as success and gives 0, so the result alone does not tell it
    // from a match on "case_0", whose value 0 differs from the 1 asked for.
    ASSERT_TRUE(sw->ReverseEvaluate(object_, V::Float, &in, &r.value, &r.type, false, 0));
    EXPECT_EQ(r.Int(), 0);
}

// A value of the code made the way callers hold them, so reading past it is caught.
struct InValue {
    explicit InValue(FbxValueType code) : type(code), value(TypeValueAllocate(code)) {}
    ~InValue() { TypeValueDestroy(type, value); }
    // A copy would destroy the same value twice.
    InValue(const InValue&) = delete;
    InValue& operator=(const InValue&) = delete;
    // T follows from the argument and has to be the type that belongs to the code: float for
    // Float, int32_t for Integer, FbxDouble3 for Vector. The cast is unchecked, hence explicit
    // forms such as int32_t(1) at the calls.
    template <class T>
    InValue& Set(const T& v)
    {
        *static_cast<T*>(value) = v;
        return *this;
    }
    FbxValueType type;
    void* value;
};

// A reverse evaluation starts from a wanted output and works out the input that gives it. If asked
// to, it also writes that input to the property behind the entry.
TEST_F(BindingOperatorTest, ReverseEvaluation)
{
    struct Case {
        const char* function;
        std::vector<Input> inputs;
        FbxValueType inType;
        double in[3];
        // When false, the input is worked out but not stored: "OneOverXOp" turns 4 into 0.25 in
        // both of its rows, yet "p_X" stays 1 in the second.
        bool setObject;
        // Selects the operand to solve for. "MultiplyDistOp" accepts 0 and 1 and refuses 7; the
        // other functions here are called with 0.
        int32_t index;
        Expect expect;
        const char* written;    // property whose value the case checks afterwards, or null
        double writtenValue[3]; // its value (as Number, or three doubles for a Vector)
    };
    const int cm = int(FbxPredefinedUnit::Centimetre);
    // The switch starts at 9, which matches no case, so a property that was left alone can be told
    // from one that was set to 0.
    const std::vector<Input> floatCases = {{"switch", Type::Integer, {9}},
                                           {"case_0", Type::Float, {0}},
                                           {"case_1", Type::Float, {1.5}},
                                           {"case_2", Type::Float, {2.5}}};
    const std::vector<Input> vectorCases = {{"switch", Type::Integer, {9}},
                                            {"case_0", Type::Vector, {0, 0, 0}},
                                            {"case_1", Type::Vector, {1, 2, 3}},
                                            {"case_2", Type::Vector, {4, 5, 6}}};
    // For "MultiplyDistOp" with index 1, the wanted 2 metres become 200 in the centimetres of "X",
    // and "Y" is set to 1 so that the product still holds. "ConditionalOperator" stores the
    // predicate as an integer, so 3.7 becomes 3. A switch compares the wanted value with its
    // cases: 2.5 gives 2, the unmatched (7, 7, 7) gives 0, and a switch without any case fails.
    const Case cases[] = {
        {"OneOverXOp", {{"X", Type::Float, {1}}}, V::Float, {4}, true, 0, {true, V::Float, {0.25}}, "p_X", {0.25}},
        {"OneOverXOp", {{"X", Type::Float, {1}}}, V::Integer, {4}, false, 0, {true, V::Float, {0.25}}, "p_X", {1}},
        {"DegreeToRadian", {{"X", Type::Float, {0}}}, V::Float, {double(3.14159274f)}, true, 0,
         {true, V::Float, {180}}, "p_X", {180}},
        {"VectorDegreeToVectorRadian", {{"X", Type::Vector, {}}}, V::Vector, {kPi, kPi / 2, 0}, true, 0,
         {true, V::Vector, {180, 90, 0}, nullptr, 1e-12}, "p_X", {180, 90, 0}},
        // A scalar where a vector is wanted is widened, never read past its end.
        {"VectorDegreeToVectorRadian", {{"X", Type::Vector, {}}}, V::Integer, {1}, false, 0,
         {true, V::Vector, {57.29577951308232, 57.29577951308232, 57.29577951308232}, nullptr, 1e-12}, nullptr, {}},
        {"ConditionalOperator", {{"predicate", Type::Integer, {0}}}, V::Integer, {1}, true, 0,
         {true, V::Integer, {1}}, "p_predicate", {1}},
        {"ConditionalOperator", {{"predicate", Type::Integer, {0}}}, V::Number, {3.7}, true, 0,
         {true, V::Integer, {3}}, "p_predicate", {3}},
        {"SwitchOperator", floatCases, V::Float, {2.5}, true, 0, {true, V::Integer, {2}}, "p_switch", {2}},
        {"SwitchOperator", floatCases, V::Float, {0}, true, 0, {true, V::Integer, {0}}, "p_switch", {0}},
        {"SwitchOperator", vectorCases, V::Vector, {4, 5, 6}, true, 0, {true, V::Integer, {2}}, "p_switch", {2}},
        {"SwitchOperator", vectorCases, V::Vector, {7, 7, 7}, false, 0, {true, V::Integer, {0}}, "p_switch", {9}},
        {"SwitchOperator", vectorCases, V::Integer, {1}, false, 0, {true, V::Integer, {0}}, nullptr, {}},
        {"SwitchOperator", {{"switch", Type::Integer, {9}}}, V::Float, {1}, false, 0, {false}, nullptr, {}},
        {"MultiplyDistOp", {{"X", Type::Distance, {1, double(cm)}}, {"Y", Type::Float, {5}}}, V::Float, {2}, true, 1,
         {true, V::Float, {200}}, "p_Y", {1}},
        {"MultiplyDistOp", {{"X", Type::Distance, {1, double(cm)}}}, V::Float, {2}, true, 1, {false}, nullptr, {}},
        {"MultiplyDistOp", {{"X", Type::Distance, {1, double(cm)}}, {"Y", Type::Float, {5}}}, V::Float, {2}, true, 7,
         {false}, "p_Y", {5}},
        {"AddOp", {{"X", Type::Float, {1}}, {"Y", Type::Float, {1}}}, V::Float, {2}, true, 0, {false}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " in type " << int(c.inType) << " index " << c.index);
        object_->Dispose();
        object_ = FbxObject::CreateInManager(manager_, "thing");
        FbxBindingOperator* op = FbxBindingOperator::Create(manager_, c.function);
        op->FunctionName.Set(FbxText(c.function));
        for (const Input& in : c.inputs) {
            std::string property = std::string("p_") + in.entry;
            AddProperty(object_, property.c_str(), in);
            AddEntry(op, in.entry, property.c_str(), "FbxPropertyEntry");
        }
        InValue in(c.inType);
        switch (c.inType) {
        // The row keeps doubles, while the value must be stored in the type its code stands for,
        // so each branch converts before it calls Set.
        case V::Float: in.Set(float(c.in[0])); break;
        case V::Integer: in.Set(int32_t(c.in[0])); break;
        case V::Number: in.Set(c.in[0]); break;
        case V::Vector: in.Set(FbxDouble3{{c.in[0], c.in[1], c.in[2]}}); break;
        default: FAIL();
        }
        Result r;
        bool ok = op->ReverseEvaluate(object_, in.type, in.value, &r.value, &r.type, c.setObject, c.index);
        ASSERT_EQ(ok, c.expect.ok);
        if (ok)
            CheckValue(r, c.expect);
        // Also checked after a refused call, which must not have changed the property: index 7
        // leaves "p_Y" at 5.
        if (c.written) {
            FbxPropertyRef p = object_->FindProperty(c.written);
            // Vectors get a small tolerance because the conversion from radians rounds; scalars
            // have to match exactly.
            if (p.GetValueType() == V::Vector) {
                FbxDouble3 v = p.GetVector3();
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(v[i], c.writtenValue[i], 1e-12);
            } else {
                EXPECT_EQ(p.GetDouble(), c.writtenValue[0]);
            }
        }
    }
}

TEST_F(BindingOperatorTest, MultiplyDistanceReverseWritesDistances)
{
    const int cm = int(FbxPredefinedUnit::Centimetre);
    FbxBindingOperator* op =
        MakeOperator("MultiplyDistOp", {{"X", Type::Distance, {1, double(cm)}}, {"Y", Type::Float, {5}}});
    const FbxUnit& metre = PredefinedUnit(FbxPredefinedUnit::Metre);
    const FbxUnit& centimetre = PredefinedUnit(FbxPredefinedUnit::Centimetre);

    InValue distance(V::Distance);
    distance.Set(FbxDistance(3.0f, metre));
    Result r;
    // With index 0 the wanted distance goes into "X" together with its unit, replacing the
    // centimetres there, and "Y" becomes 1, so the product is 3 metres as asked.
    ASSERT_TRUE(op->ReverseEvaluate(object_, distance.type, distance.value, &r.value, &r.type, true, 0));
    ASSERT_EQ(r.type, V::Distance);
    EXPECT_EQ(r.Distance(), FbxDistance(3.0f, metre));
    EXPECT_EQ(object_->FindProperty("p_X").GetDistance(), FbxDistance(3.0f, metre));
    EXPECT_EQ(object_->FindProperty("p_Y").GetFloat(), 1.0f);

    // Index 1 turns metres into the unit of "X".
    object_->FindProperty("p_X").SetDistance(FbxDistance(1.0f, centimetre));
    r.Reset();
    InValue metres(V::Float);
    metres.Set(0.5f);
    ASSERT_TRUE(op->ReverseEvaluate(object_, metres.type, metres.value, &r.value, &r.type, true, 1));
    EXPECT_EQ(r.Float(), 50.0f);
    EXPECT_EQ(object_->FindProperty("p_X").GetDistance(), FbxDistance(50.0f, centimetre));

    // Forward from what the reverse wrote gives the wanted metres back.
    r.Reset();
    ASSERT_TRUE(op->Evaluate(object_, &r.type, &r.value));
    // The 50 cm in "X" count as 0.5 m, times the 1 that the reverse left in "Y".
    EXPECT_EQ(r.Float(), 0.5f);
}

TEST_F(BindingOperatorTest, SphericalReverseIsTheInverseOfForward)
{
    struct Case {
        bool yUp;
        double rho, theta, phi; // theta in (-pi, pi], phi in (0, pi)
    };
    // The angles keep off the ends of their ranges: with phi at 0 or pi the point lies on the up
    // axis, where theta cannot be recovered. The rows include a negative theta, one near pi, and
    // phi on both sides of pi / 2.
    const Case cases[] = {
        {false, 2, 0.5, 1.0},  {true, 2, 0.5, 1.0},  {false, 1, -2.0, 0.3}, {true, 1, -2.0, 0.3},
        {false, 3, 3.0, 2.8},  {true, 3, 3.0, 2.8},  {false, 0.5, 1.2, 1.5707963},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yUp " << c.yUp << " rho " << c.rho << " theta " << c.theta << " phi "
                                        << c.phi);
        object_->Dispose();
        object_ = FbxObject::CreateInManager(manager_, "thing");
        FbxBindingOperator* op =
            MakeOperator("SphericalToCartesian", {{"rho", Type::Float, {c.rho}},
                                                  {"theta", Type::Float, {c.theta}},
                                                  {"phi", Type::Float, {c.phi}},
                                                  {"YUp", Type::Bool, {c.yUp ? 1.0 : 0.0}}});
        Result forward;
        ASSERT_TRUE(op->Evaluate(object_, &forward.type, &forward.value));
        ASSERT_EQ(forward.type, V::Vector);

        Result back;
        // The inputs must not be written here, because the comparison below reads them as they
        // were for the forward evaluation.
        ASSERT_TRUE(op->ReverseEvaluate(object_, forward.type, forward.value, &back.value, &back.type, false, 0));
        ASSERT_EQ(back.type, V::Vector);
        // The inputs are floats: compare with what the forward evaluation saw.
        const double expected[3] = {double(object_->FindProperty("p_rho").GetFloat()),
                                    double(object_->FindProperty("p_theta").GetFloat()),
                                    double(object_->FindProperty("p_phi").GetFloat())};
        // The reverse result holds rho, theta and phi in this order.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back.Doubles()[i], expected[i], 1e-12) << i;

        // Writing the reverse result into the inputs gives the same point again.
        object_->FindProperty("p_rho").SetDouble(back.Doubles()[0]);
        object_->FindProperty("p_theta").SetDouble(back.Doubles()[1]);
        object_->FindProperty("p_phi").SetDouble(back.Doubles()[2]);
        Result again;
        ASSERT_TRUE(op->Evaluate(object_, &again.type, &again.value));
        // The tolerance is wider than for the reverse result, since the values written back are
        // rounded to the properties' float type.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(again.Doubles()[i], forward.Doubles()[i], 1e-6) << i;
    }

    // Without "YUp" the direction of the formula is unknown: no reverse.
    FbxBindingOperator* op = MakeOperator("SphericalToCartesian", {{"rho", Type::Float, {1}}});
    InValue point(V::Vector);
    point.Set(FbxDouble3{{1, 0, 0}});
    Result r;
    EXPECT_FALSE(op->ReverseEvaluate(object_, point.type, point.value, &r.value, &r.type, false, 0));
}

TEST_F(BindingOperatorTest, SymbolIdReverseWritesTheTextOfTheSameIdentifier)
{
    // The start text matches none of the channels, so finding a channel's text later proves that
    // the reverse wrote it.
    FbxBindingOperator* op = MakeOperator("SymbolIDOp", {{"StringEntry", Type::KString, {}, "anything"}});
    const int32_t channels[] = {0, 3, 17};
    for (int32_t n : channels) {
        SCOPED_TRACE(n);
        InValue in(V::Integer);
        in.Set(n);
        Result reversed;
        ASSERT_TRUE(op->ReverseEvaluate(object_, in.type, in.value, &reversed.value, &reversed.type, true, 0));
        ASSERT_EQ(reversed.type, V::Integer);
        // The number n stands for the text "UVChannel_n": for 3 the result is the identifier of
        // "UVChannel_3" paired with "UVMapName", and the property receives that text.
        std::string channel = "UVChannel_" + std::to_string(n);
        EXPECT_EQ(reversed.Int(), FbxTextPairId::Get(channel.c_str(), "UVMapName").Value());
        EXPECT_STREQ(object_->FindProperty("p_StringEntry").GetString().CStr(), channel.c_str());

        Result forward;
        // Reads the text the reverse has just written, so both directions must arrive at the same
        // identifier.
        ASSERT_TRUE(op->Evaluate(object_, &forward.type, &forward.value));
        ASSERT_EQ(forward.type, V::Integer);
        EXPECT_EQ(forward.Int(), reversed.Int());
    }
    // Without the entry's property the identifier is still produced, and the answer is false.
    FbxBindingOperator* bare = FbxBindingOperator::Create(manager_, "bare");
    bare->FunctionName.Set(FbxText("SymbolIDOp"));
    InValue in(V::Integer);
    in.Set(int32_t(1));
    Result r;
    EXPECT_TRUE(bare->ReverseEvaluate(object_, in.type, in.value, &r.value, &r.type, false, 0));
    // Releases the identifier from the first call before the second one can store another.
    r.Reset();
    EXPECT_FALSE(bare->ReverseEvaluate(object_, in.type, in.value, &r.value, &r.type, true, 0));
}

TEST_F(BindingOperatorTest, SceneAxisAndNodeTransforms)
{
    FbxScene* scene = FbxScene::Create(manager_, "scene");
    ASSERT_NE(scene, nullptr);
    // "IsSceneYUp" reaches the scene through the evaluated object, so that object has to be
    // created inside the scene.
    FbxObject* member = FbxObject::CreateInContainer(scene, "member");
    ASSERT_NE(member, nullptr);
    FbxBindingOperator* op = FbxBindingOperator::Create(manager_, "up");
    op->FunctionName.Set(FbxText("IsSceneYUp"));
    // The rows with 3 and -3 expect false, so the sign makes no difference there. The row with 1
    // expects true just like the one with 2, so a true answer does not tell these two apart.
    struct Case {
        FbxAxes axes;
        bool yUp;
    } cases[] = {{FbxAxes(3, 1, 0), false}, {FbxAxes(2, 1, 0), true}, {FbxAxes(1, 1, 0), true}, {FbxAxes(-3, 1, 0), false}};
    for (const Case& c : cases) {
        int sign = 0;
        SCOPED_TRACE(c.axes.UpVector(sign));
        scene->GlobalSettings()->SetAxisSystem(c.axes);
        Result r;
        ASSERT_TRUE(op->Evaluate(member, &r.type, &r.value));
        ASSERT_EQ(r.type, V::Bool);
        // A Bool value is a single byte, where non-zero means true.
        EXPECT_EQ(*static_cast<const uint8_t*>(r.value) != 0, c.yUp);
    }
    Result none;
    EXPECT_FALSE(op->Evaluate(object_, &none.type, &none.value)); // not in a scene

    FbxNode* node = FbxNode::Create(scene, "node");
    ASSERT_NE(node, nullptr);
    node->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, 2, 3}});
    node->FindProperty("Lcl Rotation").SetVector3(FbxDouble3{{0, 0, 30}});
    FbxPropertyRef light =
        FbxPropertyRef::CreateOnObject(member, FbxBuiltinDataType(FbxDataTypeIndex::Compound), "light");
    FbxPropertyRef link = FbxPropertyRef::Create(light, FbxBuiltinDataType(FbxDataTypeIndex::Object), "target");
    ASSERT_TRUE(link.IsValid());
    // The node is not an operand by itself: it is linked as a source of the property "target", and
    // the entry's path "light|target" leads to that property.
    ASSERT_TRUE(link.LinkSource(node));
    struct NodeCase {
        const char* function;
        double expected[3];
    } nodeCases[] = {{"NodePosition", {1, 2, 3}}, {"NodeDirection", {0, 0, 30}}};
    for (const NodeCase& c : nodeCases) {
        SCOPED_TRACE(c.function);
        FbxBindingOperator* nodeOp = FbxBindingOperator::Create(manager_, c.function);
        nodeOp->FunctionName.Set(FbxText(c.function));
        Result r;
        EXPECT_FALSE(nodeOp->Evaluate(member, &r.type, &r.value)); // no entry yet
        // These two functions look for an entry that bears their own name, so the function name
        // serves as the destination too.
        AddEntry(nodeOp, c.function, "light|target", "FbxPropertyEntry");
        ASSERT_TRUE(nodeOp->Evaluate(member, &r.type, &r.value));
        ASSERT_EQ(r.type, V::Vector4);
        // The result has four numbers; the position or rotation is in the first three.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.Doubles()[i], c.expected[i], 1e-9) << i;
        r.Reset();
        EXPECT_FALSE(nodeOp->Evaluate(object_, &r.type, &r.value)); // the object lacks the property
    }
}

// Needs no manager, as the conversions work on plain values passed with their type code. A wrong
// code would make them read the memory as another type, so each pointer has to match its code.
TEST(BindingValueTest, Conversions)
{
    // As an integer, leading blanks are skipped and reading stops at the first character that is
    // no digit, giving -42. As a float it gives 0, and as a bool false, because the text is not
    // "true".
    FbxText text("  -42xyz");
    FbxText yes("true");
    const float f = -2.75f;
    const double d = 1e300;
    // Lies above the 32-bit range with 7 in its low half. It shows that an integer of this size is
    // cut, while a Number that is too large is clamped.
    const int64_t wide = (int64_t(1) << 40) + 7;
    // A byte other than 0 or 1 counts as true but keeps its value 2 when converted to float.
    const uint8_t boolean = 2;
    const double vector[4] = {1, 2, 3, 4};
    // 2.54 cm is one inch. The plain float conversion of a distance counts in inches, unlike
    // "MultiplyDistOp", which works in metres.
    const FbxDistance distance(2.54f, PredefinedUnit(FbxPredefinedUnit::Centimetre));
    EXPECT_EQ(BindingValueToInt(V::KString, &text), -42);
    EXPECT_EQ(BindingValueToInt(V::Float, &f), -2);
    EXPECT_EQ(BindingValueToInt(V::Number, &d), INT32_MAX); // clamped, not undefined
    EXPECT_EQ(BindingValueToInt(V::LongLong, &wide), 7);     // the first 32 bits
    EXPECT_EQ(BindingValueToInt(V::Vector, vector), 0);      // not accepted
    EXPECT_EQ(BindingValueToFloat(V::KString, &text), 0.0f);
    EXPECT_EQ(BindingValueToFloat(V::Distance, &distance), 1.0f); // inches
    EXPECT_EQ(BindingValueToFloat(V::Bool, &boolean), 2.0f);
    EXPECT_TRUE(BindingValueToBool(V::Bool, &boolean));
    EXPECT_TRUE(BindingValueToBool(V::KString, &yes));
    EXPECT_FALSE(BindingValueToBool(V::KString, &text));
    EXPECT_TRUE(BindingValueToBool(V::LongLong, &wide));
    FbxDouble3 fromVector4 = BindingValueToDouble3(V::Vector4, vector);
    EXPECT_EQ(fromVector4, (FbxDouble3{{1, 2, 3}}));
    // A scalar fills all three components, while a Vector4 just loses its fourth.
    EXPECT_EQ(BindingValueToDouble3(V::Float, &f), (FbxDouble3{{-2.75, -2.75, -2.75}}));
    EXPECT_STREQ(BindingValueToText(V::Bool, &boolean).CStr(), "true");
    EXPECT_STREQ(BindingValueToText(V::Float, &f).CStr(), "-2.750000");
    // A type without a text form gives its name in angle brackets, not its content.
    EXPECT_STREQ(BindingValueToText(V::Blob, &f).CStr(), "<blob>");
    EXPECT_EQ(BindingValueToDistance(V::Distance, &distance), distance);
    // A Float carries no unit, so the result is a default distance instead of -2.75 in some
    // assumed unit.
    EXPECT_EQ(BindingValueToDistance(V::Float, &f), FbxDistance());
    EXPECT_EQ(BindingValueToFloat(V::Float, nullptr), 0.0f);
}

} // namespace
