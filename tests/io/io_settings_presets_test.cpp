/*
 * Exercises writing settings trees to XML preset files and reading them back, by comparing live
 * trees, the raw file text and the outcome of each read. Every test takes its settings objects
 * from the fixture's NewSettings and keeps its files in a ScratchFolder, so a value set on one
 * object has to travel through a file to appear on another. Snapshot flattens a tree into a map
 * for option-by-option comparison, and EnvironmentOverride swaps environment variables while the
 * documents folder is looked up. Several tests run a series of reads on one settings object, so
 * later expectations depend on earlier steps.
 */
#include "io/io_settings_presets.h"

#include "foundation/scratch_folder.h"
#include "foundation/xml_library.h"
#include "io/io_settings_test_env.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Holds copies only, so a snapshot stays comparable after the tree it came from has changed.
struct OptionState {
    std::string value;
    uint32_t flags;
    std::string label0;
    int32_t items;
};

// Every option's value (as text), flags, base label and item count, by path.
std::map<std::string, OptionState> Snapshot(FbxIOSettings& settings)
{
    std::map<std::string, OptionState> out;
    const FbxPropertyRef& root = settings.RootProperty();
    // The walk is bounded by root: NextDescendant is asked of root with the current option, and
    // root itself gets no entry.
    for (FbxPropertyRef p = root.FirstDescendant(); p.IsValid(); p = root.NextDescendant(p)) {
        ManagerTextHolder* info = FbxIOSettings::OptionInfo(p);
        out[p.GetHierarchicalName().CStr()] = {p.GetString().CStr(), p.GetFlags(),
                                               info ? info->labels.GetStringAt(0) : "<none>", p.GetEnumCount()};
    }
    return out;
}

// Keeps an environment variable changed for one test.
class EnvironmentOverride {
public:
    // The name is kept as a bare pointer and must outlive the object, which string literals do.
    // The value is needed only during construction because setenv copies it; a null value removes
    // the variable instead.
    EnvironmentOverride(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        // Records whether the variable existed at all, since old_ alone can't tell an unset
        // variable from one set to empty text. The old text is copied before setenv runs, because
        // that call may invalidate the pointer getenv returned.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Runs on scope exit, also when a failed ASSERT returns early, so later tests see the
    // environment as it was.
    ~EnvironmentOverride()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Puts the XML declaration in front of a body, so tests can spell out just the elements they care
// about.
std::string Preset(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body + "\n"; }

} // namespace

// Changes one option of each kind on a source, writes the whole tree, and expects a fresh object
// that reads the file to match in every option, not only in the changed ones. Partial files for
// single options follow.
TEST_F(IOSettingsTest, PresetRoundTrip)
{
    ScratchFolder folder;
    FbxIOSettings* source = NewSettings();
    source->SetInt("Import|PlugInGrp|PlugInUIWidth", 640);
    source->SetBool("Import|IncludeGrp|Animation", false);
    source->SetDouble("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", 0.25);
    // Contains the characters that must be escaped inside an XML attribute, so a writer that
    // emitted them raw would produce an unreadable file or a different string.
    source->SetString("Import|PlugInGrp|PresetSelected", "a <b> & \"c\"");
    source->SelectEnumText("Import|AdvOptGrp|UnitsGrp|UnitsSelector", "Feet");
    source->SetOptionFlag("Import|IncludeGrp|CameraGrp|Camera", FbxOptionFlags::Hidden, true);
    FbxIOSettings::SetBaseLabel(source->FindOption("Export|IncludeGrp|Audio"), "Sound track");
    std::string path = folder.Path("all.xml");
    ASSERT_TRUE(source->WritePresetFile(path.c_str()));

    FbxIOSettings* target = NewSettings();
    ASSERT_TRUE(target->ReadPresetFile(path.c_str()));
    std::map<std::string, OptionState> expected = Snapshot(*source), actual = Snapshot(*target);
    // Compared before the loop because actual[option] inserts a blank entry for a path that is
    // missing, which would hide a difference in size afterwards.
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [option, state] : expected) {
        SCOPED_TRACE(option);
        const OptionState& got = actual[option];
        EXPECT_EQ(got.value, state.value);
        EXPECT_EQ(got.flags, state.flags);
        EXPECT_EQ(got.label0, state.label0);
        EXPECT_EQ(got.items, state.items);
    }
    // The snapshot holds the option's value and its item count but not the item texts, so the
    // selected text is checked on its own.
    EXPECT_EQ(target->GetEnumText("Import|AdvOptGrp|UnitsGrp|UnitsSelector", ""), FbxText("Feet"));

