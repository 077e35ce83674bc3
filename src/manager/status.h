#pragma once
// FbxReturnStatus: why an operation failed. Operations return bool / null / -1 and leave the
// reason here; the importer and exporter lend theirs to the readers and writers they create.

#include "foundation/text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class FbxReturnStatus {
public:
    enum EStatusCode : int32_t {
        Success = 0,
        UnknownError = 1,
        InsufficientMemory = 2,
        InvalidParameter = 3,
        IndexOutOfRange = 4,
        InvalidPassword = 5,
        UnsupportedFileVersion = 6,
        InvalidFile = 7,
        MalformedScene = 8,
    };

    // Longest message SetFormatted keeps; longer texts are cut, never an error.
    static constexpr int kMaxMessageLength = 4096;

    FbxReturnStatus() = default;
    explicit FbxReturnStatus(int32_t code) { InitWithCode(code); }
    FbxReturnStatus(const FbxReturnStatus& other) : code_(other.code_), message_(other.message_) {}
    FbxReturnStatus& operator=(const FbxReturnStatus& other)
    {
        Assign(other);
        return *this;
    }

    void Init();
    // The code as given, empty message (no default text is looked up).
    void InitWithCode(int32_t code);
    void Copy(const FbxReturnStatus& other);
    void Assign(const FbxReturnStatus& other);
    void Clear();
    // Codes 1-8 take their default message; any other code leaves the status cleared.
    void SetCode(int32_t code);
    // printf-style message, cut at kMaxMessageLength. A null or empty format acts as SetCode;
    // otherwise the code is stored as given.
    void SetFormatted(int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void SetFormattedV(int32_t code, const char* format, va_list args);

    // Never null.
    const char* Message() const { return message_.CStr(); }
    const FbxText& MessageText() const { return message_; }
    int32_t Code() const { return code_; }
    bool Failed() const { return code_ != Success; }
    explicit operator bool() const { return code_ == Success; }

    // Default message of a code, "" for codes without one.
    static const char* DefaultMessage(int32_t code);

private:
    int32_t code_ = Success;
    FbxText message_;
};
