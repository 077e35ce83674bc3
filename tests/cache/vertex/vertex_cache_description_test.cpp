/*
 * Exercises the XML description that accompanies a vertex cache: reading it, refusing malformed
 * input, and writing it. Most read tests build a document as text, store it in a scratch folder
 * and load it through the fixture. The write tests fill a description through its setters, write
 * it, then load it with a second object or look at the raw text. Bad values surface as a false
 * result from Read or Write, so those results are checked before the contents.
 */
#include "cache/vertex/vertex_cache_description.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Test text is UTF-8 on both sides, so non-ASCII names can be compared as plain strings.
WideString W(const std::string& s) { return WideString(s.c_str(), kEncodingUtf8); }
std::string S(WideString s) { return s.Utf8Chars(); }

// A complete regular channel with samples at 0, 250 and 500.
const std::string kChannel = R"(<channel0 ChannelName="skin" ChannelType="FloatVectorArray" )"
                             R"(ChannelInterpretation="Points" SamplingType="Regular" SamplingRate="250" )"
                             R"(StartTime="0" EndTime="500"/>)";

// The default root is one of the two names a read accepts; passing another root tests the refusal.
std::string Doc(const std::string& body, const std::string& root = "Ridereru_Cache_File")
{
    return "<?xml version=\"1.0\"?>\n<" + root + ">" + body + "</" + root + ">\n";
}

// Holds one description at a time. Each ReadText destroys the previous one, so a pointer from an
// earlier call must not be used after the next.
class VertexCacheDescriptionTest : public ::testing::Test {
protected:
    // Writes text as the description file and reads it.
    bool ReadText(const std::string& text, VertexCacheDescription*& out)
    {
        scratch.Write("d.xml", text);
        description.reset(new VertexCacheDescription(W(scratch.Path("d.xml"))));
        // Set before reading, so the caller gets the object even when Read fails.
        out = description.get();
        return description->Read();
    }
    ScratchFolder scratch;
    std::unique_ptr<VertexCacheDescription> description;
};

} // namespace

TEST_F(VertexCacheDescriptionTest, ReadsEveryElement)
{
    // In the range "-250-500" the first dash is a sign and the second separates the two numbers,
    // giving -250 and 500. The second channel's element is called x, which shows that channels are
    // not picked by element name.
    const std::string body = R"(<cacheType Type="OneFile" Format="mcx"/><time Range="-250-500"/>)"
                             R"(<cacheTimePerFrame TimePerFrame="200"/><cacheVersion Version="2.0"/>)"
                             R"(<extra>a &amp; b</extra><extra/>)"
                             "<Channels>\n" + kChannel +
                             R"(<x ChannelName="n" ChannelType="Mystery" ChannelInterpretation="normals" )"
                             R"(SamplingType="regular" SamplingRate="0" StartTime="3" EndTime="3"/></Channels>)";
    for (const char* root : {"Ridereru_Cache_File", "Zuvoror_Cache_File"}) {
        VertexCacheDescription* d = nullptr;
        ASSERT_TRUE(ReadText(Doc(body, root), d)) << root;
        EXPECT_EQ(d->CacheType(), 1);
        EXPECT_EQ(S(d->DataFormat()), "mcx");
        EXPECT_TRUE(d->HasTimeRange());
        EXPECT_EQ(d->TimeRangeStart(), -250);
        EXPECT_EQ(d->TimeRangeEnd(), 500);
        EXPECT_EQ(d->TimePerFrame(), 200);
        EXPECT_EQ(S(d->Version()), "2.0");
        ASSERT_EQ(d->ExtraCount(), 2);
        EXPECT_EQ(S(d->Extra(0)), "a & b");
        // An empty note still counts and keeps its place in the order.
        EXPECT_EQ(S(d->Extra(1)), "");
        ASSERT_EQ(d->ChannelCount(), 2);
        EXPECT_EQ(S(d->ChannelName(0)), "skin");
        EXPECT_EQ(d->ChannelDataType(0), 6);
        EXPECT_EQ(d->ChannelSamplingType(0), 0);
        EXPECT_EQ(d->ChannelSamplingRate(0), 250);
        EXPECT_EQ(d->ChannelEndTime(0), 500);
        EXPECT_EQ(d->ChannelDataType(1), 0);      // unknown type name
        EXPECT_EQ(d->ChannelSamplingType(1), 1);  // "regular" is not "Regular"
        EXPECT_EQ(S(d->ChannelInterpretation(1)), "normals");
        // Only indices 0 and 1 exist. Index 2 answers with fallback values, 1 for the sampling
        // type and -1 for the start time, instead of failing.
        EXPECT_EQ(d->ChannelSamplingType(2), 1);  // out of range
        EXPECT_EQ(d->ChannelStartTime(2), -1);
    }
}