    // One option's sub-tree with the option as document element.
    std::string part = folder.Path("include.xml");
    EXPECT_TRUE(source->WriteOptionPresetFile(part.c_str(), "Import|IncludeGrp"));
    // The file starts with "<?xml", whose bracket sits at position 0. Searching from position 5
    // finds the next bracket, which opens the document element, so equal positions mean that
    // IncludeGrp is that element.
    EXPECT_EQ(folder.Read("include.xml").find("<IncludeGrp"), folder.Read("include.xml").find('<', 5));
    // A nested option's file names its path and reads back into that option only.
    std::string nested = folder.Path("cameras.xml");
    ASSERT_TRUE(source->WriteOptionPresetFile(nested.c_str(), "Import|IncludeGrp|CameraGrp"));
    EXPECT_NE(folder.Read("cameras.xml").find("<CameraGrp UIH=\"0\" UID=\"0\" UIG=\"1\" UIX=\"0\" UIP=\"0\" "
                                              "lbENU=\"Cameras\" path=\"Import|IncludeGrp|CameraGrp\">"),
              std::string::npos);
    FbxIOSettings* third = NewSettings();
    ASSERT_TRUE(third->ReadPresetFile(nested.c_str()));
    // The flag was set on the import camera of the source only. The export side has an option with
    // the same name, which must stay visible: the path attribute decides where the content goes,
    // not the element name.
    EXPECT_TRUE(third->FindOption("Import|IncludeGrp|CameraGrp|Camera").GetFlag(FbxOptionFlags::Hidden));
    EXPECT_FALSE(third->FindOption("Export|IncludeGrp|CameraGrp|Camera").GetFlag(FbxOptionFlags::Hidden));
    // Here the path ends in LightGrp while the element is called CameraGrp. The read still reports
    // success, but the mismatch means nothing is applied and Light keeps its true value.
    folder.Write("wrong.xml", "<CameraGrp path=\"Import|IncludeGrp|LightGrp\"><Light dt=\"Bool\" v=\"0\"/></CameraGrp>");
    EXPECT_TRUE(third->ReadPresetFile(folder.Path("wrong.xml").c_str()));
    EXPECT_TRUE(third->GetBool("Import|IncludeGrp|LightGrp|Light", false));
    // Two ways for a write to fail: an option path that does not exist, and a target directory
    // that does not exist.
    EXPECT_FALSE(source->WriteOptionPresetFile(folder.Path("none.xml").c_str(), "Import|Nothing"));
    EXPECT_FALSE(source->WritePresetFile(folder.Path("missing/dir/file.xml").c_str()));
}

