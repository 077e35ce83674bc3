/*
 * Fills import options and the take list from the records of the stream's current block, and tests
 * the password option against a protected stream. Each field or block entered is left again before
 * the next look-up, so the functions expect the stream at the block that holds the records and
 * leave it there. Settings may be null for the password and the takes, but not for the counts.
 */
#include "fileio/fbx/open_records.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/take_files.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v7/record_names.h"
#include "foundation/secure_memory.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/status.h"

#include <cstring>
#include <new>

namespace {

constexpr char kFbxOptions[] = "Import|AdvOptGrp|FileFormat|Fbx|";
constexpr char kCurrentTakeOption[] = "Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name";

// "Comments", "LocalTime" and "ReferenceTime" of the current block into the take.
void ReadTakeValues(FbxFieldStream& s, FbxTakeRecord& take)
{
    take.description = s.ReadStringField(fbx7::kComments, "");
    FbxTimeValue start(0), stop(0);
    s.ReadTimeSpanField(fbx7::kLocalTime, &start, &stop);
    take.localTimeSpan = FbxTimeRange(start, stop);
    // Zeroed again, so that the local span cannot pass for the reference span when that field is
    // absent.
    start = FbxTimeValue(0);
    stop = FbxTimeValue(0);
    s.ReadTimeSpanField(fbx7::kReferenceTime, &start, &stop);
    take.referenceTimeSpan = FbxTimeRange(start, stop);
}

} // namespace

FbxText FbxImportFbxOption(const char* name)
{
    FbxText path(kFbxOptions);
    path += name;
    return path;
}

void FbxReadModelAndDeviceCounts(FbxFieldStream& s, FbxIOSettings& settings)
{
    settings.SetBool(FbxImportFbxOption("Password_Enable").CStr(), s.IsPasswordProtected());
    const int32_t models = s.FieldInstanceCount(fbx7::kModel);
    settings.SetInt(FbxImportFbxOption("Model_Count").CStr(), models);
    for (int32_t i = 0; i < models; ++i) {
        if (!s.FindFieldInstance(fbx7::kModel, i))
            continue;
        const char* name = s.ReadStringValue();
        // Only the part after the last colon is compared: "Model::Cube" gives "Cube", and a name
        // without a colon is compared whole.
        const char* colon = std::strrchr(name, ':');
        const bool isTemplate = std::strcmp(colon ? colon + 1 : name, fbx6::kTemplateModelSuffix) == 0;
        s.EndField();
        if (isTemplate) {
            settings.SetBool(FbxImportFbxOption("Template").CStr(), true);
            // One template model settles the option, so the remaining models are not looked at.
            break;
        }
    }
    settings.SetInt(FbxImportFbxOption("Device_Count").CStr(), s.FieldInstanceCount(fbx6::kDevice));
}

bool FbxCheckImportPassword(FbxFieldStream& s, FbxIOSettings* settings, FbxReturnStatus& status)
{
    if (!s.IsPasswordProtected())
        return true;
    // Without settings an empty password is tested, just as when the option is not set.
    FbxText password = settings ? settings->GetString(FbxImportFbxOption("Password").CStr(), FbxText()) : FbxText();
    const bool matched = s.CheckPassword(password.CStr());
    // Wiped only after the check, which needs the text, and on a mismatch as well.
    if (!password.IsEmpty())
        FbxSecureWipe(password.Buffer(), password.Length());
    if (!matched)
        status.SetFormatted(FbxReturnStatus::InvalidPassword, "Wrong password");
    return matched;
}

void FbxReadTakeList(FbxFieldStream& s, FbxIOSettings* settings, FbxDynArray<FbxTakeRecord*>& takes,
                     const FbxTakeSideFiles& sideFiles)
{
    // The list owns its takes, so the old ones are deleted before their pointers are dropped.
    for (FbxTakeRecord* take : takes)
        delete take;
    takes.Clear();
    // Cleared up front, so that a file without a take section does not keep the name from an
    // earlier read.
    if (settings)
        (void)settings->SetString(kCurrentTakeOption, FbxText());
    if (!s.FindField(fbx7::kTakes))
        return;
    FbxText current;
    bool found = false;
    FbxTakeFiles files;
    if (s.EnterBlock()) {
        current = s.ReadStringField(fbx7::kCurrent, "");
        while (s.FindField(fbx7::kTake)) {
            FbxTakeRecord* take = new (std::nothrow) FbxTakeRecord;
            if (!take) {
                s.EndField();
                // Out of memory ends the loop but keeps the takes read so far; the field is closed
                // first so that LeaveBlock below finds the stream in order.
                break;
            }
            take->name = s.ReadStringValue();
            if (s.EnterBlock()) {
                if (s.FindField(fbx7::kFileName)) {
                    const FbxText fileName(s.ReadStringValue());
                    s.EndField();
                    bool fromSide = false;
                    {
                        // The side stream reports into a status of its own, so a take file that
                        // cannot be opened does not fail the main read.
                        FbxReturnStatus sideStatus;
                        FbxFieldStream side(false, &sideStatus);
                        if (sideFiles.version7Mode)
                            side.SetVersion7Mode(true);
                        if (files.Open(side, s, fileName.CStr(), true)) {
                            ReadTakeValues(side, *take);
                            // A side file that was read needs nothing from its close.
                            (void)side.FileClose();
                            fromSide = true;
                        }
                    }
                    // With no side file read, the values come from the main record, but only from
                    // version 2000 on; an older file leaves the take at its defaults.
                    if (!fromSide && s.IsVersion2000OrLater())
                        ReadTakeValues(s, *take);
                } else {
                    ReadTakeValues(s, *take);
                }
                s.LeaveBlock();
            }
            take->importName = take->name;
            found = found || take->name == current;
            // A take the list could not hold has no owner, so it is deleted here.
            if (takes.Add(take) < 0)
                delete take;
            s.EndField();
        }
        s.LeaveBlock();
    }
    s.EndField();
    // With "Walk" as current but only "Run" and "Idle" listed, the option becomes "Run".
    if (!found)
        current = takes.GetCount() > 0 ? takes[0]->name : FbxText();
    if (settings)
        (void)settings->SetString(kCurrentTakeOption, current);
}
