// The exactness checker on pairs of files made here: each case changes a copy of one small
// scene, writes both through the field stream (ASCII, binary, and ASCII against binary) and
// expects the checker to find the change at the right record, or to find none.
#include "interop/fbx_compare.h"

#include "foundation/scratch_folder.h"
#include "foundation/time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace {

// Keeps the number twice: the exact integer in i, and its double in d, which rounds above 2^53.
// With isInt set on both sides the exact integers are compared.
FbxTreeValue Int(int64_t v, char code = 'I')
{
    FbxTreeValue x;
    x.kind = FbxTreeValue::kNumber;
    x.code = code;
    x.number = {static_cast<double>(v), v, true};
    return x;
}

// The code 'L' marks a 64-bit integer in binary files. The case "int where a long was" turns one
// of these into 'I' and expects the type code alone to count as a difference.
FbxTreeValue Id(int64_t v)
{
    return Int(v, 'L');
}

// With isInt false the integer field stays 0 and has no meaning; the comparison goes by the bits
// of d.
FbxTreeValue Dbl(double v)
{
    FbxTreeValue x;
    x.kind = FbxTreeValue::kNumber;
    x.code = 'D';
    x.number = {v, 0, false};
    return x;
}

// The kind is not set here because kString is the default of FbxTreeValue.
FbxTreeValue Str(const std::string& s)
{
    FbxTreeValue x;
    x.code = 'S';
    x.text = s;
    return x;
}

// The bytes share the text field with strings, but the kind and code keep them apart. The caller
// must build the argument with an explicit length when it holds a zero byte.
FbxTreeValue Raw(const std::string& bytes)
{
    FbxTreeValue x;
    x.kind = FbxTreeValue::kBytes;
    x.code = 'R';
    x.text = bytes;
    return x;
}

// Stores the numbers as one flat list. For "Vertices" that means x, y, z in turn, so point k
// starts at element 3 * k.
FbxTreeValue Doubles(std::vector<double> values)
{
    FbxTreeValue x;
    x.kind = FbxTreeValue::kArray;
    x.code = 'd';
    for (double v : values)
        x.array.push_back({v, 0, false});
    return x;
}

FbxTreeValue Ints(std::vector<int32_t> values)
{
    FbxTreeValue x;
    x.kind = FbxTreeValue::kArray;
    x.code = 'i';
    for (int32_t v : values)
        x.array.push_back({static_cast<double>(v), v, true});
    return x;
}

// Builds one record and derives hasBlock from the children, so a record with children gets its
// block without being told. Pass block as true for a record whose block is empty.
FbxTreeRecord Rec(std::string name, std::vector<FbxTreeValue> values, std::vector<FbxTreeRecord> children = {},
                  bool block = false)
{
    FbxTreeRecord r;
    r.name = std::move(name);
    r.values = std::move(values);
    // Must run before children is moved from on the next line; afterwards the parameter would no
    // longer tell whether there were any.
    r.hasBlock = block || !r.children.empty() || !children.empty();
    r.children = std::move(children);
    return r;
}

// Puts four strings (name, type, an empty one and "A") ahead of the payload, so the first payload
// value has index 4. That is why the expected paths below end in "value 4" for a property's first
// number and "value 6" for its third.
FbxTreeRecord P(const std::string& name, const std::string& type, std::vector<FbxTreeValue> values)
{
    std::vector<FbxTreeValue> all{Str(name), Str(type), Str(""), Str("A")};
    for (auto& v : values)
        all.push_back(std::move(v));
    return Rec("P", std::move(all));
}

// Stands in for a Z that is not a number. NaN is unequal to itself under ==, so a pair holding it
// can match only by comparing bits, and it must take no part in minZ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The "Mesh" sub-type is what makes grounding apply to the record. The last corner of a polygon is
// stored as its bitwise complement, so {0, 1, -3} is one triangle over points 0, 1 and 2.
FbxTreeRecord Mesh(int64_t id, const std::string& name, std::vector<double> vertices)
{
    return Rec("Geometry", {Id(id), Str("Geometry::" + name), Str("Mesh")},
               {Rec("Vertices", {Doubles(std::move(vertices))}), Rec("PolygonVertexIndex", {Ints({0, 1, -3})}),
                Rec("GeometryVersion", {Int(124)})});
}

// Large enough for its arrays to be compressed in binary files; already on the ground.
FbxTreeRecord GroundedMesh()
{
    // Z is k * 0.1, smallest at k = 0 where it is 0, so z - minZ gives back the same bits and
    // Ground need not touch this mesh. The 600 values include many without a short decimal form,
    // which tests that ASCII text keeps them exactly.
    std::vector<double> vertices;
    for (int k = 0; k < 200; ++k) {
        vertices.push_back(k * 0.37);
        vertices.push_back(-k / 7.0);
        vertices.push_back(k * 0.1);
    }
    return Mesh(14, "Large", vertices);
}

