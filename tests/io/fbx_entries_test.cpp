/*
 * Checks the tables that describe the FBX formats: the writer mode for a local index, the lists
 * and the flag that the information functions return for a kind and an index, and the platform
 * formats beside them. ListOf turns an untyped answer into a vector, so a null answer and an empty
 * list both compare as empty. The last test goes through a manager's plug-in registry and checks
 * that the version lists of both writer generations meet in one settings tree without repeats.
 */
#include "io/fbx_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> ListOf(void* result)
{
    std::vector<std::string> out;
    // Stops at a null result or at the null entry that ends a list. The cast is right only for
    // kinds that answer with a list of strings; the FBX flag is a pointer to a byte and must not
    // come through here.
    for (auto* list = static_cast<const char* const*>(result); list && *list; ++list)
        out.emplace_back(*list);
    return out;
}

using Strings = std::vector<std::string>;

TEST(FbxEntriesTest, WriterModesByLocalIndex)
{
    struct Case {
        int32_t localIndex;
        bool valid;
        FbxWriterMode mode;
    };
    const Case cases[] = {
        {0, true, FbxWriterModeBinary},    {1, true, FbxWriterModeAscii},
        {2, true, FbxWriterModeEncrypted}, {3, false, FbxWriterModeAscii},
        {-1, false, FbxWriterModeAscii},
    };
    for (const Case& c : cases) {
        // Starts at the mode the invalid rows expect, so 3 and -1 have to end with ascii. For
        // index 1 only the returned flag tells success from failure.
        FbxWriterMode mode = FbxWriterModeAscii;
        EXPECT_EQ(FbxWriterModeForLocalIndex(c.localIndex, mode), c.valid) << c.localIndex;
        EXPECT_EQ(mode, c.mode) << c.localIndex;
    }
    // The mode's value is not the local index: index 0 gives binary, whose value is 1.
    EXPECT_EQ(FbxWriterModeBinary, 1);
    EXPECT_EQ(FbxWriterModeEncrypted, 2);
}

TEST(FbxEntriesTest, ReaderInformation)
{
    EXPECT_EQ(ListOf(FbxReaderInfo(InfoExtensions, 0)), Strings{"fbx"});
    // The index 5 lies beyond the reader's one entry and the description still comes, so the index
    // does not matter for this kind.
    EXPECT_EQ(ListOf(FbxReaderInfo(InfoDescriptions, 5)), Strings{"FBX (*.fbx)"});
    auto* flag = static_cast<const uint8_t*>(FbxReaderInfo(InfoFbxFlag, 0));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(*flag, 1);
    // The casts give the braced list a single element type, which the loop needs because
    // enumerators and plain integers are mixed.
    for (int32_t kind : {int32_t{InfoVersions}, int32_t{InfoCompatibilityTexts}, int32_t{InfoVersionLabels}, 5, -1})
        EXPECT_EQ(FbxReaderInfo(kind, 0), nullptr) << kind;
}

TEST(FbxEntriesTest, WriterInformationOfBothGenerations)
{
    // One extension for each writer entry, in the same order as the descriptions below, so the
    // repeats are intended.
    EXPECT_EQ(ListOf(Fbx7WriterInfo(InfoExtensions, 0)), (Strings{"fbx", "fbx", "fbx"}));
    EXPECT_EQ(ListOf(Fbx7WriterInfo(InfoDescriptions, 0)),
              (Strings{"FBX binary (*.fbx)", "FBX ascii (*.fbx)", "FBX encrypted (*.fbx)"}));
    EXPECT_EQ(ListOf(Fbx6WriterInfo(InfoDescriptions, 0)),
              (Strings{"FBX 6.0 binary (*.fbx)", "FBX 6.0 ascii (*.fbx)", "FBX 6.0 encrypted (*.fbx)"}));
    // Every entry carries the whole list of its format.
    for (int32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(ListOf(Fbx7WriterInfo(InfoVersionLabels, index)),
                  (Strings{"FBX 2019", "FBX 2018", "FBX 2016/2017", "FBX 2014/2015", "FBX 2013", "FBX 2012",
                           "FBX 2011"}));
        EXPECT_EQ(ListOf(Fbx6WriterInfo(InfoVersions, index)), (Strings{"FBX201000", "FBX200900", "FBX200611"}));
        EXPECT_EQ(ListOf(Fbx6WriterInfo(InfoVersionLabels, index)), (Strings{"FBX 2010", "FBX 2009", "FBX 2006"}));
    }
    // These texts run parallel to the version labels: position 2 is "FBX 2016/2017" there, and the
    // text at position 2 names the same years.
    Strings compat7 = ListOf(Fbx7WriterInfo(InfoCompatibilityTexts, 2));
    ASSERT_EQ(compat7.size(), 7u);
    EXPECT_EQ(compat7[2], "Compatible with Ridereru 2016/2017 applications/FBX plug-ins");
    Strings compat6 = ListOf(Fbx6WriterInfo(InfoCompatibilityTexts, 0));
    ASSERT_EQ(compat6.size(), 3u);
    EXPECT_EQ(compat6[2], "Compatible with Ridereru 2006 FBX plug-ins and ZizizuZeruded 7.5, 7.0 and 6.0");
    // Beyond the format's entries, and for unknown kinds, nothing.
    for (FormatInfoFunc info : {Fbx7WriterInfo, Fbx6WriterInfo}) {
        for (int32_t kind : {InfoVersions, InfoCompatibilityTexts, InfoVersionLabels}) {
            // Each generation has entries 0 to 2, so 3 and -1 are the nearest indexes outside on
            // either side.
            EXPECT_EQ(info(kind, 3), nullptr);
            EXPECT_EQ(info(kind, -1), nullptr);
        }
        EXPECT_EQ(info(0xFBFA, 0), nullptr);
        ASSERT_NE(info(InfoFbxFlag, 0), nullptr);
    }
}

