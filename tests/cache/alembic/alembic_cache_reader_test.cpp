/*
 * Checks how AlembicCacheReader opens an archive, hands out channel indexes and reads samples,
 * with archives built in memory in place of real Alembic files. A test builds a tree of objects
 * and properties, and File() puts a placeholder on disk and maps its path to that tree in the
 * factory given to the reader. After Open, GetChannelIndex turns a name such as "/root/mesh[P]"
 * into an index and makes that object current; the other channel calls then take the index. The
 * factory keeps a pointer to the archive, so the archive has to outlive each open and read made
 * through it. The last tests cover failed allocations, ownership of the scene hooks and a very
 * deep tree.
 */
#include "cache/alembic/alembic_cache_reader.h"

#include "cache/alembic/memory_archive.h"
#include "foundation/scratch_folder.h"
#include "manager/status.h"
#include "object/alloc_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace memarchive;

// FbxTimeValue ticks in one second. The number is even, so half seconds are whole ticks too: 4.5 s
// is 9 * 46186158000 / 2 = 207837711000, and times can be compared exactly.
constexpr int64_t kTicksPerSecond = 46186158000;
// Stays at ten or below so that PointValue gives each sample, point and axis a value of its own:
// sample 2, point 3, axis 1 is 231. With more points, p * 10 would run into the next sample's
// hundreds.
constexpr int kPoints = 4;
constexpr int kSamples = 10;

// Point p of sample s, by a formula the reads are checked against.
float PointValue(int s, int p, int axis) { return float(s * 100 + p * 10 + axis); }

// Builds one flat list of floats per sample, three for each point: sample 0 with two points is 0,
// 1, 2, 10, 11, 12. Type and extent keep the defaults of Property, which the tests below expect to
// read back as floating point with extent 3.
Property AnimatedPositions(int samples = kSamples, int points = kPoints)
{
    Property prop;
    prop.name = "P";
    // Set apart from the float lists, so it has to agree with the number of lists pushed in the
    // loop.
    prop.sampleCount = uint32_t(samples);
    for (int s = 0; s < samples; ++s) {
        std::vector<float> values;
        for (int p = 0; p < points; ++p)
            for (int axis = 0; axis < 3; ++axis)
                values.push_back(PointValue(s, p, axis));
        prop.floats.push_back(values);
    }
    return prop;
}

// Describes a property by its header alone and gives it no sample values. That is enough where a
// test asks only for names, sizes and counts, since the reader refuses to read scalar channels.
Property Scalar(const char* name, AlembicDataType type, int32_t extent, uint32_t samples, bool constant = false)
{
    Property prop;
    prop.name = name;
    prop.type = type;
    prop.extent = extent;
    prop.sampleCount = samples;
    prop.constant = constant;
    return prop;
}

// Sample times 0, 0.5, 1, ... seconds.
std::vector<double> HalfSeconds(int n)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i)
        times.push_back(0.5 * i);
    return times;
}

// /root (transform) / mesh (poly mesh with animated "P").
struct MeshArchive {
    Archive archive;
    // These point at the objects inside archive, so that a test can change the tree before it
    // opens it. A copy of the struct would still point into the archive it was copied from.
    Object* root;
    Object* mesh;
    MeshArchive()
    {
        root = archive.Add(archive.Top(), "root", kAlembicXformSchema);
        // A single identity matrix: the parent neither animates nor moves the mesh unless a test
        // replaces it.
        root->matrices = {Identity()};
        mesh = archive.Add(root, "mesh", kAlembicPolyMeshSchema);
        // One time for each sample of "P", from 0 to 4.5 s; the range and nearest-sample checks
        // depend on the two counts being equal.
        mesh->times = HalfSeconds(kSamples);
        mesh->arrays.push_back(AnimatedPositions());
    }
};

// GoogleTest makes a new fixture for each test, so the path map and the open counter of the
// factory do not carry over from one test to the next.
class AlembicCacheReaderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to build paths
    // from an empty folder name.
    void SetUp() override { ASSERT_FALSE(scratch.Path().empty()); }

    // A regular file the factory maps to the archive.
    std::string File(const std::string& name, const Archive& archive)
    {
        // The file has to exist because the reader checks the name on disk before it asks the
        // factory. Its bytes do not matter: the content comes from the mapped archive.
        scratch.Write(name, "not read");
        std::string path = scratch.Path(name);
        // Keyed by the full path, the same string the test passes to Open. Using a name again in
        // one test points the entry at the archive given last.
        factory.files[path] = &archive;
        return path;
    }

    ScratchFolder scratch;
    Factory factory;
};

