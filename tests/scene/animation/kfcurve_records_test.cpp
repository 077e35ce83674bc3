/*
 * Checks how curves are written to and read from FBX field streams, in text and binary and in
 * several key versions. A curve is stored as one field in a memory stream, the bytes are compared
 * with expected fragments or altered, and a second stream loads them into a new curve together
 * with the status code and message. Versions 4007 and 4009 keep attributes in arrays with
 * reference counts, while 4005 and below write them key by key. The damage tests expect a curve
 * that is still ordered and usable, or none at all.
 */
#include "scene/animation/kfcurve_fixture.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory_byte_stream.h"
#include "manager/status.h"

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using RecordsTest = KFCurveTest;

// The calls must stay in this order: header, section body, field, block, then the same levels
// closed in reverse before the file is closed and the bytes are taken. EXPECT is used since ASSERT
// returns without a value and cannot stand in a function that returns a string.
std::string WriteCurve(const KFCurve& c, bool binary, int32_t version, bool color = false)
{
    FbxReturnStatus status;
    MemoryByteStream out;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    EXPECT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, binary, false));
    EXPECT_TRUE(s.WriteFileHeader());
    EXPECT_TRUE(s.BeginSectionBody());
    s.BeginWriteField("Curve");
    s.BeginWriteBlock();
    EXPECT_TRUE(c.Store(s, false, color, version));
    s.EndWriteBlock();
    s.EndWriteField();
    EXPECT_TRUE(s.FileClose());
    EXPECT_EQ(status.Code(), 0) << status.Message();
    return out.data;
}

struct ReadResult {
    CurvePtr curve;
    int32_t code = 0;
    std::string message;
};

// The bytes are taken by value because the stream wants a writable buffer, which must live as long
// as the stream does. A failed open gives code -1 and no curve. A missing field, or a block the
// curve refuses, also leaves the pointer empty, so callers test it before use. The colour flag
// must match the one used for writing.
ReadResult ReadCurve(std::string bytes, bool color = false)
{
    ReadResult r;
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    if (!s.OpenMemoryForAppend(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, false, true, nullptr)) {
        r.code = -1;
        r.message = status.Message();
        return r;
    }
    if (s.FindField("Curve") && s.EnterBlock()) {
        r.curve.reset(KFCurve::CreateFromStream(s, false, color));
        s.LeaveBlock();
    }
    r.code = status.Code();
    r.message = status.Message();
    return r;
}

} // namespace


namespace {

// Lowest byte first, as binary files store numbers: 0x2108 becomes 08 21 00 00. Building the bytes
// by shifts keeps the expected text the same on hosts of either byte order.
std::string Bytes(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
    return out;
}

// Keys of assorted kinds, extrapolation and colour: what a round trip must keep.
CurvePtr MixedCurve()
{
    CurvePtr c = NewCurve();
    c->SetDefaultValue(-1.25f);
    c->KeyAdd(Sec(0), KeyOf(Sec(0), 1.5f));
    c->KeyAdd(Sec(0.5), KeyOf(Sec(0.5), 3, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 2.5f, -1.5f));
    c->KeyAdd(Sec(1), KeyOf(Sec(1), 3, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, 4, 0.25f));
    c->KeySetRightWeight(2, 0.2f);
    c->KeySetLeftWeight(3, 0.7f);
    c->KeyAdd(Sec(1.5), KeyOf(Sec(1.5), -2, KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_CONSTANT_NEXT));
    c->KeyAdd(Sec(2), KeyOf(Sec(2), 0.1f, KFCURVE_INTERPOLATION_LINEAR, 0));
    c->KeyAdd(Sec(2.5), KeyOf(Sec(2.5), 7));
    // Index 5 is the key added on the line before, the sixth in time order. The call takes time
    // and value again beside the three TCB numbers, so they repeat that key's own.
    c->KeySetTCB(5, Sec(2.5), 7, 0.25f, -0.5f, 0.75f);
    c->KeyAdd(Sec(3), KeyOf(Sec(3), 1, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP));
    c->KeyAdd(Sec(4), KeyOf(Sec(4), 2));
    c->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    c->SetPreExtrapolationCount(3);
    c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION);
    c->SetPostExtrapolationCount(-1);
    return c;
}

} // namespace

