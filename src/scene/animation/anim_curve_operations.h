/*
 * Turns two macro lists into the animation-curve interface. Code that expands a list passes in
 * four macros: the list calls one of the first three for each row and applies the fourth to each
 * default argument. One row thus supplies the signature, the call on the keyframe curve and the
 * answer when that call cannot be made, so declaration and forwarding cannot drift apart. Times
 * enter as FbxTimeValue, and the forwarding expressions hand them to the keyframe curve as ticks
 * through Get(). The declaring macros at the end must be used inside a class body, because they
 * produce member declarations.
 */
#pragma once
// The animation-curve interface as one table, in the order of the virtual table: the base class
// declares the first list, FbxAnimCurve the second, and FbxAnimCurveKFCurve implements both from
// the same rows. Each row is one of
//   CURVE(result, name, (parameters), forwarding, result without keyframe curve)
//   KEY  (result, name, (parameters), forwarding, result without keyframe curve or key)
//   OWN  (result, name, (parameters))                 written by hand
// A forwarding expression uses `k`, the keyframe curve, and the parameter names. KEY rows take
// the key index as `index` and give the fallback for an index outside the keys, so no caller
// can reach past the key blocks. DEF(v) marks a default argument.
//
// Rows that write a key at any index (KeySetAll, KeySetTCB, KeySet) are CURVE or OWN rows: the
// keyframe curve grows to take an index at or past its end.

#define FBX_ANIM_CURVE_BASE_OPERATIONS(CURVE, KEY, OWN, DEF)                                          \
    CURVE(void, KeyClear, (), k->KeyClear(), )                                                        \
    CURVE(int32_t, KeyGetCount, (), k->GetKeyCount(), 0)                                              \
    OWN(int32_t, KeyAdd, (FbxTimeValue time, const AnimCurveKeyHandle* key, int32_t* lastIndex DEF(nullptr))) \
    OWN(bool, KeySet, (int32_t index, const AnimCurveKeyHandle* key))                                 \
    CURVE(bool, KeyRemoveRange, (int32_t first, int32_t last), k->KeyRemoveRange(first, last), false) \
    KEY(bool, KeyRemove, (int32_t index), k->KeyRemove(index), false)                                 \
    KEY(FbxTimeValue, KeyGetTime, (int32_t index), FbxTimeValue(k->KeyGetTime(index)), FbxTimeValue::Infinite()) \
    KEY(void, KeySetTime, (int32_t index, FbxTimeValue time), k->KeySetTime(index, time.Get()), )     \
    CURVE(float, Evaluate, (FbxTimeValue time, int32_t* lastIndex DEF(nullptr)),                      \
          k->Evaluate(time.Get(), lastIndex), 0.0f)                                                   \
    CURVE(float, EvaluateIndex, (double index), k->EvaluateIndex(index), 0.0f)                        \
    OWN(bool, GetTimeInterval, (FbxTimeRange & span))                                                 \
    OWN(bool, Store, (FbxFieldStream & stream, bool olderKeyVersion DEF(false)))                      \
    OWN(bool, Retrieve, (FbxFieldStream & stream))                                                    \
    OWN(void, SyncExtrapolation, ())

