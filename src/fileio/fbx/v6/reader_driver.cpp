// Opening, closing, the read driver and the post-read passes of the FBX 6 reader.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/read_driver.h"
#include "fileio/fbx/read_failures.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v7/reader.h"
#include "foundation/progress.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/event.h"
#include "scene/deformation/character.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/sub_div.h"
#include "scene/document_info.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "io/import_events.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/shading/material_converter.h"

#include <cstring>

// Drives a read from opening to the finished scene. Opening makes the stream, takes the file
// header and, if the flags ask for it, reads some sections early, so the flags must be set before.
// Read then takes references, definitions, objects, links, connections and takes in that order; a
// failure clears one ok flag, which skips the main steps left but still reaches the closing ones.
// A complete scene goes through RunPostReadPasses, which brings the old forms into those the scene
// works with. The methods share state_, whose stream a caller may replace for one call by lending
// another.
Fbx6FileReader::Fbx6FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId,
                               FbxReturnStatus& status)
    : FbxReaderBase(manager, readerId, status)
{
    state_.manager = &manager;
    state_.importer = importer;
    // Without an importer no settings are taken over here, and while there are none OptionBool
    // answers with its caller's default.
    if (importer)
        SetIOSettings(importer->IOSettings());
}

Fbx6FileReader::~Fbx6FileReader()
{
    FbxDelete(state_.statistics);
    state_.statistics = nullptr;
    if (state_.stream)
        FileClose();
    // The scene information and the takes belong to the reader, so pointers from GetSceneInfo and
    // GetTakeInfo end with it.
    if (state_.sceneInfo)
        state_.sceneInfo->Dispose();
    ClearTakes();
    DestroyTemplateObjects();
}

// ---- Small shared helpers -----------------------------------------------------------------------

void Fbx6FileReader::ProgressStep(const FbxObject* object)
{
    // Read lifts the pause only around ReadObjects, so steps from other parts of Read do not
    // count. A null object advances with an empty text.
    if (state_.progress && !state_.progressPaused)
        state_.progress->Advance(1.0f, object ? object->Name() : "");
}

bool Fbx6FileReader::OptionBool(const char* path, bool defaultValue) const
{
    // GetIOSettings is not const, hence the cast; the settings are only read here.
    FbxIOSettings* settings = const_cast<Fbx6FileReader*>(this)->GetIOSettings();
    return settings ? settings->GetBool(path, defaultValue) : defaultValue;
}

void Fbx6FileReader::ClearTakes()
{
    // The array holds plain pointers, so the records must be deleted before it is emptied.
    for (FbxTakeRecord* take : state_.takes)
        delete take;
    state_.takes.Clear();
}

// ---- Opening ----------------------------------------------------------------------------------

bool Fbx6FileReader::MakeStream()
{
    // An existing stream is kept, together with the cache size it already has.
    if (state_.stream)
        return true;
    state_.stream = FbxNew<FbxFieldStream>(false, &GetStatus());
    if (!state_.stream)
        return false;
    FbxIOSettings* settings = GetIOSettings();
    state_.stream->SetCacheSize(FbxImportCacheSize(settings));
    return true;
}

// One path serves three kinds of source: the mode says whether the name, the file object or the
// byte stream counts, and the callers pass null for the others.
bool Fbx6FileReader::OpenCommon(int mode, const char* name, FbxStdioFile* file, FbxByteStream* byteStream,
                                void* streamData)
{
    if (!MakeStream())
        return false;
    FbxFileHeader local;
    // The importer's own header is filled when there is one, so it keeps what was read; otherwise
    // a local serves for this call.
    FbxFileHeader* header = state_.importer && state_.importer->FileHeaderInfo() ? state_.importer->FileHeaderInfo()
                                                                                 : &local;
    if (!FbxOpenReadSource(*state_.stream, mode, name, file, byteStream, streamData, this, header))
        return false;
    if (mode == kFbxReadByName) {
        const FbxCameraResolution& resolution = header->cameraResolution;
        // Taken over only when complete: a zero width or height or an empty mode leaves the camera
        // resolution as it was. Opens by file object or byte stream do not come here.
        if (resolution.width != 0 && resolution.height != 0 && !resolution.resolutionMode.IsEmpty())
            SetCameraResolution(resolution.cameraName.CStr(), resolution.resolutionMode.CStr(), resolution.width,
                                resolution.height);
    }
    // Both early reads need the opened stream, so they come last. No result is checked, and the
    // open succeeds whatever they find.
    if (state_.readGlobalSettingsAtOpen)
        ReadGlobalSettingsEarly();
    if (state_.readDefinitionsAtOpen)
        ReadDefinitions();
    return true;
}

