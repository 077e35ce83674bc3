/*
 * Stores the outcome of an operation as a code with a message. SetCode takes the message from a
 * fixed table, the formatted setters build one from arguments, and both replace whatever was there
 * before. The formatted path falls back to SetCode when no format text is given.
 */
#include "manager/status.h"


#include <cstdio>
#include <cstring>

namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

// Success has no row. A new code needs one, or SetCode treats it as unknown and leaves the status
// at Success.
constexpr CodeText kDefaultMessages[] = {
    {FbxReturnStatus::UnknownError, "Unknown error"},
    {FbxReturnStatus::InsufficientMemory, "Insufficient memory"},
    {FbxReturnStatus::InvalidParameter, "Invalid parameter"},
    {FbxReturnStatus::IndexOutOfRange, "Index out of range"},
    {FbxReturnStatus::InvalidPassword, "Invalid password"},
    {FbxReturnStatus::UnsupportedFileVersion, "Unsupported file version"},
    {FbxReturnStatus::InvalidFile, "Invalid file"},
    {FbxReturnStatus::MalformedScene, "Malformed scene"},
};

} // namespace

const char* FbxReturnStatus::DefaultMessage(int32_t code)
{
    for (const CodeText& entry : kDefaultMessages)
        if (entry.code == code)
            return entry.text;
    return "";
}

void FbxReturnStatus::Init()
{
    Clear();
}

void FbxReturnStatus::InitWithCode(int32_t code)
{
    message_.Clear();
    code_ = code;
}

void FbxReturnStatus::Copy(const FbxReturnStatus& other)
{
    Assign(other);
}

void FbxReturnStatus::Assign(const FbxReturnStatus& other)
{
    if (this == &other)
        return;
    code_ = other.code_;
    message_.Assign(other.message_);
}

void FbxReturnStatus::Clear()
{
    code_ = Success;
    message_.Clear();
}

void FbxReturnStatus::SetCode(int32_t code)
{
    // Cleared first, so a code without a table row, such as 42, ends as Success with no message.
    Clear();
    const char* text = DefaultMessage(code);
    if (*text == 0)
        return;
    code_ = code;
    message_.AssignCString(text);
}

void FbxReturnStatus::SetFormatted(int32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    SetFormattedV(code, format, args);
    va_end(args);
}

void FbxReturnStatus::SetFormattedV(int32_t code, const char* format, va_list args)
{
    if (!format || !*format) {
        SetCode(code);
        return;
    }
    code_ = code;
    char buffer[kMaxMessageLength + 1];
    // vsnprintf returns the length the whole text needs: for 5000 characters the buffer holds 4096
    // and a terminator, and 4096 are kept.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        n = 0;
    message_.AssignBuffer(n > kMaxMessageLength ? kMaxMessageLength : static_cast<size_t>(n), buffer);
}
