/*
 * Exercises the notification object from opening to closing: raising entries, presenting them,
 * logging them to the manager's emitter and to a file, and filtering them. The fixture freezes the
 * clock and attaches a callback logger to the emitter, so emitted messages land in lines_ as
 * "LABEL: text", while TestNotification gathers the presentations. A raise appends a record and,
 * when its text is new to the entry, a detail; output then walks entries (kind 0) or records (kind
 * 1). Raising and output work only between Init and Close.
 */
#include "manager/user_notification.h"

#include "foundation/memory.h"
#include "foundation/time.h"
#include "manager/logger.h"
#include "manager/manager.h"
#include "manager/message.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

// Must match the description of standard entry 6 character for character, because the tests build
// whole expected log lines from it.
const char* const kEmbedDescription =
    "The following texture(s) will not be embedded in your scene, as the plug-in cannot locate them:";

// Logs under a scratch folder and remembers every presentation.
class TestNotification : public FbxUserNotification {
public:
    // The "Opening" text is the message Init emits, which is why the log files compared below
    // start with an INFO line holding it.
    TestNotification(FbxSdkManager* manager, const char* logFileName, std::string folder)
        : FbxUserNotification(manager, logFileName, "Opening"), folder_(std::move(folder))
    {
    }

    // One call of PresentEntry. The detail is an index into the entry's details, or -1 when the
    // presentation stands for no single detail. The name is copied, so it stays readable after the
    // entry is gone.
    struct Presented {
        std::string name;
        int32_t detail;
    };
    // Grows over the life of the object; a test clears it before a phase whose presentations it
    // wants to count.
    std::vector<Presented> presented;
    // What PresentEntry returns. With false the output calls report failure and the tests expect
    // no log line.
    bool answer = true;
    int closed = 0;

protected:
    // Puts relative log names under the scratch folder, so "logs/sub/notify.log" never lands in
    // the working directory.
    void LogFolder(FbxText& folder) override { folder = folder_.c_str(); }
    bool OnClose() override
    {
        ++closed;
        return true;
    }
    bool PresentEntry(bool flag, FbxNotificationEntry* entry, int32_t detail) override
    {
        EXPECT_TRUE(flag);
        // A null entry is recorded as "(null)", so it shows up as a wrong name in a comparison
        // instead of crashing the run.
        presented.push_back({entry ? entry->GetName().CStr() : "(null)", detail});
        return answer;
    }

private:
    // Initialised after the base constructor. That constructor cannot reach the LogFolder
    // override, so the path is set by the time the override reads it.
    std::string folder_;
};

class UserNotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed time lets the file tests compare complete lines, timestamp included.
        FbxSetLocalClock([](FbxTimeStamp& now) {
            now.Clear();
            now.year = 2024;
            now.month = 2;
            now.day = 29;
            now.hour = 8;
            now.minute = 5;
            now.second = 9;
        });
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        // The user pointer is the address of lines_. The label supplies the part before the colon,
        // so an error arrives as "ERROR: [ERROR  ] ...": first the message's own kind, then the
        // class written by LogLine.
        logger_.SetCallback(
            [](FbxMessage* message, void* user) {
                char text[1024];
                FbxLogMsg::FormatMessageText(*message, text, sizeof text, nullptr);
                static_cast<std::vector<std::string>*>(user)->push_back(FbxLogMsg::MessageLabel(*message).CStr() +
                                                                        std::string(": ") + text);
            },
            &lines_);
        manager_->GetMessageEmitter()->AddListener(&logger_);
    }
    void TearDown() override
    {
        // The emitter is reached through the manager, so the logger has to be detached before the
        // manager is destroyed.
        manager_->GetMessageEmitter()->RemoveListener(&logger_);
        manager_->Destroy();
        // The clock hook is global and would otherwise stay in force for tests that run after this
        // one.
        FbxSetLocalClock(nullptr);
    }

    FbxSdkManager* manager_ = nullptr;
    FbxCallbackLogger logger_;
    // Filled by the callback in order of emission. Init adds its opening message here too, so
    // tests clear it before counting lines.
    std::vector<std::string> lines_;
    ScratchFolder folder_;
};

