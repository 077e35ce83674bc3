#pragma once
// A reader test whose writes all carry the fixed clock, so that two writes of the same scene
// give the same bytes.

#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"

namespace fbx7test {

class ClockedReaderTest : public ReaderTest {
protected:
    void SetUp() override
    {
        FbxSetLocalClock(FixedWriterClock);
        ReaderTest::SetUp();
    }
    void TearDown() override
    {
        ReaderTest::TearDown();
        FbxSetLocalClock(nullptr);
    }
};

} // namespace fbx7test
