// Opening, closing, the read driver, object dispatch, connections and the compatibility passes
// of the FBX 5 reader.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/document_records.h"
#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/open_records.h"
#include "fileio/fbx/read_failures.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v7/reader.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/name_encoding.h"
#include "manager/status.h"
#include "object/property_ref.h"
#include "scene/deformation/character.h"
#include "scene/document_info.h"
#include "scene/geometry/geometry.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/generic_node.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/material_converter.h"
#include "scene/shading/video.h"
#include "scene/shading/surface_phong.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Swaps a caller's stream in for the length of a call and puts the reader's own back.
class StreamSwap {
public:
    // The reader's own stream is remembered before the slot changes. With a null stream the slot
    // stays as it is, so a caller can pass on an optional stream without a test.
    StreamSwap(FbxFieldStream*& slot, FbxFieldStream* stream) : slot_(slot), own_(slot)
    {
        if (stream)
            slot_ = stream;
    }
    // Runs on every way out of the call, so a borrowed stream does not stay in the reader after an
    // early return.
    ~StreamSwap() { slot_ = own_; }
    StreamSwap(const StreamSwap&) = delete;
    StreamSwap& operator=(const StreamSwap&) = delete;

private:
    FbxFieldStream*& slot_;
    FbxFieldStream* own_;
};

// Sets LC_NUMERIC to "C" and restores the caller's whole name, also on failure.
class NumericLocale {
public:
    // Number parsing in the C library follows LC_NUMERIC: where the decimal sign is a comma, "1.5"
    // would be read as 1. The previous name is copied because a later setlocale call may overwrite
    // the returned string.
    NumericLocale()
    {
        if (const char* current = std::setlocale(LC_NUMERIC, nullptr))
            saved_ = current;
        std::setlocale(LC_NUMERIC, "C");
    }
    ~NumericLocale()
    {
        // Empty means the earlier name could not be queried; the locale is left at "C" then.
        if (!saved_.empty())
            std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;

private:
    std::string saved_;
};

// Enters the current record's block for the length of a scope.
class BlockScope {
public:
    // The block may fail to open, so users must ask Entered() before they read fields.
    explicit BlockScope(FbxFieldStream& s) : s_(s), entered_(s.EnterBlock()) {}
    ~BlockScope()
    {
        // Leaving a block that was not entered would close an outer one instead, so the two calls
        // stay paired.
        if (entered_)
            s_.LeaveBlock();
    }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;
    bool Entered() const { return entered_; }

private:
    FbxFieldStream& s_;
    bool entered_;
};

// One row of the tables below, which map the text found in a file to a numeric code.
struct NameCode {
    const char* text;
    int32_t code;
};

// Exact, case-sensitive search. Null and unknown text give 0, which works as "not found" because
// the codes in the tables start at 1.
int32_t LookUp(const NameCode* rows, size_t n, const char* text)
{
    for (size_t i = 0; text && i < n; ++i)
        if (std::strcmp(rows[i].text, text) == 0)
            return rows[i].code;
    return 0;
}

// ReadDeformationObject compares these codes with the FbxConstraint enumerators, so a change in
// either has to be made in both.
constexpr NameCode kConstraintTypes[] = {
    {"Position From Positions", 1}, {"Rotation From Rotations", 2}, {"Scale From Scales", 3}, {"Parent-Child", 4},
    {"Single Chain IK", 5},         {"Aim", 6},                     {"Character", 7},
};
constexpr NameCode kBlendModes[] = {{"Add", 1}, {"Modulate", 2}, {"Modulate2", 3}, {"Over", 4}, {"MaxBlend", 31}};
// The texts must match the file letter by letter, which includes the spelling "ByVertice".
constexpr NameCode kMappingModes[] = {{"ByVertice", 1}, {"ByPolygonVertex", 2}, {"ByPolygon", 3}, {"AllSame", 5}};

} // namespace

// ---- Object -------------------------------------------------------------------------------------

Fbx5FileReader::Fbx5FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId,
                               FbxReturnStatus& status)
    : FbxReaderBase(manager, readerId, status), importer_(importer)
{
    if (importer)
        SetIOSettings(importer->IOSettings());
}

