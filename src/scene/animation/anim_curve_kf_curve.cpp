/*
 * Implements an animation curve on top of one owned KFCurve, with forwarding methods generated
 * from macro tables and the remaining ones written by hand. Construct makes the keyframe curve and
 * Destruct destroys it, and SetKFCurve can exchange it or leave none, so the public operations
 * handle a null pointer. Extrapolation settings exist both in this object and in the keyframe
 * curve: they are pushed down before storing or handing out the keyframe curve, and pulled up
 * after reading or taking one over. Keys travel as raw records taken out of key objects.
 */
#include "scene/animation/anim_curve_kf_curve.h"

#include "scene/animation/anim_curve_key.h"

FBX_OBJECT_IMPLEMENT(FbxAnimCurveKFCurve);

namespace {

constexpr int32_t kKeyVersion = 4009;
constexpr int32_t kOlderKeyVersion = 4007;

} // namespace

// --- The forwarded operations, one definition per table row ----------------------------------

#define FBX_ANIM_CURVE_DEFINE_CURVE(Result, Name, Params, Forward, Fallback)                         \
    Result FbxAnimCurveKFCurve::Name Params                                                          \
    {                                                                                                \
        KFCurve* k = curve_;                                                                         \
        if (!k)                                                                                      \
            return Fallback;                                                                         \
        return Forward;                                                                              \
    }
// Rows of this kind need a parameter called index, because the generated bounds test uses it.
// HasKey dereferences curve_, so the null test has to come first.
#define FBX_ANIM_CURVE_DEFINE_KEY(Result, Name, Params, Forward, Fallback)                           \
    Result FbxAnimCurveKFCurve::Name Params                                                          \
    {                                                                                                \
        KFCurve* k = curve_;                                                                         \
        if (!k || !HasKey(index))                                                                    \
            return Fallback;                                                                         \
        return Forward;                                                                              \
    }
// These rows expand to nothing because their bodies are written by hand below; a row added to the
// tables with this kind needs its own definition.
#define FBX_ANIM_CURVE_DEFINE_OWN(Result, Name, Params)

// C++ allows a default argument to be given only once, so the header expands these tables with the
// defaults and this expansion leaves them out.
FBX_ANIM_CURVE_BASE_OPERATIONS(FBX_ANIM_CURVE_DEFINE_CURVE, FBX_ANIM_CURVE_DEFINE_KEY, FBX_ANIM_CURVE_DEFINE_OWN,
                               FBX_ANIM_CURVE_NO_DEFAULT)
FBX_ANIM_CURVE_OPERATIONS(FBX_ANIM_CURVE_DEFINE_CURVE, FBX_ANIM_CURVE_DEFINE_KEY, FBX_ANIM_CURVE_DEFINE_OWN,
                          FBX_ANIM_CURVE_NO_DEFAULT)

#undef FBX_ANIM_CURVE_DEFINE_CURVE
#undef FBX_ANIM_CURVE_DEFINE_KEY
#undef FBX_ANIM_CURVE_DEFINE_OWN

// --- Creation and lifetime ---------------------------------------------------------------------

FbxAnimCurveKFCurve* FbxAnimCurveKFCurve::CreateInContainer(FbxObject* container, const char* name)
{
    return Create(container, name);
}

void FbxAnimCurveKFCurve::Construct(const FbxObject* source)
{
    FbxAnimCurve::Construct(source);
    // Always a fresh, empty keyframe curve, whatever the source.
    curve_ = KFCurve::Create();
}

void FbxAnimCurveKFCurve::Destruct(bool recursive)
{
    KFCurve::Destroy(curve_);
    // Clearing the pointer matters: the destructor passes curve_ to Destroy again and would
    // otherwise free the same keyframe curve twice.
    curve_ = nullptr;
    FbxAnimCurve::Destruct(recursive);
}

FbxAnimCurveKFCurve::~FbxAnimCurveKFCurve()
{
    KFCurve::Destroy(curve_);
}

