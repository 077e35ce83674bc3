// Fbx5FileWriter: the camera record set, written row by row from the shared table.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/camera_tables.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "object/property_ref.h"
#include "scene/node/camera.h"
#include "scene/node/node.h"

#include <cstring>

namespace {

// The values of a Properties row: each letter takes the next value, a vector property giving
// three doubles in a row.
void WritePropertyValues(FbxFieldStream& stream, FbxCamera& camera, const fbx5::CameraRecordRow& row)
{
    // The string length decides how many values the field gets, so a row's letters and its
    // property names have to stay in step: letter i reads property i.
    const size_t count = std::strlen(row.values);
    // "DDD" has two readings. With no second property name, the one property is read as a vector
    // and gives three doubles; with a second name, the loop below reads three separate properties.
    if (!row.properties[1] && count == 3 && row.values[0] == 'D') {
        const FbxDouble3 v = camera.FindProperty(row.properties[0]).GetVector3();
        stream.WriteDoubleValues(v.data, 3);
        return;
    }
    // Letters past the fourth are ignored.
    for (size_t i = 0; i < count && i < 4; ++i) {
        const FbxPropertyRef p = camera.FindProperty(row.properties[i]);
        switch (row.values[i]) {
        case 'I': stream.WriteIntValue(p.GetInteger()); break;
        case 'B': stream.WriteIntValue(p.GetBool() ? 1 : 0); break;
        case 'D': stream.WriteDoubleValue(p.GetDouble()); break;
        case 'S': stream.WriteTextValue(p.GetString()); break;
        // An unknown letter writes nothing but still uses up its property slot, so the letters
        // after it keep their own properties.
        default: break;
        }
    }
}

} // namespace

// Packs the four back plate switches into one integer for the DisplayMode row. The result is 0
// when none is set. The camera is used without a null test, which WriteCamera has done before it
// calls here.
int32_t Fbx5FileWriter::BackgroundOptionBits(const FbxCamera* camera)
{
    int32_t bits = 0;
    if (camera->GetBackPlateFitImage())
        bits |= fbx5::kBackPlateFitImageBit;
    if (camera->GetBackPlateCenter())
        bits |= fbx5::kBackPlateCenterBit;
    if (camera->GetBackPlateKeepRatio())
        bits |= fbx5::kBackPlateKeepRatioBit;
    if (camera->GetBackPlateCrop())
        bits |= fbx5::kBackPlateCropBit;
    return bits;
}

// Walks kCameraRecords in table order, so the table alone fixes the record order. For a producer
// camera the rows marked producerSkips are left out. A null camera writes nothing and counts as
// success.
bool Fbx5FileWriter::WriteCamera(FbxCamera* camera, bool producer)
{
    if (!camera)
        return true;
    using Source = fbx5::CameraRecordSource;
    // One flag remembers one open block, so the rows written for a camera may hold at most one
    // BlockOpen row.
    bool inLens = false;
    for (size_t r = 0; r < fbx5::kCameraRecordCount; ++r) {
        const fbx5::CameraRecordRow& row = fbx5::kCameraRecords[r];
        if (producer && row.producerSkips)
            continue;
        // The field and its block stay open here, and the rows that follow land inside them until
        // the end of the table.
        if (row.source == Source::BlockOpen) {
            stream_->BeginWriteField(row.record);
            stream_->BeginWriteBlock();
            inLens = true;
            continue;
        }
        // Tested before a field is begun, so that a camera without a media name leaves no record
        // instead of an empty one.
        if (row.source == Source::Media) {
            const char* media = camera->GetBackgroundMediaName();
            if (!media || !*media)
                continue;
            stream_->WriteStringField(row.record, media);
            continue;
        }
        // From here the cases of the switch write values only; the shared EndWriteField below
        // closes the field.
        stream_->BeginWriteField(row.record);
        switch (row.source) {
        case Source::Fixed:
            // Text wins over the integer, so a row meant to write fixedInt must leave fixedText
            // null.
            if (row.fixedText)
                stream_->WriteStringValue(row.fixedText);
            else
                stream_->WriteIntValue(row.fixedInt);
            break;
        case Source::Properties: WritePropertyValues(*stream_, *camera, row); break;
        case Source::NodeName: {
            FbxNode* node = camera->GetNode();
            // A camera without a node still writes an empty text, so the field keeps its one
            // value.
            stream_->WriteTextValue(node ? node->NameWithPrefix() : FbxText());
            break;
        }
        case Source::Format: stream_->WriteStringValue(fbx5::CameraFormatName(camera->GetFormat())); break;
        case Source::PixelRatio: stream_->WriteDoubleValue(camera->GetPixelRatio()); break;
        case Source::ApertureFormat:
            stream_->WriteStringValue(fbx5::ApertureFormatName(camera->GetApertureFormat()));
            break;
        case Source::ApertureMode: stream_->WriteIntValue(camera->GetApertureMode()); break;
        case Source::Aperture:
            stream_->WriteDoubleValue(camera->GetApertureWidth());
            stream_->WriteDoubleValue(camera->GetApertureHeight());
            break;
        case Source::SqueezeRatio: stream_->WriteDoubleValue(camera->GetSqueezeRatio()); break;
        case Source::DisplayMode: stream_->WriteIntValue(BackgroundOptionBits(camera)); break;
        default: break;
        }
        stream_->EndWriteField();
    }
    // Closed in reverse order of opening, the block before its field.
    if (inLens) {
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
    return true;
}
