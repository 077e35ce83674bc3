#pragma once
// The records FBX 5 and FBX 6 files share around the document itself: the "SceneInfo" record,
// its "Thumbnail" block, and the "Summary" section appended after the main section of a
// binary file. The writers build a summary from a scene, the readers from what they read at
// open time; both hand the content to WriteSummarySection so the layout lives in one place.

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "foundation/time.h"

#include <cstdint>
#include <vector>

class FbxDocumentInfo;
class FbxFieldStream;
class FbxIOSettings;
class FbxObject;
class FbxScene;
class FbxSdkManager;
class FbxTakeRecord;
class FbxThumbnail;

// Writes the property block of an object for the record writers below. Without one the records
// are written in their short form (no property blocks, "SceneInfo" with a single value).
class FbxPropertyBlockWriter {
public:
    virtual ~FbxPropertyBlockWriter() = default;
    virtual void WritePropertyBlock(FbxObject& object) = 0;
};

// Reads the property block of an object for the record readers below.
class FbxPropertyBlockReader {
public:
    virtual ~FbxPropertyBlockReader() = default;
    virtual void ReadPropertyBlock(FbxObject& object) = 0;
};

// Whether the thumbnail's custom sides ask for no more bytes than the file, or the
// "ImageData" record of the current block, holds (a stream may know no file size).
bool FbxThumbnailCustomSizeFits(FbxFieldStream& stream, const FbxThumbnail& thumbnail);

// "Thumbnail" of the current block as a new thumbnail of the manager: null without the field, or
// when it holds no raw image (encoding 0 with a size code). A short image is black where it ends.
// With properties, the property block of a kept thumbnail is read too.
FbxThumbnail* ReadThumbnailRecord(FbxFieldStream& stream, FbxSdkManager* manager, FbxPropertyBlockReader* properties);

// "Thumbnail" with its image, one int value per byte; nothing when the size code is 0.
void WriteThumbnailRecord(FbxFieldStream& stream, FbxThumbnail& thumbnail, FbxPropertyBlockWriter* properties);
// "SceneInfo" with its thumbnail and "MetaData".
void WriteSceneInfoRecord(FbxFieldStream& stream, FbxDocumentInfo& info, FbxPropertyBlockWriter* properties);

struct FbxSummaryTake {
    FbxText name;
    FbxText description;
    FbxTimeValue localStart, localStop;
    FbxTimeValue referenceStart, referenceStop;
};

struct FbxSummaryContent {
    bool isTemplate = false;
    bool passwordProtected = false;
    // "Model", "Device", "Character", "Actor", "Constraint", "Media".
    int32_t counts[6] = {0, 0, 0, 0, 0, 0};
    FbxDocumentInfo* sceneInfo = nullptr; // null: no "SceneInfo"
    FbxText currentTake;
    std::vector<FbxSummaryTake> takes;
    FbxThumbnail* takeThumbnail = nullptr; // written in every take; null or size 0: none
};

// The scene's part of a summary: its "SceneInfo", current take, take thumbnail and the selected
// takes other than the default one.
void FillSummaryTakes(FbxSummaryContent& content, FbxScene& scene);

// Appends a section (AppendSection with the flag) and writes "Summary" into it. False, with
// nothing written, when the stream refuses the section (ASCII, read-only, or a section open).
bool WriteSummarySection(FbxFieldStream& stream, bool replaceLast, const FbxSummaryContent& content,
                         FbxPropertyBlockWriter* properties);

// The summary's content counts, in record order, with the import option each one fills.
struct FbxSummaryCountRow {
    const char* record;
    const char* option;
};
extern const FbxSummaryCountRow kFbxSummaryCounts[6];

// What FbxOpenSummary found.
enum class FbxSummaryOpen {
    None,  // no extra section holds "Summary"
    Empty, // "Summary" without a block; its section is closed again
    Block, // the cursor is inside the block of "Summary", its section open
};

// Opens the last extra section holding "Summary" (section: its number, counting the main section
// as 0) and, inside its block, reads "Version" into version and "Template",
// "PasswordProtection" and the "ContentCount" counts into the import options.
FbxSummaryOpen FbxOpenSummary(FbxFieldStream& s, FbxIOSettings* settings, int32_t& section, int32_t& version);

// A reader's summary for WriteSummarySection: flags and counts from the import options, the
// scene information it read and every take of its list, selected or not.
FbxSummaryContent FbxSummaryFromOptions(FbxIOSettings* settings, FbxDocumentInfo* sceneInfo,
                                        const FbxDynArray<FbxTakeRecord*>& takes);
