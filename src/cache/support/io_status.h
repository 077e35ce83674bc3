#pragma once
// IoStatus: the result of every operation of the cache file layer. A code from a fixed table
// (0 success) or -1 for a failure described only by its message, with an optional message.

#include "cache/support/wide_string.h"

#include <cstdarg>
#include <cstdint>

class IoStatus {
public:
    enum Code : int32_t {
        kFailure = -1,
        kSuccess = 0,
        kNotImplemented = 1,
        kFileExists = 2,
        kEndOfFile = 3,
        kIoProblem = 4,
        kNoWritePermission = 5,
        kNoReadPermission = 6,
        kNoOverwritePermission = 7,
        kFileNotOpen = 8,
        kFileIsOpen = 9,
        kNotADirectory = 10,
        kNotAFile = 11,
        kPathTooLong = 12,
        kDirectoryNotEmpty = 13,
        kSyscallError = 14,
        kInvalidUrl = 15,
        kPermissionDenied = 16,
        kAuthenticationFailed = 17,
        kFileDoesNotExist = 18,
        kParentOfRoot = 19,
    };
    static constexpr int32_t kCodeCount = 20;

    IoStatus() = default; // success, no message
    IoStatus(int32_t code, const char* format, ...);
    IoStatus(int32_t code, const char* format, va_list args);
    IoStatus(int32_t code, const char16_t* format, ...);
    IoStatus(int32_t code, const char16_t* format, va_list args);
    IoStatus(const IoStatus& other) { Assign(other); }
    IoStatus& operator=(const IoStatus& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~IoStatus() { DeleteMessage(); }

    // The code's table text as the message; codes outside 0..19 give code -1 and "".
    static IoStatus FromCode(int32_t code);
    // A status with this code and `message` taken as it is (no format is applied).
    static IoStatus WithMessage(int32_t code, const WideString& message);

    int32_t Code() const { return code_; }
    bool Ok() const { return code_ == kSuccess; }
    bool HasMessage() const { return message_ != nullptr; }
    const WideString* Message() const { return message_; }

    // Replaces the message; a null or empty format leaves none. A format that cannot be
    // formatted leaves an empty message.
    void SetMessage(const char* format, va_list args);
    void SetMessage(const char16_t* format, va_list args);
    void Assign(const IoStatus& other);
    void Swap(IoStatus& other);
    bool IsEqual(const IoStatus& other) const;
    bool IsDifferent(const IoStatus& other) const { return !IsEqual(other); }
    bool operator==(const IoStatus& other) const { return IsEqual(other); }
    // The message in the locale's 8-bit encoding; "" without a message.
    const char* MessageText();

    // The table text of a code 0..19; "" for any other.
    static const char* CodeText(int32_t code);

private:
    void DeleteMessage();

    int32_t code_ = kSuccess;
    WideString* message_ = nullptr;
};

IoStatus StatusFromErrorCode(int32_t code);
// The system's text of an error number (errno on this platform); for a number the system
// does not know: "An unknown WIN32 error occurred: %d" with the number.
WideString Win32ErrorText(int error);
// Win32ErrorText of the calling thread's errno.
WideString LastErrorText();
