#pragma once
// FbxSceneLightSettings: the scene's ambient colour, fog, shadows and shadow planes. A plain
// record owned by the scene (not an object, no properties). The holder owns one record, made by
// Create and freed by Destroy; on an empty holder every operation does nothing and every
// getter answers the reset value (or null / 0).

#include "foundation/dyn_array.h"
#include "foundation/vector.h"
#include "object/color.h"

#include <cstdint>

class FbxReturnStatus;

// One shadow plane: enabled, origin and normal (W carried along, unused).
struct FbxShadowPlane {
    bool enabled = true;
    FbxVec4 origin{0.0, 0.0, 0.0, 0.0};
    FbxVec4 normal{0.0, 1.0, 0.0, 0.0};

    void Init() { *this = FbxShadowPlane(); }
};

class FbxSceneLightSettings {
public:
    FbxSceneLightSettings() = default;
    ~FbxSceneLightSettings() { Destroy(); }
    FbxSceneLightSettings(const FbxSceneLightSettings&) = delete;
    FbxSceneLightSettings& operator=(const FbxSceneLightSettings&) = delete;

    // Makes the record (reset); false when memory runs out, the holder then stays empty.
    bool Create();
    void Destroy();
    bool IsCreated() const { return record_ != nullptr; }

    void Reset();
    // Every field of other; the planes are left as they were when they cannot be copied.
    FbxSceneLightSettings& Assign(const FbxSceneLightSettings& other);

    void SetAmbientColor(const FbxColor& color);
    FbxColor AmbientColor() const;
    void SetFogEnable(bool enable);
    bool FogEnable() const;
    void SetFogColor(const FbxColor& color);
    FbxColor FogColor() const;
    void SetFogMode(int32_t mode);
    int32_t FogMode() const;
    void SetFogDensity(double density);
    double FogDensity() const;
    // The start stays within [0, end]; the end never falls below the start.
    void SetFogStart(double start);
    double FogStart() const;
    void SetFogEnd(double end);
    double FogEnd() const;
    void SetShadowEnable(bool enable);
    bool ShadowEnable() const;
    // Clamped to [0, 300].
    void SetShadowIntensity(double intensity);
    double ShadowIntensity() const;

    int32_t ShadowPlaneCount() const;
    // The plane in place, or null with status code 4 for an index out of range.
    FbxShadowPlane* ShadowPlaneAt(int32_t index, FbxReturnStatus* status = nullptr);
    // Appends a copy; its index, or -1 when the storage cannot grow.
    int32_t AddShadowPlane(const FbxShadowPlane& plane);
    void RemoveAllShadowPlanes();

private:
    struct Record;
    Record* record_ = nullptr;
};