// Pins the exact text of a file written from untouched settings, including attribute order and
// number format, so a change in the format shows up even if reading and writing still agree with
// each other.
TEST_F(IOSettingsTest, PresetFileContent)
{
    ScratchFolder folder;
    FbxIOSettings* settings = NewSettings();
    std::string path = folder.Path("p.xml");
    ASSERT_TRUE(settings->WritePresetFile(path.c_str()));
    std::string text = folder.Read("p.xml");
    // rfind with position 0 can only match at the very start, so a result of 0 is a prefix test.
    // The first 200 characters are printed on failure.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<IOSRoot UIH=\"1\" UID=\"0\" UIG=\"1\" UIX=\"0\" "
                         "UIP=\"0\" lbENU=\"IOSRoot\">",
                         0),
              0u)
        << text.substr(0, 200);
    // Not-savable options and everything below them stay out.
    for (const char* absent : {"<FirstTimeRunNotice", "<EmbedTexture UIH=\"1\"", "<AxisConvGrp UIH=\"1\"", "<Cache ",
                               "<CacheSize", "<FileFormat", "<SamplingPanel", "<MergeModeDescription", "<OneClickMerge",
                               "<CurveFilterSamplingRate", "<ScaleConversion", "<UseTmpFilePeripheral"}) {
        // Some search strings carry a trailing space or a first attribute to single out one
        // element: "<Cache " cannot match "<CacheSize", and AxisConvGrp is unwanted only with
        // UIH="1", since the one with UIH="0" is expected below.
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    // Each string covers a different shape: a switch with children, an integer, an enumeration
    // with its items, a number with limits, options that end at dt without a v, and a group left
    // with no child elements.
    for (const char* present :
         {"<Animation UIH=\"0\" UID=\"0\" UIG=\"0\" UIBG=\"1\" UIX=\"0\" lbENU=\"Animation\" dt=\"Bool\" v=\"1\">",
          "<PlugInUIWidth UIH=\"1\" UID=\"0\" UIG=\"0\" lbENU=\"Plugin UI Width\" dt=\"Integer\" v=\"500\"/>",
          "<MergeMode UIH=\"0\" UID=\"0\" UIG=\"0\" lbENU=\"File content\" dt=\"Enum\" v=\"1\" enumSelected=\"Add and "
          "update animation\" enumItem_0=\"Add\" enumItem_1=\"Add and update animation\" enumItem_2=\"Update "
          "animation\"/>",
          "dt=\"Number\" v=\"9e-05\" min=\"0\" max=\"1\"/>",
          "<Take UIH=\"0\" UID=\"0\" UIG=\"0\" lbENU=\"Animation Take\" dt=\"Enum\"/>",
          "<TotalUnitsScale UIH=\"0\" UID=\"0\" UIG=\"0\" lbENU=\"Total Units Scale\" dt=\"TextLine\"/>",
          "<AxisConvGrp UIH=\"0\" UID=\"0\" UIG=\"1\" UIX=\"0\" UIP=\"0\" lbENU=\"Axis Conversion\"/>"}) {
        EXPECT_NE(text.find(present), std::string::npos) << present;
    }
}

// Passwords never reach a preset file, even when the option is made savable; an option whose
// name is no XML name is left out instead of making the file unreadable.
TEST_F(IOSettingsTest, PresetSafety)
{
    ScratchFolder folder;
    FbxIOSettings* settings = NewSettings();
    // The rows have to be added first, because a fresh tree has no Fbx group under Export and the
    // password option would not be found.
    settings->AddOptionRows(FbxFbxFormatOptionRows(FbxOptionSide::Export));
    const char* password = "Export|AdvOptGrp|Fbx|Password";
    ASSERT_TRUE(settings->FindOption(password).IsValid());
    settings->SetString(password, "hunter2-secret");
    // With the flag cleared the option is written, so the checks below show that its value is held
    // back on its own account and not merely because the option was skipped.
    settings->SetOptionFlag(password, FbxOptionFlags::NotSavable, false);
    // The space in this name makes it impossible as an XML element name, so the option must be
    // dropped even though it is now savable.
    settings->SetOptionFlag("Export|AdvOptGrp|Fbx|COLLAPSE EXTERNALS", FbxOptionFlags::NotSavable, false);
    FbxPropertyRef mine;
    // A second, newly created string option whose name merely contains "Password"; its value has
    // to stay out of the file as well.
    settings->CreateOption(mine, settings->FindOption("Export|AdvOptGrp|Fbx"), "MyPassword",
                           FbxIOSettings::OptionDataType("KString"), "Mine");
    settings->SetString("Export|AdvOptGrp|Fbx|MyPassword", "other-secret");
    std::string path = folder.Path("p.xml");
    ASSERT_TRUE(settings->WriteOptionPresetFile(path.c_str(), "Export"));
    std::string text = folder.Read("p.xml");
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("other-secret"), std::string::npos);
    // The element is still there with its flags, label and type, but has no v attribute: only the
    // value is left out.
    EXPECT_NE(text.find("<Password UIH=\"1\" UID=\"0\" UIG=\"0\" lbENU=\"Password\" dt=\"KString\"/>"), std::string::npos);
    EXPECT_EQ(text.find("COLLAPSE"), std::string::npos);

    // Reads the file into an object that was not given the Fbx rows here. Dropping the option with
    // the space in its name is what keeps the file well-formed for this step.
    FbxIOSettings* other = NewSettings();
    EXPECT_TRUE(other->ReadPresetFile(path.c_str()));

    // Reading never expands entities nor loads external documents.
    folder.Write("secret.txt", "leaked");
    folder.Write("xxe.xml", Preset("<!DOCTYPE Import [<!ENTITY x SYSTEM \"file://" + folder.Path("secret.txt") +
                                   "\">]>\n<Import><PlugInGrp><PresetSelected dt=\"KString\" v=\"&x;\"/></PlugInGrp></Import>"));
    // The result is ignored on purpose of the check: refusing the file and reading it without the
    // entity's content are both acceptable, as long as the text of secret.txt does not end up in
    // the option.
    settings->ReadPresetFile(folder.Path("xxe.xml").c_str());
    EXPECT_EQ(std::string(settings->GetString("Import|PlugInGrp|PresetSelected", "").CStr()).find("leaked"),
              std::string::npos);
}

