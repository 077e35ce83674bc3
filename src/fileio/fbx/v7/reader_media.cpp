// Data other than object properties: the "Embedding" section (whole files and the properties
// that refer to them), the embedded content of "Video" and "Audio" records, the scene
// information's "Thumbnail" block and the take records of the "Takes" section.
//
// Names and sizes come from the file: an embedded name is written only inside the media folder,
// a file is renamed into place only when every announced byte arrived, and a thumbnail never
// copies more than its own buffer holds.

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/reader_state.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/status.h"
#include "scene/animation/anim_stack.h"
#include "scene/document.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/audio.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"
#include "scene/xref_manager.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kExtractOption = "Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData";
constexpr const char* kExtractFolderOption = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
constexpr const char* kNoMediaFolder = "Unable to create .fbm folder to extract embedded files";
constexpr const char* kCannotWrite = "Error decoding binary data chunk. Cannot write data.";
constexpr const char* kCorrupted = "Error decoding binary data chunk. The file may be corrupted.";
constexpr const char* kUnsafeName = "Embedded file name leaves the media folder: ";
constexpr const char* kThumbnailSize = "Thumbnail image data does not match its size";
// Partly written files wait under this prefix beside their target.
constexpr const char* kPartPrefix = ".fbx-embedded-";

// "|"-separated elements, empty ones dropped.
std::vector<std::string> SplitPathList(const char* list)
{
    std::vector<std::string> parts;
    const char* start = list ? list : "";
    for (const char* c = start;; ++c) {
        if (*c == '|' || *c == 0) {
            if (c > start)
                parts.emplace_back(start, static_cast<size_t>(c - start));
            if (*c == 0)
                break;
            start = c + 1;
        }
    }
    return parts;
}

// A relative name without ".." parts, with "\\" read as a separator and each part short enough
// for a folder; "" when it would leave the folder it is joined to (absolute, climbing, or naming
// nothing).
FbxText SafeRelativeName(const char* name)
{
    std::string text = name ? name : "";
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (text.empty() || text[0] == '/')
        return FbxText();
    std::string kept;
    size_t from = 0;
    while (from <= text.size()) {
        size_t slash = text.find('/', from);
        if (slash == std::string::npos)
            slash = text.size();
        const std::string part = text.substr(from, slash - from);
        if (part == "..")
            return FbxText();
        if (!part.empty() && part != ".") {
            if (!kept.empty())
                kept += '/';
            kept += FbxFieldStream::FittingFileName(part.c_str()).CStr();
        }
        from = slash + 1;
    }
    return FbxText(kept.c_str());
}

FbxText OptionText(FbxIOSettings* settings, const char* path)
{
    return settings ? settings->GetString(path, FbxText()) : FbxText();
}

} // namespace

// ---- File chunk sink ------------------------------------------------------------------------

bool FileChunkSink::Reserve(int64_t byteCount)
{
    Discard();
    if (folder_.IsEmpty() || relative_.IsEmpty() || byteCount < 0)
        return false;
    if (!held_.IsOpen() && held_.Open(folder_.CStr(), false) != FbxConfinedFolder::OpenResult::Opened)
        return false;
    out_ = held_.CreateTempFile(FbxPathTools::GetFolderName(relative_.CStr()).CStr(), kPartPrefix, temporary_);
    written_ = 0;
    return out_ != nullptr;
}

bool FileChunkSink::Append(const void* bytes, int64_t length)
{
    if (!out_ || !bytes || length < 0)
        return false;
    if (length > 0 && std::fwrite(bytes, 1, static_cast<size_t>(length), out_) != static_cast<size_t>(length))
        return false;
    written_ += length;
    return true;
}

bool FileChunkSink::Commit()
{
    if (!out_ || !Complete()) {
        Discard();
        return false;
    }
    bool ok = std::fflush(out_) == 0;
    ok = std::fclose(out_) == 0 && ok;
    out_ = nullptr;
    ok = ok && held_.Rename(temporary_.CStr(), relative_.CStr());
    if (!ok)
        held_.Remove(temporary_.CStr());
    temporary_.Clear();
    return ok;
}

void FileChunkSink::Discard()
{
    if (out_) {
        std::fclose(out_);
        out_ = nullptr;
    }
    if (!temporary_.IsEmpty()) {
        held_.Remove(temporary_.CStr());
        temporary_.Clear();
    }
}

// ---- Path lists -----------------------------------------------------------------------------

FbxText ReplacePathListElement(const char* list, int32_t index, const char* name)
{
    std::vector<std::string> parts = SplitPathList(list);
    if (index < 0 || static_cast<size_t>(index) >= parts.size())
        return FbxText(list ? list : "");
    parts[static_cast<size_t>(index)] = name ? name : "";
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += '|';
        joined += parts[i];
    }
    return FbxText(joined.c_str());
}

// ---- Embedding ------------------------------------------------------------------------------

