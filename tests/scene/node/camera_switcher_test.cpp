/*
 * Checks a camera switcher's list of names and its default index. The two are independent: the
 * index may point past the list, and clearing the names leaves it alone, while Copy replaces both.
 * AddCameraName returns the position under which GetCameraName later finds the name.
 */
#include "scene/node/camera_switcher.h"

#include "manager/manager.h"
#include "object/property_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CameraSwitcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        switcher_ = FbxCameraSwitcher::Create(manager_, "switcher");
        ASSERT_NE(switcher_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // Stays below the count, because GetCameraName returns null outside it and a std::string must
    // not be built from null.
    static std::vector<std::string> Names(const FbxCameraSwitcher* switcher)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < switcher->GetCameraNameCount(); ++i)
            names.emplace_back(switcher->GetCameraName(i));
        return names;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxCameraSwitcher* switcher_ = nullptr;
};

TEST_F(CameraSwitcherTest, NewSwitcherHasIndexOneAndNoNames)
{
    EXPECT_EQ(switcher_->GetAttributeType(), 9);
    EXPECT_STREQ(switcher_->GetFbxSubTypeName(), "CameraSwitcher");
    EXPECT_EQ(switcher_->GetDefaultCameraIndex(), 1);
    EXPECT_EQ(switcher_->GetCameraNameCount(), 0);
    EXPECT_TRUE(switcher_->cameraIndex.GetFlag(FbxPropertyFlags::FlagAnimatable));
    EXPECT_STREQ(switcher_->cameraIndex.GetDataType().GetName(), "Integer");
}

TEST_F(CameraSwitcherTest, NamesAreKeptInOrderAndIndexedSafely)
{
    EXPECT_EQ(switcher_->AddCameraName("Left"), 0);
    // Empty and null names both take a place and read back as empty text, so "Right" lands at 3
    // and not at 1.
    EXPECT_EQ(switcher_->AddCameraName(""), 1);
    EXPECT_EQ(switcher_->AddCameraName(nullptr), 2);
    EXPECT_EQ(switcher_->AddCameraName("Right"), 3);
    EXPECT_EQ(Names(switcher_), (std::vector<std::string>{"Left", "", "", "Right"}));
    for (int32_t index : {-1, 4, 1000})
        EXPECT_EQ(switcher_->GetCameraName(index), nullptr) << index;

    // Index and names are independent.
    switcher_->SetDefaultCameraIndex(42);
    switcher_->ClearCameraNames();
    EXPECT_EQ(switcher_->GetCameraNameCount(), 0);
    EXPECT_EQ(switcher_->GetDefaultCameraIndex(), 42);
}

TEST_F(CameraSwitcherTest, CopyReplacesTheNamesAndTheIndex)
{
    FbxCameraSwitcher* source = FbxCameraSwitcher::Create(manager_, "source");
    source->AddCameraName("a");
    source->AddCameraName("b");
    source->SetDefaultCameraIndex(2);
    // Five old names against two new ones: if Copy only overwrote from the front, "3", "4" and "5"
    // would be left over.
    for (const char* name : {"1", "2", "3", "4", "5"})
        switcher_->AddCameraName(name);
    switcher_->Copy(*source);
    EXPECT_EQ(Names(switcher_), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(switcher_->GetDefaultCameraIndex(), 2);
    // Copying onto itself keeps everything.
    switcher_->Copy(*switcher_);
    // Source and target are the same object here, so clearing the target before reading the source
    // would lose the names.
    EXPECT_EQ(Names(switcher_), (std::vector<std::string>{"a", "b"}));
}

} // namespace
