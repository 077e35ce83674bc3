/*
 * Turns a stream's marked failure into status text and settles the final result of a read.
 * FbxReportFirstProblem leaves an earlier problem standing while FbxReportStreamFailure overwrites
 * it, so the order of calls decides which message remains.
 */
#include "fileio/fbx/read_failures.h"

#include "fileio/fbx/stream/field_stream.h"
#include "manager/status.h"
#include "scene/scene_check.h"

void FbxReportFirstProblem(FbxReturnStatus& status, const char* message, int32_t code)
{
    if (status.Code() == FbxReturnStatus::Success)
        status.SetFormatted(code, "%s", message);
}

void FbxReportStreamFailure(const FbxFieldStream& s, FbxReturnStatus& status)
{
    if (!s.HasFailureLocation())
        return;
    const long long offset = static_cast<long long>(s.FailureOffset());
    if (s.FailureOutOfMemory())
        status.SetFormatted(FbxReturnStatus::InsufficientMemory, "%s (at \"%s\", byte %lld)",
                            FbxReturnStatus::DefaultMessage(FbxReturnStatus::InsufficientMemory), s.FailurePath(),
                            offset);
    else
        status.SetFormatted(FbxReturnStatus::InvalidFile, "File is corrupted %s (at \"%s\", byte %lld)",
                            s.FileName(), s.FailurePath(), offset);
}

bool FbxCheckReadEnd(const FbxFieldStream* s, FbxScene* scene, bool relaxed, bool ok, FbxReturnStatus& status)
{
    // A read that has already failed keeps its own reason; the stream's failure is reported when
    // the read seemed to succeed.
    if (s && s->HasFailureLocation() && ok) {
        FbxReportStreamFailure(*s, status);
        ok = false;
    }
    // The cycle check runs even after a failure and can turn the result to false, never back to
    // true.
    if (!relaxed) {
        FbxSceneCheck check(scene, &status);
        if (!check.Validate(FbxSceneCheck::kCycles))
            ok = false;
    }
    return ok;
}
