/*
 * Tests the three listeners that pass on emitted messages: to standard error, to a file and to a
 * callback. A fixed clock gives every line the same time stamp, so whole outputs can be compared
 * as text. A test usually attaches a logger to an emitter, emits messages and detaches it before
 * the logger goes out of scope. Messages given to Emit are not destroyed by the test, while the
 * one passed straight to OnMessage is.
 */
#include "manager/logger.h"

#include "foundation/time.h"

#include "foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A fixed clock and the built-in kinds, as after the first manager's registration.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FbxSetLocalClock([](FbxTimeStamp& now) {
            now.Clear();
            now.year = 2023;
            now.month = 11;
            now.day = 30;
            now.hour = 23;
            now.minute = 59;
            now.second = 1;
        });
        FbxLogMsgRegistry::RegisterBuiltInKinds();
    }
    void TearDown() override
    {
        FbxLogMsgRegistry::UnregisterBuiltInKinds();
        // Takes the fixed clock away, because it is set process-wide and would otherwise reach
        // later tests.
        FbxSetLocalClock(nullptr);
    }
};

FbxLogMsg* Warning(const char* text)
{
    FbxLogMsg* message = FbxLogMsg::CreateWarning(text, nullptr);
    // Fills the {Name} placeholder: "cannot read {Name}" is written as "cannot read scene.fbx".
    message->SetAttribute("Name", "scene.fbx");
    return message;
}

TEST_F(LoggerTest, StdErrLoggerWritesLabelledLines)
{
    FbxStdErrLogger logger;
    FbxMessageEmitter emitter;
    emitter.AddListener(&logger);

    testing::internal::CaptureStderr();
    emitter.Emit(Warning("cannot read {Name}"));
    emitter.Emit(FbxLogMsg::CreateError("failed", nullptr));
    emitter.Emit(FbxLogMsg::CreateInfo("", nullptr));    // empty text: no line
    emitter.Emit(FbxMessage::Create("Other"));           // not a log message
    emitter.Emit(FbxLogMsg::Create("FbxLogMsg:Custom")); // no text
    // Made as a plain message with a log class name: the name and the raw text attribute are
    // enough for a line.
    FbxMessage* familyOnly = FbxMessage::Create("FbxLogMsg:Info");
    familyOnly->SetAttribute(FbxLogMsg::kRawMessageAttribute, "plain message");
    emitter.Emit(familyOnly);
    std::string out = testing::internal::GetCapturedStderr();
    // Six messages give three lines, in the order they were emitted.
    EXPECT_EQ(out, "2023-11-30 23:59:01: WARNING: cannot read scene.fbx\n"
                   "2023-11-30 23:59:01: ERROR: failed\n"
                   "2023-11-30 23:59:01: INFO: plain message\n");
    emitter.RemoveListener(&logger);
}

TEST_F(LoggerTest, FileLoggerAppendsWithCrLf)
{
    ScratchFolder folder;
    std::string path = folder.Path("log.txt");
    folder.Write("log.txt", "earlier\r\n");

    FbxMessageEmitter emitter;
    {
        FbxFileLogger logger;
        ASSERT_TRUE(logger.Open(path.c_str(), false));
        emitter.AddListener(&logger);
        emitter.Emit(Warning("first {Name}"));
        // The text holds a backslash and an n, not a line break; the logger turns the pair into
        // one.
        emitter.Emit(FbxLogMsg::CreateInfo("two\\nlines", nullptr));
        // Each line is on disk as soon as it is written.
        EXPECT_EQ(folder.Read("log.txt"), "earlier\r\n"
                                          "2023-11-30 23:59:01: WARNING: first scene.fbx\r\n"
                                          "2023-11-30 23:59:01: INFO: two\r\r\nlines\r\n");
        // Opening again for appending keeps the lines; messages without text still log a line.
        ASSERT_TRUE(logger.Open(path.c_str(), false));
        // Differs from the standard error logger, which writes nothing for a message without text.
        emitter.Emit(FbxLogMsg::Create("FbxLogMsg:Error"));
        emitter.Emit(FbxMessage::Create("NotALog"));
        emitter.RemoveListener(&logger);
    }
    EXPECT_EQ(folder.Read("log.txt"), "earlier\r\n"
                                      "2023-11-30 23:59:01: WARNING: first scene.fbx\r\n"
                                      "2023-11-30 23:59:01: INFO: two\r\r\nlines\r\n"
                                      "2023-11-30 23:59:01: ERROR: \r\n");

    FbxFileLogger overwrite;
    ASSERT_TRUE(overwrite.Open(path.c_str(), true));
    FbxLogMsg* journal = FbxLogMsg::CreateJournal("fresh", nullptr);
    // No emitter is involved, so the message stays with the test, which destroys it on the next
    // line.
    overwrite.OnMessage(journal);
    journal->Destroy();
    overwrite.Close();
    EXPECT_EQ(folder.Read("log.txt"), "2023-11-30 23:59:01: JOURNAL: fresh\r\n");
}

