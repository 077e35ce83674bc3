#include "manager/status.h"

#include "foundation/memory.h"

#include <cstdio>
#include <cstring>

namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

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

FbxReturnStatus::~FbxReturnStatus()
{
    FbxMemFree(message_);
}

const char* FbxReturnStatus::DefaultMessage(int32_t code)
{
    for (const CodeText& entry : kDefaultMessages)
        if (entry.code == code)
            return entry.text;
    return "";
}

void FbxReturnStatus::SetMessage(const char* text, size_t len)
{
    FbxMemFree(message_);
    message_ = nullptr;
    if (len == 0)
        return;
    message_ = static_cast<char*>(FbxMemAlloc(len + 1));
    if (!message_)
        return;
    std::memcpy(message_, text, len);
    message_[len] = 0;
}

void FbxReturnStatus::Init()
{
    Clear();
}

void FbxReturnStatus::InitWithCode(int32_t code)
{
    SetMessage(nullptr, 0);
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
    const char* text = other.Message();
    SetMessage(text, std::strlen(text));
}

void FbxReturnStatus::Clear()
{
    code_ = Success;
    SetMessage(nullptr, 0);
}

void FbxReturnStatus::SetCode(int32_t code)
{
    Clear();
    const char* text = DefaultMessage(code);
    if (*text == 0)
        return;
    code_ = code;
    SetMessage(text, std::strlen(text));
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
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        n = 0;
    SetMessage(buffer, n > kMaxMessageLength ? kMaxMessageLength : static_cast<size_t>(n));
}