TEST(AlembicNullBackEnd, EveryOpenFailsWithAStatusNamingTheReason)
{
    // This test does not use the fixture, so it needs a folder of its own.
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    scratch.Write("scene.abc", "any bytes");
    // With no factory set here and none passed to the reader, even an existing regular file has to
    // fail, and with a reason the user can read.
    SetAlembicArchiveFactory(nullptr);
    AlembicCacheReader reader(1);
    FbxReturnStatus status;
    EXPECT_FALSE(reader.Open(scratch.Path("scene.abc").c_str(), 1, &status));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetBackEnd(), 2);
    EXPECT_EQ(status.Code(), 1);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the message begins with this prefix.
    EXPECT_EQ(std::string(status.Message()).rfind("Cache file not opened: ", 0), 0u) << status.Message();
    EXPECT_NE(std::string(status.Message()).find("Alembic files are not read in this build"), std::string::npos);
    int32_t index = -1;
    EXPECT_FALSE(reader.GetChannelIndex("/root/mesh[P]", index));
    EXPECT_EQ(reader.GetChannelCount(), 0);
}

// Each row is a name that must fail to open, with the number of times the factory may be asked and
// a piece of the reason expected. Names that are empty, missing or no regular file must be turned
// away before the factory sees them.
TEST_F(AlembicCacheReaderTest, FailedOpensSetCodeOneAndNeverReachTheBackEndForNonFiles)
{
    MeshArchive mesh;
    Archive broken;
    // The factory does hand this archive out, but a logged error must make the open fail all the
    // same, with the log text in the status.
    broken.errorLog = "bad header";
    const std::string good = File("good.abc", mesh.archive);
    const std::string logged = File("logged.abc", broken);
    ASSERT_EQ(mkdir(scratch.Path("folder.abc").c_str(), 0700), 0);
    // Opening a FIFO for reading blocks until a writer comes, so the reader has to judge it by its
    // file type; a reader that simply opened it could hang the test.
    ASSERT_EQ(mkfifo(scratch.Path("fifo.abc").c_str(), 0600), 0);
    scratch.Write("unknown.abc", "x");
    // The folder and the FIFO are mapped to a good archive on purpose: if the file check were
    // lost, these opens would reach the factory and succeed, and the test would show it.
    factory.files[scratch.Path("folder.abc")] = &mesh.archive;
    factory.files[scratch.Path("fifo.abc")] = &mesh.archive;

    struct Case {
        const char* label;
        std::string path;
        // A std::string cannot hold a null pointer, so this flag makes the loop pass nullptr in
        // place of path.
        bool null;
        int factoryOpens;
        const char* reason;
    };
    const Case cases[] = {
        {"null name", "", true, 0, "no file name"},
        {"empty name", "", false, 0, "no file name"},
        {"missing file", scratch.Path("missing.abc"), false, 0, "does not exist"},
        {"folder", scratch.Path("folder.abc"), false, 0, "not a regular file"},
        {"fifo", scratch.Path("fifo.abc"), false, 0, "not a regular file"},
        {"back end refuses", scratch.Path("unknown.abc"), false, 1, "unknown test archive"},
        {"error log after open", logged, false, 1, "bad header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The factory is shared by all rows, so its counter starts again at zero for each of them.
        factory.opens = 0;
        AlembicCacheReader reader(1, &factory);
        FbxReturnStatus status;
        EXPECT_FALSE(reader.Open(c.null ? nullptr : c.path.c_str(), 1, &status));
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.GetBackEnd(), kAlembicBackEndNone);
        EXPECT_EQ(factory.opens, c.factoryOpens);
        EXPECT_EQ(status.Code(), 1);
        EXPECT_EQ(std::string(status.Message()).rfind("Cache file not opened: ", 0), 0u) << status.Message();
        EXPECT_NE(std::string(status.Message()).find(c.reason), std::string::npos) << status.Message();
        EXPECT_EQ(reader.GetObjectCount(), 0);
    }

    // A failed open leaves the reader usable, and a success clears the status.
    AlembicCacheReader reader(1, &factory);
    // One reader and one status serve both opens, so the second also shows that an old error does
    // not stay behind.
    FbxReturnStatus status;
    EXPECT_FALSE(reader.Open(logged.c_str(), 1, &status));
    EXPECT_TRUE(reader.Open(good.c_str(), 1, &status));
    EXPECT_FALSE(status.Failed());
    EXPECT_EQ(reader.GetBackEnd(), kAlembicBackEndOgawa);
}

TEST_F(AlembicCacheReaderTest, OpenTwiceKeepsTheArchiveAndAnotherFileIsRefused)
{
    MeshArchive a, b;
    const std::string first = File("a.abc", a.archive);
    const std::string second = File("b.abc", b.archive);
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(first.c_str(), 1));
    EXPECT_EQ(factory.lastStreamCount, 1);
    // Opening the same name again answers true without asking the factory: its counter stays at 1
    // and the object table is not filled twice.
    EXPECT_TRUE(reader.Open(first.c_str(), 1));
    EXPECT_EQ(factory.opens, 1);
    // /root and /root/mesh; the transform counts because the reader was made with hierarchy flag
    // 1.
    EXPECT_EQ(reader.GetObjectCount(), 2);

    FbxReturnStatus status;
    // A reader holds one archive at a time. Another name is refused before the factory is asked,
    // and the failure must not disturb the archive already open.
    EXPECT_FALSE(reader.Open(second.c_str(), 1, &status));
    EXPECT_EQ(status.Code(), 1);
    EXPECT_EQ(factory.opens, 1);
    // The first archive stays open with the same tables.
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetObjectCount(), 2);
    EXPECT_STREQ(reader.GetFileName().CStr(), first.c_str());
}

