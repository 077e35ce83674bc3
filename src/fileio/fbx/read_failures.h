#pragma once
// How the readers put a problem into the read's status: the first problem met is the one
// reported, and a stream that marked a failure (a broken array or block, an allocation that
// failed) names it with the record path and byte offset.

#include <cstdint>

class FbxFieldStream;
class FbxReturnStatus;
class FbxScene;

// The status takes the message with the code when it holds no problem yet.
void FbxReportFirstProblem(FbxReturnStatus& status, const char* message, int32_t code);

// Out of memory, or a corrupted file; nothing when the stream marked no failure.
void FbxReportStreamFailure(const FbxFieldStream& s, FbxReturnStatus& status);

// The checks that end a read of the older formats: whatever the file holds and the read could
// not take fails a read that went well so far (with where it happened), and unless relaxed,
// connections that loop fail it too. The read's result afterwards.
bool FbxCheckReadEnd(const FbxFieldStream* s, FbxScene* scene, bool relaxed, bool ok, FbxReturnStatus& status);