TEST_F(UserNotificationTest, OpeningRegistersTheStandardEntries)
{
    TestNotification notification(manager_, "", folder_.Path());
    // -1 marks a notification that is not open, as distinct from an open one with no entries.
    EXPECT_EQ(notification.EntryCount(), -1);
    EXPECT_EQ(notification.EntryById(0), nullptr);
    notification.AddEntry(20, "early", "dropped by the opening", 1);

    notification.Init();
    // Init starts from a fresh table: entry 20, added beforehand, is not among the eight.
    ASSERT_EQ(notification.EntryCount(), 8);
    EXPECT_EQ(notification.AccumulatedCount(), 0);
    EXPECT_EQ(notification.EntryById(20), nullptr);
    // Position and id are different things: position 6 holds id 7 and position 7 holds id 6.
    // EntryAt takes the position, EntryById the id.
    const int32_t order[] = {0, 1, 2, 3, 4, 5, 7, 6};
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(notification.EntryAt(i), notification.EntryById(order[i])) << i;
        // GetUnraised is 1 until the first raise of the entry and 0 from then on.
        EXPECT_EQ(notification.EntryAt(i)->GetUnraised(), 1) << i;
    }
    EXPECT_EQ(notification.EntryAt(8), nullptr);
    EXPECT_EQ(notification.EntryAt(-1), nullptr);
    FbxNotificationEntry* embed = notification.EntryById(6);
    EXPECT_STREQ(embed->GetName().CStr(), "Embed Media:");
    EXPECT_STREQ(embed->GetDescription().CStr(), kEmbedDescription);
    EXPECT_EQ(embed->GetClass(), FbxNotificationEntry::ClassWarning);
    EXPECT_EQ(notification.EntryById(1)->GetClass(), FbxNotificationEntry::ClassError);

    // An id in use keeps its first entry; a new one is appended.
    EXPECT_EQ(notification.AddEntry(6, "other", "other", 4), 6);
    EXPECT_EQ(notification.EntryById(6), embed);
    EXPECT_STREQ(embed->GetName().CStr(), "Embed Media:");
    // The standard entries fill positions 0 to 7, so the first added one lands at 8.
    EXPECT_EQ(notification.AddEntry(9, "Mine", "my own", 4), 9);
    EXPECT_EQ(notification.EntryAt(8), notification.EntryById(9));

    notification.Close();
    EXPECT_EQ(notification.closed, 1);
    EXPECT_EQ(notification.EntryCount(), -1);
    notification.Close(); // closed already: no second OnClose
    EXPECT_EQ(notification.closed, 1);
}