TEST_F(AlembicCacheReaderTest, AnimatedPositionsChannel)
{
    MeshArchive mesh;
    mesh.archive.info.application = "app";
    mesh.archive.info.libraryVersionText = "lib 1.7";
    mesh.archive.info.libraryVersion = 10703;
    mesh.archive.info.dateWritten = "today";
    mesh.archive.info.description = "notes";
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("mesh.abc", mesh.archive).c_str(), 1));

    FbxText app, libText, date, description;
    int32_t libVersion = 0;
    EXPECT_TRUE(reader.GetArchiveInfo(app, libText, libVersion, date, description));
    EXPECT_STREQ(app.CStr(), "app");
    EXPECT_STREQ(libText.CStr(), "lib 1.7");
    EXPECT_EQ(libVersion, 10703);
    EXPECT_STREQ(date.CStr(), "today");
    EXPECT_STREQ(description.CStr(), "notes");

    int32_t index = -1;
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[P]", index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(reader.GetChannelCount(), 1);
    EXPECT_EQ(reader.GetChannelSampleCount(index), kSamples);
    FbxText name;
    ASSERT_TRUE(reader.GetChannelName(index, name));
    EXPECT_STREQ(name.CStr(), "P");
    EXPECT_EQ(reader.GetChannelExtent(index), 3);
    // Bytes per element: three 4-byte floats make 12.
    EXPECT_EQ(reader.GetChannelValueSize(index), 12);
    EXPECT_EQ(reader.IsChannelFloating(index), 1);
    EXPECT_EQ(reader.GetChannelElementCount(index), kPoints);

    // Starts from -1, since a start time of 0 would otherwise look the same as one that was not
    // written.
    FbxTimeValue start(-1), stop(-1);
    reader.GetAnimationRange(index, start, stop);
    EXPECT_EQ(start.Get(), 0);
    EXPECT_EQ(stop.Get(), 9 * kTicksPerSecond / 2); // 4.5 s

    // Reads take the sample nearest to the time.
    struct ReadCase {
        double seconds;
        int sample;
    };
    // Samples lie 0.5 s apart. 1.2 s is 0.2 from sample 2 and 0.3 from sample 3, so it reads
    // sample 2; 1.3 s is nearer to sample 3. Times before the first or after the last sample take
    // that end sample.
    const ReadCase reads[] = {{0.0, 0}, {1.0, 2}, {1.2, 2}, {1.3, 3}, {-5.0, 0}, {100.0, 9}};
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.seconds);
        // PointValue is not negative for any point here, so a -1 left in the buffer shows a float
        // that Read did not fill.
        std::vector<float> buffer(kPoints * 3, -1.0f);
        FbxTimeValue time;
        time.SetSecondDouble(c.seconds);
        // The count is in elements, not floats: 4 points fill the 12 floats of the buffer.
        ASSERT_TRUE(reader.Read(index, buffer.data(), kPoints, time));
        for (int p = 0; p < kPoints; ++p)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(buffer[size_t(p * 3 + axis)], PointValue(c.sample, p, axis));
    }

    // Another element count than the sample's fails and writes nothing.
    std::vector<float> small(3 * (kPoints - 1), -1.0f);
    // The caller's count must equal the sample's exactly. Three points for a sample of four is an
    // error, not a request for the first three, so a caller asks GetChannelElementCount first.
    EXPECT_FALSE(reader.Read(index, small.data(), kPoints - 1, FbxTimeValue(0)));
    EXPECT_FALSE(reader.Read(index, nullptr, kPoints, FbxTimeValue(0)));
    EXPECT_FALSE(reader.Read(index, small.data(), -1, FbxTimeValue(0)));
    for (float v : small)
        EXPECT_EQ(v, -1.0f);
}

