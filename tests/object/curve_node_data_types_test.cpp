/*
 * Checks the process-wide table of curve node types and the operations a type descriptor offers on
 * raw values: parsing, formatting, defaults, comparison and component labels. Most tests turn a
 * name into a descriptor and then pass it plain double or int64_t buffers, whose size has to suit
 * the type. They all read one shared registry, and the tests on its built-in content hold only
 * while nothing else has been registered in the same process. Registration up to the limit is
 * therefore tried in a child process, which reports back through its exit code and error stream.
 */
#include "object/curve_node_data_types.h"

#include <gtest/gtest.h>

#include "foundation/time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(CurveNodeTypeRegistry, HoldsTheBuiltInsInByteOrder)
{
    // A wrong count ends the test here, because the lines below dereference what At returns
    // without a null check.
    ASSERT_EQ(CurveNodeTypeRegistry::Count(), kCurveNodeTypeCount);
    // Strictly less, so two equal names next to each other fail as well as two in the wrong order.
    for (int32_t i = 1; i < CurveNodeTypeRegistry::Count(); ++i)
        EXPECT_LT(std::strcmp(CurveNodeTypeRegistry::At(i - 1)->name, CurveNodeTypeRegistry::At(i)->name), 0) << i;
    EXPECT_STREQ(CurveNodeTypeRegistry::At(0)->name, "Action");
    EXPECT_STREQ(CurveNodeTypeRegistry::At(5)->name, "Cone angle");
    EXPECT_STREQ(CurveNodeTypeRegistry::At(46)->name, "Weight");
    // The built-ins fill positions 0 to 46; 47 is the first one past the end and gives null.
    EXPECT_EQ(CurveNodeTypeRegistry::At(47), nullptr);
    // On two char pointers EXPECT_EQ compares addresses, so the descriptor found must carry the
    // table row's own name pointer, not a copy of the text.
    for (int32_t i = 0; i < kCurveNodeTypeCount; ++i)
        EXPECT_EQ(CurveNodeTypeRegistry::Find(FbxCurveNodeTypeTable[i].name)->name, FbxCurveNodeTypeTable[i].name);
}

TEST(CurveNodeTypeRegistry, LookUps)
{
    const CurveNodeTypeDescriptor* action = CurveNodeTypeRegistry::Find("Action");
    ASSERT_NE(action, nullptr);
    // "Trigger" is a second name for the same descriptor, and like the main name it is matched
    // case-sensitively.
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Trigger"), action);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("trigger"), nullptr);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("action"), nullptr);
    EXPECT_EQ(CurveNodeTypeRegistry::Find(nullptr), nullptr);

    const CurveNodeTypeDescriptor* time = CurveNodeTypeRegistry::Find("Time");
    // A time is one 8-byte integer without components. Its label is still "?" and not null, which
    // is what Number and Matrix give.
    EXPECT_EQ(time->valueSize, 8);
    EXPECT_EQ(time->componentCount, 0);
    EXPECT_STREQ(time->ComponentLabel(0), "?");

    const CurveNodeTypeDescriptor* vector = CurveNodeTypeRegistry::Find("Vector");
    // A derived type points at its base and a base type points at itself, so a walk up the bases
    // must stop at a self-reference, not at null.
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Lcl Rotation")->base, vector);
    EXPECT_EQ(vector->base, vector);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Matrix Rotation")->base, CurveNodeTypeRegistry::Find("Matrix"));
    // 16 doubles of 8 bytes each.
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Matrix")->valueSize, 128);
}

TEST(CurveNodeTypeRegistry, ComponentLabelsByKind)
{
    // Three outcomes are covered: a real label, "?" for an index past the named components
    // (Scaling UV names only 0 and 1), and null for types whose components have no names.
    struct Case {
        const char* type;
        int32_t index;
        const char* label; // null: none
    } cases[] = {
        {"Lcl Translation", 2, "z"}, {"Color", 0, "r"},        {"ColorAndAlpha", 3, "a"},
        {"HSB", 1, "S"},             {"Translation UV", 1, "V"}, {"Scaling UV", 2, "?"},
        {"Quaternion", 3, "w"},      {"Number", 0, nullptr},   {"Matrix", 5, nullptr},
    };
    for (const Case& c : cases) {
        const char* label = CurveNodeTypeRegistry::Find(c.type)->ComponentLabel(c.index);
        if (c.label)
            EXPECT_STREQ(label, c.label) << c.type;
        else
            EXPECT_EQ(label, nullptr) << c.type;
    }
}