Fbx5FileReader::~Fbx5FileReader()
{
    // The file is closed while the reader's members are still alive, because the stream was given
    // pointers to this reader and its status.
    if (stream_)
        (void)FileClose();
    if (sceneInfo_)
        sceneInfo_->Dispose();
    ClearTakes();
    objectNames_.Clear();
    models_.Clear();
    lookAtTargets_.Clear();
    upVectorTargets_.Clear();
    clipTextures_.Clear();
    ReleaseFbx6Records();
}

void Fbx5FileReader::ClearTakes()
{
    // The list holds plain pointers that belong to the reader, so the records are deleted before
    // the list is emptied. Pointers obtained through GetTakeInfo end here too.
    for (FbxTakeRecord* take : takes_)
        delete take;
    takes_.Clear();
}

bool Fbx5FileReader::OptionBool(const char* path, bool defaultValue) const
{
    // GetIOSettings is not a const method, hence the cast; nothing is changed through it. Without
    // settings the default decides.
    FbxIOSettings* settings = const_cast<Fbx5FileReader*>(this)->GetIOSettings();
    return settings ? settings->GetBool(path, defaultValue) : defaultValue;
}

FbxObject* Fbx5FileReader::FindObjectByName(const char* qualifiedName) const
{
    // Null is treated like an empty name, and RegisterObjectName refuses empty names. Callers get
    // null for anything that is not in the table.
    const auto* found = objectNames_.Find(FbxText(qualifiedName ? qualifiedName : ""));
    return found ? static_cast<FbxObject*>(found->pair.value) : nullptr;
}

void Fbx5FileReader::RegisterObjectName(const char* qualifiedName, FbxObject* object)
{
    if (qualifiedName && *qualifiedName)
        (void)objectNames_.Insert(FbxText(qualifiedName), object);
}

void Fbx5FileReader::ReportProblem(const char* message, int32_t code)
{
    FbxReportFirstProblem(GetStatus(), message, code);
}

// ---- Opening ------------------------------------------------------------------------------------

bool Fbx5FileReader::MakeStream()
{
    // An existing stream is used again, so one reader has one stream at a time.
    if (stream_)
        return true;
    // The stream is given the reader's own status object, so what goes wrong in the stream shows
    // up in GetStatus().
    stream_ = FbxNew<FbxFieldStream>(false, &GetStatus());
    if (!stream_)
        return false;
    FbxIOSettings* settings = GetIOSettings();
    // The 8 stands twice on purpose: once for settings without this entry and once for a reader
    // without settings.
    stream_->SetCacheSize(settings ? settings->GetInt("Import|AdvOptGrp|Cache|CacheSize", 8) : 8);
    return true;
}

void Fbx5FileReader::DestroyStream()
{
    FbxDelete(stream_);
    stream_ = nullptr;
}

bool Fbx5FileReader::FileOpen(const char* fileName)
{
    if (!MakeStream())
        return false;
    FbxFileHeader local;
    // The importer's header is filled in directly when there is one, so its owner sees the values;
    // otherwise a local one serves for this call.
    FbxFileHeader* header = importer_ && importer_->FileHeaderInfo() ? importer_->FileHeaderInfo() : &local;
    // A relative name is taken from the current directory, and a null name is treated as empty.
    const FbxText path = FbxPathTools::Bind(FbxPathTools::GetCurrentDirectory().CStr(), fileName ? fileName : "", true);
    if (!stream_->OpenFile(path.CStr(), this, false, false, header))
        return false;
    const FbxCameraResolution& resolution = header->cameraResolution;
    // Width, height and mode must all be given before the resolution is passed on; a zero or an
    // empty mode means the header carried none. The camera name may be empty.
    if (resolution.width != 0 && resolution.height != 0 && !resolution.resolutionMode.IsEmpty())
        SetCameraResolution(resolution.cameraName.CStr(), resolution.resolutionMode.CStr(), resolution.width,
                            resolution.height);
    return true;
}

bool Fbx5FileReader::FileOpenFromFile(FbxStdioFile* file)
{
    if (!MakeStream())
        return false;
    // Header values are dropped after the call here and in FileOpenFromStream, and no camera
    // resolution is taken from them, unlike in FileOpen.
    FbxFileHeader local;
    return stream_->OpenFileObject(file, this, false, false, &local);
}

