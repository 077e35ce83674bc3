// A process where libxml2 cannot be loaded: every XML read and write fails with its status,
// nothing crashes. Its own program, because the library name is fixed at the first XML use.

#include "foundation/xml_library.h"
#include "foundation/xml_util.h"
#include "io/io_settings.h"
#include "manager/localization.h"
#include "manager/manager.h"
#include "scene/container_template.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Also builds the expected error texts, so the name and the messages cannot drift apart.
constexpr char kMissingName[] = "libfbxtest-no-such-library.so.0";

// Before main, so before any XML use.
const bool gNameSet = FbxXmlSetLibraryNameForTesting(kMissingName);

// The three inputs are well-formed, so a failed read points to the library and not to the content.
constexpr char kPreset[] = "<?xml version=\"1.0\"?>\n<IOSRoot lbENU=\"x\"/>\n";
constexpr char kXliff[] = "<xliff version=\"1.2\"><file source-language=\"en\" target-language=\"fr\"><body>"
                          "<trans-unit id=\"a\"><source>Save</source><target>Enregistrer</target></trans-unit>"
                          "</body></file></xliff>";
constexpr char kTemplates[] = "<templates><template><extends template=\"base\"/></template></templates>";

TEST(XmlLibraryMissingTest, TableIsNullWithReason)
{
    // If the setter had been refused, the real library could load and the checks below would mean
    // nothing.
    ASSERT_TRUE(gNameSet);
    EXPECT_EQ(FbxXml(), nullptr);
    EXPECT_EQ(FbxXml(), nullptr); // the failed load is not retried into something else
    EXPECT_EQ(std::string(FbxXmlLoadError()), std::string("Cannot load ") + kMissingName);
    EXPECT_FALSE(FbxXmlSetLibraryNameForTesting("libxml2.so.2")); // too late
    EXPECT_EQ(FbxXml(), nullptr);
}

TEST(XmlLibraryMissingTest, XmlUtilReadsAndWritesFail)
{
    ScratchFolder folder;
    folder.Write("a.xml", "<a v='1'/>");
    const std::string path = folder.Path("a.xml");

    EXPECT_EQ(XmlUtil::ReadMemory("<a/>", 0), nullptr);
    EXPECT_EQ(XmlUtil::ReadDocumentFile(path.c_str(), 0), nullptr);
    ::testing::internal::CaptureStdout();
    // ReadFile reports the load error on stdout as a single line. The whole captured text is
    // compared, so a second message would fail the test too.
    EXPECT_EQ(XmlUtil::ReadFile(path.c_str(), 0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("Error: Cannot load ") + kMissingName + "\n");

    // Create still returns a writer, but one that has failed from the start: each later call
    // returns false, and it must still be destroyed.
    XmlTreeWriter* writer = XmlTreeWriter::Create();
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(writer->IsOk());
    EXPECT_FALSE(writer->BeginElement("r"));
    EXPECT_FALSE(writer->AddTextElement("t", "x"));
    EXPECT_FALSE(writer->SetAttribute("k", "v"));
    EXPECT_FALSE(writer->EndElement());
    const std::string out = folder.Path("out.xml");
    // Save must give up before it creates the file, so that no empty output is left behind.
    EXPECT_FALSE(writer->Save(out.c_str()));
    EXPECT_FALSE(std::filesystem::exists(out));
    XmlTreeWriter::Destroy(writer);
}

TEST(XmlLibraryMissingTest, FileFormatsFail)
{
    ScratchFolder folder;
    folder.Write("preset.xml", kPreset);
    folder.Write("fr.xlf", kXliff);
    folder.Write("t.xml", kTemplates);

    // The settings and the container are created with this manager, so it is destroyed last. The
    // translation table is created without it and needs its own Destroy.
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);

    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->ReadPresetFile(folder.Path("preset.xml").c_str()));
    const std::string preset = folder.Path("written.xml");
    EXPECT_FALSE(settings->WritePresetFile(preset.c_str()));
    EXPECT_FALSE(std::filesystem::exists(preset));

    EXPECT_EQ(FbxTranslationTable::CreateFromXliff("fr", folder.Path("fr.xlf").c_str()), nullptr);
    FbxTranslationTable* table = FbxTranslationTable::Create("fr");
    ASSERT_NE(table, nullptr);
    // Adding an entry needs no XML. The table therefore has something to save, and only the
    // missing library can make SaveXliff fail.
    ASSERT_TRUE(table->AddEntry(nullptr, "Save", "Enregistrer"));
    const std::string xliff = folder.Path("out.xlf");
    EXPECT_FALSE(FbxTranslationTable::SaveXliff(table, xliff.c_str()));
    EXPECT_FALSE(std::filesystem::exists(xliff));
    FbxTranslationTable::Destroy(table);

    FbxContainerTemplate* container = FbxContainerTemplate::Create(manager, "t");
    ASSERT_NE(container, nullptr);
    FbxDynArray<FbxText*> extends;
    // Failure is judged by its effects: no parsed document is held, and extends stays empty
    // although the file names one base template.
    container->ParseTemplateFile(folder.Path("t.xml").c_str(), extends);
    EXPECT_FALSE(container->HasParsedDocument());
    EXPECT_EQ(extends.GetCount(), 0);

    manager->Destroy();
}

} // namespace