TEST_F(LoggerTest, FileLoggerOpensOnlyItsOwnRegularFileNeverThroughALink)
{
    ScratchFolder folder;
    folder.Write("victim.txt", "one line\n");
    const std::string victim = folder.Path("victim.txt");
    std::filesystem::create_symlink(victim, folder.Path("soft.log"));
    std::filesystem::create_hard_link(victim, folder.Path("hard.log"));
    std::filesystem::create_directory(folder.Path("dir.log"));
    FbxMessageEmitter emitter;
    for (const char* name : {"soft.log", "hard.log", "dir.log"}) {
        // Both modes matter: appending would add to the linked file, and overwriting could empty
        // it at opening.
        for (bool overwrite : {false, true}) {
            FbxFileLogger logger;
            EXPECT_FALSE(logger.Open(folder.Path(name).c_str(), overwrite)) << name << overwrite;
            EXPECT_FALSE(logger.IsOpen());
            emitter.AddListener(&logger);
            // After the refused Open the logger holds no file, so this message must go nowhere.
            emitter.Emit(Warning("planted"));
            emitter.RemoveListener(&logger);
        }
    }
    // Both links lead to this file, so its unchanged text shows that neither was written through.
    EXPECT_EQ(folder.Read("victim.txt"), "one line\n");

    // A new log is the caller's own: owner read and write only.
    FbxFileLogger fresh;
    ASSERT_TRUE(fresh.Open(folder.Path("new.log").c_str(), false));
    struct stat info {};
    ASSERT_EQ(stat(folder.Path("new.log").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions for owner, group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, FileLoggerWithoutFileIgnoresMessages)
{
    ScratchFolder folder;
    FbxFileLogger logger;
    // Open creates the file but not a missing folder above it.
    EXPECT_FALSE(logger.Open(folder.Path("missing/log.txt").c_str(), false));
    EXPECT_FALSE(logger.IsOpen());
    EXPECT_FALSE(logger.Open(nullptr, false));
    FbxMessageEmitter emitter;
    emitter.AddListener(&logger);
    emitter.Emit(Warning("dropped"));
    emitter.RemoveListener(&logger);
}

TEST_F(LoggerTest, CallbackLoggerPassesEveryMessage)
{
    struct Seen {
        std::vector<std::string> classes;
    } seen;
    FbxCallbackLogger logger;
    EXPECT_NE(logger.GetLocalization(), nullptr);
    FbxMessageEmitter emitter;
    emitter.AddListener(&logger);
    emitter.Emit(Warning("before a callback")); // nothing happens
    // The lambda captures nothing and gets its state through the user pointer, so seen must
    // outlive the logger's use of it.
    logger.SetCallback(
        [](FbxMessage* message, void* user) {
            static_cast<Seen*>(user)->classes.push_back(message->GetClassName().CStr());
        },
        &seen);
    emitter.Emit(Warning("x"));
    emitter.Emit(FbxMessage::Create("Other"));
    // Nothing is filtered by class, so "Other" arrives too, and the message sent before the
    // callback was set is not delivered later.
    EXPECT_EQ(seen.classes, (std::vector<std::string>{"FbxLogMsg:Warning", "Other"}));
    emitter.RemoveListener(&logger);
}

} // namespace
