// What the FBX 6 reader reads at open time: the summary, the definition counts, the take list
// and, on request, the axis system, unit and time mode of the global settings.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/open_records.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/version5_settings.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/status.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/scene.h"

#include <iterator>

namespace {

bool HasPositiveItem(const FbxIOStatistics& statistics, const char* name)
{
    FbxText itemName;
    int32_t count = 0;
    for (int32_t i = 0, n = statistics.ItemCount(); i < n; ++i)
        if (statistics.GetItem(i, itemName, count) && count > 0 && itemName == name)
            return true;
    return false;
}

} // namespace

// ---- Global settings --------------------------------------------------------------------------

bool Fbx6FileReader::ReadGlobalSettings(FbxGlobalSettings* settings)
{
    if (!settings)
        return true;
    (void)Stream()->ReadIntField(fbx6::kVersion, 1000);
    ProgressStep(settings);
    (void)ReadPropertyBlock(settings, nullptr, true);
    return true;
}

void Fbx6FileReader::ReadGlobalSettingsEarly()
{
    FbxFieldStream* s = Stream();
    if (!s || !s->OpenMainSection())
        return;
    if (s->FindField(fbx6::kObjects)) {
        if (s->EnterBlock()) {
            if (FbxGlobalSettings* temp = FbxGlobalSettings::Create(state_.manager, fbx6::kTempGlobalSettings)) {
                if (s->FindField(fbx6::kGlobalSettings)) {
                    if (s->EnterBlock()) {
                        (void)ReadGlobalSettings(temp);
                        state_.axes = temp->AxisSystem();
                        state_.unit = temp->SystemUnit();
                        state_.timeMode = temp->TimeMode();
                        s->LeaveBlock();
                    }
                    s->EndField();
                }
                temp->Dispose();
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    s->RewindBlock();
    s->CloseSection();
}

// ---- Definition counts and summary ------------------------------------------------------------

void Fbx6FileReader::ReadDefinitions()
{
    FbxFieldStream* s = Stream();
    if (!state_.statistics)
        state_.statistics = FbxNew<FbxReaderStatistics>();
    if (!s || !state_.statistics)
        return;
    // Definitions come early: an ASCII file is not read past them here.
    if (s->OpenMainSectionUntil(fbx6::kDefinitions)) {
        if (s->FindField(fbx6::kDefinitions)) {
            if (s->EnterBlock()) {
                (void)s->ReadIntField(fbx6::kVersion, 0);
                while (s->FindField(fbx6::kObjectType)) {
                    FbxText type(s->ReadStringValue());
                    if (s->EnterBlock()) {
                        // A negative count would lower the total that progress reports divide by.
                        const int32_t count = s->ReadIntField(fbx6::kCount, 0);
                        state_.statistics->AddItem(type, count > 0 ? count : 0);
                        s->LeaveBlock();
                    }
                    s->EndField();
                }
                s->LeaveBlock();
            }
            s->EndField();
        }
        s->RewindBlock();
        s->CloseSection();
    }
    int32_t section = -1;
    if (!ReadSummary(section))
        return;
    FbxIOSettings* settings = GetIOSettings();
    for (const FbxSummaryCountRow& row : kFbxSummaryCounts) {
        const int32_t count = settings ? settings->GetInt(FbxImportFbxOption(row.option).CStr(), 0) : 0;
        if (count <= 0 || HasPositiveItem(*state_.statistics, row.record))
            continue;
        if (row.record == fbx6::kMedia && HasPositiveItem(*state_.statistics, fbx6::kVideo))
            continue;
        state_.statistics->AddItem(FbxText(row.record), count);
    }
}

bool Fbx6FileReader::ReadSummary(int32_t& section)
{
    FbxFieldStream* s = Stream();
    if (!s)
        return false;
    int32_t version = 0;
    const FbxSummaryOpen open = FbxOpenSummary(*s, GetIOSettings(), section, version);
    if (open != FbxSummaryOpen::Block)
        return open == FbxSummaryOpen::Empty;
    if (version >= 101) {
        if (state_.sceneInfo)
            state_.sceneInfo->Dispose();
        state_.sceneInfo = ReadSceneInfoField();
    }
    ReadTakeInfo();
    s->LeaveBlock();
    s->EndField();
    s->CloseSection();
    return true;
}

void Fbx6FileReader::ReadContentCounts()
{
    FbxFieldStream* s = Stream();
    FbxIOSettings* settings = GetIOSettings();
    s->RewindBlock();
    if (settings)
        FbxReadModelAndDeviceCounts(*s, *settings);
    ReadTakeInfo();
    s->RewindBlock();
}

void Fbx6FileReader::ReadTakeInfo()
{
    FbxReadTakeList(*Stream(), GetIOSettings(), state_.takes, FbxTakeSideFiles{false});
}

bool Fbx6FileReader::AppendSummary()
{
    FbxFieldStream* s = Stream();
    // Every listed take: the list is what the file held, selected or not.
    const FbxSummaryContent content = FbxSummaryFromOptions(GetIOSettings(), state_.sceneInfo, state_.takes);
    if (!s || !WriteSummarySection(*s, false, content, nullptr)) {
        // Refusal is the normal case (a file opened for reading): nothing to report.
        GetStatus().Clear();
        return false;
    }
    return true;
}

// ---- Version-5 settings (records shared with the FBX 5 layout) --------------------------------

void Fbx6FileReader::ReadLightSettings(FbxScene* scene)
{
    if (scene && Stream())
        fbxv5::ReadLightSettings(*Stream(), *scene);
}

void Fbx6FileReader::ReadTimeSettings(FbxScene* scene)
{
    if (!scene || !Stream())
        return;
    FbxGlobalSettings* global = scene->GlobalSettings();
    if (!global) {
        fbxv5::ReadTimeSettings(*Stream(), *scene);
        return;
    }
    // The block gives the time mode and protocol as they resolve ("Default" as the rate it stands
    // for). The settings' own records, or the template a record leaves a value to, give them as
    // set: where both agree, the value set comes back.
    const auto* entry = state_.templates.Find(FbxGlobalSettings::ClassId.GetRecord());
    const FbxObject* form = entry ? entry->pair.value : nullptr;
    const auto asSet = [&](bool ownRecord, const FbxPropertyRef& own, const char* name, int32_t& value) {
        if (ownRecord)
            value = own.GetInteger();
        else if (form)
            value = form->FindProperty(name).GetInteger();
        return ownRecord || form;
    };
    int32_t mode = 0;
    int32_t protocol = 0;
    const bool keepMode = asSet(state_.fileTimeMode, global->timeMode, "TimeMode", mode);
    const bool keepProtocol = asSet(state_.fileTimeProtocol, global->timeProtocol, "TimeProtocol", protocol);
    state_.fileTimeMode = state_.fileTimeProtocol = false;
    fbxv5::ReadTimeSettings(*Stream(), *scene);
    const int32_t readMode = global->timeMode.GetInteger();
    const int32_t readProtocol = global->timeProtocol.GetInteger();
    const int32_t resolvedMode = global->TimeMode();
    const int32_t resolvedProtocol = global->TimeProtocol();
    if (keepMode) {
        global->SetTimeMode(mode);
        if (global->TimeMode() != resolvedMode)
            global->SetTimeMode(readMode);
    }
    if (keepProtocol) {
        global->SetTimeProtocol(protocol);
        if (global->TimeProtocol() != resolvedProtocol)
            global->SetTimeProtocol(readProtocol);
    }
}

void Fbx6FileReader::ReadRendererSetting(FbxScene* scene)
{
    if (scene && Stream())
        fbxv5::ReadRendererSetting(*Stream(), *scene);
}
