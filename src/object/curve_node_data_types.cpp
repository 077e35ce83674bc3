/*
 * Describes the value types a curve node can carry and converts their values to text and back. A
 * type's kind selects a row of kKinds, which supplies the byte size, component count and labels.
 * The registry builds itself from FbxCurveNodeTypeTable on first use and takes further descriptors
 * through Register or AddToRegistry. Init leaves a descriptor Empty, and defaults, parsing and
 * formatting refuse that kind. Values travel as raw buffers, so the caller must provide as many
 * bytes as the descriptor's valueSize says.
 */
#include "object/curve_node_data_types.h"

#include "foundation/time.h"

#include <charconv>
#include <cstring>

using K = CurveNodeTypeKind;

// Row i describes builtins[i]. A base name must match some row's name exactly; one that matches
// nothing leaves the descriptor as its own base, just as nullptr does. New rows need
// kCurveNodeTypeCount raised with them, and Capacity leaves room for three entries beyond these
// 47.
const CurveNodeTypeRow FbxCurveNodeTypeTable[kCurveNodeTypeCount] = {
    {"Action", K::OneNumber, "Number"},
    {"Bool", K::OneNumber, "Number"},
    {"Camera Index", K::OneNumber, "Number"},
    {"Color", K::Colour, "Vector"},
    {"ColorAndAlpha", K::ColourAndAlpha, "Vector4"},
    {"HSB", K::HSB, "Vector"},
    {"Cone angle", K::OneNumber, "Number"},
    {"Enum", K::OneNumber, "Number"},
    {"FieldOfView", K::OneNumber, "Number"},
    {"FieldOfViewX", K::OneNumber, "Number"},
    {"FieldOfViewY", K::OneNumber, "Number"},
    {"Float", K::OneNumber, "Number"},
    {"Fog", K::OneNumber, "Number"},
    {"IK Reach Rotation", K::OneNumber, "Number"},
    {"IK Reach Translation", K::OneNumber, "Number"},
    {"Integer", K::OneNumber, "Number"},
    {"Intensity", K::OneNumber, "Number"},
    {"Lcl Quaternion", K::FourNumbers, "Vector4"},
    {"Lcl Rotation", K::ThreeNumbers, "Vector"},
    {"Lcl Scaling", K::ThreeNumbers, "Vector"},
    {"Lcl Translation", K::ThreeNumbers, "Vector"},
    {"Look at", K::ThreeNumbers, "Vector"},
    {"Matrix", K::Matrix, nullptr},
    {"Matrix Rotation", K::Matrix, "Matrix"},
    {"Matrix Scaling", K::Matrix, "Matrix"},
    {"Matrix Transformation", K::Matrix, "Matrix"},
    {"Matrix Translation", K::Matrix, "Matrix"},
    {"Number", K::OneNumber, nullptr},
    {"Occlusion", K::OneNumber, "Number"},
    {"OpticalCenterX", K::OneNumber, "Number"},
    {"OpticalCenterY", K::OneNumber, "Number"},
    {"Orientation", K::ThreeNumbers, "Vector"},
    {"Quaternion", K::FourNumbers, "Vector4"},
    {"Real", K::OneNumber, "Number"},
    {"Roll", K::OneNumber, "Number"},
    {"Rotation", K::ThreeNumbers, "Vector"},
    {"Scaling", K::ThreeNumbers, "Vector"},
    {"Scaling UV", K::ScalingUV, "Vector"},
    {"Shape", K::OneNumber, "Number"},
    {"Time", K::Time, nullptr},
    {"TimeWarp", K::OneNumber, "Number"},
    {"Translation", K::ThreeNumbers, "Vector"},
    {"Translation UV", K::TranslationUV, "Vector"},
    {"Vector4", K::FourNumbers, nullptr},
    {"Vector", K::ThreeNumbers, nullptr},
    {"Visibility", K::OneNumber, "Number"},
    {"Weight", K::OneNumber, "Number"},
};