// Feeds small hand-written documents to one settings object and checks what each read changed.
// State carries over from read to read, so an expectation can rely on a value that an earlier
// document left behind.
TEST_F(IOSettingsTest, PresetReading)
{
    ScratchFolder folder;
    FbxIOSettings* settings = NewSettings();
    // Every call writes the body under the same file name and reads it at once, returning the
    // result of the read.
    auto read = [&](const std::string& body) {
        folder.Write("in.xml", Preset(body));
        return settings->ReadPresetFile(folder.Path("in.xml").c_str());
    };
    const char* cache = "Import|AdvOptGrp|Cache|CacheSize";

    // Import is a child of the root, so it may be the document element itself. The next read wraps
    // the same path in IOSRoot and must reach the same option.
    EXPECT_TRUE(read("<Import><AdvOptGrp><Cache><CacheSize dt=\"Integer\" v=\"16\"/></Cache></AdvOptGrp></Import>"));
    EXPECT_EQ(settings->GetInt(cache, -1), 16);
    EXPECT_TRUE(read("<IOSRoot><Import><AdvOptGrp><Cache><CacheSize v=\" +21abc\"/></Cache></AdvOptGrp></Import></IOSRoot>"));
    EXPECT_EQ(settings->GetInt(cache, -1), 21); // no "dt": the text, which the option converts
    EXPECT_TRUE(read("<Import><AdvOptGrp><Cache><CacheSize dt=\"Integer\" v=\" -7x\" min=\"-10\" max=\"99\"/></Cache>"
                     "</AdvOptGrp></Import>"));
    // Leading blanks and a sign are accepted and parsing stops at the first non-digit, so " -7x"
    // gives -7. The min and max attributes replace the option's limits in the same read.
    EXPECT_EQ(settings->GetInt(cache, -1), -7);
    EXPECT_EQ(settings->FindOption(cache).GetMaxLimit(), 99.0);

    // A document element that is not a child of the root changes nothing but reads fine.
    EXPECT_TRUE(read("<UnitsGrp><UnitsScale dt=\"Number\" v=\"3\"/></UnitsGrp>"));
    // The value 3 in the file must not arrive, so the scale is still 1.
    EXPECT_EQ(settings->GetDouble("Import|AdvOptGrp|UnitsGrp|UnitsScale", 0.0), 1.0);

    // Names are case-sensitive; unknown elements are skipped with their sub-tree.
    EXPECT_TRUE(read("<Import><includeGrp><Audio dt=\"Bool\" v=\"0\"/></includeGrp>"
                     "<Nothing><IncludeGrp><Audio dt=\"Bool\" v=\"0\"/></IncludeGrp></Nothing>"
                     "<IncludeGrp><Audio UIH=\"true\" UIBG=\"0\" dt=\"Bool\" v=\"0\" lbENU=\"Sound\"/></IncludeGrp></Import>"));
    // All three Audio elements carry v="0", so the value alone would not tell which one was
    // applied. The label "Sound" appears only on the third, the one with the correct path.
    FbxPropertyRef audio = settings->FindOption("Import|IncludeGrp|Audio");
    EXPECT_FALSE(settings->GetBool("Import|IncludeGrp|Audio", true));
    // UIH="true" does not set the flag. UIH="1" does, as the read further down shows.
    EXPECT_FALSE(audio.GetFlag(FbxOptionFlags::Hidden));
    EXPECT_FALSE(audio.GetFlag(FbxOptionFlags::Switch));
    EXPECT_STREQ(FbxIOSettings::OptionInfo(audio)->labels.GetStringAt(0), "Sound");
    EXPECT_TRUE(read("<Import><IncludeGrp><Audio UIH=\"1\"/></IncludeGrp></Import>"));
    EXPECT_TRUE(audio.GetFlag(FbxOptionFlags::Hidden));
    EXPECT_FALSE(settings->GetBool("Import|IncludeGrp|Audio", true)); // no "v": value kept

    // Enumerations: items added unless present (ignoring case), then the index, then the text.
    const char* merge = "Import|IncludeGrp|MergeMode";
    EXPECT_TRUE(read("<Import><IncludeGrp><MergeMode dt=\"Enum\" enumItem_0=\"Other\"/></IncludeGrp></Import>"));
    EXPECT_EQ(settings->FindOption(merge).GetEnumCount(), 3); // no "v": nothing changes
    // Traced from three items: ADD matches "Add" and is skipped, "Second" becomes index 3, and
    // "Gap" is not reached because enumItem_2 is missing. The index is first set to 0, then
    // enumSelected moves it to "Second". The items are looked up by number, so their order in the
    // element does not matter.
    EXPECT_TRUE(read("<Import><IncludeGrp><MergeMode dt=\"Enum\" v=\"0\" enumItem_1=\"Second\" enumItem_0=\"ADD\" "
                     "enumItem_3=\"Gap\" enumSelected=\"Second\"/></IncludeGrp></Import>"));
    EXPECT_EQ(settings->FindOption(merge).GetEnumCount(), 4);
    EXPECT_EQ(settings->GetEnumText(merge, ""), FbxText("Second"));
    EXPECT_EQ(settings->FindEnumText(merge, "Gap"), -1);

    // Time values as time codes.
    FbxPropertyRef time;
    // Creates an option of type Time for this test, as the text form of a time value has to
    // survive the trip through the file.
    settings->CreateOption(time, settings->FindOption("Import|FBXExtentionsSDK"), "Start",
                           FbxIOSettings::OptionDataType("Time"), "Start");
    FbxTimeValue second;
    second.SetSecondDouble(1.0);
    settings->SetTime("Import|FBXExtentionsSDK|Start", second);
    std::string timed = folder.Path("time.xml");
    ASSERT_TRUE(settings->WriteOptionPresetFile(timed.c_str(), "Import|FBXExtentionsSDK"));
    // Set to zero after writing, so a result of one second can only come from the file.
    settings->SetTime("Import|FBXExtentionsSDK|Start", FbxTimeValue(0));
    ASSERT_TRUE(settings->ReadPresetFile(timed.c_str()));
    EXPECT_EQ(settings->GetTime("Import|FBXExtentionsSDK|Start", FbxTimeValue(0)), second);

    // Failures leave the settings as they were.
    int32_t before = settings->GetInt(cache, -1);
    EXPECT_FALSE(settings->ReadPresetFile(folder.Path("absent.xml").c_str()));
    folder.Write("bad.xml", "<Import><AdvOptGrp>");
    EXPECT_FALSE(settings->ReadPresetFile(folder.Path("bad.xml").c_str()));
    folder.Write("empty.xml", "");
    EXPECT_FALSE(settings->ReadPresetFile(folder.Path("empty.xml").c_str()));
    EXPECT_FALSE(settings->ReadPresetFile(""));
    EXPECT_EQ(settings->GetInt(cache, -1), before);
}

