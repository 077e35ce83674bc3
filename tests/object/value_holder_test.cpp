/*
 * Exercises a reference-counted holder that keeps one typed value behind a type code, and the flag
 * pair that mixes an owner's own bits with inherited ones. A holder made by Create ends either
 * through Delete or through the Release that brings its count to zero, never both. AllocProbe
 * counts live allocations and can make a chosen one fail, which is how ownership is checked. The
 * flag tests are plain bit arithmetic and need no such setup.
 */
#include "object/value_holder.h"

#include "alloc_probe.h"
#include "foundation/text.h"
#include "object/blob.h"

#include <gtest/gtest.h>

namespace {

using T = FbxValueType;

TEST(ValueHolderTest, CodesWithoutValueRefuseGetAndSet)
{
    FbxValueHolder* holder = FbxValueHolder::Create(nullptr, T::None);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetValue(), nullptr);
    EXPECT_EQ(holder->GetSize(), 0);
    int32_t v = 5;
    // Both calls must fail without writing through the pointer, so v keeps its 5.
    EXPECT_FALSE(holder->Get(&v, T::Integer));
    EXPECT_FALSE(holder->Set(&v, T::Integer));
    EXPECT_EQ(v, 5);
    FbxValueHolder::Delete(holder);
    FbxValueHolder::Delete(nullptr);
}

TEST(ValueHolderTest, CreateCopiesTheSourceExceptReferences)
{
    const double source = 2.5;
    FbxValueHolder* number = FbxValueHolder::Create(&source, T::Number);
    double out = 0;
    EXPECT_TRUE(number->GetAs(out));
    EXPECT_EQ(out, 2.5);
    // A new holder starts at count 0, not 1: its creator is not counted, which is why Delete can
    // end it without a Release.
    EXPECT_EQ(number->GetRefCount(), 0);
    EXPECT_EQ(number->GetType(), T::Number);
    EXPECT_EQ(number->GetComponentCount(), 1);
    FbxValueHolder::Delete(number);

    void* reference = &out;
    // The source of a Reference is the address of a pointer. The holder gets a slot for it, but
    // the slot starts as null instead of taking &out.
    FbxValueHolder* ref = FbxValueHolder::Create(&reference, T::Reference);
    ASSERT_NE(ref->GetValue(), nullptr);
    EXPECT_EQ(*static_cast<void**>(ref->GetValue()), nullptr);
    FbxValueHolder::Delete(ref);
}

TEST(ValueHolderTest, GetAndSetConvert)
{
    FbxValueHolder* number = FbxValueHolder::Create(nullptr, T::Number);
    // The integer 7 is stored as the double 7.0 because the holder keeps its own type; reading it
    // as text then gives six decimals.
    EXPECT_TRUE(number->SetFrom(int32_t(7)));
    FbxText text;
    EXPECT_TRUE(number->GetAs(text));
    EXPECT_STREQ(text.CStr(), "7.000000");
    EXPECT_EQ(number->GetType(), T::Number);
    FbxValueHolder::Delete(number);

    FbxValueHolder* string = FbxValueHolder::Create(nullptr, T::KString);
    EXPECT_TRUE(string->SetFrom(1.5f));
    EXPECT_TRUE(string->GetAs(text));
    EXPECT_STREQ(text.CStr(), "1.500000");
    FbxValueHolder::Delete(string);

    const FbxDouble2 start{{1, 2}};
    FbxValueHolder* vector = FbxValueHolder::Create(&start, T::Vector2);
    // Text is not converted to a vector. The refused Set has to leave {1, 2} in place.
    EXPECT_FALSE(vector->SetFrom(FbxText("3,4")));
    FbxDouble2 kept;
    EXPECT_TRUE(vector->GetAs(kept));
    EXPECT_EQ(kept, start);
    FbxDouble3 wider{{7, 7, 7}};
    EXPECT_FALSE(vector->GetAs(wider)); // Vector2 to Vector is not a pair
    EXPECT_EQ(wider, (FbxDouble3{{7, 7, 7}}));
    FbxValueHolder::Delete(vector);
}