bool Fbx7FileReader::ReadEmbedding()
{
    FbxFieldStream* s = Stream();
    if (!s || !s->FindField(fbx7::kEmbedding))
        return true;
    if (!OptionBool(kExtractOption, true)) {
        s->EndField();
        return true;
    }
    FbxReturnStatus& status = GetStatus();
    // A warning from earlier in the read does not stop the extraction: only a failure here does.
    bool failed = false;
    if (s->EnterBlock()) {
        FbxText folder;
        while (!failed && s->FindField(fbx7::kFile)) {
            if (folder.IsEmpty()) {
                const FbxText base = OptionText(GetIOSettings(), kExtractFolderOption);
                folder = s->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());
                if (folder.IsEmpty() || !FbxPathTools::FolderExists(folder.CStr())) {
                    s->EndField();
                    status.SetFormatted(FbxReturnStatus::UnknownError, "%s", kNoMediaFolder);
                    failed = true;
                    break;
                }
            }
            if (s->EnterBlock()) {
                const FbxText fileName = s->ReadStringFieldText(fbx7::kFilename, "");
                const FbxText safe = SafeRelativeName(fileName.CStr());
                bool keep = true;
                bool carried = false;
                if (s->FindField(fbx7::kContent)) {
                    if (safe.IsEmpty()) {
                        // Nothing outside the media folder is ever written, and nothing points
                        // at what was not written.
                        keep = false;
                        Warn((FbxText(kUnsafeName) + fileName).CStr());
                    } else {
                        FileChunkSink sink(folder.CStr(), safe.CStr());
                        bool ok = ReadBinaryChunks(sink);
                        if (ok && !sink.Complete()) {
                            // Fewer bytes than announced: the file would be cut short.
                            status.SetFormatted(FbxReturnStatus::UnknownError, "%s", kCorrupted);
                            ok = false;
                        }
                        if (ok && !sink.Commit()) {
                            status.SetFormatted(FbxReturnStatus::UnknownError, "%s", kCannotWrite);
                            ok = false;
                        }
                        if (!ok) {
                            sink.Discard();
                            failed = true;
                        }
                        keep = ok;
                        carried = ok;
                    }
                    s->EndField();
                } else if (safe.IsEmpty()) {
                    keep = false;
                }
                if (keep && s->FindField(fbx7::kConsumers)) {
                    // Bytes the file carried are named where they went: the stored name, relative,
                    // would be looked for beside the file first. A name without bytes stays one.
                    const FbxText target = carried ? FbxPathTools::Bind(folder.CStr(), safe.CStr(), true) : safe;
                    ReadEmbeddedConsumers(target.CStr(), carried);
                    s->EndField();
                }
                s->LeaveBlock();
            }
            s->EndField();
        }
        s->LeaveBlock();
    }
    s->EndField();
    return !failed;
}

void Fbx7FileReader::ReadEmbeddedConsumers(const char* fileName, bool carried)
{
    FbxFieldStream* s = Stream();
    if (!s->EnterBlock())
        return;
    while (s->FindField(fbx7::kConsumer)) {
        const int64_t id = s->ReadInt64Value();
        const FbxText propertyName(s->ReadStringValue());
        const int32_t index = s->ReadIntValue();
        FbxObject* object = nullptr;
        if (id == 0 && impl_->scene)
            object = impl_->scene->RootNode();
        else
            object = ObjectForId(id);
        FbxPropertyRef property = object ? object->FindPropertyHierarchical(propertyName.CStr()) : FbxPropertyRef();
        if (property.IsValid()) {
            const FbxText element = FbxXRefManager::UrlAt(property, index);
            if (!(element == fileName)) {
                const FbxText list = property.GetString();
                property.SetString(ReplacePathListElement(list.CStr(), index, fileName));
            }
            if (carried)
                fbxembed::MarkNamesCarried(object);
            else
                fbxembed::MarkNamesOnly(object);
        }
        s->EndField();
    }
    s->LeaveBlock();
}

// ---- Video and audio ------------------------------------------------------------------------

namespace {

// Extracts the current record's "Content" (when extraction is on) and settles the clip's names;
// name and relative name come in as the record gives them and leave as used.
void ExtractClipContent(Fbx7FileReader& reader, FbxMediaClip* clip, FbxText& name, FbxText& relative)
{
    FbxFieldStream* s = reader.Stream();
    const bool extract = reader.OptionBool(kExtractOption, true);
    bool carried = false;
    if (extract && s->FindField(fbx7::kContent)) {
        const FbxText base = OptionText(reader.GetIOSettings(), kExtractFolderOption);
        const FbxText folder = s->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());
        bool written = false;
        const FbxText given = name;
        const FbxText givenRelative = relative;
        const bool extracted = s->ExtractEmbeddedData(name, relative, folder.CStr(), &written);
        carried = fbxembed::KeepUnwrittenContent(*s, *clip, extracted, written, name);
        fbxembed::KeepNamesOfPrivateCopy(*s, *clip, name, relative, given, givenRelative);
        s->EndField();
        // The clip keeps the names the file gives; the scene still loads.
        if (s->MediaFolderRefused())
            reader.Warn(kNoMediaFolder);
    }
    clip->SetFileName(name.CStr());
    clip->SetRelativeFileName(relative.CStr());
    if (extract && clip->PrivateCopy().IsEmpty() && !FbxFileSystem::Exists(clip->GetFileName().CStr())) {
        // Only a file will do: an empty relative name would otherwise give the file's folder.
        const FbxText relativeName = clip->GetRelativeFileName();
        const FbxText beside = FbxPathTools::Clean(s->FullPathInFileFolder(relativeName.CStr()));
        if (!relativeName.IsEmpty() && !beside.IsEmpty() && FbxFileSystem::Exists(beside.CStr()) &&
            !FbxPathTools::FolderExists(beside.CStr()))
            clip->SetFileName(beside.CStr());
    }
    // Without bytes of its own the clip only names its file, which a write keeps as a name.
    fbxembed::SettleReadClip(*clip, carried);
}

} // namespace

