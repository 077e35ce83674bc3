#pragma once
// Curve-node data types of the legacy curve-node code: 47 descriptors found by name in the
// process-wide CurveNodeTypeRegistry. The registry is sorted by name (unsigned byte order) and
// searched by bisection; "Trigger" is answered with the "Action" descriptor. The descriptors are
// constant data here (FbxCurveNodeTypeTable) and enter the registry in table order at start.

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

struct CurveNodeTypeDescriptor {
    CurveNodeTypeKind kind;
    int32_t valueSize;
    int32_t componentCount;
    const char* name;
    const CurveNodeTypeDescriptor* base; // itself when the descriptor is no variant

    // Label of a component ("x", "r", "U", "?"), or null when the kind has none.
    const char* ComponentLabel(int32_t index) const;
};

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
    // Appends, re-sorts by name and fills the descriptor's kind, size, count and base.
    static bool Register(CurveNodeTypeDescriptor* descriptor, CurveNodeTypeKind kind,
                         const CurveNodeTypeDescriptor* base);
    // Case-sensitive; "Trigger" gives "Action". Null when absent.
    static const CurveNodeTypeDescriptor* Find(const char* name);
    static int32_t Count();
    static const CurveNodeTypeDescriptor* At(int32_t index);
};

// Size and component count of a kind.
int32_t CurveNodeTypeKindValueSize(CurveNodeTypeKind kind);
int32_t CurveNodeTypeKindComponentCount(CurveNodeTypeKind kind);
