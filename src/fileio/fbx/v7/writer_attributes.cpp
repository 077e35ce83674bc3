// Fbx7FileWriter: the bodies of camera, stereo camera, camera switcher and light records.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"

namespace {

void WriteVector3Field(FbxFieldStream& stream, const char* name, const FbxPropertyRef& property)
{
    const FbxDouble3 value = property.GetVector3();
    stream.WriteDoubleValuesField(name, value.data, 3);
}

FbxCamera* SourceCamera(const FbxObject& owner, const char* propertyName)
{
    FbxPropertyRef property = owner.FindProperty(propertyName);
    FbxObject* source = property.IsValid() ? property.SourceObjectAtUnfiltered(0) : nullptr;
    return source && source->Is<FbxCamera>() ? static_cast<FbxCamera*>(source) : nullptr;
}

} // namespace

bool Fbx7FileWriter::WriteCameraBody(FbxCamera* camera)
{
    FbxNode* node = camera ? camera->GetNode() : nullptr;
    if (!node)
        return false;
    WriteTypeFlags(node);
    stream_->WriteIntField(fbx7::kGeometryVersion, 124);
    WriteVector3Field(*stream_, fbx7::kPosition, camera->position);
    WriteVector3Field(*stream_, fbx7::kUp, camera->upVector);
    WriteVector3Field(*stream_, fbx7::kLookAt, camera->interestPosition);
    stream_->WriteIntField(fbx7::kShowInfoOnMoving, camera->showInfoOnMoving.GetBool() ? 1 : 0);
    stream_->WriteIntField(fbx7::kShowAudio, camera->showAudio.GetBool() ? 1 : 0);
    WriteVector3Field(*stream_, fbx7::kAudioColor, camera->audioColor);
    stream_->WriteDoubleField(fbx7::kCameraOrthoZoom, camera->orthoZoom.GetDouble());
    return true;
}

bool Fbx7FileWriter::WriteCameraStereoBody(FbxCameraStereo* camera)
{
    FbxNode* node = camera ? camera->GetNode() : nullptr;
    if (!node)
        return false;
    WriteTypeFlags(node);
    stream_->WriteIntField(fbx7::kVersion, 100);
    // Names a read file gave stay references; bytes it carried come from where they went.
    FbxText extracted;
    const bool asRead = camera->PrecompAsRead(&extracted);
    const FbxByteBuffer* kept = camera->PrecompKeptBytes();
    if (GetOption("Export|AdvOptGrp|Fbx|EMBEDDED", false) && kept) {
        // Bytes a read file carried that no folder could take.
        stream_->BeginWriteField(fbx7::kPrecompFileContent);
        (void)stream_->WriteEmbeddedBytes(kept->data(), int64_t(kept->size()));
        stream_->EndWriteField();
    } else if (GetOption("Export|AdvOptGrp|Fbx|EMBEDDED", false) && (!asRead || !extracted.IsEmpty())) {
        // The names may come from a file we read: like media, only a file inside the document's
        // folders is copied in, never any file of the machine the names point at.
        FbxText path;
        const int32_t found =
            asRead ? FindEmbeddableFile(camera->GetDocument(), extracted, FbxText(), path)
                   : FindEmbeddableFile(camera->GetDocument(), camera->precompFileName.GetString(),
                                        camera->relativePrecompFileName.GetString(), path);
        stream_->BeginWriteField(fbx7::kPrecompFileContent);
        // A file that cannot be embedded leaves the record empty; the camera itself is still written.
        if (found == kMediaFound)
            (void)stream_->WriteEmbeddedFile(path.CStr(), path.CStr());
        stream_->EndWriteField();
        if (found != kMediaFound && !path.IsEmpty())
            NoteMediaNotEmbedded(path.CStr(), found == kMediaOutside);
    }
    if (FbxCamera* left = SourceCamera(*camera, "LeftCamera"))
        WriteCameraBody(left);
    if (FbxCamera* right = SourceCamera(*camera, "RightCamera"))
        WriteCameraBody(right);
    return true;
}

bool Fbx7FileWriter::WriteCameraSwitcherBody(FbxCameraSwitcher* switcher)
{
    stream_->WriteIntField(fbx7::kVersion, 101);
    stream_->WriteStringField(fbx7::kName, "Model::Camera Switcher");
    stream_->WriteIntField(fbx7::kCameraId, switcher->GetDefaultCameraIndex());
    stream_->WriteIntField(fbx7::kCameraName, 100);
    stream_->BeginWriteField(fbx7::kCameraIndexName);
    for (int32_t i = 0, n = switcher->GetCameraNameCount(); i < n; ++i)
        stream_->WriteStringValue(switcher->GetCameraName(i));
    stream_->EndWriteField();
    return true;
}

bool Fbx7FileWriter::WriteLightBody()
{
    stream_->WriteStringField(fbx7::kTypeFlags, fbx7::kLight);
    stream_->WriteIntField(fbx7::kGeometryVersion, 124);
    return true;
}