TEST_F(AlembicCacheReaderTest, ChannelIndexesInOrderOfFirstRequest)
{
    MeshArchive mesh;
    Property normals = AnimatedPositions();
    normals.name = "N";
    mesh.mesh->arrays.push_back(normals);
    // Two 8-byte values per sample, which gives the value size of 16 expected below.
    mesh.mesh->scalars.push_back(Scalar("weight", AlembicDataType::kFloat64, 2, 5));
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("mesh.abc", mesh.archive).c_str(), 1));

    // Scalar channels come first, then array channels, each in property order.
    int32_t n = -1, p = -1, w = -1, again = -1;
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[N]", n));
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[P]", p));
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[N]", again));
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[weight]", w));
    // Indexes follow the order of the requests, not that of the properties: "N" was added after
    // "P" but asked for first. Asking for "N" again gives its old index, so an index can be kept.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(reader.GetChannelCount(), 3);

    struct Expect {
        int32_t index;
        const char* name;
        int32_t valueSize, extent, elementCount, floating;
    };
    // "weight" has an element count of 0 because a scalar channel has no array of elements; its
    // two values show in the extent and the value size.
    const Expect expects[] = {
        {n, "N", 12, 3, kPoints, 1},
        {p, "P", 12, 3, kPoints, 1},
        {w, "weight", 16, 2, 0, 1},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        FbxText name;
        ASSERT_TRUE(reader.GetChannelName(e.index, name));
        EXPECT_STREQ(name.CStr(), e.name);
        EXPECT_EQ(reader.GetChannelValueSize(e.index), e.valueSize);
        EXPECT_EQ(reader.GetChannelExtent(e.index), e.extent);
        EXPECT_EQ(reader.GetChannelElementCount(e.index), e.elementCount);
        EXPECT_EQ(reader.IsChannelFloating(e.index), e.floating);
    }
    // A scalar channel (kind 5) is never read.
    std::vector<float> buffer(16);
    EXPECT_FALSE(reader.Read(w, buffer.data(), 1, FbxTimeValue(0)));
    // Only Read turns the scalar channel away; questions about it are still answered.
    EXPECT_EQ(reader.GetChannelSampleCount(w), 5);
}

TEST_F(AlembicCacheReaderTest, ValueSizeAndFloatingByDataType)
{
    struct Case {
        AlembicDataType type;
        int32_t extent;
        int32_t valueSize;
        int32_t floating;
    };
    // The value size is the byte size of the type times the extent: three 2-byte integers make 6,
    // and 255 4-byte floats make 1020. A string has no fixed size and gives 0. 255 is also the
    // largest extent accepted; the next test shows 256 refused.
    const Case cases[] = {
        {AlembicDataType::kBool, 1, 1, 0},     {AlembicDataType::kUint8, 4, 4, 0},
        {AlembicDataType::kInt16, 3, 6, 0},    {AlembicDataType::kFloat16, 2, 4, 1},
        {AlembicDataType::kInt32, 1, 4, 0},    {AlembicDataType::kFloat32, 255, 1020, 1},
        {AlembicDataType::kUint64, 2, 16, 0},  {AlembicDataType::kFloat64, 16, 128, 1},
        {AlembicDataType::kString, 1, 0, 0},
    };
    Archive archive;
    Object* curve = archive.Add(archive.Top(), "curve", kAlembicCurveSchema);
    for (size_t i = 0; i < std::size(cases); ++i)
        curve->scalars.push_back(Scalar(("s" + std::to_string(i)).c_str(), cases[i].type, cases[i].extent, 3));
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("curve.abc", archive).c_str(), 1));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        int32_t index = -1;
        ASSERT_TRUE(reader.GetChannelIndex(("/curve[s" + std::to_string(i) + "]").c_str(), index));
        EXPECT_EQ(reader.GetChannelValueSize(index), cases[i].valueSize);
        EXPECT_EQ(reader.IsChannelFloating(index), cases[i].floating);
        EXPECT_EQ(reader.GetChannelExtent(index), cases[i].extent);
        EXPECT_EQ(reader.GetChannelElementCount(index), 0);
    }
}

// A property is a channel only if it is valid, is not constant, has at least two samples and has
// an extent from 1 to 255. Each row but the last breaks one of these rules; the last has exactly
// two samples, the fewest allowed.
TEST_F(AlembicCacheReaderTest, OnlyAnimatedValidPropertiesAreChannels)
{
    Archive archive;
    Object* mesh = archive.Add(archive.Top(), "mesh", kAlembicPolyMeshSchema);
    mesh->times = HalfSeconds(3);
    struct Case {
        const char* name;
        Property prop;
        bool channel;
    };
    Property invalid = Scalar("invalid", AlembicDataType::kFloat32, 1, 3);
    invalid.valid = false;
    Case cases[] = {
        {"constant", Scalar("constant", AlembicDataType::kFloat32, 1, 3, true), false},
        {"single", Scalar("single", AlembicDataType::kFloat32, 1, 1), false},
        {"none", Scalar("none", AlembicDataType::kFloat32, 1, 0), false},
        {"invalid", invalid, false},
        {"extent0", Scalar("extent0", AlembicDataType::kFloat32, 0, 3), false},
        {"extent256", Scalar("extent256", AlembicDataType::kFloat32, 256, 3), false},
        {"two", Scalar("two", AlembicDataType::kFloat32, 1, 2), true},
    };
    for (Case& c : cases)
        mesh->scalars.push_back(c.prop);
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("mesh.abc", archive).c_str(), 1));
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t index = -1;
        // The object exists, so every name gets an index; only channels answer for it.
        ASSERT_TRUE(reader.GetChannelIndex(("/mesh[" + std::string(c.name) + "]").c_str(), index));
        FbxText name("unchanged");
        EXPECT_EQ(reader.GetChannelName(index, name), c.channel);
        // An index that stands for no channel gives 0 here and for the extent, so a caller can
        // tell it from a real channel without a separate error.
        EXPECT_EQ(reader.GetChannelSampleCount(index), c.channel ? int32_t(c.prop.sampleCount) : 0);
        EXPECT_EQ(reader.GetChannelExtent(index), c.channel ? 1 : 0);
    }
    // Counts the channels of the current object, not the indexes handed out: seven were given
    // above, but only "two" is a channel.
    EXPECT_EQ(reader.GetChannelCount(), 1);
}