bool Fbx5FileReader::FileOpenFromStream(FbxByteStream* stream, void* streamData)
{
    if (!MakeStream())
        return false;
    FbxFileHeader local;
    return stream_->OpenStream(stream, streamData, this, false, false, &local);
}

bool Fbx5FileReader::FileClose()
{
    if (!stream_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    // The stream object is destroyed once it has closed. If closing fails it stays, and IsFileOpen
    // still answers true.
    if (!stream_->FileClose())
        return false;
    DestroyStream();
    return true;
}

bool Fbx5FileReader::IsFileOpen()
{
    return stream_ != nullptr;
}

bool Fbx5FileReader::GetVersion(int32_t& major, int32_t& minor, int32_t& revision)
{
    // The outputs are set to zero first, so they hold defined values even when the method returns
    // false.
    major = minor = revision = 0;
    if (!stream_)
        return false;
    FbxVersionNumberSplit(stream_->SectionVersion(0), &major, &minor, &revision);
    return true;
}

FbxDocumentInfo* Fbx5FileReader::GetSceneInfo()
{
    return sceneInfo_;
}

FbxDynArray<FbxTakeRecord*>* Fbx5FileReader::GetTakeInfo()
{
    return &takes_;
}

void Fbx5FileReader::SetMediaFolder(const char* folder)
{
    if (stream_)
        stream_->SetMediaFolder(folder);
}

void Fbx5FileReader::SetLayoutFlag(FbxFieldStream& stream)
{
    // Decides between the two layouts from the version of section 0, and looks at the fields just
    // for 5.8.0. In that case the section must be open, as its fields are counted.
    int32_t major = 0, minor = 0, revision = 0;
    FbxVersionNumberSplit(stream.SectionVersion(0), &major, &minor, &revision);
    bool on = false;
    // 5.7 and older are on. 5.8.1, 5.9 and 6.0 stay off without a look at the content.
    if (major < 5 || (major == 5 && minor < 8))
        on = true;
    else if (major == 5 && minor == 8 && revision == 0)
        // Writers that leave "Definitions" out still put their objects in "Objects".
        on = stream.FieldInstanceCount(fbx6::kDefinitions) == 0 && stream.FieldInstanceCount(fbx6::kObjects) == 0;
    // The flag is stored in the stream, where the reading methods ask for it; it has to be set
    // before the first of them runs.
    stream.SetVersion5Layout(on);
}

// ---- Open-time read -----------------------------------------------------------------------------

bool Fbx5FileReader::ReadOptions(bool parse)
{
    return ReadFileInfoFromStream(nullptr, parse);
}

// A binary file's appended "Summary" spares counting the main section.
bool Fbx5FileReader::ReadFileInfoFromStream(FbxFieldStream* stream, bool parse)
{
    if (!stream && !stream_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    // From here on the members work on the lent stream, if there is one, and all the returns below
    // put the reader's own back.
    StreamSwap swap(stream_, stream);
    FbxFieldStream* s = stream_;
    // A section is already open, so its content is counted in place. It is not closed, because
    // this call did not open it. Without parse there is nothing cheaper to offer, and the answer
    // is false.
    if (s->CurrentSectionIndex() >= 0) {
        if (!parse)
            return false;
        ReadContentCounts();
        return true;
    }
    int32_t section = -1;
    if (ReadSummary(section)) {
        // Only 5.8.0 needs section 0 for the flag; one that can't be opened leaves it alone.
        int32_t major = 0, minor = 0, revision = 0;
        FbxVersionNumberSplit(s->SectionVersion(0), &major, &minor, &revision);
        // For other versions the number alone settles the layout, so the main section need not be
        // opened.
        if (major != 5 || minor != 8 || revision != 0) {
            SetLayoutFlag(*s);
        } else if (s->OpenMainSection()) {
            SetLayoutFlag(*s);
            // Opened for the flag alone; closing it leaves the stream without an open section, as
            // it was found.
            s->CloseSection();
        }
        return true;
    }
    // No summary was found. Counting means opening the main section, which is done just when the
    // caller allows parsing.
    if (!parse || !s->OpenMainSection())
        return false;
    SetLayoutFlag(*s);
    ReadContentCounts();
    s->CloseSection();
    (void)AppendSummary(false);
    return true;
}

// ---- Read entry -----------------------------------------------------------------------------------

bool Fbx5FileReader::Read(FbxDocument* document)
{
    if (!document) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    if (!document->Is<FbxScene>()) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Document not supported");
        return false;
    }
    // Covers the whole read and is undone when Read returns, including on an error or an
    // exception.
    NumericLocale locale;
    // A null stream stands for the reader's own; a nested read passes another one.
    return ReadScene(static_cast<FbxScene*>(document), nullptr);
}

bool Fbx5FileReader::ReadScene(FbxScene* scene, FbxFieldStream* stream)
{
    // The steps run in a fixed order, and most depend on ok from the earlier ones. The scene and
    // the name tables are cleared even after a failed start, so a failure does not leave the
    // previous content behind.
    FbxReturnStatus& status = GetStatus();
    if (!scene)
        return false;
    bool ok = true;
    objectNames_.Clear();
    StreamSwap swap(stream_, stream);
    FbxFieldStream* s = stream_;
    // A nested read starts where its caller has put the stream and skips the rewind and the
    // password check.
    const bool nested = stream != nullptr;
    if (!s) {
        status.SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        ok = false;
    }
    if (ok) {
        // A negative index means no section is open. The layout flag is set right after opening,
        // since all that follows depends on it.
        if (s->CurrentSectionIndex() < 0) {
            if (!s->OpenMainSection()) {
                status.SetFormatted(FbxReturnStatus::InvalidFile, "File is corrupted %s", s->FileName());
                FbxReportStreamFailure(*s, status); // with the record and byte, where known
                ok = false;
            } else {
                SetLayoutFlag(*s);
            }
        } else if (!nested) {
            s->RewindBlock();
        }
    }
    // A nested read's stream was checked by the read that lent it.
    if (ok && !nested)
        ok = FbxCheckImportPassword(*s, GetIOSettings(), status);

    scene->Clear();
    // These tables refer to objects of the scene that was just cleared, so they are emptied
    // together with it.
    models_.Clear();
    lookAtTargets_.Clear();
    upVectorTargets_.Clear();
    clipTextures_.Clear();
    textures_.Clear();

    // The stream can be null here, because a missing one sets ok to false without leaving the
    // method.
    const bool layout5 = s && s->IsVersion5Layout();
    FbxDynArray<FbxText> types;
    if (ok) {
        (void)ReadDefinitions(types);
        // The search for "Definitions" has moved through the section, and the objects are looked
        // up from its start.
        s->RewindBlock();
        if (layout5)
            ok = ReadTopLevelModels(scene);
        else
            (void)ReadObjects(scene, types);
    }
    if (FbxNode* root = scene->RootNode()) {
        // Removed and inserted again so that the name leads to the root even if an object in the
        // file was registered under it. Connections to "Model::Scene" then attach to the root
        // node.
        const FbxText sceneName("Model::Scene");
        (void)objectNames_.Remove(sceneName);
        (void)objectNames_.Insert(sceneName, root);
    }
    if (ok)
        ok = ResolveReferences(scene->RootNode());
    if (ok && !layout5)
        FoldProducerCameras(scene);
    if (ok && layout5)
        AdoptCameraSwitcher(scene);
    // The switcher's camera names go to the scene's switcher, which exists only once the models
    // are read.
    if (ok) {
        s->RewindBlock();
        ReadSwitcherSection(scene);
    }
    if (ok) {
        ok = ResolveCameraClipTextures(scene);
        MergeDuplicateTextures(scene);
        MergeDuplicateMaterials(scene);
    }
    if (ok) {
        if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Texture", true))
            ok = ReadMedia(scene);
        if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Gobo", true)) {
            s->RewindBlock();
            if (s->FindField(fbx5::kGoboManager)) {
                if (s->EnterBlock()) {
                    ReadGobos(scene);
                    s->LeaveBlock();
                }
                s->EndField();
            }
        }
        if (OptionBool(fbx5::kCharacterImportOption, true))
            (void)ReadCharacters(scene);
        // Characters, poses and media are read before ReadConnections, which skips any connection
        // whose two ends are not both registered yet.
        ReadSceneGenericPersistence(scene);
        ReadVersion5Settings(scene);
        if (!layout5)
            (void)ReadConnections();
        // Names as the objects give them; the media above marked those whose bytes it carried.
        fbxembed::MarkNamesAsRead(scene);
        if (OptionBool("Import|IncludeGrp|Animation", true) && takes_.GetCount() > 0)
            ok = ReadTakes(scene);
    }
    // With the relaxed option an InvalidFile status no longer fails the read by itself at the end
    // of this method.
    const bool relaxed = OptionBool("Import|AdvOptGrp|FileFormat|Fbx|RelaxedFbxCheck", false);
    ok = FbxCheckReadEnd(s, scene, relaxed, ok, status);
    if (ok)
        RunCompatibilityPasses(scene, layout5);
    // The list belongs to one read, so it is emptied on success and on failure alike.
    textures_.Clear();
    if (!relaxed && status.Code() == FbxReturnStatus::InvalidFile)
        ok = false;
    return ok;
}

