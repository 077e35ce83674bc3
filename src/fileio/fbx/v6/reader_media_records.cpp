// Fbx6FileReader: the "Video", "Thumbnail", "Container", "Cache", "BindingTable",
// "BindingOperator" and "Implementation" records, and the files embedded in them, which are
// extracted into the media folder of the file being read.
//
// Every name that decides where an extracted file lands comes from the file: only its last part
// is used for media, and container template names must be plain dotted names, so nothing is
// ever written outside the media folder.

#include "cache/cache.h"
#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "io/io_settings.h"
#include "manager/status.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/document.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/video.h"
#include "scene/thumbnail.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEmbeddedVideoVersion = 100; // above it, the original format and name follow

FbxText WithSeparator(const FbxText& folder)
{
    FbxText out = folder;
    if (!out.IsEmpty() && out[out.Length() - 1] != '/' && out[out.Length() - 1] != '\\')
        out.AppendCString("/");
    return out;
}

// A part of a template name becomes a folder or file name: it must be one plain name.
bool IsPlainPart(const std::string& part)
{
    return !part.empty() && part.find_first_of("/\\:") == std::string::npos;
}

// The dotted template name split into its parts; false when a part is empty or no plain name
// (so "a..b", ".a", "a.", "../x" and "a/b" are all refused).
bool SplitTemplateName(const char* dottedName, std::vector<std::string>& parts)
{
    parts.clear();
    const std::string name = dottedName ? dottedName : "";
    size_t from = 0;
    for (;;) {
        const size_t dot = name.find('.', from);
        parts.push_back(name.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (!IsPlainPart(parts.back()))
            return false;
        if (dot == std::string::npos)
            return true;
        from = dot + 1;
    }
}

} // namespace

FbxText Fbx6FileReader::MediaExtractFolder()
{
    FbxIOSettings* settings = GetIOSettings();
    const FbxText base = settings ? settings->GetString(fbx6::media::kExtractFolderOption, FbxText()) : FbxText();
    return Stream()->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());
}

// ---- Video --------------------------------------------------------------------------------

bool Fbx6FileReader::ReadVideo(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    if (!object->Is<FbxVideo>()) {
        (void)ReadPropertyBlock(object, s, true);
        return true;
    }
    auto* video = static_cast<FbxVideo*>(object);
    const FbxObject* source = video->GetInstanceSource();
    (void)ReadPropertyBlock(video, s, true);
    if (source && source->Is<FbxVideo>())
        return true;
    video->SetUseMipMap(s->ReadBoolField(fbx6::media::kUseMipMap, false));
    if (s->ReadIntField(fbx6::kVersion, 0) > kEmbeddedVideoVersion) {
        video->SetOriginalFormat(s->ReadBoolField(fbx6::media::kOriginalFormat, false));
        video->SetOriginalFileName(s->ReadStringFieldText(fbx6::media::kOriginalFilename, "").CStr());
    }
    // The absolute name is the property block's; the "Filename" record only repeats it.
    FbxText fileName = video->GetFileName();
    FbxText relative = s->ReadStringFieldText(fbx6::kRelativeFilename, "");
    const bool extract = OptionBool(fbx6::kExtractEmbeddedDataOption, true);
    bool carried = false;
    if (extract && s->FindField(fbx6::kContent)) {
        const FbxText folder = MediaExtractFolder();
        // Only the last part of the name is used: the file lands in the media folder.
        bool written = false;
        const FbxText given = fileName;
        const FbxText givenRelative = relative;
        const bool extracted = s->ExtractEmbeddedData(fileName, relative, folder.CStr(), &written);
        carried = fbxembed::KeepUnwrittenContent(*s, *video, extracted, written, fileName);
        fbxembed::KeepNamesOfPrivateCopy(*s, *video, fileName, relative, given, givenRelative);
        s->EndField();
    }
    (void)video->SetFileName(fileName.CStr());
    (void)video->SetRelativeFileName(relative.CStr());
    if (extract && video->PrivateCopy().IsEmpty() && !FbxFileSystem::Exists(video->GetFileName().CStr())) {
        // Only a file will do: an empty relative name would give the file's own folder.
        const FbxText relativeName = video->GetRelativeFileName();
        const FbxText beside = FbxPathTools::Clean(s->FullPathInFileFolder(relativeName.CStr()));
        if (!relativeName.IsEmpty() && FbxFileSystem::Exists(beside.CStr()) &&
            !FbxPathTools::FolderExists(beside.CStr()))
            (void)video->SetFileName(beside.CStr());
    }
    // Without bytes of its own the clip only names its file, which a write keeps as a name.
    fbxembed::SettleReadClip(*video, carried);
    return true;
}

