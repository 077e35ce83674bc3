// Status helpers and message texts shared by the FbxCache sources.
#pragma once

#include "foundation/text.h"
#include "manager/status.h"

namespace cache_status {

inline constexpr char kBadFormat[] = "Invalid/unspecified cache format";
inline constexpr char kNotOpened[] = "Cache file not opened";
inline constexpr char kBadOpenFlag[] = "Invalid open flag";
inline constexpr int32_t kFailed = FbxReturnStatus::UnknownError;

inline void Clear(FbxReturnStatus* status)
{
    if (status)
        status->Clear();
}

inline void Fail(FbxReturnStatus* status, const char* message)
{
    if (status)
        status->SetFormatted(kFailed, "%s", message);
}

inline void FailCode(FbxReturnStatus* status, int32_t code)
{
    if (status)
        status->SetCode(code);
}

// File names written on other systems may use backslashes.
inline FbxText Slashed(const FbxText& text)
{
    FbxText out(text);
    for (char* c = out.Buffer(); c && *c; ++c)
        if (*c == '\\')
            *c = '/';
    return out;
}

} // namespace cache_status
