#include "object/curve_node_data_types.h"

#include <cstring>

using K = CurveNodeTypeKind;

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

struct KindRow {
    int32_t valueSize;
    int32_t componentCount;
    const char* labels[4]; // null: the kind has no labels; past the list: "?"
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

const KindRow& Kind(CurveNodeTypeKind kind)
{
    auto i = static_cast<int32_t>(kind);
    return kKinds[i >= 0 && i < kKindCount ? i : 0];
}

// Kinds that answer "?" for any component they have no label for.
bool HasFallbackLabel(CurveNodeTypeKind kind)
{
    return kind == K::TranslationUV || kind == K::ScalingUV || kind == K::Time;
}

struct Registry {
    const CurveNodeTypeDescriptor* entries[CurveNodeTypeRegistry::Capacity] = {};
    int32_t count = 0;
    CurveNodeTypeDescriptor builtins[kCurveNodeTypeCount] = {};

    bool Add(CurveNodeTypeDescriptor* d, CurveNodeTypeKind kind, const CurveNodeTypeDescriptor* base)
    {
        if (!d || !d->name || count >= CurveNodeTypeRegistry::Capacity)
            return false;
        // Sorted insertion keeps the array in unsigned byte order of the names, which is what
        // appending and re-sorting gives.
        int32_t at = count;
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
        for (int32_t i = 0; i < kCurveNodeTypeCount; ++i) {
            builtins[i].name = FbxCurveNodeTypeTable[i].name;
            builtins[i].base = &builtins[i];
        }
        for (int32_t i = 0; i < kCurveNodeTypeCount; ++i) {
            const CurveNodeTypeRow& row = FbxCurveNodeTypeTable[i];
            const CurveNodeTypeDescriptor* base = nullptr;
            if (row.baseName)
                for (int32_t j = 0; j < kCurveNodeTypeCount; ++j)
                    if (std::strcmp(builtins[j].name, row.baseName) == 0)
                        base = &builtins[j];
            Add(&builtins[i], row.kind, base);
        }
    }
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

const char* CurveNodeTypeDescriptor::ComponentLabel(int32_t index) const
{
    const KindRow& row = Kind(kind);
    if (index >= 0 && index < row.labelCount)
        return row.labels[index];
    return HasFallbackLabel(kind) ? "?" : nullptr;
}

bool CurveNodeTypeRegistry::Register(CurveNodeTypeDescriptor* descriptor, CurveNodeTypeKind kind,
                                     const CurveNodeTypeDescriptor* base)
{
    return TheRegistry().Add(descriptor, kind, base);
}

const CurveNodeTypeDescriptor* CurveNodeTypeRegistry::Find(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "Trigger") == 0)
        name = "Action";
    const Registry& r = TheRegistry();
    int32_t lo = 0, hi = r.count - 1;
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

const CurveNodeTypeDescriptor* CurveNodeTypeRegistry::At(int32_t index)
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
