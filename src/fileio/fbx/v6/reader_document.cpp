// Document-level reading of the FBX 6 reader: references, definitions and their templates,
// scene information, the camera switcher section and its index renumbering.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/document_records.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v7/reader.h"
#include "io/import_events.h"
#include "manager/manager.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/node/camera_switcher.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"
#include "scene/selection_node.h"
#include "scene/thumbnail.h"

#include <cstring>

namespace {

// The scene information's thumbnail and property block, read with the property-block rules of
// this format.
struct SceneInfoParts final : FbxSceneInfoParts {
    explicit SceneInfoParts(Fbx6FileReader& r) : reader(r) {}
    FbxThumbnail* ReadThumbnail() override { return reader.ReadThumbnail(); }
    void ReadProperties(FbxDocumentInfo& info) override;
    // A plain reference is enough because the parts are locals of the reader's own methods, so the
    // reader outlives them.
    Fbx6FileReader& reader;
};

// The property blocks of the document records, read as every object's.
struct ObjectProperties final : FbxPropertyBlockReader {
    explicit ObjectProperties(Fbx6FileReader& r) : reader(r) {}
    // The result is dropped: a property block that cannot be read does not fail the record around
    // it.
    void ReadPropertyBlock(FbxObject& object) override { (void)reader.ReadObjectProperties(&object, nullptr, false); }
    Fbx6FileReader& reader;
};

} // namespace

// ---- References ---------------------------------------------------------------------------------

bool Fbx6FileReader::ReadReferences(FbxDocument* document, ExternalReferenceList& references)
{
    FbxFieldStream* s = Stream();
    // The section is optional; a document without it simply has no references.
    if (!s->FindField(fbx6::kReferences))
        return true;
    // The field is open even when it has no block, so it must still be ended.
    if (!s->EnterBlock()) {
        s->EndField();
        return true;
    }
    // These records are only announced as events; the list of references is filled by the second
    // loop alone.
    while (s->FindField(fbx6::kFilePathUrl)) {
        FbxEventReferencedDocument event;
        event.filePathUrl = s->ReadStringValue();
        // The path is a value of the record and is read before its block. Without a block the
        // event goes out with the path alone.
        if (s->EnterBlock()) {
            if (s->FindField(fbx6::kObjectType)) {
                event.objectType = s->ReadStringValue();
                s->EndField();
            }
            FbxText first, path;
            // The shared routine fills four names; only the two that belong to the event are used
            // here.
            FbxReadNestedDocumentNames(*s, first, path, event.documentName, event.documentPath);
            s->LeaveBlock();
        }
        // Sent after the block is done, so that listeners get the type and names together with the
        // path.
        if (document)
            document->EmitEvent(event);
        s->EndField();
    }
    while (s->FindField(fbx6::kReference)) {
        FbxText referenceName(s->ReadStringValue());
        // The name and the kind are read in the order the record holds them. Any kind but the
        // external one counts as not external.
        FbxText kind(s->ReadStringValue());
        const bool external = kind == fbx6::kExternal;
        // A reference without a block is not added to the list at all.
        if (s->EnterBlock()) {
            FbxText objectName(s->ReadStringField(fbx6::kObject, ""));
            FbxText first, path, last, enclosing;
            FbxReadNestedDocumentNames(*s, first, path, last, enclosing);
            references.Add(external, referenceName.CStr(), objectName.CStr(), first.CStr(), path.CStr(), -1);
            s->LeaveBlock();
        }
        s->EndField();
    }
    s->LeaveBlock();
    s->EndField();
    return true;
}

// ---- Definitions and templates ------------------------------------------------------------------

bool Fbx6FileReader::ReadObjectDefinitions(FbxDocument*, FbxDynArray<FbxText>& types)
{
    // Lets the shared definitions code read template properties by this reader's rules. The result
    // is passed back here, while ObjectProperties above drops it.
    struct Templates final : FbxTemplatePropertyReader {
        explicit Templates(Fbx6FileReader& r) : reader(r) {}
        bool ReadTemplateProperties(FbxObject& object) override
        {
            return reader.ReadPropertyBlock(&object, nullptr, false);
        }
        Fbx6FileReader& reader;
    } templates(*this);
    FbxFieldStream* s = Stream();
    // No stream counts as success with no types. Otherwise the type names go to the caller and the
    // templates into the reader's state.
    return !s || FbxReadDefinitions(*s, state_.manager, types, state_.templates, FbxRepeatedTemplate::ReadAndDrop,
                                    templates);
}

// ---- Scene information and thumbnail ------------------------------------------------------------

FbxThumbnail* Fbx6FileReader::ReadThumbnail()
{
    FbxFieldStream* s = Stream();
    if (!s)
        return nullptr;
    // The thumbnail record is read by shared code, which gets at this reader's property rules
    // through the adapter.
    ObjectProperties properties(*this);
    return ReadThumbnailRecord(*s, state_.manager, &properties);
}

