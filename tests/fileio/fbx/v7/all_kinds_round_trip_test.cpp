// The scene of every object kind (all_kinds_scene.h), written in every FBX 7 version in
// ASCII and binary, read back and written again with the same settings: both writes must give
// the same record tree, values bit for bit.
#include "fileio/fbx/all_kinds_compare.h"
#include "fileio/fbx/all_kinds_scene.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fbx7test;
using namespace allkinds;

namespace {

// Differences between the first and the second write that are known and kept out of the
// comparison: records at or below `path` whose values hold `values`, for file versions
// [fromVersion, toVersion]; a matching object record or "Definitions" type record takes its whole
// block with it. Inside such a block a record's values are matched as "<block values> | <values>".
// Each entry says why; "pending" entries belong to work under way elsewhere and go when that work
// lands.
struct KnownDifference {
    const char* path;
    const char* values;
    int32_t fromVersion;
    int32_t toVersion;
    const char* why;
};

const KnownDifference kKnownDifferences[] = {
    {"Objects/SceneReference", "", 7100, 7500,
     "a read hands scene references to the manager's list; they are not the scene's to write again"},
    {"Definitions/ObjectType", "SceneReference", 7100, 7500, "the same: no scene reference is counted"},
    {"Definitions/Count", "", 7100, 7500, "the total counts the scene reference of the first write"},
};

bool IsKnown(const DumpLine& line, int32_t version)
{
    for (const KnownDifference& k : kKnownDifferences) {
        if (line.path.rfind(k.path, 0) == 0 && line.values.find(k.values) != std::string::npos &&
            version >= k.fromVersion && version <= k.toVersion)
            return true;
    }
    return false;
}

struct Target {
    const char* version;
    int32_t fileVersion;
    const char* description;
};

void PrintTo(const Target& t, std::ostream* os)
{
    *os << t.version << (t.description == kAscii ? " ascii" : " binary");
}

std::string TargetName(const ::testing::TestParamInfo<Target>& info)
{
    return std::string(info.param.version) + (info.param.description == kAscii ? "_ascii" : "_binary");
}

std::vector<Target> AllTargets()
{
    const std::pair<const char*, int32_t> versions[] = {{"FBX201100", 7100}, {"FBX201200", 7200}, {"FBX201300", 7300},
                                                        {"FBX201400", 7400}, {"FBX201600", 7500}, {"FBX201800", 7500},
                                                        {"FBX201900", 7500}};
    std::vector<Target> out;
    for (const auto& [version, fileVersion] : versions)
        for (const char* description : {kAscii, kBinary})
            out.push_back({version, fileVersion, description});
    return out;
}

class AllKindsRoundTrip : public ClockedReaderTest, public ::testing::WithParamInterface<Target> {
protected:
    bool Save(FbxScene* scene, const std::string& path)
    {
        return ClockedReaderTest::Save(scene, path, GetParam().description, GetParam().version);
    }
};

// Object ids are the writer's own numbering, given in the order it walks the scene; a read
// scene may list its objects in another order. Ids are replaced by the object's name and type,
// objects are sorted by them, and connections are sorted, so that only content is compared.
// The type blocks of "Definitions" follow the order of the objects too: sorted alike (they come
// after the other records of that section).
class Normalized {
public:
    Normalized(const Dump& dump, int32_t version)
    {
        for (const DumpLine& line : dump) {
            if (IsObjectHeader(line.path)) {
                const size_t space = line.values.find(' ');
                labels_[line.values.substr(0, space)] = line.values.substr(space + 1);
            }
        }
        std::vector<Dump> objects;
        Dump connections;
        bool inObjects = false;
        for (const DumpLine& line : dump) {
            DumpLine out = line;
            if (IsObjectHeader(line.path)) {
                out.values = "#" + line.values.substr(line.values.find(' '));
                objects.emplace_back();
                inObjects = true;
            } else if (line.path == "Definitions/ObjectType") {
                objects.emplace_back();
                inObjects = true;
            } else if (line.path == "Connections/C") {
                out.values = Relabel(line.values, {1, 2});
                connections.push_back(out);
                continue;
            } else if (line.path.ends_with("PoseNode/Node") || line.path == "References/Reference/Object") {
                out.values = Relabel(line.values, {0});
            }
            if (inObjects && (line.path.rfind("Objects/", 0) == 0 || line.path.rfind("Definitions/ObjectType", 0) == 0)) {
                objects.back().push_back(out);
                continue;
            }
            inObjects = false;
            lines.push_back(out);
        }
        std::erase_if(objects, [version](const Dump& object) { return IsKnown(object[0], version); });
        for (Dump& object : objects) {
            const std::string owner = object[0].values + " | ";
            std::erase_if(object, [&](const DumpLine& line) {
                return &line != &object[0] && IsKnown(DumpLine{line.path, owner + line.values}, version);
            });
        }
        std::erase_if(lines, [version](const DumpLine& line) { return IsKnown(line, version); });
        std::erase_if(connections, [version](const DumpLine& line) { return IsKnown(line, version); });
        std::stable_sort(objects.begin(), objects.end(),
                         [](const Dump& a, const Dump& b) { return a[0].path + a[0].values < b[0].path + b[0].values; });
        for (const Dump& object : objects)
            lines.insert(lines.end(), object.begin(), object.end());
        std::sort(connections.begin(), connections.end(),
                  [](const DumpLine& a, const DumpLine& b) { return a.values < b.values; });
        lines.insert(lines.end(), connections.begin(), connections.end());
    }