// Checks enumeration items at scale, then the handling of indexes at and beyond both ends of the
// list.
TEST_F(IOSettingsTest, PresetEnumItemsInOrderAndIndexesOnlyInsideTheList)
{
    ScratchFolder folder;
    const char* merge = "Import|IncludeGrp|MergeMode";
    // Copies the option's current item texts in index order.
    auto items = [](FbxIOSettings* settings, const char* path) {
        std::vector<std::string> out;
        FbxPropertyRef option = settings->FindOption(path);
        for (int32_t i = 0; i < option.GetEnumCount(); ++i)
            out.emplace_back(option.GetEnumValue(i));
        return out;
    };

    // Many items: each new one (ignoring case) is appended once, in index order.
    FbxIOSettings* settings = NewSettings();
    std::vector<std::string> expected = items(settings, merge);
    ASSERT_FALSE(expected.empty());
    // Index 2 lies within the original list. New items are appended behind it, so the selection
    // must still be 2 after the read.
    std::string body = "<Import><IncludeGrp><MergeMode dt=\"Enum\" v=\"2\"";
    constexpr int kItems = 3000;
    // Builds numbers 0 to 2999. Number 2 is "ITEM_0", which repeats number 0, and number 5 is
    // "ITEM_3", so 2000 of the 3000 are new and go into the expected list.
    for (int i = 0; i < kItems; ++i) {
        // Every third item repeats an earlier one in other letters.
        std::string item = i % 3 == 2 ? "ITEM_" + std::to_string(i - 2) : "item_" + std::to_string(i);
        body += " enumItem_" + std::to_string(i) + "=\"" + item + "\"";
        if (i % 3 != 2)
            expected.push_back(item);
    }
    // An item already present in other letters is not added again.
    std::string upper = expected[0];
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Uses number 3000, directly after the last one, because a gap in the numbering would end the
    // reading of items before this one.
    body += " enumItem_" + std::to_string(kItems) + "=\"" + upper + "\"/></IncludeGrp></Import>";
    folder.Write("many.xml", Preset(body));
    ASSERT_TRUE(settings->ReadPresetFile(folder.Path("many.xml").c_str()));
    std::vector<std::string> got = items(settings, merge);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(settings->FindOption(merge).GetInteger(), 2);

    // An index outside the list is refused (the option keeps 0), so what is read writes back
    // and reads again as the same value.
    for (const char* v : {"-1", "-2147483648", "3", "2147483647", "1"}) {
        SCOPED_TRACE(v);
        // A new object for each value, so one case cannot influence the next. The values are one
        // below the list, one past its end, both 32-bit extremes, and a valid index.
        FbxIOSettings* first = NewSettings();
        folder.Write("enum.xml", Preset(std::string("<Import><IncludeGrp><MergeMode dt=\"Enum\" v=\"") + v +
                                        "\"/></IncludeGrp></Import>"));
        ASSERT_TRUE(first->ReadPresetFile(folder.Path("enum.xml").c_str()));
        const int32_t count = first->FindOption(merge).GetEnumCount();
        ASSERT_EQ(count, 3);
        const int32_t index = std::atoi(v);
        const int32_t read = first->FindOption(merge).GetInteger();
        // With three items, "3" is refused and gives 0, while "1" is inside the list and is kept.
        EXPECT_EQ(read, index >= 0 && index < count ? index : 0);
        ASSERT_TRUE(first->WritePresetFile(folder.Path("again.xml").c_str()));
        FbxIOSettings* second = NewSettings();
        // Starts at 2, which is neither of the possible results 0 and 1, so a match proves that
        // the second file set the value.
        second->SetInt(merge, 2);
        ASSERT_TRUE(second->ReadPresetFile(folder.Path("again.xml").c_str()));
        EXPECT_EQ(second->FindOption(merge).GetInteger(), read);
    }
}