TEST_F(UserNotificationTest, RaisesAccumulateRecordsAndDistinctDetails)
{
    TestNotification notification(manager_, "", folder_.Path());
    notification.Init();
    // The return value is the index of the new record, not of the detail. The repeated "wood.png"
    // still gets record 1, although the entry keeps a single copy of the text.
    EXPECT_EQ(notification.AddDetail(6, "wood.png"), 0);
    EXPECT_EQ(notification.AddDetail(6, "wood.png"), 1);
    EXPECT_EQ(notification.AddDetail(6, "stone.png"), 2);
    EXPECT_EQ(notification.Raise(7), 3);
    // Unknown and negative ids record nothing.
    EXPECT_EQ(notification.AddDetail(8, "x"), -1);
    EXPECT_EQ(notification.AddDetail(-1, "x"), -1);
    // A null object is refused outright: no record is made, and entry 2 still counts as unraised
    // below.
    EXPECT_EQ(notification.AddObjectDetail(2, nullptr), -1);
    // Three records for entry 6 and one for entry 7; the three refused calls left nothing behind.
    EXPECT_EQ(notification.AccumulatedCount(), 4);

    FbxNotificationEntry* embed = notification.EntryById(6);
    EXPECT_EQ(embed->GetUnraised(), 0);
    ASSERT_EQ(embed->DetailCount(), 2);
    EXPECT_STREQ(embed->DetailAt(0)->CStr(), "wood.png");
    EXPECT_STREQ(embed->DetailAt(1)->CStr(), "stone.png");
    EXPECT_EQ(embed->DetailAt(2), nullptr);
    EXPECT_EQ(notification.EntryById(7)->GetUnraised(), 0);
    EXPECT_EQ(notification.EntryById(7)->DetailCount(), 0);
    EXPECT_EQ(notification.EntryById(2)->GetUnraised(), 1);

    FbxNotificationEntry* entry = nullptr;
    // Detail index per record: "wood.png" was new (0), its repeat added nothing (-1), "stone.png"
    // was new (1), and Raise(7) carried no text (-1).
    const int32_t details[] = {0, -1, 1, -1};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(notification.AccumulatedAt(i, entry), details[i]) << i;
        EXPECT_EQ(entry, notification.EntryById(i == 3 ? 7 : 6)) << i;
    }
    // An index past the records gives -2, since -1 already means a record without a new detail.
    // The entry reference is nulled as well, so no stale pointer remains from the loop.
    EXPECT_EQ(notification.AccumulatedAt(4, entry), -2);
    EXPECT_EQ(entry, nullptr);

    // Reopening clears everything raised.
    notification.Init();
    EXPECT_EQ(notification.AccumulatedCount(), 0);
    EXPECT_EQ(notification.EntryById(6)->DetailCount(), 0);
    notification.Close();
    // On a closed notification the result is 0, which is also a valid detail index, so the return
    // value alone does not show that a record exists.
    EXPECT_EQ(notification.AccumulatedAt(0, entry), 0);
    EXPECT_EQ(notification.AddDetail(6, "late.png"), -1);
}

TEST_F(UserNotificationTest, LogLinesNameClassEntryAndDetails)
{
    // The fourth argument becomes the first detail, so the text added next has index 1.
    FbxNotificationEntry entry(2, "Embed Media:", kEmbedDescription, "a.png", false);
    entry.AddDetailText("b c.png");
    // Index -1 writes every detail, separated by spaces; an index from 0 up writes just that one.
    EXPECT_EQ(std::string(FbxUserNotification::LogLine(entry, -1).CStr()),
              std::string("[WARNING] Embed Media: - ") + kEmbedDescription + " a.png b c.png");
    EXPECT_EQ(std::string(FbxUserNotification::LogLine(entry, 1).CStr()),
              std::string("[WARNING] Embed Media: - ") + kEmbedDescription + " b c.png");
    // A detail index past the list writes no detail rather than reading outside it.
    EXPECT_EQ(std::string(FbxUserNotification::LogLine(entry, 7).CStr()),
              std::string("[WARNING] Embed Media: - ") + kEmbedDescription);

    // Class 1 is error, 2 warning and 4 info. Other values, here 3 and 0, fall back to error.
    // Labels are padded to seven characters so the text after them lines up.
    struct Case {
        int32_t entryClass;
        const char* line;
    } cases[] = {
        {1, "[ERROR  ] n - d"}, {2, "[WARNING] n - d"}, {4, "[INFO   ] n - d"},
        {3, "[ERROR  ] n - d"}, {0, "[ERROR  ] n - d"},
    };
    for (const Case& c : cases) {
        // An empty detail text adds no detail, so the line ends right after the description with
        // no trailing space.
        FbxNotificationEntry plain(c.entryClass, "n", "d", "", false);
        EXPECT_STREQ(FbxUserNotification::LogLine(plain, -1).CStr(), c.line) << c.entryClass;
    }
    // The second argument chooses a copy without details (true) or with them (false).
    FbxNotificationEntry copy(entry, true);
    EXPECT_EQ(copy.DetailCount(), 0);
    FbxNotificationEntry full(entry, false);
    EXPECT_EQ(full.DetailCount(), 2);
}