// ---- Sections and objects -----------------------------------------------------------------------

bool Fbx5FileReader::ReadDefinitions(FbxDynArray<FbxText>& types)
{
    // Collects the type names in file order for ReadObjects. The version-5 layout and a file
    // without the section leave the list empty, which is not an error.
    FbxFieldStream* s = stream_;
    if (s->IsVersion5Layout() || !s->FindField(fbx6::kDefinitions))
        return true;
    {
        // The inner braces make the scope leave the block before EndField closes the record around
        // it. The same nesting is used in ReadObjects and ReadConnections.
        BlockScope block(*s);
        std::unordered_set<std::string> seen;
        while (block.Entered() && s->FindField(fbx6::kObjectType)) {
            const FbxText type(s->ReadStringText());
            s->EndField();
            // A type listed twice is added once: "Model", "Texture", "Model" gives two entries.
            if (seen.insert(type.CStr()).second)
                (void)types.Add(type);
        }
    }
    s->EndField();
    return true;
}

bool Fbx5FileReader::ReadObjects(FbxScene* scene, const FbxDynArray<FbxText>& types)
{
    FbxFieldStream* s = stream_;
    if (!s->FindField(fbx6::kObjects)) {
        // Objects announced but no section to hold them fail the read (at its end).
        (void)FbxMarkAnnouncedObjectsMissing(*s);
        return true;
    }
    {
        BlockScope block(*s);
        // "Definitions" only orders the types: a type it leaves out is read after the listed
        // ones, in the order the file first holds it. Record names match without regard to
        // case, so each type is taken once and every record is read at most once.
        FbxDynArray<FbxText> order;
        std::unordered_set<std::string> seen;
        auto add = [&](const FbxText& type) {
            std::string key(type.CStr());
            // The cast to unsigned char is required, as tolower is undefined for negative values
            // and bytes above 127 can be negative in a plain char. "Model" and "MODEL" share one
            // key, and the spelling added first is kept.
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (seen.insert(std::move(key)).second)
                (void)order.Add(type);
        };
        for (const FbxText& type : types)
            add(type);
        // The names present in the block follow the listed types. If the block could not be
        // entered, the count is 0 and nothing is added.
        for (int32_t i = 0, n = block.Entered() ? s->FieldCount() : 0; i < n; ++i)
            add(FbxText(s->FieldNameInFileOrder(i)));
        for (int32_t t = 0; block.Entered() && t < order.GetCount(); ++t) {
            const FbxText& type = order[t];
            // Reads all records of one type before going on to the next, whatever their order in
            // the file: Model, Texture, Model is read as both models and then the texture.
            while (s->FindField(type.CStr())) {
                // The values come in a fixed order: the qualified name first, then a subtype that
                // may be missing.
                const FbxText qualified(s->ReadStringText());
                const FbxText subType(s->RemainingValueCount() > 0 ? s->ReadStringText() : FbxText());
                const FbxText name(FbxObject::StripNamePrefixCStr(qualified.CStr()));
                {
                    BlockScope object(*s);
                    if (object.Entered())
                        (void)ReadObject(scene, type.CStr(), subType.CStr(), name.CStr(), qualified.CStr());
                }
                s->EndField();
            }
        }
    }
    s->EndField();
    return true;
}