TEST_F(RecordsTest, DefaultAttributeGoldenRecords)
{
    // Both keys are of the same default kind, so they share a single record: one flags entry, four
    // data words and a reference count of 2.
    CurvePtr c = CurveOf({{0, 1}, {1, 2}});
    const std::string ascii = WriteCurve(*c, false, 4009);
    EXPECT_NE(ascii.find("; KeyAttrFlags: Cubic|TangeantAuto|GenericTimeIndependent\n"), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("KeyAttrFlags: *1 {\n\t\ta: 8456\n"), std::string::npos) << ascii;
    // The third word packs two 16-bit weights: 218434821 is 0x0D050D05, and each half, 0x0D05, is
    // 3333, a third in steps of 1/9999. It is printed as a whole number, since as a float it would
    // not show its bits.
    EXPECT_NE(ascii.find("KeyAttrDataFloat: *4 {\n\t\ta: 0,0,218434821,0\n"), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("; KeyAttrDataFloat: RightAuto:0, NextLeftAuto:0\n"), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("KeyAttrRefCount: *1 {\n\t\ta: 2\n"), std::string::npos) << ascii;
    EXPECT_EQ(ascii.find("Pre-Extrapolation"), std::string::npos) << "constant with count 0 is not written";

    const std::string binary = WriteCurve(*c, true, 4009);
    // After the type letter come the number of elements, a zero, the length in bytes and the
    // elements: one flags word takes 4 bytes, the four data words below take 16. 0x2108 is the
    // 8456 of the text form.
    EXPECT_NE(binary.find("KeyAttrFlagsi" + Bytes({1, 0, 4, 0x2108})), std::string::npos);
    EXPECT_NE(binary.find("KeyAttrDataFloatf" + Bytes({4, 0, 16, 0, 0, 0x0D050D05, 0})), std::string::npos);
    EXPECT_NE(binary.find("KeyAttrRefCounti" + Bytes({1, 0, 4, 2})), std::string::npos);
    EXPECT_EQ(binary.find("; KeyAttrFlags"), std::string::npos);

    // Version 4007 keeps the data words as floats in ASCII too, without the data comment.
    const std::string old = WriteCurve(*c, false, 4007);
    EXPECT_EQ(old.find("; KeyAttrDataFloat"), std::string::npos);
    EXPECT_EQ(old.find("218434821"), std::string::npos);
}

