// Keyframe curve: field records (array form from key version 4007 on, per-key form below it).

#include "scene/animation/kfcurve.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory.h"
#include "manager/status.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Store and the readers share these strings, so a changed spelling would make the fields of files
// already written impossible to find. KeyAttrFlags and KeyAttrDataFloat also serve as titles of
// the comment lines in text files.
inline constexpr char kDefault[] = "Default";
inline constexpr char kKeyVer[] = "KeyVer";
inline constexpr char kKeyCount[] = "KeyCount";
inline constexpr char kKey[] = "Key";
inline constexpr char kKeyTime[] = "KeyTime";
inline constexpr char kKeyValueFloat[] = "KeyValueFloat";
inline constexpr char kKeyValueDouble[] = "KeyValueDouble";
inline constexpr char kKeyAttrFlags[] = "KeyAttrFlags";
inline constexpr char kKeyAttrDataFloat[] = "KeyAttrDataFloat";
inline constexpr char kKeyAttrRefCount[] = "KeyAttrRefCount";
inline constexpr char kPreExtrapolation[] = "Pre-Extrapolation";
inline constexpr char kPostExtrapolation[] = "Post-Extrapolation";
inline constexpr char kType[] = "Type";
inline constexpr char kRepetition[] = "Repetition";
inline constexpr char kColor[] = "Color";
inline constexpr char kCorrupted[] = "Corrupted animation data.";
// The size is checked after a whole run of keys has been added, so a comment line can pass this
// length by the text of one run.
inline constexpr size_t kCommentFlush = 2048;

// Only sets the status, and only when the stream has one. Nothing is thrown or returned, so each
// caller must itself leave its data in a state in which reading can go on.
void Corrupt(FbxFieldStream& stream)
{
    if (FbxReturnStatus* status = stream.Status())
        status->SetFormatted(FbxReturnStatus::UnknownError, "%s", kCorrupted);
}

// Owned scratch array from the allocation handlers.
template <typename T>
struct Scratch {
    // A size of 0 holds a null pointer and still counts as Ok(), while a failed allocation is null
    // with a size above 0. The zero fill is relied on: StoreKeyArrays counts up from it, and
    // RetrieveKeyArrays keeps zero data words when the data array does not fit.
    explicit Scratch(size_t n) : data(n ? FbxMemAllocArray<T>(n) : nullptr), size(n)
    {
        if (data)
            std::memset(static_cast<void*>(data), 0, sizeof(T) * n);
    }
    ~Scratch() { FbxMemFree(data); }
    // Two copies would free the same block, so copying is ruled out.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool Ok() const { return size == 0 || data; }
    // The old content is freed first and not carried over, so pointers taken from data before the
    // call are stale.
    void Reset(size_t n)
    {
        FbxMemFree(data);
        data = n ? FbxMemAllocArray<T>(n) : nullptr;
        size = n;
        if (data)
            std::memset(static_cast<void*>(data), 0, sizeof(T) * n);
    }
    T* data;
    size_t size;
};

