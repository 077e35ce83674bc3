#pragma once
// Time codes: the per-mode functions that join a time code into ticks and split ticks into a
// time code. FbxTimeValue's time-code and time-text members (time.h) are built on them.

#include "foundation/time.h"

#include <cstdint>

struct FbxTimeCode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int64_t frames = 0;
    int field = 0;    // the half frame of the interlaced rates
    int residual = 0; // hundredths of a frame, 0..99 (set by the splits only)

    bool operator==(const FbxTimeCode&) const = default;
};

// Join: the ticks of a time code in the mode. False when the result leaves the 64-bit range.
// Split: a time code of the ticks; hours are a floor, so the other fields of a negative time
// count forward from a negative hour. False when the mode's frame duration is 0.
using TimeCodeJoinProc = bool (*)(const FbxTimeCode& code, int mode, int64_t& ticks);
using TimeCodeSplitProc = bool (*)(int64_t ticks, int mode, FbxTimeCode& code);

// Modes 1, 2, 3, 4, 5, 12, 14 (join) and 1, 2, 3, 4, 5, 12, 14, 15, 16 (split).
bool TimeCodeJoinGeneric(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplitGeneric(int64_t ticks, int mode, FbxTimeCode& code);
// Modes 15 (96) and 16 (72): whole frames plus the fraction lost by their truncated duration.
bool TimeCodeJoin96(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeJoin72(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeJoin30(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplit30(int64_t ticks, int mode, FbxTimeCode& code);
bool TimeCodeJoinNtscFull(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplitNtscFull(int64_t ticks, int mode, FbxTimeCode& code);
bool TimeCodeJoin5994(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplit5994(int64_t ticks, int mode, FbxTimeCode& code);
// 29.97 drop frame: every minute but each tenth skips frame numbers 0 and 1 of its second 0.
bool TimeCodeJoinNtscDrop(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplitNtscDrop(int64_t ticks, int mode, FbxTimeCode& code);
bool TimeCodeJoin25(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplit25(int64_t ticks, int mode, FbxTimeCode& code);
bool TimeCodeJoin24(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplit24(int64_t ticks, int mode, FbxTimeCode& code);
bool TimeCodeJoin23976(const FbxTimeCode& code, int mode, int64_t& ticks);
bool TimeCodeSplit23976(int64_t ticks, int mode, FbxTimeCode& code);

// The join and split of a mode (0 is not resolved here); null for modes without a time code.
TimeCodeJoinProc GetTimeCodeJoin(int mode);
TimeCodeSplitProc GetTimeCodeSplit(int mode);

int64_t TicksToWholeSeconds(int64_t ticks);
int64_t TicksToWholeMinutes(int64_t ticks);