TEST_F(RecordsTest, RoundTripsInEveryFormAndVersion)
{
    // Three sources cover different risks: many kinds of key, many keys on one record, and no keys
    // at all, where the default value is all there is to keep.
    CurvePtr mixed = MixedCurve();
    CurvePtr shared = NewCurve();
    for (int i = 0; i < 10; ++i)
        shared->KeyAppend(Sec(i), static_cast<float>(i % 3));
    CurvePtr empty = NewCurve();
    empty->SetDefaultValue(4.5f);
    struct Source {
        const char* name;
        KFCurve* curve;
    };
    for (const Source& src : {Source{"mixed", mixed.get()}, Source{"shared", shared.get()}, Source{"empty", empty.get()}}) {
        for (int32_t version : {4009, 4007, 4005}) {
            for (bool binary : {false, true}) {
                SCOPED_TRACE(std::string(src.name) + " " + std::to_string(version) + (binary ? " binary" : " ascii"));
                // Colour is switched on for both writing and reading; the two sides have to agree
                // on it.
                ReadResult r = ReadCurve(WriteCurve(*src.curve, binary, version, true), true);
                ASSERT_TRUE(r.curve);
                EXPECT_EQ(r.code, 0) << r.message;
                const KFCurve& a = *src.curve;
                KFCurve& b = *r.curve;
                EXPECT_EQ(b.GetDefaultValue(), a.GetDefaultValue());
                ASSERT_EQ(b.GetKeyCount(), a.GetKeyCount());
                for (int32_t i = 0; i < a.GetKeyCount(); ++i) {
                    EXPECT_EQ(b.KeyGetTime(i), a.KeyGetTime(i)) << i;
                    EXPECT_EQ(b.KeyGetValue(i), a.KeyGetValue(i)) << i;
                    EXPECT_EQ(b.KeyGetInterpolation(i), a.KeyGetInterpolation(i)) << i;
                    if (a.KeyGetInterpolation(i) == KFCURVE_INTERPOLATION_CUBIC) {
                        // Only the tangent type bits are compared, as the other mode bits may not
                        // survive in the older forms.
                        EXPECT_EQ(b.KeyGetTangentMode(i) & 0xF00, a.KeyGetTangentMode(i) & 0xF00) << i;
                    }
                    // The per-key form of 4005 has no letter for time independence beside clamp.
                    if (version >= 4007 || (a.KeyGetFlags(i) & 0x3000) != 0x3000) {
                        // Slopes and weights get a tolerance because the text and per-key forms
                        // may round them, whereas times, values and interpolation above must match
                        // exactly.
                        EXPECT_NEAR(b.KeyGetLeftDerivative(i), a.KeyGetLeftDerivative(i), 1e-4) << i;
                        EXPECT_NEAR(b.KeyGetRightDerivative(i), a.KeyGetRightDerivative(i), 1e-4) << i;
                    }
                    EXPECT_NEAR(b.KeyGetRightWeight(i), a.KeyGetRightWeight(i), 1e-4) << i;
                }
                if (a.GetKeyCount() > 0) {
                    EXPECT_EQ(b.GetPreExtrapolation(), a.GetPreExtrapolation());
                    EXPECT_EQ(b.GetPostExtrapolationCount(), a.GetPostExtrapolationCount());
                }
                if (src.curve == shared.get()) {
                    // One record for all keys.
                    for (int32_t i = 1; i < b.GetKeyCount(); ++i)
                        EXPECT_EQ(b.KeyGetAttr(i), b.KeyGetAttr(0));
                    // This holds for the per-key version 4005 too, where the file repeats the
                    // attributes for each key: reading has to merge equal ones into one record
                    // again, or the count would be 1 instead of 10.
                    EXPECT_EQ(b.KeyGetAttr(0)->refCount, 10);
                }
            }
        }
    }
}

// The per-key form writes a weight as its fixed-point step over 9999: reading it back gives the
// same step, also where the written quotient falls just short of it (3999/9999).
TEST_F(RecordsTest, PerKeyWeightsReadBackToTheSameStep)
{
    // The steps are the stored 16-bit numbers themselves. A reader that cut the quotient off
    // instead of rounding would turn 3999 into 3998.
    const int16_t steps[] = {1, 2, 3999, 5000, 7001, 9899};
    CurvePtr c = NewCurve();
    const int32_t n = static_cast<int32_t>(std::size(steps));
    // One key more than there are steps, because weights belong to spans: six steps need seven
    // keys.
    for (int32_t i = 0; i <= n; ++i)
        c->KeyAdd(Sec(i), KeyOf(Sec(i), static_cast<float>(i), KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, 0.5f, -0.5f));
    for (int32_t i = 0; i < n; ++i) {
        // Half a step above the wanted one, so that setting it cannot land a step below.
        c->KeySetRightWeight(i, (steps[i] + 0.5f) / 9999.0f);
        // The left weight of key i + 1 is kept in the record of key i, as the second half of data
        // word 2. The steps run backwards here, so span 0 gets 1 and 9899 and span 2 gets 3999 and
        // 5000; a reader that swapped the halves would be noticed.
        c->KeySetLeftWeight(i + 1, (steps[n - 1 - i] + 0.5f) / 9999.0f);
        // Confirms that the setters stored the wanted steps, so that a mismatch further down can
        // only come from writing or reading.
        ASSERT_EQ(c->KeyGetAttr(i)->Half(2, 0), steps[i]) << i;
        ASSERT_EQ(c->KeyGetAttr(i)->Half(2, 1), steps[n - 1 - i]) << i;
    }
    for (int32_t version : {4004, 4005}) {
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (binary ? " binary" : " ascii"));
            ReadResult r = ReadCurve(WriteCurve(*c, binary, version));
            ASSERT_TRUE(r.curve);
            ASSERT_EQ(r.curve->GetKeyCount(), n + 1);
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(r.curve->KeyGetAttr(i)->Half(2, 0), steps[i]) << i;
                EXPECT_EQ(r.curve->KeyGetAttr(i)->Half(2, 1), steps[n - 1 - i]) << i;
            }
        }
    }
}

