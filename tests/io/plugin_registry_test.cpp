/*
 * Pins down the table that maps file formats to readers and writers. An id is a position in that
 * table: built-in rows come first, and registered formats are appended after them unless they
 * override a matching row. The tests compare the built-in rows with the expected tables, then look
 * up ids by file name, extension and description, and finally register formats whose callbacks
 * record their calls in global vectors. Most tests use a registry of their own; those that need
 * the option tree or the manager's own registry create a manager and destroy it at the end.
 */
#include "io/plugin_registry.h"

#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One expected built-in entry; its index in the array is the expected id.
struct Row {
    const char* extension;
    const char* description;
    bool isFbx;
};

// The order is part of the contract, since later tests use the ids as numbers: obj is 2, 3ds is 3,
// c3d is 11 and zip is 14. With 15 rows here, the first registered reader gets id 15. A new
// built-in row shifts those numbers.
const Row kReaders[] = {
    {"fbx", "FBX (*.fbx)", true},
    {"dxf", "AutoCAD DXF (*.dxf)", false},
    {"obj", "OBJ (*.obj)", false},
    {"3ds", "3D Studio 3DS (*.3ds)", false},
    {"dae", "Collada DAE (*.dae)", false},
    {"abc", "Alembic ABC (*.abc)", false},
    {"bvh", "Biovision BVH (*.bvh)", false},
    {"htr", "Motion Analysis HTR (*.htr)", false},
    {"trc", "Motion Analysis TRC (*.trc)", false},
    {"asf", "Acclaim ASF (*.asf)", false},
    {"amc", "Acclaim AMC (*.amc)", false},
    {"c3d", "Vicon C3D (*.c3d)", false},
    {"aoa", "Adaptive Optics AOA (*.aoa)", false},
    {"mcd", "Superfluo MCD (*.mcd)", false},
    {"zip", "(*.zip)", false},
};

// Writer ids are independent of reader ids. Six fbx rows take 0 to 5, so obj is writer 7 but
// reader 2. The 17 rows make 17 the first id for a registered writer, and 3ds, abc and zip have no
// row here.
const Row kWriters[] = {
    {"fbx", "FBX binary (*.fbx)", true},
    {"fbx", "FBX ascii (*.fbx)", true},
    {"fbx", "FBX encrypted (*.fbx)", true},
    {"fbx", "FBX 6.0 binary (*.fbx)", true},
    {"fbx", "FBX 6.0 ascii (*.fbx)", true},
    {"fbx", "FBX 6.0 encrypted (*.fbx)", true},
    {"dxf", "AutoCAD DXF (*.dxf)", false},
    {"obj", "OBJ (*.obj)", false},
    {"dae", "Collada DAE (*.dae)", false},
    {"bvh", "Biovision BVH (*.bvh)", false},
    {"htr", "Motion Analysis HTR (*.htr)", false},
    {"trc", "Motion Analysis TRC (*.trc)", false},
    {"asf", "Acclaim ASF (*.asf)", false},
    {"amc", "Acclaim AMC (*.amc)", false},
    {"c3d", "Vicon C3D (*.c3d)", false},
    {"aoa", "Adaptive Optics AOA (*.aoa)", false},
    {"mcd", "Superfluo MCD (*.mcd)", false},
};

// Copies a null-terminated list so that it can be compared by value. A null list and an empty one
// both give an empty vector, so a test that expects null has to compare the pointer itself.
std::vector<std::string> ListOf(const char* const* list)
{
    std::vector<std::string> out;
    for (; list && *list; ++list)
        out.emplace_back(*list);
    return out;
}

TEST(PluginRegistryTest, BuiltInReaderRowsInIdOrder)
{
    FbxPluginRegistry registry;
    // An ASSERT and not an EXPECT: the loop indexes kReaders by id and would run past its end if
    // the registry held more rows.
    ASSERT_EQ(registry.ReaderCount(), static_cast<int32_t>(std::size(kReaders)));
    for (int32_t id = 0; id < registry.ReaderCount(); ++id) {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry.ReaderExtension(id), kReaders[id].extension);
        EXPECT_STREQ(registry.ReaderDescription(id), kReaders[id].description);
        EXPECT_EQ(registry.IsFbxReader(id), kReaders[id].isFbx);
        EXPECT_TRUE(registry.IsBuiltInReader(id));
    }
    EXPECT_EQ(registry.NativeReaderId(), 0);
}

