#pragma once
// The "Takes" section walk the FBX 5 and FBX 6 readers share: each "Take" whose name is in the
// take list read at open, and whose entry is selected, is read by the reader's own take reader;
// afterwards the option naming the current take picks the scene's active stack. A take's own
// file is opened only by a plain name (take_files.h).

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/take_files.h"
#include "fileio/fbx/v6/record_names.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "object/property_ref.h"
#include "object/value_type.h"
#include "scene/animation/anim_stack.h"
#include "scene/scene.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// A take file is a plain name beside the main file: no folder part, no "." or "..".
inline bool IsTakeFileBaseName(const char* name)
{
    if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\'))
        return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Other writers animate properties our classes do not call animatable. A take channel on such a
// property makes it animatable when a curve can drive its type, so that the channel's keys have a
// curve node to go to. True when the flag was set here: the caller clears it again when no curve
// node could be made.
inline bool MakeAnimatableForTakeChannel(const FbxPropertyRef& property)
{
    if (!property.IsValid() || property.GetFlag(FbxPropertyFlags::FlagAnimatable))
        return false;
    switch (property.GetDataType().GetTypeCode()) {
    case FbxValueType::Bool:
    case FbxValueType::Integer:
    case FbxValueType::Float:
    case FbxValueType::Number:
    case FbxValueType::Vector2:
    case FbxValueType::Vector:
    case FbxValueType::Vector4:
    case FbxValueType::Enum:
        break;
    default:
        return false;
    }
    property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    return true;
}

// A take record's 0 to 0 stands for no span, but a take block that gives 0 to 0 gives a span: the
// stack holds it as its own, so that a write gives it back rather than the span of the keys.
inline bool IsZeroTakeSpan(const FbxTimeRange& span) { return span.start.Get() == 0 && span.stop.Get() == 0; }

struct FbxZeroTakeSpan {
    FbxText name;
    bool local;
    bool reference;
};

// After the records are set (which resets the stacks): spans still 0 to 0 (no offset moved them).
inline void HoldZeroTakeSpans(FbxScene* scene, const std::vector<FbxZeroTakeSpan>& spans)
{
    if (spans.empty())
        return;
    std::unordered_map<std::string, FbxAnimStack*> stacks;
    for (int32_t i = 0, n = scene->MemberCountOf<FbxAnimStack>(); i < n; ++i)
        if (FbxAnimStack* stack = scene->MemberAtOf<FbxAnimStack>(i))
            (void)stacks.emplace(stack->Name(), stack);
    const auto hold = [](const FbxPropertyRef& start, const FbxPropertyRef& stop) {
        if (start.GetTime().Get() != 0 || stop.GetTime().Get() != 0)
            return;
        const FbxTimeValue zero(0);
        (void)start.SetValue(&zero, FbxValueType::Time, false);
        (void)stop.SetValue(&zero, FbxValueType::Time, false);
    };
    for (const FbxZeroTakeSpan& span : spans) {
        const auto found = stacks.find(span.name.CStr());
        if (found == stacks.end())
            continue;
        if (span.local)
            hold(found->second->LocalStart, found->second->LocalStop);
        if (span.reference)
            hold(found->second->ReferenceStart, found->second->ReferenceStop);
    }
}

// False when a selected take failed to read; the other takes are still read. readTake(take,
// files, stacks) gets what the pass keeps between takes; the records of the takes read are
// stored in the scene at the end, all at once.
template <typename TakeList, typename ReadTake>
bool ReadTakeBlocks(FbxFieldStream* s, FbxScene* scene, const TakeList& takes, ReadTake&& readTake)
{
    bool ok = true;
    if (!s->FindField(fbx6::kTakes))
        return ok;
    // The first take of the list under each name.
    std::unordered_map<std::string, FbxTakeRecord*> byName;
    for (FbxTakeRecord* entry : takes)
        if (entry)
            (void)byName.emplace(entry->name.CStr(), entry);
    FbxTakeFiles files;
    FbxTakeStacks stacks(scene);
    std::vector<const FbxTakeRecord*> read;
    std::vector<FbxZeroTakeSpan> zeroSpans;
    if (s->EnterBlock()) {
        while (s->FindField(fbx6::kTake)) {
            const FbxText name(s->ReadStringValue());
            FbxTakeRecord* take = nullptr;
            if (!name.IsEmpty())
                if (const auto it = byName.find(name.CStr()); it != byName.end())
                    take = it->second;
            if (take && take->selected && s->EnterBlock()) {
                const bool local = s->FieldInstanceCount(fbx6::kLocalTime) > 0 && IsZeroTakeSpan(take->localTimeSpan);
                const bool reference =
                    s->FieldInstanceCount(fbx6::kReferenceTime) > 0 && IsZeroTakeSpan(take->referenceTimeSpan);
                if (readTake(take, files, stacks)) {
                    read.push_back(take);
                    if (local || reference)
                        zeroSpans.push_back({take->name, local, reference});
                } else {
                    ok = false;
                }
                s->LeaveBlock();
            } else if (s->EnterBlock()) {
                // A take that is not read still has its take file, as at open time.
                if (s->FindField(fbx6::kFileName)) {
                    const FbxText fileName(s->ReadStringValue());
                    s->EndField();
                    files.Claim(*s, fileName.CStr());
                }
                s->LeaveBlock();
            }
            s->EndField();
        }
        s->LeaveBlock();
    }
    s->EndField();
    (void)scene->SetTakeRecords(read.data(), static_cast<int32_t>(read.size()));
    HoldZeroTakeSpans(scene, zeroSpans);
    return ok;
}

inline void ApplyCurrentTakeName(FbxIOSettings* settings, FbxScene* scene)
{
    if (!settings)
        return;
    const FbxText current = settings->GetString("Import|AdvOptGrp|FileFormat|Fbx|Current_Take_Name", FbxText());
    if (!current.IsEmpty() && scene->FindTakeRecord(current.CStr())) {
        FbxPropertyRef active = scene->FindProperty("ActiveAnimStackName");
        if (active.IsValid())
            (void)active.SetString(current);
    }
}
