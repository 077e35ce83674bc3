/*
 * Runs StreamLayer against real temporary files and a memory block. The fixture makes one fresh
 * path per test; the file tests write through one layer, let it go, and read back through a second
 * one. On top of the layer they check the CRC trailer from CrcFile and a round trip from
 * FbxFieldStreamImpl to RecordParser, so writer and reader must agree on header width and start
 * position.
 */
#include "fileio/fbx/stream/stream_layer.h"

#include "fileio/fbx/stream/crc_file.h"
#include "fileio/fbx/stream/record_parser.h"
#include "fileio/fbx/stream/record_writer.h"
#include "manager/status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class StreamLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/stream_layer_test_XXXXXX";
        // mkstemp replaces the X's inside path_ itself and creates the file. Only the name is
        // needed, so the descriptor is closed and the tests open the path themselves.
        int fd = mkstemp(path_.data());
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

TEST_F(StreamLayerTest, BufferedAndPlainFilesWithCrcTrailer)
{
    const std::string text(20000, 'k');
    // Runs once without a cache and once with one; the contents and the trailer check must come
    // out the same.
    for (int cache : {0, 8}) {
        {
            StreamLayer base;
            ASSERT_TRUE(base.Open(path_.c_str(), 4, true, cache)) << cache;
            EXPECT_EQ(base.Mode(), StreamLayer::kWriting);
            EXPECT_TRUE(base.WriteAll(text.data(), static_cast<int64_t>(text.size())));
            EXPECT_TRUE(base.Printf("%s|%d", std::string(20000, 'p').c_str(), 42)) << "longer than any fixed buffer";
            // Declared after base and so destroyed before it; both are gone at the end of the
            // block, before the path is opened for reading.
            CrcFile crc(0, &base, StreamLayer::kWriting, false);
            EXPECT_TRUE(crc.Close());
        }
        StreamLayer base;
        ASSERT_TRUE(base.Open(path_.c_str(), 1, true, cache));
        EXPECT_EQ(base.Mode(), StreamLayer::kReading);
        EXPECT_STREQ(base.FileName(), path_.c_str());
        std::string back(text.size(), 0);
        EXPECT_TRUE(base.ReadAll(back.data(), static_cast<int64_t>(back.size())));
        EXPECT_EQ(back, text);
        CrcFile check(0, &base, StreamLayer::kReading, false);
        EXPECT_TRUE(check.IsOpen());
        // Only the first 20000 bytes have been read by now; the 20003 printed ones are still
        // ahead, so Verify cannot depend on the caller having read everything.
        EXPECT_TRUE(check.Verify()) << cache;
        EXPECT_TRUE(base.Close());
        // IsOpen follows the layer underneath: closing base is enough, without a Close on check.
        EXPECT_FALSE(check.IsOpen());
    }
    StreamLayer missing;
    EXPECT_FALSE(missing.Open((path_ + ".none").c_str(), 1, true, 0));
    EXPECT_EQ(missing.Mode(), StreamLayer::kClosed);
}

TEST_F(StreamLayerTest, RecordsThroughABufferedFile)
{
    FbxReturnStatus status;
    {
        StreamLayer layer;
        ASSERT_TRUE(layer.Open(path_.c_str(), 4, true, 8));
        FbxFieldStreamImpl* w = FbxFieldStreamImpl::Create64(&status);
        w->SetStream(&layer);
        w->SetBinary(true);
        w->SetVersion7Mode(true);
        w->SetCompressArrays(true);
        // Puts the records at byte 4, so their absolute end offsets count these bytes too, and the
        // parser below is given the same 4.
        ASSERT_TRUE(layer.WriteAll("HEAD", 4));
        std::vector<double> values(50000);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<double>(i) * 0.25;
        for (int r = 0; r < 3; ++r) {
            w->BeginRecord("Geometry");
            w->WriteInt64(r);
            w->OpenNesting();
            w->BeginRecord("Vertices");
            w->WriteArray(static_cast<int64_t>(values.size()), values.data());
            w->EndRecord();
            w->CloseNesting();
            w->EndRecord();
        }
        w->WriteEndRecord();
        // Destroyed while the layer it was given is still open; status lives outside the block and
        // can still be checked.
        FbxFieldStreamImpl::Destroy(w);
        ASSERT_EQ(status.Code(), 0) << status.Message();
        EXPECT_TRUE(layer.Close());
    }
    StreamLayer layer;
    ASSERT_TRUE(layer.Open(path_.c_str(), 1, true, 8));
    RecordParser p;
    // kWideHeader has to match Create64 above: a parser expecting 4-byte fields would misread the
    // headers.
    p.Init(&layer, 4, true, false, FbxRecord::kWideHeader);
    ASSERT_TRUE(p.ReadNext());
    // The lower-case name still finds "Geometry", so the lookup ignores case. The three records of
    // that name are gathered into one field with three instances.
    Field* g = p.FindField("geometry");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->InstanceCount(), 3);
    FieldInstance* third = g->InstanceAt(2);
    EXPECT_EQ(third->ReadInt64(0), 2);
    // Going straight to the third instance's block makes the layer jump over the first two arrays,
    // not just read on.
    RecordParser* c = p.OpenChild(third->NestedBlockPosition());
    ASSERT_TRUE(c->ReadNext());
    int64_t n = 0;
    const double* v = c->FindField("Vertices")->CurrentInstance()->ReadNextArray<double>(&n);
    ASSERT_EQ(n, 50000);
    // The last value, 12499.75, is exact in binary, so plain equality works, and it would be wrong
    // if the array came back cut short or shifted.
    EXPECT_EQ(v[49999], 49999 * 0.25);
}

TEST_F(StreamLayerTest, AttachMemory)
{
    char block[] = "abc";
    StreamLayer layer;
    // The length is 3 although block has a fourth byte, its terminating zero, which stays outside
    // the stream.
    ASSERT_TRUE(layer.AttachMemory(block, 3));
    EXPECT_EQ(layer.Mode(), StreamLayer::kReading);
    char out[3];
    EXPECT_EQ(layer.Read(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    // A null block is refused whatever length comes with it.
    EXPECT_FALSE(layer.AttachMemory(nullptr, 3));
}

} // namespace