FbxObject& FbxAnimCurveKFCurve::Copy(const FbxObject& source)
{
    // The const_cast is needed because CopyFrom calls GetKFCurve on the source, which pushes the
    // source's extrapolation into its keyframe curve. Even a copy therefore writes to the source.
    if (IsSameClassAs(&source))
        CopyFrom(const_cast<FbxAnimCurve&>(static_cast<const FbxAnimCurve&>(source)), true);
    return *this;
}

void FbxAnimCurveKFCurve::SetKFCurve(KFCurve* curve)
{
    if (curve_ && curve_ != curve)
        KFCurve::Destroy(curve_);
    curve_ = curve;
    // The curve taken over brings its extrapolation (a legacy channel read carries it).
    if (curve_)
        AdoptExtrapolation();
}

// Callers must make sure there is a keyframe curve: curve_ is used here without a test.
void FbxAnimCurveKFCurve::AdoptExtrapolation()
{
    // Read all four before the first setter pushes the object's settings back into the
    // keyframe curve.
    const int32_t preMode = curve_->GetPreExtrapolation();
    const int32_t preCount = curve_->GetPreExtrapolationCount();
    const int32_t postMode = curve_->GetPostExtrapolation();
    const int32_t postCount = curve_->GetPostExtrapolationCount();
    SetPreExtrapolation(preMode);
    SetPreExtrapolationCount(preCount);
    SetPostExtrapolation(postMode);
    SetPostExtrapolationCount(postCount);
}

bool FbxAnimCurveKFCurve::GetColor(float* rgb) const
{
    if (!curve_ || !rgb)
        return false;
    curve_->GetColor(rgb);
    return true;
}

void FbxAnimCurveKFCurve::SetColor(const float* rgb)
{
    if (curve_ && rgb)
        curve_->SetColor(rgb);
}

// --- Hand-written rows ----------------------------------------------------------------------------

int32_t FbxAnimCurveKFCurve::KeyAdd(FbxTimeValue time, const AnimCurveKeyHandle* key, int32_t* lastIndex)
{
    // The order of the tests decides the result: an empty handle gives -1 even when there is no
    // keyframe curve, while a usable handle without a keyframe curve gives 0.
    if (!key || key->IsEmpty())
        return -1;
    if (!curve_)
        return 0;
    const KFCurveKeyData* data = AnimCurveKeyRecord(static_cast<const AnimCurveKeyImpl*>(key->GetKey()));
    if (!data)
        return -1;
    // The time argument places the key; the handle's own time is not consulted.
    return curve_->KeyAdd(time.Get(), *data, lastIndex);
}

bool FbxAnimCurveKFCurve::KeySet(int32_t index, const AnimCurveKeyHandle* key)
{
    if (!key || key->IsEmpty() || !curve_)
        return false;
    const KFCurveKeyData* data = AnimCurveKeyRecord(static_cast<const AnimCurveKeyImpl*>(key->GetKey()));
    // The index is not checked here; it goes to the keyframe curve as given, whose result is
    // returned.
    return data && curve_->KeySet(index, *data);
}

bool FbxAnimCurveKFCurve::GetTimeInterval(FbxTimeRange& span)
{
    if (!curve_)
        return false;
    const int32_t n = curve_->GetKeyCount();
    // One key makes no interval, so span stays untouched for fewer than two. The first and last
    // index serve as the ends, which relies on the keys being in time order.
    if (n < 2)
        return false;
    span.start = FbxTimeValue(curve_->KeyGetTime(0));
    span.stop = FbxTimeValue(curve_->KeyGetTime(n - 1));
    return true;
}

bool FbxAnimCurveKFCurve::Store(FbxFieldStream& stream, bool olderKeyVersion)
{
    if (!curve_)
        return false;
    // The keyframe curve does the writing, so settings changed on this object have to reach it
    // first.
    SyncExtrapolation();
    return curve_->Store(stream, false, false, olderKeyVersion ? kOlderKeyVersion : kKeyVersion);
}

