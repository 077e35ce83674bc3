/*
 * Reads and writes the summary of a file, a section of its own holding flags, object counts, scene
 * info and takes. For writing, the content is first gathered in an FbxSummaryContent, either from
 * a scene or from the import options, and then written in a fixed order of nested records. For
 * reading, the summary is searched among the extra sections and its flags and counts are put into
 * the import options, from which the same content can be built again. Thumbnails have their own
 * read and write pair, and a null property reader or writer leaves the property blocks out.
 */
#include "fileio/fbx/summary_records.h"

#include "fileio/fbx/open_records.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/dyn_array.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "scene/document_info.h"
#include "scene/scene.h"
#include "scene/thumbnail.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The same record name in both layouts; the values differ ("Summary"/"Takes" 101 as int,
// "ContentCount" 100 as text).
constexpr int32_t kSummaryVersion = 101;
constexpr char kContentCountVersion[] = "100";
constexpr int32_t kRecordVersion = 100;

// Index i here must mean the same kind as row i of kFbxSummaryCounts: FbxSummaryFromOptions fills
// counts[i] by that table, and WriteSummarySection writes it under this name. Reordering only one
// of them would put counts under the wrong record.
const char* const kCountRecords[6] = {fbx6::kModel,      fbx6::kDevice, fbx6::kCharacterType,
                                      fbx6::kActor,      fbx6::kConstraint, fbx6::kMedia};

} // namespace

// Pairs each count record with the import option that holds its value, so reading a summary and
// building one from the options use the same names.
const FbxSummaryCountRow kFbxSummaryCounts[6] = {
    {fbx6::kModel, "Model_Count"}, {fbx6::kDevice, "Device_Count"},         {fbx6::kCharacterType, "Character_Count"},
    {fbx6::kActor, "Actor_Count"}, {fbx6::kConstraint, "Constraint_Count"}, {fbx6::kMedia, "Media_Count"},
};

// Checks the sides a file claims before an image of that size is set up. The bound is the larger
// of the file size and the number of image values present. Dividing instead of multiplying avoids
// overflow: with a bound of 16000, height 50 and 3 bytes per pixel, 16000 / 50 / 3 gives 106, so
// width 106 passes and 107, needing 16050 bytes, fails. A zero height passes without the division.
bool FbxThumbnailCustomSizeFits(FbxFieldStream& s, const FbxThumbnail& thumbnail)
{
    const int64_t bytesPerPixel = thumbnail.DataFormat() == FbxThumbnail::eRGBA ? 4 : 3;
    const int64_t width = thumbnail.customWidth.Get();
    const int64_t height = thumbnail.customHeight.Get();
    // Not ended: the image's read that follows must find the record.
    const int64_t present = s.FindFieldInstance(fbx6::kImageData, 0) ? s.ValueCount() : 0;
    const int64_t bound = std::max(s.FileSize(), present);
    return width >= 0 && height >= 0 && (height == 0 || width <= bound / height / bytesPerPixel);
}

