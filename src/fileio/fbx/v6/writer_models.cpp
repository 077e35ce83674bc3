// Fbx6FileWriter: what stands inside a "Model" record (the node's own fields and the records of
// its default attribute), the records of node attributes wherever they are written, and the
// "GenericNode" and "Container" records.

#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/text_list.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/node/skeleton.h"

namespace {

constexpr const char* kOptModel = "Export|AdvOptGrp|Fbx|Model";

void WriteVector3Field(FbxFieldStream& stream, const char* name, const FbxPropertyRef& property)
{
    const FbxDouble3 value = property.GetVector3();
    stream.WriteDoubleValuesField(name, value.data, 3);
}

} // namespace

// ---- Object records --------------------------------------------------------------------------

bool Fbx6FileWriter::WriteModel(FbxObject* object, const Fbx6ObjectStep& step)
{
    (void)WriteObjectHeader(object, step.recordName);
    stream_->BeginWriteBlock();
    WriteModelContents(static_cast<FbxNode*>(object));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

void Fbx6FileWriter::WriteModelContents(FbxNode* node)
{
    stream_->WriteIntField(fbx6::kVersion, 232);
    // The properties are written as they stand: copying the pivot records into them first would
    // change the caller's scene.
    WriteObjectPropertiesReported(node);
    stream_->WriteIntField(fbx6::kMultiLayer, 0);
    stream_->WriteIntField(fbx6::kMultiTake, 0);
    WriteShading(node);
    WriteCulling(node);
    FbxNodeAttribute* attribute = node->GetNodeAttribute();
    if (attribute && !attribute->TestFlags(FbxObjectFlagSavable))
        attribute = nullptr;
    // Other geometry is a "Geometry" record of its own.
    if (IsOtherGeometry(attribute))
        return;
    currentNode_ = node;
    WriteNodeAttributeContents(attribute);
    currentNode_ = nullptr;
}

// With embedding on, the container's template file and the files it extends follow its
// properties, one "Content" record each.
bool Fbx6FileWriter::WriteContainer(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx6::kVersion, 100);
    WriteObjectPropertiesReported(object);
    auto* container = object->Is<FbxContainer>() ? static_cast<FbxContainer*>(object) : nullptr;
    // A template a read file only named stays a reference.
    if (container && container->IsTemplateReferenceOnly())
        container = nullptr;
    if (FbxContainerTemplate* containerTemplate = container ? container->containerTemplate : nullptr) {
        WriteEmbeddedFileRecord(fbx6::kContent, object->GetDocument(), containerTemplate->ContainerTemplatePath.Get(),
                                FbxText(), container->KeptTemplateBytes(0));
        for (int32_t i = 0, n = containerTemplate->ExtendTemplateCount(); i < n; ++i) {
            if (const FbxText* path = containerTemplate->ExtendTemplatePathAt(i))
                WriteEmbeddedFileRecord(fbx6::kContent, object->GetDocument(), *path, FbxText(),
                                        container->KeptTemplateBytes(i + 1));
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

void Fbx6FileWriter::WriteEmbeddedFileRecord(const char* recordName, const FbxDocument* document,
                                             const FbxText& fileName, const FbxText& relativeName,
                                             const FbxByteBuffer* kept)
{
    if (!stream_->IsBinary() || !GetOption("Export|AdvOptGrp|Fbx|EMBEDDED", false))
        return;
    if (kept && !kept->empty()) {
        stream_->BeginWriteField(recordName);
        (void)stream_->WriteEmbeddedBytes(kept->data(), int64_t(kept->size()));
        stream_->EndWriteField();
        return;
    }
    // The names may come from a file we read: like media, only a file inside the document's
    // folders is copied in, never any file of the machine the names point at.
    FbxText path;
    const int32_t found = fbxembed::FindEmbeddableFile(stream_, document_ ? document_ : document, fileName,
                                                       relativeName, path);
    // The record is begun whatever is found: an empty one says the file was not embedded.
    stream_->BeginWriteField(recordName);
    if (found == fbxembed::kFound)
        (void)stream_->WriteEmbeddedFile(path.CStr(), path.CStr());
    stream_->EndWriteField();
}

// ---- Node fields -----------------------------------------------------------------------------

void Fbx6FileWriter::WriteShading(const FbxNode* node)
{
    static const char kShadingLetters[] = {'W', 'F', 'Y', 'T', 'U'};
    const int32_t shading = node->GetShadingMode();
    if (shading >= 1 && shading <= 5)
        stream_->WriteCharField(fbx6::kShading, kShadingLetters[shading - 1]);
}

void Fbx6FileWriter::WriteCulling(const FbxNode* node)
{
    const char* culling = fbx6::kCullingOff;
    if (node->cullingMode == FbxNode::kCullingOnCCW)
        culling = fbx6::kCullingOnCCW;
    else if (node->cullingMode == FbxNode::kCullingOnCW)
        culling = fbx6::kCullingOnCW;
    stream_->WriteStringField(fbx6::kCulling, culling);
}

void Fbx6FileWriter::WriteTypeFlags(const FbxObject* object)
{
    FbxTextList* flags = object ? object->GetTypeFlags() : nullptr;
    stream_->BeginWriteField(fbx6::kTypeFlags);
    for (int32_t i = 0, n = flags ? flags->GetCount() : 0; i < n; ++i)
        stream_->WriteStringValue(flags->GetStringAt(i));
    stream_->EndWriteField();
    FbxDelete(flags);
}

// ---- Node attributes -------------------------------------------------------------------------

void Fbx6FileWriter::WriteNodeAttributeContents(FbxNodeAttribute* attribute)
{
    if (!attribute) {
        stream_->WriteStringField(fbx6::kTypeFlags, fbx6::kNullFlag);
        return;
    }
    if (!attribute->TestFlags(FbxObjectFlagSavable))
        return;
    attribute->ContentLoad();
    const bool full = GetOption(kOptModel, true);
    const int32_t type = attribute->GetAttributeType();
    // Kinds the option leaves out, and kinds without records, say so with a "Null" flag.
    bool tail = true;
    auto nullFlags = [&] {
        stream_->WriteStringField(fbx6::kTypeFlags, fbx6::kNullFlag);
        tail = false;
    };
    switch (type) {
    case FbxAttributeNull:
        WriteTypeFlags(attribute);
        break;
    case FbxAttributeMarker:
        if (FbxNode* node = attribute->GetNode())
            WriteTypeFlags(node);
        break;
    case FbxAttributeSkeleton: {
        const int32_t skeletonType = static_cast<FbxSkeleton*>(attribute)->GetSkeletonType();
        if (FbxNode* node = attribute->GetNode(); node && skeletonType >= 0 && skeletonType <= 3)
            WriteTypeFlags(node);
        break;
    }
    case FbxAttributeCamera:
        (void)WriteCameraContents(static_cast<FbxCamera*>(attribute));
        break;
    case FbxAttributeCameraStereo:
        if (full)
            (void)WriteStereoCameraContents(static_cast<FbxCameraStereo*>(attribute));
        else
            nullFlags();
        break;
    case FbxAttributeCameraSwitcher:
        if (full)
            (void)WriteCameraSwitcherContents(static_cast<FbxCameraSwitcher*>(attribute));
        else
            nullFlags();
        break;
    case FbxAttributeLight:
        (void)WriteLightContents();
        break;
    case FbxAttributeMesh:
    case FbxAttributeNurbs:
    case FbxAttributePatch:
    case FbxAttributeNurbsCurve:
    case FbxAttributeTrimNurbsSurface:
    case FbxAttributeBoundary:
    case FbxAttributeNurbsSurface:
    case FbxAttributeSubDiv:
        if (full)
            WriteModelGeometry(attribute);
        else
            nullFlags();
        break;
    case FbxAttributeShape:
        if (!full)
            nullFlags();
        break;
    case FbxAttributeLODGroup:
        break;
    default:
        // Optical references, plain attributes, cached effects, lines: nothing of their own.
        if (full)
            tail = false;
        else
            nullFlags();
        break;
    }
    if (tail) {
        stream_->BeginWriteField(fbx6::kNodeAttributeName);
        stream_->WriteTextValue(attribute->NameWithPrefix());
        stream_->EndWriteField();
        if (FbxObject* source = attribute->GetInstanceSource()) {
            auto listed = references_.find(source);
            if (listed != references_.end()) {
                stream_->BeginWriteField(fbx6::kNodeAttributeRefTo);
                stream_->WriteTextValue(listed->second);
                stream_->EndWriteField();
            }
        }
    }
    // A shape's content stays: its geometry still uses it.
    if (type != FbxAttributeShape)
        attribute->ContentUnload();
}

bool Fbx6FileWriter::WriteCameraContents(FbxCamera* camera)
{
    FbxNode* node = camera ? camera->GetNode() : nullptr;
    if (!node)
        return false;
    WriteTypeFlags(node);
    stream_->WriteIntField(fbx6::kGeometryVersion, 124);
    WriteVector3Field(*stream_, fbx6::kPosition, camera->position);
    WriteVector3Field(*stream_, fbx6::kUp, camera->upVector);
    WriteVector3Field(*stream_, fbx6::kLookAt, camera->interestPosition);
    stream_->WriteIntField(fbx6::kShowInfoOnMoving, camera->showInfoOnMoving.GetBool() ? 1 : 0);
    stream_->WriteIntField(fbx6::kShowAudio, camera->showAudio.GetBool() ? 1 : 0);
    WriteVector3Field(*stream_, fbx6::kAudioColor, camera->audioColor);
    stream_->WriteDoubleField(fbx6::kCameraOrthoZoom, camera->orthoZoom.GetDouble());
    return true;
}

bool Fbx6FileWriter::WriteStereoCameraContents(FbxCameraStereo* camera)
{
    FbxNode* node = camera ? camera->GetNode() : nullptr;
    if (!node)
        return false;
    WriteTypeFlags(node);
    stream_->WriteIntField(fbx6::kVersion, 100);
    // Names a read file gave stay references; bytes it carried come from where they went.
    FbxText extracted;
    if (!camera->PrecompAsRead(&extracted))
        WriteEmbeddedFileRecord(fbx6::kPrecompFileContent, camera->GetDocument(), camera->precompFileName.GetString(),
                                camera->relativePrecompFileName.GetString());
    else if (!extracted.IsEmpty() || camera->PrecompKeptBytes())
        WriteEmbeddedFileRecord(fbx6::kPrecompFileContent, camera->GetDocument(), extracted, FbxText(),
                                camera->PrecompKeptBytes());
    if (FbxCamera* left = camera->GetLeftCamera())
        (void)WriteCameraContents(left);
    if (FbxCamera* right = camera->GetRightCamera())
        (void)WriteCameraContents(right);
    return true;
}

bool Fbx6FileWriter::WriteCameraSwitcherContents(FbxCameraSwitcher* switcher)
{
    stream_->WriteIntField(fbx6::kVersion, 101);
    stream_->WriteStringField(fbx6::kName, fbx6::kCameraSwitcherModelName);
    stream_->WriteIntField(fbx6::kCameraId, switcher->GetDefaultCameraIndex());
    // A fixed number where older files kept the name.
    stream_->WriteIntField(fbx6::kCameraName, 100);
    stream_->BeginWriteField(fbx6::kCameraIndexName);
    for (int32_t i = 0, n = switcher->GetCameraNameCount(); i < n; ++i)
        stream_->WriteStringValue(switcher->GetCameraName(i));
    stream_->EndWriteField();
    return true;
}

// The light's values reach the file through the model's property block.
bool Fbx6FileWriter::WriteLightContents()
{
    stream_->WriteStringField(fbx6::kTypeFlags, fbx6::kLightFlag);
    stream_->WriteIntField(fbx6::kGeometryVersion, 124);
    return true;
}