// The input scene: two meshes (one with a NaN Z), a shape whose offsets are never moved, a
// large mesh, two models, a raw blob and the connections.
FbxTree Scene()
{
    FbxTree t;
    // The order here is part of the tests. Under "Objects" the cases index children directly: 0 to
    // 3 are the geometries (two meshes, the shape, the large mesh), 4 and 5 the models, 6 the
    // video. Model 21 has two sources in the connections, 22 and then 11, which the child-order
    // cases rely on. Inserting or moving a record means adjusting those indices and the expected
    // paths.
    t.records = {
        Rec("GlobalSettings", {}, {Rec("Version", {Int(1000)}),
                                   Rec("Properties70", {}, {P("UnitScaleFactor", "double", {Dbl(2.54)})})}),
        Rec("Objects", {},
            {Mesh(11, "Box", {0.5, -1, -2.5, 1, 2, 0.75, -3, 4, 1.5}),
             Mesh(12, "Odd \"name\" \xC3\xA9", {1, 1, kNaN, 2, 2, -1, 3, 3, 2}),
             Rec("Geometry", {Id(13), Str("Geometry::Offsets"), Str("Shape")},
                 {Rec("Vertices", {Doubles({0, 0, -4})})}),
             GroundedMesh(),
             Rec("Model", {Id(21), Str("Model::Box"), Str("Mesh")},
                 {Rec("Version", {Int(232)}),
                  Rec("Properties70", {}, {P("Lcl Translation", "Lcl Translation", {Dbl(0.1), Dbl(-0.2), Dbl(1e-300)}),
                                           P("Lcl Scaling", "Lcl Scaling", {Dbl(1), Dbl(1), Dbl(1)})})}),
             Rec("Model", {Id(22), Str("Model::Second"), Str("Mesh")}, {Rec("Version", {Int(232)})}),
             Rec("Video", {Id(31), Str("Video::Clip"), Str("Clip")},
                 {Rec("Content", {Raw(std::string("\x00\x01\xFF zz", 6))})})}),
        Rec("Connections", {},
            {Rec("C", {Str("OO"), Id(21), Id(0)}), Rec("C", {Str("OO"), Id(22), Id(21)}),
             Rec("C", {Str("OO"), Id(11), Id(21)}), Rec("C", {Str("OO"), Id(12), Id(22)})}),
    };
    return t;
}

// Returns the record with the given name after skipping instance earlier ones. On a miss the test
// fails and a shared empty record comes back, so the name must exist before a caller indexes into
// its values.
FbxTreeRecord& Find(std::vector<FbxTreeRecord>& records, const std::string& name, int instance = 0)
{
    for (auto& r : records)
        if (r.name == name && instance-- == 0)
            return r;
    ADD_FAILURE() << "no record " << name;
    static FbxTreeRecord none;
    return none;
}

FbxTreeRecord& Objects(FbxTree& t)
{
    return Find(t.records, "Objects");
}

// The mesh argument counts all "Geometry" records, the shape included: 0 is Box, 1 the oddly named
// mesh, 2 the shape and 3 the large mesh. The reference is into the tree, so writing through it
// changes the scene.
std::vector<FbxTreeNumber>& Vertices(FbxTree& t, int mesh)
{
    return Find(Find(Objects(t).children, "Geometry", mesh).children, "Vertices").values[0].array;
}

// Overwrites the Z of the first z.size() points and leaves X and Y as they are. The list must not
// be longer than the mesh has points.
void SetZ(FbxTree& t, int mesh, std::vector<double> z)
{
    auto& v = Vertices(t, mesh);
    for (size_t k = 0; k < z.size(); ++k)
        v[3 * k + 2].d = z[k];
}

// Both meshes grounded by hand: Z - (-2.5) and Z - (-1), NaN staying NaN.
void Ground(FbxTree& t)
{
    // The Z values of Box are -2.5, 0.75 and 1.5; minus -2.5 they give 0, 3.25 and 4, all exact in
    // double.
    SetZ(t, 0, {0, 3.25, 4});
    // Here the Z values are NaN, -1 and 2. The minimum is taken over the numbers only, so it is -1
    // and the results are NaN, 0 and 3.
    SetZ(t, 1, {kNaN, 0, 3});
}

// Gives the next double above v, not the size of the step. It is the smallest change a value can
// have, so a checker with any tolerance would miss it.
double Ulp(double v)
{
    return std::nextafter(v, std::numeric_limits<double>::infinity());
}

// Picks which of the three option sets the test body builds for a case.
enum class Opt { kSave, kForeign, kFixedPoint };