// Returns a new thumbnail, or null when the record is absent, its block cannot be entered, the
// encoding is not 0 or the size ends up as 0. Once the record is found, the field is ended on each
// of these paths, so the stream can go on to the next record.
FbxThumbnail* ReadThumbnailRecord(FbxFieldStream& s, FbxSdkManager* manager, FbxPropertyBlockReader* properties)
{
    if (!s.FindField(fbx6::kThumbnail))
        return nullptr;
    FbxThumbnail* thumbnail = FbxThumbnail::Create(manager, "");
    bool keep = false;
    if (thumbnail && s.EnterBlock()) {
        (void)s.ReadIntField(fbx6::kVersion, 100);
        // Set before the size check below, which takes its bytes per pixel from this format.
        thumbnail->SetDataFormat(s.ReadIntField(fbx6::kFormat, 0));
        const int32_t code = s.ReadIntField(fbx6::kSize, 0);
        // A custom size takes its sides from the property block, which follows the image: read
        // it first.
        const bool propertiesRead = code == FbxThumbnail::eCustomSize && properties;
        if (propertiesRead)
            properties->ReadPropertyBlock(*thumbnail);
        // Custom sides that do not fit never reach SetSize; whether the thumbnail is kept then
        // depends on the Size() test below.
        if (!propertiesRead || FbxThumbnailCustomSizeFits(s, *thumbnail))
            (void)thumbnail->SetSize(code);
        const int32_t encoding = s.ReadIntField(fbx6::kImageEncoding, 0);
        if (encoding == 0 && thumbnail->Size() != 0) {
            keep = true;
            uint8_t* pixels = thumbnail->ImageData();
            const int64_t capacity = thumbnail->SizeInBytes();
            if (pixels && capacity > 0) {
                // Zeroed up front because the image record may be missing altogether, not only
                // short.
                std::memset(pixels, 0, static_cast<size_t>(capacity));
                if (s.FindField(fbx6::kImageData)) {
                    // One value per byte; a short record leaves the rest black.
                    const int64_t present = s.ValueCount();
                    // Limited by both sides: with room for 12 bytes, a record of 20 values gives
                    // 12 reads and one of 5 gives 5, so the buffer is never overrun.
                    const int64_t n = present < capacity ? present : capacity;
                    for (int64_t i = 0; i < n; ++i)
                        pixels[i] = static_cast<uint8_t>(s.ReadIntValue());
                    s.EndField();
                }
            }
            // A custom size has already had its property block read above; this covers the other
            // sizes, so the block is read once.
            if (properties && !propertiesRead)
                properties->ReadPropertyBlock(*thumbnail);
        }
        s.LeaveBlock();
    }
    s.EndField();
    // Still owned here, so a thumbnail that is not kept has to be disposed of before null is
    // returned.
    if (!keep && thumbnail) {
        thumbnail->Dispose();
        thumbnail = nullptr;
    }
    return thumbnail;
}

// Writes nothing at all for a size of 0, which ReadThumbnailRecord would drop anyway. The property
// block comes after the image, which is why the reader has to jump ahead for custom sizes.
void WriteThumbnailRecord(FbxFieldStream& s, FbxThumbnail& thumbnail, FbxPropertyBlockWriter* properties)
{
    if (thumbnail.Size() == 0)
        return;
    s.BeginWriteField(fbx6::kThumbnail);
    s.BeginWriteBlock();
    s.WriteIntField(fbx6::kVersion, kRecordVersion);
    s.WriteIntField(fbx6::kFormat, thumbnail.DataFormat());
    s.WriteIntField(fbx6::kSize, thumbnail.Size());
    s.WriteIntField(fbx6::kImageEncoding, 0);
    s.BeginWriteField(fbx6::kImageData);
    const uint8_t* pixels = thumbnail.ImageData();
    // One integer value per byte, matching the reader. Without pixels the count is 0 and the image
    // record is written with no values.
    for (int32_t i = 0, n = pixels ? thumbnail.SizeInBytes() : 0; i < n; ++i)
        s.WriteIntValue(pixels[i]);
    s.EndWriteField();
    if (properties)
        properties->WritePropertyBlock(thumbnail);
    s.EndWriteBlock();
    s.EndWriteField();
}

void WriteSceneInfoRecord(FbxFieldStream& s, FbxDocumentInfo& info, FbxPropertyBlockWriter* properties)
{
    s.BeginWriteField(fbx6::kSceneInfo);
    s.WriteStringValue(fbx6::kSceneInfoGlobalInfo);
    // This second value and the property block at the end of the record depend on the same writer,
    // so they appear together or not at all.
    if (properties)
        s.WriteStringValue(fbx6::kUserData);
    s.BeginWriteBlock();
    s.WriteStringField(fbx6::kType, fbx6::kUserData);
    s.WriteIntField(fbx6::kVersion, kRecordVersion);
    if (FbxThumbnail* thumbnail = info.SceneThumbnail())
        WriteThumbnailRecord(s, *thumbnail, properties);
    s.BeginWriteField(fbx6::kMetaData);
    s.BeginWriteBlock();
    s.WriteIntField(fbx6::kVersion, kRecordVersion);
    s.WriteStringField(fbx6::kTitle, info.title.CStr());
    s.WriteStringField(fbx6::kSubject, info.subject.CStr());
    s.WriteStringField(fbx6::kAuthor, info.author.CStr());
    s.WriteStringField(fbx6::kKeywords, info.keywords.CStr());
    s.WriteStringField(fbx6::kRevision, info.revision.CStr());
    s.WriteStringField(fbx6::kComment, info.comment.CStr());
    s.EndWriteBlock();
    s.EndWriteField();
    if (properties)
        properties->WritePropertyBlock(info);
    s.EndWriteBlock();
    s.EndWriteField();
}