// Covers how the documents folder is chosen, presets stored by folder and file name below it, and
// the small helpers for XML nodes.
TEST_F(IOSettingsTest, DocumentsFolderAndXmlHelpers)
{
    ScratchFolder folder;
    {
        // The braces limit both overrides to this block. XDG_DOCUMENTS_DIR is removed so that the
        // lookup has to use HOME.
        EnvironmentOverride xdg("XDG_DOCUMENTS_DIR", nullptr);
        EnvironmentOverride home("HOME", folder.Path().c_str());
        EXPECT_EQ(FbxIOSettings::UserDocumentsFolder(), FbxText(folder.Path().c_str()));
        // HOME itself is the answer while it has no Documents folder; once that folder exists, the
        // same call returns it.
        std::filesystem::create_directory(folder.Path("Documents"));
        EXPECT_EQ(FbxIOSettings::UserDocumentsFolder(), FbxText(folder.Path("Documents").c_str()));
    }
    {
        EnvironmentOverride xdg("XDG_DOCUMENTS_DIR", folder.Path().c_str());
        EXPECT_EQ(FbxIOSettings::UserDocumentsFolder(), FbxText(folder.Path().c_str()));
        std::filesystem::create_directory(folder.Path("presets"));
        // The result has two slashes before the file name, which POSIX paths treat as one, so the
        // write below still lands in the folder just created.
        EXPECT_EQ(FbxIOSettingsPresetPath("/presets", "a.xml"), FbxText((folder.Path() + "/presets//a.xml").c_str()));
        FbxIOSettings* settings = NewSettings();
        settings->SetInt("Import|PlugInGrp|PlugInUIWidth", 321);
        EXPECT_TRUE(settings->WriteDocumentsPreset("/presets", "a.xml", "Import|PlugInGrp"));
        // Overwrites the saved 321, so reading it again proves that the file was found and
        // applied.
        settings->SetInt("Import|PlugInGrp|PlugInUIWidth", 1);
        EXPECT_TRUE(settings->ReadDocumentsPreset("/presets", "a.xml"));
        EXPECT_EQ(settings->GetInt("Import|PlugInGrp|PlugInUIWidth", -1), 321);
    }
    EXPECT_FALSE(FbxIOSettings::MachineKeyExists("SOFTWARE\\Anything"));

    xmlDocPtr document = FbxXml()->NewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr root = FbxXml()->NewNode(nullptr, reinterpret_cast<const xmlChar*>("Root"));
    // From here the document owns the root and whatever is attached to it, so the single FreeDoc
    // at the end releases the tree.
    FbxXml()->DocSetRootElement(document, root);
    EXPECT_NE(FbxIOSettings::AddAttribute(root, "name", "v"), nullptr);
    // A name with a blank is not a valid XML name; the helpers refuse it with null for attributes
    // and, below, for child elements.
    EXPECT_EQ(FbxIOSettings::AddAttribute(root, "two words", "v"), nullptr);
    xmlNodePtr child = FbxIOSettings::AddTextChild(root, "Child", "a < b");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(FbxIOSettings::AddTextChild(root, "Bad child", "x"), nullptr);
    // The text comes back unescaped, as a separate block that the caller releases with FbxMemFree;
    // freeing the document does not cover it.
    char* text = FbxIOSettings::ElementText(child);
    EXPECT_STREQ(text, "a < b");
    FbxMemFree(text);
    EXPECT_EQ(FbxIOSettings::ElementText(root), nullptr); // first child is an element
    char* value = FbxIOSettings::PresetAttribute(root, "name");
    EXPECT_STREQ(value, "v");
    FbxMemFree(value);
    EXPECT_EQ(FbxIOSettings::PresetAttribute(root, "missing"), nullptr);
    // A null node is accepted and treated like a missing attribute.
    EXPECT_EQ(FbxIOSettings::PresetAttribute(nullptr, "name"), nullptr);
    EXPECT_NE(FbxIOSettings::FindAttributeNode(root, "name"), nullptr);
    EXPECT_EQ(FbxIOSettings::FindAttributeNode(root, "na me"), nullptr);
    FbxXml()->FreeDoc(document);
}