TEST(ValueHolderTest, ReferenceCountingFreesAtTheLastRelease)
{
    AllocProbe probe;
    // One block: the holder with its value.
    FbxValueHolder* once = FbxValueHolder::Create(nullptr, T::Vector);
    EXPECT_EQ(probe.Live(), 1);
    // The count goes 0 to 1 and back to 0, and reaching 0 through Release frees the block.
    once->AddRef();
    once->Release();
    EXPECT_EQ(probe.Live(), 0);

    const FbxText hello("hello");
    // Taken after hello exists, so the buffer of hello is part of the baseline and not of the two
    // allocations expected below.
    const int baseline = probe.Live();
    FbxValueHolder* twice = FbxValueHolder::Create(&hello, T::KString);
    EXPECT_EQ(probe.Live(), baseline + 2); // the block and the text's buffer
    twice->AddRef();
    twice->AddRef();
    twice->Release();
    EXPECT_EQ(twice->GetRefCount(), 1);
    EXPECT_EQ(probe.Live(), baseline + 2);
    twice->Release();
    EXPECT_EQ(probe.Live(), baseline);
}

TEST(ValueHolderTest, CloneIsEqualButSeparate)
{
    const FbxText source("abc");
    FbxValueHolder* original = FbxValueHolder::Create(&source, T::KString);
    original->AddRef();
    FbxValueHolder* clone = original->Clone();
    // The original's count is 1 here; the clone must start at 0 and not inherit it.
    EXPECT_EQ(clone->GetRefCount(), 0);
    EXPECT_TRUE(TypeValueCompare(clone->GetValue(), original->GetValue(), T::KString));
    EXPECT_TRUE(clone->SetFrom(FbxText("xyz")));
    FbxText read;
    original->GetAs(read);
    EXPECT_STREQ(read.CStr(), "abc");
    FbxValueHolder::Delete(clone);
    original->Release();

    // Blobs share their buffer with the clone.
    const FbxBlob blob("data", 4);
    FbxValueHolder* blobs = FbxValueHolder::Create(&blob, T::Blob);
    FbxValueHolder* blobClone = blobs->Clone();
    // Three shares: the local blob, the first holder and its clone. Each Delete gives one back.
    EXPECT_EQ(blob.GetRefCount(), 3);
    FbxValueHolder::Delete(blobs);
    FbxValueHolder::Delete(blobClone);
    EXPECT_EQ(blob.GetRefCount(), 1);
}

TEST(ValueHolderTest, FailedAllocations)
{
    AllocProbe probe;
    // Index 0 fails the very next allocation; index 1, used below, lets one pass and fails the one
    // after.
    probe.FailAllocation(0);
    EXPECT_EQ(FbxValueHolder::Create(nullptr, T::Number), nullptr);

    // The value shares the holder's block: a second allocation is never asked for.
    probe.FailAllocation(1);
    const double source = 1;
    FbxValueHolder* holder = FbxValueHolder::Create(&source, T::Number);
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->GetValue(), nullptr);
    EXPECT_EQ(probe.Live(), 1);

    // A value made again in place comes from an allocation of its own, which may fail.
    holder->DestroyValue();
    probe.FailAllocation(0);
    holder->Init(&source, T::Number);
    // A failed Init leaves a live holder with a null value, so reads and writes are refused and
    // out keeps its 9.
    EXPECT_EQ(holder->GetValue(), nullptr);
    double out = 9;
    EXPECT_FALSE(holder->GetAs(out));
    EXPECT_EQ(out, 9);
    EXPECT_FALSE(holder->SetFrom(out));
    FbxValueHolder::Delete(holder);
    EXPECT_EQ(probe.Live(), 0);
}