TEST_F(RecordsTest, ExtrapolationLettersFollowTheVersion)
{
    CurvePtr c = CurveOf({{0, 0}, {1, 1}});
    c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION);
    for (bool binary : {false, true}) {
        ReadResult older = ReadCurve(WriteCurve(*c, binary, 4007));
        // Version 4007 cannot carry relative repetition, so the curve comes back with constant
        // extrapolation; saving in that version loses the setting without an error.
        EXPECT_EQ(older.curve->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_CONSTANT);
        ReadResult newer = ReadCurve(WriteCurve(*c, binary, 4009));
        EXPECT_EQ(newer.curve->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION);
    }
    const std::string ascii = WriteCurve(*c, false, 4009);
    EXPECT_NE(ascii.find("Post-Extrapolation:  {\n\t\tType: A\n\t\tRepetition: 0\n"), std::string::npos) << ascii;
}

TEST_F(RecordsTest, PerKeyClampedAutoKey)
{
    CurvePtr c = CurveOf({{0, 0}, {1, 3}});
    c->KeySetTangentMode(0, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP, true);
    const std::string ascii = WriteCurve(*c, false, 4005);
    // The letter after "a" tells the clamp: "c" here, where an ordinary auto key has "n".
    EXPECT_NE(ascii.find("Key: 0,0,U,a,c,"), std::string::npos) << ascii;
    ReadResult r = ReadCurve(ascii);
    ASSERT_EQ(r.curve->GetKeyCount(), 2);
    // The mask takes in the tangent type and the generic bits together, so the comparison also
    // fails if a bit beyond auto and clamp, such as time independence, comes back set.
    EXPECT_EQ(r.curve->KeyGetFlags(0) & 0x7F00, static_cast<uint32_t>(KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP));
    // The keys rise from 0 to 3, yet both auto values of the clamped key must read back as zero.
    EXPECT_EQ(r.curve->KeyGetLeftAuto(0), 0.0f);
    EXPECT_EQ(r.curve->KeyGetRightAuto(0), 0.0f);
}