namespace {

// Layout and labels shared by the descriptors of one kind. Sizes are in bytes at eight per
// component, so a matrix takes 16 * 8 = 128; Time is the exception, with eight bytes and no
// components.
struct KindRow {
    int32_t valueSize;
    int32_t componentCount;
    const char* labels[4]; // null: the kind has no labels; past the list: "?"
    // May be smaller than componentCount: the UV kinds hold three numbers but label two.
    int32_t labelCount;
};

// Indexed by CurveNodeTypeKind.
constexpr KindRow kKinds[] = {
    {0, 0, {}, 0},                        // Empty
    {8, 1, {}, 0},                        // OneNumber
    {24, 3, {"x", "y", "z"}, 3},          // ThreeNumbers
    {24, 3, {"r", "g", "b"}, 3},          // Colour
    {32, 4, {"r", "g", "b", "a"}, 4},     // ColourAndAlpha
    {24, 3, {"H", "S", "B"}, 3},          // HSB
    {24, 3, {"U", "V"}, 2},               // TranslationUV
    {24, 3, {"U", "V"}, 2},               // ScalingUV
    {32, 4, {"x", "y", "z", "w"}, 4},     // FourNumbers
    {128, 16, {}, 0},                     // Matrix
    {8, 0, {}, 0},                        // Time
};
constexpr int32_t kKindCount = static_cast<int32_t>(sizeof(kKinds) / sizeof(kKinds[0]));

// The enum value is the index, so a new enumerator needs its row at the same position in kKinds. A
// value outside the table falls back to row 0, Empty, which keeps the lookup inside the array.
const KindRow& Kind(CurveNodeTypeKind kind)
{
    auto i = static_cast<int32_t>(kind);
    return kKinds[i >= 0 && i < kKindCount ? i : 0];
}

// Kinds that answer "?" for any component they have no label for; numbers and matrices have
// no component names at all.
bool HasFallbackLabel(CurveNodeTypeKind kind)
{
    return kind != K::Empty && kind != K::OneNumber && kind != K::Matrix;
}

// Holds the name-ordered pointers beside the storage of the built-in descriptors. The entries
// point into builtins, so the object must stay where it was built and must not be copied.
struct Registry {
    const CurveNodeType* entries[CurveNodeTypeRegistry::Capacity] = {};
    int32_t count = 0;
    CurveNodeType builtins[kCurveNodeTypeCount] = {};

    // Neither d nor its name is copied: both must outlive their use in the registry, and the name
    // must not change once entered, because the order rests on it. A null d, a null name or a full
    // array gives false before anything is touched.
    bool Add(CurveNodeType* d, CurveNodeTypeKind kind, const CurveNodeType* base)
    {
        if (!d || !d->name || count >= CurveNodeTypeRegistry::Capacity)
            return false;
        // Sorted insertion keeps the array in unsigned byte order of the names, which is what
        // appending and re-sorting gives.
        int32_t at = count;
        // Moves larger names up one slot until d fits. The table lists Vector4 before Vector, so
        // when Vector arrives, Vector4 compares greater, moves up and leaves its slot to Vector.
        // Equal names do not move, so a later duplicate lands behind the earlier one.
        while (at > 0 && std::strcmp(entries[at - 1]->name, d->name) > 0) {
            entries[at] = entries[at - 1];
            --at;
        }
        entries[at] = d;
        ++count;
        d->kind = kind;
        d->valueSize = Kind(kind).valueSize;
        d->componentCount = Kind(kind).componentCount;
        d->base = base ? base : d;
        return true;
    }

    // The built-in descriptors enter in table order on first use of the registry.
    Registry()
    {
        // Names are all set before any base is looked up, because a base may stand further down
        // the table: Action in row 0 refers to Number in row 27.
        for (int32_t i = 0; i < kCurveNodeTypeCount; ++i) {
            builtins[i].name = FbxCurveNodeTypeTable[i].name;
            builtins[i].base = &builtins[i];
        }
        for (int32_t i = 0; i < kCurveNodeTypeCount; ++i) {
            const CurveNodeTypeRow& row = FbxCurveNodeTypeTable[i];
            const CurveNodeType* base = nullptr;
            if (row.baseName)
                for (int32_t j = 0; j < kCurveNodeTypeCount; ++j)
                    if (std::strcmp(builtins[j].name, row.baseName) == 0)
                        base = &builtins[j];
            // Add is called directly, since going through Register would enter TheRegistry again
            // while its static is still being initialised, which C++ leaves undefined.
            Add(&builtins[i], row.kind, base);
        }
    }
};

Registry& TheRegistry()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together. Add takes no lock, so later registrations must not overlap other uses of the
    // registry.
    static Registry registry;
    return registry;
}

} // namespace

const char* CurveNodeType::ComponentLabel(int32_t index) const
{
    const KindRow& row = Kind(kind);
    if (index >= 0 && index < row.labelCount)
        return row.labels[index];
    // Negative indexes end up here like those past the list. Index 2 of a UV kind gives "?", a
    // OneNumber gives null for any index, and Time gives "?" for any index because it has no
    // labels of its own.
    return HasFallbackLabel(kind) ? "?" : nullptr;
}