bool FbxAnimCurveKFCurve::Retrieve(FbxFieldStream& stream)
{
    if (!curve_)
        return false;
    const bool ok = curve_->Retrieve(stream, false, false);
    // Runs after a failed read as well, so both copies of the settings agree whatever was read.
    AdoptExtrapolation();
    return ok;
}

void FbxAnimCurveKFCurve::SyncExtrapolation()
{
    if (!curve_)
        return;
    // The object's settings win here, the reverse of AdoptExtrapolation.
    curve_->SetPreExtrapolation(GetPreExtrapolation());
    curve_->SetPreExtrapolationCount(GetPreExtrapolationCount());
    curve_->SetPostExtrapolation(GetPostExtrapolation());
    curve_->SetPostExtrapolationCount(GetPostExtrapolationCount());
}

int32_t FbxAnimCurveKFCurve::KeyAddDefault(FbxTimeValue time, int32_t* lastIndex)
{
    // A local default key bypasses the create hook, so this works even while no hooks are
    // installed.
    AnimCurveKeyImplDefault key;
    key.SetTime(time);
    return KeyAddData(time, &key, lastIndex);
}

AnimCurveKeyHandle FbxAnimCurveKFCurve::KeyGet(int32_t index)
{
    // The handle already asked the create hook for a key, so a bad index normally returns a
    // default key at time 0 rather than an empty handle. IsEmpty does not tell callers that the
    // index was wrong.
    AnimCurveKeyHandle handle;
    if (!curve_ || !HasKey(index))
        return handle;
    // Null when the hook made no key or one of another kind; then just the handle's time is filled
    // in.
    if (KFCurveKeyData* data = AnimCurveKeyRecord(handle.GetKey()))
        *data = curve_->KeyGet(index);
    handle.SetTime(FbxTimeValue(curve_->KeyGetTime(index)));
    return handle;
}

void FbxAnimCurveKFCurve::CopyFrom(FbxAnimCurve& other, bool withKeys)
{
    FbxAnimCurveBase::Copy(other);
    if (!curve_ || &other == this)
        return;
    // GetKFCurve syncs the source first, so its keyframe curve has the current extrapolation when
    // it is copied from.
    if (KFCurve* source = other.GetKFCurve())
        curve_->CopyFrom(*source, withKeys);
}

float FbxAnimCurveKFCurve::GetValue(int32_t channel)
{
    // A valid destination property takes precedence over the keyframe curve's default value.
    // SetValue makes the same choice, so a value set for a channel is looked up in the place it
    // was written to.
    const FbxPropertyRef property = DestinationPropertyAt(channel);
    if (property.IsValid())
        return property.Get<float>();
    return curve_ ? curve_->GetDefaultValue() : 0.0f;
}

void FbxAnimCurveKFCurve::SetValue(float value, int32_t channel)
{
    const FbxPropertyRef property = DestinationPropertyAt(channel);
    if (property.IsValid())
        property.Set<float>(value);
    else if (curve_)
        curve_->SetDefaultValue(value);
}

KFCurve* FbxAnimCurveKFCurve::GetKFCurve()
{
    // The caller gets the owned pointer and must not destroy it. Extrapolation changed directly on
    // it is overwritten by this object's settings at the next call.
    SyncExtrapolation();
    return curve_;
}

int32_t FbxAnimCurveKFCurve::KeyAddData(FbxTimeValue time, AnimCurveKeyImpl* key, int32_t* lastIndex)
{
    // Tested before the key, unlike in KeyAdd: without a keyframe curve even a null key gives 0,
    // not -1.
    if (!curve_)
        return 0;
    const KFCurveKeyData* data = AnimCurveKeyRecord(key);
    if (!data)
        return -1;
    return curve_->KeyAdd(time.Get(), *data, lastIndex);
}

bool FbxAnimCurveKFCurve::KeySetData(int32_t index, AnimCurveKeyImpl* key)
{
    if (!curve_)
        return false;
    const KFCurveKeyData* data = AnimCurveKeyRecord(key);
    return data && curve_->KeySet(index, *data);
}