TEST_F(AlembicCacheReaderTest, ChannelNameLookups)
{
    MeshArchive mesh;
    // Brackets inside an object's name must not be taken for the ones around the property.
    Object* odd = mesh.archive.Add(mesh.archive.Top(), "a[b]c", kAlembicPolyMeshSchema);
    odd->arrays.push_back(AnimatedPositions(2, 1));
    odd->times = HalfSeconds(2);
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("mesh.abc", mesh.archive).c_str(), 1));

    struct Case {
        const char* name;
        bool found;
        bool isChannel; // GetChannelName succeeds with "P"
    };
    // A name is found when its object exists; whether the property exists shows only in the later
    // calls. The object part must match the full name, with its leading slash.
    const Case cases[] = {
        {"/root/mesh[P]", true, true},
        {"/root/mesh[Q]", true, false},
        {"/root/mesh", true, false}, // no brackets: property ""
        {"/root/mesh[]", true, false},
        {"/a[b]c[P]", true, true},   // the last brackets name the property
        {"/root/mesh]P[", false, false},
        {"/root/other[P]", false, false},
        {"root/mesh[P]", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t index = -1;
        EXPECT_EQ(reader.GetChannelIndex(c.name, index), c.found);
        if (!c.found) {
            // A failed lookup sets the index to 0, which is also a valid index, so a caller has to
            // go by the return value.
            EXPECT_EQ(index, 0);
            continue;
        }
        FbxText name;
        // The left side of && runs first, so name is filled before it is compared.
        EXPECT_EQ(reader.GetChannelName(index, name) && name == "P", c.isChannel);
        std::vector<float> buffer(kPoints * 3);
        // Asked for each row because the two channels differ: 4 points for the mesh and 1 for
        // "a[b]c". The buffer is large enough for either.
        int32_t elements = reader.GetChannelElementCount(index);
        EXPECT_EQ(reader.Read(index, buffer.data(), elements, FbxTimeValue(0)), c.isChannel);
    }
    int32_t index = -1;
    EXPECT_FALSE(reader.GetChannelIndex(nullptr, index));
    EXPECT_EQ(index, 0);
}

// Opening an archive makes no object current; the first successful GetChannelIndex does. Until
// then counts are 0, reads fail and output arguments keep what the caller put in them, which the
// odd starting values make visible.
TEST_F(AlembicCacheReaderTest, ChannelOperationsNeedACurrentObject)
{
    MeshArchive mesh;
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("mesh.abc", mesh.archive).c_str(), 1));
    FbxText name("unchanged");
    FbxTimeValue start(7), stop(8);
    std::vector<float> buffer(kPoints * 3);
    EXPECT_EQ(reader.GetChannelCount(), 0);
    EXPECT_EQ(reader.GetChannelSampleCount(0), 0);
    EXPECT_FALSE(reader.GetChannelName(0, name));
    EXPECT_STREQ(name.CStr(), "unchanged");
    reader.GetAnimationRange(0, start, stop);
    EXPECT_EQ(start.Get(), 7);
    EXPECT_EQ(stop.Get(), 8);
    EXPECT_EQ(reader.GetChannelExtent(0), 0);
    EXPECT_FALSE(reader.Read(0, buffer.data(), kPoints, FbxTimeValue(0)));

    // Past the known indexes the slot is none: the range stays untouched.
    int32_t index = -1;
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[P]", index));
    reader.GetAnimationRange(5, start, stop);
    EXPECT_EQ(start.Get(), 7);
    EXPECT_FALSE(reader.GetChannelName(-1, name));
    // Only index 0 has been given out, so 1 is the first index past the end.
    EXPECT_EQ(reader.GetChannelSampleCount(1), 0);
    // The refused indexes before this one have not disturbed the current object: the good index
    // still reads.
    EXPECT_TRUE(reader.Read(index, buffer.data(), kPoints, FbxTimeValue(0)));
}