bool Fbx5FileReader::ReadObject(FbxScene* scene, const char* type, const char* subType, const char* name,
                                const char* qualifiedName)
{
    // Kept so that an error reported before this record survives it; see the end of the method.
    const FbxReturnStatus before = GetStatus();
    if (std::strcmp(type, fbx6::kSceneInfo) == 0) {
        if (FbxDocumentInfo* info = ReadSceneInfo(subType))
            scene->SetDocumentInfo(info);
    } else if (std::strcmp(type, fbx6::kModel) == 0) {
        FbxNode* node = FbxNode::Create(scene, name);
        if (node) {
            (void)ReadModel(node);
            (void)models_.Insert(node->Name(), node);
            // A node is entered twice: by its plain name in models_, which FindModelOfRecord uses,
            // and by its qualified name here, which the connections use.
            RegisterObjectName(qualifiedName, node);
        }
    } else if (std::strcmp(type, fbx6::kMaterial) == 0) {
        if (FbxSurfaceMaterial* material = ReadMaterial(scene, name))
            RegisterObjectName(qualifiedName, material);
    } else if (std::strcmp(type, fbx6::kTexture) == 0) {
        if (FbxFileTexture* texture = FbxFileTexture::Create(scene, name)) {
            (void)ReadTexture(texture);
            RegisterObjectName(qualifiedName, texture);
        }
    } else if (std::strcmp(type, fbx5::kVideo) == 0) {
        if (FbxVideo* video = FbxVideo::Create(scene, name)) {
            (void)ReadVideo(video);
            RegisterObjectName(qualifiedName, video);
        }
    } else if (std::strcmp(type, fbx6::kGenericNode) == 0) {
        if (FbxGenericNode* node = FbxGenericNode::Create(scene, name)) {
            (void)stream_->ReadIntField(fbx6::kVersion, 100);
            RegisterObjectName(qualifiedName, node);
        }
    }
    (void)ReadDeformationObject(scene, type, subType, name, qualifiedName);
    // Reading this record may have set the status back to success. The earlier error is then put
    // back, so that ReadScene still sees it at the end, while a new error is left in place.
    if (GetStatus().Code() == FbxReturnStatus::Success && before.Code() != FbxReturnStatus::Success)
        GetStatus() = before;
    return true;
}