TEST_F(UserNotificationTest, OutputPresentsAndLogsOnlyRaisedEntries)
{
    TestNotification notification(manager_, "notify.log", folder_.Path());
    // Output before Init has no entries to walk and reports failure.
    EXPECT_FALSE(notification.Output(0));
    notification.Init();
    lines_.clear(); // the opening message
    notification.AddDetail(6, "a.png");
    notification.AddDetail(6, "b.png");
    // An empty text still raises the entry and makes a record, but adds no detail.
    notification.AddDetail(1, "");

    // Every entry is presented; only the raised ones are logged, with the kind of their class.
    EXPECT_TRUE(notification.Output(0, -1));
    EXPECT_EQ(notification.presented.size(), 8u);
    ASSERT_EQ(lines_.size(), 2u);
    // Lines follow the order of the table, not of the raises: entry 1 was raised last yet is
    // logged before entry 6. All details of an entry share its one line.
    EXPECT_EQ(lines_[0], "ERROR: [ERROR  ] BindPose - Invalid Argument - The pRoot pointer is NULL.");
    EXPECT_EQ(lines_[1], std::string("WARNING: [WARNING] Embed Media: - ") + kEmbedDescription + " a.png b.png");

    // Records: each with its own detail; a record without a new detail gives all details.
    lines_.clear();
    notification.presented.clear();
    // This repeat becomes record 3 with detail -1. The records are now 6/"a.png", 6/"b.png",
    // 1/none and 6/none.
    notification.AddDetail(6, "a.png");
    EXPECT_TRUE(notification.Output(1, 1));
    ASSERT_EQ(notification.presented.size(), 1u);
    // The second argument picks record 1, whose detail index also happens to be 1, "b.png".
    EXPECT_EQ(notification.presented[0].detail, 1);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], std::string("WARNING: [WARNING] Embed Media: - ") + kEmbedDescription + " b.png");
    // Refused in turn: an index past the four records, a kind other than 0 or 1, and a negative
    // index other than -1, which means all.
    EXPECT_FALSE(notification.Output(1, 9));
    EXPECT_FALSE(notification.Output(2, -1));
    EXPECT_FALSE(notification.Output(0, -2));

    lines_.clear();
    notification.answer = false;
    EXPECT_FALSE(notification.Output(1, -1, true));
    EXPECT_TRUE(lines_.empty());

    // By id: kind 1 presents every record of the entry; the whole entry is logged once.
    notification.answer = true;
    notification.presented.clear();
    EXPECT_TRUE(notification.OutputById(6, 1));
    // Records 0, 1 and 3 belong to entry 6; record 2 belongs to entry 1 and is passed over. The
    // last of the three repeated a known text, hence detail -1.
    ASSERT_EQ(notification.presented.size(), 3u);
    EXPECT_EQ(notification.presented[2].detail, -1);
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(notification.OutputById(5, 1)); // never raised: nothing presented, nothing logged
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(notification.OutputById(6, 2));

    lines_.clear();
    // Logs a name and text given on the spot; no entry has to be registered for them.
    EXPECT_TRUE(notification.OutputMessage("Done", "All written.", FbxNotificationEntry::ClassInfo));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "INFO: [INFO   ] Done - All written.");

    notification.Close();
    lines_.clear();
    EXPECT_FALSE(notification.OutputMessage("Done", "All written.", 4));
    EXPECT_FALSE(notification.OutputById(6, 0));
    EXPECT_TRUE(lines_.empty());
}