TEST_F(AlembicCacheReaderTest, IndexesSwitchTheCurrentObject)
{
    MeshArchive mesh;
    Object* second = mesh.archive.Add(mesh.archive.Top(), "second", kAlembicPolyMeshSchema);
    second->times = {2.0, 3.0};
    second->arrays.push_back(AnimatedPositions(2, 2));
    second->scalars.push_back(Scalar("a", AlembicDataType::kInt32, 1, 2));
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("mesh.abc", mesh.archive).c_str(), 1));
    int32_t first = -1, other = -1;
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[P]", first));
    ASSERT_TRUE(reader.GetChannelIndex("/second[P]", other));
    // GetChannelCount takes no index and so speaks for the current object. That is "/second" after
    // the last lookup, with its channels "P" and "a".
    EXPECT_EQ(reader.GetChannelCount(), 2);
    // A call that takes an index first makes that index's object current, so even a plain question
    // changes what GetChannelCount answers next.
    EXPECT_EQ(reader.GetChannelElementCount(first), kPoints);
    EXPECT_EQ(reader.GetChannelCount(), 1); // the first index made its object current again
    EXPECT_EQ(reader.GetChannelElementCount(other), 2);

    FbxTimeValue start, stop;
    reader.GetAnimationRange(other, start, stop);
    EXPECT_EQ(start.Get(), 2 * kTicksPerSecond);
    EXPECT_EQ(stop.Get(), 3 * kTicksPerSecond);
}

TEST_F(AlembicCacheReaderTest, TransformsAreCollectedOnlyWithTheHierarchyFlag)
{
    MeshArchive mesh;
    mesh.root->times = HalfSeconds(2);
    Matrix moved = Identity();
    // Element 12 is the translation along X, so the transform moves by 5 between its two samples.
    moved[12] = 5.0;
    mesh.root->matrices = {Identity(), moved};
    Object* material = mesh.archive.Add(mesh.mesh, "look", kAlembicMaterialSchema);
    (void)material;
    // An object without a schema is not collected itself, but the walk must still go down to its
    // children.
    Object* plain = mesh.archive.Add(mesh.archive.Top(), "plain", nullptr); // no schema
    Object* under = mesh.archive.Add(plain, "under", kAlembicNuPatchSchema);
    (void)under;

    struct Case {
        int32_t hierarchy;
        std::vector<const char*> collected;
    };
    // A parent comes before its children, and siblings come in the order they were added. Flag 0
    // drops only the transform "/root"; what lies below it stays.
    const Case cases[] = {
        {1, {"/root", "/root/mesh", "/root/mesh/look", "/plain/under"}},
        {0, {"/root/mesh", "/root/mesh/look", "/plain/under"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hierarchy);
        AlembicCacheReader reader(c.hierarchy, &factory);
        ASSERT_TRUE(reader.Open(File("h.abc", mesh.archive).c_str(), 1));
        ASSERT_EQ(reader.GetObjectCount(), int32_t(c.collected.size()));
        for (size_t i = 0; i < c.collected.size(); ++i) {
            SCOPED_TRACE(c.collected[i]);
            EXPECT_STREQ(reader.GetObjectRecord(int32_t(i))->schema->GetObject()->GetFullName(), c.collected[i]);
            int32_t index = -1;
            // A name without brackets is enough to find the object and make it current, even when
            // it has no channel at all.
            EXPECT_TRUE(reader.GetChannelIndex(c.collected[i], index));
            EXPECT_EQ(reader.GetCurrentObject(), int32_t(i));
        }
        int32_t index = -1;
        EXPECT_EQ(reader.GetChannelIndex("/root", index), c.hierarchy != 0);
        EXPECT_FALSE(reader.GetChannelIndex("/plain", index));
        // The mesh is the second record when "/root" is collected before it and the first when it
        // is not, so positions in the table depend on the flag.
        EXPECT_EQ(reader.FindObjectRecord(mesh.mesh), reader.GetObjectRecord(c.hierarchy ? 1 : 0));
        EXPECT_EQ(reader.FindObjectRecord(plain), nullptr);
    }
}

TEST_F(AlembicCacheReaderTest, ObjectMatchingSeveralSchemasTakesTheLast)
{
    Archive archive;
    Object* both = archive.Add(archive.Top(), "both", kAlembicMaterialSchema);
    both->schemas.push_back(kAlembicPolyMeshSchema);
    both->schemas.push_back(kAlembicXformSchema);
    // Flag 1 lets the transform schema compete as well. The record comes out as material, which
    // the object lists first, so the choice does not go to the last entry of the object's own
    // list.
    AlembicCacheReader withTransforms(1, &factory);
    ASSERT_TRUE(withTransforms.Open(File("both.abc", archive).c_str(), 1));
    EXPECT_EQ(withTransforms.GetObjectRecord(0)->schema->GetKind(), AlembicSchemaKind::kMaterial);
}

TEST_F(AlembicCacheReaderTest, RepeatedFullNameKeepsTheFirstObject)
{
    Archive archive;
    Object* first = archive.Add(archive.Top(), "twin", kAlembicPolyMeshSchema);
    first->times = {1.0, 2.0};
    first->arrays.push_back(AnimatedPositions(2, 1));
    Object* second = archive.Add(archive.Top(), "twin", kAlembicPolyMeshSchema);
    second->times = {7.0, 8.0};
    second->arrays.push_back(AnimatedPositions(2, 1));
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("twin.abc", archive).c_str(), 1));
    // Both objects get a record; only the lookup by name prefers the first. The start time tells
    // them apart: 1 s for the first, 7 s for the second.
    EXPECT_EQ(reader.GetObjectCount(), 2);
    int32_t index = -1;
    ASSERT_TRUE(reader.GetChannelIndex("/twin[P]", index));
    EXPECT_EQ(reader.GetCurrentObject(), 0);
    FbxTimeValue start, stop;
    reader.GetAnimationRange(index, start, stop);
    EXPECT_EQ(start.Get(), kTicksPerSecond);
}