TEST(PluginRegistryTest, BuiltInWriterRowsAndVersionLists)
{
    FbxPluginRegistry registry;
    ASSERT_EQ(registry.WriterCount(), static_cast<int32_t>(std::size(kWriters)));
    const std::vector<std::string> fbx7 = {"FBX201900", "FBX201800", "FBX201600", "FBX201400",
                                           "FBX201300", "FBX201200", "FBX201100"};
    const std::vector<std::string> fbx6 = {"FBX201000", "FBX200900", "FBX200611"};
    for (int32_t id = 0; id < registry.WriterCount(); ++id) {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry.WriterExtension(id), kWriters[id].extension);
        EXPECT_STREQ(registry.WriterDescription(id), kWriters[id].description);
        EXPECT_EQ(registry.IsFbxWriter(id), kWriters[id].isFbx);
        EXPECT_TRUE(registry.IsBuiltInWriter(id));
        // Writers 0 to 2 offer the newer version names and 3 to 5 the 6.0 family. The other
        // formats have no version list at all, which is null and not an empty list.
        if (id < 3)
            EXPECT_EQ(ListOf(registry.WriterVersions(id)), fbx7);
        else if (id < 6)
            EXPECT_EQ(ListOf(registry.WriterVersions(id)), fbx6);
        else
            EXPECT_EQ(registry.WriterVersions(id), nullptr);
    }
    EXPECT_EQ(registry.NativeWriterId(), 0);
}

TEST(PluginRegistryTest, OutOfRangeIdsGiveNothing)
{
    FbxPluginRegistry registry;
    // 15 equals the reader count, so it is the first invalid id.
    for (int32_t id : {-1, 15, 1000}) {
        EXPECT_EQ(registry.ReaderExtension(id), nullptr);
        EXPECT_EQ(registry.ReaderDescription(id), nullptr);
        EXPECT_FALSE(registry.IsFbxReader(id));
        EXPECT_FALSE(registry.IsBuiltInReader(id));
    }
    // 17 is the first invalid writer id; it differs from the reader limit because the tables have
    // different lengths.
    for (int32_t id : {-1, 17, 1000}) {
        EXPECT_EQ(registry.WriterExtension(id), nullptr);
        EXPECT_EQ(registry.WriterVersions(id), nullptr);
        EXPECT_FALSE(registry.IsFbxWriter(id));
        EXPECT_FALSE(registry.IsBuiltInWriter(id));
    }
}