// When complete is false, nodes can be one longer than names, because the caller adds the node
// first and the name may have failed. The shorter length is used then, and the caller has inserted
// that last node itself.
void Fbx5FileReader::InsertModelsInNameOrder(const FbxDynArray<FbxNode*>& nodes, const FbxDynArray<FbxText>& names,
                                             bool complete)
{
    // Without the whole list (no memory) the models listed so far go in one by one.
    const int32_t count = complete ? nodes.GetCount() : std::min(nodes.GetCount(), names.GetCount());
    std::vector<int32_t> order;
    try {
        order.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        // No memory for the sort order: the models go in unsorted, which costs more time but fills
        // the map with the same names.
        for (int32_t i = 0; i < count; ++i)
            (void)models_.Insert(names[i].CStr(), nodes[i]);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        order[size_t(i)] = i;
    const bool caseSensitive = models_.IsCaseSensitive();
    // Stable: equal names go in in file order, each in front of the one before, as inserts in
    // file order leave them.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const char* x = names[a].CStr();
        const char* y = names[b].CStr();
        // The comparison follows the map's own case rule, since another order would bring back the
        // shifting this method avoids. Without case, "arm" and "Arm" are equal and keep their file
        // order.
        return (caseSensitive ? CompareNamesCase(x, y) : CompareNamesNoCase(x, y)) < 0;
    });
    for (const int32_t i : order)
        (void)models_.Insert(names[i].CStr(), nodes[i]);
}