// ---- Thumbnail ----------------------------------------------------------------------------

bool Fbx6FileReader::ReadThumbnail(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    if (!object->Is<FbxThumbnail>()) {
        (void)ReadObjectProperties(object, s, true);
        return true;
    }
    auto* thumbnail = static_cast<FbxThumbnail*>(object);
    // The property block follows the image but gives a custom size its sides: read it first.
    (void)ReadObjectProperties(thumbnail, s, true);
    (void)s->ReadIntField(fbx6::kVersion, 100);
    if (s->FindField(fbx6::kFormat)) {
        thumbnail->SetDataFormat(s->ReadIntValue());
        s->EndField();
    }
    if (s->FindField(fbx6::kSize)) {
        const int32_t code = s->ReadIntValue();
        s->EndField();
        // The image cannot hold more bytes than the file has.
        const bool allowed = code != FbxThumbnail::eCustomSize || FbxThumbnailCustomSizeFits(*s, *thumbnail);
        if (allowed)
            (void)thumbnail->SetSize(code);
        else
            (void)thumbnail->SetSize(FbxThumbnail::eNotSet);
    }
    (void)s->ReadIntField(fbx6::kImageEncoding, 0);
    uint8_t* pixels = thumbnail->ImageData();
    const int64_t capacity = thumbnail->Size() != FbxThumbnail::eNotSet ? thumbnail->SizeInBytes() : 0;
    if (pixels && capacity > 0 && s->FindField(fbx6::kImageData)) {
        // One value per byte; a short record leaves the rest black.
        std::memset(pixels, 0, static_cast<size_t>(capacity));
        const int64_t present = s->ValueCount();
        const int64_t n = present < capacity ? present : capacity;
        for (int64_t i = 0; i < n; ++i)
            pixels[i] = static_cast<uint8_t>(s->ReadIntValue());
        s->EndField();
    }
    return true;
}

// ---- Container ----------------------------------------------------------------------------

bool Fbx6FileReader::ReadContainer(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    if (!object->Is<FbxContainer>())
        return true;
    auto* container = static_cast<FbxContainer*>(object);
    if (!OptionBool(fbx6::kExtractEmbeddedDataOption, true) || !s->FindField(fbx6::kContent)) {
        // No bytes of its own: the path the file gives stays a reference.
        container->SetTemplateReferenceOnly(container->TemplatePath.Get().CStr());
        return true;
    }
    (void)MediaExtractFolder();

    // The current "Content" into the templates folder of the dotted name, under its last part
    // and ".template". A name that is no plain dotted name extracts nothing; bytes no folder took
    // go to kept. The field is ended.
    auto extract = [s](const FbxText& dottedName, FbxText* path, FbxByteBuffer& kept) {
        std::vector<std::string> parts;
        bool ok = false;
        if (SplitTemplateName(dottedName.CStr(), parts)) {
            const FbxText folder(s->TemplatesFolder(dottedName.CStr(), true));
            const FbxText file((parts.back() + fbx6::media::kTemplateExtension).c_str());
            if (!folder.IsEmpty()) {
                // Known by its whole path: "a.name" and "b.name" are two templates, not one.
                FbxText name = WithSeparator(folder) + file;
                FbxText relative = file;
                ok = s->ExtractEmbeddedData(name, relative, folder.CStr(), nullptr);
                if (path)
                    *path = ok && !name.IsEmpty() ? name : WithSeparator(folder) + file;
            }
        }
        if (!ok)
            (void)fbxembed::KeepFieldBytes(*s, kept);
        s->EndField();
        return ok;
    };

    FbxText templatePath;
    FbxByteBuffer kept;
    const bool extracted = extract(container->TemplateName.Get(), &templatePath, kept);
    // Only a template extracted here replaces the path the file gives, which stays a reference;
    // bytes no folder took stay with the container, under the path read.
    const bool inMemory = !extracted && !kept.empty() && container->KeepTemplateBytes(0, std::move(kept));
    if (extracted)
        container->TemplatePath.Set(templatePath);
    else if (!inMemory)
        container->SetTemplateReferenceOnly(container->TemplatePath.Get().CStr());
    if (!inMemory && templatePath.IsEmpty())
        return true;
    FbxContainerTemplate* containerTemplate = container->containerTemplate;
    if (!containerTemplate)
        return true;
    FbxDynArray<FbxText*> extended;
    fbxembed::ParseContainerTemplate(*container, templatePath, inMemory, extended);
    // The extends list holds the extracted files (the dotted names stay in the template's
    // bytes), which the writer embeds again in this order.
    containerTemplate->ClearExtendTemplatePath();
    for (FbxText* name : extended) {
        // Each listed template takes the next "Content", in order, also when its name is refused:
        // then an empty entry keeps its place (and the bytes no folder took, if any).
        if (name && s->FindField(fbx6::kContent)) {
            FbxText path;
            FbxByteBuffer extendedKept;
            const bool extractedHere = extract(*name, &path, extendedKept);
            if (!extractedHere && !extendedKept.empty())
                (void)container->KeepTemplateBytes(containerTemplate->ExtendTemplateCount() + 1,
                                                   std::move(extendedKept));
            containerTemplate->AddExtendTemplatePath(extractedHere ? path.CStr() : "");
        }
        FbxDelete(name);
    }
    return true;
}

