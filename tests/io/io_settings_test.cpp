/*
 * Checks the settings tree itself: the options a new object holds, how paths resolve, typed
 * access, enumerations, labels, flags, independence of objects and the motion base records.
 * DumpSettings turns a live tree into text, ExpectedListing adapts a stored reference listing to
 * the same form, and ExpectSameLines compares the two line by line. Format groups join a tree
 * through a hook that must be set before the object is made. The last test works without the
 * fixture and runs against a real manager.
 */
#include "io/io_settings.h"

#include "io/io_settings_test_env.h"
#include "manager/manager.h"

#include "io/option_listing.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These three arrays are parallel: the same index describes the same writer in each.
// ExpectedListing puts the same texts into the reference listing, so a change here reaches both
// sides of the comparison.
const char* const kWriterVersions[] = {"FBX201900", "FBX201800", "FBX201600"};
const char* const kWriterLabels[] = {"FBX 2019", "FBX 2018", "FBX 2016"};
const char* const kWriterDescriptions[] = {"For 2019", "For 2018", "For 2016"};

// Adds the FBX reader's and writers' option groups the way their option callbacks do.
void AddFbxFormatGroups(FbxIOSettings& settings)
{
    FbxOptionRowItems items{kWriterVersions, kWriterLabels, kWriterDescriptions};
    settings.AddOptionRows(FbxFbxFormatOptionRows(FbxOptionSide::Import), items);
    settings.AddOptionRows(FbxFbxFormatOptionRows(FbxOptionSide::Export), items);
}

// One option in the reference listing's format, from the live tree.
std::string Describe(const FbxPropertyRef& option)
{
    // Builds one line from left to right: kind and path, type, value, label, flags, then items and
    // limits where present. The separators and their order must match the reference file, since
    // whole lines are compared.
    uint32_t flags = option.GetFlags();
    bool group = (flags & FbxOptionFlags::Group) != 0;
    // A parent with id 0 is the root, so this marks Import and Export. The kind is tested for
    // "top" before "group", so a top option that is also a group prints as "top".
    bool top = option.GetParent().GetId() == 0;
    std::string type = option.GetDataType().GetName();
    std::string line = top ? "top" : group ? "group" : "option";
    line += " " + std::string(option.GetHierarchicalName().CStr()) + " ; " + type + " ; ";
    if (group) {
        // Groups print "none" whatever value they hold, as the listing gives them no value.
        line += "none";
    } else {
        // Chosen by value type, not by the type name printed above. The two can differ: an option
        // of type Presets prints a plain number. A value type without its own case prints "?",
        // which makes the comparison fail visibly.
        switch (option.GetValueType()) {
        case FbxValueType::Bool: line += option.GetBool() ? "true" : "false"; break;
        case FbxValueType::Integer:
        case FbxValueType::Enum: line += std::to_string(option.GetInteger()); break;
        case FbxValueType::Number: line += DoubleText(option.GetDouble()); break;
        case FbxValueType::KString: line += "\"" + std::string(option.GetString().CStr()) + "\""; break;
        default: line += "?"; break;
        }
    }
    // The Group bit is masked out because the first word of the line already tells groups apart.
    line += " ; \"" + std::string(option.GetLabel().CStr()) + "\" ; " + FlagsText(flags & ~FbxOptionFlags::Group, false);
    // Items are listed for any option that has them. An option of type Enum without items is
    // marked as such, so an enumeration that lost its items does not look like a plain option.
    int32_t count = option.GetEnumCount();
    if (count > 0) {
        line += " ; items";
        for (int32_t i = 0; i < count; ++i)
            line += " \"" + std::string(option.GetEnumValue(i)) + "\"";
    } else if (type == "Enum") {
        line += " ; no items";
    }
    // One limit is enough for this part to appear; the side without a limit is written as "none".
    if (option.HasMinLimit() || option.HasMaxLimit()) {
        line += " ; limits " + (option.HasMinLimit() ? DoubleText(option.GetMinLimit()) : std::string("none")) + ".." +
                (option.HasMaxLimit() ? DoubleText(option.GetMaxLimit()) : std::string("none"));
    }
    return line;
}