bool Fbx6FileReader::FileOpen(const char* fileName)
{
    return OpenCommon(kFbxReadByName, fileName, nullptr, nullptr, nullptr);
}

void Fbx6FileReader::SetOpenFlags(uint32_t flags)
{
    // Bit 0 asks for the global settings and bit 1 for the definitions: 3 means both, 2 the
    // definitions alone. Both are set on each call, so 0 switches both off.
    state_.readGlobalSettingsAtOpen = (flags & 1u) != 0;
    state_.readDefinitionsAtOpen = (flags & 2u) != 0;
}

bool Fbx6FileReader::FileOpenWithFlags(const char* fileName, uint32_t flags)
{
    // The flags go first because OpenCommon looks at them during the open.
    SetOpenFlags(flags);
    return FileOpen(fileName);
}

bool Fbx6FileReader::FileOpenFromFile(FbxStdioFile* file)
{
    return OpenCommon(kFbxReadFileObject, nullptr, file, nullptr, nullptr);
}

bool Fbx6FileReader::FileOpenFromStream(FbxByteStream* stream, void* streamData)
{
    return OpenCommon(kFbxReadByteStream, nullptr, nullptr, stream, streamData);
}

bool Fbx6FileReader::FileClose()
{
    return FbxCloseReadStream(state_.stream, GetStatus());
}

bool Fbx6FileReader::IsFileOpen()
{
    return state_.stream != nullptr;
}

bool Fbx6FileReader::GetVersion(int32_t& major, int32_t& minor, int32_t& revision)
{
    return FbxReadStreamVersion(state_.stream, major, minor, revision);
}

bool Fbx6FileReader::GetAxisInfo(FbxAxes* axes, FbxUnit* unit)
{
    // Both targets are required; if either is null, neither is written.
    if (!axes || !unit)
        return false;
    *axes = state_.axes;
    *unit = state_.unit;
    return true;
}

bool Fbx6FileReader::GetStatistics(FbxIOStatistics* statistics)
{
    return FbxCopyReadStatistics(state_.statistics, statistics);
}

bool Fbx6FileReader::GetFrameRate(int32_t& timeMode)
{
    timeMode = state_.timeMode;
    // The mode is written in either case; 0 means that none is known, and the result says so.
    return timeMode != 0;
}

FbxDocumentInfo* Fbx6FileReader::GetSceneInfo()
{
    return state_.sceneInfo;
}

FbxDynArray<FbxTakeRecord*>* Fbx6FileReader::GetTakeInfo()
{
    return &state_.takes;
}

void Fbx6FileReader::SetProgress(FbxProgressInfo* progress)
{
    state_.progress = progress;
}

void Fbx6FileReader::SetMediaFolder(const char* folder)
{
    // Does nothing until there is a stream, so the folder has to be given after opening.
    if (state_.stream)
        state_.stream->SetMediaFolder(folder);
}

// ---- Open-time read ---------------------------------------------------------------------------

bool Fbx6FileReader::ReadOptions(bool parse)
{
    return ReadFileInfoFromStream(nullptr, parse);
}

bool Fbx6FileReader::ReadFileInfoFromStream(FbxFieldStream* stream, bool parse)
{
    // A null stream stands for the reader's own. It is an error only when there is neither.
    if (!stream && !state_.stream) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    // Other methods reach the stream through state_, so a lent one takes that place for the length
    // of this call.
    FbxStreamSwap swap(state_.stream, stream);
    FbxFieldStream* s = state_.stream;
    // An index of 0 or more means a section is already open. Its contents are counted in place and
    // it is left open for whoever opened it; without leave to parse there is nothing to report.
    if (s->CurrentSectionIndex() >= 0) {
        if (!parse)
            return false;
        ReadContentCounts();
        return true;
    }
    int32_t section = -1;
    // A summary in the file spares the count over the whole main section.
    if (ReadSummary(section))
        return true;
    if (!parse || !s->OpenMainSection())
        return false;
    ReadContentCounts();
    // The section opened here is also closed here, before the summary made from the counts is
    // appended.
    s->CloseSection();
    (void)AppendSummary();
    return true;
}

// ---- Reading ----------------------------------------------------------------------------------