bool Fbx5FileReader::ReadTopLevelModels(FbxScene* scene)
{
    FbxFieldStream* s = stream_;
    // The count bounds the loop, and it ends earlier if a record can't be found.
    const int32_t n = s->FieldInstanceCount(fbx6::kModel);
    // The models enter the map by name after the loop, in name order: inserted in file order,
    // each would shift the names after it, a quadratic cost for many models.
    FbxDynArray<FbxNode*> read;
    FbxDynArray<FbxText> names;
    bool listed = true;
    for (int32_t i = 0; i < n; ++i) {
        if (!s->FindField(fbx6::kModel))
            break;
        const FbxText name(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr()));
        FbxNode* node = FbxNode::Create(scene, name.CStr());
        if (node) {
            // The first failed Add ends the listing for good. That node and those after it go
            // straight into the map below, while the ones listed before wait for
            // InsertModelsInNameOrder.
            if (listed && (read.Add(node) < 0 || names.Add(FbxText(node->Name())) < 0))
                listed = false;
            if (!listed)
                (void)models_.Insert(node->Name(), node);
            BlockScope block(*s);
            // A record without a block still gives a node that is known in models_, but it is not
            // registered as an object. The registered name has no class prefix here, which is why
            // ReadPoseNodes tries the name without one.
            if (block.Entered()) {
                (void)ReadModel(node);
                RegisterObjectName(node->Name(), node);
            }
        }
        s->EndField();
    }
    InsertModelsInNameOrder(read, names, listed);
    // Just an InvalidFile status stops the read; other problems leave the models that were read in
    // use.
    return GetStatus().Code() != FbxReturnStatus::InvalidFile;
}

// Results of the parts are dropped on purpose: a part that fails does not keep the ones after it
// from being read.
bool Fbx5FileReader::ReadGeometryContents(FbxGeometry* geometry)
{
    (void)ReadGeometryMaterials(geometry);
    (void)ReadGeometryTextures(geometry);
    (void)ReadSkinLinks(geometry);
    (void)ReadShapes(geometry);
    (void)ReadGeometryLayers(geometry);
    return true;
}

bool Fbx5FileReader::ReadConnections()
{
    // Links objects by their qualified names, so it must run after all objects have been
    // registered. Connections of unknown kind or with an unknown end are skipped.
    FbxFieldStream* s = stream_;
    if (!s->FindField(fbx6::kConnections))
        return true;
    {
        BlockScope block(*s);
        while (block.Entered() && s->FindField(fbx6::kConnect)) {
            const FbxText kind(s->ReadStringText());
            const bool oo = kind == fbx6::kConnectOO, po = kind == fbx6::kConnectPO, op = kind == fbx6::kConnectOP;
            if (!oo && !po && !op) {
                s->EndField();
                continue;
            }
            const FbxText sourceName(s->ReadStringText());
            // The number of values depends on the kind, and they must be read in file order: OO
            // holds source and destination, PO has the source property between the two, and OP has
            // the destination property last.
            const FbxText sourceProperty(po ? s->ReadStringText() : FbxText());
            const FbxText destinationName(s->ReadStringText());
            const FbxText destinationProperty(op ? s->ReadStringText() : FbxText());
            // All values have been copied by now, so the record is closed here and the exits below
            // need no EndField of their own.
            s->EndField();
            FbxObject* source = FindObjectByName(sourceName.CStr());
            FbxObject* destination = FindObjectByName(destinationName.CStr());
            if (!source || !destination)
                continue;
            if (po) {
                const FbxPropertyRef from = source->FindProperty(sourceProperty.CStr());
                const FbxPropertyRef to = destination->RootProperty();
                // A connection that is already there is not made a second time.
                if (from.IsValid() && !to.IsLinkedSourceProperty(from))
                    (void)to.LinkSourceProperty(from);
                continue;
            }
            // OP connects to a named property of the destination, OO to its root property.
            FbxPropertyRef to = op ? destination->FindProperty(destinationProperty.CStr()) : destination->RootProperty();
            if (!to.IsValid() || to.IsLinkedSource(source))
                continue;
            // A node placed under another node goes through AddChild, which refuses a cycle.
            if (oo && source->Is<FbxNode>() && destination->Is<FbxNode>()) {
                (void)static_cast<FbxNode*>(destination)->AddChild(static_cast<FbxNode*>(source));
                // AddChild has made the connection, or refused it, so the general link below must
                // not run as well.
                continue;
            }
            (void)to.LinkSource(source);
        }
    }
    s->EndField();
    return true;
}

