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
    if (s->EnterBlock()) {
        while (s->FindField(fbx6::kTake)) {
            const FbxText name(s->ReadStringValue());
            FbxTakeRecord* take = nullptr;
            if (!name.IsEmpty())
                if (const auto it = byName.find(name.CStr()); it != byName.end())
                    take = it->second;
            if (take && take->selected && s->EnterBlock()) {
                if (readTake(take, files, stacks))
                    read.push_back(take);
                else
                    ok = false;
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
