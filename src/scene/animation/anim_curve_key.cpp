/*
 * Keeps one animation key as a packed record (time, value, flag word, four 32-bit data words) and
 * edits it through masks on the flags and 16-bit halves of the last two words. The tangent type in
 * the flags decides how data word 2 is read, as two fixed-point weights or as one float, so flags
 * and data have to change together. Handles get their keys from process-wide function pointers,
 * null until installed, and give them back through the destroy pointer. Curves reach the raw
 * record by a dynamic_cast, which yields null for an unrelated kind of key.
 */
#include "scene/animation/anim_curve_key.h"

#include "foundation/memory.h"

#include <bit>
#include <utility>

namespace {

AnimCurveCreateKeyHook gCreate = nullptr;
AnimCurveCopyKeyHook gCopy = nullptr;
AnimCurveDestroyKeyHook gDestroy = nullptr;

// One third in fixed point: 3333 / 9999 reads back as about 0.33333.
constexpr int16_t kDefaultWeightFixed = 3333;
constexpr uint32_t kBreakAndOverrides = 0x7F00;

float WordAsFloat(uint32_t word)
{
    // The bits are reinterpreted, not converted: the word 0x3F800000 reads as 1.0f.
    return std::bit_cast<float>(word);
}

uint32_t FloatAsWord(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// value × 9999 in single precision, truncated toward zero and held inside the int16 range (a
// velocity is not clamped beforehand and would otherwise overflow the half word).
int16_t FixedFromFloat(float value)
{
    const float scaled = value * 9999.0f;
    // The negated comparison also catches NaN, which is stored as 0. Casting NaN or a value
    // outside the range to int16_t would be undefined behaviour.
    if (!(scaled > -32768.0f))
        return scaled != scaled ? 0 : -32768;
    if (scaled > 32767.0f)
        return 32767;
    return static_cast<int16_t>(scaled);
}

bool IsTcb(uint32_t flags)
{
    return (flags & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_TCB;
}

bool IsCubic(uint32_t flags)
{
    return (flags & KFCURVE_INTERPOLATION_ALL) == KFCURVE_INTERPOLATION_CUBIC;
}

} // namespace

// --- Default key implementation ---------------------------------------------------------------

AnimCurveKeyImplDefault::AnimCurveKeyImplDefault()
{
    data_.flags = kKFCurveDefaultFlags;
    // Both weights share this word, so one store sets the pair.
    data_.data[2] = kKFCurveDefaultWeightWord;
}

int16_t AnimCurveKeyImplDefault::GetFixed(int32_t half) const
{
    if (half < 0 || half > 3)
        return 0;
    // half / 2 picks word 2 or 3 and the low bit picks the lower or upper 16 bits, so half 3 is
    // the top of word 3. The cast brings the sign back: 0xD8F1 reads as -9999.
    const uint32_t word = data_.data[2 + half / 2];
    return static_cast<int16_t>((half & 1) ? (word >> 16) : (word & 0xFFFF));
}

void AnimCurveKeyImplDefault::SetFixed(int32_t half, int16_t value)
{
    if (half < 0 || half > 3)
        return;
    uint32_t& word = data_.data[2 + half / 2];
    // Going through uint16_t prevents sign extension: a plain -1 widened to 32 bits would also
    // overwrite the upper half when a lower half is set.
    const uint32_t bits = static_cast<uint16_t>(value);
    word = (half & 1) ? ((word & 0x0000FFFFu) | (bits << 16)) : ((word & 0xFFFF0000u) | bits);
}

void AnimCurveKeyImplDefault::ResetWeightsAndVelocities()
{
    // Callers test the flags before they switch them to cubic, so this runs just when a key turns
    // cubic from another interpolation.
    data_.flags &= ~(KFCURVE_WEIGHTED_ALL | KFCURVE_VELOCITY_ALL);
    SetFixed(0, kDefaultWeightFixed);
    SetFixed(1, kDefaultWeightFixed);
    SetFixed(2, 0);
    SetFixed(3, 0);
}

AnimCurveKeyImplDefault& AnimCurveKeyImplDefault::Assign(const AnimCurveKeyImpl& other)
{
    const auto* source = dynamic_cast<const AnimCurveKeyImplDefault*>(&other);
    // Another kind of key, or this key itself, leaves everything as it was, without a report to
    // the caller.
    if (!source || source == this)
        return *this;
    // Time goes through the virtual accessors so that a derived key overriding them takes part;
    // the remaining fields are copied directly.
    SetTime(source->GetTime());
    data_.value = source->data_.value;
    data_.flags = source->data_.flags;
    for (int w = 0; w < 4; ++w)
        data_.data[w] = source->data_.data[w];
    return *this;
}

void AnimCurveKeyImplDefault::Set(FbxTimeValue time, float value)
{
    data_.time = time.Get();
    data_.value = value;
    // Has to look at the old flags, before the next statement makes the key cubic.
    if (!IsCubic(data_.flags))
        ResetWeightsAndVelocities();
    data_.flags = (data_.flags & ~KFCURVE_INTERPOLATION_ALL) | KFCURVE_INTERPOLATION_CUBIC;
    data_.flags = (data_.flags & ~kBreakAndOverrides) | (KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_TIME_INDEPENDENT);
    data_.data[0] = FloatAsWord(0.0f);
    data_.data[1] = FloatAsWord(0.0f);
    // The velocity bits stay as they were on a key that was already cubic.
    data_.flags &= ~(KFCURVE_WEIGHTED_ALL | KFCURVE_TANGENT_SHOW_BOTH);
    // On a key that was TCB, word 2 still holds the bias as a float; writing both weight halves
    // replaces it completely.
    SetFixed(0, kDefaultWeightFixed);
    SetFixed(1, kDefaultWeightFixed);
    SetFixed(2, 0);
    SetFixed(3, 0);
}

void AnimCurveKeyImplDefault::SetTCB(FbxTimeValue time, float value, float tension, float continuity, float bias)
{
    data_.time = time.Get();
    data_.value = value;
    if (!IsCubic(data_.flags))
        ResetWeightsAndVelocities();
    data_.flags = (data_.flags & ~0x7D06u) | (KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_TCB);
    data_.data[0] = FloatAsWord(tension);
    data_.data[1] = FloatAsWord(continuity);
    // This also overwrites the weights a reset above may have stored. Word 3 is left alone, so
    // GetDataFloat still finds the velocities at indexes 4 and 5.
    data_.data[2] = FloatAsWord(bias);
    data_.flags &= ~KFCURVE_TANGENT_SHOW_BOTH;
}

void AnimCurveKeyImplDefault::SetInterpolation(uint32_t interpolation)
{
    // A key that is cubic already keeps its weights and velocities; one coming from another
    // interpolation starts with fresh ones.
    if (!IsCubic(data_.flags) && interpolation == KFCURVE_INTERPOLATION_CUBIC)
        ResetWeightsAndVelocities();
    data_.flags = (data_.flags & ~KFCURVE_INTERPOLATION_ALL) | (interpolation & KFCURVE_INTERPOLATION_ALL);
}

uint32_t AnimCurveKeyImplDefault::GetTangentMode(bool includeOverrides) const
{
    return data_.flags & (includeOverrides ? KFCURVE_TANGENT_MODE_MASK : KFCURVE_TANGENT_TYPE_MASK);
}

void AnimCurveKeyImplDefault::SetTangentMode(uint32_t mode)
{
    data_.flags = (data_.flags & ~KFCURVE_TANGENT_MODE_MASK) | (mode & KFCURVE_TANGENT_MODE_MASK);
}

void AnimCurveKeyImplDefault::SetTangentWeightMode(uint32_t mode, uint32_t mask)
{
    // Narrowing the mask first keeps callers away from unrelated flags. With a mask for one side
    // only, the other side's weighted bit survives.
    mask &= KFCURVE_WEIGHTED_ALL;
    data_.flags = (mode & mask) | (data_.flags & ~mask);
}

void AnimCurveKeyImplDefault::SetTangentVelocityMode(uint32_t mode, uint32_t mask)
{
    mask &= KFCURVE_VELOCITY_ALL;
    data_.flags = (mode & mask) | (data_.flags & ~mask);
}

void AnimCurveKeyImplDefault::SetTangentWeightAndAdjustTangent(int32_t index, double weight)
{
    if (index != 2 && index != 3)
        return;
    float w = static_cast<float>(weight);
    // NaN fails this test too and becomes the maximum weight. At the low end the stored value is
    // held at 1 or more, so the division further down never has a zero divisor.
    if (!(w <= kKFCurveMaxWeight))
        w = kKFCurveMaxWeight;
    const float scaled = w * 9999.0f;
    const int16_t stored = scaled < 1.0f ? int16_t{1} : static_cast<int16_t>(scaled);
    if (w < 0.010001f) {
        // A tiny weight is stored coarser than given: scale the slope by the same ratio so the
        // handle keeps its direction.
        uint32_t& slope = data_.data[index - 2];
        // Weight 0.00015 scales to 1.49985 and is stored as 1, a ratio of 1.49985. A slope of 2
        // becomes 2.9997, so slope times weight stays at 0.0003.
        const double ratio = static_cast<double>(w) * 9999.0 / static_cast<double>(stored);
        slope = FloatAsWord(static_cast<float>(static_cast<double>(WordAsFloat(slope)) * ratio));
    }
    SetFixed(index - 2, stored);
}

void AnimCurveKeyImplDefault::SetConstantMode(uint32_t mode)
{
    data_.flags = (data_.flags & ~KFCURVE_CONSTANT_NEXT) | (mode & KFCURVE_CONSTANT_NEXT);
}

float AnimCurveKeyImplDefault::GetDataFloat(int32_t index) const
{
    if (index < 0 || index > 5)
        return 0.0f;
    // Only four data words exist: TCB parameters sit in words 0 to 2, and indexes 4 and 5 are the
    // velocities on every key.
    if (index < 2 || (index < 4 && IsTcb(data_.flags)))
        return WordAsFloat(data_.data[index]);
    // Indexes 2 to 5 map to halves 0 to 3.
    return static_cast<float>(GetFixed(index - 2)) / 9999.0f;
}

void AnimCurveKeyImplDefault::SetDataFloat(int32_t index, float value)
{
    if (index < 0 || index > 5)
        return;
    if (index < 2 || (index < 4 && IsTcb(data_.flags))) {
        data_.data[index] = FloatAsWord(value);
        return;
    }
    if (index < 4) {
        // Written so that NaN becomes the minimum weight. Velocities skip this clamp and rely on
        // the limits in FixedFromFloat, which hold them to about ±3.277.
        if (!(value >= kKFCurveMinWeight))
            value = kKFCurveMinWeight;
        if (value > kKFCurveMaxWeight)
            value = kKFCurveMaxWeight;
    }
    SetFixed(index - 2, FixedFromFloat(value));
}

void AnimCurveKeyImplDefault::SetTangentVisibility(uint32_t bits)
{
    data_.flags = (data_.flags & ~KFCURVE_TANGENT_SHOW_BOTH) | (bits & KFCURVE_TANGENT_SHOW_BOTH);
}

void AnimCurveKeyImplDefault::SetBreak(bool on)
{
    data_.flags = on ? (data_.flags | KFCURVE_GENERIC_BREAK) : (data_.flags & ~KFCURVE_GENERIC_BREAK);
}

AnimCurveKeyImplDefault* AnimCurveKeyImplDefault::Clone() const
{
    // Clone is not virtual: a derived key comes back as a plain AnimCurveKeyImplDefault, with the
    // record but without anything the derived class adds.
    AnimCurveKeyImplDefault* copy = FbxNew<AnimCurveKeyImplDefault>();
    if (copy)
        copy->data_ = data_;
    return copy;
}

AnimCurveKeyImpl* AnimCurveKeyImplDefault::CreateHook()
{
    return FbxNew<AnimCurveKeyImplDefault>();
}

AnimCurveKeyImpl* AnimCurveKeyImplDefault::CopyHook(const AnimCurveKeyImpl* key)
{
    const auto* k = dynamic_cast<const AnimCurveKeyImplDefault*>(key);
    // A null key and a key of an unrelated kind both fail the cast and give null.
    return k ? k->Clone() : nullptr;
}

void AnimCurveKeyImplDefault::DestroyHook(AnimCurveKeyImpl* key)
{
    FbxDelete(key);
}

// --- Hooks ----------------------------------------------------------------------------------------

void SetCreateKeyHook(AnimCurveCreateKeyHook hook) { gCreate = hook; }
void SetCopyKeyHook(AnimCurveCopyKeyHook hook) { gCopy = hook; }
void SetDestroyKeyHook(AnimCurveDestroyKeyHook hook) { gDestroy = hook; }
AnimCurveCreateKeyHook GetCreateKeyHook() { return gCreate; }
AnimCurveCopyKeyHook GetCopyKeyHook() { return gCopy; }
AnimCurveDestroyKeyHook GetDestroyKeyHook() { return gDestroy; }

void InstallDefaultKeyHooks()
{
    // The three belong together: a key is destroyed by the hook installed when it dies, not the
    // one installed when it was made, so creation and destruction must agree on the allocation.
    SetCreateKeyHook(&AnimCurveKeyImplDefault::CreateHook);
    SetCopyKeyHook(&AnimCurveKeyImplDefault::CopyHook);
    SetDestroyKeyHook(&AnimCurveKeyImplDefault::DestroyHook);
}

AnimCurveKeyImpl* CreateKeyThroughHook()
{
    return gCreate ? gCreate() : nullptr;
}

void DestroyKeyThroughHook(AnimCurveKeyImpl* key)
{
    if (!key)
        return;
    if (gDestroy)
        gDestroy(key);
    else
        AnimCurveKeyImplDefault::DestroyHook(key);
}

KFCurveKeyData* AnimCurveKeyRecord(AnimCurveKeyImpl* key)
{
    auto* k = dynamic_cast<AnimCurveKeyImplDefault*>(key);
    // The pointer leads into the key itself: it is valid only while the key lives, and writing
    // through it changes the key.
    return k ? &k->Data() : nullptr;
}

const KFCurveKeyData* AnimCurveKeyRecord(const AnimCurveKeyImpl* key)
{
    const auto* k = dynamic_cast<const AnimCurveKeyImplDefault*>(key);
    return k ? &k->Data() : nullptr;
}

// --- Handle ---------------------------------------------------------------------------------------

AnimCurveKeyHandle::AnimCurveKeyHandle() : key_(CreateKeyThroughHook()) {}

// The time is kept beside the key and not written into its record, so the handle's time and the
// key's own time can differ.
AnimCurveKeyHandle::AnimCurveKeyHandle(AnimCurveKeyImpl* key, FbxTimeValue time) : time_(time), key_(key) {}

AnimCurveKeyHandle::AnimCurveKeyHandle(AnimCurveKeyHandle&& other) noexcept
    : time_(other.time_), key_(std::exchange(other.key_, nullptr))
{
}

AnimCurveKeyHandle& AnimCurveKeyHandle::operator=(AnimCurveKeyHandle&& other) noexcept
{
    // Without this test, a move onto itself would destroy the key and then keep a pointer to it.
    if (this != &other) {
        DestroyKeyThroughHook(key_);
        time_ = other.time_;
        key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
}

AnimCurveKeyHandle::~AnimCurveKeyHandle()
{
    DestroyKeyThroughHook(key_);
}
