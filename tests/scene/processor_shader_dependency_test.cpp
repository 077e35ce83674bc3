/*
 * Runs the processor over a binding table whose URL list names shader files in a scratch folder,
 * then compares the rewritten list and the bytes of the copies. Sources are written with Make and
 * listed with SetUrls; ProcessObject does the pass, after which Urls gives the new list and Root
 * the folder of the copies. The temporary folder is pointed at the scratch folder first, so a
 * folder made by the processor can be found there. Cleanup or Dispose ends the life of the copies,
 * so they must be read before either.
 */
#include "scene/processor_shader_dependency.h"

#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "manager/manager.h"
#include "scene/shading/binding_table.h"

#include "../foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ShaderDependencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        table_ = FbxBindingTable::Create(manager_, "table");
        processor_ = FbxProcessorShaderDependency::Create(manager_, "shaders");
        ASSERT_NE(table_, nullptr);
        ASSERT_NE(processor_, nullptr);
        ASSERT_TRUE(FbxPathTools::SetTempFolder((scratch_.Path() + "/").c_str()));
    }
    void TearDown() override
    {
        // The manager goes first, while the temporary folder still points into the scratch folder.
        // That setting is static and outlives the fixture, so it is changed again afterwards.
        manager_->Destroy();
        FbxPathTools::SetTempFolder(nullptr);
    }

    // Creates the parent folder before writing, so a nested path such as fx/sub/b.fxh needs no
    // other setup.
    void Make(const std::string& relative, const std::string& bytes)
    {
        FbxPathTools::CreateFolder(FbxPathTools::GetFolderName(scratch_.Path(relative).c_str()).CStr());
        scratch_.Write(relative, bytes);
    }
    void SetUrls(const std::string& urls) { table_->DescAbsoluteURL.Set(FbxText(urls.c_str())); }
    std::string Urls() const { return table_->DescAbsoluteURL.Get().CStr(); }
    std::string Root() const { return processor_->RootProcessPath.Get().CStr(); }

    ScratchFolder scratch_;
    FbxSdkManager* manager_ = nullptr;
    FbxBindingTable* table_ = nullptr;
    FbxProcessorShaderDependency* processor_ = nullptr;
};

TEST_F(ShaderDependencyTest, ShadersAndIncludesAreGatheredAndRewritten)
{
    Make("fx/a.fx", "#include \"common.h\"\n#include <sub/b.fxh>\nmain\n");
    Make("fx/common.h", "#include \"a.fx\"\ncommon\n"); // includes its includer
    Make("fx/sub/b.fxh", "b\n");
    // Shares its file name with fx/a.fx. The copies lie in one flat folder, so this one has to
    // become a1.fx.
    Make("other/a.fx", "other\n");
    SetUrls(scratch_.Path("fx/a.fx") + "|" + scratch_.Path("other/a.fx"));

    EXPECT_TRUE(processor_->ProcessObject(table_));
    // Kept as a local copy because the last check needs the path after the processor is gone.
    const std::string root = Root();
    ASSERT_FALSE(root.empty());
    // A private folder of its own under the temporary folder.
    EXPECT_EQ(root.rfind(scratch_.Path("fbx.shader.temp."), 0), 0u) << root;
    EXPECT_EQ(root.back(), '/');
    // Listed files come first, then the includes found in them. a.fx appears once although
    // common.h includes it again, so the circular include neither loops nor adds a copy.
    EXPECT_EQ(Urls(), root + "a.fx|" + root + "a1.fx|" + root + "common.h|" + root + "b.fxh");
    // <sub/b.fxh> loses its folder and its angle brackets because the copy now lies beside a.fx;
    // "common.h" already fits.
    EXPECT_EQ(ScratchFolder::ReadFile(root + "a.fx"), "#include \"common.h\"\n#include \"b.fxh\"\nmain\n");
    EXPECT_EQ(ScratchFolder::ReadFile(root + "common.h"), "#include \"a.fx\"\ncommon\n");
    EXPECT_EQ(ScratchFolder::ReadFile(root + "a1.fx"), "other\n");
    EXPECT_EQ(ScratchFolder::ReadFile(root + "b.fxh"), "b\n");
    // The originals are untouched.
    EXPECT_EQ(scratch_.Read("fx/a.fx"), "#include \"common.h\"\n#include <sub/b.fxh>\nmain\n");

    // Destroying the processor removes its folder.
    processor_->Dispose();
    processor_ = nullptr;
    EXPECT_FALSE(FbxPathTools::FolderExists(root.c_str()));
}

TEST_F(ShaderDependencyTest, FilesOfAnySizeAreReadWhole)
{
    for (size_t size : {size_t(5242880), size_t(5242881), size_t(6000000)}) {
        SCOPED_TRACE(size);
        const std::string tail = "\n#include <inc.h>\nxyzw"; // past any fixed buffer
        // The tail has 22 characters, so the first size gets 5242858 semicolons. A read that
        // stopped early would lose the include at the very end.
        std::string text(size - tail.size(), ';');
        text += tail;
        ASSERT_EQ(text.size(), size);
        Make("big/s.fx", text);
        Make("big/inc.h", "inc");
        SetUrls(scratch_.Path("big/s.fx"));
        // Drops the copies of the round before, so s.fx under the new root comes from this round.
        // In the first round it runs before any pass.
        processor_->Cleanup();
        EXPECT_TRUE(processor_->ProcessObject(table_));
        const std::string copy = ScratchFolder::ReadFile(Root() + "s.fx");
        ASSERT_EQ(copy.size(), size); // <inc.h> became "inc.h"
        EXPECT_EQ(copy.substr(copy.size() - tail.size()), "\n#include \"inc.h\"\nxyzw");
    }
}

TEST_F(ShaderDependencyTest, FailuresAndMissingIncludes)
{
    SetUrls("");
    EXPECT_FALSE(processor_->ProcessObject(table_));
    EXPECT_TRUE(processor_->ProcessObject(nullptr));
    EXPECT_TRUE(processor_->ProcessObject(processor_)); // not a binding table

    // A file that is missing fails the pass; the list stays.
    SetUrls(scratch_.Path("none.fx"));
    EXPECT_FALSE(processor_->ProcessObject(table_));
    EXPECT_EQ(Urls(), scratch_.Path("none.fx"));

    // An include that cannot be found stays as it was in the copy.
    Make("m/s.fx", "#include \"lost.h\"\n#include \"");
    SetUrls(scratch_.Path("m/s.fx"));
    EXPECT_TRUE(processor_->ProcessObject(table_));
    // The second directive ends at its opening quote, with no name or line end after it; the scan
    // has to stop there and copy the bytes unchanged.
    EXPECT_EQ(ScratchFolder::ReadFile(Root() + "s.fx"), "#include \"lost.h\"\n#include \"");
}

TEST_F(ShaderDependencyTest, ACallersFolderKeepsWhatTheProcessorDidNotMake)
{
    Make("mine/keep.txt", "keep");
    Make("fx/s.fx", "s");
    // A root set before the pass is used as the target in place of a new private folder.
    processor_->RootProcessPath.Set(FbxText((scratch_.Path("mine") + "/").c_str()));
    SetUrls(scratch_.Path("fx/s.fx"));
    EXPECT_TRUE(processor_->ProcessObject(table_));
    EXPECT_EQ(scratch_.Read("mine/s.fx"), "s");
    processor_->Cleanup();
    EXPECT_EQ(Root(), "");
    EXPECT_FALSE(FbxFileSystem::Exists(scratch_.Path("mine/s.fx").c_str()));
    EXPECT_EQ(scratch_.Read("mine/keep.txt"), "keep");
}

} // namespace