bool Fbx6FileReader::ReadObjectPropertyBlock(FbxObject* object)
{
    return ReadObjectProperties(object, nullptr, false);
}

bool Fbx6FileReader::Read(FbxDocument* document)
{
    // The wrapper hands the reader back as its base class; the cast holds because it is given
    // *this. The null stream selects the reader's own.
    return FbxReadWithPluginHooks(*this, document, [](FbxReaderBase& reader, FbxDocument* read) {
        return static_cast<Fbx6FileReader&>(reader).Read(read, nullptr);
    });
}

bool Fbx6FileReader::Read(FbxDocument* document, FbxFieldStream* stream)
{
    FbxReturnStatus& status = GetStatus();
    // This is the only early return. Later failures just clear ok, because the closing steps at
    // the end must still run.
    if (!document) {
        status.SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    // Numbers are parsed with std::from_chars, which ignores the locale: nothing to switch.
    bool ok = true;
    FbxScene* scene = document->Is<FbxScene>() ? static_cast<FbxScene*>(document) : nullptr;
    FbxSdkManager* manager = state_.manager;
    if (manager)
        manager->EmitEvent(FbxEventPreImport(document));

    // Names and templates of an earlier read go first, or a lookup by name could find objects of
    // the previous document.
    DestroyTemplateObjects();
    state_.objectNames.Clear();

    FbxStreamSwap swap(state_.stream, stream);
    FbxFieldStream* s = state_.stream;
    if (!s) {
        status.SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        ok = false;
    }
    // Kept so that the stream gets its former manager back at the end, which matters most for a
    // lent one.
    FbxXRefManager* previousReferences = s ? s->GetReferenceManager() : nullptr;
    if (s && manager)
        s->SetReferenceManager(&manager->XRefManager());

    // A lent stream is checked too: holding an open stream is no proof of knowing its password.
    if (ok)
        ok = FbxBeginMainSectionRead(*s, stream != nullptr, true, GetIOSettings(), status);

    // The scene is cleared even if the stream has just failed its check, so a failed start also
    // leaves no old contents. The node names go with it, since they would refer to nodes that are
    // gone.
    if (scene) {
        scene->Clear();
        state_.nodeNames.Clear();
    }

    if (ok) {
        // Stays empty when the record or its block is missing, and the document then gets that
        // empty name.
        FbxText name;
        if (s->FindField(fbx6::kDocument)) {
            if (s->EnterBlock()) {
                name = s->ReadStringFieldText(fbx6::kName, "");
                s->LeaveBlock();
            }
            s->EndField();
        }
        document->SetNameAndInitialName(name.CStr());
    }

    ExternalReferenceList references;
    if (ok) {
        // References and definitions come before the objects because ReadObjects takes both lists.
        ok = ReadReferences(document, references);
        if (ok)
            FbxResolveReferencesInManager(manager, document, references, true, status);
    }

    FbxDynArray<FbxText> types;
    if (ok)
        ok = ReadObjectDefinitions(document, types);
    if (ok) {
        if (scene)
            ReadSwitcherSection(scene);
        // The records read so far have moved the search position; ReadObjects has to look through
        // the block from its start.
        s->RewindBlock();
        state_.progressPaused = false;
        // Cleared before the objects and tested after them, so that lost embedded data fails the
        // read even when ReadObjects gives true.
        state_.embeddedBytesLost = false;
        ok = ReadObjects(document, types, references);
        state_.progressPaused = true;
        if (state_.embeddedBytesLost)
            ok = false;
    }
    if (ok && scene) {
        if (FbxNode* root = scene->RootNode()) {
            FbxText sceneName(fbx6::kModel);
            sceneName += "::";
            sceneName += fbx6::kSceneRootName;
            // An entry already under this name is removed first, so that the name leads to the
            // scene's own root and not to an object from the file.
            state_.objectNames.Remove(sceneName);
            state_.objectNames.Insert(sceneName, root);
        }
    }
    // Link names may refer to nodes that come later in the file than the geometry, so they wait
    // for all objects. The root is already entered and can be named as well.
    if (ok)
        ResolveLinkClusters(document);
    if (ok && OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Texture", true))
        (void)ResolveMediaFileNames(document);
    // The test of ok has to stand before the search: s can be null, but then ok is false.
    if (scene && ok && OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Global_Settings", true) &&
        s->FindField(fbx6::kVersion5)) {
        if (s->EnterBlock()) {
            ReadLightSettings(scene);
            ReadTimeSettings(scene);
            ReadRendererSetting(scene);
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (ok) {
        (void)ReadConnections(document);
        // Names as the objects give them once their videos handed theirs on.
        fbxembed::MarkNamesAsRead(document);
        // Unlike the result of the connections, that of the takes decides whether the read
        // succeeds. Without listed takes there is nothing to read.
        if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Animation", true) && state_.takes.GetCount() > 0)
            ok = ReadTakes(document);
    }
    const bool relaxed = OptionBool("Import|AdvOptGrp|FileFormat|Fbx|RelaxedFbxCheck", false);
    // Called even after a failure, possibly with a null stream, and its answer replaces ok.
    ok = FbxCheckReadEnd(s, scene, relaxed, ok, status);
    if (scene && ok)
        RunPostReadPasses(scene);
    if (s)
        FbxSetEmbeddedMediaUrl(*s, GetIOSettings(), document, manager);
    if (ok)
        Fbx7FileReader::StripDocumentNamespaces(document);
    if (ok && manager)
        manager->EmitEvent(FbxEventPostImport(document));
    // A step may leave the invalid-file status and still report success. Unless the relaxed check
    // is on, that status fails the read.
    if (!relaxed && ok && status.Code() == FbxReturnStatus::InvalidFile)
        ok = false;
    // Reached after failures too; a new early return above would leave the stream with the wrong
    // manager.
    if (s)
        s->SetReferenceManager(previousReferences);
    return ok;
}

// ---- Post-read passes ---------------------------------------------------------------------------

namespace {

// A subdivision's meshes are the other attributes of its node: the second the base mesh, the
// last (of more than two) the finest.
void BindSubdivisionMeshes(FbxScene* scene)
{
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxSubDiv>())
            continue;
        auto* subdivision = static_cast<FbxSubDiv*>(object);
        // A subdivision that sits on no node has no neighbours to take meshes from and is left
        // alone.
        FbxNode* node = subdivision->GetNode(0);
        if (!node)
            continue;
        const int32_t count = node->GetNodeAttributeCount();
        auto meshAt = [node](int32_t index) -> FbxMesh* {
            FbxNodeAttribute* attribute = node->GetNodeAttributeByIndex(index);
            return attribute && attribute->Is<FbxMesh>() ? static_cast<FbxMesh*>(attribute) : nullptr;
        };
        // With two attributes only the base mesh is set. With four, index 1 is the base, index 3
        // the finest, and index 2 is not used. An attribute that is no mesh sets nothing.
        if (FbxMesh* base = meshAt(1))
            (void)subdivision->SetBaseMesh(base);
        if (count > 2)
            if (FbxMesh* finest = meshAt(count - 1))
                (void)subdivision->SetFinestMesh(finest);
    }
}

// Shape weights of these files are properties named like the shape; they move to the
// channel's percentage, with their animation.
void ConvertShapeWeightProperties(FbxScene* scene)
{
    // The shapes are collected before any is converted, so that moving weights cannot disturb the
    // walk over the scene's objects by index. If one cannot be added, the pass ends with no weight
    // moved.
    FbxDynArray<FbxShape*> shapes;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (object && object->Is<FbxShape>() && shapes.Add(static_cast<FbxShape*>(object)) < 0)
            return;
    }
    for (FbxShape* shape : shapes) {
        FbxBlendShapeChannel* channel = shape->GetBlendShapeChannel();
        // The way from shape to channel to blend shape to geometry must be whole; a gap anywhere
        // gives null and the shape is skipped.
        FbxBlendShape* blendShape = channel ? channel->GetBlendShapeDeformer() : nullptr;
        if (FbxGeometry* base = blendShape ? blendShape->GetGeometry() : nullptr)
            Fbx7FileReader::MoveLegacyShapeWeight(scene, shape, channel, base);
    }
}

// Characters of these files hold their rolls inverted whatever version they name.
void ResetCharacterVersions(FbxScene* scene)
{
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        // This has to happen before UpgradeOldCharactersAndConstraints, which would otherwise see
        // the version the file names.
        if (object && object->Is<FbxCharacter>())
            static_cast<FbxCharacter*>(object)->SetVersion(0);
    }
}

} // namespace

