#pragma once
// The "Takes" section walk the FBX 5 and FBX 6 readers share: each "Take" whose name is in the
// take list read at open, and whose entry is selected, is read by the reader's own take reader;
// afterwards the option naming the current take picks the scene's active stack. A take's own
// file is opened only by a plain name.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "scene/scene.h"

#include <cstring>

// A take file is a plain name beside the main file: no folder part, no "." or "..".
inline bool IsTakeFileBaseName(const char* name)
{
    if (!name || !*name || std::strchr(name, '/') || std::strchr(name, '\\'))
        return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// False when a selected take failed to read; the other takes are still read.
template <typename TakeList, typename ReadTake>
bool ReadTakeBlocks(FbxFieldStream* s, FbxScene* scene, const TakeList& takes, ReadTake&& readTake)
{
    bool ok = true;
    if (s->FindField(fbx6::kTakes)) {
        if (s->EnterBlock()) {
            while (s->FindField(fbx6::kTake)) {
                const FbxText name(s->ReadStringValue());
                FbxTakeRecord* take = nullptr;
                if (!name.IsEmpty())
                    for (FbxTakeRecord* entry : takes)
                        if (entry && entry->name == name) {
                            take = entry;
                            break;
                        }
                if (take && take->selected && s->EnterBlock()) {
                    if (readTake(take))
                        (void)scene->SetTakeRecord(*take);
                    else
                        ok = false;
                    s->LeaveBlock();
                }
                s->EndField();
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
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