TEST_F(VertexCacheDescriptionTest, DefaultsWithoutOptionalElements)
{
    VertexCacheDescription* d = nullptr;
    // An empty Channels element is enough for a successful read; the values below are what the
    // object reports when the other elements are absent.
    ASSERT_TRUE(ReadText(Doc("<Channels/>"), d));
    EXPECT_EQ(d->CacheType(), 2);
    EXPECT_EQ(S(d->DataFormat()), "mcc");
    EXPECT_EQ(d->TimePerFrame(), 250);
    EXPECT_FALSE(d->HasTimeRange());
    EXPECT_EQ(d->ChannelCount(), 0);
}

TEST_F(VertexCacheDescriptionTest, MalformedDescriptionsAreRefused)
{
    auto channel = [](const std::string& attributes) {
        return "<Channels><c " + attributes + "/></Channels>";
    };
    // Lacks the rate, start and end on purpose, so each case adds its own and only the added part
    // is at fault.
    const std::string good = R"(ChannelName="a" ChannelType="DoubleArray" ChannelInterpretation="p" )"
                             R"(SamplingType="Regular" )";
    // An optional element may be left out, but once present its required attribute must be there
    // and valid. Numbers must be whole decimal text: a leading space, trailing letters, a
    // fraction, a hex prefix or an empty string is refused, and so is 99999999999, which exceeds
    // the 32-bit maximum of 2147483647. A regular grid from 0 to 500 needs a positive rate,
    // because a step of 0 or -250 never reaches the end.
    const std::string cases[] = {
        Doc("", "Other_Cache_File"),
        "",
        "<Ridereru_Cache_File>",
        "not xml at all",
        Doc(R"(<cacheType Type="oneFile"/>)"),
        Doc(R"(<cacheType Format="mcc"/>)"),
        Doc(R"(<time/>)"),
        Doc(R"(<time Range="0"/>)"),
        Doc(R"(<time Range="0-"/>)"),
        Doc(R"(<time Range="1-2x"/>)"),
        Doc(R"(<time Range="99999999999-1"/>)"),
        Doc(R"(<cacheTimePerFrame TimePerFrame="0"/>)"),
        Doc(R"(<cacheTimePerFrame TimePerFrame="-250"/>)"),
        Doc(R"(<cacheTimePerFrame TimePerFrame="250abc"/>)"),
        Doc(R"(<cacheTimePerFrame TimePerFrame=" 250"/>)"),
        Doc(R"(<cacheTimePerFrame TimePerFrame=""/>)"),
        Doc(R"(<cacheTimePerFrame/>)"),
        Doc(R"(<cacheVersion/>)"),
        Doc(channel(R"(ChannelType="DoubleArray" ChannelInterpretation="p" SamplingType="Regular" )"
                    R"(SamplingRate="1" StartTime="0" EndTime="1")")),
        Doc(channel(good + R"(SamplingRate="1.5" StartTime="0" EndTime="1")")),
        Doc(channel(good + R"(SamplingRate="1" StartTime="0x10" EndTime="1")")),
        Doc(channel(good + R"(SamplingRate="1" StartTime="0")")),
        Doc(channel(good + R"(SamplingRate="0" StartTime="0" EndTime="500")")),
        Doc(channel(good + R"(SamplingRate="-250" StartTime="0" EndTime="500")")),
    };
    int i = 0;
    for (const std::string& text : cases) {
        VertexCacheDescription* d = nullptr;
        // The index and text in the message identify the failing row, since the loop goes on after
        // a failure.
        EXPECT_FALSE(ReadText(text, d)) << i << ": " << text;
        ++i;
    }
}