TEST_F(UserNotificationTest, LogFileIsAppendedWithTimestampedCrLfLines)
{
    // Makes the "logs" level exist beforehand, so that opening has only "sub" left to create.
    folder_.Write("logs/keep", "");
    std::string logPath = folder_.Path("logs/sub/notify.log");
    {
        // The log folder is made on opening.
        TestNotification notification(manager_, "logs/sub/notify.log", folder_.Path());
        FbxMessageEmitter* emitter = manager_->GetMessageEmitter();
        // Taken before Init, because opening adds the file logger as one more listener and Close
        // must take exactly that one away.
        int listeners = emitter->ListenerCount();
        notification.Init();
        EXPECT_EQ(emitter->ListenerCount(), listeners + 1);
        ASSERT_NE(notification.GetFileLogger(), nullptr);
        EXPECT_TRUE(notification.GetFileLogger()->IsOpen());
        notification.AddDetail(6, "a.png");
        notification.AddDetail(3, "Hips");
        // Kind 1 with index -1 writes every record in the order raised, so entry 6 comes before
        // entry 3 in the file.
        notification.WriteToLog(1, -1);
        notification.Close();
        EXPECT_EQ(emitter->ListenerCount(), listeners);
        EXPECT_EQ(notification.GetFileLogger(), nullptr);
    }
    // The complete expected file. Each line carries the frozen time, the message label and the
    // LogLine text, and ends in CR LF.
    const std::string first = "2024-02-29 08:05:09: INFO: Opening\r\n"
                              "2024-02-29 08:05:09: WARNING: [WARNING] Embed Media: - " +
                              std::string(kEmbedDescription) +
                              " a.png\r\n"
                              "2024-02-29 08:05:09: WARNING: [WARNING] BindPose - Incomplete BindPose [link nodes] - "
                              "The following Link node(s) is/are not part of the BindPose definition. Hips\r\n";
    EXPECT_EQ(ScratchFolder::ReadFile(logPath), first);

    // A second opening appends.
    FbxUserNotification* shared = FbxUserNotification::GetOrCreate(manager_, "", "Second");
    ASSERT_NE(shared, nullptr);
    // The manager holds one notification. A later call returns the existing object, whatever log
    // name and opening text it passes.
    EXPECT_EQ(FbxUserNotification::GetOrCreate(manager_, "other.log", "Third"), shared);
    EXPECT_EQ(manager_->GetUserNotification(), shared);
    FbxUserNotification::DestroyManagerInstance(manager_);
    EXPECT_EQ(manager_->GetUserNotification(), nullptr);

    TestNotification again(manager_, "logs/sub/notify.log", folder_.Path());
    again.Init();
    again.OutputMessage("Done", "ok", 4);
    again.Close();
    EXPECT_EQ(ScratchFolder::ReadFile(logPath), first + "2024-02-29 08:05:09: INFO: Opening\r\n"
                                                        "2024-02-29 08:05:09: INFO: [INFO   ] Done - ok\r\n");
}