// ---- Cache --------------------------------------------------------------------------------

bool Fbx6FileReader::ReadCache(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    if (!object->Is<FbxCache>())
        return true;
    auto* cache = static_cast<FbxCache*>(object);
    if (FbxFileSystem::Exists(cache->CacheAbsoluteFileName.Get().CStr()))
        return true;
    // The cache moved with the file: look for its relative name beside the file read.
    FbxText folder(s->FullPathInFileFolder(""));
    if (folder.IsEmpty() || FbxPathTools::IsRelative(folder.CStr()))
        folder = FbxPathTools::GetFolderName(FbxPathTools::GetFullPath(folder.CStr()).CStr());
    const FbxText relative = cache->CacheFileName.Get();
    if (relative.IsEmpty())
        return true;
    FbxText joined = folder;
    joined.AppendCString("/");
    joined += relative;
    const FbxText candidate = FbxPathTools::Clean(joined.CStr());
    // Only a file will do: a relative name of ".." or one ending in a folder names no cache.
    if (FbxFileSystem::Exists(candidate.CStr()) && !FbxPathTools::FolderExists(candidate.CStr()))
        cache->CacheAbsoluteFileName.Set(candidate);
    return true;
}

// ---- Binding tables, operators, implementations -------------------------------------------

void Fbx6FileReader::ReadBindingEntries(FbxObject* object)
{
    FbxFieldStream* s = Stream();
    auto* table = static_cast<FbxBindingTableBase*>(object);
    while (s->FindField(fbx6::media::kEntry)) {
        const FbxText source(s->ReadStringText());
        const FbxText sourceType(s->ReadStringText());
        const FbxText destination(s->ReadStringText());
        const FbxText destinationType(s->ReadStringText());
        s->EndField();
        BindingEntry* entry = table->AddNewEntry();
        if (!entry)
            return;
        entry->SetSourceName(source.CStr());
        entry->SetEntryType(sourceType.CStr(), true);
        entry->SetDestinationName(destination.CStr());
        entry->SetEntryType(destinationType.CStr(), false);
    }
}