bool CurveNodeTypeRegistry::Register(CurveNodeType* descriptor, CurveNodeTypeKind kind,
                                     const CurveNodeType* base)
{
    return TheRegistry().Add(descriptor, kind, base);
}

const CurveNodeType* CurveNodeTypeRegistry::Find(const char* name)
{
    if (!name)
        return nullptr;
    // The alias is applied before the search, so an entry registered under the name "Trigger" is
    // not what this returns.
    if (std::strcmp(name, "Trigger") == 0)
        name = "Action";
    const Registry& r = TheRegistry();
    int32_t lo = 0, hi = r.count - 1;
    // Bisection relies on the strcmp order that Add keeps. With the 47 built-ins the first probe
    // is (0 + 46) / 2 = 23, and at most six probes settle the answer.
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int c = std::strcmp(r.entries[mid]->name, name);
        if (c == 0)
            return r.entries[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

int32_t CurveNodeTypeRegistry::Count()
{
    return TheRegistry().count;
}

// Positions follow name order, not registration order, so an index can come to mean another
// descriptor after a registration.
const CurveNodeType* CurveNodeTypeRegistry::At(int32_t index)
{
    const Registry& r = TheRegistry();
    return index >= 0 && index < r.count ? r.entries[index] : nullptr;
}

int32_t CurveNodeTypeKindValueSize(CurveNodeTypeKind kind)
{
    return Kind(kind).valueSize;
}

int32_t CurveNodeTypeKindComponentCount(CurveNodeTypeKind kind)
{
    return Kind(kind).componentCount;
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// strtod without the locale: leading blanks and one sign are taken; the end is where the
// number stopped, or the start when nothing was read.
double ReadNumber(const char* text, const char** end)
{
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a minus sign of its own, so without this test "--5" would be read as 5.
    if (*p == '+' || *p == '-') {
        *end = text;
        return 0;
    }
    double v = 0;
    const char* last = p + std::strlen(p);
    auto [stop, ec] = std::from_chars(p, last, v);
    if (ec == std::errc::invalid_argument || stop == p) {
        *end = text;
        return 0;
    }
    // Out-of-range text still consumed its digits; from_chars leaves v unchanged then.
    *end = stop;
    return negative ? -v : v;
}

// "{a,b,...}" with exactly n numbers; text after the "}" is ignored.
bool ParseBraced(const char* text, double* out, int32_t n)
{
    // No blanks are skipped before the brace. On failure out may already hold some of the numbers,
    // so the caller passes a scratch array.
    if (!text || text[0] != '{')
        return false;
    const char* p = text + 1;
    for (int32_t i = 0; i < n; ++i) {
        const char* end = nullptr;
        double v = ReadNumber(p, &end);
        if (end == p)
            return false;
        out[i] = v;
        if (i + 1 < n) {
            // Blanks may precede a number but not follow it: with n = 2, "{1, 2}" passes and "{1
            // ,2}" fails.
            if (*end != ',')
                return false;
            p = end + 1;
        } else if (*end != '}') {
            return false;
        } else {
            p = end;
        }
    }
    return true;
}

// Appends v with two decimals; the scratch is large enough for any double.
char* AppendFixed2(char* at, char* limit, double v)
{
    auto [end, ec] = std::to_chars(at, limit, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? end : at;
}

} // namespace

bool CurveNodeType::GetDefaultValue(void* value) const
{
    if (kind == K::Empty || !value || valueSize <= 0)
        return false;
    std::memset(value, 0, static_cast<size_t>(valueSize));
    return true;
}

bool CurveNodeType::ParseValue(const char* text, void* value) const
{
    if (!value || !text)
        return false;
    switch (kind) {
    case K::Empty:
        return false;
    case K::OneNumber: {
        const char* end = nullptr;
        // The end position is not examined, so unreadable text stores 0 and still succeeds, and
        // "2.5cm" stores 2.5.
        double v = ReadNumber(text, &end);
        std::memcpy(value, &v, sizeof v);
        return true;
    }
    case K::Time: {
        FbxTimeValue t;
        // The ticks already in the buffer seed t before the text is applied, so value must hold
        // eight initialised bytes on entry. Whatever t holds after SetTimeString is written back,
        // and its result is ignored.
        std::memcpy(&t, value, sizeof t);
        (void)t.SetTimeString(text, 0, FbxTimeValue::GetGlobalTimeFormat());
        int64_t ticks = t.Get();
        std::memcpy(value, &ticks, sizeof ticks);
        return true;
    }
    default: {
        // Sixteen slots cover the largest kind, Matrix. The copy into value happens after the
        // whole text has parsed, so a failure leaves value as it was.
        double parts[16];
        if (!ParseBraced(text, parts, componentCount))
            return false;
        std::memcpy(value, parts, sizeof(double) * static_cast<size_t>(componentCount));
        return true;
    }
    }
}

bool CurveNodeType::FormatValue(char* text, int32_t length, const void* value) const
{
    if (!text || length < 1 || !value || kind == K::Empty)
        return false;
    if (kind == K::Time) {
        int64_t ticks = 0;
        std::memcpy(&ticks, value, sizeof ticks);
        FbxTimeValue(ticks).GetTimeString(text, static_cast<size_t>(length), 5, 0,
                                          FbxTimeValue::GetGlobalTimeFormat());
        return true;
    }
    double parts[4] = {0, 0, 0, 0};
    const int32_t shown = kind == K::Matrix ? 4 : (componentCount < 4 ? componentCount : 4);
    std::memcpy(parts, value, sizeof(double) * static_cast<size_t>(shown));
    // A double in fixed form needs at most 313 characters: a sign, 309 digits, the point and two
    // decimals. Four of them with braces and commas take 1257, within the 1328 bytes here.
    char scratch[4 * 330 + 8];
    char* limit = scratch + sizeof scratch;
    char* p = scratch;
    if (shown == 1) {
        p = AppendFixed2(p, limit, parts[0]);
    } else {
        *p++ = '{';
        for (int32_t i = 0; i < shown; ++i) {
            if (i)
                *p++ = ',';
            p = AppendFixed2(p, limit, parts[i]);
        }
        *p++ = '}';
    }
    size_t n = static_cast<size_t>(p - scratch);
    size_t room = static_cast<size_t>(length - 1);
    // Long text is cut without an error: "{1.00,2.50,-3.00}" has 17 characters, and with length 6
    // the caller gets "{1.00" and the terminator.
    if (n > room)
        n = room;
    std::memcpy(text, scratch, n);
    text[n] = 0;
    return true;
}

bool CurveNodeType::IsDiscrete(const CurveNodeType* type)
{
    if (!type || !type->name)
        return false;
    // Names decide because the kind cannot: these six are OneNumber, just like "Float". A
    // descriptor with another name is not discrete even if its base is one of these.
    static const char* const kDiscrete[] = {"Bool", "Action", "Integer", "Enum", "Camera Index", "Visibility"};
    for (const char* n : kDiscrete)
        if (std::strcmp(type->name, n) == 0)
            return true;
    return false;
}

const CurveNodeType* CurveNodeType::GetComponentType(const CurveNodeType* type)
{
    if (type && type->kind == K::Time)
        return CurveNodeTypeRegistry::Find("Time");
    return CurveNodeTypeRegistry::Find("Number");
}

bool CurveNodeType::ValuesEqual(const CurveNodeType* type, const void* a, const void* b, double tolerance)
{
    if (!type || !a || !b)
        return false;
    // Ticks are integers, so they are compared as bytes and the tolerance plays no part. A type
    // whose values have no bytes counts as equal.
    if (type->kind == K::Time || type->componentCount <= 0)
        return type->valueSize <= 0 || std::memcmp(a, b, static_cast<size_t>(type->valueSize)) == 0;
    for (int32_t i = 0; i < type->componentCount; ++i) {
        double x, y;
        // memcpy reads the doubles because the buffers come as void pointers with no promise of
        // alignment.
        std::memcpy(&x, static_cast<const char*>(a) + i * sizeof(double), sizeof x);
        std::memcpy(&y, static_cast<const char*>(b) + i * sizeof(double), sizeof y);
        double d = x > y ? x - y : y - x;
        if (d > tolerance)
            return false;
    }
    return true;
}

bool CurveNodeType::Init(CurveNodeType* descriptor, const char* name, bool addToRegistry)
{
    if (!descriptor)
        return false;
    descriptor->kind = K::Empty;
    descriptor->valueSize = 0;
    descriptor->componentCount = 0;
    descriptor->name = name;
    // Pointing at itself marks the descriptor as no variant, which AddToRegistry tests for. A null
    // name is accepted here and fails only when the flag sends the descriptor on to the registry.
    descriptor->base = descriptor;
    return !addToRegistry || AddToRegistry(descriptor);
}

bool CurveNodeType::AddToRegistry(CurveNodeType* descriptor)
{
    if (!descriptor)
        return false;
    // Null tells Add to make the descriptor its own base again.
    const CurveNodeType* base = descriptor->base == descriptor ? nullptr : descriptor->base;
    return CurveNodeTypeRegistry::Register(descriptor, descriptor->kind, base);
}
