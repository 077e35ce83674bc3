// Opening, closing and the read driver of the FBX 7 reader.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/read_driver.h"
#include "fileio/fbx/read_failures.h"
#include "fileio/fbx/v7/record_names.h"
#include "foundation/progress.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/event.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "io/import_events.h"
#include "scene/scene.h"
#include "scene/scene_check.h"

#include <cstring>
#include <functional>

// The status is kept by address, so it has to outlive the reader. If the private data cannot be
// allocated, impl_ stays null and the object is still constructed; that is why the open, query and
// read methods test impl_ first. I/O settings are taken over only when an importer is given.
Fbx7FileReader::Fbx7FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId,
                               FbxReturnStatus& status)
    : FbxReaderBase(manager, readerId, status), impl_(FbxNew<Fbx7FileReaderImpl>())
{
    if (!impl_)
        return;
    impl_->manager = &manager;
    impl_->importer = importer;
    impl_->reader = this;
    impl_->status = &status;
    impl_->tempGlobalSettings = FbxGlobalSettings::Create(&manager, "TempGlobalSettings");
    if (importer) {
        impl_->ioSettings = importer->IOSettings();
        SetIOSettings(impl_->ioSettings);
    }
}

// The stream is closed first, while the rest of the private data still exists, and impl_ is freed
// last because the releases above it find their pointers there. Scene information that Read handed
// to a document is no longer in sceneInfoAtOpen, so it is not disposed here.
Fbx7FileReader::~Fbx7FileReader()
{
    if (!impl_)
        return;
    if (impl_->stream)
        FileClose();
    FbxDelete(impl_->statistics);
    if (impl_->tempGlobalSettings)
        impl_->tempGlobalSettings->Dispose();
    if (impl_->sceneInfoCopy)
        impl_->sceneInfoCopy->Dispose();
    for (FbxTakeRecord* take : impl_->takes)
        delete take;
    impl_->takes.Clear();
    DestroyTemplateObjects();
    if (impl_->sceneInfoAtOpen)
        impl_->sceneInfoAtOpen->Dispose();
    FbxDelete(impl_);
}

// ---- Small shared helpers -----------------------------------------------------------------------

void Fbx7FileReader::ProgressStep(const FbxObject* object)
{
    // Read lifts the suspension before the switcher section and the objects and sets it again
    // straight after them, so steps reported by the later stages of a read do not move the bar.
    if (impl_->progress && !impl_->progressSuspended)
        impl_->progress->Advance(1.0f, object ? object->Name() : "");
}

void Fbx7FileReader::Warn(const char* message)
{
    // A warning never hides an earlier code (a corrupted-file status decides the result of the
    // read).
    FbxReportFirstProblem(*impl_->status, message, FbxReturnStatus::UnknownError);
}

bool Fbx7FileReader::OptionBool(const char* path, bool defaultValue) const
{
    // The settings getter is not const, hence the cast. Without settings the caller's default
    // decides, so each call site states what a plain read does.
    FbxIOSettings* settings = const_cast<Fbx7FileReader*>(this)->GetIOSettings();
    return settings ? settings->GetBool(path, defaultValue) : defaultValue;
}

// ---- Opening ----------------------------------------------------------------------------------

void Fbx7FileReader::MakeStream(bool eightByteHeaders)
{
    // The old pointer is overwritten, not freed: an existing stream must go through FileClose
    // first, as OpenCommon does between its two attempts. When the allocation fails the pointer is
    // left null, which callers have to test.
    impl_->stream = FbxNew<FbxFieldStream>(eightByteHeaders, impl_->status);
    if (!impl_->stream)
        return;
    FbxIOSettings* settings = GetIOSettings();
    impl_->stream->SetCacheSize(FbxImportCacheSize(settings));
    impl_->stream->SetVersion7Mode(true);
}