// Appends the options below the given one, parents before children and siblings in tree order. A
// path in skip drops that option together with everything under it, because the recursion is never
// entered.
void Dump(const FbxPropertyRef& option, const std::vector<std::string>& skip, std::string& out)
{
    for (FbxPropertyRef child = option.FirstChild(); child.IsValid(); child = child.NextSibling()) {
        std::string path = child.GetHierarchicalName().CStr();
        bool skipped = false;
        // Compares full paths, so an option elsewhere with the same last name is not dropped.
        for (const std::string& s : skip)
            skipped = skipped || s == path;
        if (skipped)
            continue;
        out += Describe(child) + "\n";
        Dump(child, skip, out);
    }
}

// Produces the sections in the order of the reference listing: the import side, the export side,
// then the FBX reader and writer groups.
std::string DumpSettings(FbxIOSettings& settings)
{
    const char* readerGroup = "Import|AdvOptGrp|FileFormat|Fbx";
    const char* writerGroup = "Export|AdvOptGrp|Fbx";
    std::string out;
    // The format groups are left out of the two main sections because they get sections of their
    // own below; without this they would appear twice.
    std::vector<std::string> skip{readerGroup, writerGroup};
    for (const char* side : {"Import", "Export"}) {
        out += std::string("# ") + side + "\n";
        FbxPropertyRef top = settings.FindOption(side);
        out += Describe(top) + "\n";
        Dump(top, skip, out);
    }
    // In a tree without format groups the lookup gives an invalid reference and the section is
    // omitted, heading included.
    if (FbxPropertyRef reader = settings.FindOption(readerGroup); reader.IsValid()) {
        out += "# Import FBX reader\n" + Describe(reader) + "\n";
        Dump(reader, {}, out);
    }
    if (FbxPropertyRef writer = settings.FindOption(writerGroup); writer.IsValid()) {
        out += "# Export FBX writers\n" + Describe(writer) + "\n";
        Dump(writer, {}, out);
    }
    return out;
}

// Puts each text in quotes with a single blank between them, for example "FBX 2019" "FBX 2018"
// "FBX 2016", the same form Describe gives to items.
std::string Quoted(const char* const* texts, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += std::string(i ? " " : "") + "\"" + texts[i] + "\"";
    return out;
}

// The reference listing describes creation; a live tree shows state: a value given later is
// the value, an option made without a value holds its type's initial value, and the writers'
// items are the ones this test hands in.
std::string ExpectedListing(bool withFormatGroups)
{
    // If the file cannot be opened, the loop ends at once and the result is empty; ExpectSameLines
    // then reports the first line of the live tree as extra.
    std::ifstream file(FBX_TEST_FIXTURES "/default_option_tree.txt", std::ios::binary);
    std::string line, out;
    bool formatSection = false;
    while (std::getline(file, line)) {
        // A heading decides for all lines up to the next heading: "# Import FBX reader" opens a
        // format section, "# Import" does not. The heading itself is skipped along with its
        // section.
        if (line.rfind("# ", 0) == 0)
            formatSection = line.find("FBX") != std::string::npos;
        if (formatSection && !withFormatGroups)
            continue;
        // Replaces the first occurrence in the current line, and leaves the line alone if the text
        // is not there.
        auto replace = [&line](const std::string& from, const std::string& to) {
            if (size_t at = line.find(from); at != std::string::npos)
                line.replace(at, from.size(), to);
        };
        replace(" ; later ", " ; ");
        // Restricted to option lines, since groups must keep their "none".
        if (line.rfind("option ", 0) == 0) {
            // The type name is part of each search text, so "none" is replaced only for these
            // three types: a Presets option then shows 0, the two others an empty quoted string,
            // as Describe prints them.
            static constexpr struct {
                const char* type;
                const char* initial;
            } kInitial[] = {{" ; Presets ; none ; ", " ; Presets ; 0 ; "},
                            {" ; Statistics ; none ; ", " ; Statistics ; \"\" ; "},
                            {" ; TextLine ; none ; ", " ; TextLine ; \"\" ; "}};
            for (const auto& entry : kInitial)
                replace(entry.type, entry.initial);
        }
        // Placeholders in the listing are filled from the same arrays that AddFbxFormatGroups
        // hands in.
        replace("<writer versions>", Quoted(kWriterVersions, 3));
        replace("<writer labels>", Quoted(kWriterLabels, 3));
        replace("<writer descriptions>", Quoted(kWriterDescriptions, 3));
        out += line + "\n";
    }
    return out;
}

