/*
 * Checks the thumbnail's pixel buffer: when it is made, how many bytes it has, and when incoming
 * data is refused. The byte count follows from a size code and a data format, with two custom side
 * properties taking part only for the code -1. Setting a size or changing the format makes the
 * buffer, and only then can image data of exactly that length be copied in. Copying one thumbnail
 * to another must duplicate the buffer as it is, not as the properties now describe it.
 */
#include "scene/thumbnail.h"

#include "manager/manager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Gives each test a fresh manager with one empty thumbnail. Destroying the manager is the only
// cleanup, so tests do not destroy the thumbnails they create.
class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        thumb_ = FbxThumbnail::Create(manager_, "thumb");
        ASSERT_NE(thumb_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
    FbxThumbnail* thumb_ = nullptr;
};

TEST_F(ThumbnailTest, NewThumbnailIsEmptyWithDefaultCustomSides)
{
    EXPECT_EQ(thumb_->Size(), FbxThumbnail::eNotSet);
    EXPECT_EQ(thumb_->DataFormat(), FbxThumbnail::eRGB);
    EXPECT_EQ(thumb_->ImageData(), nullptr);
    EXPECT_EQ(thumb_->SizeInBytes(), 0);
    EXPECT_EQ(thumb_->customHeight.Get(), 100);
    EXPECT_EQ(thumb_->customWidth.Get(), 100);
    EXPECT_STREQ(thumb_->customHeight.GetNameCStr(), "CustomHeight");
    EXPECT_STREQ(thumb_->customWidth.GetNameCStr(), "CustomWidth");
    // Without a size there is no buffer, so even a single byte has to be refused.
    uint8_t byte = 0;
    EXPECT_FALSE(thumb_->SetImageData(&byte, 1));
}

TEST_F(ThumbnailTest, SizesAndFormatsGiveTheirByteCounts)
{
    struct Case {
        int32_t format;
        int32_t code;
        int32_t height;
        int32_t width;
        bool accepted;
        int32_t bytes;
    };
    // Bytes are height x width x 3 for RGB or x 4 for RGBA: 10 x 20 gives 600 and 800. A zero side
    // is accepted with 0 bytes. 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits. 16384 x
    // 40000 gives 1,966,080,000 bytes at three a pixel, under INT_MAX, but 2,621,440,000 at four.
    const Case cases[] = {
        {FbxThumbnail::eRGB, 64, 0, 0, true, 0x3000},
        {FbxThumbnail::eRGBA, 64, 0, 0, true, 0x4000},
        {FbxThumbnail::eRGB, 128, 0, 0, true, 0xC000},
        {FbxThumbnail::eRGBA, 128, 0, 0, true, 0x10000},
        {FbxThumbnail::eRGB, -1, 10, 20, true, 600},
        {FbxThumbnail::eRGBA, -1, 10, 20, true, 800},
        {FbxThumbnail::eRGB, -1, 0, 20, true, 0},
        {FbxThumbnail::eRGB, 32, 0, 0, false, 0},
        {FbxThumbnail::eRGB, 1, 0, 0, false, 0},
        // Sides that would give a negative or overflowing byte count are refused.
        {FbxThumbnail::eRGB, -1, -10, 20, false, 0},
        {FbxThumbnail::eRGB, -1, 10, -20, false, 0},
        {FbxThumbnail::eRGB, -1, -65536, -65536, false, 0},
        {FbxThumbnail::eRGB, -1, 65536, 65536, false, 0},
        {FbxThumbnail::eRGB, -1, INT_MAX, 1, false, 0},
        // Fits three bytes a pixel but not four: refused so a format change cannot overflow.
        {FbxThumbnail::eRGB, -1, 16384, 40000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.code << " " << c.height << "x" << c.width);
        thumb_->SetSize(128); // a buffer to release
        thumb_->SetDataFormat(c.format);
        thumb_->customHeight.Set(c.height);
        thumb_->customWidth.Set(c.width);
        EXPECT_EQ(thumb_->SetSize(c.code), c.accepted);
        // A refused code does not leave the earlier 128 in place: size and byte count both drop to
        // 0.
        EXPECT_EQ(thumb_->Size(), c.accepted ? c.code : 0);
        EXPECT_EQ(thumb_->SizeInBytes(), c.bytes);
        // A buffer exists exactly when the byte count is positive, so the accepted 0 x 20 case has
        // none.
        EXPECT_EQ(thumb_->ImageData() != nullptr, c.bytes > 0);
    }
}