// One row of the table. The change is applied to the actual tree while the expected one stays as
// Scene() made it. The path in where must match exactly: brackets count records of one name, and
// "value n" is the index in that record's values. Set binaryOnly for a change that lives in the
// type code alone.
struct Case {
    const char* name;
    Opt options;
    std::function<void(FbxTree&)> change;
    const char* where; // "" when the pair must compare equal
    bool binaryOnly = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// With it a failing parameter is printed by name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const Case kCases[] = {
    {"identical", Opt::kFixedPoint, [](FbxTree&) {}, ""},
    {"grounded", Opt::kSave, Ground, ""},
    {"not grounded", Opt::kSave, [](FbxTree&) {}, "Objects[0]/Geometry[0]/Vertices[0] value 0"},
    {"grounded at a fixed point", Opt::kFixedPoint, Ground, "Objects[0]/Geometry[0]/Vertices[0] value 0"},
    {"shape offsets moved", Opt::kSave,
     [](FbxTree& t) {
         // Grounding first leaves the shape as the only difference. Its single Z of -4 becomes 0,
         // just what grounding would make of it, so the case shows that a "Shape" geometry is not
         // grounded.
         Ground(t);
         Find(Objects(t).children, "Geometry", 2).children[0].values[0].array[2].d = 0;
     },
     "Objects[0]/Geometry[2]/Vertices[0] value 0"},
    {"grounded Z one ulp off", Opt::kSave,
     [](FbxTree& t) {
         Ground(t);
         // Element 5 is the Z of the second point (3 * 1 + 2), whose right value is 0.75 + 2.5 =
         // 3.25. The next double above must be refused.
         Vertices(t, 0)[5].d = Ulp(3.25);
     },
     "Objects[0]/Geometry[0]/Vertices[0] value 0"},
    {"X one ulp off", Opt::kSave,
     [](FbxTree& t) {
         Ground(t);
         // Element 0 is the X of the first point. Grounding covers Z alone, so X has to match the
         // input bit for bit.
         Vertices(t, 1)[0].d = Ulp(1);
     },
     "Objects[0]/Geometry[1]/Vertices[0] value 0"},
    {"property one ulp off", Opt::kFixedPoint,
     [](FbxTree& t) {
         auto& p = Find(Find(Find(Objects(t).children, "Model").children, "Properties70").children, "P");
         // Value 4 is the first number of "Lcl Translation", after the four leading strings.
         p.values[4].number.d = Ulp(0.1);
     },
     "Objects[0]/Model[0]/Properties70[0]/P[0] value 4"},
    {"tiny value one ulp off", Opt::kFixedPoint,
     [](FbxTree& t) {
         auto& p = Find(Find(Find(Objects(t).children, "Model").children, "Properties70").children, "P");
         // The step here is about 1e-316, far below any absolute tolerance, so this also checks
         // that very small numbers survive being written and read as text.
         p.values[6].number.d = Ulp(1e-300);
     },
     "Objects[0]/Model[0]/Properties70[0]/P[0] value 6"},
    {"reordered models", Opt::kFixedPoint,
     [](FbxTree& t) {
         auto& o = Objects(t).children;
         // Ids are first paired by kind, name and sub-type, so 21 stays tied to Model::Box. The
         // first model now carries 22, and the difference shows at value 0, the id.
         std::swap(o[4], o[5]);
     },
     "Objects[0]/Model[0] value 0"},
    {"reordered properties", Opt::kFixedPoint,
     [](FbxTree& t) {
         auto& p = Find(Find(Objects(t).children, "Model").children, "Properties70").children;
         // At a fixed point properties are compared in order, so the first "P" already differs in
         // value 0, its name.
         std::swap(p[0], p[1]);
     },
     "Objects[0]/Model[0]/Properties70[0]/P[0] value 0"},
    {"changed name", Opt::kFixedPoint,
     [](FbxTree& t) { Find(Objects(t).children, "Model", 1).values[1].text = "Model::second"; },
     "Objects[0]/Model[1] value 1"},
    {"changed UTF-8 name", Opt::kFixedPoint,
     [](FbxTree& t) { Find(Objects(t).children, "Geometry", 1).values[1].text = "Geometry::Odd \"name\" e"; },
     "Objects[0]/Geometry[1] value 1"},
    {"changed raw bytes", Opt::kFixedPoint,
     [](FbxTree& t) { Find(Find(Objects(t).children, "Video").children, "Content").values[0].text[2] = 'x'; },
     "Objects[0]/Video[0]/Content[0] value 0"},
    {"missing record", Opt::kFixedPoint,
     [](FbxTree& t) { Find(Objects(t).children, "Model", 1).children.clear(); },
     "Objects[0]/Model[1]/Version[0]"},
    {"extra record", Opt::kFixedPoint,
     [](FbxTree& t) { Find(t.records, "Connections").children.push_back(Rec("C", {Str("OO"), Id(31), Id(0)})); },
     "Connections[0]/C"},
    {"ids renumbered consistently", Opt::kFixedPoint,
     [](FbxTree& t) {
         // Renumbers the object record of the first model; the loop below does the same to the
         // connections. Both are needed, since ids are compared through a one-to-one map and 21
         // may stand for one id only.
         for (auto* r : {&Find(Objects(t).children, "Model", 0)})
             r->values[0].number.i = 9021;
         // Id 21 occurs in three of the links: as the source of the first and as the destination
         // of the second and third.
         for (auto& c : Find(t.records, "Connections").children)
             for (auto& v : c.values)
                 if (v.kind == FbxTreeValue::kNumber && v.number.i == 21)
                     v.number.i = 9021;
     },
     ""},
    {"connections of other destinations reordered at a fixed point", Opt::kFixedPoint,
     [](FbxTree& t) {
         auto& c = Find(t.records, "Connections").children;
         // The two links go to destinations 0 and 22, which have one source each, so the order of
         // sources within a destination is unchanged.
         std::swap(c[0], c[3]);
     },
     ""},
    {"children reordered at a fixed point", Opt::kFixedPoint,
     [](FbxTree& t) {
         auto& c = Find(t.records, "Connections").children;
         c.push_back(Rec("C", {Str("OO"), Id(31), Id(21)}));
         // Both swapped links go to model 21, so its sources change from 22, 11 to 11, 22. The
         // link appended above is a difference too, but the case expects the broken order to be
         // reported, at the link of source 11.
         std::swap(c[1], c[2]);
     },
     "Connections[0]/C[2]"},
    {"connection to another object", Opt::kFixedPoint,
     [](FbxTree& t) { Find(t.records, "Connections").children[2].values[2].number.i = 22; },
     "Connections[0]/C[2]"},
    // A file of another program against our output: added records and a new connection order
    // are fine, a lost property, connection or child order is not.
    {"foreign: records added", Opt::kForeign,
     [](FbxTree& t) {
         Ground(t);
         t.records.push_back(Rec("Takes", {}, {Rec("Current", {Str("")})}));
         t.records.push_back(Rec("Definitions", {}, {Rec("Count", {Int(9)})}));
         auto& props = Find(Find(Objects(t).children, "Model").children, "Properties70").children;
         // Goes between the two existing properties, so pairing by position would fail; under
         // these options properties are paired by name.
         props.insert(props.begin() + 1, P("Visibility", "Visibility", {Dbl(1)}));
         Find(Objects(t).children, "Model", 1).children.push_back(Rec("Culling", {Str("CullingOff")}));
         auto& objects = Objects(t).children;
         // Placed ahead of both existing models, so the lookups of "Model" by instance above have
         // to come before it; afterwards instance 0 would be the added one.
         objects.insert(objects.begin() + 4, Rec("Model", {Id(23), Str("Model::Added"), Str("Null")}));
         Find(t.records, "Connections").children.push_back(Rec("C", {Str("OO"), Id(31), Id(0)}));
     },
     ""},
    {"foreign: property lost", Opt::kForeign,
     [](FbxTree& t) {
         Ground(t);
         auto& props = Find(Find(Objects(t).children, "Model").children, "Properties70").children;
         // Drops "Lcl Translation". The expected path says P[0] because a lost record is named by
         // its place in the expected file.
         props.erase(props.begin());
     },
     "Objects[0]/Model[0]/Properties70[0]/P[0]"},
    {"foreign: connections of other destinations reordered", Opt::kForeign,
     [](FbxTree& t) {
         Ground(t);
         auto& c = Find(t.records, "Connections").children;
         std::swap(c[0], c[3]);
     },
     ""},
    {"foreign: children reordered", Opt::kForeign,
     [](FbxTree& t) {
         Ground(t);
         auto& c = Find(t.records, "Connections").children;
         // Both links lead to model 21. Foreign files may mix the links of different destinations,
         // but the order of one destination's sources is still checked.
         std::swap(c[1], c[2]);
     },
     "Connections[0]/C[2]"},
    {"foreign: connection lost", Opt::kForeign,
     [](FbxTree& t) {
         Ground(t);
         Find(t.records, "Connections").children.pop_back();
     },
     "Connections[0]/C[3]"},
    // Object records are paired by content and id, not by place; each pairs only once.
    {"foreign: objects of one kind reordered", Opt::kForeign,
     [](FbxTree& t) {
         // Has to come before the swaps, because Ground picks the meshes by position and would
         // write the Z values of Box into the large mesh.
         Ground(t);
         auto& o = Objects(t).children;
         std::swap(o[4], o[5]);
         std::swap(o[0], o[3]);
     },
     ""},
    {"foreign: reordered objects, one renamed", Opt::kForeign,
     [](FbxTree& t) {
         Ground(t);
         auto& o = Objects(t).children;
         std::swap(o[4], o[5]);
         // After the swap index 4 holds Model::Second, so that is the one renamed. The path still
         // says Model[1], its place in the expected file.
         o[4].values[1].text = "Model::second";
     },
     "Objects[0]/Model[1] value 1"},
    {"foreign: one object twice for two", Opt::kForeign,
     [](FbxTree& t) {
         Ground(t);
         auto& o = Objects(t).children;
         // Both actual models are now Box with id 21. The expected Box uses up one of them, and
         // the expected Second is left with the other copy, which differs at its id.
         o[5] = o[4];
     },
     "Objects[0]/Model[1] value 0"},
    {"foreign: not grounded", Opt::kForeign, [](FbxTree&) {}, "Objects[0]/Geometry[0]/Vertices[0] value 0"},
    {"connections reordered", Opt::kSave,
     [](FbxTree& t) {
         Ground(t);
         auto& c = Find(t.records, "Connections").children;
         // The same swap passes under the foreign and fixed-point options. The save options demand
         // the original order, so the first link differs at value 1, its source: 21 against 12.
         std::swap(c[0], c[3]);
     },
     "Connections[0]/C[0] value 1"},
    {"int where a long was", Opt::kFixedPoint,
     [](FbxTree& t) { Find(Objects(t).children, "Model").values[0].code = 'I'; }, "Objects[0]/Model[0] value 0",
     true},
};