// Stops at the first difference, since one missing line would make every later line differ too. A
// failed ASSERT leaves only this helper, so the calling test goes on with its next statement.
void ExpectSameLines(const std::string& actual, const std::string& expected)
{
    std::istringstream a(actual), e(expected);
    std::string lineA, lineE;
    int number = 0;
    while (std::getline(e, lineE)) {
        ++number;
        ASSERT_TRUE(std::getline(a, lineA)) << "missing line " << number << ": " << lineE;
        ASSERT_EQ(lineA, lineE) << "line " << number;
    }
    // The expected text is used up here, so anything still left in the actual text is an option
    // the listing does not know.
    EXPECT_FALSE(std::getline(a, lineA)) << "extra line: " << lineA;
}

// Counts everything below the root, without the root itself; used to show that failed writes
// create nothing.
int CountOptions(FbxIOSettings& settings)
{
    int count = 0;
    const FbxPropertyRef& root = settings.RootProperty();
    for (FbxPropertyRef p = root.FirstDescendant(); p.IsValid(); p = root.NextDescendant(p))
        ++count;
    return count;
}

} // namespace

// Compares a whole new tree with the reference listing, without its format sections.
TEST_F(IOSettingsTest, FreshTreeMatchesReferenceListing)
{
    FbxIOSettings* settings = NewSettings();
    ASSERT_NE(settings, nullptr);
    ExpectSameLines(DumpSettings(*settings), ExpectedListing(false));
    // Format groups come only from registered readers and writers.
    EXPECT_FALSE(settings->FindOption("Import|AdvOptGrp|FileFormat|Fbx").IsValid());
    EXPECT_TRUE(settings->RootProperty().GetFlag(FbxOptionFlags::Group | FbxOptionFlags::Hidden));
    EXPECT_TRUE(settings->TestFlags(FbxSystemObjectFlag));
}