// Works in two halves: the first loop decides what goes, and only then are the name maps swept and
// the folded nodes disposed of. A failed allocation returns before any node in the fold list is
// disposed of.
void Fbx6FileReader::FoldProducerCameras(FbxScene* scene, FbxSceneCameraSettings& settings)
{
    // Nodes named like the producer cameras fold into the scene's own; a switcher node
    // replaces the settings' switcher, which disposes of the node of the one held before. A
    // node may be entered under two names: each is handled once, and no entry is used after
    // its node went.
    FbxSortedNameMap& nodes = state_.nodeNames;
    // Holds the nodes already visited. The set after it holds nodes that are gone or about to go,
    // and the list the camera nodes this method disposes of itself.
    PointerSet seen;
    PointerSet gone;
    FbxDynArray<FbxNode*> fold;
    for (int32_t i = 0; i < nodes.GetCount(); ++i) {
        auto* node = static_cast<FbxNode*>(nodes.GetAt(i));
        // The address is checked before the node is touched, because the node of a replaced
        // switcher no longer exists while its entry is still in the map.
        if (!node || gone.Find(node))
            continue;
        auto first = seen.Insert(node);
        if (!first.node)
            return; // out of memory: the scene stays as read
        if (!first.inserted || node->GetScene() != scene)
            continue;
        if (FbxCamera* camera = node->GetCamera()) {
            // Only a camera the settings took over has its node folded; other cameras stay in the
            // scene as ordinary nodes.
            if (settings.CopyProducerCamera(node->Name(), camera) && fold.Add(node) < 0)
                return;
        } else if (FbxCameraSwitcher* switcher = node->GetCameraSwitcher()) {
            FbxCameraSwitcher* held = settings.CameraSwitcher();
            // Setting the switcher that is already held would dispose of the very node being
            // looked at.
            if (held == switcher)
                continue;
            // The node is noted before the switcher is replaced, since afterwards the old one can
            // no longer be asked for it. If it cannot be noted, the old switcher stays.
            if (FbxNode* heldNode = held ? held->GetNode(0) : nullptr)
                if (!gone.Insert(heldNode).node)
                    return;
            settings.SetCameraSwitcher(switcher);
        }
    }
    // The folded nodes join the set only here, so one sweep of each map covers them and the
    // replaced switchers' nodes.
    for (FbxNode* node : fold)
        if (!gone.Insert(node).node)
            return;
    // Runs from the end because a removal moves the later entries down; going upwards would skip
    // the entry after each removed one.
    for (int32_t i = nodes.GetCount() - 1; i >= 0; --i)
        if (gone.Find(nodes.GetAt(i)))
            (void)nodes.RemoveAt(i);
    // These entries stay and only lose their value, so the map keeps its shape while it is walked.
    for (auto& pair : state_.objectNames)
        if (pair.value && gone.Find(pair.value))
            pair.value = nullptr;
    // Disposal comes last, when neither name map refers to the nodes any longer.
    for (FbxNode* node : fold)
        node->Dispose(false);
}

