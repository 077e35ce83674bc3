#pragma once
// The FBX 6 reader's long-lived state: stream, name maps, what was read at open (statistics,
// takes, scene information, axis system, unit, time mode), the template map and the progress.
// The reference list, the statistics and the template map are the FBX 7 reader's types: both
// generations resolve references and keep templates the same way.

#include "fileio/fbx/v7/reader_state.h"
#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/sorted_map.h"
#include "foundation/text.h"
#include "scene/axes.h"
#include "scene/unit.h"

#include <cstdint>

class FbxDocumentInfo;
class FbxFieldStream;
class FbxImporter;
class FbxProgressInfo;
class FbxSdkManager;
class FbxTakeRecord;

struct Fbx6FileReaderState {
    FbxFieldStream* stream = nullptr; // owned
    FbxSdkManager* manager = nullptr;
    FbxImporter* importer = nullptr;

    // Qualified name ("Model::name") -> node, for every "Model" record read.
    FbxSortedNameMap nodeNames{20};
    // Qualified name as the file writes it -> the object made for it; the first entry stays.
    FbxTextPtrMap objectNames;
    // Nodes and geometries made under a name another object holds already: no connection could
    // reach them.
    int64_t duplicateNames = 0;
    // Embedded bytes that neither a folder nor memory could hold: the read fails.
    bool embeddedBytesLost = false;

    bool readGlobalSettingsAtOpen = false;
    FbxAxes axes{2, 2, 0};
    FbxUnit unit;
    int32_t timeMode = 0;
    bool readDefinitionsAtOpen = true;

    // The scene's global settings while their properties are read, and whether those held the
    // time mode and protocol: the "Version5" block only has them as they resolve.
    const FbxObject* timeRecordsOf = nullptr;
    bool fileTimeMode = false;
    bool fileTimeProtocol = false;

    FbxReaderStatistics* statistics = nullptr; // owned
    FbxDynArray<FbxTakeRecord*> takes;         // owned
    FbxDocumentInfo* sceneInfo = nullptr;      // owned
    FbxTemplateMap templates;                  // template objects owned

    // Position, up vector and look-at position of the last camera record read: built-in
    // cameras that moved take them back.
    double cameraVectors[3][3] = {};

    FbxProgressInfo* progress = nullptr;
    bool progressPaused = true;

    // "Geometry" and "Model" records of the "Objects" being read: what a subdivision surface's
    // level count is held to.
    int64_t meshRecordBound = 0;

    // Clusters made from "Link" records: their nodes are found by name after the models.
    bool linkClustersRead = false;
};
