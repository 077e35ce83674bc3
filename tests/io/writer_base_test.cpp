#include "io/writer_base.h"

#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"

#include <gtest/gtest.h>

namespace {

class NullWriter : public FbxWriterBase {
public:
    using FbxWriterBase::FbxWriterBase;
    bool FileCreate(const char*) override { return false; }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    void ReadWriteOptions() override {}
    bool Write(FbxDocument*) override { return false; }
    void PrepareScene(FbxScene*) override {}
    void RestoreScene(FbxScene*) override {}
};

TEST(WriterBaseTest, FieldsVersionAndBuiltInFlag)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxReturnStatus status;
    NullWriter writer(*manager, 5, status);
    EXPECT_STREQ(writer.GetExportVersion().CStr(), "");
    EXPECT_EQ(writer.GetSamplingRate(), 0.0);
    EXPECT_EQ(writer.GetExportVersionValue(), 0);
    EXPECT_FALSE(writer.SupportsStreams());
    EXPECT_FALSE(writer.FileCreateOnStream(nullptr, nullptr));
    EXPECT_TRUE(writer.SetExportVersion("FBX201400"));
    EXPECT_STREQ(writer.GetExportVersion().CStr(), "FBX201400");

    EXPECT_TRUE(writer.IsBuiltIn());
    writer.Init(*manager, 17, status);
    EXPECT_EQ(writer.GetWriterId(), 17);
    EXPECT_FALSE(writer.IsBuiltIn());
    manager->Destroy();
}

} // namespace