// Gives at most six significant digits, so 1/3 becomes 0.333333, and takes no notice of the
// locale. The longest such text is far below 64 characters, which is why the result's error code
// is not looked at.
void AppendNumber(std::string& out, double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

struct FlagName {
    uint32_t bits;
    const char* text;
};

// Each name is added with a trailing '|' and the last one is trimmed at the end. The start
// position keeps that trim within the text of this call. Flags without a known name add nothing.
void AppendFlagNames(std::string& out, uint32_t f)
{
    const size_t start = out.size();
    if (f & KFCURVE_INTERPOLATION_CONSTANT)
        out += "Constant|";
    if (f & KFCURVE_INTERPOLATION_LINEAR)
        out += "Linear|";
    if (f & KFCURVE_INTERPOLATION_CUBIC)
        out += "Cubic|";
    if (f & KFCURVE_INTERPOLATION_CONSTANT)
        out += (f & KFCURVE_CONSTANT_NEXT) ? "ConstantNext|" : "ConstantStandard|";
    if (f & KFCURVE_INTERPOLATION_CUBIC) {
        static constexpr FlagName cubic[] = {
            {0x100, "TangeantAuto|"},          {0x200, "TangeantTCB|"},           {0x400, "TangeantUser|"},
            {0x800, "GenericBreak|"},          {0x1000, "GenericClamp|"},         {0x2000, "GenericTimeIndependent|"},
            {0x6000, "GenericClampProgressive|"}, {0x100000, "TangeantShowLeft|"}, {0x200000, "TangeantShowRight|"},
        };
        // The test is for equality, not for a non-zero result, because one entry has two bits.
        // With 0x2000 alone, 0x2000 & 0x6000 is 0x2000 and the progressive name stays out; with
        // 0x6000 both that name and GenericTimeIndependent appear.
        for (const FlagName& n : cubic)
            if ((f & n.bits) == n.bits)
                out += n.text;
    }
    static constexpr FlagName any[] = {
        {0x1000000, "WeightedRight|"}, {0x2000000, "WeightedNextLeft|"}, {0x10000000, "VelocityRight|"},
        {0x20000000, "VelocityNextLeft|"}, {0x20000, "SelectLeft|"},   {0x40000, "SelectRight|"},
        {0x80000, "Marked4Manipulation|"},
    };
    for (const FlagName& n : any)
        if ((f & n.bits) == n.bits)
            out += n.text;
    if (out.size() > start && out.back() == '|')
        out.pop_back();
}

// The same four data words mean different things depending on the tangent flags, with TCB tested
// before auto. In the last form words 0 and 1 are floats, while words 2 and 3 each pack two
// fixed-point halves, so they must be read through Half and not Data.
void AppendData(std::string& out, const KFCurveKeyAttr& a)
{
    if (a.flags & KFCURVE_TANGENT_TCB) {
        out += "TCBTension:";
        AppendNumber(out, a.Data(0));
        out += ", TCBContinuity:";
        AppendNumber(out, a.Data(1));
        out += ", TCBBias:";
        AppendNumber(out, a.Data(2));
    } else if (a.flags & KFCURVE_TANGENT_AUTO) {
        out += "RightAuto:";
        AppendNumber(out, a.Data(0));
        out += ", NextLeftAuto:";
        AppendNumber(out, a.Data(1));
    } else {
        out += "RightSlope:";
        AppendNumber(out, a.Data(0));
        out += ", NextLeftSlope:";
        AppendNumber(out, a.Data(1));
        out += ", RightWeight:";
        AppendNumber(out, KFCurveRealFromFixed(a.Half(2, 0)));
        out += ", NextLeftWeight:";
        AppendNumber(out, KFCurveRealFromFixed(a.Half(2, 1)));
        out += ", RightVelocity:";
        AppendNumber(out, KFCurveRealFromFixed(a.Half(3, 0)));
        out += ", NextLeftVelocity:";
        AppendNumber(out, KFCurveRealFromFixed(a.Half(3, 1)));
    }
}

// Below 4009 there is no letter for relative repetition, so it is written as 'C' and reads back as
// constant. A mode without a letter becomes '0', which ExtrapolationMode turns into none.
char ExtrapolationLetter(int32_t mode, int32_t keyVersion)
{
    switch (mode) {
    case KFCURVE_EXTRAPOLATION_CONSTANT: return 'C';
    case KFCURVE_EXTRAPOLATION_REPETITION: return 'R';
    case KFCURVE_EXTRAPOLATION_MIRROR_REPETITION: return 'M';
    case KFCURVE_EXTRAPOLATION_KEEP_SLOPE: return 'K';
    case KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION: return keyVersion >= 4009 ? 'A' : 'C';
    default: return '0';
    }
}

// An unknown letter gives no extrapolation, and so does the '\0' that RetrieveExtrapolation passes
// when the Type field is missing.
int32_t ExtrapolationMode(char c)
{
    switch (c) {
    case 'A': return KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION;
    case 'C': return KFCURVE_EXTRAPOLATION_CONSTANT;
    case 'K': return KFCURVE_EXTRAPOLATION_KEEP_SLOPE;
    case 'M': return KFCURVE_EXTRAPOLATION_MIRROR_REPETITION;
    case 'R': return KFCURVE_EXTRAPOLATION_REPETITION;
    default: return KFCURVE_EXTRAPOLATION_NONE;
    }
}

// A side with no extrapolation, or with constant and count 0, gets no field, and the reader then
// leaves that side of the curve as it is. The test looks at the mode and not at the letter, so
// relative repetition with count 0 is still written for 4008, as 'C' and 0.
void WriteExtrapolation(FbxFieldStream& s, const char* name, int32_t mode, int32_t count, int32_t keyVersion)
{
    if (mode == KFCURVE_EXTRAPOLATION_NONE || (mode == KFCURVE_EXTRAPOLATION_CONSTANT && count == 0))
        return;
    s.BeginWriteField(name);
    s.BeginWriteBlock();
    s.WriteCharField(kType, ExtrapolationLetter(mode, keyVersion));
    s.WriteIntField(kRepetition, count);
    s.EndWriteBlock();
    s.EndWriteField();
}

// A weight record holds the fixed-point weight divided by 9999 as a double: rounding back to the
// nearest step gives the stored weight again (truncating loses a step wherever the quotient's
// last digit falls short, as 3999/9999 does).
int16_t WeightFromRecord(double value)
{
    // Only NaN differs from itself. Neither the clamp nor lround can bring it into range, so it
    // takes the route through KFCurveFixedFromReal instead.
    if (value != value)
        return KFCurveFixedFromReal(static_cast<float>(value));
    // Clamping comes before scaling, so a huge number in a file never reaches lround. A stored
    // 3333 is written as 0.33333..., and times 9999 that rounds back to 3333.
    const double clamped = std::clamp(value, static_cast<double>(kKFCurveMinWeight), static_cast<double>(kKFCurveMaxWeight));
    return static_cast<int16_t>(std::lround(clamped * 9999.0));
}

// The letter tells the reader how many numbers follow: two for 'a', right before left, one for 'r'
// or 'l', none for 'n'. The readWeights lambda in RetrievePerKey must follow the same order.
void WriteWeights(FbxFieldStream& s, const KFCurveKeyAttr& a)
{
    const bool r = (a.flags & KFCURVE_WEIGHTED_RIGHT) != 0, l = (a.flags & KFCURVE_WEIGHTED_NEXT_LEFT) != 0;
    s.WriteCharValue(r && l ? 'a' : r ? 'r' : l ? 'l' : 'n');
    if (r)
        s.WriteDoubleValue(a.Half(2, 0) / 9999.0);
    if (l)
        s.WriteDoubleValue(a.Half(2, 1) / 9999.0);
}

} // namespace

// --- Writing ----------------------------------------------------------------------------------

bool KFCurve::Store(FbxFieldStream& stream, bool defaultOnly, bool withColor, int32_t keyVersion) const
{
    // Written in every mode, because Retrieve and RetrieveInto look for this field first and give
    // up when it is missing.
    stream.WriteDoubleField(kDefault, defaultValue_);
    if (defaultOnly)
        return true;
    // A curve without keys writes neither a version nor its extrapolation. The reader then takes
    // the version as 0 and the count as 0, and ends up with no keys.
    if (keyCount_ > 0) {
        stream.WriteIntField(kKeyVer, keyVersion);
        // The per-key form needs KeyCount, because its values form one flat list with no key
        // boundaries. The array form does without it: the length of KeyTime is the count.
        if (keyVersion < 4007) {
            stream.WriteIntField(kKeyCount, keyCount_);
            StoreKeys(stream, keyVersion);
        } else {
            StoreKeyArrays(stream, keyVersion);
        }
        WriteExtrapolation(stream, kPreExtrapolation, preMode_, preCount_, keyVersion);
        WriteExtrapolation(stream, kPostExtrapolation, postMode_, postCount_, keyVersion);
    }
    if (withColor) {
        const double rgb[3] = {color_[0], color_[1], color_[2]};
        stream.WriteDouble3Field(kColor, rgb);
    }
    return true;
}

