/*
 * Keeps the ambient colour, fog and shadow values of a scene in a separately allocated block that
 * callers never see. Create allocates the block and fills it through Reset; until then setters
 * drop their values and getters answer constants, so a caller that needs a value kept must call
 * Create first. Those constants repeat the ones in Reset, and the two sets have to change
 * together. The fog start and end limit each other, which makes the order of their setters matter.
 */
#include "scene/scene_light_settings.h"

#include "foundation/memory.h"
#include "manager/status.h"

#include <new>

// The zeros here are only a state before Reset; the working defaults, such as a fog end of 1000,
// are set there.
struct FbxSceneLightSettings::Record {
    FbxColor ambientColor;
    bool fogEnable = false;
    FbxColor fogColor;
    int32_t fogMode = 0;
    double fogStart = 0.0;
    double fogEnd = 0.0;
    double fogDensity = 0.0;
    bool shadowEnable = false;
    double shadowIntensity = 0.0;
    FbxDynArray<FbxShadowPlane> shadowPlanes;
};

bool FbxSceneLightSettings::Create()
{
    // A second call keeps the existing block and its values; it does not reset them.
    if (record_)
        return true;
    void* block = FbxMemAlloc(sizeof(Record));
    if (!block)
        return false;
    // The block is raw memory, so the record is constructed in place, which also sets up the plane
    // array before Reset frees it.
    record_ = new (block) Record();
    Reset();
    return true;
}

void FbxSceneLightSettings::Destroy()
{
    if (!record_)
        return;
    // Placement new has no matching delete: the destructor runs by hand to release the planes,
    // then the block goes back to the allocator it came from.
    record_->~Record();
    FbxMemFree(record_);
    record_ = nullptr;
}

void FbxSceneLightSettings::Reset()
{
    if (!record_)
        return;
    Record& r = *record_;
    r.ambientColor.Set(0.4, 0.4, 0.4, 0.0);
    r.fogEnable = false;
    r.fogColor.Set(1.0, 1.0, 1.0, 0.0);
    r.fogMode = 0;
    r.fogStart = 0.3;
    r.fogEnd = 1000.0;
    r.fogDensity = 0.002;
    r.shadowEnable = false;
    r.shadowIntensity = 0.0;
    r.shadowPlanes.ArrayFree();
}

FbxSceneLightSettings& FbxSceneLightSettings::Assign(const FbxSceneLightSettings& other)
{
    // An empty holder on either side leaves the target unchanged; no record is created for it.
    if (!record_ || !other.record_ || record_ == other.record_)
        return *this;
    Record& r = *record_;
    const Record& o = *other.record_;
    r.ambientColor = o.ambientColor;
    r.fogEnable = o.fogEnable;
    r.fogColor = o.fogColor;
    r.fogMode = o.fogMode;
    // Both fog distances are copied directly, since going through the setters would clamp the
    // first against the target's old value.
    r.fogStart = o.fogStart;
    r.fogEnd = o.fogEnd;
    r.fogDensity = o.fogDensity;
    r.shadowEnable = o.shadowEnable;
    r.shadowIntensity = o.shadowIntensity;
    r.shadowPlanes.CopyFrom(o.shadowPlanes);
    return *this;
}

void FbxSceneLightSettings::SetAmbientColor(const FbxColor& color)
{
    if (record_)
        record_->ambientColor.Set(color.Red(), color.Green(), color.Blue(), color.Alpha());
}
FbxColor FbxSceneLightSettings::AmbientColor() const
{
    return record_ ? record_->ambientColor : FbxColor::FromComponents(0.4, 0.4, 0.4, 0.0);
}

void FbxSceneLightSettings::SetFogEnable(bool enable)
{
    if (record_)
        record_->fogEnable = enable;
}
bool FbxSceneLightSettings::FogEnable() const { return record_ && record_->fogEnable; }

void FbxSceneLightSettings::SetFogColor(const FbxColor& color)
{
    if (record_)
        record_->fogColor.Set(color.Red(), color.Green(), color.Blue(), color.Alpha());
}
FbxColor FbxSceneLightSettings::FogColor() const
{
    return record_ ? record_->fogColor : FbxColor::FromComponents(1.0, 1.0, 1.0, 0.0);
}

void FbxSceneLightSettings::SetFogMode(int32_t mode)
{
    if (record_)
        record_->fogMode = mode;
}
int32_t FbxSceneLightSettings::FogMode() const { return record_ ? record_->fogMode : 0; }

void FbxSceneLightSettings::SetFogDensity(double density)
{
    if (record_)
        record_->fogDensity = density;
}
double FbxSceneLightSettings::FogDensity() const { return record_ ? record_->fogDensity : 0.002; }

void FbxSceneLightSettings::SetFogStart(double start)
{
    if (!record_)
        return;
    // The limit is the current end: with the defaults, asking for 2000 stores 1000. To move the
    // range up, set the end first; to move it down, set the start first.
    if (start > record_->fogEnd)
        record_->fogStart = record_->fogEnd;
    else if (start < 0.0)
        record_->fogStart = 0.0;
    else
        record_->fogStart = start;
}
double FbxSceneLightSettings::FogStart() const { return record_ ? record_->fogStart : 0.3; }

void FbxSceneLightSettings::SetFogEnd(double end)
{
    if (!record_)
        return;
    // With a start of 0.3, an end of 0.1 is stored as 0.3.
    record_->fogEnd = record_->fogStart > end ? record_->fogStart : end;
}
double FbxSceneLightSettings::FogEnd() const { return record_ ? record_->fogEnd : 1000.0; }

void FbxSceneLightSettings::SetShadowEnable(bool enable)
{
    if (record_)
        record_->shadowEnable = enable;
}
bool FbxSceneLightSettings::ShadowEnable() const { return record_ && record_->shadowEnable; }

void FbxSceneLightSettings::SetShadowIntensity(double intensity)
{
    if (!record_)
        return;
    if (intensity < 0.0)
        intensity = 0.0;
    else if (intensity > 300.0)
        intensity = 300.0;
    record_->shadowIntensity = intensity;
}
double FbxSceneLightSettings::ShadowIntensity() const { return record_ ? record_->shadowIntensity : 0.0; }

int32_t FbxSceneLightSettings::ShadowPlaneCount() const { return record_ ? record_->shadowPlanes.GetCount() : 0; }

FbxShadowPlane* FbxSceneLightSettings::ShadowPlaneAt(int32_t index, FbxReturnStatus* status)
{
    // Cleared first so that a code left by an earlier call can't be taken for this one's result.
    if (status)
        status->Clear();
    // An empty holder is reported as an index out of range too.
    if (!record_ || index < 0 || index >= record_->shadowPlanes.GetCount()) {
        if (status)
            status->SetCode(FbxReturnStatus::IndexOutOfRange);
        return nullptr;
    }
    // The pointer leads into the array itself: edits through it change the scene's plane, and it
    // is dead after RemoveAllShadowPlanes, Reset or Destroy.
    return &record_->shadowPlanes[index];
}

int32_t FbxSceneLightSettings::AddShadowPlane(const FbxShadowPlane& plane)
{
    return record_ ? record_->shadowPlanes.Add(plane) : -1;
}

void FbxSceneLightSettings::RemoveAllShadowPlanes()
{
    if (record_)
        record_->shadowPlanes.ArrayFree();
}