// Uses up the free slots with three types given out of byte order, then checks that one more is
// refused. Three successes that end at Capacity mean there is room for exactly three beyond the
// built-ins, 47 + 3 = 50.
void FillToCapacity()
{
    // Static because the registry keeps the pointer it is given: Find returns &extra[1] itself, so
    // the descriptors must outlive this function.
    static CurveNodeTypeDescriptor extra[3] = {};
    const char* names[3] = {"Zeta extra", "Alpha extra", "Mid extra"};
    for (int i = 0; i < 3; ++i) {
        extra[i].name = names[i];
        EXPECT_TRUE(CurveNodeTypeRegistry::Register(&extra[i], CurveNodeTypeKind::ThreeNumbers, nullptr));
    }
    EXPECT_EQ(CurveNodeTypeRegistry::Count(), CurveNodeTypeRegistry::Capacity);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Alpha extra"), &extra[1]);
    // Registered with null as the last argument, a descriptor becomes its own base. ThreeNumbers
    // sets its size to 3 * 8 = 24 bytes.
    EXPECT_EQ(extra[1].base, &extra[1]);
    EXPECT_EQ(extra[1].valueSize, 24);
    static CurveNodeTypeDescriptor overflow = {};
    overflow.name = "Overflow";
    // A full registry answers false and leaves no trace of the refused name.
    EXPECT_FALSE(CurveNodeTypeRegistry::Register(&overflow, CurveNodeTypeKind::OneNumber, nullptr));
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Overflow"), nullptr);
}

// A child process does not print its failures: it hands them back on its error stream.
[[noreturn]] void ExitWithFailures()
{
    // Failed EXPECT checks do not stop the child, so its verdict is gathered here from the results
    // recorded for the running test.
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    // The exit code carries the verdict: 0 only if no check failed, which is the code the parent
    // expects.
    std::exit(result->Failed() ? 1 : 0);
}