void KFCurve::StoreKeyArrays(FbxFieldStream& stream, int32_t keyVersion) const
{
    const int32_t n = keyCount_;
    int32_t runs = 0;
    // A run is a stretch of neighbouring keys that share one record, compared by pointer and not
    // by content. Records A A B A give three runs with reference counts 2, 1 and 1; the second A
    // is written again.
    for (int32_t i = 0; i < n; ++i)
        if (i == 0 || Key(i).attr != Key(i - 1).attr)
            ++runs;
    Scratch<int64_t> times(static_cast<size_t>(n));
    Scratch<float> values(static_cast<size_t>(n));
    Scratch<int32_t> flags(static_cast<size_t>(runs));
    Scratch<uint32_t> words(static_cast<size_t>(runs) * 4);
    Scratch<int32_t> refs(static_cast<size_t>(runs));
    // All buffers are obtained before the first array field is begun, so a lack of memory cannot
    // leave some of the arrays written and others not.
    if (!times.Ok() || !values.Ok() || !flags.Ok() || !words.Ok() || !refs.Ok()) {
        if (FbxReturnStatus* status = stream.Status())
            status->SetCode(FbxReturnStatus::InsufficientMemory);
        return;
    }
    int32_t r = -1;
    for (int32_t i = 0; i < n; ++i) {
        const KFCurveKey& k = Key(i);
        times.data[i] = k.time;
        values.data[i] = k.value;
        // This must stay the same test as the one that counted the runs, since it keeps r below
        // the size of the flags, words and refs buffers.
        if (i == 0 || k.attr != Key(i - 1).attr) {
            ++r;
            const KFCurveKeyAttr empty;
            // A key without a record is written as a default-constructed one.
            const KFCurveKeyAttr& a = k.attr ? *k.attr : empty;
            flags.data[r] = static_cast<int32_t>(a.flags);
            // Copied as raw bits, because words 2 and 3 hold packed halves that are not meaningful
            // floats.
            std::memcpy(&words.data[4 * r], a.data, sizeof a.data);
        }
        ++refs.data[r];
    }
    const bool ascii = !stream.IsBinary();
    stream.BeginWriteField(kKeyTime);
    stream.WriteInt64Array(n, times.data);
    stream.EndWriteField();
    stream.BeginWriteField(kKeyValueFloat);
    stream.WriteFloatArray(n, values.data);
    stream.EndWriteField();

    // Walks the same runs as the arrays and puts their flags or data into words, for people
    // reading a text file. The runs appear in the order of the array entries.
    auto comment = [&](const char* title, bool data, const char* separator) {
        // The stream writes the ';'; the line reads "; title: ...".
        std::string text = " ";
        text += title;
        text += ": ";
        for (int32_t run = 0, i = 0; i < n; ++i) {
            if (i != 0 && Key(i).attr == Key(i - 1).attr)
                continue;
            if (run++ > 0)
                text += separator;
            const KFCurveKeyAttr empty;
            const KFCurveKeyAttr& a = Key(i).attr ? *Key(i).attr : empty;
            if (data)
                AppendData(text, a);
            else
                AppendFlagNames(text, a.flags);
            // After a flush the next line starts from a single space and has no title. It begins
            // with the separator, since run is already above 0.
            if (text.size() > kCommentFlush) {
                stream.WriteComment(text.c_str());
                text.assign(1, ' ');
            }
        }
        // A length of 1 means that the last flush left only the leading space, so no empty comment
        // line is written.
        if (text.size() > 1)
            stream.WriteComment(text.c_str());
    };
    if (ascii)
        comment(kKeyAttrFlags, false, ", ");
    stream.BeginWriteField(kKeyAttrFlags);
    stream.WriteIntArray(runs, flags.data);
    stream.EndWriteField();
    if (ascii && keyVersion != 4007)
        comment(kKeyAttrDataFloat, true, "; ");
    stream.BeginWriteField(kKeyAttrDataFloat);
    // RetrieveKeyArrays chooses between float and integer with the same condition, and the two
    // must change together. Integers keep the exact bits in text: the word of 1.0f is printed as
    // 1065353216.
    if (!ascii || keyVersion == 4007) {
        // The words are copied into a true float array rather than read through a cast pointer,
        // which C++ aliasing rules do not allow. If this buffer cannot be had, an empty array is
        // written.
        Scratch<float> asFloats(static_cast<size_t>(runs) * 4);
        if (asFloats.Ok() && runs > 0)
            std::memcpy(asFloats.data, words.data, sizeof(float) * 4 * static_cast<size_t>(runs));
        stream.WriteFloatArray(asFloats.Ok() ? static_cast<int64_t>(runs) * 4 : 0, asFloats.data);
    } else {
        stream.WriteIntArray(static_cast<int64_t>(runs) * 4, reinterpret_cast<const int32_t*>(words.data));
    }
    stream.EndWriteField();
    stream.BeginWriteField(kKeyAttrRefCount);
    stream.WriteIntArray(runs, refs.data);
    stream.EndWriteField();
}

// Writes the keys as one flat list: time, value, interpolation letter, then whatever that letter
// calls for. Nothing marks the end of a key, so RetrievePerKey depends on the letters to know how
// many values to take, and each order used here has its counterpart there.
void KFCurve::StoreKeys(FbxFieldStream& s, int32_t v) const
{
    const int32_t n = keyCount_;
    s.BeginWriteField(kKey);
    const KFCurveKeyAttr empty;
    for (int32_t i = 0; i < n; ++i) {
        const KFCurveKey& k = Key(i);
        const KFCurveKeyAttr& a = k.attr ? *k.attr : empty;
        const uint32_t f = a.flags;
        s.WriteTimeValue(FbxTimeValue(k.time));
        s.WriteDoubleValue(k.value);
        // Constant is tested before cubic, so it wins if both bits are set. Its second letter
        // tells whether the key holds its own value ('s') or takes the next one ('n').
        if (f & KFCURVE_INTERPOLATION_CONSTANT) {
            s.WriteCharValue('C');
            s.WriteCharValue((f & KFCURVE_CONSTANT_NEXT) ? 'n' : 's');
            continue;
        }
        // Whatever is neither constant nor cubic is written as linear, also when the linear bit
        // itself is not set.
        if (!(f & KFCURVE_INTERPOLATION_CUBIC)) {
            s.WriteCharValue('L');
            continue;
        }
        s.WriteCharValue('U');
        const uint32_t mode = f & KFCURVE_TANGENT_TYPE_MASK;
        if (mode == KFCURVE_TANGENT_USER || mode == KFCURVE_TANGENT_BREAK) {
            s.WriteCharValue(mode == KFCURVE_TANGENT_BREAK ? 'b' : 's');
            s.WriteDoubleValue(a.Data(0));
            s.WriteDoubleValue(a.Data(1));
            WriteWeights(s, a);
        } else if (mode == KFCURVE_TANGENT_TCB) {
            s.WriteCharValue('t');
            s.WriteDoubleValue(a.Data(0));
            s.WriteDoubleValue(a.Data(1));
            s.WriteDoubleValue(a.Data(2));
        } else if (mode == KFCURVE_TANGENT_AUTO || mode == KFCURVE_TANGENT_AUTO_BREAK) {
            const bool broken = mode == KFCURVE_TANGENT_AUTO_BREAK;
            if (v == 4005 || v == 4008) {
                // Non-zero auto values need 'p' or 'q' with both numbers and the weights. When
                // both are 0 the single letter 'a' stands for them and no weights follow. The
                // clamp letter comes after either form.
                if (a.Data(0) != 0.0f || a.Data(1) != 0.0f) {
                    s.WriteCharValue(broken ? 'q' : 'p');
                    s.WriteDoubleValue(a.Data(0));
                    s.WriteDoubleValue(a.Data(1));
                    WriteWeights(s, a);
                } else {
                    s.WriteCharValue('a');
                }
                const uint32_t clamp = f & (KFCURVE_GENERIC_CLAMP | KFCURVE_GENERIC_TIME_INDEPENDENT);
                // 4005 has a letter for clamp only, while 4008 tells four states apart: 0x3000 has
                // both bits and gives 'b', 0x1000 gives 'c', 0x2000 gives 'i', and neither gives
                // 'n'.
                if (v == 4005)
                    s.WriteCharValue((f & KFCURVE_GENERIC_CLAMP) ? 'c' : 'n');
                else
                    s.WriteCharValue(clamp == 0x3000 ? 'b' : clamp == 0x1000 ? 'c' : clamp == 0x2000 ? 'i' : 'n');
            } else if (v == 4004) {
                // A key's left side is kept in the second value of the key before it, so both
                // records must be looked at to see whether this auto key has non-zero values.
                const bool prevLeft = i > 0 && Key(i - 1).attr && Key(i - 1).attr->Data(1) != 0.0f;
                const uint32_t nf = i + 1 < n ? KeyGetFlags(i + 1) : 0;
                // 4004 has no letters for auto values, so such a key is written with its computed
                // slopes as a user or break key, and reads back as one.
                if (a.Data(0) != 0.0f || prevLeft) {
                    s.WriteCharValue((f & KFCURVE_GENERIC_BREAK) ? 'b' : 's');
                    s.WriteDoubleValue(KeyGetRightDerivative(i));
                    s.WriteDoubleValue(i + 1 < n ? KeyGetLeftDerivative(i + 1) : 0.0);
                    WriteWeights(s, a);
                } else if (i + 1 < n && (nf & KFCURVE_INTERPOLATION_CUBIC) && (nf & KFCURVE_TANGENT_USER)) {
                    s.WriteCharValue('d');
                    s.WriteDoubleValue(KeyGetLeftDerivative(i + 1));
                    WriteWeights(s, a);
                } else {
                    s.WriteCharValue('a');
                }
            }
        }
    }
    s.EndWriteField();
}