bool Fbx6FileReader::ReadBindingTable(FbxObject* object, const ObjectRecord& record)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    if (!object->Is<FbxBindingTable>())
        return true;
    auto* table = static_cast<FbxBindingTable*>(object);
    ReadBindingEntries(table);
    if (!OptionBool(fbx6::kExtractEmbeddedDataOption, true))
        return true;
    FbxText absoluteList;
    FbxText relativeList;
    bool any = false;
    FbxText folder;
    int32_t files = 0;
    // The bytes of a file no folder could take, under the names the file gives.
    FbxByteBuffer kept;
    FbxText keptName;
    FbxText keptRelative;
    bool keptNamesAFile = false;
    // Bytes under a name that could have taken them, held nowhere.
    bool lost = false;
    // The names the file gave its last extracted file.
    int32_t extracted = 0;
    FbxText extractedGiven;
    FbxText extractedGivenRelative;
    while (s->FindField(fbx6::media::kFile)) {
        if (s->EnterBlock()) {
            FbxText fileName = s->ReadStringFieldText(fbx6::media::kFilename, "");
            FbxText relative = s->ReadStringFieldText(fbx6::kRelativeFilename, "");
            if (s->FindField(fbx6::kContent)) {
                ++files;
                if (folder.IsEmpty())
                    folder = MediaExtractFolder();
                const FbxText given = fileName;
                const FbxText givenRelative = relative;
                bool written = false;
                // Only the last part of the name is used: the file lands in the media folder.
                if (s->ExtractEmbeddedData(fileName, relative, folder.CStr(), &written)) {
                    if (any) {
                        absoluteList.AppendCString("|");
                        relativeList.AppendCString("|");
                    }
                    absoluteList += fileName;
                    relativeList += relative;
                    any = true;
                    ++extracted;
                    extractedGiven = given;
                    extractedGivenRelative = givenRelative;
                } else if (!written) {
                    FbxByteBuffer bytes;
                    bool gone = false;
                    // A name no file could take ("..") drops its bytes unless a video can hold
                    // them, as a read always did.
                    const bool namesAFile = !fbxembed::GivesNoFileName(given);
                    if (fbxembed::KeepFieldBytes(*s, bytes, &gone) && kept.empty()) {
                        kept = std::move(bytes);
                        keptName = given;
                        keptRelative = givenRelative;
                        keptNamesAFile = namesAFile;
                    } else if ((gone || !bytes.empty()) && namesAFile) {
                        lost = true;
                    }
                }
                s->EndField();
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    // A video holds the bytes no folder took, and gives the table its names; the list of
    // several files is one property, which such a video cannot stand for: the read fails
    // rather than drop bytes a file could have taken.
    if (!kept.empty() && files > 1) {
        lost = lost || keptNamesAFile;
        FbxByteBuffer().swap(kept);
    }
    if (lost) {
        state_.embeddedBytesLost = true;
        if (GetStatus().Code() == FbxReturnStatus::Success)
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError,
                                     "Embedded file of binding table \"%s\" could not be extracted", table->Name());
        return true;
    }
    if (!kept.empty()) {
        FbxVideo* video = FbxVideo::Create(state_.manager, table->Name());
        if (!video) {
            state_.embeddedBytesLost = true;
            GetStatus().SetFormatted(FbxReturnStatus::InsufficientMemory, "%s",
                                     FbxReturnStatus::DefaultMessage(FbxReturnStatus::InsufficientMemory));
            return true;
        }
        (void)video->SetFileName(keptName.CStr());
        (void)video->SetRelativeFileName(keptRelative.CStr());
        video->SetKeptContent(std::move(kept));
        fbxembed::SettleReadClip(*video, true);
        if (record.document)
            (void)record.document->AddMember(video);
        table->DescAbsoluteURL.LinkSource(video);
        table->namesAsRead.SetCarried();
        return true;
    }
    // One file in a private folder, which goes with the manager: the table keeps the names the
    // file gave and the copy, for its video to embed. A list keeps the names it extracted to, as
    // one video cannot hold a copy per file.
    if (files == 1 && extracted == 1 && !extractedGiven.IsEmpty() &&
        s->IsInPrivateFolder(absoluteList.CStr()) && s->WasWritten(absoluteList.CStr())) {
        table->privateCopy = absoluteList;
        absoluteList = extractedGiven;
        relativeList = extractedGivenRelative;
    }
    if (any) {
        table->DescAbsoluteURL.Set(absoluteList);
        table->DescRelativeURL.Set(relativeList);
        table->namesAsRead.SetCarried();
    }
    return true;
}

bool Fbx6FileReader::ReadBindingOperator(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    if (object->Is<FbxBindingOperator>())
        ReadBindingEntries(object);
    return true;
}

bool Fbx6FileReader::ReadImplementation(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    return true;
}