TEST(PluginRegistryTest, DetectionFromFileNames)
{
    FbxPluginRegistry registry;
    struct Case {
        const char* name;
        bool found;
        int32_t reader; // expected id when found
        int32_t writer; // -1: no writer matches
    };
    // The match takes the text after the last '.', in any case and as a whole: "scene.tar.zip" is
    // zip, while "fbxx" does not count as fbx. Where several writers share an extension, the
    // lowest id wins, so fbx gives 0.
    const Case cases[] = {
        {"scene.fbx", true, 0, 0},
        {"scene.FBX", true, 0, 0},
        {"scene.Fbx", true, 0, 0},
        {"/a/b.c/scene.obj", true, 2, 7},
        {"take.3DS", true, 3, -1}, // 3ds is read, never written
        {"scene.tar.zip", true, 14, -1},
        {"scene", false, -1, -1},
        {"scene.xyz", false, -1, -1},
        {"/data.fbx/scene", false, -1, -1}, // the last '.' lies in the folder name
        {"scene.", false, -1, -1},
        {"scene.fbxx", false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 77 is no valid id here, so finding it unchanged proves that a failed detection leaves
        // the output alone. It is set again before the writer check because the reader check may
        // have overwritten it.
        int32_t id = 77;
        EXPECT_EQ(registry.DetectReaderFromFileName(c.name, id), c.found);
        EXPECT_EQ(id, c.found ? c.reader : 77);
        id = 77;
        EXPECT_EQ(registry.DetectWriterFromFileName(c.name, id), c.writer >= 0);
        EXPECT_EQ(id, c.writer >= 0 ? c.writer : 77);
        // With nothing detected, the native reader and writer are used.
        EXPECT_EQ(registry.ReaderIdForFileName(c.name), c.found ? c.reader : 0);
        EXPECT_EQ(registry.WriterIdForFileName(c.name), c.writer >= 0 ? c.writer : 0);
    }
    // A null name counts as nothing detected, so the lookup with a fallback gives the native
    // reader 0.
    int32_t id = 5;
    EXPECT_FALSE(registry.DetectReaderFromFileName(nullptr, id));
    EXPECT_EQ(registry.ReaderIdForFileName(nullptr), 0);
}

TEST(PluginRegistryTest, FindByExtensionAndDescriptionIgnoreCase)
{
    FbxPluginRegistry registry;
    EXPECT_EQ(registry.FindReaderByExtension("FBX"), 0);
    EXPECT_EQ(registry.FindWriterByExtension("fBx"), 0);
    EXPECT_EQ(registry.FindReaderByExtension("C3D"), 11);
    // A prefix is not a match; the whole extension has to agree.
    EXPECT_EQ(registry.FindReaderByExtension("fb"), -1);
    EXPECT_EQ(registry.FindReaderByExtension(nullptr), -1);
    // Descriptions tell apart the six writers that share the fbx extension, which a search by
    // extension cannot do.
    EXPECT_EQ(registry.FindWriterByDescription("fbx ASCII (*.FBX)"), 1);
    EXPECT_EQ(registry.FindWriterByDescription("FBX 6.0 encrypted (*.fbx)"), 5);
    // This text belongs to writer 0; reader 0 is described as "FBX (*.fbx)", so the two tables are
    // searched separately.
    EXPECT_EQ(registry.FindReaderByDescription("FBX binary (*.fbx)"), -1);
}

// A test format with two entries whose callbacks record how they are called.
const char* const kTwoExtensions[] = {"tst", "TS2", nullptr};
// Runs parallel to the extension list: entry i of both lists describes the same format.
const char* const kTwoDescriptions[] = {"Test (*.tst)", "Test 2 (*.ts2)", nullptr};
const char* const kTestVersions[] = {"V1", nullptr};
// Holds the terminator alone: a valid list with no entries, unlike a null pointer.
const char* const kNoExtensions[] = {nullptr};
const char* const kOverrideExtension[] = {"FBX", nullptr};
const char* const kOverrideDescription[] = {"Override (*.fbx)", nullptr};
const uint8_t kOne = 1;

// Answers the registry's questions about the format. The extension and description lists cover the
// whole registration, whereas the version list depends on the entry: index 1 has one and index 0
// has none. The flag is returned as a pointer to a nonzero byte, and both entries then count as
// fbx.
void* TwoEntryInfo(int32_t kind, int32_t index)
{
    switch (kind) {
    case InfoExtensions:
        return const_cast<char**>(kTwoExtensions);
    case InfoDescriptions:
        return const_cast<char**>(kTwoDescriptions);
    case InfoVersions:
        return index == 1 ? const_cast<char**>(kTestVersions) : nullptr;
    case InfoFbxFlag:
        return const_cast<uint8_t*>(&kOne);
    default:
        return nullptr;
    }
}

// Kinds up to InfoDescriptions in enum order get the empty list, later ones null.
void* EmptyInfo(int32_t kind, int32_t)
{
    return kind <= InfoDescriptions ? const_cast<char**>(kNoExtensions) : nullptr;
}

// Gives no answer for the fbx flag, so an entry registered with it does not count as fbx even
// though its extension is "FBX".
void* OverrideInfo(int32_t kind, int32_t)
{
    if (kind == InfoExtensions)
        return const_cast<char**>(kOverrideExtension);
    if (kind == InfoDescriptions)
        return const_cast<char**>(kOverrideDescription);
    return nullptr;
}

struct CreateCall {
    int32_t localIndex;
    int32_t id;
};
// The callbacks are plain functions without a user pointer, so their records have to be global.
// They outlive a single test, which is why tests clear them just before the calls they count.
std::vector<CreateCall> gReaderCalls;
std::vector<CreateCall> gWriterCalls;
std::vector<void*> gFillCalls;

// Returning null leaves no reader to own or free; only the recorded arguments matter.
FbxReaderBase* RecordReader(FbxSdkManager&, FbxImporter&, int32_t localIndex, int32_t id)
{
    gReaderCalls.push_back({localIndex, id});
    return nullptr;
}

FbxWriterBase* RecordWriter(FbxSdkManager&, FbxExporter&, int32_t localIndex, int32_t id)
{
    gWriterCalls.push_back({localIndex, id});
    return nullptr;
}

// The entry pointer is kept for comparing identities and is never read through.
void RecordFill(FbxIOSettings&, void* entry)
{
    gFillCalls.push_back(entry);
}

TEST(PluginRegistryTest, RegistrationAppendsOneEntryPerExtension)
{
    FbxPluginRegistry registry;
    int32_t first = 0;
    int32_t count = 0;
    registry.RegisterReader(RecordReader, TwoEntryInfo, first, count, RecordFill);
    // The 15 built-in readers hold ids 0 to 14, so the two new entries become 15 and 16.
    EXPECT_EQ(first, 15);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(registry.ReaderCount(), 17);
    EXPECT_TRUE(registry.IsFbxReader(16));
    EXPECT_FALSE(registry.IsBuiltInReader(16));
    // Registered as "TS2", so the search ignores case for added entries too.
    EXPECT_EQ(registry.FindReaderByExtension("ts2"), 16);

    registry.RegisterWriter(RecordWriter, TwoEntryInfo, first, count);
    EXPECT_EQ(first, 17);
    EXPECT_EQ(count, 2);
    // Writer 17 is index 0 of its registration, for which the info callback returns no versions;
    // writer 18 is index 1 and gets "V1".
    EXPECT_EQ(registry.WriterVersions(17), nullptr);
    EXPECT_EQ(ListOf(registry.WriterVersions(18)), std::vector<std::string>{"V1"});

    // The create callbacks get the id and its index within the registration.
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    ASSERT_TRUE(importer && exporter);
    gReaderCalls.clear();
    gWriterCalls.clear();
    // The registration began at 15, so id 16 must arrive as local index 16 - 15 = 1. Writer 17 is
    // the first of its registration and must arrive as 0.
    registry.CreateReader(*manager, *importer, 16);
    registry.CreateWriter(*manager, *exporter, 17);
    ASSERT_EQ(gReaderCalls.size(), 1u);
    EXPECT_EQ(gReaderCalls[0].localIndex, 1);
    EXPECT_EQ(gReaderCalls[0].id, 16);
    ASSERT_EQ(gWriterCalls.size(), 1u);
    EXPECT_EQ(gWriterCalls[0].localIndex, 0);
    EXPECT_EQ(gWriterCalls[0].id, 17);

    // Ids out of range and platform rows without a reader give null without a call.
    gReaderCalls.clear();
    // With 17 readers now present, 17 is just past the end; id 1 is the built-in dxf row.
    for (int32_t id : {-1, 17, 1})
        EXPECT_EQ(registry.CreateReader(*manager, *importer, id), nullptr);
    EXPECT_TRUE(gReaderCalls.empty());
    manager->Destroy();
}

// IO settings made on a manager get the option groups of its registered readers and writers.
TEST(PluginRegistryTest, NewIOSettingsGetTheFormatOptionGroups)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->FindOption("Import|AdvOptGrp|FileFormat|Fbx").IsValid());
    // The fallback passed in is false, so a true result can only come from the option itself.
    EXPECT_TRUE(settings->GetBool("Import|AdvOptGrp|FileFormat|Fbx|Material", false));
    const FbxPropertyRef versions = settings->FindOption("Export|AdvOptGrp|Fbx|ExportFileVersion");
    ASSERT_TRUE(versions.IsValid());
    EXPECT_STREQ(versions.GetEnumValue(0), "FBX201900");
    // One group each, though six writer entries share the callback.
    const FbxPropertyRef exportGroup = settings->FindOption("Export|AdvOptGrp");
    int32_t fbxGroups = 0;
    for (FbxPropertyRef child = exportGroup.FirstChild(); child.IsValid(); child = child.NextSibling())
        fbxGroups += std::strcmp(child.GetNameCStr(), "Fbx") == 0 ? 1 : 0;
    EXPECT_EQ(fbxGroups, 1);
    manager->Destroy();
}