FbxDocumentInfo* Fbx6FileReader::ReadSceneInfo(const char* type)
{
    FbxFieldStream* s = Stream();
    if (!s)
        return nullptr;
    // The caller names the type here; ReadSceneInfoField has none to give and leaves that to its
    // shared routine.
    SceneInfoParts parts(*this);
    return FbxReadSceneInfoBody(*s, state_.manager, type, parts);
}

FbxDocumentInfo* Fbx6FileReader::ReadSceneInfoField()
{
    FbxFieldStream* s = Stream();
    if (!s)
        return nullptr;
    SceneInfoParts parts(*this);
    return FbxReadSceneInfoField(*s, state_.manager, parts);
}

void SceneInfoParts::ReadProperties(FbxDocumentInfo& info)
{
    (void)reader.ReadObjectProperties(&info, nullptr, false);
}

// The short forms the readers' own summary carries: no property blocks.
void Fbx6FileReader::WriteSceneInfo(FbxDocumentInfo* info)
{
    // Without a stream or an info nothing is written, and no error is set.
    if (Stream() && info)
        WriteSceneInfoRecord(*Stream(), *info, nullptr);
}

void Fbx6FileReader::WriteThumbnail(FbxThumbnail* thumbnail)
{
    if (Stream() && thumbnail)
        WriteThumbnailRecord(*Stream(), *thumbnail, nullptr);
}

// ---- Camera switcher ----------------------------------------------------------------------------

void Fbx6FileReader::ReadSwitcherSection(FbxScene* scene)
{
    FbxFieldStream* s = Stream();
    // The scene is tested first, so that without one no field is opened that would have to be
    // ended.
    if (!scene || !s->FindField(fbx6::kSwitcher))
        return;
    if (s->EnterBlock()) {
        FbxSceneCameraSettings* settings = scene->CameraSettings();
        // With no switcher to fill, the block is left again with nothing read from it, and the
        // stream stays balanced.
        if (settings && settings->CameraSwitcher())
            ReadCameraSwitcherNames(settings->CameraSwitcher());
        s->LeaveBlock();
    }
    s->EndField();
}

void Fbx6FileReader::ReadCameraSwitcherNames(FbxCameraSwitcher* switcher)
{
    FbxFieldStream* s = Stream();
    if (!switcher)
        return;
    // A missing index counts as 0. The value is a position in the name list read below and stays
    // one until RemapCameraSwitcherIndices runs after the read.
    switcher->SetDefaultCameraIndex(s->ReadIntField(fbx6::kCameraId, 0));
    // Cleared even when no names follow, so that names from before never mix with those of the
    // file.
    switcher->ClearCameraNames();
    if (s->FindField(fbx6::kCameraIndexName)) {
        // The order of the names must be kept, because the indices count positions in this list.
        for (int32_t i = 0, n = s->ValueCount(); i < n; ++i)
            switcher->AddCameraName(FbxObject::StripNamePrefixCStr(s->ReadStringValue()));
        s->EndField();
    }
}

void Fbx6FileReader::RemapCameraSwitcherIndices(FbxScene* scene)
{
    // Both generations store a switcher's index as a position in its name list.
    Fbx7FileReader::RemapSwitcherCameraIndices(scene);
}

// ---- Selection nodes ----------------------------------------------------------------------------

bool Fbx6FileReader::ReadSelectionNode(FbxObject* object, const ObjectRecord& record)
{
    FbxFieldStream* s = Stream();
    (void)ReadPropertiesOnly(object, record);
    // The properties above are read for an object of any type, the fields below only for a
    // selection node. The object itself must not be null.
    if (!s || !object->Is<FbxSelectionNode>())
        return true;
    FbxSelectionNode* node = static_cast<FbxSelectionNode*>(object);
    node->isTheNodeInSet = s->ReadBoolField(fbx6::kSelIsTheNodeInSet, false);
    // Each record is paired with the member it fills, so one loop serves all three lists.
    const struct {
        const char* record;
        FbxDynArray<int32_t>* list;
    } lists[] = {
        {fbx6::kSelVertexIndexArray, &node->vertexIndexArray},
        {fbx6::kSelEdgeIndexArray, &node->edgeIndexArray},
        {fbx6::kSelPolygonIndexArray, &node->polygonIndexArray},
    };
    for (const auto& l : lists) {
        // A list without a record keeps what it holds.
        if (!s->FindField(l.record))
            continue;
        // One value per index; the list grows only by values the file holds.
        for (int32_t i = 0, n = s->ValueCount(); i < n; ++i)
            l.list->Add(s->ReadIntValue());
        s->EndField();
    }
    return true;
}