// --- Reading ----------------------------------------------------------------------------------

bool KFCurve::Retrieve(FbxFieldStream& stream, bool defaultOnly, bool withColor)
{
    // Without the default field the curve is left untouched. RetrieveFields reads the field again
    // by name, so nothing is taken from it here.
    if (!stream.FindField(kDefault))
        return false;
    return RetrieveFields(stream, defaultOnly, withColor);
}

KFCurve* KFCurve::CreateFromStream(FbxFieldStream& stream, bool defaultOnly, bool withColor)
{
    return RetrieveInto(nullptr, stream, defaultOnly, withColor);
}

KFCurve* KFCurve::RetrieveInto(KFCurve* curve, FbxFieldStream& stream, bool defaultOnly, bool withColor)
{
    if (!stream.FindField(kDefault))
        return nullptr;
    // A new curve is created only once the field is known to be there, so a missing field leaves
    // nothing behind to destroy.
    KFCurve* target = curve ? curve : Create();
    if (!target)
        return nullptr;
    // The result is not used because RetrieveFields returns true on every path. Damaged data shows
    // up in the stream's status instead.
    target->RetrieveFields(stream, defaultOnly, withColor);
    return target;
}

// Clears the keys, loads them in one of the two forms, drops the unusable ones, converts old
// versions and merges records last. The loaders mark a bad key by leaving its record null and
// count on the filter here to remove it.
bool KFCurve::RetrieveFields(FbxFieldStream& stream, bool defaultOnly, bool withColor)
{
    BeginEdit();
    KeyClear();
    SetDefaultValue(static_cast<float>(stream.ReadDoubleField(kDefault, 0.0)));
    if (!defaultOnly) {
        // A missing version counts as 0, which leads to the per-key form and, if keys come out of
        // it, to ConvertOldKeys.
        const int32_t version = stream.ReadIntField(kKeyVer, 0);
        bool* bad = nullptr;
        if (version < 4007) {
            const int32_t count = stream.ReadIntField(kKeyCount, 0);
            if (count >= 1)
                RetrievePerKey(stream, version, count, nullptr);
            RetrieveExtrapolation(stream);
        } else {
            RetrieveKeyArrays(stream, version, bad);
        }
        if (withColor && stream.FindField(kColor)) {
            for (float& c : color_)
                c = static_cast<float>(stream.ReadDoubleValue());
            stream.EndField();
        }
        // Drop keys left without a record or out of time order, in one pass.
        int32_t kept = 0;
        bool hasLast = false;
        int64_t lastTime = 0;
        bool dropped = false;
        for (int32_t i = 0; i < keyCount_; ++i) {
            KFCurveKey k = Key(i);
            // Times must rise strictly from one kept key to the next, so of two equal times the
            // first stays. Times 10, 20, 15, 30 lose the 15, and 30 is then compared with 20.
            // INT64_MAX is what RetrievePerKey leaves when it read no time.
            const bool ok = k.attr && !(hasLast && k.time <= lastTime) && k.time != INT64_MAX && k.time != INT64_MIN;
            if (!ok) {
                // A dropped key gives back the reference it held, which keeps the count right for
                // other keys sharing the record.
                ReleaseAttr(k.attr);
                dropped = true;
                continue;
            }
            hasLast = true;
            lastTime = k.time;
            // The index kept never passes i, so moving keys down cannot overwrite one that has not
            // been looked at.
            Key(kept++) = k;
        }
        // The slots past the new end still hold copies of record pointers that have moved down or
        // been released, so they are emptied.
        for (int32_t i = kept; i < keyCount_; ++i)
            Key(i) = KFCurveKey{};
        keyCount_ = kept;
        if (dropped)
            Corrupt(stream);
        // This has to come after the filter: the conversion reads records without testing for null
        // and needs rising times for its slopes.
        if (version < 4000 && keyCount_ > 0)
            ConvertOldKeys();
    }
    // Pending changes are cleared on both sides of EndEdit, so that whatever closing the edit may
    // add does not outlast the load either.
    ClearPendingChanges();
    EndEdit();
    ClearPendingChanges();
    // Merging waits until the keys are final, since the filter changes their number and the
    // conversion changes their records.
    if (!defaultOnly)
        MergeAttributes(0, keyCount_);
    Touch();
    return true;
}