TEST_F(IOSettingsTest, RegisteredFormatGroupsJoinTheTree)
{
    // Set before NewSettings, which then returns a tree that already holds the groups; nothing is
    // added to the object afterwards.
    FbxSetIOSettingsOptionsHook(&AddFbxFormatGroups);
    FbxIOSettings* settings = NewSettings();
    ASSERT_NE(settings, nullptr);
    ExpectSameLines(DumpSettings(*settings), ExpectedListing(true));
    EXPECT_TRUE(settings->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Material", false));
}

// Covers paths from the root, with and without the "IOSRoot" prefix, paths relative to an option,
// malformed paths and very long ones.
TEST_F(IOSettingsTest, PathResolution)
{
    FbxIOSettings* settings = NewSettings("Settings"); // the "IOSRoot" prefix holds whatever the name
    FbxPropertyRef import = settings->FindOption("Import");
    ASSERT_TRUE(import.IsValid());
    EXPECT_EQ(settings->FindOption("IOSRoot"), settings->RootProperty());
    EXPECT_EQ(settings->FindOption("IOSRoot|Import"), import);
    // The same option reached in two ways: from the root by its full path, and from Import by the
    // rest of it.
    EXPECT_EQ(settings->FindOption("IOSRoot|Import|AdvOptGrp|Cache|CacheSize"),
              settings->FindChildOption(import, "AdvOptGrp|Cache|CacheSize"));
    // Wrong case, empty components at either end or in the middle, a repeated root name, the
    // object's own name, a stray blank and a prefix without its separator must each fail instead
    // of resolving to something close.
    for (const char* absent : {"import", "Import|", "IOSRoot|", "", "|Import", "Import||IncludeGrp", "IOSRoot|IOSRoot",
                               "Settings", "Import|IncludeGrp|animation", "Import |IncludeGrp", "IOSRootImport"}) {
        EXPECT_FALSE(settings->FindOption(absent).IsValid()) << '"' << absent << '"';
    }
    EXPECT_FALSE(settings->FindOption(nullptr).IsValid());
    // The root prefix is accepted only when searching from the root, not below another option.
    EXPECT_FALSE(settings->FindChildOption(import, "IOSRoot|AdvOptGrp").IsValid());

    // Long paths: a deep chain resolves, a path of a million components ends at the first miss.
    FbxPropertyRef parent = settings->FindOption("Import|FBXExtentionsSDK");
    // The path text grows along with the chain of 300 nested groups, so the final lookup must
    // arrive at the group created last.
    std::string path = "Import|FBXExtentionsSDK";
    for (int i = 0; i < 300; ++i) {
        std::string name = "level" + std::to_string(i);
        FbxPropertyRef child;
        settings->CreateGroup(child, parent, name.c_str(), FbxIOSettings::OptionDataType("KString"), "");
        ASSERT_TRUE(child.IsValid());
        parent = child;
        path += "|" + name;
    }
    EXPECT_EQ(settings->FindOption(path.c_str()), parent);
    // Import has no child "x", so the search can end at the second component although the text is
    // about two million characters long.
    std::string huge = "Import";
    for (int i = 0; i < 1000000; ++i)
        huge += "|x";
    EXPECT_FALSE(settings->FindOption(huge.c_str()).IsValid());
    std::string longName(100000, 'n');
    EXPECT_FALSE(settings->FindOption(("Import|" + longName).c_str()).IsValid());
}

// Reads pass a default that differs from the expected value, so a lookup that silently fell back
// to the default would fail the check.
TEST_F(IOSettingsTest, TypedReadsAndWrites)
{
    FbxIOSettings* settings = NewSettings();
    const char* cache = "Import|AdvOptGrp|Cache|CacheSize";
    EXPECT_EQ(settings->GetInt(cache, -1), 8);
    EXPECT_EQ(settings->GetInt("Export|AdvOptGrp|Cache|CacheSize", -1), 8);
    EXPECT_FALSE(settings->GetBool("Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", true));
    // An existing option with empty text returns that empty text; the default "x" is for missing
    // options.
    EXPECT_EQ(settings->GetString("Import|IncludeGrp|EmbedTexture|ExtractFolder", "x"), FbxText(""));
    EXPECT_EQ(settings->GetDouble("Import|AdvOptGrp|UnitsGrp|UnitsScale", 0.0), 1.0);
    EXPECT_EQ(settings->GetString("Import|FirstTimeRunNotice|FirstTimeRunNotice", ""), FbxText("*** Welcome! ***"));

    EXPECT_TRUE(settings->SetInt(cache, 16));
    EXPECT_EQ(settings->GetInt(cache, -1), 16);
    EXPECT_TRUE(settings->SetBool("Import|IncludeGrp|Animation", false));
    EXPECT_FALSE(settings->GetBool("Import|IncludeGrp|Animation", true));
    EXPECT_TRUE(settings->SetDouble("Import|AdvOptGrp|UnitsGrp|MasterScale", 2.5));
    EXPECT_EQ(settings->GetDouble("Import|AdvOptGrp|UnitsGrp|MasterScale", 0.0), 2.5);
    settings->SetString("Import|PlugInGrp|PresetSelected", "mine");
    EXPECT_EQ(settings->GetString("Import|PlugInGrp|PresetSelected", ""), FbxText("mine"));

    // Reads of another type convert.
    EXPECT_EQ(settings->GetDouble(cache, 0.0), 16.0);
    // The stored 2.5 reads as 2, and below, the cache size of 16 reads as true because it is not
    // zero.
    EXPECT_EQ(settings->GetInt("Import|AdvOptGrp|UnitsGrp|MasterScale", 0), 2);
    EXPECT_TRUE(settings->GetBool(cache, false));

    // Time values on an option of that type.
    FbxPropertyRef time;
    settings->CreateOption(time, settings->FindOption("Import|FBXExtentionsSDK"), "Start",
                           FbxIOSettings::OptionDataType("Time"), "Start");
    ASSERT_TRUE(time.IsValid());
    // Created without a value, the option reads as time zero and not as the default of 5, because
    // it exists.
    EXPECT_EQ(settings->GetTime("Import|FBXExtentionsSDK|Start", FbxTimeValue(5)), FbxTimeValue(0));
    EXPECT_TRUE(settings->SetTime("Import|FBXExtentionsSDK|Start", FbxTimeValue(123456)));
    EXPECT_EQ(settings->GetTime("Import|FBXExtentionsSDK|Start", FbxTimeValue(5)), FbxTimeValue(123456));

    // Missing options: defaults back, writes refused, nothing created.
    int before = CountOptions(*settings);
    // Every setter and getter is tried on this one absent path. The option count, taken before, is
    // compared after the writes, which shows that a failed write does not add the option.
    const char* missing = "Import|IncludeGrp|NoSuchOption";
    EXPECT_FALSE(settings->SetBool(missing, false));
    EXPECT_FALSE(settings->SetInt(missing, 1));
    EXPECT_FALSE(settings->SetDouble(missing, 1.0));
    EXPECT_FALSE(settings->SetTime(missing, FbxTimeValue(1)));
    EXPECT_FALSE(settings->SetEnumIndex(missing, 1));
    EXPECT_FALSE(settings->SetOptionFlag(missing, FbxOptionFlags::Hidden, true));
    EXPECT_FALSE(settings->ClearEnum(missing));
    settings->SetString(missing, "x");
    settings->SelectEnumText(missing, "x");
    settings->RemoveEnumText(missing, "x");
    EXPECT_EQ(CountOptions(*settings), before);
    EXPECT_TRUE(settings->GetBool(missing, true));
    EXPECT_EQ(settings->GetInt(missing, 42), 42);
    EXPECT_EQ(settings->GetDouble(missing, 0.5), 0.5);
    EXPECT_EQ(settings->GetTime(missing, FbxTimeValue(7)), FbxTimeValue(7));
    EXPECT_EQ(settings->GetString(missing, "dflt"), FbxText("dflt"));
    EXPECT_EQ(settings->GetEnumIndex(missing, -3), -3);
    EXPECT_EQ(settings->GetEnumText(missing, "dflt"), FbxText("dflt"));
    // No default can be passed here; -1 means not found, whether the option or just the item is
    // missing.
    EXPECT_EQ(settings->FindEnumText(missing, "Add"), -1);
}

// Follows selection, out-of-range indexes and removal of items on the merge mode and the units,
// with each step building on the state left by the one before.
TEST_F(IOSettingsTest, Enumerations)
{
    FbxIOSettings* settings = NewSettings();
    const char* merge = "Import|IncludeGrp|MergeMode";
    EXPECT_EQ(settings->GetEnumText(merge, ""), FbxText("Add and update animation"));
    // An enumeration without a selected item gives the default back.
    EXPECT_EQ(settings->GetEnumText("Import|IncludeGrp|Animation|ExtraGrp|Take", "none"), FbxText("none"));
    EXPECT_EQ(settings->FindOption("Import|AdvOptGrp|UnitsGrp|UnitsSelector").GetEnumCount(), 9);
    EXPECT_EQ(settings->FindOption("Export|AdvOptGrp|UnitsGrp|UnitsSelector").GetEnumCount(), 0);

    // Case: FindEnumText is byte for byte, selection and removal ignore case.
    EXPECT_EQ(settings->FindEnumText(merge, "Update animation"), 2);
    EXPECT_EQ(settings->FindEnumText(merge, "update animation"), -1);
    // The capitals still select index 2, although the byte-for-byte search above fails on a single
    // letter of different case.
    settings->SelectEnumText(merge, "UPDATE ANIMATION");
    EXPECT_EQ(settings->GetEnumIndex(merge, -1), 2);
    EXPECT_TRUE(FbxIOSettings::HasEnumText(settings->FindOption(merge), "add"));

    // An index beyond the items is stored; its text is empty.
    EXPECT_TRUE(settings->SetEnumIndex(merge, 7));
    // A stored index past the end and a negative one are told apart: 7 gives empty text, while -1
    // below gives the caller's default.
    EXPECT_EQ(settings->GetEnumIndex(merge, -1), 7);
    EXPECT_EQ(settings->GetEnumText(merge, "dflt"), FbxText(""));
    EXPECT_TRUE(settings->SetEnumIndex(merge, -1));
    EXPECT_EQ(settings->GetEnumText(merge, "dflt"), FbxText("dflt"));

    // Removal keeps the selected item selected; removing the selected one selects item 0.
    const char* units = "Import|AdvOptGrp|UnitsGrp|UnitsSelector";
    settings->SelectEnumText(units, "Feet");
    // An item other than the selected one goes away, again found without regard to case. The check
    // is on the text, because the index of "Feet" may shift when an earlier item is removed.
    settings->RemoveEnumText(units, "centimeters");
    EXPECT_EQ(settings->GetEnumText(units, ""), FbxText("Feet"));
    settings->RemoveEnumText(units, "Yards"); // after the selection: no change
    EXPECT_EQ(settings->GetEnumText(units, ""), FbxText("Feet"));
    settings->RemoveEnumText(units, "FEET");
    EXPECT_EQ(settings->GetEnumIndex(units, -1), 0);
    EXPECT_EQ(settings->GetEnumText(units, ""), FbxText("Millimeters"));
    settings->RemoveEnumText(units, "Parsecs"); // not an item
    // Of nine units, centimeters, yards and feet are gone, which leaves six; the unknown "Parsecs"
    // changed nothing.
    EXPECT_EQ(settings->FindOption(units).GetEnumCount(), 6);

    // Selects an item that is not the first, so the index of 0 after clearing shows that the
    // selection was reset along with the items.
    settings->SelectEnumText(units, "Miles");
    EXPECT_TRUE(settings->ClearEnum(units));
    EXPECT_EQ(settings->FindOption(units).GetEnumCount(), 0);
    EXPECT_EQ(settings->GetEnumIndex(units, -1), 0);
}

// Creating an option that already exists must return the same option with its creation state
// restored, not a second one with the same name.
TEST_F(IOSettingsTest, CreationReusesAndRestoresDefaults)
{
    FbxIOSettings* settings = NewSettings();
    FbxPropertyRef group = settings->FindOption("Import|AdvOptGrp|Cache");
    const char* cache = "Import|AdvOptGrp|Cache|CacheSize";
    // Value, label and the Hidden flag are all changed first, so each effect of the repeated
    // creation can be seen separately.
    settings->SetInt(cache, 99);
    FbxPropertyRef first = settings->FindOption(cache);
    FbxIOSettings::SetBaseLabel(first, "Renamed");
    settings->SetOptionFlag(cache, FbxOptionFlags::Hidden, false);

    int32_t eight = 8;
    FbxPropertyRef again;
    settings->CreateOption(again, group, "CacheSize", FbxIOSettings::OptionDataType("Integer"), "Cache size", &eight,
                           false, false, true);
    // The value goes from 99 back to 8 and Hidden is set again, but the label stays "Renamed": the
    // "Cache size" passed in does not replace the label of an existing option.
    EXPECT_EQ(again, first);
    EXPECT_EQ(settings->GetInt(cache, -1), 8);
    EXPECT_TRUE(again.GetFlag(FbxOptionFlags::Hidden));
    // A fresh info record whose base label is the property's label.
    EXPECT_EQ(settings->LocalizedLabel(again), FbxText("Renamed"));

    // A refused creation leaves the out reference invalid.
    FbxPropertyRef none;
    // An invalid parent is the reason for the refusal here.
    settings->CreateOption(none, FbxPropertyRef(), "X", FbxIOSettings::OptionDataType("Bool"), "X");
    EXPECT_FALSE(none.IsValid());
}

TEST_F(IOSettingsTest, LabelsFlagsAndDescriptions)
{
    FbxIOSettings* settings = NewSettings();
    FbxPropertyRef audio = settings->FindOption("Import|IncludeGrp|Audio");
    ManagerTextHolder* info = FbxIOSettings::OptionInfo(audio);
    ASSERT_NE(info, nullptr);
    // Labels are stored by language index, with the base label at 0. The language set below picks
    // index 2.
    EXPECT_EQ(info->labels.GetCount(), 7);
    EXPECT_STREQ(info->labels.GetStringAt(0), "Audio");
    settings->SetUILanguage(2);
    EXPECT_EQ(settings->LocalizedLabel(audio), FbxText("Audio")); // empty label 2 falls back
    info->labels.SetAt(2, "Son");
    EXPECT_EQ(settings->LocalizedLabel(audio), FbxText("Son"));
    // Changes the property's own label as well as the entry at index 0, which is why both are
    // checked, the second after switching back to language 0.
    FbxIOSettings::SetBaseLabel(audio, "Sound");
    EXPECT_EQ(audio.GetLabel(), FbxText("Sound"));
    settings->SetUILanguage(0);
    EXPECT_EQ(settings->LocalizedLabel(audio), FbxText("Sound"));

    FbxPropertyRef include = settings->FindOption("Export|IncludeGrp");
    // Hides the group with everything below it, so each descendant is checked.
    FbxIOSettings::SetVisibleRecursive(include, true, false);
    for (FbxPropertyRef p = include.FirstDescendant(); p.IsValid(); p = include.NextDescendant(p))
        EXPECT_TRUE(p.GetFlag(FbxOptionFlags::Hidden)) << p.GetHierarchicalName().CStr();
    // With the last argument true, the group becomes visible again but its child Audio stays
    // hidden, until its own flag is cleared.
    FbxIOSettings::SetVisibleRecursive(include, false, true);
    EXPECT_FALSE(include.GetFlag(FbxOptionFlags::Hidden));
    EXPECT_TRUE(settings->FindOption("Export|IncludeGrp|Audio").GetFlag(FbxOptionFlags::Hidden));
    EXPECT_TRUE(settings->SetOptionFlag("Export|IncludeGrp|Audio", FbxOptionFlags::Hidden, false));
    EXPECT_FALSE(settings->FindOption("Export|IncludeGrp|Audio").GetFlag(FbxOptionFlags::Hidden));

    EXPECT_STREQ(FbxIOSettings::MergeModeDescription(0), "Adds content to the scene.");
    EXPECT_STREQ(FbxIOSettings::MergeModeDescription(2), "Updates only animation on matching objects in the scene.");
    // The merge modes with a text end at 2; the next index gives an empty string, not null.
    EXPECT_STREQ(FbxIOSettings::MergeModeDescription(3), "");
}

// Two settings objects each own their options: edits and teardown of one never reach the other.
TEST_F(IOSettingsTest, ObjectsAreIndependent)
{
    FbxIOSettings* a = NewSettings();
    FbxIOSettings* b = NewSettings();
    ASSERT_TRUE(a && b);
    const char* units = "Import|AdvOptGrp|UnitsGrp|UnitsSelector";
    // Changes three kinds of state on one object, an item list, a label and a value, because each
    // of them could be shared by mistake.
    a->RemoveEnumText(units, "Miles");
    FbxIOSettings::SetBaseLabel(a->FindOption("Import|IncludeGrp|Audio"), "Sound");
    a->SetInt("Import|AdvOptGrp|Cache|CacheSize", 3);
    EXPECT_EQ(b->FindOption(units).GetEnumCount(), 9);
    EXPECT_EQ(b->LocalizedLabel(b->FindOption("Import|IncludeGrp|Audio")), FbxText("Audio"));
    EXPECT_EQ(b->GetInt("Import|AdvOptGrp|Cache|CacheSize", -1), 8);
    // Matching options in two trees must not share one info record, or a label set in one would
    // show in the other.
    EXPECT_NE(FbxIOSettings::OptionInfo(a->FindOption("Import")), FbxIOSettings::OptionInfo(b->FindOption("Import")));
    // From here the first object must not be used. The other one has to keep its labels, and an
    // object made afterwards must again start with all nine units.
    a->Dispose();
    EXPECT_EQ(b->LocalizedLabel(b->FindOption("Import")), FbxText("Import"));
    FbxIOSettings* c = NewSettings();
    EXPECT_EQ(c->FindOption(units).GetEnumCount(), 9);
    b->Dispose();
    EXPECT_EQ(c->GetInt("Import|AdvOptGrp|Cache|CacheSize", -1), 8);

    // A clone starts from its source's values.
    c->SetInt("Import|AdvOptGrp|Cache|CacheSize", 12);
    auto* clone = static_cast<FbxIOSettings*>(c->Clone(FbxCloneReference));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetInt("Import|AdvOptGrp|Cache|CacheSize", -1), 12);
    // The edit goes to the clone and the source still reads 12, so the clone took over the value
    // without staying tied to it.
    clone->SetInt("Import|AdvOptGrp|Cache|CacheSize", 1);
    EXPECT_EQ(c->GetInt("Import|AdvOptGrp|Cache|CacheSize", -1), 12);
}

