/*
 * Checks log messages from creation to delivery: attributes are stored as encoded text, formatting
 * fills them into the message text, and emitters pass the message to listeners. Formatting can go
 * through a translation table, which is applied both to the text and to the attribute values.
 * Labels come from a process-wide registry and timestamps from a replaceable clock, so the tests
 * that change these put them back before they end. Messages a test keeps are held by smart
 * pointers, while those given to an emitter are destroyed by it.
 */
#include "manager/message.h"

#include "foundation/memory.h"
#include "foundation/time.h"
#include "manager/localization.h"
#include "manager/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Messages are released through their own Destroy, not with delete, so a smart pointer holding one
// needs this deleter.
struct MessageDeleter {
    void operator()(FbxMessage* message) const { message->Destroy(); }
};
using MessagePtr = std::unique_ptr<FbxLogMsg, MessageDeleter>;

struct Attribute {
    const char* name;
    const char* value;
};

TEST(LogMsgTest, FormatTextExpandsPlaceholders)
{
    // Must outlive the case table, which keeps only a pointer to its characters.
    const std::string long2000(2000, 'x');
    // A placeholder runs from an opening brace to the next closing one and is replaced only if an
    // attribute has that name. Otherwise it is copied as it stands, braces included. A backslash
    // before a brace is dropped and keeps the brace literal; elsewhere a backslash is ordinary
    // text.
    struct Case {
        const char* raw;
        std::vector<Attribute> attributes;
        // The buffer size includes the terminating zero. With size 4, "abc" just fits, while
        // "abcd" is cut to "abc" and reported as false.
        int size;
        std::string expected;
        // False means the text was cut, even inside a value or a placeholder: "x{V}" with the
        // value "12345" and size 4 leaves "x12". The 2000-character text keeps 1023 characters and
        // the zero.
        bool result;
    } cases[] = {
        {"File {Path} lacks {Missing}.", {{"Path", "a.fbx"}}, 1024, "File a.fbx lacks {Missing}.", true},
        {"\\{Path} stays", {{"Path", "a.fbx"}}, 1024, "{Path} stays", true},
        {"back\\slash and \\n", {}, 1024, "back\\slash and \\n", true},
        {"open { never closed {Path}", {{"Path", "p"}}, 1024, "open { never closed {Path}", true},
        {"open {Path", {{"Path", "p"}}, 1024, "open {Path", true},
        {"{Empty}|{Path}", {{"Empty", ""}, {"Path", "p"}}, 1024, "|p", true},
        {"{}", {}, 1024, "{}", true},
        {"abc", {}, 4, "abc", true},
        {"abcd", {}, 4, "abc", false},
        {"x{V}", {{"V", "12345"}}, 4, "x12", false},
        {"x{V}", {{"V", "12"}}, 4, "x12", true},
        {"{Missing}", {}, 5, "{Mis", false},
        {long2000.c_str(), {}, 1024, std::string(1023, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        MessagePtr message(FbxLogMsg::CreateInfo(c.raw, nullptr));
        ASSERT_TRUE(message);
        for (const Attribute& a : c.attributes)
            ASSERT_TRUE(message->SetAttribute(a.name, a.value));
        // Filled with a visible character, so the terminator that the comparison relies on has to
        // be written by FormatText and cannot be there by chance.
        std::vector<char> buffer(static_cast<size_t>(c.size), '#');
        EXPECT_EQ(message->FormatText(buffer.data(), c.size, nullptr), c.result);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
    }
}

TEST(LogMsgTest, FormatTextRefusesWithoutText)
{
    // Holds a known text so that a refused call can be shown to leave the buffer untouched,
    // without even an empty string written to it.
    char buffer[8] = "keep";
    // Made from a class name alone, so it has no text attribute at all. The next message has one
    // that is empty, and both are refused alike.
    MessagePtr noText(FbxLogMsg::Create("FbxLogMsg:Error"));
    MessagePtr emptyText(FbxLogMsg::CreateError("", "ID"));
    MessagePtr text(FbxLogMsg::CreateError("t", nullptr));
    EXPECT_FALSE(noText->FormatText(buffer, sizeof(buffer), nullptr));
    EXPECT_FALSE(emptyText->FormatText(buffer, sizeof(buffer), nullptr));
    EXPECT_FALSE(text->FormatText(buffer, 0, nullptr));
    EXPECT_FALSE(text->FormatText(nullptr, 8, nullptr));
    EXPECT_STREQ(buffer, "keep");
}

TEST(LogMsgTest, FormatTextTranslatesThroughTheTable)
{
    FbxTranslationTable* table = FbxTranslationTable::Create("en");
    ASSERT_NE(table, nullptr);
    // An entry is found by identifier or by source text. The first has only an identifier, the
    // second only a text, and the third lets an attribute value be translated by looking the value
    // up as an identifier.
    ASSERT_TRUE(table->AddEntry("CopyFailed", "", "Could not copy {Source}"));
    ASSERT_TRUE(table->AddEntry("", "Raw text {Source}", "Raw translated {Source}"));
    ASSERT_TRUE(table->AddEntry("a.png", "", "A.PNG"));

    // The identifier is tried first and its translation replaces the raw text altogether. With an
    // unknown or null identifier the raw text is looked up instead, and if that fails too it is
    // used as it is. The value "a.png" becomes "A.PNG" in all four cases.
    struct Case {
        const char* raw;
        const char* id;
        const char* expected;
    } cases[] = {
        {"ignored {Source}", "CopyFailed", "Could not copy A.PNG"},
        {"Raw text {Source}", "Unknown", "Raw translated A.PNG"},
        {"Raw text {Source}", nullptr, "Raw translated A.PNG"},
        {"Untranslated {Source}", "", "Untranslated A.PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        MessagePtr message(FbxLogMsg::CreateError(c.raw, c.id));
        message->SetAttribute("Source", "a.png");
        char buffer[256];
        EXPECT_TRUE(message->FormatText(buffer, sizeof(buffer), table));
        EXPECT_STREQ(buffer, c.expected);
        // Without a table the raw text is used as it is.
        EXPECT_TRUE(message->FormatText(buffer, sizeof(buffer), nullptr));
        // Builds the expected text by replacing the eight characters of the placeholder with the
        // untranslated value.
        EXPECT_EQ(std::string(buffer), std::string(c.raw).replace(std::string(c.raw).find("{Source}"), 8, "a.png"));
    }
    FbxTranslationTable::Destroy(table);
}

TEST(MessageTest, AttributesKeepTheFirstValueAndDecode)
{
    MessagePtr message(FbxLogMsg::CreateWarning("text", "first"));
    // Setting a name that already exists reports success but keeps the old value, so a true result
    // does not mean that the new value was stored.
    EXPECT_TRUE(message->SetAttribute(FbxLogMsg::kIdAttribute, "second"));
    FbxText text;
    ASSERT_TRUE(message->GetAttribute(FbxLogMsg::kIdAttribute, text));
    EXPECT_STREQ(text.CStr(), "first");

    // Conversion reads the leading number and ignores the rest, so this gives -42. Text without a
    // number still succeeds and gives 0. For a bool only the exact text "true" counts, so "True"
    // reads as false.
    message->SetAttribute("Int", "-42 apples");
    message->SetAttribute("Double", "2.5");
    message->SetAttribute("True", "true");
    message->SetAttribute("NotTrue", "True");
    message->SetAttribute("Junk", "abc");
    int32_t i = 7;
    double d = 0;
    bool b = false;
    EXPECT_TRUE(message->GetAttributeInt("Int", i));
    EXPECT_EQ(i, -42);
    EXPECT_TRUE(message->GetAttributeInt("Junk", i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(message->GetAttributeDouble("Double", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(message->GetAttributeBool("True", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(message->GetAttributeBool("NotTrue", b));
    EXPECT_FALSE(b);

    // Absent attributes leave the outputs alone.
    i = 5;
    text = "kept";
    EXPECT_FALSE(message->GetAttributeInt("Absent", i));
    EXPECT_FALSE(message->GetAttribute("Absent", text));
    EXPECT_EQ(i, 5);
    EXPECT_STREQ(text.CStr(), "kept");

    // Raw bytes, zeros included, come back whole; as a text they stop at the first zero.
    const unsigned char bytes[] = {'a', 0, 0xFF, 'b', 0};
    // The size is passed explicitly because the data holds zeros in the middle and at the end,
    // which a length taken from a string would lose.
    ASSERT_TRUE(message->SetAttributeBytes("Bytes", bytes, sizeof(bytes)));
    void* out = nullptr;
    int count = 0;
    ASSERT_TRUE(message->GetAttributeBytes("Bytes", out, count));
    ASSERT_EQ(count, static_cast<int>(sizeof(bytes)));
    EXPECT_EQ(std::memcmp(out, bytes, sizeof(bytes)), 0);
    // The read allocates a new block for the bytes, and the caller has to release it with the
    // library's free.
    FbxMemFree(out);
    EXPECT_TRUE(message->GetAttribute("Bytes", text));
    EXPECT_STREQ(text.CStr(), "a");
}

TEST(MessageTest, ValueEncodingsRoundTrip)
{
    int32_t i = 0;
    double d = 0;
    uint8_t byte = 0;
    FbxText text;
    EXPECT_TRUE(FbxMessage::DecodeValue(FbxMessage::EncodeValue(int32_t{-123456}).CStr(), i));
    EXPECT_EQ(i, -123456);
    EXPECT_TRUE(FbxMessage::DecodeValue(FbxMessage::EncodeValue(0.1).CStr(), d));
    // Exact equality is intended: the encoding carries the bytes of the number and not a rounded
    // decimal text.
    EXPECT_EQ(d, 0.1);
    EXPECT_TRUE(FbxMessage::DecodeValue(FbxMessage::EncodeValue(uint8_t{200}).CStr(), byte));
    EXPECT_EQ(byte, 200);
    EXPECT_STREQ(FbxMessage::EncodeValue("hi").CStr(), "aGkA"); // "hi" and its zero
    EXPECT_TRUE(FbxMessage::DecodeValue("aGkA", text));
    EXPECT_STREQ(text.CStr(), "hi");
    // Wrong widths and broken texts are refused.
    EXPECT_FALSE(FbxMessage::DecodeValue("aGkA", i));
    EXPECT_FALSE(FbxMessage::DecodeValue("a*kA", text));
    EXPECT_FALSE(FbxMessage::DecodeValue("aGk", text));
}

TEST(MessageTest, IsAMatchesTheClassOrOnePart)
{
    MessagePtr error(FbxLogMsg::CreateError("x", nullptr));
    // A match needs the whole class name or one whole part between colons. A shortened part such
    // as "Er" fails, and so does the full name with a colon added.
    struct Case {
        const char* name;
        bool expected;
    } cases[] = {
        {"FbxLogMsg:Error", true}, {"FbxLogMsg", true}, {"Error", true},  {"FbxLogMsg:Er", false},
        {"Er", false},             {"", false},         {nullptr, false}, {"FbxLogMsg:Error:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error->IsA(c.name), c.expected) << (c.name ? c.name : "null");
    EXPECT_STREQ(error->GetTypeName(), "FbxLogMsg");

    std::unique_ptr<FbxMessage, MessageDeleter> plain(FbxMessage::Create("Custom"));
    EXPECT_TRUE(plain->IsA("Custom"));
    EXPECT_STREQ(plain->GetTypeName(), "FbxMessage");
}

// Each creator's class, and the label it gets once the built-in kinds are registered.
TEST(LogMsgTest, LabelsFollowTheMessageKind)
{
    FbxLogMsgRegistry::RegisterBuiltInKinds();
    FbxReturnStatus status;
    // The status text is formatted here, so the message made from it below must carry "bad file 3"
    // as its raw text.
    status.SetFormatted(FbxReturnStatus::InvalidFile, "bad file %d", 3);
    // The messages are created while the table is built, and each is owned by nothing until the
    // loop wraps it. Kinds without a registered label, such as the plugin error, show "LOG".
    struct Case {
        FbxLogMsg* message;
        const char* className;
        const char* label;
    } cases[] = {
        {FbxLogMsg::Create("FbxLogMsg"), "FbxLogMsg", "LOG"},
        {FbxLogMsg::CreateDebug("t", "i"), "FbxLogMsg:Debug", "DEBUG"},
        {FbxLogMsg::CreateInfo("t", "i"), "FbxLogMsg:Info", "INFO"},
        {FbxLogMsg::CreateWarning("t", "i"), "FbxLogMsg:Warning", "WARNING"},
        {FbxLogMsg::CreateFatal("t", "i"), "FbxLogMsg:Fatal", "FATAL"},
        {FbxLogMsg::CreateError("t", "i"), "FbxLogMsg:Error", "ERROR"},
        {FbxLogMsg::CreateError(status, "i"), "FbxLogMsg:Error", "ERROR"},
        {FbxLogMsg::CreateProgress("t", 0.5, "i"), "FbxLogMsg:Progress", "PROGRESS"},
        {FbxLogMsg::CreateBeginOp("t", "i", 0.1, 0.0), "FbxLogMsg:BeginOp", "BEGIN-OP"},
        {FbxLogMsg::CreateEndOp("t", "i"), "FbxLogMsg:EndOp", "END-OP"},
        {FbxLogMsg::CreateJournal("t", "i"), "FbxLogMsg:Journal", "JOURNAL"},
        {FbxLogMsg::CreateInvalidImages("t", "i"), "FbxLogMsg:InvalidImages", "LOG"},
        {FbxLogMsg::CreateOOPRendererCrash("t", "i"), "FbxLogMsg:FbxOOPRendererCrash", "LOG"},
        {FbxLogMsg::CreateInsufficientDisk("t", "i"), "FbxLogMsg:InsufficientDisk", "LOG"},
        {FbxLogMsg::CreateInsufficientMemory("t", "i"), "FbxLogMsg:InsufficientMemory", "LOG"},
        {FbxLogMsg::CreatePluginError("t", 12, "i"), "FbxLogMsg:PluginError", "LOG"},
    };
    for (const Case& c : cases) {
        MessagePtr message(c.message);
        ASSERT_TRUE(message);
        EXPECT_STREQ(message->GetClassName().CStr(), c.className);
        EXPECT_STREQ(message->GetLabel().CStr(), c.label) << c.className;
    }
    MessagePtr fromStatus(FbxLogMsg::CreateError(status, nullptr));
    FbxText text;
    EXPECT_TRUE(fromStatus->GetAttribute(FbxLogMsg::kRawMessageAttribute, text));
    EXPECT_STREQ(text.CStr(), "bad file 3");

    // Registering again replaces the label; an unregistered kind falls back to "LOG".
    MessagePtr warning(FbxLogMsg::CreateWarning("t", nullptr));
    // The label is looked up when it is asked for and not stored in the message, so one existing
    // message shows "WARN" now and "LOG" after the kinds are removed.
    EXPECT_TRUE(FbxLogMsgRegistry::Register("FbxLogMsg:Warning", "WARN"));
    EXPECT_STREQ(warning->GetLabel().CStr(), "WARN");
    // Also removes the kind registered again above, leaving the registry empty for whatever runs
    // next in the process.
    FbxLogMsgRegistry::UnregisterBuiltInKinds();
    EXPECT_EQ(FbxLogMsgRegistry::Count(), 0);
    EXPECT_STREQ(warning->GetLabel().CStr(), "LOG");
}

TEST(LogTimestampTest, FormatsTheLibraryClock)
{
    // A fixed clock makes the output predictable. All its fields have one digit except the year,
    // so the zero padding is tested too.
    FbxSetLocalClock([](FbxTimeStamp& now) {
        now.Clear();
        now.year = 2024;
        now.month = 3;
        now.day = 5;
        now.hour = 7;
        now.minute = 8;
        now.second = 9;
    });
    // The full stamp has 19 characters, so 20 is the smallest size that holds it with its zero.
    // The 11-byte buffer below keeps the 10 characters of the date and reports false.
    char buffer[20];
    EXPECT_TRUE(FbxLogTimestamp(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "2024-03-05 07:08:09");
    char small[11];
    EXPECT_FALSE(FbxLogTimestamp(small, sizeof(small)));
    EXPECT_STREQ(small, "2024-03-05");
    // The clock is shared by the whole process, so the replacement is taken out again.
    FbxSetLocalClock(nullptr);
}

// Several listeners write to one log, so the order of calls across them can be compared. The log
// is held by reference and must outlive them. A null message is recorded as "null" instead of
// being read.
class RecordingListener : public FbxMessageListener {
public:
    RecordingListener(std::vector<std::string>& log, const char* tag) : log_(log), tag_(tag) {}
    void OnMessage(FbxMessage* message) override
    {
        log_.push_back(tag_ + ":" + (message ? message->GetClassName().CStr() : "null"));
    }

private:
    std::vector<std::string>& log_;
    std::string tag_;
};

TEST(MessageEmitterTest, ListenersHearMessagesInOrder)
{
    std::vector<std::string> log;
    RecordingListener a(log, "a"), b(log, "b");
    FbxMessageEmitter emitter;
    EXPECT_TRUE(emitter.AddListener(&a));
    EXPECT_TRUE(emitter.AddListener(&b));
    // Adding a listener twice is allowed and makes it hear each message twice, so the list is now
    // a, b, a.
    EXPECT_TRUE(emitter.AddListener(&a));
    EXPECT_FALSE(emitter.AddListener(nullptr));
    EXPECT_EQ(emitter.ListenerCount(), 3);

    emitter.Emit(FbxLogMsg::CreateInfo("x", nullptr)); // destroyed by the emitter
    EXPECT_EQ(log, (std::vector<std::string>{"a:FbxLogMsg:Info", "b:FbxLogMsg:Info", "a:FbxLogMsg:Info"}));

    // Removes the entry at the front and keeps the later one, leaving b, a. Positions outside the
    // list give null.
    emitter.RemoveListener(&a); // the first occurrence only
    ASSERT_EQ(emitter.ListenerCount(), 2);
    EXPECT_EQ(emitter.ListenerAt(0), &b);
    EXPECT_EQ(emitter.ListenerAt(1), &a);
    EXPECT_EQ(emitter.ListenerAt(2), nullptr);
    EXPECT_EQ(emitter.ListenerAt(-1), nullptr);

    log.clear();
    // Null is passed on to the listeners and not swallowed, so a listener has to be ready for it.
    emitter.Emit(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"b:null", "a:null"}));
}

} // namespace