int32_t Fbx5FileReader::ParseConstraintType(const char* text)
{
    // Gives 0 for null and for text that is not in the table, as do the two methods below.
    return LookUp(kConstraintTypes, std::size(kConstraintTypes), text);
}

int32_t Fbx5FileReader::ParseBlendMode(const char* text)
{
    return LookUp(kBlendModes, std::size(kBlendModes), text);
}

int32_t Fbx5FileReader::ParseMappingMode(const char* text)
{
    return LookUp(kMappingModes, std::size(kMappingModes), text);
}

// ---- Compatibility passes -----------------------------------------------------------------------

void Fbx5FileReader::FoldProducerCameras(FbxScene* scene)
{
    // Hands the cameras that the scene settings recognise as producer cameras over to those
    // settings, then removes their nodes from the scene and from both name tables.
    FbxSceneCameraSettings* settings = scene->CameraSettings();
    if (!settings)
        return;
    FbxDynArray<FbxNode*> fold;
    models_.Sort();
    for (int32_t i = 0; i < models_.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(models_.GetAt(i));
        if (!node)
            continue;
        if (FbxCamera* camera = node->GetCamera()) {
            // Nodes are just noted here, since removing them now would shift the entries this loop
            // still has to visit. If the list can't grow, the method stops before anything has
            // been removed.
            if (settings->CopyProducerCamera(node->Name(), camera) && fold.Add(node) < 0)
                return;
        } else if (FbxCameraSwitcher* switcher = node->GetCameraSwitcher()) {
            // The loop goes on after a switcher, so with several of them the last one stays set.
            if (settings->CameraSwitcher() != switcher)
                settings->SetCameraSwitcher(switcher);
        }
    }
    for (int32_t i = fold.GetCount() - 1; i >= 0; --i) {
        FbxNode* node = fold[i];
        // The object table holds these nodes with the class prefix and models_ without it, so the
        // two removals need different keys.
        FbxText qualified("Model::");
        qualified += node->Name();
        (void)models_.Remove(node->Name());
        (void)objectNames_.Remove(qualified);
        // Comes last: the node supplies the name for both removals, and afterwards neither table
        // may still point to it.
        node->Dispose(false);
    }
}

void Fbx5FileReader::AdoptCameraSwitcher(FbxScene* scene)
{
    FbxSceneCameraSettings* settings = scene->CameraSettings();
    if (!settings)
        return;
    // Stops at the first model that has a switcher, in the order of the map. Without one the
    // settings stay as they are.
    for (int32_t i = 0; i < models_.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(models_.GetAt(i));
        if (FbxCameraSwitcher* switcher = node ? node->GetCameraSwitcher() : nullptr) {
            if (settings->CameraSwitcher() != switcher)
                settings->SetCameraSwitcher(switcher);
            return;
        }
    }
}

void Fbx5FileReader::RunCompatibilityPasses(FbxScene* scene, bool version5Layout)
{
    // The inherit type of skeleton roots is corrected for the "Definitions" layout alone; the
    // passes below run for both layouts.
    if (!version5Layout)
        FixSkeletonRootInheritType(scene, scene->RootNode());
    {
        MaterialConverter converter(&GetManager());
        (void)converter.ConvertScene(scene);
    }
    RemapCameraSwitcherIndices(scene);
    {
        FbxNameClashStrategy names;
        (void)names.DecodeScene(scene);
    }
    // Characters of these files keep their rolls inverted whatever version they name; light
    // angles and constraint references take the oldest forms, as for FBX 6 files.
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        // Done before the upgrade call after the loop, which therefore meets version 0 on all
        // characters that are sources of the scene.
        if (object && object->Is<FbxCharacter>())
            static_cast<FbxCharacter*>(object)->SetVersion(0);
    }
    // Without a stream the version is taken as 5000. When ReadScene calls this, stream_ is still
    // the stream the scene was read from, including a lent one.
    Fbx7FileReader::UpgradeOldCharactersAndConstraints(scene, stream_ ? stream_->FileVersion() : 5000);
    Fbx7FileReader::BindProducerCameraTranslations(scene);
    Fbx7FileReader::DefaultToFirstNodeAttribute(scene);
}