TEST_F(UserNotificationTest, LogIsNeverMadeThroughAPlantedLinkAndDetailsStayOnTheirLine)
{
    // A link planted at the log's name beforehand: the notification logs nothing through it.
    folder_.Write("victim.txt", "one line\n");
    std::filesystem::create_symlink(folder_.Path("victim.txt"), folder_.Path("h8.log"));
    {
        TestNotification notification(manager_, "h8.log", folder_.Path());
        notification.Init();
        // Both outcomes are accepted: no file logger at all, or one that did not open.
        EXPECT_FALSE(notification.GetFileLogger() && notification.GetFileLogger()->IsOpen());
        notification.AddDetail(6, "a.png");
        // Writing with no open log file must be harmless; the raised detail simply does not reach
        // the link's target.
        notification.WriteToLog(1, -1);
        notification.Close();
    }
    EXPECT_EQ(folder_.Read("victim.txt"), "one line\n");

    // Line breaks a read file put into a detail cannot start a log line: a line feed, a carriage
    // return, and the backslash-n pair the file writes as a break.
    struct Case {
        const char* detail;
        const char* written;
    } cases[] = {
        {"tex.png\necho injected", "tex.png\\x0Aecho injected"},
        {"tex.png\r\necho", "tex.png\\x0D\\x0Aecho"},
        {"C:\\new\\tex.png", "C:\\x5Cnew\\tex.png"},
        {"plain\\tex.png", "plain\\tex.png"},
    };
    std::string expected = "2024-02-29 08:05:09: INFO: Opening\r\n";
    {
        TestNotification notification(manager_, "own.log", folder_.Path());
        notification.Init();
        for (const Case& c : cases)
            notification.AddDetail(6, c.detail);
        // The four texts are distinct, so each record has its own detail and yields one line, in
        // the order of the table above.
        notification.WriteToLog(1, -1);
        notification.Close();
    }
    for (const Case& c : cases)
        expected += "2024-02-29 08:05:09: WARNING: [WARNING] Embed Media: - " + std::string(kEmbedDescription) + " " +
                    c.written + "\r\n";
    EXPECT_EQ(folder_.Read("own.log"), expected);
    struct stat info {};
    ASSERT_EQ(stat(folder_.Path("own.log").c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. 0600 means that only the owner
    // may read or write the log.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(UserNotificationTest, ManyDistinctDetailsKeepTheirOrderAndFirstIndexes)
{
    TestNotification notification(manager_, "", folder_.Path());
    notification.Init();
    // 3,000 distinct names, each raised twice (the second time adds no detail), interleaved.
    constexpr int32_t kNames = 3000;
    // 7919 shares no factor with 3000, so i * 7919 % 3000 visits every number once in scattered
    // order: 0, 1919, 838 and so on. The largest product, about 23.7 million, fits an int32_t.
    auto name = [](int32_t i) { return "node_" + std::to_string((i * 7919) % kNames); };
    for (int32_t i = 0; i < kNames; ++i) {
        ASSERT_EQ(notification.AddDetail(2, name(i).c_str()), 2 * i);
        // name(i / 2) was raised in this round or an earlier one, so it takes the odd record index
        // but adds no detail.
        ASSERT_EQ(notification.AddDetail(2, name(i / 2).c_str()), 2 * i + 1);
    }
    FbxNotificationEntry* entry = notification.EntryById(2);
    ASSERT_EQ(entry->DetailCount(), kNames);
    for (int32_t i = 0; i < kNames; ++i) {
        // Details stay in the order of their first raise, so detail i is name(i) in spite of the
        // repeats in between.
        ASSERT_EQ(std::string(entry->DetailAt(i)->CStr()), name(i)) << i;
        ASSERT_EQ(entry->FindDetail(name(i).c_str()), i) << i;
    }
    EXPECT_EQ(entry->FindDetail("node_x"), -1);
    FbxNotificationEntry* record = nullptr;
    // Record 20 is the first raise of name(10), detail 10. Record 21 is the repeat of name(5) and
    // has no new detail.
    EXPECT_EQ(notification.AccumulatedAt(2 * 10, record), 10);
    EXPECT_EQ(notification.AccumulatedAt(2 * 10 + 1, record), -1);

    // A copy indexes its details too; an entry made with repeated texts finds the first.
    FbxNotificationEntry copy(*entry, false);
    EXPECT_EQ(copy.FindDetail(name(kNames - 1).c_str()), kNames - 1);
    FbxNotificationEntry twice(2, "n", "d", "same", false);
    // AddDetailText, unlike AddDetail on the notification, does not drop repeats: the second
    // "same" gets index 1, and the search still answers with the first.
    EXPECT_EQ(twice.AddDetailText("same"), 1);
    EXPECT_EQ(twice.FindDetail("same"), 0);
    notification.Close();
}

TEST_F(UserNotificationTest, NotificationFollowsTheManager)
{
    FbxUserNotification* notification = FbxUserNotification::GetOrCreate(manager_, "", "");
    ASSERT_NE(notification, nullptr);
    // GetOrCreate returns a notification that is already open; no Init call is needed.
    EXPECT_TRUE(notification->IsInitialized());
    EXPECT_EQ(notification->GetManager(), manager_);
    // A replaced emitter reaches the notification.
    // (Only live emitters are compared: a freed one's address may come back.)
    FbxMessageEmitter* mine = FbxNew<FbxMessageEmitter>();
    ASSERT_NE(mine, nullptr);
    manager_->SetMessageEmitter(mine);
    EXPECT_EQ(manager_->GetMessageEmitter(), mine);
    EXPECT_EQ(notification->GetMessageEmitter(), mine);
    // Null does not leave the manager without an emitter: another one takes the place of mine, and
    // the notification follows. From here on the test no longer touches mine.
    manager_->SetMessageEmitter(nullptr);
    ASSERT_NE(manager_->GetMessageEmitter(), nullptr);
    EXPECT_EQ(notification->GetMessageEmitter(), manager_->GetMessageEmitter());
    // The manager's destruction closes and destroys it (the sanitizer sees any leak).
    notification->AddDetail(6, "left.png");
}

TEST_F(UserNotificationTest, FiltersCopyRaisedEntriesOrRecords)
{
    TestNotification notification(manager_, "filter.log", folder_.Path());
    {
        // The class argument is a bit mask: 7 is error, warning and info together (1 + 2 + 4).
        // Even so, a closed notification yields an empty filter, and outputting that fails.
        FbxNotificationFilter closed(notification, 7, 0, false);
        EXPECT_EQ(closed.GetCount(), 0);
        EXPECT_FALSE(notification.OutputFilter(closed));
    }
    notification.Init();
    notification.AddDetail(1, "");
    notification.AddDetail(6, "a.png");
    notification.AddDetail(6, "b.png");
    notification.AddDetail(6, "a.png");

    // Kind 0 takes each raised entry of the class once, however often it was raised, so entry 6
    // counts once for its three records.
    FbxNotificationFilter warnings(notification, FbxNotificationEntry::ClassWarning, 0, false);
    ASSERT_EQ(warnings.GetCount(), 1);
    EXPECT_EQ(warnings.Next(), nullptr); // not placed yet
    FbxNotificationEntry* copy = warnings.First();
    ASSERT_NE(copy, nullptr);
    // The filter hands out its own copies, not the notification's entries.
    EXPECT_NE(copy, notification.EntryById(6));
    EXPECT_EQ(copy->DetailCount(), 2);
    // Stepping past the end is repeatable and keeps giving null; Previous does the same at the
    // front below.
    EXPECT_EQ(warnings.Next(), nullptr);
    EXPECT_EQ(warnings.Next(), nullptr);

    // Mask 3 selects errors and warnings, here entries 1 and 6. The last argument leaves the
    // details out of the copies.
    FbxNotificationFilter bare(notification, 3, 0, true);
    ASSERT_EQ(bare.GetCount(), 2);
    EXPECT_EQ(bare.First()->DetailCount(), 0);
    EXPECT_EQ(bare.Previous(), nullptr);
    EXPECT_EQ(bare.Previous(), nullptr);

    // Kind 1 makes one copy per record, each holding just that record's detail. The third record
    // repeated "a.png", so its copy has none.
    FbxNotificationFilter records(notification, 2, 1, false);
    ASSERT_EQ(records.GetCount(), 3);
    const char* details[] = {"a.png", "b.png", nullptr};
    int i = 0;
    for (FbxNotificationEntry* entry = records.First(); entry; entry = records.Next(), ++i) {
        EXPECT_EQ(entry->GetUnraised(), 0);
        if (details[i]) {
            ASSERT_EQ(entry->DetailCount(), 1) << i;
            EXPECT_STREQ(entry->DetailAt(0)->CStr(), details[i]);
        } else {
            EXPECT_EQ(entry->DetailCount(), 0) << i;
        }
    }
    EXPECT_EQ(i, 3);

    lines_.clear();
    notification.presented.clear();
    notification.answer = false;
    EXPECT_FALSE(notification.OutputFilter(records, true));
    // A false answer does not stop the walk: all three copies are presented before the call fails,
    // and nothing is logged.
    EXPECT_EQ(notification.presented.size(), 3u);
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(records.Next(), nullptr); // cursor reset
    notification.answer = true;
    EXPECT_TRUE(notification.OutputFilter(bare));
    EXPECT_EQ(lines_.size(), 2u);
}

} // namespace