// Common path of the three ways to open: mode says which of name, file and byteStream counts, and
// the callers pass null for the others. It tries the stream at hand, then one with 4-byte headers,
// and only after a success moves the header's data into the reader and the importer.
bool Fbx7FileReader::OpenCommon(int mode, const char* name, FbxStdioFile* file, FbxByteStream* byteStream,
                                void* streamData)
{
    if (!impl_)
        return false;
    impl_->cameraResolutionSet = false;
    if (!impl_->stream)
        MakeStream(true);
    if (!impl_->stream)
        return false;
    Fbx7FileHeaderWithSceneInfo header(this);
    // Put back after a failed first attempt, so a file that opens on the second one leaves no
    // error behind, while whatever the status held before the call is kept.
    const FbxReturnStatus before = *impl_->status;
    // The stream is looked up when the lambda runs, not when it is made, so the same call serves
    // the replacement stream of the second attempt.
    auto open = [&]() {
        return FbxOpenReadSource(*impl_->stream, mode, name, file, byteStream, streamData, this, &header);
    };
    bool opened = open();
    if (!opened) {
        // Files before 7500 use 4-byte record headers: the first attempt refuses them quietly.
        FileClose();
        *impl_->status = before;
        // A version 7400 file comes this way: read with 8-byte record headers it is refused, the
        // stream is closed, and a new one with 4-byte headers reads it from the start.
        MakeStream(false);
        if (!impl_->stream)
            return false;
        // The refused attempt may have filled part of the header; without the reset its values
        // could mix with those of the second attempt.
        header.Reset();
        opened = open();
        if (!opened)
            return false;
    }

    // A reader can open several files in turn, so the information of the previous one is released
    // before the new one is taken. From here the reader owns it until Read passes it to a
    // document.
    if (impl_->sceneInfoAtOpen)
        impl_->sceneInfoAtOpen->Dispose();
    impl_->sceneInfoAtOpen = header.TakeSceneInfo();
    const FbxCameraResolution& resolution = header.cameraResolution;
    // A resolution counts only when it is complete: 1920 by 0, or a size without a mode, leaves
    // cameraResolutionSet false as set above. The camera name may be empty.
    if (resolution.width != 0 && resolution.height != 0 && !resolution.resolutionMode.IsEmpty()) {
        impl_->cameraResolutionSet = true;
        impl_->cameraName = resolution.cameraName;
        impl_->resolutionMode = resolution.resolutionMode;
        impl_->resolutionWidth = resolution.width;
        impl_->resolutionHeight = resolution.height;
        SetCameraResolution(resolution.cameraName.CStr(), resolution.resolutionMode.CStr(), resolution.width,
                            resolution.height);
    }
    // GetAxisInfo and GetFrameRate answer from this temporary object, so filling it now lets a
    // caller ask for axes, unit and time mode before any scene is read.
    if (impl_->readGlobalSettingsAtOpen && impl_->tempGlobalSettings)
        ReadGlobalSettingsOnly(impl_->tempGlobalSettings, true);
    if (impl_->readDefinitionCountsAtOpen)
        ReadDefinitionCounts();
    if (impl_->importer) {
        // The importer gets the camera resolution as the header has it, even when the completeness
        // test above turned it down for the reader.
        if (FbxFileHeader* target = impl_->importer->FileHeaderInfo()) {
            target->cameraResolution = header.cameraResolution;
            target->version = header.version;
            target->creationTimePresent = header.creationTimePresent;
            target->creationTime = header.creationTime;
            target->creator = header.creator;
            target->ioPluginFlag = header.ioPluginFlag;
            target->pleFlag = header.pleFlag;
        }
    }
    return true;
}

bool Fbx7FileReader::FileOpen(const char* fileName)
{
    return OpenCommon(kFbxReadByName, fileName, nullptr, nullptr, nullptr);
}

// Bit 0 asks for the global settings and bit 1 for the definition counts: 2 gives the counts
// alone, 3 gives both, and higher bits are ignored. OpenCommon looks at the two switches, so they
// must be set before the file is opened, and they stay in force for later opens.
void Fbx7FileReader::SetOpenFlags(uint32_t flags)
{
    if (!impl_)
        return;
    impl_->readGlobalSettingsAtOpen = (flags & 1u) != 0;
    impl_->readDefinitionCountsAtOpen = (flags & 2u) != 0;
}