// Comments cannot go between these rows: lines ending in a backslash are joined before comments
// are removed, so a // would swallow the rest of the list. A void row ends in a comma with nothing
// after it, which passes an empty fallback; without that comma the row has one macro argument
// fewer. A comma splits arguments unless it stands inside parentheses. KeyIncValue and
// KeyMultValue read the value and write it back, so 2.0 with a delta of 0.5 is stored as 2.5.
// KeyGetInterpolation, KeyGetConstantMode and KeyGetTangentMode mask the same flag word, and
// includeOverrides chooses which tangent mask applies.
#define FBX_ANIM_CURVE_OPERATIONS(CURVE, KEY, OWN, DEF)                                               \
    CURVE(void, ReserveKeys, (int32_t count), (void)k->ReserveKeys(count, false), )                   \
    CURVE(void, BeginEdit, (), k->BeginEdit(), )                                                      \
    CURVE(void, EndEdit, (), k->EndEdit(), )                                                          \
    OWN(int32_t, KeyAddDefault, (FbxTimeValue time, int32_t* lastIndex DEF(nullptr)))                 \
    CURVE(void, KeySetAll,                                                                            \
          (int32_t index, FbxTimeValue time, float value, uint32_t interpolation DEF(KFCURVE_INTERPOLATION_CUBIC), \
           uint32_t tangentMode DEF(KFCURVE_TANGENT_AUTO), float rightSlope DEF(0.0f),                \
           float nextLeftSlope DEF(0.0f), uint32_t weightedMode DEF(0u),                              \
           float rightWeight DEF(kKFCurveDefaultWeight), float nextLeftWeight DEF(kKFCurveDefaultWeight), \
           float rightVelocity DEF(0.0f), float nextLeftVelocity DEF(0.0f)),                          \
          k->KeySetAll(index, time.Get(), value, interpolation, tangentMode, rightSlope, nextLeftSlope, \
                       weightedMode, rightWeight, nextLeftWeight, rightVelocity, nextLeftVelocity), ) \
    CURVE(int32_t, KeyInsert, (FbxTimeValue time, int32_t* lastIndex DEF(nullptr)),                   \
          k->KeyInsert(time.Get(), lastIndex), 0)                                                     \
    CURVE(double, FindKey, (FbxTimeValue time, int32_t* lastIndex DEF(nullptr)),                      \
          k->FindKey(time.Get(), lastIndex), -1.0)                                                    \
    CURVE(bool, KeyScaleValue, (float factor), k->KeyScaleValue(false, factor), false)                \
    CURVE(bool, KeyScaleValueAndTangent, (float factor), k->KeyScaleValueAndTangent(false, factor), false) \
    CURVE(void, KeySetTCB,                                                                            \
          (int32_t index, FbxTimeValue time, float value, float tension DEF(0.0f),                    \
           float continuity DEF(0.0f), float bias DEF(0.0f)),                                         \
          k->KeySetTCB(index, time.Get(), value, tension, continuity, bias), )                        \
    KEY(uint32_t, KeyGetInterpolation, (int32_t index), k->KeyGetFlags(index) & KFCURVE_INTERPOLATION_ALL, \
        KFCURVE_INTERPOLATION_CUBIC)                                                                  \
    KEY(void, KeySetInterpolation, (int32_t index, uint32_t interpolation),                           \
        k->KeySetInterpolation(index, interpolation), )                                               \
    KEY(uint32_t, KeyGetConstantMode, (int32_t index), k->KeyGetFlags(index) & KFCURVE_CONSTANT_NEXT, 0u) \
    KEY(uint32_t, KeyGetTangentMode, (int32_t index, bool includeOverrides DEF(false)),               \
        k->KeyGetFlags(index) & (includeOverrides ? KFCURVE_TANGENT_MODE_MASK : KFCURVE_TANGENT_TYPE_MASK), \
        KFCURVE_TANGENT_AUTO)                                                                         \
    KEY(void, KeySetConstantMode, (int32_t index, uint32_t mode), k->KeySetConstantMode(index, mode), ) \
    KEY(void, KeySetTangentMode, (int32_t index, uint32_t mode), k->KeySetTangentMode(index, mode, false), ) \
    OWN(AnimCurveKeyHandle, KeyGet, (int32_t index))                                                  \
    KEY(float, KeyGetValue, (int32_t index), k->KeyGetValue(index), 0.0f)                             \
    KEY(void, KeySetValue, (int32_t index, float value), k->KeySetValue(index, value), )              \
    KEY(void, KeyIncValue, (int32_t index, float delta), k->KeySetValue(index, k->KeyGetValue(index) + delta), ) \
    KEY(void, KeyMultValue, (int32_t index, float factor), k->KeySetValue(index, k->KeyGetValue(index) * factor), ) \
    KEY(void, KeyScaleTangentAt, (int32_t index, float factor), k->KeyScaleTangentAt(index, factor), ) \
    KEY(void, KeySetBreak, (int32_t index, bool on), k->KeySetBreak(index, on), )                     \
    KEY(bool, KeyGetBreak, (int32_t index), (k->KeyGetFlags(index) & KFCURVE_GENERIC_BREAK) != 0, false) \
    KEY(float, KeyGetLeftDerivative, (int32_t index), k->KeyGetLeftDerivative(index), 0.0f)           \
    KEY(void, KeySetLeftDerivative, (int32_t index, float derivative),                                \
        k->KeySetLeftDerivative(index, derivative), )                                                 \
    KEY(float, KeyGetLeftAuto, (int32_t index, bool checkFlat DEF(false)), k->KeyGetLeftAuto(index, checkFlat), 0.0f) \
    KEY(KFCurveTangentInfo, KeyGetLeftTangentInfo, (int32_t index), k->KeyGetLeftTangentInfo(index),  \
        KFCurveTangentInfo())                                                                         \
    KEY(void, KeySetLeftTangentInfo,                                                                  \
        (int32_t index, const KFCurveTangentInfo& info, bool forceDerivative DEF(false)),              \
        k->KeySetLeftTangentInfo(index, info, forceDerivative), )                                     \
    KEY(float, KeyGetRightDerivative, (int32_t index), k->KeyGetRightDerivative(index), 0.0f)         \
    KEY(void, KeySetRightDerivative, (int32_t index, float derivative),                               \
        k->KeySetRightDerivative(index, derivative), )                                                \
    KEY(float, KeyGetRightAuto, (int32_t index, bool checkFlat DEF(false)), k->KeyGetRightAuto(index, checkFlat), 0.0f) \
    KEY(KFCurveTangentInfo, KeyGetRightTangentInfo, (int32_t index), k->KeyGetRightTangentInfo(index), \
        KFCurveTangentInfo())                                                                         \
    KEY(void, KeySetRightTangentInfo,                                                                 \
        (int32_t index, const KFCurveTangentInfo& info, bool forceDerivative DEF(false)),              \
        k->KeySetRightTangentInfo(index, info, forceDerivative), )                                    \
    KEY(bool, KeyIsLeftWeighted, (int32_t index), k->KeyIsLeftWeighted(index), false)                 \
    KEY(bool, KeyIsRightWeighted, (int32_t index), k->KeyIsRightWeighted(index), false)               \
    KEY(float, KeyGetLeftWeight, (int32_t index), k->KeyGetLeftWeight(index), 0.0f)                   \
    KEY(float, KeyGetRightWeight, (int32_t index), k->KeyGetRightWeight(index), 0.0f)                 \
    KEY(void, KeySetLeftWeight, (int32_t index, float weight, bool adjustTangent DEF(false)),         \
        k->KeySetLeftWeight(index, weight, adjustTangent), )                                          \
    KEY(void, KeySetRightWeight, (int32_t index, float weight, bool adjustTangent DEF(false)),        \
        k->KeySetRightWeight(index, weight, adjustTangent), )                                         \
    KEY(float, KeyGetLeftVelocity, (int32_t index), k->KeyGetLeftVelocity(index), 0.0f)               \
    KEY(float, KeyGetRightVelocity, (int32_t index), k->KeyGetRightVelocity(index), 0.0f)             \
    CURVE(float, EvaluateLeftDerivative, (FbxTimeValue time, int32_t* lastIndex DEF(nullptr)),        \
          k->EvaluateLeftDerivative(time.Get(), lastIndex), 0.0f)                                     \
    CURVE(float, EvaluateRightDerivative, (FbxTimeValue time, int32_t* lastIndex DEF(nullptr)),       \
          k->EvaluateRightDerivative(time.Get(), lastIndex), 0.0f)                                    \
    OWN(void, CopyFrom, (FbxAnimCurve & other, bool withKeys DEF(true)))                              \
    OWN(float, GetValue, (int32_t channel DEF(0)))                                                    \
    OWN(void, SetValue, (float value, int32_t channel DEF(0)))                                        \
    OWN(KFCurve*, GetKFCurve, ())                                                                     \
    OWN(int32_t, KeyAddData, (FbxTimeValue time, AnimCurveKeyImpl* key, int32_t* lastIndex DEF(nullptr))) \
    OWN(bool, KeySetData, (int32_t index, AnimCurveKeyImpl* key))