TEST_F(ThumbnailTest, ImageDataIsCopiedWithAnExplicitByteCount)
{
    ASSERT_TRUE(thumb_->SetSize(64));
    // 0x3000 is 64 x 64 x 3, the exact length for the default RGB format.
    std::vector<uint8_t> pixels(0x3000);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    EXPECT_FALSE(thumb_->SetImageData(nullptr, pixels.size()));
    // One byte short is refused as a whole; the length must match, not merely fit.
    EXPECT_FALSE(thumb_->SetImageData(pixels.data(), pixels.size() - 1));
    ASSERT_TRUE(thumb_->SetImageData(pixels.data(), pixels.size()));
    EXPECT_EQ(std::memcmp(thumb_->ImageData(), pixels.data(), pixels.size()), 0);

    // A format change after the size re-makes the buffer at the new size.
    thumb_->SetDataFormat(FbxThumbnail::eRGBA);
    EXPECT_EQ(thumb_->SizeInBytes(), 0x4000);
    std::vector<uint8_t> rgba(0x4000, 0xAB);
    // The old RGB data is 0x3000 bytes, too short for the buffer that is now 0x4000.
    EXPECT_FALSE(thumb_->SetImageData(pixels.data(), pixels.size()));
    ASSERT_TRUE(thumb_->SetImageData(rgba.data(), rgba.size()));
    // Index 0x3FFF is the last byte, so the copy must have reached the end of the larger buffer.
    EXPECT_EQ(thumb_->ImageData()[0x3FFF], 0xAB);
}

TEST_F(ThumbnailTest, CopyGivesAnIndependentBufferWithTheSameBytes)
{
    thumb_->SetDataFormat(FbxThumbnail::eRGBA);
    ASSERT_TRUE(thumb_->SetSize(128));
    std::vector<uint8_t> pixels(0x10000);
    // Mixing in the higher bits makes 256-byte blocks differ: byte 0 is 0x00 while byte 0x100 is
    // 0x01. A block copied to the wrong place would be noticed.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i ^ (i >> 8));
    ASSERT_TRUE(thumb_->SetImageData(pixels.data(), pixels.size()));

    FbxThumbnail* copy = FbxThumbnail::Create(manager_, "copy");
    ASSERT_NE(copy, nullptr);
    copy->Copy(*thumb_);
    EXPECT_EQ(copy->DataFormat(), FbxThumbnail::eRGBA);
    EXPECT_EQ(copy->Size(), 128);
    ASSERT_EQ(copy->SizeInBytes(), 0x10000);
    ASSERT_NE(copy->ImageData(), thumb_->ImageData());
    EXPECT_EQ(std::memcmp(copy->ImageData(), pixels.data(), pixels.size()), 0);
    // Changing the source after the copy proves that the two buffers share no storage.
    thumb_->ImageData()[0] ^= 0xFF;
    EXPECT_EQ(copy->ImageData()[0], pixels[0]);

    // A custom source whose properties changed after its buffer was made copies its buffer's
    // real size.
    thumb_->SetDataFormat(FbxThumbnail::eRGB);
    thumb_->customHeight.Set(2);
    thumb_->customWidth.Set(3);
    ASSERT_TRUE(thumb_->SetSize(-1));
    // The buffer was made as 2 x 3 x 3 = 18 bytes. The sides now describe 2 x 3000 x 3 = 18000, so
    // a copy sized from the properties would read far past the source's end.
    thumb_->customWidth.Set(3000);
    copy->Copy(*thumb_);
    EXPECT_EQ(copy->Size(), -1);
    EXPECT_EQ(copy->SizeInBytes(), 18);
    EXPECT_EQ(copy->customWidth.Get(), 3000);

    // Another class: nothing happens.
    FbxObject* other = FbxObject::CreateInManager(manager_, "other");
    ASSERT_NE(other, nullptr);
    copy->Copy(*other);
    EXPECT_EQ(copy->SizeInBytes(), 18);
    // The name came over from thumb_ with the earlier copies; "other" must not replace it.
    EXPECT_STREQ(copy->Name(), "thumb");
}

} // namespace