TEST(FbxEntriesTest, PlatformFormatsAreNotFbx)
{
    // Fatal on purpose, as the checks at the end index the writer list up to 10, its last
    // position.
    ASSERT_EQ(FbxPlatformReaderFormats().size(), 14u);
    ASSERT_EQ(FbxPlatformWriterFormats().size(), 11u);
    for (const FbxPlatformFormat& format : FbxPlatformReaderFormats()) {
        SCOPED_TRACE(format.extension);
        EXPECT_EQ(ListOf(format.info(InfoExtensions, 0)), Strings{format.extension});
        EXPECT_EQ(ListOf(format.info(InfoDescriptions, 0)), Strings{format.description});
        // Null for the flag is what marks a format as not being FBX.
        EXPECT_EQ(format.info(InfoFbxFlag, 0), nullptr);
        EXPECT_EQ(format.info(InfoVersions, 0), nullptr);
    }
    EXPECT_STREQ(FbxPlatformWriterFormats()[2].extension, "dae");
    EXPECT_STREQ(FbxPlatformWriterFormats()[10].description, "Superfluo MCD (*.mcd)");
}

} // namespace

#include "io/io_settings.h"
#include "manager/manager.h"

namespace {

TEST(FbxEntriesTest, OptionGroupsAreAddedOncePerSettingsObject)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxPluginRegistry* registry = manager->GetPluginRegistry();
    ASSERT_NE(registry, nullptr);
    // The second object shows that the groups are added once for each settings object and not once
    // for the registry.
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        FbxIOSettings* settings = FbxIOSettings::Create(manager, name);
        ASSERT_NE(settings, nullptr);
        // The second pass repeats both calls on the same object, which must leave the positions
        // below as they are.
        for (int pass = 0; pass < 2; ++pass) {
            registry->AddReaderOptions(*settings);
            registry->AddWriterOptions(*settings);
        }
        EXPECT_TRUE(settings->FindOption("Import|AdvOptGrp|FileFormat|Fbx").IsValid());
        EXPECT_TRUE(settings->FindOption("Export|AdvOptGrp|Fbx").IsValid());
        // The fallback is false, so true can only come from the stored option.
        EXPECT_TRUE(settings->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Material", false));
        EXPECT_FALSE(settings->FindOption("Export|AdvOptGrp|Fbx|Link").IsValid());
        // FBX 7 versions, then FBX 6 ones, each once.
        const char* versions = "Export|AdvOptGrp|Fbx|ExportFileVersion";
        EXPECT_EQ(settings->FindEnumText(versions, "FBX201900"), 0);
        // Seven FBX 7 versions take positions 0 to 6. Were they added once for each of the three
        // writer entries, this one would come at 21.
        EXPECT_EQ(settings->FindEnumText(versions, "FBX201000"), 7);
        EXPECT_EQ(settings->FindEnumText(versions, "FBX200611"), 9);
        EXPECT_EQ(settings->FindEnumText("Export|AdvOptGrp|Fbx|VersionsUIAlias", "FBX 2006"), 9);
        // The three enumerations share their positions: FBX 2009 is the second FBX 6 version, so 7
        // + 1 = 8.
        EXPECT_EQ(settings->FindEnumText("Export|AdvOptGrp|Fbx|VersionsCompDescriptions",
                                         "Compatible with Ridereru 2009 applications/FBX plug-ins"),
                  8);
    }
    manager->Destroy();
}

} // namespace