TEST(ValueHolderTest, ValueMadeAgainInPlaceIsFreedWithTheHolder)
{
    AllocProbe probe;
    FbxValueHolder* holder = FbxValueHolder::Create(nullptr, T::KString);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->SetFrom(FbxText("a text long enough to need a buffer of its own")));
    holder->DestroyValue();
    {
        // The inner scope frees both local texts before the final live count, which would
        // otherwise include their buffers.
        const FbxText text("another text long enough to need a buffer of its own");
        holder->Init(&text, T::KString);
        FbxText read;
        ASSERT_TRUE(holder->GetAs(read));
        EXPECT_STREQ(read.CStr(), text.CStr());
    }
    // Ends the holder through Release this time: it has to free the separately allocated value and
    // its text buffer too.
    holder->AddRef();
    holder->Release();
    EXPECT_EQ(probe.Live(), 0);
}

TEST(ValueHolderTest, InPlaceHolder)
{
    FbxValueHolder holder;
    EXPECT_EQ(holder.GetType(), T::None);
    EXPECT_EQ(holder.GetValue(), nullptr);
    const int64_t ticks = 123;
    holder.Init(&ticks, T::Time);
    int64_t out = 0;
    EXPECT_TRUE(holder.Get(&out, T::Time));
    EXPECT_EQ(out, 123);
    holder.DestroyValue();
    EXPECT_EQ(holder.GetValue(), nullptr);
    // The type survives DestroyValue, so only GetValue tells whether a value is present.
    EXPECT_EQ(holder.GetType(), T::Time);
    EXPECT_FALSE(holder.Get(&out, T::Time));
}

TEST(FlagPairTest, EffectiveFlags)
{
    FbxFlagPair pair(0x2, 0x2);
    // Bits in the mask come from the pair, the others from the argument: (0x5 without 0x2) plus
    // 0x2 is 0x7.
    EXPECT_EQ(pair.Combine(0x5), 0x7u);
    EXPECT_TRUE(pair.ClearMaskBits(0x2));
    EXPECT_EQ(pair.Combine(0x5), 0x7u); // the value bit stays set
    EXPECT_TRUE(pair.IsInherited(0x2));

    pair = FbxFlagPair(0x2, 0x2);
    EXPECT_FALSE(pair.IsInherited(0x2));
    EXPECT_TRUE(pair.IsInherited(0x1));
    // Clearing a flag keeps its mask bit: the owner now says "off" instead of inheriting.
    EXPECT_TRUE(pair.SetFlag(0x2, false));
    EXPECT_EQ(pair, FbxFlagPair(0x0, 0x2));
    EXPECT_EQ(pair.Combine(0x5), 0x5u);

    pair = FbxFlagPair(0x2, 0x2);
    // Setting 0x1 to false also claims it in the mask, so 0x5 loses bits 0x3 and gains 0x2, which
    // makes 0x6.
    pair.SetFlag(0x1, false);
    EXPECT_EQ(pair, FbxFlagPair(0x2, 0x3));
    EXPECT_EQ(pair.Combine(0x5), 0x6u);

    pair = FbxFlagPair(0x3, 0x1);
    // The mask comes first here, while the constructor takes the values first.
    pair.SetMasked(0x7FFFFF, 0x10);
    EXPECT_EQ(pair, FbxFlagPair(0x10, 0x7FFFFF));

    FbxFlagPair inherit;
    EXPECT_EQ(inherit.Combine(0x123), 0x123u);
    inherit.Init(0x40);
    EXPECT_EQ(inherit.GetValues(), 0x40u);
    EXPECT_EQ(inherit.GetMask(), 0x40u);
    EXPECT_EQ(inherit.Combine(0x41), 0x41u);
    EXPECT_TRUE(inherit.SetMaskBits(0x1));
    EXPECT_EQ(inherit.Combine(0x41), 0x40u); // bit 0x1 is now the owner's own (clear)
}

TEST(FlagPairTest, EqualValuesIgnoresMasks)
{
    const FbxFlagPair a(0x6, 0x7);
    // Only the bits of the last argument count: 0x6 and 0x2 agree within 0x3 but differ in 0x4.
    EXPECT_TRUE(a.EqualValues(FbxFlagPair(0x2, 0x0), 0x3));
    EXPECT_FALSE(a.EqualValues(FbxFlagPair(0x2, 0x7), 0x4));
}

} // namespace
