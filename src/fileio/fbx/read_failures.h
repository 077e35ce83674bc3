#pragma once
// How the readers put a problem into the read's status: the first problem met is the one
// reported, and a stream that marked a failure (a broken array or block, an allocation that
// failed) names it with the record path and byte offset.

#include <cstdint>

class FbxFieldStream;
class FbxReturnStatus;

// The status takes the message with the code when it holds no problem yet.
void FbxReportFirstProblem(FbxReturnStatus& status, const char* message, int32_t code);

// Out of memory, or a corrupted file; nothing when the stream marked no failure.
void FbxReportStreamFailure(const FbxFieldStream& s, FbxReturnStatus& status);