bool Fbx7FileReader::FileOpenWithFlags(const char* fileName, uint32_t flags)
{
    if (!impl_)
        return false;
    SetOpenFlags(flags);
    return FileOpen(fileName);
}

bool Fbx7FileReader::FileOpenFromFile(FbxStdioFile* file)
{
    return OpenCommon(kFbxReadFileObject, nullptr, file, nullptr, nullptr);
}

bool Fbx7FileReader::FileOpenFromStream(FbxByteStream* stream, void* streamData)
{
    return OpenCommon(kFbxReadByteStream, nullptr, nullptr, stream, streamData);
}

bool Fbx7FileReader::FileClose()
{
    if (!impl_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    return FbxCloseReadStream(impl_->stream, GetStatus());
}

bool Fbx7FileReader::IsFileOpen()
{
    return impl_ && impl_->stream;
}

bool Fbx7FileReader::GetVersion(int32_t& major, int32_t& minor, int32_t& revision)
{
    return FbxReadStreamVersion(impl_ ? impl_->stream : nullptr, major, minor, revision);
}

// Gives -1 without a stream, 0 for text, 1 for binary and 2 for encrypted. Encryption is tested
// first, so an encrypted binary file is 2 and not 1.
int32_t Fbx7FileReader::FileKind() const
{
    if (!impl_ || !impl_->stream)
        return -1;
    if (impl_->stream->IsEncrypted())
        return 2;
    return impl_->stream->IsBinary() ? 1 : 0;
}

// Needs the temporary settings but no open stream. Both outputs are required, and on failure
// neither is touched.
bool Fbx7FileReader::GetAxisInfo(FbxAxes* axes, FbxUnit* unit)
{
    if (!axes || !unit || !impl_ || !impl_->tempGlobalSettings)
        return false;
    *axes = impl_->tempGlobalSettings->AxisSystem();
    *unit = impl_->tempGlobalSettings->SystemUnit();
    return true;
}

bool Fbx7FileReader::GetStatistics(FbxIOStatistics* statistics)
{
    return impl_ && FbxCopyReadStatistics(impl_->statistics, statistics);
}

// Mode 0 means that no rate is known, so the result is false both without settings and when the
// property holds 0. The output is zeroed first and is therefore defined on every return.
bool Fbx7FileReader::GetFrameRate(int32_t& timeMode)
{
    timeMode = 0;
    if (!impl_ || !impl_->tempGlobalSettings)
        return false;
    timeMode = impl_->tempGlobalSettings->FindProperty("TimeMode").GetInteger();
    return timeMode != 0;
}

// The copy belongs to the reader: it is null until a preview has made it, and the next preview or
// the destructor disposes it. A caller must not hold on to the pointer beyond that.
FbxDocumentInfo* Fbx7FileReader::GetSceneInfo()
{
    return impl_ ? impl_->sceneInfoCopy : nullptr;
}

// Hands out the reader's own list, not a copy; the destructor deletes the records in it.
FbxDynArray<FbxTakeRecord*>* Fbx7FileReader::GetTakeInfo()
{
    return impl_ ? &impl_->takes : nullptr;
}

void Fbx7FileReader::SetProgress(FbxProgressInfo* progress)
{
    if (impl_)
        impl_->progress = progress;
}

void Fbx7FileReader::SetMediaFolder(const char* folder)
{
    if (impl_)
        impl_->mediaFolder = folder ? folder : "";
}

// ---- Preview ----------------------------------------------------------------------------------

bool Fbx7FileReader::ReadOptions(bool parse)
{
    return ReadPreviewFromStream(nullptr, parse);
}

// With run false the scene information copy is still refreshed, but no summary is read and the
// result is false. A null stream means the reader's own, which must then be open.
bool Fbx7FileReader::ReadPreviewFromStream(FbxFieldStream* stream, bool run)
{
    if (!impl_)
        return false;
    if (!stream && !impl_->stream) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    // From here impl_->stream stands for the lent stream when there is one, which is why s is
    // fetched only after the swap.
    FbxStreamSwap swap(impl_->stream, stream);
    if (impl_->sceneInfoAtOpen) {
        // A copy is needed because Read gives the original away to the document, while
        // GetSceneInfo must still have something to return afterwards.
        if (impl_->sceneInfoCopy)
            impl_->sceneInfoCopy->Dispose();
        impl_->sceneInfoCopy = FbxDocumentInfo::Create(impl_->manager, "");
        if (impl_->sceneInfoCopy) {
            impl_->sceneInfoCopy->Copy(*impl_->sceneInfoAtOpen);
            impl_->sceneInfoCopy->SetSceneThumbnail(impl_->sceneInfoAtOpen->SceneThumbnail());
        }
    }
    FbxFieldStream* s = impl_->stream;
    // A negative index means no section is open, so the main section is opened for the summary and
    // closed again. A section that was already open is used as it stands and left open.
    if (s->CurrentSectionIndex() < 0) {
        if (!run)
            return false;
        if (!s->OpenMainSection())
            return false;
        ReadFileSummary();
        s->CloseSection();
        return true;
    }
    if (!run)
        return false;
    ReadFileSummary();
    return true;
}

// ---- Reading ----------------------------------------------------------------------------------

bool Fbx7FileReader::Read(FbxDocument* document)
{
    // Numbers are parsed with std::from_chars, which ignores the locale: nothing to switch.
    return FbxReadWithPluginHooks(*this, document, [](FbxReaderBase& reader, FbxDocument* read) {
        return static_cast<Fbx7FileReader&>(reader).Read(read, nullptr);
    });
}

// After the two checks at the top there is no early return: a failing step clears ok, the later
// loading steps are skipped, and control still reaches the end, where the scene and document
// pointers are dropped and the stream gets its reference manager back. A new step should follow
// the same pattern.
bool Fbx7FileReader::Read(FbxDocument* document, FbxFieldStream* stream)
{
    FbxReturnStatus& status = GetStatus();
    if (!document) {
        status.SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    if (!impl_)
        return false;
    bool ok = true;
    impl_->document = document;
    impl_->scene = document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    FbxScene* scene = impl_->scene;
    if (impl_->manager)
        impl_->manager->EmitEvent(FbxEventPreImport(document));

    // Ids are only meaningful within one file. Entries left from an earlier read would make an id
    // of this file resolve to an object of the previous one.
    DestroyTemplateObjects();
    impl_->idToObject.Clear();
    // The reverse map goes too: an object of an earlier read may have been freed and its
    // address reused, and a stale entry would then unregister another object's id.
    impl_->objectToId.Clear();
    impl_->modelSubTypes.clear();

    FbxStreamSwap swap(impl_->stream, stream);
    FbxFieldStream* s = impl_->stream;
    if (!s) {
        status.SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        ok = false;
    }
    // Remembered because the stream may be lent: its owner gets it back with the manager it had.
    FbxXRefManager* previousReferences = s ? s->GetReferenceManager() : nullptr;
    if (s && impl_->manager)
        s->SetReferenceManager(&impl_->manager->XRefManager());

    // A lent stream's password is its lender's business here.
    if (ok)
        ok = FbxBeginMainSectionRead(*s, stream != nullptr, false, GetIOSettings(), status);

    // Done even when ok is already false, so a read that fails at the start leaves an empty scene
    // and not the former content. The node map goes with the nodes it refers to.
    if (scene) {
        scene->Clear();
        impl_->nodeMap.Clear();
    }
    if (impl_->sceneInfoAtOpen) {
        document->SetDocumentInfo(impl_->sceneInfoAtOpen);
        // Ownership has passed to the document, so the pointer is cleared without a Dispose;
        // otherwise the destructor would release an object the document uses. A second Read
        // without a new open sets no document information.
        impl_->sceneInfoAtOpen = nullptr;
    }

    if (scene && ok && s->FindField(fbx7::kGlobalSettings)) {
        if (s->EnterBlock()) {
            ReadGlobalSettings(scene->GlobalSettings());
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (ok)
        ok = ReadDocuments(document);

    ExternalReferenceList references;
    if (ok) {
        ok = ReadReferences(document, references);
        if (ok)
            FbxResolveReferencesInManager(impl_->manager, document, references, false, status);
    }

    FbxDynArray<FbxText> types;
    if (ok)
        ok = ReadDefinitions(types);
    impl_->progressSuspended = false;
    if (ok) {
        if (impl_->scene)
            ReadSwitcherSection(impl_->scene);
        // The lookups for settings, documents, references and definitions have moved the position
        // within the section; the objects are read from its beginning.
        s->RewindBlock();
        ok = ReadObjects(document, types, references);
    }
    impl_->progressSuspended = true;
    if (ok) {
        if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Texture", true))
            (void)ScanTextureMedia(document);
        ReadConnections(document);
        // Names as the objects give them; the embedded files below mark those they carried.
        // Clips of the scene that no record of this file made are the caller's own.
        const std::function<bool(const FbxObject*)> madeByRead = [this](const FbxObject* object) {
            // The map was emptied at the start of this read, so an object found in it was
            // registered by this read.
            return impl_->objectToId.Find(object) != nullptr;
        };
        fbxembed::MarkNamesAsRead(document, &madeByRead);
        if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Animation", true) && impl_->takes.GetCount() > 0) {
            ok = ReadTakes(document);
            if (ok && scene)
                SetCurveNodeKinds(scene);
        }
        if (ok)
            ok = ReadEmbedding();
    }
    AdoptStrayDocuments(document);
    // Whatever the file holds and the read could not take (a broken array or block, an
    // allocation that failed) fails the read: a scene missing part of its file is no result.
    if (s && s->HasFailureLocation()) {
        FbxReportStreamFailure(*s, *impl_->status);
        ok = false;
    }

    const bool relaxed = OptionBool("Import|AdvOptGrp|FileFormat|Fbx|RelaxedFbxCheck", false);
    // Cycles are looked for before the post-read passes, which therefore do not run on a scene
    // that fails the check. The relaxed option skips the check altogether.
    if (!relaxed && scene && ok) {
        FbxSceneCheck check(scene, &status);
        if (!check.Validate(FbxSceneCheck::kCycles))
            ok = false;
    }
    if (scene && ok)
        RunPostReadPasses();
    if (ok) {
        FbxSetEmbeddedMediaUrl(*s, GetIOSettings(), document, impl_->manager);
        StripDocumentNamespaces(document);
    }
    if (ok && impl_->manager)
        impl_->manager->EmitEvent(FbxEventPostImport(document));
    // RunPostReadPasses and the object readers work through these pointers, so they are dropped
    // only once those are done.
    impl_->scene = nullptr;
    impl_->document = nullptr;
    // A corrupted-file code may have been recorded by a step that itself reported success. It
    // still fails the read here, unless the relaxed option accepts such files.
    if (!relaxed && ok && status.Code() == FbxReturnStatus::InvalidFile)
        ok = false;
    if (s)
        s->SetReferenceManager(previousReferences);
    return ok;
}

void Fbx7FileReader::DefaultToFirstNodeAttribute(FbxScene* scene)
{
    // A model that names no default attribute but has some uses its first one, as a node built
    // in memory does: files of other programs often leave the property out.
    const int32_t nodeCount = scene ? scene->SourceObjectCount() : 0;
    for (int32_t i = 0; i < nodeCount; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxNode>())
            continue;
        auto* node = static_cast<FbxNode*>(object);
        // An index of 0 or more is kept. A node at -1 with two attributes gets 0, and one at -1
        // without attributes stays as it is.
        if (node->GetDefaultNodeAttributeIndex() < 0 && node->GetNodeAttributeCount() > 0)
            (void)node->SetDefaultNodeAttributeIndex(0);
    }
}

// The default attributes come first because the sub-type step asks each node for its attribute.
// The scene pointer is the one Read has set, so this must run before Read clears it.
void Fbx7FileReader::RunPostReadPasses()
{
    FbxScene* scene = impl_->scene;
    if (!scene)
        return;
    DefaultToFirstNodeAttribute(scene);
    // A model whose sub-type differs from its attribute's (an armature as "LimbNode" over a
    // "Null") keeps the file's: other readers build their nodes from it.
    for (const auto& [id, subType] : impl_->modelSubTypes) {
        // The recorded id may lead to nothing or to something that is not a node; such entries are
        // skipped.
        FbxObject* object = ObjectForId(id);
        if (!object || !object->Is<FbxNode>())
            continue;
        auto* node = static_cast<FbxNode*>(object);
        if (node->GetNodeAttribute() && !(subType == node->GetFbxSubTypeName()))
            node->KeepFileSubTypeName(subType.CStr());
    }
    impl_->modelSubTypes.clear();
    // Animation stacks without a layer get one, so that animation has somewhere to go.
    const int32_t count = scene->SourceObjectCount();
    // Stacks are gathered first and changed afterwards, since creating a layer under the scene can
    // alter the very list this loop walks by index.
    FbxDynArray<FbxAnimStack*> stacks;
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (object && object->Is<FbxAnimStack>())
            stacks.Add(static_cast<FbxAnimStack*>(object));
    }
    for (FbxAnimStack* stack : stacks) {
        bool hasLayer = false;
        for (int32_t i = 0; i < stack->SourceObjectCount() && !hasLayer; ++i) {
            FbxObject* source = stack->SourceObjectAt(i);
            hasLayer = source && source->Is<FbxAnimLayer>();
        }
        if (hasLayer)
            continue;
        if (FbxAnimLayer* layer = FbxAnimLayer::Create(static_cast<FbxObject*>(scene), "Base Layer"))
            stack->AddMember(layer);
    }
    FoldProducerCameras(scene);
    // Skeleton roots of old model records get the inheritance those files meant.
    FixSkeletonRootInheritType(scene, scene->RootNode());
    RemapSwitcherCameraIndices(scene);
    RunPostReadConversions(scene);
    if (Stream())
        UpgradeOldCharactersAndConstraints(scene, Stream()->FileVersion());
    // ReadCache may have redirected a moved cache to the file beside the FBX file, so opening it
    // here can work although the stored absolute path no longer exists.
    FixVertexCacheChannelTypes(scene);
    BindProducerCameraTranslations(scene);
}

void Fbx7FileReader::StripDocumentNamespaces(FbxDocument* document)
{
    auto strip = [](FbxDocument* holder) {
        // A document that lies in no other document is passed over, and the names of its objects
        // stay as they are.
        if (!holder->GetDocument())
            return;
        FbxText prefix = holder->NameWithoutNameSpace();
        prefix += "::";
        for (int32_t i = 0, count = holder->SourceObjectCount(); i < count; ++i) {
            FbxObject* source = holder->SourceObjectAt(i);
            if (!source)
                continue;
            FbxText name = source->NameWithoutNameSpace();
            // The separator is part of the comparison: with the prefix "Shot::", the name
            // "Shot::Cube" becomes "Cube", while "Shots::Cube" is left alone.
            if (std::strncmp(name.CStr(), prefix.CStr(), prefix.Length()) == 0) {
                FbxText rest(name.CStr() + prefix.Length());
                source->SetNameAndInitialName(rest.CStr());
            }
        }
    };
    // Documents nest as deep as a file says: an explicit stack, nested documents done before
    // the document holding them.
    struct Frame {
        FbxDocument* document;
        // Index of the next source object to look at, so a document resumes where it stopped once
        // a nested one is finished.
        int32_t next;
    };
    FbxDynArray<Frame> stack;
    if (!document || stack.Add(Frame{document, 0}) < 0)
        return;
    while (stack.GetCount() > 0) {
        Frame& frame = stack[stack.GetCount() - 1];
        FbxDocument* current = frame.document;
        if (frame.next < current->SourceObjectCount()) {
            // The index moves on before the Add, which may relocate the array and leave the
            // reference dangling. Without that, the frame would push the same nested document
            // again after its return.
            FbxObject* source = current->SourceObjectAt(frame.next++);
            if (source && source->Is<FbxDocument>() && stack.Add(Frame{static_cast<FbxDocument*>(source), 0}) < 0)
                return; // frame is dead after a successful Add only
            continue;
        }
        // With B inside A, B is popped and stripped first. Stripping A can rename B, and B's
        // prefix is built from its name, so B has to be handled while it still bears the name its
        // objects carry.
        stack.RemoveAt(stack.GetCount() - 1);
        strip(current);
    }
}