TEST_F(VertexCacheDescriptionTest, OnlyTheFileItselfIsRead)
{
    // An external entity must not pull another file's bytes into the description.
    scratch.Write("secret.txt", "SECRET");
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE Ridereru_Cache_File [<!ENTITY e SYSTEM \"" +
                             scratch.Path("secret.txt") + "\">]>\n<Ridereru_Cache_File><extra>[&e;]</extra>"
                             "</Ridereru_Cache_File>\n";
    VertexCacheDescription* d = nullptr;
    // Either outcome is accepted: the read may refuse the file, or succeed with a note that lacks
    // the other file's bytes.
    if (ReadText(text, d) && d->ExtraCount() == 1) {
        EXPECT_EQ(S(d->Extra(0)).find("SECRET"), std::string::npos);
    }

    // Neither a folder nor a FIFO (which would block) is opened.
    VertexCacheDescription folder(W(scratch.Path()));
    EXPECT_FALSE(folder.Read());
    // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
    // open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(scratch.Path("fifo.xml").c_str(), 0600), 0);
    VertexCacheDescription fifo(W(scratch.Path("fifo.xml")));
    EXPECT_FALSE(fifo.Read());
    VertexCacheDescription missing(W(scratch.Path("missing.xml")));
    EXPECT_FALSE(missing.Read());
}

// Declared entities stand for their text in notes and attributes, nested ones too; a file whose
// references would multiply a small entity past a few times its own size is refused instead of
// being expanded (before, 50 KB of references took a gigabyte).
TEST_F(VertexCacheDescriptionTest, EntitiesExpandOnlyWithinABudget)
{
    // The DOCTYPE is left open so that each document can add further entities before closing it
    // with "]>".
    const std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE Ridereru_Cache_File [<!ENTITY who \"Ann\">"
                            "<!ENTITY pair \"&who;+&who;\">";
    {
        const std::string text = dtd + "]>\n<Ridereru_Cache_File><extra>by &who; <![CDATA[<raw>]]> &pair;</extra>"
                                       "<Channels><c ChannelName=\"&pair;!\" ChannelType=\"DoubleArray\" "
                                       "ChannelInterpretation=\"p&amp;&who;\" SamplingType=\"Regular\" "
                                       "SamplingRate=\"1\" StartTime=\"0\" EndTime=\"1\"/></Channels>"
                                       "</Ridereru_Cache_File>\n";
        VertexCacheDescription* d = nullptr;
        ASSERT_TRUE(ReadText(text, d));
        ASSERT_EQ(d->ExtraCount(), 1);
        // The note joins plain text, entity text and CDATA. &pair; expands through &who; twice
        // into "Ann+Ann", and the CDATA part keeps its angle brackets as text.
        EXPECT_EQ(S(d->Extra(0)), "by Ann <raw> Ann+Ann");
        ASSERT_EQ(d->ChannelCount(), 1);
        EXPECT_EQ(S(d->ChannelName(0)), "Ann+Ann!");
        EXPECT_EQ(S(d->ChannelInterpretation(0)), "p&Ann");
    }
    // A 4 KB entity referenced 1,000 times: about 4 MB of text from a 8 KB file, in a note or in
    // an attribute.
    const std::string big = dtd + "<!ENTITY e \"" + std::string(4096, 'x') + "\">]>\n";
    std::string refs;
    // Each reference takes 4 bytes in the file but stands for 4096 characters, so 1000 of them
    // would give 4,096,000.
    for (int i = 0; i < 1000; ++i)
        refs += "&e;";
    // The third document splits the references over two notes. The cut at 1500 falls between
    // references, as 1500 / 4 = 375, leaving 625 for the second note.
    const std::string cases[] = {
        big + "<Ridereru_Cache_File><extra>" + refs + "</extra></Ridereru_Cache_File>\n",
        big + "<Ridereru_Cache_File><cacheVersion Version=\"" + refs + "\"/></Ridereru_Cache_File>\n",
        big + "<Ridereru_Cache_File>" + std::string(300, ' ') + "<extra>" + refs.substr(0, 1500) + "</extra><extra>" +
            refs.substr(1500) + "</extra></Ridereru_Cache_File>\n",
    };
    int i = 0;
    for (const std::string& text : cases) {
        VertexCacheDescription* d = nullptr;
        EXPECT_FALSE(ReadText(text, d)) << i++;
    }
}

TEST_F(VertexCacheDescriptionTest, WriteReadRoundTrip)
{
    const std::string path = scratch.Path("round.xml");
    VertexCacheDescription out(W(path));
    out.SetCacheType(1);
    out.SetDataFormat(W("mcx"));
    out.SetVersion(W("2.0"));
    out.SetTimeRange(-250, 1000);
    out.SetTimePerFrame(125);
    ASSERT_TRUE(out.AddExtra(W("a <note> & \"more\"")));
    ASSERT_TRUE(out.AddExtra(W("")));
    // Covers data types 1 to 6, both sampling types and a non-ASCII name. The regular row with
    // rate 0 is valid only because its start and end are both 7, so no step is needed.
    struct Row {
        const char* name;
        int32_t type;
        int32_t sampling, rate, start, end;
    } rows[] = {
        {"d", 1, 0, 250, 0, 500},     {"da", 2, 1, 0, -250, 1000}, {"dv", 3, 0, 125, 0, 125},
        {"ia", 4, 0, 0, 7, 7},        {"f\xC3\xA9", 5, 1, 0, 3, 9}, {"fv", 6, 0, 250, 0, 250},
    };
    for (const Row& r : rows)
        ASSERT_TRUE(out.AddChannel(W(r.name), r.type, W(std::string("i_") + r.name), r.sampling, r.rate, r.start, r.end));
    ASSERT_TRUE(out.Write());

    // A fresh object, so the values compared below can come only from the file and not from what
    // the setters stored.
    VertexCacheDescription in(W(path));
    ASSERT_TRUE(in.Read());
    EXPECT_EQ(in.CacheType(), 1);
    EXPECT_EQ(S(in.DataFormat()), "mcx");
    EXPECT_EQ(S(in.Version()), "2.0");
    EXPECT_EQ(in.TimeRangeStart(), -250);
    EXPECT_EQ(in.TimeRangeEnd(), 1000);
    EXPECT_EQ(in.TimePerFrame(), 125);
    ASSERT_EQ(in.ExtraCount(), 2);
    EXPECT_EQ(S(in.Extra(0)), "a <note> & \"more\"");
    EXPECT_EQ(S(in.Extra(1)), "");
    ASSERT_EQ(in.ChannelCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(S(in.ChannelName(i)), r.name);
        EXPECT_EQ(in.ChannelDataType(i), r.type) << r.name; // float arrays (5) included
        EXPECT_EQ(S(in.ChannelInterpretation(i)), std::string("i_") + r.name);
        EXPECT_EQ(in.ChannelSamplingType(i), r.sampling);
        EXPECT_EQ(in.ChannelSamplingRate(i), r.rate);
        EXPECT_EQ(in.ChannelStartTime(i), r.start);
        EXPECT_EQ(in.ChannelEndTime(i), r.end);
    }
    // The element order of the file.
    const std::string text = scratch.Read("round.xml");
    const char* order[] = {"<Ridereru_Cache_File", "<cacheType Type=\"OneFile\" Format=\"mcx\"",
                           "<time Range=\"-250-1000\"", "<cacheTimePerFrame TimePerFrame=\"125\"",
                           "<cacheVersion Version=\"2.0\"", "<extra>", "<Channels>", "<channel0 ChannelName=\"d\"",
                           "<channel5 "};
    size_t at = 0;
    // Each search starts where the previous piece was found, so a piece that exists only earlier
    // in the file fails the test. The last piece, "<channel5 ", also shows that the written
    // elements are numbered from 0 by position.
    for (const char* piece : order) {
        const size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found;
    }
}

TEST_F(VertexCacheDescriptionTest, WriteReportsFailures)
{
    VertexCacheDescription badType(W(scratch.Path("t.xml")));
    // The setter takes the value without complaint; the unsupported type is reported only by
    // Write.
    badType.SetCacheType(3);
    EXPECT_FALSE(badType.Write());
    VertexCacheDescription badSampling(W(scratch.Path("s.xml")));
    // AddChannel likewise accepts sampling type 2, although only 0 and 1 can be written.
    ASSERT_TRUE(badSampling.AddChannel(W("a"), 2, W("p"), 2, 0, 0, 0));
    EXPECT_FALSE(badSampling.Write());
    // Write does not create missing folders.
    VertexCacheDescription nowhere(W(scratch.Path("no/such/folder/d.xml")));
    EXPECT_FALSE(nowhere.Write());
    VertexCacheDescription fine(W(scratch.Path("empty.xml")));
    // A description with nothing set is still valid to write and yields an empty Channels element,
    // the form the defaults test reads.
    ASSERT_TRUE(fine.Write());
    EXPECT_NE(scratch.Read("empty.xml").find("<Channels/>"), std::string::npos);
}
