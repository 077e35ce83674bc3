/*
 * Builds, copies and compares results made of a code and one heap-allocated message that each
 * status owns. The formatting constructors go through the SetMessage overloads, while FromCode and
 * WithMessage take finished text. A null message and an empty one are different states: HasMessage
 * and IsEqual tell them apart, MessageText gives "" for both. The free functions at the end turn
 * system error numbers into text.
 */
#include "cache/support/io_status.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Indexed by the code itself, so the order must match IoStatus::Code: 13 gives "The directory is
// not empty". A missing entry would leave a null pointer at the end.
constexpr const char* kCodeTexts[IoStatus::kCodeCount] = {
    "",
    "Not Implemented",
    "File Exists",
    "End Of File",
    "An I/O problem has occurred",
    "No write permission",
    "No read permission",
    "No Overwrite permission",
    "File is not open",
    "File is open",
    "Resource is not a directory",
    "Resource is not a file",
    "The path is too long",
    "The directory is not empty",
    "ErrSyscall",
    "The URL is invalid",
    "Permission Denied",
    "Authentication Failed",
    "File does not exist",
    "Cannot become the parent of a root directory",
};

} // namespace

const char* IoStatus::CodeText(int32_t code)
{
    return code >= 0 && code < kCodeCount ? kCodeTexts[code] : "";
}

IoStatus::IoStatus(int32_t code, const char* format, ...) : code_(code)
{
    va_list args;
    va_start(args, format);
    SetMessage(format, args);
    va_end(args);
}

IoStatus::IoStatus(int32_t code, const char* format, va_list args) : code_(code) { SetMessage(format, args); }

IoStatus::IoStatus(int32_t code, const char16_t* format, ...) : code_(code)
{
    va_list args;
    va_start(args, format);
    SetMessage(format, args);
    va_end(args);
}

IoStatus::IoStatus(int32_t code, const char16_t* format, va_list args) : code_(code) { SetMessage(format, args); }

IoStatus IoStatus::FromCode(int32_t code)
{
    // Code 20 or -7 ends as kFailure with an empty message, not a null one. Code 0 also gets an
    // empty message, so it is Ok but not equal to a default IoStatus.
    if (code < 0 || code >= kCodeCount)
        return WithMessage(kFailure, WideString());
    return WithMessage(code, WideString(kCodeTexts[code], kEncodingUtf8));
}

IoStatus IoStatus::WithMessage(int32_t code, const WideString& message)
{
    IoStatus status;
    status.code_ = code;
    status.message_ = FbxNew<WideString>(message);
    return status;
}

void IoStatus::DeleteMessage()
{
    FbxDelete(message_);
    message_ = nullptr;
}

void IoStatus::SetMessage(const char* format, va_list args)
{
    // The old message goes before the new text is formatted, so no argument may point into it,
    // such as this status's own MessageText.
    DeleteMessage();
    if (!format || !format[0])
        return;
    message_ = FbxNew<WideString>();
    if (message_)
        message_->FormatV(format, args);
}

void IoStatus::SetMessage(const char16_t* format, va_list args)
{
    DeleteMessage();
    if (!format || !format[0])
        return;
    message_ = FbxNew<WideString>();
    if (message_)
        message_->FormatV(format, args);
}

void IoStatus::Assign(const IoStatus& other)
{
    if (&other == this)
        return;
    // Copied before the old message is deleted; if the allocation gives null, the code is still
    // taken over, without a message.
    WideString* copy = other.message_ ? FbxNew<WideString>(*other.message_) : nullptr;
    DeleteMessage();
    code_ = other.code_;
    message_ = copy;
}

void IoStatus::Swap(IoStatus& other)
{
    // Ownership moves with the pointers, so nothing is allocated or freed.
    std::swap(code_, other.code_);
    std::swap(message_, other.message_);
}

bool IoStatus::IsEqual(const IoStatus& other) const
{
    if (code_ != other.code_)
        return false;
    // Two missing messages are equal; a missing and an empty one are not.
    if (!message_ || !other.message_)
        return !message_ && !other.message_;
    return *message_ == *other.message_;
}

const char* IoStatus::MessageText()
{
    // The pointer belongs to message_ and lasts only until the message is replaced or converted
    // again.
    return message_ ? message_->NarrowChars(kEncodingLocale) : "";
}

IoStatus StatusFromErrorCode(int32_t code) { return IoStatus::FromCode(code); }

WideString Win32ErrorText(int error)
{
    // strerrordesc_np knows exactly the numbers the system defines; strerror_r gives their
    // text in the user's language.
    if (strerrordesc_np(error)) {
        char buffer[256];
        // The returned pointer need not be the buffer, so the text is read through it.
        const char* text = strerror_r(error, buffer, sizeof buffer);
        return WideString(text, kEncodingLocale);
    }
    WideString fallback;
    fallback.Format(u"An unknown WIN32 error occurred: %d", error);
    return fallback;
}

// Call this before anything else that may set errno.
WideString LastErrorText() { return Win32ErrorText(errno); }