void KFCurve::RetrieveExtrapolation(FbxFieldStream& stream)
{
    struct Side {
        const char* name;
        bool pre;
    };
    // Each side is optional, and a missing field leaves that side of the curve as it was. Mode and
    // count are both read before the block is left.
    for (const Side& side : {Side{kPreExtrapolation, true}, Side{kPostExtrapolation, false}}) {
        if (!stream.FindField(side.name))
            continue;
        if (stream.EnterBlock()) {
            const int32_t mode = ExtrapolationMode(stream.ReadCharField(kType, '\0'));
            const int32_t count = stream.ReadIntField(kRepetition, 0);
            stream.LeaveBlock();
            if (side.pre) {
                SetPreExtrapolation(mode);
                SetPreExtrapolationCount(count);
            } else {
                SetPostExtrapolation(mode);
                SetPostExtrapolationCount(count);
            }
        }
        stream.EndField();
    }
}

// The length of KeyTime sets the number of keys, and the other arrays are measured against it. A
// wrong length is reported but does not stop the load: values stay 0, data words stay 0, and keys
// that get no record are dropped by RetrieveFields.
void KFCurve::RetrieveKeyArrays(FbxFieldStream& stream, int32_t version, bool*)
{
    if (!stream.FindField(kKeyTime))
        return;
    int64_t count = 0;
    const int64_t* times = stream.ReadInt64Array(&count);
    if (count < 0) {
        Corrupt(stream);
        count = 0;
    }
    // Keys are counted in 32 bits, so a longer array is treated as corrupt before the count is
    // narrowed.
    if (count > INT32_MAX - 1) {
        Corrupt(stream);
        count = 0;
    }
    const int32_t n = static_cast<int32_t>(count);
    if (n > 0) {
        if (!Reserve(n, false)) {
            stream.MarkFailureHere(true);
            if (FbxReturnStatus* status = stream.Status())
                status->SetCode(FbxReturnStatus::InsufficientMemory);
            stream.EndField();
            return;
        }
        // Each key starts with a null record and the value 0, so whatever the later arrays fail to
        // supply is already in a defined state.
        for (int32_t i = 0; i < n; ++i)
            Key(i) = KFCurveKey{times[i], nullptr, 0.0f};
        keyCount_ = n;
    }
    stream.EndField();
    if (n > 0) {
        // The double array is only looked for when the float one is missing, and its values are
        // narrowed to float.
        if (stream.FindField(kKeyValueFloat)) {
            int64_t c = 0;
            const float* values = stream.ReadFloatArray(&c);
            if (c != n)
                Corrupt(stream);
            else
                for (int32_t i = 0; i < n; ++i)
                    Key(i).value = values[i];
            stream.EndField();
        } else if (stream.FindField(kKeyValueDouble)) {
            int64_t c = 0;
            const double* values = stream.ReadDoubleArray(&c);
            if (c != n)
                Corrupt(stream);
            else
                for (int32_t i = 0; i < n; ++i)
                    Key(i).value = static_cast<float>(values[i]);
            stream.EndField();
        }
        // Records are made only for entries that keys really take, so the arrays' lengths never
        // size an allocation on their own.
        int64_t recordCount = 0;
        Scratch<uint32_t> recFlags(0);
        if (stream.FindField(kKeyAttrFlags)) {
            int64_t c = 0;
            const int32_t* flags = stream.ReadIntArray(&c);
            // Each record goes to at least one key, so no more than n of them can be used. Five
            // flags for three keys give three records and a corrupt status.
            recordCount = std::min<int64_t>(std::max<int64_t>(c, 0), n);
            if (c < 1)
                Corrupt(stream);
            recFlags.Reset(static_cast<size_t>(recordCount));
            if (recFlags.Ok())
                for (int64_t r = 0; r < recordCount; ++r)
                    recFlags.data[r] = static_cast<uint32_t>(flags[r]);
            else
                recordCount = 0;
            if (c > n)
                Corrupt(stream);
            stream.EndField();
        } else {
            Corrupt(stream);
        }
        // Kept apart from recordCount, which drops to 0 if the next allocation fails. The length
        // check on the data array thus still measures against the flags that were read.
        const int64_t declaredRecords = recordCount;
        Scratch<uint32_t> recData(static_cast<size_t>(recordCount) * 4);
        if (!recData.Ok())
            recordCount = 0;
        if (stream.FindField(kKeyAttrDataFloat)) {
            int64_t c = 0;
            const void* words = nullptr;
            if (stream.IsBinary() || version == 4007)
                words = stream.ReadFloatArray(&c);
            else
                words = stream.ReadIntArray(&c);
            // Four words belong to each record. On any other length nothing is copied, so the
            // records keep their flags but have zero data.
            if (c != 4 * declaredRecords)
                Corrupt(stream);
            else if (recordCount > 0)
                std::memcpy(recData.data, words, sizeof(uint32_t) * 4 * static_cast<size_t>(recordCount));
            stream.EndField();
        } else if (recordCount > 0) {
            Corrupt(stream);
        }
        int64_t refCount = 0;
        const int32_t* refs = nullptr;
        Scratch<int32_t> refCopy(0);
        if (stream.FindField(kKeyAttrRefCount)) {
            refs = stream.ReadIntArray(&refCount);
            // The counts are copied before EndField, so the loop below does not depend on the
            // stream's array after its field is closed. The size is capped by the number of
            // records, whatever length the file gives.
            refCopy.Reset(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(refCount, 0), recordCount)));
            if (refCopy.Ok() && refCount == recordCount)
                for (int64_t r = 0; r < recordCount; ++r)
                    refCopy.data[r] = refs[r];
            stream.EndField();
        }
        const bool matched = refCount == recordCount && refCopy.Ok();
        bool corrupt = !matched;
        int32_t key = 0;
        for (int64_t r = 0; r < recordCount && key < n; ++r) {
            // Without a fitting count array each record serves just one key. With five keys, two
            // records and no counts, keys 0 and 1 get records, and keys 2 to 4 stay without one
            // and are dropped later.
            int64_t take = 1;
            if (matched) {
                take = refCopy.data[r];
                // A count below 1 uses up its record without giving it to a key, and the next
                // record goes on at the same key.
                if (take < 1) {
                    corrupt = true;
                    continue;
                }
            }
            // Keeps the last record within the keys: counts 2 and 9 for four keys become 2 and 2.
            take = std::min<int64_t>(take, n - key);
            KFCurveKeyAttr* a = KFCurveKeyAttrStore::Allocate();
            if (!a)
                break;
            a->flags = recFlags.data[r];
            std::memcpy(a->data, &recData.data[4 * r], sizeof a->data);
            // The count must equal the number of keys pointed at the record in the loop below,
            // since each of them releases it once.
            a->refCount = static_cast<int32_t>(take);
            for (int64_t t = 0; t < take; ++t)
                Key(key++).attr = a;
        }
        if (corrupt || key != n)
            Corrupt(stream);
    }
    RetrieveExtrapolation(stream);
}