    Dump lines;

private:
    static bool IsObjectHeader(const std::string& path)
    {
        return path.rfind("Objects/", 0) == 0 && path.find('/', 8) == std::string::npos;
    }
    // The values with the tokens at those places (space-separated) replaced by their labels.
    std::string Relabel(const std::string& values, std::initializer_list<size_t> places) const
    {
        std::vector<std::string> tokens;
        size_t start = 0;
        while (true) {
            const size_t space = values.find(' ', start);
            tokens.push_back(values.substr(start, space - start));
            if (space == std::string::npos)
                break;
            start = space + 1;
        }
        for (size_t place : places) {
            if (place >= tokens.size())
                continue;
            auto it = labels_.find(tokens[place]);
            tokens[place] = it == labels_.end() ? (tokens[place] == "0" ? "<root>" : "<unknown id>") : "<" + it->second + ">";
        }
        std::string out;
        for (size_t i = 0; i < tokens.size(); ++i)
            out += (i ? " " : "") + tokens[i];
        return out;
    }

    std::map<std::string, std::string> labels_;
};

TEST_P(AllKindsRoundTrip, SecondWriteRepeatsTheFirst)
{
    const Target& t = GetParam();
    BuildAllKinds(scene_, manager_);
    if (HasFailure())
        return;
    const std::string path = Path("scene.fbx");
    ASSERT_TRUE(Save(scene_, path)) << exportStatus_.Message();
    const std::string first = ReadBytes(path);

    // A fresh manager, so that nothing of the written scene helps the read.
    NewManager();
    ASSERT_TRUE(Load(path)) << status_.Message();
    EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
    EXPECT_EQ(fileVersion_, t.fileVersion);
    // Over the file read, as the tool does.
    ASSERT_TRUE(Save(scene_, path)) << exportStatus_.Message();
    const std::string second = ReadBytes(path);

    int32_t version = 0;
    const Dump firstDump = DumpFile(first, &version);
    const Dump a = Normalized(firstDump, version).lines;
    const Dump b = Normalized(DumpFile(second), version).lines;
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(version, t.fileVersion);
    // Records on the same path are paired as they come: the normalised dumps keep their order.
    ExpectSameRecords(a, b, false);
}

INSTANTIATE_TEST_SUITE_P(EveryVersionAndEncoding, AllKindsRoundTrip, ::testing::ValuesIn(AllTargets()), TargetName);

} // namespace
