#include "manager/logger.h"

#include "manager/localization.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FbxLogger::FbxLogger() : localization_(FbxLocalization::Create())
{
    if (localization_)
        localization_->SetPrefix(kFilePrefix);
}

FbxLogger::~FbxLogger()
{
    if (localization_)
        FbxLocalization::Destroy(localization_);
}

FbxText FbxLogger::ComposeLine(const FbxMessage& message, const char* text)
{
    char stamp[20];
    FbxLogTimestamp(stamp, sizeof(stamp));
    FbxText line(stamp);
    line += ": ";
    auto* log = dynamic_cast<const FbxLogMsg*>(&message);
    line += log ? log->GetLabel() : FbxLogMsg::MessageLabel(message);
    line += ": ";
    line += text;
    line += "\n";
    return line;
}

namespace {

bool IsLogMessage(const FbxMessage* message)
{
    return message && message->IsA("FbxLogMsg");
}

// Through the message's own operations when it is an FbxLogMsg.
void Format(const FbxMessage& message, char* text, int size, const FbxTranslationTable* table)
{
    if (auto* log = dynamic_cast<const FbxLogMsg*>(&message))
        log->FormatText(text, size, table);
    else
        FbxLogMsg::FormatMessageText(message, text, size, table);
}

} // namespace

void FbxStdErrLogger::OnMessage(FbxMessage* message)
{
    if (!IsLogMessage(message))
        return;
    char text[kLineTextSize] = {};
    const FbxTranslationTable* table = localization_ ? localization_->GetCurrentTable() : nullptr;
    Format(*message, text, sizeof(text), table);
    if (text[0] == 0)
        return;
    FbxText line = ComposeLine(*message, text);
    std::fputs(line.CStr(), stderr);
    std::fflush(stderr);
}

void FbxCallbackLogger::OnMessage(FbxMessage* message)
{
    if (callback_)
        callback_(message, userData_);
}

FbxFileLogger::~FbxFileLogger()
{
    Close();
}

bool FbxFileLogger::Open(const char* path, bool overwrite)
{
    Close();
    path_ = path ? path : "";
    if (path_.IsEmpty())
        return false;
    // Logs often sit in a shared folder: never through a link planted at the name (nor a second
    // name of someone's file), only a regular file of our own, made owner-only.
    const int fd = open(path_.CStr(), (overwrite ? O_WRONLY : O_RDWR | O_APPEND) | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1 ||
        (overwrite && ftruncate(fd, 0) != 0)) {
        close(fd);
        return false;
    }
    // Binary: the line ends below are written exactly as made.
    file_ = fdopen(fd, overwrite ? "wb" : "a+b");
    if (!file_)
        close(fd);
    return file_ != nullptr;
}

void FbxFileLogger::Close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void FbxFileLogger::OnMessage(FbxMessage* message)
{
    if (!file_)
        return;
    if (!IsLogMessage(message))
        return;
    char text[kLineTextSize] = {};
    Format(*message, text, sizeof(text), nullptr);
    FbxText line = ComposeLine(*message, text);

    // A written "\n" sequence becomes a line break; then every line feed gets a carriage return
    // (so the break from "\n" ends up as CR CR LF).
    FbxText out;
    for (const char* p = line.CStr(); *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            out += "\r\r\n";
            ++p;
        } else if (*p == '\n') {
            out += "\r\n";
        } else {
            out += *p;
        }
    }
    std::fputs(out.CStr(), file_);
    std::fflush(file_);
}