TEST_F(RecordsTest, CorruptArraysKeepWhatCanBeAssigned)
{
    // Text edits of a written ASCII curve stand for damaged files.
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        int32_t keys;
    };
    // Keys are kept as far as a time in order and a record can be given to them. A reference count
    // of 2 for three keys serves two; a third time equal to the second, both at 1 s, ends the
    // curve after two. Without a usable record nothing is left. Missing values or data words cost
    // no keys, but the damage is still reported.
    const Case cases[] = {
        {"reference counts sum below the key count", "KeyAttrRefCount: *1 {\n\t\ta: 3", "KeyAttrRefCount: *1 {\n\t\ta: 2", 2},
        {"a reference count below 1", "KeyAttrRefCount: *1 {\n\t\ta: 3", "KeyAttrRefCount: *1 {\n\t\ta: 0", 0},
        {"a key time out of order", "a: 0,46186158000,92372316000", "a: 0,46186158000,46186158000", 2},
        {"value count differs", "KeyValueFloat: *3 {\n\t\ta: 1,2,3", "KeyValueFloat: *2 {\n\t\ta: 1,2", 3},
        {"data word count differs", "a: 0,0,218434821,0", "a: 0,0,218434821", 3},
        {"flags without entries", "KeyAttrFlags: *1 {\n\t\ta: 8456", "KeyAttrFlags: *0 {\n\t\ta: ", 0},
    };
    CurvePtr c = CurveOf({{0, 1}, {1, 2}, {2, 3}});
    const std::string good = WriteCurve(*c, false, 4009);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string text = good;
        const size_t at = text.find(k.from);
        // Guards the test itself: if the written layout changes, the edit would find nothing to
        // replace and the case would read an intact file.
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, std::strlen(k.from), k.to);
        ReadResult r = ReadCurve(text);
        ASSERT_TRUE(r.curve);
        EXPECT_EQ(r.curve->GetKeyCount(), k.keys);
        EXPECT_EQ(r.message, "Corrupted animation data.");
        EXPECT_TRUE(r.curve->IsStorageValid());
        // Strictly greater, not just in order: two keys at one time would make a span of zero
        // length.
        for (int32_t i = 1; i < r.curve->GetKeyCount(); ++i)
            EXPECT_GT(r.curve->KeyGetTime(i), r.curve->KeyGetTime(i - 1));
    }
}

TEST_F(RecordsTest, CorruptPerKeyRecords)
{
    CurvePtr c = CurveOf({{0, 1}, {1, 2}, {2, 3}});
    const std::string good = WriteCurve(*c, false, 4005);
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        int32_t keys;
    };
    // The first edit spans the end of key 0 and the time of key 1, giving both time 0, so only one
    // of them stays and key 2 still follows. In the second, the count is a claim and not a size:
    // reading ends with the values present and yields three keys.
    const Case cases[] = {
        {"second key at the time of the first", "U,a,n,46186158000,", "U,a,n,0,", 2},
        {"a count far above the values present", "KeyCount: 3", "KeyCount: 2000000000", 3},
        // Text has no value types to find the next key by: what follows a bad key is lost too.
        {"an unknown interpolation", "46186158000,2,U", "46186158000,2,X", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string text = good;
        const size_t at = text.find(k.from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, std::strlen(k.from), k.to);
        ReadResult r = ReadCurve(text);
        ASSERT_TRUE(r.curve);
        EXPECT_EQ(r.curve->GetKeyCount(), k.keys);
        EXPECT_EQ(r.message, "Corrupted animation data.");
    }
}

TEST_F(RecordsTest, BlocksWithoutDefaultAreNotCurves)
{
    CurvePtr c = CurveOf({{0, 1}});
    std::string text = WriteCurve(*c, false, 4009);
    // Both strings have eight characters, the new one ending in a blank, so the layout stays the
    // same and just the field name is no longer recognised.
    text.replace(text.find("Default:"), 8, "Dfault: ");
    ReadResult r = ReadCurve(text);
    EXPECT_FALSE(r.curve);
}