// Reads the flat list key by key into a local record, then shares or allocates the real one. Some
// letters also change the key before, because that key's record holds the left side of this one.
// Bad keys are stored without a record, and reading goes on.
void KFCurve::RetrievePerKey(FbxFieldStream& s, int32_t v, int32_t count, bool*)
{
    if (!s.FindField(kKey)) {
        Corrupt(s);
        return;
    }
    const bool binary = s.IsBinary();
    // Every key takes at least a time, a value and a character.
    const int32_t present = std::max(s.RemainingValueCount(), 0) / 3;
    // Caps the declared count before anything is reserved: a KeyCount of 1000 with 30 values left
    // gives at most 10 keys.
    if (count > present) {
        Corrupt(s);
        count = present;
    }
    if (count <= 0 || !ReserveKeys(count, false) || !Reserve(count, false)) {
        s.EndField();
        return;
    }
    // The first value is a time, so its type marks the start of a key in binary files and lets the
    // loop find its place again after unexpected values.
    const char firstType = s.NextValueType();
    auto isChar = [&] { return !binary || s.NextValueType() == 'C'; };
    // Returns the fallback without consuming anything when the list is used up or, in binary, when
    // the next value is not a character. An optional letter can thus be missing without shifting
    // the values after it.
    auto readChar = [&](char missing) -> char {
        if (s.RemainingValueCount() <= 0)
            return missing;
        if (binary && s.NextValueType() != 'C')
            return missing;
        return s.ReadCharValue();
    };
    auto readDouble = [&]() -> double { return s.RemainingValueCount() > 0 ? s.ReadDoubleValue() : 0.0; };
    KFCurveKeyAttr* def = KFCurveKeyAttrStore::Default();

    for (int32_t k = 0; k < count && s.RemainingValueCount() > 0; ++k) {
        bool bad = false;
        KFCurveKeyAttr a;
        // Keys whose record carries no weights keep this default for both halves of word 2.
        a.data[2] = kKFCurveDefaultWeightWord;
        a.refCount = 1;
        // If no time gets read, this value stays and makes RetrieveFields drop the key.
        int64_t time = INT64_MAX;
        if (binary) {
            // Skips what the previous key left over, such as an extra letter, up to the next value
            // of the time's type. Text files have no types to go by and get no such search.
            while (s.RemainingValueCount() > 0 && s.NextValueType() != firstType)
                (void)s.ReadCharValue();
        }
        if (s.RemainingValueCount() <= 0)
            break;
        if (binary && s.NextValueType() != firstType) {
            bad = true;
            (void)s.ReadCharValue();
        } else {
            time = s.ReadTimeValue().Get();
        }
        if (time == INT64_MIN)
            bad = true;
        float value = 0.0f;
        if (binary && s.NextValueType() != 'D' && s.NextValueType() != 'F') {
            bad = true;
            (void)s.ReadCharValue();
        } else {
            value = static_cast<float>(readDouble());
        }
        // prev and pf describe the previous key as it was before this one is read. ownPrev may
        // give that key another record, so later code must go through Key(k - 1) again instead of
        // using prev.
        KFCurveKeyAttr* prev = k > 0 ? Key(k - 1).attr : nullptr;
        const uint32_t pf = prev ? prev->flags : 0;
        // Records are shared between keys, so the previous key has to get one of its own through
        // OwnAttr before a value in it is changed.
        auto ownPrev = [&]() -> KFCurveKeyAttr* { return k > 0 ? OwnAttr(k - 1) : nullptr; };
        auto readWeights = [&] {
            const char w = readChar('n');
            const bool r = w == 'a' || w == 'r', l = w == 'a' || w == 'l';
            if (r) {
                a.flags |= KFCURVE_WEIGHTED_RIGHT;
                a.SetHalf(2, 0, WeightFromRecord(readDouble()));
            }
            if (l) {
                a.flags |= KFCURVE_WEIGHTED_NEXT_LEFT;
                a.SetHalf(2, 1, WeightFromRecord(readDouble()));
            }
        };
        // The left weight of this key lives in the previous key's record. An auto key starts from
        // the default there, 3333 of 9999 or about a third, so an earlier weight must not stay
        // behind.
        auto resetPrevNextLeftWeight = [&] {
            if (prev && (pf & KFCURVE_WEIGHTED_NEXT_LEFT))
                if (KFCurveKeyAttr* p = ownPrev()) {
                    p->flags &= ~KFCURVE_WEIGHTED_NEXT_LEFT;
                    p->SetHalf(2, 1, 3333);
                }
        };
        auto readClamp = [&] {
            const char c = readChar('\0');
            uint32_t bits = 0;
            // 4005 accepts only 'c' and 'n'; later versions also take 'b' and 'i'. Any other
            // letter, or a missing one, makes the key bad.
            if (v == 4005) {
                if (c == 'c')
                    bits = KFCURVE_GENERIC_CLAMP;
                else if (c != 'n')
                    bad = true;
            } else {
                if (c == 'b')
                    bits = KFCURVE_GENERIC_CLAMP | KFCURVE_GENERIC_TIME_INDEPENDENT;
                else if (c == 'c')
                    bits = KFCURVE_GENERIC_CLAMP;
                else if (c == 'i')
                    bits = KFCURVE_GENERIC_TIME_INDEPENDENT;
                else if (c != 'n')
                    bad = true;
            }
            a.flags = (a.flags & ~0x7000u) | bits;
        };
        char interp = 0;
        if (binary && s.NextValueType() != 'C')
            bad = true;
        else
            interp = readChar('\0');
        switch (interp) {
        case 'A':
        case 'C':
        case 'Z':
            a.flags |= KFCURVE_INTERPOLATION_CONSTANT;
            // From 4004 on a letter follows; binary files may leave it out.
            if (v >= 4004 && s.RemainingValueCount() > 0 && isChar() && s.ReadCharValue() == 'n')
                a.flags |= KFCURVE_CONSTANT_NEXT;
            break;
        case 'L':
            a.flags |= KFCURVE_INTERPOLATION_LINEAR;
            break;
        case 'U': {
            a.flags |= KFCURVE_INTERPOLATION_CUBIC;
            const char t = readChar('a');
            switch (t) {
            case 'A':
            case 'a':
                a.flags |= KFCURVE_TANGENT_AUTO;
                // Up to 4003 an auto key after a linear one starts with -100 as its right value
                // instead of 0. The check after the switch does the mirrored thing with 100 for an
                // auto key followed by one that is not cubic.
                a.SetData(0, (v <= 4003 && (pf & KFCURVE_INTERPOLATION_LINEAR)) ? -100.0f : 0.0f);
                if (v > 4001)
                    resetPrevNextLeftWeight();
                // The previous key's second value is this key's left slope where 4004 wrote it
                // as a slope; an auto key reads it as its left auto value, which "a" says is 0.
                if (v <= 4004 && (pf & KFCURVE_INTERPOLATION_CUBIC) && (pf & KFCURVE_TANGENT_USER))
                    if (KFCurveKeyAttr* p = ownPrev())
                        p->SetData(1, 0.0f);
                // Only version 4000 has a number after 'a', and it must be consumed here or the
                // values of the next key would shift.
                if (v == 4000)
                    a.SetData(1, static_cast<float>(readDouble()));
                if (v > 4004)
                    readClamp();
                break;
            case 'S':
            case 's':
            case 'B':
            case 'b':
                a.flags |= (t == 'B' || t == 'b') ? KFCURVE_TANGENT_BREAK : KFCURVE_TANGENT_USER;
                a.SetData(0, static_cast<float>(readDouble()));
                a.SetData(1, static_cast<float>(readDouble()));
                // Below 4000 an auto key followed by a user or break key takes that key's first
                // slope as its own second value.
                if (v < 4000 && (pf & KFCURVE_INTERPOLATION_CUBIC) && (pf & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_AUTO)
                    if (KFCurveKeyAttr* p = ownPrev())
                        p->SetData(1, a.Data(0));
                if (v > 4001)
                    readWeights();
                break;
            case 'D':
            case 'd':
                a.flags |= KFCURVE_TANGENT_AUTO;
                // Only the second value is stored with 'd', as it describes the side towards the
                // next key.
                a.SetData(1, static_cast<float>(readDouble()));
                if (v >= 4002) {
                    resetPrevNextLeftWeight();
                    readWeights();
                }
                if (v > 4004)
                    readClamp();
                break;
            case 'P':
            case 'p':
                a.flags |= KFCURVE_TANGENT_AUTO;
                a.SetData(0, static_cast<float>(readDouble()));
                a.SetData(1, static_cast<float>(readDouble()));
                // The two sides of an unbroken auto key have opposite signs and add up to about 0.
                // A left value of 20 with a right one of -20 is unbroken, while 20 with -15 gives
                // 5 and sets the break bit.
                if (prev && std::fabs(prev->Data(1) + a.Data(0)) > 0.001f)
                    a.flags |= KFCURVE_GENERIC_BREAK;
                readWeights();
                if (v > 4004)
                    readClamp();
                break;
            case 'Q':
            case 'q':
                a.flags |= KFCURVE_TANGENT_AUTO_BREAK;
                a.SetData(0, static_cast<float>(readDouble()));
                a.SetData(1, static_cast<float>(readDouble()));
                readWeights();
                if (v > 4004)
                    readClamp();
                break;
            case 'T':
            case 't':
                a.flags |= KFCURVE_TANGENT_TCB;
                a.SetData(0, static_cast<float>(readDouble()));
                a.SetData(1, static_cast<float>(readDouble()));
                a.SetData(2, static_cast<float>(readDouble()));
                break;
            default:
                bad = true;
                break;
            }
            break;
        }
        case 'T':
            a.flags |= KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_TCB;
            a.SetData(0, static_cast<float>(readDouble()));
            a.SetData(1, static_cast<float>(readDouble()));
            a.SetData(2, static_cast<float>(readDouble()));
            break;
        case 'B':
        case 'H':
        case 'I':
        case 'O':
        case 'R': {
            a.flags |= KFCURVE_INTERPOLATION_CUBIC;
            const char t = readChar('a');
            if (t == 'A' || t == 'a') {
                a.flags |= KFCURVE_TANGENT_AUTO;
            } else if (t == 'B' || t == 'b') {
                a.flags |= KFCURVE_TANGENT_BREAK;
                // The left slope comes first and belongs in the previous key's second value. The
                // numbers 1.5 and 2.0 put 1.5 there and 2.0 in this key. A previous TCB key is
                // left alone, because its second value is its continuity.
                const float left = static_cast<float>(readDouble());
                const float right = static_cast<float>(readDouble());
                if (prev && !(pf & KFCURVE_TANGENT_TCB))
                    if (KFCurveKeyAttr* p = ownPrev())
                        p->SetData(1, left);
                a.SetData(0, right);
            } else {
                a.flags |= KFCURVE_TANGENT_USER;
                // One slope serves both sides, so it goes into this key and into the previous
                // key's second value.
                const float slope = static_cast<float>(readDouble());
                if (prev && !(pf & KFCURVE_TANGENT_TCB))
                    if (KFCurveKeyAttr* p = ownPrev())
                        p->SetData(1, slope);
                a.SetData(0, slope);
            }
            break;
        }
        default:
            bad = true;
            break;
        }
        if (v < 4004 && !(a.flags & KFCURVE_INTERPOLATION_CUBIC) && (pf & KFCURVE_INTERPOLATION_CUBIC) &&
            (pf & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_AUTO)
            if (KFCurveKeyAttr* p = ownPrev())
                p->SetData(1, 100.0f);
        // A time that does not rise past the previous key's makes this key bad, unless that key
        // was itself left without a record.
        if (k > 0 && Key(k - 1).attr && time <= Key(k - 1).time)
            bad = true;
        // Share the previous key's record or the default one when the content matches.
        KFCurveKeyAttr* cmp = k > 0 ? Key(k - 1).attr : def;
        KFCurveKeyAttr* use = nullptr;
        if (cmp && cmp->SameContent(a))
            use = cmp;
        else if (a.SameContent(*def))
            use = def;
        // Sharing counts as one more reference. Otherwise a new record starts at one, and if none
        // can be allocated the key keeps a null record and is dropped by RetrieveFields.
        if (use) {
            ++use->refCount;
        } else if ((use = KFCurveKeyAttrStore::Allocate()) != nullptr) {
            *use = a;
            use->refCount = 1;
        }
        Key(k) = KFCurveKey{time, bad ? nullptr : use, value};
        // The reference has just been counted for this key, but a bad key does not point at the
        // record, so it is given back at once.
        if (bad && use)
            ReleaseAttr(use);
        // Raised on every pass, so that the count is right when the values run out early and the
        // loop ends before the declared number of keys.
        keyCount_ = k + 1;
        if (bad)
            Corrupt(s);
    }
    s.EndField();
}

// Rewrites the tangents of old keys in three passes whose order matters, since each reads slopes
// that depend on what the others changed. It needs at least one key, a record on every key and
// rising times, all of which RetrieveFields sees to first.
void KFCurve::ConvertOldKeys()
{
    const int32_t n = keyCount_;
    constexpr uint32_t kKind = KFCURVE_INTERPOLATION_ALL | KFCURVE_TANGENT_MODE_MASK;
    auto cubicMode = [this](int32_t k) {
        const uint32_t f = KeyGetFlags(k);
        return (f & KFCURVE_INTERPOLATION_CUBIC) ? (f & KFCURVE_TANGENT_TYPE_MASK) : 0u;
    };
    auto isUserOrBreak = [&](int32_t k) {
        const uint32_t m = cubicMode(k);
        return m == KFCURVE_TANGENT_USER || m == KFCURVE_TANGENT_BREAK;
    };
    // Replaces only the interpolation and tangent mode bits and keeps the others. The slopes are
    // arguments and so are worked out before the record changes, which matters because they depend
    // on the old mode.
    auto setKind = [this](int32_t k, uint32_t kind, float d0, float d1) {
        if (KFCurveKeyAttr* a = OwnAttr(k)) {
            a->flags = (a->flags & ~kKind) | kind;
            a->SetData(0, d0);
            a->SetData(1, d1);
        }
    };
    // Gives value per second: from value 1 at 0 s to value 5 at 2 s the slope is 2. If the time
    // does not rise the slope is 0, so there is no division by zero.
    auto slope = [this](int32_t a, int32_t b) {
        // In 128 bits: key times from a file may lie at both ends of the time range.
        const double dt = static_cast<double>(static_cast<__int128>(Key(b).time) - Key(a).time) /
                          static_cast<double>(FbxTimeValue::kTicksPerSecond);
        return dt > 0 ? static_cast<float>((Key(b).value - Key(a).value) / dt) : 0.0f;
    };
    const uint32_t cubicUser = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_USER;
    const uint32_t cubicBreak = KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_BREAK;

    // The oldest files end on an auto key whatever they stored.
    if (KFCurveKeyAttr* a = OwnAttr(n - 1))
        a->flags = (a->flags & ~kKind) | KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_AUTO;
    // Runs from the end so that key i + 1 is already in its final form for this pass when key i
    // takes a slope from it.
    for (int32_t i = n - 1; i >= 1; --i) {
        const uint32_t uf = KeyGetFlags(i);
        const uint32_t xm = cubicMode(i - 1);
        if (!(uf & KFCURVE_INTERPOLATION_CUBIC)) {
            // A linear key after a TCB key becomes a break key with its own right slope on both
            // sides.
            if ((uf & KFCURVE_INTERPOLATION_LINEAR) && xm == KFCURVE_TANGENT_TCB) {
                const float d = KeyGetRightDerivative(i);
                setKind(i, cubicBreak, d, d);
            }
        } else if ((uf & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_AUTO) {
            // The slope leaving this auto key: the secant to the last key for the last but one, 0
            // for the last key, and otherwise the right derivative of the next key.
            const float o = i == n - 2 ? RightSecant(i) : (i + 1 < n ? KeyGetRightDerivative(i + 1) : 0.0f);
            if (xm == KFCURVE_TANGENT_USER || xm == KFCURVE_TANGENT_BREAK) {
                // The previous key's second value already is the left slope of this key, so it is
                // taken over as it stands.
                setKind(i, cubicUser, KeyGetDataFloat(i - 1, 1), o);
            } else if (xm == KFCURVE_TANGENT_TCB) {
                const KFCurveKeyAttr* x = Key(i - 1).attr;
                const float t = x->Data(0), c = x->Data(1), b = x->Data(2);
                // The key takes on the previous key's three TCB values for a moment, so that
                // KeyGetLeftDerivative works out the slope by those rules. It then becomes a user
                // key with that slope. The last key has nothing after it and stays TCB.
                if (KFCurveKeyAttr* a = OwnAttr(i)) {
                    a->flags = (a->flags & ~kKind) | KFCURVE_INTERPOLATION_CUBIC | KFCURVE_TANGENT_TCB;
                    a->SetData(0, t);
                    a->SetData(1, c);
                    a->SetData(2, b);
                }
                if (i < n - 1) {
                    const float left = KeyGetLeftDerivative(i);
                    setKind(i, cubicUser, left, o);
                }
            } else if (KeyGetFlags(i - 1) & KFCURVE_INTERPOLATION_CONSTANT) {
                // A constant stretch arrives flat, hence the left slope of 0.
                setKind(i, cubicUser, 0.0f, o);
            }
        } else if ((uf & KFCURVE_TANGENT_TYPE_MASK) == KFCURVE_TANGENT_USER && xm == KFCURVE_TANGENT_TCB) {
            if (KFCurveKeyAttr* a = OwnAttr(i))
                a->flags |= KFCURVE_GENERIC_BREAK;
        }
    }
    for (int32_t i = 1; i < n; ++i) {
        if (cubicMode(i - 1) == KFCURVE_TANGENT_AUTO && cubicMode(i) != KFCURVE_TANGENT_AUTO) {
            // Both slopes are read before setKind, because turning the key from auto to user
            // changes what the derivative methods return.
            const float d0 = KeyGetRightDerivative(i - 1), d1 = KeyGetRightDerivative(i);
            setKind(i - 1, cubicUser, d0, d1);
        }
    }
    // The backward direction keeps the change from spreading. For user, TCB, TCB, the last key is
    // checked while its neighbour is still TCB and stays so, and only the middle one becomes a
    // break key. Going forwards, both would change.
    for (int32_t i = n - 1; i >= 1; --i) {
        if (cubicMode(i) != KFCURVE_TANGENT_TCB || !isUserOrBreak(i - 1))
            continue;
        const KFCurveKeyAttr* v = Key(i).attr;
        const float t = v->Data(0), c = v->Data(1), b = v->Data(2);
        float next = 0.0f;
        if (i + 1 < n && cubicMode(i + 1) != KFCURVE_TANGENT_TCB) {
            // Works out the slope arriving at the next key from this key's tension, continuity and
            // bias. With all three at 0 and slopes of 2 and 4 the result is 0.5 * (2 + 4) = 3. If
            // no key follows the next one, only the slope between the two counts, here 2.
            if (i + 2 < n)
                next = (1 - t) / 2 * ((1 + b) * (1 - c) * slope(i, i + 1) + (1 + c) * (1 - b) * slope(i + 1, i + 2));
            else
                next = (1 - t) * (1 + b) * (1 - c) * slope(i, i + 1);
        } else if (i + 1 < n) {
            // The next key is TCB itself, so its left slope follows from its own values. For the
            // last key next stays 0.
            next = KeyGetLeftDerivative(i + 1);
        }
        setKind(i, cubicBreak, KeyGetRightDerivative(i), next);
    }
}
