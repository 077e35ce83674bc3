#pragma once
// Loggers: message listeners that write log messages (FbxLogMsg) as lines
//   "YYYY-MM-DD HH:MM:SS: LABEL: text"
// with the local time from the library's clock and the label of the message's kind. The
// standard-error logger translates through its localisation (files "FBXLOG-<language>.xlf"); the
// file logger writes untranslated text with CR LF line ends; the callback logger hands every
// message to a caller's function.

#include "foundation/text.h"
#include "manager/message.h"

#include <cstdio>

class FbxLocalization;

class FbxLogger : public FbxMessageListener {
public:
    FbxLogger(const FbxLogger&) = delete;
    FbxLogger& operator=(const FbxLogger&) = delete;
    ~FbxLogger() override;

    // Null only when memory ran out at construction.
    FbxLocalization* GetLocalization() const { return localization_; }

    static constexpr int kLineTextSize = 1024;
    static constexpr const char* kFilePrefix = "FBXLOG";

protected:
    FbxLogger();
    // timestamp ": " label ": " text "\n"
    static FbxText ComposeLine(const FbxMessage& message, const char* text);

    FbxLocalization* localization_ = nullptr;
};

class FbxStdErrLogger : public FbxLogger {
public:
    FbxStdErrLogger() = default;
    void OnMessage(FbxMessage* message) override;
};

class FbxCallbackLogger : public FbxLogger {
public:
    using Callback = void (*)(FbxMessage* message, void* userData);

    FbxCallbackLogger() = default;
    void SetCallback(Callback callback, void* userData)
    {
        callback_ = callback;
        userData_ = userData;
    }
    void OnMessage(FbxMessage* message) override;

private:
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
};

class FbxFileLogger : public FbxLogger {
public:
    FbxFileLogger() = default;
    ~FbxFileLogger() override;

    // Closes an open file, then opens the path for writing (overwrite) or appending. False
    // (and no file: later messages are ignored) when it cannot be opened, or when the name is a
    // link or anything but a regular file of the process's own user with one name. A new log is
    // owner-only.
    bool Open(const char* path, bool overwrite);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    const FbxText& GetPath() const { return path_; }
    void OnMessage(FbxMessage* message) override;

private:
    FbxText path_;
    std::FILE* file_ = nullptr;
};