TEST_F(RecordsTest, DamagedFilesNeverBreakTheCurve)
{
    CurvePtr mixed = MixedCurve();
    std::mt19937 rng(21);
    for (int32_t version : {4009, 4005}) {
        for (bool binary : {true, false}) {
            const std::string good = WriteCurve(*mixed, binary, version);
            // Damage starts at the curve's field. The file header before it stays whole, so the
            // stream opens and the edits reach the curve reader.
            const size_t body = good.find("Curve");
            ASSERT_NE(body, std::string::npos);
            for (int round = 0; round < 150; ++round) {
                std::string bytes = good;
                const int edits = 1 + static_cast<int>(rng() % 4);
                for (int e = 0; e < edits; ++e) {
                    const size_t at = body + rng() % (bytes.size() - body);
                    // Binary files may get any byte value. Text gets one of 26 characters that the
                    // format itself uses, digits, key letters, braces and separators, so that the
                    // edits often still parse and reach deeper checks than random bytes would.
                    bytes[at] = static_cast<char>(binary ? rng() % 256 : "0123456789-,.aUCLnsbp*{}:\n"[rng() % 26]);
                }
                // No curve at all is an accepted outcome. If there is one, its storage must be
                // consistent and its times strictly rising, whatever was hit.
                ReadResult r = ReadCurve(bytes);
                if (!r.curve)
                    continue;
                KFCurve& c = *r.curve;
                ASSERT_TRUE(c.IsStorageValid()) << version << " round " << round;
                for (int32_t i = 1; i < c.GetKeyCount(); ++i)
                    ASSERT_GT(c.KeyGetTime(i), c.KeyGetTime(i - 1)) << version << " round " << round;
                // The results do not matter, only that evaluation ends without a crash. -3 s and 9
                // s lie outside the original keys at 0 to 4 s and so run the extrapolation, whose
                // mode and count may be damaged as well.
                for (double t : {-3.0, 0.2, 1.7, 9.0})
                    (void)c.Evaluate(Sec(t));
            }
        }
    }
}

TEST_F(RecordsTest, OldestPerKeyFilesAreConverted)
{
    // Hand-made text of key version 3000 (before weights and clamp letters existed).
    auto file = [](const char* keys, int count) {
        // The count is passed separately from the key text and has to match it. The header lines
        // are needed for the stream to accept the text as a file.
        return std::string("; FBX 7.5.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7500\n}\n") +
               "Curve:  {\n\tDefault: 0\n\tKeyVer: 3000\n\tKeyCount: " + std::to_string(count) + "\n\tKey: " + keys +
               "\n}\n";
    };
    // One tick count of 46186158000 is a second, so the keys stand at 0, 1 and 2 s with values 0,
    // 5 and 0. The secant into the middle key is 5 / 1 s, the slope expected of it below.
    ReadResult autoAfterLinear = ReadCurve(file("0,0,L,46186158000,5,U,a,92372316000,0,L", 3));
    ASSERT_TRUE(autoAfterLinear.curve);
    KFCurve& a = *autoAfterLinear.curve;
    ASSERT_EQ(a.GetKeyCount(), 3) << autoAfterLinear.message;
    EXPECT_EQ(a.KeyGetInterpolation(2), KFCURVE_INTERPOLATION_CUBIC) << "the last key becomes auto";
    EXPECT_EQ(a.KeyGetTangentMode(2) & 0xF00, static_cast<uint32_t>(KFCURVE_TANGENT_AUTO));
    EXPECT_FLOAT_EQ(a.KeyGetRightDerivative(1), 5.0f) << "an auto key after a linear one follows its left secant";

    ReadResult tcbAfterUser = ReadCurve(file("0,0,U,s,1,1,46186158000,5,U,t,0,0,0,92372316000,0,U,s,0,0", 3));
    ASSERT_TRUE(tcbAfterUser.curve);
    KFCurve& b = *tcbAfterUser.curve;
    ASSERT_EQ(b.GetKeyCount(), 3) << tcbAfterUser.message;
    EXPECT_EQ(b.KeyGetTangentMode(1) & 0xF00, static_cast<uint32_t>(KFCURVE_TANGENT_BREAK));
    // The secants on either side of the middle key are 5 and -5, and their mean is 0. The last key
    // has only the span before it, so its left slope is that span's -5.
    EXPECT_FLOAT_EQ(b.KeyGetRightDerivative(1), 0.0f);
    EXPECT_FLOAT_EQ(b.KeyGetLeftDerivative(2), -5.0f);

    // A TCB key between a user key and a linear one, a step of more than 64 bits of ticks after
    // it: the break key it becomes takes half its right secant (t = c = b = 0; the next step is flat).
    ReadResult wide = ReadCurve(file("-9223372036854775806,0,U,s,0,0,-9223371990668617806,0,U,t,0,0,0,"
                                     "9223371990668617806,10,L,9223372036854775806,10,L",
                                     4));
    ASSERT_TRUE(wide.curve);
    ASSERT_EQ(wide.curve->GetKeyCount(), 4) << wide.message;
    // The middle span runs between two keys at equal distances from zero, so its length is twice
    // one time, about 3.99e8 s. The sum is done in doubles since it does not fit into 64 signed
    // bits. The value rises by 10, so half the secant is 5 / seconds.
    const double seconds = 2.0 * 9223371990668617806.0 / 46186158000.0;
    EXPECT_FLOAT_EQ(wide.curve->KeyGetLeftDerivative(2), static_cast<float>(5.0 / seconds));
}