// Runs the records first without their options in the tree, then with them, since writes succeed
// only in the second case.
TEST_F(IOSettingsTest, MotionBaseRecords)
{
    FbxIOSettings* settings = NewSettings();
    // A reference to a member of the settings object, so it is usable only as long as that object
    // lives.
    FbxMotionBaseOptions& import = settings->importMotionBase;
    EXPECT_EQ(import.Direction(), 0);
    EXPECT_EQ(settings->exportMotionBase.Direction(), 1);

    // Without the Motion_Base options writes fail and a held object is disposed of.
    FbxIOSettings* held = NewSettings("held");
    // The call reports failure, yet the record does take hold of the object. Init then disposes of
    // it, although false was passed, because that choice could not be stored.
    EXPECT_FALSE(import.SetSceneOwnership(held, false));
    import.Init(0);
    EXPECT_EQ(import.OwnedObject(), nullptr);
    // Only the pointer's value is looked up in live; the object is gone and must not be touched.
    EXPECT_EQ(live.count(held), 0u);
    EXPECT_FALSE(import.SetFrameRate(0, 25.0));

    FbxPropertyRef group, rate, owned;
    // The names and the place under FileFormat matter: the record finds these options by path, the
    // one that the read of the rate below spells out.
    settings->CreateGroup(group, settings->FindOption("Import|AdvOptGrp|FileFormat"), "Motion_Base",
                          FbxIOSettings::OptionDataType("KString"), "Motion Base");
    double zero = 0.0;
    settings->CreateOption(rate, group, "MotionFrameRate", FbxIOSettings::OptionDataType("Number"), "Rate", &zero);
    settings->CreateOption(owned, group, "MotionASFSceneOwned", FbxIOSettings::OptionDataType("Bool"), "Owned");
    ASSERT_TRUE(rate.IsValid() && owned.IsValid());

    EXPECT_TRUE(import.SetFrameRate(0, 25.0));
    EXPECT_EQ(settings->GetDouble("Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate", 0.0), 25.0);
    // At 25 frames per second a matching time mode exists, so the mode is not 0 and a frame lasts
    // 0.04 seconds.
    EXPECT_NE(import.TimeMode(), 0);
    FbxTimeValue frame = import.FramePeriod();
    EXPECT_NEAR(frame.GetSecondDouble(), 1.0 / 25.0, 1e-9);

    EXPECT_TRUE(import.SetFrameRate(0, 17.0)); // no mode runs at 17 fps
    // The rate is still stored without a matching mode: the mode becomes 0 and the period comes
    // from the rate itself, about 0.0588 seconds.
    EXPECT_EQ(import.TimeMode(), 0);
    EXPECT_NEAR(import.FramePeriod().GetSecondDouble(), 1.0 / 17.0, 1e-9);

    FbxIOSettings* kept = NewSettings("kept");
    // The same call as for the first object, but with the option present it succeeds and the false
    // is honoured, so Init leaves the object in place.
    EXPECT_TRUE(import.SetSceneOwnership(kept, false));
    import.Init(0);
    EXPECT_EQ(import.OwnedObject(), kept); // not owned: stays
    // Only the ownership changes from the step before, and that alone makes the next Init dispose
    // of the object and forget it.
    EXPECT_TRUE(import.SetSceneOwnership(kept, true));
    import.Init(0);
    EXPECT_EQ(import.OwnedObject(), nullptr);
    EXPECT_EQ(live.count(kept), 0u);
}

// Through a real manager: registration, creation, installation and teardown with the manager.
TEST(IOSettingsManagerTest, CreatedByTheManager)
{
    // The second round starts after the first manager was destroyed, so anything its teardown left
    // behind in the process would show in a new manager.
    for (int round = 0; round < 2; ++round) {
        FbxSdkManager* manager = FbxSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
        ASSERT_NE(settings, nullptr);
        manager->SetIOSettings(settings);
        EXPECT_EQ(settings->GetInt("Import|AdvOptGrp|Cache|CacheSize", -1), 8);
        EXPECT_TRUE(settings->SetBool("Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", true));
        EXPECT_EQ(settings->GetEnumText("Import|IncludeGrp|MergeMode", ""), FbxText("Add and update animation"));
        FbxIOSettings* second = FbxIOSettings::Create(manager, "Other");
        ASSERT_NE(second, nullptr);
        // Created after the first object was installed and its option set to true, yet it starts
        // with false: new objects begin from the initial values, not from the installed settings.
        EXPECT_FALSE(second->GetBool("Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", true));
        // Neither settings object is disposed of by the test, so their teardown is part of
        // destroying the manager.
        manager->Destroy();
    }
}
