// Records that describe the document rather than the scene graph: nested documents, plain
// collections, selection nodes and sets, the scene information with its thumbnail, and the
// global settings.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "manager/manager.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/selection_node.h"
#include "scene/selection_set.h"
#include "scene/thumbnail.h"

namespace {

constexpr int32_t kRecordVersion = 100;
constexpr int32_t kGlobalSettingsVersion = 1000;

// Property blocks of the shared record writers, with the writer's progress step.
class ReportedPropertyBlocks : public FbxPropertyBlockWriter {
public:
    explicit ReportedPropertyBlocks(Fbx6FileWriter& writer) : writer_(writer) {}
    void WritePropertyBlock(FbxObject& object) override { (void)writer_.WriteObjectPropertiesReported(&object); }

private:
    Fbx6FileWriter& writer_;
};

} // namespace

// Header, "Version" 100 and the property block: nested documents and plain collections.
bool Fbx6FileWriter::WriteSubDocument(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kRecordVersion);
    WriteObjectPropertiesReported(object);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteCollection(FbxObject* object, const Fbx6ObjectStep& step)
{
    return WriteSubDocument(object, step);
}

bool Fbx6FileWriter::WriteSelectionNode(FbxObject* object, const Fbx6ObjectStep& step)
{
    FbxSelectionNode* node = static_cast<FbxSelectionNode*>(object);
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    // The version record carries the record's own name.
    stream_->WriteIntField(fbx6::kSelectionNode, kRecordVersion);
    WriteObjectPropertiesReported(node);
    const FbxObject* selected = node->SelectionObject();
    stream_->WriteTextField(fbx6::kSelNode, ReplaceNamePrefix(fbx6::kModelNamePrefix, selected ? selected->Name() : node->Name()));
    stream_->WriteIntField(fbx6::kSelIsTheNodeInSet, node->isTheNodeInSet ? 1 : 0);
    const struct {
        const char* record;
        const FbxDynArray<int32_t>* list;
    } lists[] = {
        {fbx6::kSelVertexIndexArray, &node->vertexIndexArray},
        {fbx6::kSelEdgeIndexArray, &node->edgeIndexArray},
        {fbx6::kSelPolygonIndexArray, &node->polygonIndexArray},
    };
    for (const auto& l : lists) {
        if (l.list->GetCount() <= 0)
            continue;
        // One int value per index, not an array value.
        stream_->BeginWriteField(l.record);
        for (int32_t i = 0, n = l.list->GetCount(); i < n; ++i)
            stream_->WriteIntValue((*l.list)[i]);
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

bool Fbx6FileWriter::WriteSelectionSet(FbxObject* object, const Fbx6ObjectStep& step)
{
    FbxSelectionSet* set = static_cast<FbxSelectionSet*>(object);
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kRecordVersion);
    WriteObjectPropertiesReported(set);
    stream_->WriteIntField(fbx6::kSelNbMembers, set->SourceObjectCount());
    FbxDynArray<FbxSelectionNode*> nodes;
    FbxDynArray<FbxObject*> objects;
    set->GetMembers(nodes, objects);
    for (int32_t i = 0, n = nodes.GetCount(); i < n; ++i)
        stream_->WriteTextField(fbx6::kSelMember, ReplaceNamePrefix(fbx6::kSelectionNodeNamePrefix, nodes[i]->Name()));
    for (int32_t i = 0, n = objects.GetCount(); i < n; ++i)
        stream_->WriteTextField(fbx6::kSelMember, ReplaceNamePrefix(fbx6::kModelNamePrefix, objects[i]->Name()));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// The scene information is named by its record, not by its object.
bool Fbx6FileWriter::WriteSceneInfo(FbxObject* object, const Fbx6ObjectStep&)
{
    ReportedPropertyBlocks properties(*this);
    WriteSceneInfoRecord(*stream_, *static_cast<FbxDocumentInfo*>(object), &properties);
    return true;
}

bool Fbx6FileWriter::WriteThumbnailBlock(FbxThumbnail* thumbnail)
{
    if (thumbnail) {
        ReportedPropertyBlocks properties(*this);
        WriteThumbnailRecord(*stream_, *thumbnail, &properties);
    }
    return true;
}

bool Fbx6FileWriter::WriteGlobalSettings(FbxObject* object, const Fbx6ObjectStep& step)
{
    FbxGlobalSettings* settings = static_cast<FbxGlobalSettings*>(object);
    stream_->BeginWriteField(step.recordName);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, kGlobalSettingsVersion);
    // Refreshes the cached axis system from the axis properties before they are written.
    (void)settings->AxisSystem();
    WriteObjectPropertiesReported(settings);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}