class CheckerTest : public ::testing::TestWithParam<Case> {};

// Runs one case through up to three pairs of encodings, going through files so that writer and
// reader are tested along with the comparison. The same path is expected from all of them.
TEST_P(CheckerTest, FindsTheChangeInEveryEncoding)
{
    const Case& c = GetParam();
    const FbxCompareOptions options = c.options == Opt::kSave      ? SaveCompareOptions()
                                      : c.options == Opt::kForeign ? ForeignSaveCompareOptions()
                                                                   : FixedPointCompareOptions();
    FbxTree expected = Scene();
    FbxTree actual = Scene();
    // The change touches the actual tree alone; the expected one plays the part of the input,
    // whose meshes are not grounded.
    c.change(actual);
    ScratchFolder folder;
    struct Encoding {
        const char* name;
        bool expectedBinary;
        bool actualBinary;
    };
    for (const Encoding& e : {Encoding{"ascii", false, false}, Encoding{"binary", true, true},
                              Encoding{"ascii-binary", false, true}}) {
        // ASCII text carries no type codes, so a change of code would be gone once written and the
        // case would find no difference.
        if (c.binaryOnly && !(e.expectedBinary && e.actualBinary))
            continue;
        SCOPED_TRACE(e.name);
        const std::string in = folder.Path(std::string(e.name) + "_in.fbx");
        const std::string out = folder.Path(std::string(e.name) + "_out.fbx");
        std::string error;
        // A binary input is written with compressed arrays and the output without, so the binary
        // pair also checks that compression does not count as a difference.
        ASSERT_TRUE(WriteFbxTree(expected, in, e.expectedBinary, 7500, e.expectedBinary, &error)) << error;
        ASSERT_TRUE(WriteFbxTree(actual, out, e.actualBinary, 7500, false, &error)) << error;
        const FbxCompareResult r = CompareFbxFiles(in, out, options);
        // Dumps both trees only when the result is not the one wanted. They are loaded from the
        // files again, to show what the checker was given rather than what was meant to be
        // written.
        if (r.equal != (*c.where == 0) || r.path != c.where) {
            FbxTree a, b;
            (void)LoadFbxTree(in, &a, &error);
            (void)LoadFbxTree(out, &b, &error);
            ADD_FAILURE() << "expected:\n" << DumpFbxTree(a) << "actual:\n" << DumpFbxTree(b);
        }
        if (*c.where == 0) {
            EXPECT_TRUE(r.equal) << r.Describe();
        } else {
            EXPECT_FALSE(r.equal);
            EXPECT_EQ(r.path, c.where) << r.Describe();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, CheckerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest wants unique test names of letters, digits and
                             // underscores. Other characters become underscores, so "foreign:
                             // records added" turns into "foreign__records_added"; case names must
                             // differ in more than punctuation.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// What a save rewrites (creation time, file id, creator) is ignored when comparing input with
// output; between two runs only the creation time may differ.
TEST(CheckerIgnoreList, SaveTimeRecords)
{
    ScratchFolder folder;
    // Writes the scene with a chosen creation second and creator and returns the path. The time
    // goes both into the tree's header and into the clock, because binary files get identity
    // records from the stream instead of the tree's own.
    auto writeAt = [&](int second, const std::string& creator, bool binary) {
        // Static so that the clock lambda below can read it without a capture. It is set again on
        // each call, before the write.
        static int clockSecond;
        clockSecond = second;
        FbxSetLocalClock([](FbxTimeStamp& now) {
            now = FbxTimeStamp();
            now.year = 2024;
            now.month = 5;
            now.day = 6;
            now.second = clockSecond;
        });
        FbxTree t = Scene();
        t.hasHeaderExtension = true;
        t.headerExtension = Rec("FBXHeaderExtension", {},
                                {Rec("FBXHeaderVersion", {Int(1003)}), Rec("FBXVersion", {Int(7500)}),
                                 Rec("CreationTimeStamp", {}, {Rec("Version", {Int(1000)}), Rec("Second", {Int(second)})}),
                                 Rec("Creator", {Str(creator)})});
        const std::string path = folder.Path(std::to_string(second) + creator + (binary ? ".bin.fbx" : ".fbx"));
        std::string error;
        EXPECT_TRUE(WriteFbxTree(t, path, binary, 7400, binary, &error)) << error;
        // Done before returning, so that the fixed clock is not left in place for the next write
        // or test.
        FbxSetLocalClock(nullptr);
        return path;
    };
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const std::string first = writeAt(1, "one", binary);
        const std::string later = writeAt(2, "one", binary);
        // Differs from the first file in both time and creator, while the second differs in time
        // alone. The pair of files thus separates what the two option sets ignore.
        const std::string otherCreator = writeAt(3, "two", binary);
        FbxTree a, b;
        std::string error;
        ASSERT_TRUE(LoadFbxTree(first, &a, &error)) << error;
        ASSERT_TRUE(LoadFbxTree(otherCreator, &b, &error)) << error;
        // The save options expect grounded meshes in the actual tree. The fixed-point checks below
        // read the files, which are ungrounded on both sides.
        Ground(b);
        // The files do differ where the rules look, else the test proves nothing.
        FbxCompareOptions none;
        // Grounding is the one option turned on, so the meshes agree and the first difference
        // found is in the header.
        none.groundedMeshes = true;
        EXPECT_EQ(CompareFbxTrees(a, b, none).path, "FBXHeaderExtension/CreationTimeStamp[0]/Second[0] value 0");
        EXPECT_TRUE(CompareFbxTrees(a, b, SaveCompareOptions()).equal);
        EXPECT_TRUE(CompareFbxFiles(first, later, FixedPointCompareOptions()).equal);
        EXPECT_EQ(CompareFbxFiles(first, otherCreator, FixedPointCompareOptions()).path,
                  "FBXHeaderExtension/Creator[0] value 0");
    }
}

// Document-information properties that a save rewrites are skipped by name; the others count.
TEST(CheckerIgnoreList, SceneInfoUrlsOnly)
{
    // Builds a tree with nothing but the header extension; no file is needed. The url goes into
    // two properties that a save rewrites, the title into one that must be kept.
    auto withInfo = [](const std::string& url, const std::string& title) {
        FbxTree t;
        t.hasHeaderExtension = true;
        t.headerExtension = Rec("FBXHeaderExtension", {},
                                {Rec("SceneInfo", {Str("SceneInfo::GlobalInfo"), Str("UserData")},
                                     {Rec("Properties70", {},
                                          {P("DocumentUrl", "KString", {Str(url)}),
                                           P("LastSaved|DateTime_GMT", "DateTime", {Str(url)}),
                                           P("Original|ApplicationName", "KString", {Str(title)})})})});
        return t;
    };
    EXPECT_TRUE(CompareFbxTrees(withInfo("/a.fbx", "x"), withInfo("/b.fbx", "x"), SaveCompareOptions()).equal);
    const FbxCompareResult r = CompareFbxTrees(withInfo("/a.fbx", "x"), withInfo("/a.fbx", "y"), SaveCompareOptions());
    // P[2] is the application name, the third property, and value 4 its text after the four
    // leading strings.
    EXPECT_EQ(r.path, "FBXHeaderExtension/SceneInfo[0]/Properties70[0]/P[2] value 4") << r.Describe();
    EXPECT_FALSE(CompareFbxTrees(withInfo("/a.fbx", "x"), withInfo("/b.fbx", "x"), FixedPointCompareOptions()).equal);
}

// A file of another program may list layer entries for elements it never wrote; readers drop
// them, so they are not expected back. Entries of real elements, and of materials and
// textures (for which readers make elements), still are.
TEST(CheckerForeign, LayerEntriesWithoutElements)
{
    // One entry of a "Layer" record: the element type it refers to and the index of that element.
    auto entry = [](const std::string& type, int index) {
        return Rec("LayerElement", {}, {Rec("Type", {Str(type)}), Rec("TypedIndex", {Int(index)})});
    };
    // The mesh has a single element record, "LayerElementUV" with index 0. Its vertex lies at Z 0,
    // so grounding changes nothing and the layer entries are all that can differ.
    auto scene = [&](std::vector<FbxTreeRecord> entries) {
        FbxTree t;
        FbxTreeRecord mesh = Mesh(11, "Box", {0, 0, 0});
        mesh.children.push_back(Rec("LayerElementUV", {Int(0)}, {Rec("UV", {Doubles({0.5, 0.25})})}));
        mesh.children.push_back(Rec("Layer", {Int(0)}, std::move(entries)));
        t.records = {Rec("Objects", {}, {mesh})};
        return t;
    };
    // The normal entry and the second UV entry name elements the mesh lacks, so they may go
    // missing. The material and texture entries have no element either but are still expected.
    const FbxTree input = scene({entry("LayerElementNormal", 0), entry("LayerElementUV", 0), entry("LayerElementUV", 1),
                                 entry("LayerElementMaterial", 0), entry("LayerElementTexture", 0)});
    const FbxCompareOptions options = ForeignSaveCompareOptions();
    EXPECT_TRUE(CompareFbxTrees(input,
                                scene({entry("LayerElementUV", 0), entry("LayerElementMaterial", 0),
                                       entry("LayerElementTexture", 0)}),
                                options)
                    .equal);
    // Leaves out one of the three required entries at a time, to show that the loss of any one of
    // them is noticed.
    for (const char* lost : {"LayerElementUV", "LayerElementMaterial", "LayerElementTexture"}) {
        std::vector<FbxTreeRecord> kept;
        for (const char* type : {"LayerElementUV", "LayerElementMaterial", "LayerElementTexture"})
            if (std::string(type) != lost)
                kept.push_back(entry(type, 0));
        EXPECT_FALSE(CompareFbxTrees(input, scene(kept), options).equal) << lost;
    }
}

// Readers give an object a property that a connection of the input names when the object has
// none of that name; the output may list it, and nothing else beside it.
TEST(CheckerSave, AddedPropertiesOnlyWhereTheInputConnects)
{
    // Adds no "Properties70" at all when the list is empty, so a case can have the output gain the
    // whole block.
    auto model = [](int64_t id, const char* name, std::vector<FbxTreeRecord> properties) {
        std::vector<FbxTreeRecord> body{Rec("Version", {Int(232)})};
        if (!properties.empty())
            body.push_back(Rec("Properties70", {}, std::move(properties)));
        return Rec("Model", {Id(id), Str(std::string("Model::") + name), Str("LimbNode")}, std::move(body));
    };
    // The connections are the same on both sides: "Lcl Scale" and "Lcl Translation" on model 21
    // and "Weight" on model 22. They decide which property may appear on which model.
    auto scene = [&](std::vector<FbxTreeRecord> bone, std::vector<FbxTreeRecord> tip) {
        FbxTree t;
        t.records = {
            Rec("Objects", {},
                {model(21, "Bone", std::move(bone)), model(22, "Tip", std::move(tip)),
                 Rec("AnimationCurveNode", {Id(41), Str("AnimCurveNode::S"), Str("")}),
                 Rec("AnimationCurveNode", {Id(42), Str("AnimCurveNode::W"), Str("")}),
                 Rec("AnimationCurveNode", {Id(43), Str("AnimCurveNode::T"), Str("")})}),
            Rec("Connections", {},
                {Rec("C", {Str("OO"), Id(21), Id(0)}), Rec("C", {Str("OO"), Id(22), Id(21)}),
                 Rec("C", {Str("OP"), Id(41), Id(21), Str("Lcl Scale")}),
                 Rec("C", {Str("OP"), Id(43), Id(21), Str("Lcl Translation")}),
                 Rec("C", {Str("OP"), Id(42), Id(22), Str("Weight")})}),
        };
        return t;
    };
    auto translation = [](double x) { return P("Lcl Translation", "Lcl Translation", {Dbl(x), Dbl(0), Dbl(0)}); };
    const FbxTreeRecord scale = P("Lcl Scale", "Vector3D", {Dbl(1), Dbl(1), Dbl(1)});
    const FbxTreeRecord weight = P("Weight", "Number", {Dbl(0.5)});
    const FbxTreeRecord visibility = P("Visibility", "Visibility", {Dbl(1)});
    // The bone lists its translation but not "Lcl Scale", and the tip has no property block. Those
    // two gaps are what the output may fill.
    const FbxTree input = scene({translation(2)}, {});
    struct AddedCase {
        const char* name;
        FbxTree output;
        const char* where; // "" when accepted
    };
    // An added property must be named by a connection to that very object: "Weight" is accepted on
    // the tip but not on the bone. A connection excuses an addition only; a listed property that
    // changes or disappears is still a difference, even if connected.
    const AddedCase cases[] = {
        {"connected property added first", scene({scale, translation(2)}, {}), ""},
        {"connected property added last", scene({translation(2), scale}, {}), ""},
        {"block of connected properties added", scene({translation(2)}, {weight}), ""},
        {"unconnected property added", scene({translation(2), visibility}, {}), "Objects[0]/Model[0]/Properties70[0]/P[1]"},
        {"property connected on another object", scene({translation(2), weight}, {}),
         "Objects[0]/Model[0]/Properties70[0]/P[1]"},
        {"block with an unconnected property", scene({translation(2)}, {weight, visibility}),
         "Objects[0]/Model[1]/Properties70[0]"},
        {"listed connected property changed", scene({translation(3), scale}, {}),
         "Objects[0]/Model[0]/Properties70[0]/P[0] value 4"},
        {"listed connected property lost", scene({scale}, {}), "Objects[0]/Model[0]/Properties70[0]/P[0]"},
    };
    for (const AddedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FbxCompareResult r = CompareFbxTrees(input, c.output, SaveCompareOptions());
        EXPECT_EQ(r.equal, *c.where == 0) << r.Describe();
        EXPECT_EQ(r.path, c.where) << r.Describe();
    }
    // Between two runs nothing may be added.
    EXPECT_FALSE(CompareFbxTrees(input, cases[0].output, FixedPointCompareOptions()).equal);
}

// Readers drop an object name's class prefix and writers write their class's own: in a file of
// another program only the name itself must come back, also when the ids are renumbered.
TEST(CheckerForeign, ObjectNamePrefixes)
{
    // The offset is added to both ids in the object records and in the link, so the renumbering is
    // consistent.
    auto scene = [](const std::string& shapes, const std::string& shape, int64_t offset) {
        FbxTree t;
        t.records = {
            Rec("Objects", {},
                {Rec("Deformer", {Id(51 + offset), Str(shapes), Str("BlendShape")}, {Rec("Version", {Int(101)})}),
                 Rec("Geometry", {Id(61 + offset), Str(shape), Str("Shape")}, {Rec("Version", {Int(100)})})}),
            Rec("Connections", {}, {Rec("C", {Str("OO"), Id(61 + offset), Id(51 + offset)})}),
        };
        return t;
    };
    const FbxTree input = scene("Blendshapes::Strip", "Blendshape::Bulge", 0);
    struct NameCase {
        const char* shapes;
        const char* shape;
        const char* where; // "" when accepted
    };
    // The last case has two prefixes. Only the first is dropped, leaving "Deformer::Strip", which
    // is not "Strip". In the binary form the class follows the name instead of preceding it.
    const NameCase cases[] = {
        {"Deformer::Strip", "Geometry::Bulge", ""},
        {"Strip", "Bulge", ""},
        {"Strip\\x00\\x01Deformer", "Bulge\\x00\\x01Geometry", ""},
        {"Blendshapes::Strip", "Blendshape::Bulge", ""},
        {"Deformer::Strips", "Geometry::Bulge", "Objects[0]/Deformer[0] value 1"},
        {"Deformer::Strip", "Geometry::bulge", "Objects[0]/Geometry[0] value 1"},
        {"Deformer::", "Geometry::Bulge", "Objects[0]/Deformer[0] value 1"},
        {"Blendshapes::Deformer::Strip", "Geometry::Bulge", "Objects[0]/Deformer[0] value 1"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.shapes);
        // The binary form holds a NUL: built with its length.
        auto text = [](const char* name) {
            std::string s(name);
            // Finds the eight typed characters that stand for the separator and puts the two real
            // bytes in their place. For the "Strip" case at is 5: the first 5 characters, the two
            // bytes, then the rest from 13 on, "Deformer".
            const size_t at = s.find("\\x00\\x01");
            return at == std::string::npos ? s : s.substr(0, at) + std::string("\x00\x01", 2) + s.substr(at + 8);
        };
        // With ids moved by 1000 the objects have to be paired by kind, name and sub-type, so the
        // prefix must be left out of that pairing as well.
        const FbxCompareResult r = CompareFbxTrees(input, scene(text(c.shapes), text(c.shape), 1000), ForeignSaveCompareOptions());
        EXPECT_EQ(r.equal, *c.where == 0) << r.Describe();
        EXPECT_EQ(r.path, c.where) << r.Describe();
    }
    EXPECT_FALSE(CompareFbxTrees(input, scene("Deformer::Strip", "Geometry::Bulge", 0), FixedPointCompareOptions()).equal);
}

// A file that cannot be opened must give a reason. Comparing the bad file with itself must still
// report a difference, or two failed loads would pass as two equal empty trees.
TEST(CheckerLoad, UnreadableFileIsADifference)
{
    ScratchFolder folder;
    folder.Write("bad.fbx", "not an fbx file at all");
    FbxTree t;
    std::string error;
    EXPECT_FALSE(LoadFbxTree(folder.Path("missing.fbx"), &t, &error));
    EXPECT_FALSE(error.empty());
    const FbxCompareResult r = CompareFbxFiles(folder.Path("bad.fbx"), folder.Path("bad.fbx"), SaveCompareOptions());
    EXPECT_FALSE(r.equal);
}

} // namespace