TEST_F(AlembicCacheReaderTest, WorldSpaceReadsWithoutHierarchy)
{
    // /root scales by (2, 1, 1) and moves by (10, 20, 30); its child mesh has one point and one
    // normal per sample.
    Archive archive;
    Object* root = archive.Add(archive.Top(), "root", kAlembicXformSchema);
    // Elements 0, 5 and 10 are the scale and 12 to 14 the translation, with points taken as rows:
    // X of a point becomes 2 * x + 10.
    Matrix m = Identity();
    m[0] = 2.0;
    m[12] = 10.0;
    m[13] = 20.0;
    m[14] = 30.0;
    root->matrices = {m};
    Object* mesh = archive.Add(root, "mesh", kAlembicPolyMeshSchema);
    mesh->times = {0.0, 1.0};
    Property p;
    p.name = "P";
    p.sampleCount = 2;
    p.floats = {{1, 2, 3}, {4, 5, 6}};
    // Copied from "P" for its type, extent and sample count; only the name and the values differ.
    Property n = p;
    n.name = "N";
    n.floats = {{1, 1, 0}, {0, 0, 1}};
    Property u;
    u.name = "U";
    u.extent = 2;
    u.sampleCount = 2;
    u.floats = {{0.25f, 0.5f}, {0.75f, 1.0f}};
    mesh->arrays = {p, n, u};

    struct Case {
        int32_t hierarchy;
        const char* channel;
        int32_t floats;
        std::vector<float> expected; // sample 1
    };
    // With flag 0 no transform is collected, so the reader applies the parents' matrices itself:
    // (4, 5, 6) becomes (18, 25, 36). With flag 1 the values stay local. The normal (0, 0, 1)
    // ignores the translation and is not scaled along Z, and "U" is no position or normal, so it
    // is left alone.
    const Case cases[] = {
        {0, "/root/mesh[P]", 3, {4 * 2 + 10, 5 + 20, 6 + 30}},
        {1, "/root/mesh[P]", 3, {4, 5, 6}},
        {0, "/root/mesh[N]", 3, {0, 0, 1}},
        {1, "/root/mesh[U]", 2, {0.75f, 1.0f}},
        {0, "/root/mesh[U]", 2, {0.75f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " hierarchy " + std::to_string(c.hierarchy));
        AlembicCacheReader reader(c.hierarchy, &factory);
        ASSERT_TRUE(reader.Open(File("w.abc", archive).c_str(), 1));
        int32_t index = -1;
        ASSERT_TRUE(reader.GetChannelIndex(c.channel, index));
        EXPECT_EQ(reader.GetChannelElementCount(index), 1);
        std::vector<float> buffer(size_t(c.floats), -1.0f);
        // One second is exactly the time of sample 1.
        ASSERT_TRUE(reader.Read(index, buffer.data(), 1, FbxTimeValue(kTicksPerSecond)));
        EXPECT_EQ(buffer, c.expected);
    }

    // A normal at sample 0 under a non-uniform scale: (1, 1, 0) goes to (1/2, 1, 0), normalised.
    AlembicCacheReader reader(0, &factory);
    ASSERT_TRUE(reader.Open(File("w.abc", archive).c_str(), 1));
    int32_t index = -1;
    ASSERT_TRUE(reader.GetChannelIndex("/root/mesh[N]", index));
    float normal[3];
    ASSERT_TRUE(reader.Read(index, normal, 1, FbxTimeValue(0)));
    // A normal is scaled by the inverse: X is halved where positions are doubled, so that it stays
    // at right angles to the surface. The length of (0.5, 1, 0) is about 1.118, which gives about
    // (0.447, 0.894, 0).
    const double length = std::sqrt(0.25 + 1.0);
    EXPECT_NEAR(normal[0], 0.5 / length, 1e-6);
    EXPECT_NEAR(normal[1], 1.0 / length, 1e-6);
    EXPECT_NEAR(normal[2], 0.0, 1e-6);
}

// Makes the first allocation fail, then the second, and so on, until an open gets through with no
// failure. Each point in Open where memory can run out is thus tried once, and each must leave the
// reader closed and empty.
TEST_F(AlembicCacheReaderTest, AllocationFailuresFailTheOpenAndLeakNothing)
{
    MeshArchive mesh;
    Property normals = AnimatedPositions();
    normals.name = "N";
    mesh.mesh->arrays.push_back(normals);
    mesh.mesh->scalars.push_back(Scalar("w", AlembicDataType::kFloat32, 1, 4));
    const std::string path = File("mesh.abc", mesh.archive);
    bool opened = false;
    // The limit only keeps the loop from running for ever if no open succeeds.
    for (int failAt = 0; failAt < 1000 && !opened; ++failAt) {
        SCOPED_TRACE(failAt);
        // Stands outside the inner block so that the reader and the status are destroyed before
        // the live allocations are counted.
        AllocProbe probe;
        {
            probe.FailAllocation(failAt);
            AlembicCacheReader reader(1, &factory);
            FbxReturnStatus status;
            opened = reader.Open(path.c_str(), 1, &status);
            // Turns the failure off before the checks, which may allocate memory themselves.
            probe.FailAllocation(-1);
            if (opened) {
                int32_t index = -1;
                EXPECT_TRUE(reader.GetChannelIndex("/root/mesh[N]", index));
                EXPECT_EQ(reader.GetChannelElementCount(index), kPoints);
            } else {
                EXPECT_EQ(status.Code(), 1);
                EXPECT_FALSE(reader.IsOpen());
                EXPECT_EQ(reader.GetObjectCount(), 0);
            }
        }
        EXPECT_EQ(probe.Live(), 0);
    }
    // Without this, a loop that used up its rounds and failed in every one would still pass.
    EXPECT_TRUE(opened);
}

// Scene hooks that count how many of them are alive.
int gLiveHooks = 0;
// The three hook types do no scene work and return null where a result is due; the test looks only
// at when they are created and destroyed.
struct CountedMeshBuilder final : AlembicMeshBuilder {
    CountedMeshBuilder() { ++gLiveHooks; }
    ~CountedMeshBuilder() override { --gLiveHooks; }
    FbxMesh* BuildMesh(FbxScene*, const AlembicSchemaReader&, bool) override { return nullptr; }
};
struct CountedMaterialTable final : AlembicMaterialTable {
    CountedMaterialTable() { ++gLiveHooks; }
    ~CountedMaterialTable() override { --gLiveHooks; }
    FbxSurfaceMaterial* MakeMaterial(FbxScene*, const AlembicSchemaReader&) override { return nullptr; }
    FbxSurfaceMaterial* FindMaterial(const char*) const override { return nullptr; }
};
struct CountedTransformBuilder final : AlembicTransformBuilder {
    CountedTransformBuilder() { ++gLiveHooks; }
    ~CountedTransformBuilder() override { --gLiveHooks; }
    void SetupTransform(FbxNode*, const AlembicSchemaReader&) override {}
    void AnimateTransform(FbxNode*, const AlembicSchemaReader&, FbxTimeValue, FbxTimeValue, FbxAnimLayer*) override {}
};

TEST(AlembicSceneHooks, TheReaderOwnsThemAndReplacingFreesOnlyTheOldOnes)
{
    // The counter is a global, so it starts from a known value even when the test is repeated in
    // one process.
    gLiveHooks = 0;
    {
        AlembicCacheReader reader(1);
        auto* mesh = FbxNew<CountedMeshBuilder>();
        auto* table = FbxNew<CountedMaterialTable>();
        reader.SetSceneSupport(mesh, table, FbxNew<CountedTransformBuilder>());
        EXPECT_EQ(gLiveHooks, 3);
        // The same mesh builder and table again, a new transform builder: one is freed.
        reader.SetSceneSupport(mesh, table, FbxNew<CountedTransformBuilder>());
        // A fourth hook was made and the old transform builder freed, so three are left. The
        // reader has to compare the pointers: freeing the mesh builder or table passed again would
        // leave it holding a dead object.
        EXPECT_EQ(gLiveHooks, 3);
        EXPECT_EQ(reader.GetMeshBuilder(), mesh);
        // Null takes the mesh builder away and frees it. The transform builder is fetched and
        // passed back, since a null in its place would remove it too.
        reader.SetSceneSupport(nullptr, table, reader.GetTransformBuilder());
        EXPECT_EQ(gLiveHooks, 2);
    }
    // The reader's destructor frees the two hooks still set.
    EXPECT_EQ(gLiveHooks, 0);
}

TEST_F(AlembicCacheReaderTest, DeepArchiveIsCollectedWithoutRecursion)
{
    // Deep enough that a walk calling itself once per level would be likely to overflow the stack.
    constexpr int kDepth = 100000;
    Archive archive;
    Object* at = archive.Top();
    // Each object is the child of the one before, making a single chain. Odd levels are poly
    // meshes and even ones have no schema, so the walk has to pass through objects it does not
    // collect.
    for (int i = 0; i < kDepth; ++i)
        at = archive.Add(at, "n", i % 2 ? kAlembicPolyMeshSchema : nullptr, "/d" + std::to_string(i));
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(reader.Open(File("deep.abc", archive).c_str(), 1));
    // Half of the levels, 50000, carry a schema.
    EXPECT_EQ(reader.GetObjectCount(), kDepth / 2);
}

} // namespace