// The registry never shrinks: it is filled up in a child process, so every other test still
// sees the built-ins alone.
TEST(CurveNodeTypeRegistry, RegisterAddsInOrderUpToCapacity)
{
    // The statement has to end the process itself; if it ran to its end, EXPECT_EXIT would fail.
    // The empty pattern accepts whatever is on the error stream.
    EXPECT_EXIT(
        {
            FillToCapacity();
            ExitWithFailures();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(CurveNodeTypeRegistry::Count(), kCurveNodeTypeCount);
}

} // namespace

namespace {

// Finds a type by name for the tests below. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value, so after a miss the caller still receives null.
const CurveNodeType* T(const char* name)
{
    const CurveNodeType* t = CurveNodeTypeRegistry::Find(name);
    EXPECT_NE(t, nullptr) << name;
    return t;
}

} // namespace

TEST(CurveNodeTypeRegistry, NamesCompareWholeAndCaseSensitive)
{
    // A leading part of a name, a trailing blank or a different case is enough for a miss, and so
    // is the empty string.
    struct Case {
        const char* name;
        const char* found; // null: nothing
    } cases[] = {
        {"Trigger", "Action"}, {"trigger", nullptr},     {"Trigger ", nullptr}, {"Trig", nullptr},
        {"T", nullptr},        {"", nullptr},            {"Lcl Rotation", "Lcl Rotation"},
        {"Lcl rotation", nullptr}, {"Lcl Rotation ", nullptr}, {"FieldOfView", "FieldOfView"},
    };
    for (const Case& c : cases) {
        const CurveNodeType* t = CurveNodeTypeRegistry::Find(c.name);
        if (c.found) {
            ASSERT_NE(t, nullptr) << c.name;
            EXPECT_STREQ(t->GetName(), c.found);
        } else {
            // The quotes make a trailing blank visible in the failure message.
            EXPECT_EQ(t, nullptr) << "'" << c.name << "'";
        }
    }
    // Byte order: "Camera Index" < "Color", "FieldOfView" < "FieldOfViewX", upper before lower.
    auto position = [](const char* name) {
        // Searches by position because the order is what is being tested, and Find does not tell
        // where a name stands.
        for (int32_t i = 0; i < CurveNodeTypeRegistry::GetCount(); ++i)
            if (std::strcmp(CurveNodeTypeRegistry::GetAt(i)->GetName(), name) == 0)
                return i;
        return -1;
    };
    EXPECT_LT(position("Camera Index"), position("Color"));
    EXPECT_LT(position("FieldOfView"), position("FieldOfViewX"));
    EXPECT_LT(position("Visibility"), position("Weight"));
}

TEST(CurveNodeType, ParsesValueTexts)
{
    // Types with several components need a complete braced list from the very first character: the
    // exact count, commas between, no blank before the brace. Text after the closing brace is
    // ignored. Number is looser: it skips leading blanks, stops at the first character that does
    // not fit, and accepts "abc" as 0.
    struct Case {
        const char* type;
        const char* text;
        bool ok;
        double values[4];
    } cases[] = {
        {"Vector", "{1,2,3}", true, {1, 2, 3}},
        {"Vector", "{1, 2, 3}", true, {1, 2, 3}},
        {"Vector", "{1,2,3}tail", true, {1, 2, 3}},
        {"Vector", "{-1.5,+2e1,3}", true, {-1.5, 20, 3}},
        {"Vector", "{1,2}", false, {}},
        {"Vector", "{1,2,3", false, {}},
        {"Vector", " {1,2,3}", false, {}},
        {"Vector", "{1,,3}", false, {}},
        {"Vector", "{1;2;3}", false, {}},
        {"Vector", "{1,2,3,4}", false, {}},
        {"Vector", "{--1,2,3}", false, {}},
        {"Vector4", "{1,2,3,4}", true, {1, 2, 3, 4}},
        {"Color", "{0.5,0.25,1}", true, {0.5, 0.25, 1}},
        {"Number", "2.5", true, {2.5}},
        {"Number", "  -7", true, {-7}},
        {"Number", "abc", true, {0}},
        {"Number", "3xyz", true, {3}},
    };
    for (const Case& c : cases) {
        double v[16] = {};
        EXPECT_EQ(T(c.type)->ParseValue(c.text, v), c.ok) << c.type << " " << c.text;
        if (!c.ok)
            continue;
        for (int32_t i = 0; i < T(c.type)->GetComponentCount(); ++i)
            EXPECT_DOUBLE_EQ(v[i], c.values[i]) << c.text << " " << i;
    }
    double m[16];
    // Builds "{0,1,...,15}". A matrix needs all sixteen numbers, so the list of four further down
    // is refused.
    std::string text = "{";
    for (int i = 0; i < 16; ++i)
        text += std::to_string(i) + (i < 15 ? "," : "}");
    ASSERT_TRUE(T("Matrix")->ParseValue(text.c_str(), m));
    EXPECT_DOUBLE_EQ(m[15], 15);
    EXPECT_FALSE(T("Matrix")->ParseValue("{1,2,3,4}", m));
    // A descriptor with nothing but a name has no way to read text, so even a plain "1" fails.
    CurveNodeType unregistered{};
    unregistered.name = "Loose";
    EXPECT_FALSE(unregistered.ParseValue("1", m));
}

TEST(CurveNodeType, FormatsWithTwoDecimalsAndCutsToTheBuffer)
{
    const double vector[3] = {1, 2.5, -3};
    const double number = 2.5;
    // 0.125 is exact in binary and lies midway between 0.12 and 0.13; the expected text takes the
    // even digit, 0.12.
    const double quad[4] = {0.125, 1, 2, 3};
    double matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = i;
    // The length counts the terminating zero: 5 leaves room for the four characters "{1.0", and 1
    // gives an empty string. Cut text still counts as success. A matrix shows only its first four
    // numbers.
    struct Case {
        const char* type;
        const void* value;
        int32_t length;
        const char* text;
    } cases[] = {
        {"Vector", vector, 64, "{1.00,2.50,-3.00}"},
        {"Vector", vector, 5, "{1.0"},
        {"Vector", vector, 1, ""},
        {"Number", &number, 64, "2.50"},
        {"Quaternion", quad, 64, "{0.12,1.00,2.00,3.00}"},
        {"Matrix", matrix, 64, "{0.00,1.00,2.00,3.00}"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Filled with a non-zero byte so that a missing terminator would show up in the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_TRUE(T(c.type)->FormatValue(buffer, c.length, c.value)) << c.type;
        EXPECT_STREQ(buffer, c.text) << c.type << " " << c.length;
    }
    // With length 0 there is no room even for the terminator, so the call fails and must not touch
    // the byte.
    char none[1] = {'x'};
    EXPECT_FALSE(T("Vector")->FormatValue(none, 0, vector));
    EXPECT_EQ(none[0], 'x');

    // A time value goes through the time text and back.
    const int64_t ticks = FbxTimeValue::kTicksPerSecond * 2;
    char buffer[64];
    ASSERT_TRUE(T("Time")->FormatValue(buffer, sizeof buffer, &ticks));
    int64_t back = 0;
    EXPECT_TRUE(T("Time")->ParseValue(buffer, &back));
    EXPECT_EQ(back, ticks) << buffer;
}

TEST(CurveNodeType, DefaultsKindsAndComparison)
{
    // The starting 9s show that zeros are really written. The default is zero in all four
    // components, w included, so it is not the identity rotation.
    double q[4] = {9, 9, 9, 9};
    ASSERT_TRUE(T("Quaternion")->GetDefaultValue(q));
    for (double v : q)
        EXPECT_EQ(v, 0.0);
    double m[16];
    std::fill(m, m + 16, 5.0);
    ASSERT_TRUE(T("Matrix Rotation")->GetDefaultValue(m));
    // The diagonal is zero too: the default is a zero matrix, not an identity.
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(m[15], 0.0);

    for (const char* name : {"Bool", "Action", "Integer", "Enum", "Camera Index", "Visibility"})
        EXPECT_TRUE(CurveNodeType::IsDiscrete(T(name))) << name;
    for (const char* name : {"Number", "Float", "Vector", "Time"})
        EXPECT_FALSE(CurveNodeType::IsDiscrete(T(name))) << name;
    // Time counts as its own component type, while a vector type such as Lcl Scaling is made of
    // Number.
    EXPECT_EQ(CurveNodeType::GetComponentType(T("Time")), T("Time"));
    EXPECT_EQ(CurveNodeType::GetComponentType(T("Lcl Scaling")), T("Number"));

    // The tolerance is inclusive: |2.5 - 2| = 0.5 still passes, 2.5000001 does not.
    const double a[3] = {1, 2, 3}, exact[3] = {1, 2.5, 3}, beyond[3] = {1, 2.5000001, 3};
    EXPECT_TRUE(CurveNodeType::ValuesEqual(T("Vector"), a, exact, 0.5));
    EXPECT_FALSE(CurveNodeType::ValuesEqual(T("Vector"), a, beyond, 0.5));
    // Times are compared exactly: 5 and 6 differ although the tolerance passed is 100.
    const int64_t t1 = 5, t2 = 6;
    EXPECT_TRUE(CurveNodeType::ValuesEqual(T("Time"), &t1, &t1, 100));
    EXPECT_FALSE(CurveNodeType::ValuesEqual(T("Time"), &t1, &t2, 100));

    // Named components give "?" past their names; numbers and matrices have none.
    EXPECT_STREQ(T("Vector")->GetComponentName(3), "?");
    EXPECT_STREQ(T("ColorAndAlpha")->GetComponentName(7), "?");
    EXPECT_STREQ(T("Time")->GetComponentName(0), "?");
    EXPECT_EQ(T("Number")->GetComponentName(1), nullptr);
    EXPECT_EQ(T("Matrix")->GetComponentName(0), nullptr);
}

TEST(CurveNodeType, InitialisedDescriptorHasTheBaseBehaviour)
{
    // Init makes a usable descriptor without registering it. It is its own base with value size 0,
    // and its value operations return false and leave the caller's buffers as they were.
    CurveNodeType loose{};
    ASSERT_TRUE(CurveNodeType::Init(&loose, "Loose", false));
    EXPECT_EQ(loose.GetBaseType(), &loose);
    EXPECT_EQ(loose.GetValueSize(), 0);
    double v[4] = {1, 2, 3, 4};
    char text[8] = "abc";
    EXPECT_FALSE(loose.GetDefaultValue(v));
    EXPECT_FALSE(loose.ParseValue("{1,2,3}", v));
    EXPECT_FALSE(loose.FormatValue(text, sizeof text, v));
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(loose.GetComponentName(0), nullptr);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(CurveNodeTypeRegistry::Find("Loose"), nullptr);
}