// Default arguments appear in declarations only.
#define FBX_ANIM_CURVE_WITH_DEFAULT(v) = v
// Expands to nothing, so a parameter such as "int32_t* lastIndex DEF(nullptr)" becomes plain
// "int32_t* lastIndex"; with the macro above it becomes "int32_t* lastIndex = nullptr". Both are
// needed because C++ rejects a member definition outside the class that repeats a default already
// given in the declaration. For a virtual call the default comes from the static type of the
// object expression, not from the function that finally runs. Taking the defaults of base and
// derived class from the same row therefore keeps a call through either type passing the same
// values. The argument v must be one macro argument, so a default with a bare comma needs
// parentheses.
#define FBX_ANIM_CURVE_NO_DEFAULT(v)

// The variable arguments take up the forwarding expression and the fallback and drop them, so this
// one macro can stand for CURVE, KEY and OWN alike. For example, the KEY row of KeyRemove becomes
// "virtual bool KeyRemove(int32_t index) = 0;", with the call on k and the false gone. Params
// already carries its own parentheses, which is why none are written here. Result must not contain
// a bare comma, or the preprocessor would take part of the type for the name. Each expanded row
// adds a virtual function in list order, so inserting or moving a row shifts the slots after it,
// and code built against the earlier order must be rebuilt.
#define FBX_ANIM_CURVE_DECLARE_PURE(Result, Name, Params, ...) virtual Result Name Params = 0;
// Gives the matching declaration for a class that implements the rows: the KEY row of KeyGetValue
// becomes "float KeyGetValue(int32_t index) override;". The override keyword makes the compiler
// check each signature against the base, so a row expanded here without a matching virtual
// function above it fails to build instead of quietly adding a new function. An override reuses
// the slot of the function it replaces, so the base declarations settle the order. Declaring is
// only half the work: each row also needs a definition. CURVE and KEY rows hold enough to generate
// one, while a new OWN row needs a body written by hand.
#define FBX_ANIM_CURVE_DECLARE_OVERRIDE(Result, Name, Params, ...) Result Name Params override;