bool Fbx7FileReader::ReadVideo(FbxVideo* video)
{
    FbxObject* source = video->GetInstanceSource();
    if (source && source->Is<FbxVideo>())
        return ReadPropertyBlockWithProgress(video);
    FbxFieldStream* s = Stream();
    ReadPropertyBlockWithProgress(video);
    video->SetUseMipMap(s->ReadBoolField(fbx7::kUseMipMap, false));
    (void)s->ReadStringFieldText(fbx7::kFilename, "");
    // The property block has the last word on the name.
    FbxText name = video->GetFileName();
    FbxText relative = s->ReadStringFieldText(fbx7::kRelativeFilename, "");
    video->SetOriginalFormat(true);
    video->SetOriginalFileName(name.CStr());
    ExtractClipContent(*this, video, name, relative);
    return !name.IsEmpty();
}

bool Fbx7FileReader::ReadAudio(FbxAudio* audio)
{
    FbxObject* source = audio->GetInstanceSource();
    if (source && source->Is<FbxAudio>())
        return ReadPropertyBlockWithProgress(audio);
    (void)ReadPropertyBlockWithProgress(audio);
    FbxText name = audio->GetFileName();
    FbxText relative = audio->GetRelativeFileName();
    audio->SetOriginalFormat(true);
    audio->SetOriginalFileName(name.CStr());
    ExtractClipContent(*this, audio, name, relative);
    return !name.IsEmpty();
}

// ---- Thumbnail ------------------------------------------------------------------------------

FbxThumbnail* Fbx7FileReader::ReadThumbnail()
{
    FbxFieldStream* s = Stream();
    if (!s || !s->FindField(fbx7::kThumbnail))
        return nullptr;
    FbxThumbnail* thumbnail = FbxThumbnail::Create(impl_->manager, "");
    bool keep = false;
    if (thumbnail && s->EnterBlock()) {
        (void)s->ReadIntField(fbx7::kVersion, 100);
        thumbnail->SetDataFormat(s->ReadIntField(fbx7::kFormat, 0));
        const int32_t size = s->ReadIntField(fbx7::kSize, 0);
        const int32_t encoding = s->ReadIntField(fbx7::kImageEncoding, 0);
        if (size == FbxThumbnail::eCustomSize) {
            // A custom image takes its dimensions from the property block: read it first, or
            // the buffer would be sized before the dimensions are known.
            ReadPropertyBlock(thumbnail);
        }
        const bool hasData = s->FindField(fbx7::kImageData);
        int64_t count = 0;
        const unsigned char* bytes = hasData ? s->ReadUByteArray(&count) : nullptr;
        // The dimensions are outside input: no image larger than the bytes the file holds for it
        // is made.
        bool fits = true;
        if (size == FbxThumbnail::eCustomSize) {
            const int64_t needed = Fbx7CustomThumbnailBytes(thumbnail);
            fits = needed >= 0 && needed <= count;
            if (!fits)
                Warn(kThumbnailSize);
        }
        if (fits)
            (void)thumbnail->SetSize(size);
        if (fits && encoding == 0 && thumbnail->Size() != 0) {
            keep = true;
            const int64_t capacity = thumbnail->SizeInBytes();
            uint8_t* pixels = thumbnail->ImageData();
            if (pixels && capacity > 0)
                std::memset(pixels, 0, static_cast<size_t>(capacity));
            const int64_t n = count < capacity ? count : capacity;
            if (bytes && pixels && n > 0)
                std::memcpy(pixels, bytes, static_cast<size_t>(n));
            if (hasData && count != capacity)
                Warn(kThumbnailSize);
        }
        if (hasData)
            s->EndField();
        ProgressStep(thumbnail);
        if (size != FbxThumbnail::eCustomSize)
            ReadPropertyBlock(thumbnail);
        s->LeaveBlock();
    }
    s->EndField();
    if (!keep) {
        if (thumbnail)
            thumbnail->Dispose();
        return nullptr;
    }
    return thumbnail;
}