// Each begun field and block is ended in reverse order before the section is closed, so new
// records must keep that nesting. When the section cannot be appended, nothing is written.
bool WriteSummarySection(FbxFieldStream& s, bool replaceLast, const FbxSummaryContent& content,
                         FbxPropertyBlockWriter* properties)
{
    if (!s.AppendSection(replaceLast))
        return false;
    s.BeginWriteField(fbx6::kSummary);
    s.BeginWriteBlock();
    s.WriteIntField(fbx6::kVersion, kSummaryVersion);
    s.WriteBoolField(fbx6::kTemplate, content.isTemplate);
    s.WriteBoolField(fbx6::kPasswordProtection, content.passwordProtected);
    s.BeginWriteField(fbx6::kContentCount);
    s.BeginWriteBlock();
    s.WriteStringField(fbx6::kVersion, kContentCountVersion);
    for (int i = 0; i < 6; ++i)
        s.WriteIntField(kCountRecords[i], content.counts[i]);
    s.EndWriteBlock();
    s.EndWriteField();
    if (content.sceneInfo)
        WriteSceneInfoRecord(s, *content.sceneInfo, properties);
    s.BeginWriteField(fbx6::kTakes);
    s.BeginWriteBlock();
    s.WriteIntField(fbx6::kVersion, kSummaryVersion);
    s.WriteStringField(fbx6::kCurrent, content.currentTake.CStr());
    for (const FbxSummaryTake& take : content.takes) {
        s.BeginWriteField(fbx6::kTake);
        s.WriteStringValue(take.name.CStr());
        s.BeginWriteBlock();
        if (!take.description.IsEmpty())
            s.WriteStringField(fbx6::kComments, take.description.CStr());
        s.WriteTimeSpanField(fbx6::kLocalTime, take.localStart, take.localStop);
        s.WriteTimeSpanField(fbx6::kReferenceTime, take.referenceStart, take.referenceStop);
        // The same thumbnail is repeated under each take; the content holds one for all of them.
        if (content.takeThumbnail)
            WriteThumbnailRecord(s, *content.takeThumbnail, properties);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.EndWriteBlock();
    s.EndWriteField();
    s.EndWriteBlock();
    s.EndWriteField();
    s.CloseSection();
    return true;
}

// Takes are appended to the content without clearing it, so it should come in with an empty list.
// The current take is the scene's active name even if that take is left out of the list below.
void FillSummaryTakes(FbxSummaryContent& content, FbxScene& scene)
{
    static constexpr char kDefaultTakeName[] = "Default";
    FbxDocumentInfo* info = scene.DocumentInfo();
    content.sceneInfo = info;
    content.currentTake = scene.activeAnimStackName.Get<FbxText>();
    content.takeThumbnail = info ? info->SceneThumbnail() : nullptr;

    FbxDynArray<FbxText*> names;
    scene.AnimStackNames(names);
    for (FbxText* name : names) {
        // The default take is not listed, and neither is a name without a take record or with one
        // that is not selected.
        if (!name || *name == kDefaultTakeName)
            continue;
        const FbxTakeRecord* take = scene.FindTakeRecord(name->CStr());
        if (!take || !take->selected)
            continue;
        content.takes.push_back({take->name, take->description, take->localTimeSpan.start, take->localTimeSpan.stop,
                                 take->referenceTimeSpan.start, take->referenceTimeSpan.stop});
    }
    // The name texts are this function's to delete, including those skipped above; ArrayFree then
    // releases the array that held the pointers.
    for (FbxText* name : names)
        FbxDeleteText(name);
    names.ArrayFree();
}

// The result tells how the stream is left. None means no section is open, with section and version
// unchanged. Empty means the section was closed again and only section was set. Block means the
// stream is still inside the summary's block, so the caller must leave the block, end the field
// and close the section.
FbxSummaryOpen FbxOpenSummary(FbxFieldStream& s, FbxIOSettings* settings, int32_t& section, int32_t& version)
{
    int32_t found = -1;
    // Goes from the last section backwards, so the latest summary wins. A section without one is
    // closed before the next is tried, while the matching one stays open.
    for (int32_t i = s.ExtraSectionCount() - 1; i >= 0 && found < 0; --i) {
        if (!s.OpenExtraSection(i))
            continue;
        if (s.FindField(fbx6::kSummary))
            found = i;
        else
            s.CloseSection();
    }
    if (found < 0)
        return FbxSummaryOpen::None;
    // Counted from 1: a summary found at index 1 gives 2.
    section = found + 1;
    if (!s.EnterBlock()) {
        s.EndField();
        s.CloseSection();
        return FbxSummaryOpen::Empty;
    }
    version = s.ReadIntField(fbx6::kVersion, 100);
    const bool isTemplate = s.ReadBoolField(fbx6::kTemplate, false);
    const bool protectedFile = s.ReadBoolField(fbx6::kPasswordProtection, false);
    if (settings) {
        (void)settings->SetBool(FbxImportFbxOption("Template").CStr(), isTemplate);
        (void)settings->SetBool(FbxImportFbxOption("Password_Enable").CStr(), protectedFile);
    }
    if (s.FindField(fbx6::kContentCount)) {
        if (s.EnterBlock()) {
            // A count missing from the file is stored as 0, which replaces any value an earlier
            // import left in the options.
            for (const FbxSummaryCountRow& row : kFbxSummaryCounts) {
                const int32_t count = s.ReadIntField(row.record, 0);
                if (settings)
                    (void)settings->SetInt(FbxImportFbxOption(row.option).CStr(), count);
            }
            s.LeaveBlock();
        }
        s.EndField();
    }
    return FbxSummaryOpen::Block;
}

// Builds from the options what FbxOpenSummary stored there, so both must use the same option
// names. Without settings the flags are false, the counts 0 and the current take is left as
// constructed.
FbxSummaryContent FbxSummaryFromOptions(FbxIOSettings* settings, FbxDocumentInfo* sceneInfo,
                                        const FbxDynArray<FbxTakeRecord*>& takes)
{
    auto optionBool = [&](const char* name) { return settings && settings->GetBool(FbxImportFbxOption(name).CStr(), false); };
    FbxSummaryContent content;
    content.isTemplate = optionBool("Template");
    content.passwordProtected = optionBool("Password_Enable");
    for (size_t i = 0; i < std::size(kFbxSummaryCounts); ++i)
        content.counts[i] = settings ? settings->GetInt(FbxImportFbxOption(kFbxSummaryCounts[i].option).CStr(), 0) : 0;
    content.sceneInfo = sceneInfo;
    if (settings)
        content.currentTake = settings->GetString(FbxImportFbxOption("Current_Take_Name").CStr(), FbxText());
    // Unlike FillSummaryTakes, this lists each record whether selected or not, and the entries
    // must not be null.
    for (const FbxTakeRecord* take : takes) {
        content.takes.push_back({take->name, take->description, take->localTimeSpan.start, take->localTimeSpan.stop,
                                 take->referenceTimeSpan.start, take->referenceTimeSpan.stop});
    }
    content.takeThumbnail = sceneInfo ? sceneInfo->SceneThumbnail() : nullptr;
    return content;
}