TEST(PluginRegistryTest, EmptyExtensionListAddsNothing)
{
    // Starting at 3 shows that the call writes both outputs even when it adds nothing: first
    // becomes -1 and count 0.
    FbxPluginRegistry registry;
    int32_t first = 3;
    int32_t count = 3;
    registry.RegisterReader(RecordReader, EmptyInfo, first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(registry.ReaderCount(), 15);
    // A missing info callback is treated like an empty list.
    registry.RegisterReader(RecordReader, nullptr, first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(registry.ReaderCount(), 15);
}

TEST(PluginRegistryTest, OverrideReplacesTheMatchingEntryInPlace)
{
    FbxPluginRegistry registry;
    int32_t first = 0;
    int32_t count = 0;
    // The last argument asks for an override. "FBX" matches the built-in "fbx" regardless of case,
    // so entry 0 is replaced: the id is kept, the total stays at 15, and count still reports one
    // registered entry.
    registry.RegisterReader(RecordReader, OverrideInfo, first, count, nullptr, true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(registry.ReaderCount(), 15);
    EXPECT_STREQ(registry.ReaderDescription(0), "Override (*.fbx)");
    // The flags come from the new registration and are not inherited from the row it replaced.
    EXPECT_FALSE(registry.IsFbxReader(0));
    EXPECT_FALSE(registry.IsBuiltInReader(0));

    // Without the flag the same format is appended.
    registry.RegisterReader(RecordReader, OverrideInfo, first, count);
    EXPECT_EQ(first, 15);
    EXPECT_EQ(registry.ReaderCount(), 16);
    // Ids 0 and 15 now both carry this extension, and the search returns the lower one.
    EXPECT_EQ(registry.FindReaderByExtension("fbx"), 0);
}

TEST(PluginRegistryTest, LibraryRegistrationOfAMissingLibraryAddsNothing)
{
    FbxPluginRegistry registry;
    int32_t first = 4;
    int32_t count = 4;
    // A library that cannot be loaded ends like an empty registration, with first at -1 and count
    // at 0, and so does a null path.
    registry.RegisterReadersFromLibrary("/nonexistent/libformat.so", first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    registry.RegisterWritersFromLibrary(nullptr, first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(registry.ReaderCount(), 15);
    EXPECT_EQ(registry.WriterCount(), 17);
}

TEST(PluginRegistryTest, ManagerOwnsARegistryAndOptionCallbacksRunInIdOrder)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    FbxPluginRegistry* registry = manager->GetPluginRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->ReaderCount(), 15);

    int32_t first = 0;
    int32_t count = 0;
    registry->RegisterReader(RecordReader, TwoEntryInfo, first, count, RecordFill);
    registry->RegisterWriter(RecordWriter, TwoEntryInfo, first, count, RecordFill);
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "settings");
    ASSERT_NE(settings, nullptr);
    // Creating the settings already runs the option callbacks of the manager's registry. Clearing
    // afterwards leaves only the explicit calls below to be counted.
    gFillCalls.clear();
    registry->AddReaderOptions(*settings);
    // One call for each of the two registered entries, although they share a callback; built-in
    // rows do not use RecordFill and leave no record. The writers add two more, which makes 4.
    EXPECT_EQ(gFillCalls.size(), 2u);
    registry->AddWriterOptions(*settings);
    EXPECT_EQ(gFillCalls.size(), 4u);
    // Each call carries its own entry.
    EXPECT_NE(gFillCalls[0], gFillCalls[1]);
    EXPECT_NE(gFillCalls[2], gFillCalls[3]);
    manager->Destroy();
}

} // namespace
