#pragma once
// Curve-node data types of the legacy curve-node code: 47 descriptors found by name in the
// process-wide CurveNodeTypeRegistry. The registry is sorted by name (unsigned byte order) and
// searched by bisection; "Trigger" is answered with the "Action" descriptor. The descriptors are
// constant data here (FbxCurveNodeTypeTable) and enter the registry in table order at start.
//
// A descriptor's behaviour (default value, text form, component names) follows from its kind,
// so the per-kind operations are one switch over a small table instead of a class per kind.
// Values are buffers of doubles (one per component); a "Time" value is one 64-bit tick count.

#include <cstdint>

enum class CurveNodeTypeKind : int32_t {
    Empty, // before registration: makes nothing, reads and writes nothing
    OneNumber,
    ThreeNumbers,
    Colour,
    ColourAndAlpha,
    HSB,
    TranslationUV,
    ScalingUV,
    FourNumbers,
    Matrix,
    Time,
};

struct CurveNodeType {
    CurveNodeTypeKind kind;
    int32_t valueSize;
    int32_t componentCount;
    const char* name;
    const CurveNodeType* base; // itself when the descriptor is no variant

    // Label of a component ("x", "r", "U", "?"), or null when the kind has none.
    const char* ComponentLabel(int32_t index) const;
    const char* GetComponentName(int32_t index) const { return ComponentLabel(index); }

    const char* GetName() const { return name; }
    int32_t GetValueSize() const { return valueSize; }
    int32_t GetComponentCount() const { return componentCount; }
    const CurveNodeType* GetBaseType() const { return base; }

    // Writes the kind's default (all zeros) into a buffer of GetValueSize() bytes. False for an
    // unregistered descriptor.
    bool GetDefaultValue(void* value) const;
    // Reads a value from text: a number as the C runtime's atof would (never fails), vectors and
    // matrices as "{a,b,c}" with exactly the component count, a time as time text. Locale-free.
    bool ParseValue(const char* text, void* value) const;
    // Writes the value as text with two decimals ("{1.00,2.50,-3.00}"), cut to length - 1 bytes
    // and terminated; a matrix shows its first four components. False when there is no room for
    // the terminator (length < 1) or the descriptor is unregistered.
    bool FormatValue(char* text, int32_t length, const void* value) const;

    // Name set, nothing else: no default, no text form, no component names, its own base.
    // With the flag the descriptor also enters the registry.
    static bool Init(CurveNodeType* descriptor, const char* name, bool addToRegistry);
    // Enters an initialised descriptor as it is (its kind decides size and components).
    static bool AddToRegistry(CurveNodeType* descriptor);

    // "Bool", "Action", "Integer", "Enum", "Camera Index" and "Visibility".
    static bool IsDiscrete(const CurveNodeType* type);
    // The "Time" descriptor for the time type, "Number" for every other.
    static const CurveNodeType* GetComponentType(const CurveNodeType* type);
    // Every component within the tolerance (inclusive); "Time" and component-less types compare
    // their value bytes.
    static bool ValuesEqual(const CurveNodeType* type, const void* a, const void* b, double tolerance);
};
using CurveNodeTypeDescriptor = CurveNodeType;

// {name, kind, base name or null for itself}, in registration order.
struct CurveNodeTypeRow {
    const char* name;
    CurveNodeTypeKind kind;
    const char* baseName;
};
constexpr int32_t kCurveNodeTypeCount = 47;
extern const CurveNodeTypeRow FbxCurveNodeTypeTable[kCurveNodeTypeCount];

class CurveNodeTypeRegistry {
public:
    static constexpr int32_t Capacity = 50;
    // Appends, re-sorts by name and fills the descriptor's kind, size, count and base. False, and
    // the table unchanged, when it is full.
    static bool Register(CurveNodeType* descriptor, CurveNodeTypeKind kind, const CurveNodeType* base);
    // Case-sensitive; "Trigger" gives "Action". Null when absent.
    static const CurveNodeType* Find(const char* name);
    static int32_t Count();
    static const CurveNodeType* At(int32_t index);
    static int32_t GetCount() { return Count(); }
    static const CurveNodeType* GetAt(int32_t index) { return At(index); }
};

// Size and component count of a kind.
int32_t CurveNodeTypeKindValueSize(CurveNodeTypeKind kind);
int32_t CurveNodeTypeKindComponentCount(CurveNodeTypeKind kind);