void Fbx6FileReader::RunPostReadPasses(FbxScene* scene)
{
    // Folding runs before the other passes, so they work on the nodes that remain.
    if (FbxSceneCameraSettings* settings = scene->CameraSettings())
        FoldProducerCameras(scene, *settings);
    // Layer elements of these files index the node's materials and textures; the converter
    // below expects indices into each element's own direct array.
    scene->ResolveIndexedMaterialLayerElements();
    scene->ResolveTextureLayerElements();
    FixSkeletonRootInheritType(scene, scene->RootNode());
    RemapCameraSwitcherIndices(scene);
    Fbx7FileReader::RebuildTrimSurfaceRegions(scene);
    BindSubdivisionMeshes(scene);
    ConvertShapeWeightProperties(scene);
    {
        // Materials and textures of these files sit in layer elements; the scene works with
        // connections.
        MaterialConverter converter(state_.manager);
        (void)converter.ConvertScene(scene);
    }
    Fbx7FileReader::CopyLayeredTextureAlphas(scene);
    (void)DecodeSceneNames(scene);
    // Light angle names, character rolls and constraint references: FBX 6 files hold the
    // oldest forms the FBX 7 reader also converts.
    ResetCharacterVersions(scene);
    // Without a stream to ask, the file is taken as version 6100.
    Fbx7FileReader::UpgradeOldCharactersAndConstraints(scene, state_.stream ? state_.stream->FileVersion() : 6100);
    Fbx7FileReader::BindProducerCameraTranslations(scene);
    Fbx7FileReader::DefaultToFirstNodeAttribute(scene);
}