// In the 4004 form an auto key with break after a key of its own slopes is written "b" with its
// slopes (its right one, the next key's left one), and the next auto key "a". Read back, that key
// is auto; written and read again, it is still auto, every key has the same flags and data, and
// the curve the same shape (the "b" record's second value is a slope, not the auto key's value).
TEST_F(RecordsTest, PerKey4004AutoKeyAfterABreakStaysAuto)
{
    // Key 0 gets slopes of its own, 0.5 leaving it and 1.5 arriving at key 1, before key 1 is made
    // auto with break. Key 2 is the plain auto key whose type is at stake.
    CurvePtr c = CurveOf({{0, 0}, {1, 2}, {2, 1}, {3, 3}});
    c->KeySetTangentMode(0, KFCURVE_TANGENT_BREAK);
    c->KeySetRightDerivative(0, 0.5f);
    c->KeySetLeftDerivative(1, 1.5f);
    c->KeySetTangentMode(1, KFCURVE_TANGENT_AUTO_BREAK);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const std::string first = WriteCurve(*c, binary, 4004);
        if (!binary) {
            // Values identify the keys in the text: 2 belongs to key 1, written "b", and 1 to key
            // 2, written "a". The binary form has no such readable line to search.
            EXPECT_NE(first.find(",2,U,b,"), std::string::npos) << first;
            EXPECT_NE(first.find(",1,U,a,"), std::string::npos) << first;
        }
        ReadResult once = ReadCurve(first);
        ASSERT_TRUE(once.curve);
        ASSERT_EQ(once.curve->GetKeyCount(), 4);
        EXPECT_EQ(once.curve->KeyGetFlags(2) & KFCURVE_TANGENT_TYPE_MASK, KFCURVE_TANGENT_AUTO);
        // The second pass starts from the curve read first, not from the source. Converting to
        // this form may change the source's flags once; after that, saving and loading must change
        // nothing more.
        ReadResult twice = ReadCurve(WriteCurve(*once.curve, binary, 4004));
        ASSERT_TRUE(twice.curve);
        ASSERT_EQ(twice.curve->GetKeyCount(), 4);
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(twice.curve->KeyGetFlags(i), once.curve->KeyGetFlags(i));
            // Words 0 and 1 hold the slopes of the span after the key, its own right one and the
            // next key's left one.
            for (int32_t d = 0; d < 2; ++d)
                EXPECT_EQ(twice.curve->KeyGetAttr(i)->Data(d), once.curve->KeyGetAttr(i)->Data(d)) << d;
        }
        // Samples every 0.1 s from 0 to 3 s, so the shape between the keys is compared too, not
        // just the stored numbers.
        for (int32_t step = 0; step <= 30; ++step)
            EXPECT_NEAR(twice.curve->Evaluate(Sec(step / 10.0)), once.curve->Evaluate(Sec(step / 10.0)), 1e-5)
                << step;
    }
}
