/*
 * Writes layer elements as typed records, then the "Layer" records that refer to them by type name
 * and typed index. Begin stores the index of each element it opens in typed_, and Listing reads it
 * back, so the element records have to be written before Layers runs. Array values go out through
 * the virtual DoubleField, IntField and UserDataValues of the format's own writer, while the
 * record structure is written here.
 */
#include "fileio/fbx/layer_writing.h"

#include "fileio/fbx/layer_names.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"

int32_t LayerDoubleComponents(FbxValueType type)
{
    switch (type) {
    case FbxValueType::Number: return 1;
    case FbxValueType::Vector2: return 2;
    case FbxValueType::Vector: return 3;
    case FbxValueType::Vector4: return 4;
    default: return 0;
    }
}

void LayerRecordWriter::Begin(const char* record, int32_t typedIndex, int32_t version, LayerElement& element)
{
    // Keyed by the element's address, so the element has to stay alive and in place until Layers
    // has run. Opening the same element again replaces its index.
    typed_[&element] = typedIndex;
    stream_.BeginWriteField(record);
    stream_.WriteIntValue(typedIndex);
    stream_.BeginWriteBlock();
    stream_.WriteIntField(fbx6::kVersion, version);
    stream_.WriteStringField(fbx6::kName, element.GetName());
    stream_.WriteStringField(fbx6::kMappingInformationType, MappingModeName(element.GetMappingMode()));
    stream_.WriteStringField(fbx6::kReferenceInformationType, ReferenceModeName(element.GetReferenceMode()));
}

void LayerRecordWriter::End()
{
    // Closes in the reverse order of Begin: block first, then field. Each Begin needs one End
    // after the element's values.
    stream_.EndWriteBlock();
    stream_.EndWriteField();
}

void LayerRecordWriter::UVElements()
{
    for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
        // Counts records, not layers, unlike the index in Elements. If only layers 0 and 2 hold a
        // written UV element for this channel, they get 0 and 1. The next channel starts again at
        // 0 because it has its own record name.
        int32_t written = 0;
        for (int32_t l = 0, n = geometry_.GetLayerCount(); l < n; ++l) {
            const Layer* layer = geometry_.GetLayer(l);
            LayerElementUV* uv = layer ? layer->GetUVElement(channel) : nullptr;
            // Skipped before Begin, so an element in index mode uses up no number and leaves no
            // entry in typed_.
            if (!uv || uv->GetReferenceMode() == LayerElement::Index)
                continue;
            Begin(Layer::UVToken(channel), written++, 101, *uv);
            DoubleField(fbx6::kUV, uv->GetDirectArray(), 2);
            // Only this mode reaches its values through indexes. A direct element gets no index
            // field.
            if (uv->GetReferenceMode() == LayerElement::IndexToDirect)
                IntField(fbx6::kUVIndex, uv->GetIndexArray());
            End();
        }
    }
}

void LayerRecordWriter::UserDataElements()
{
    // The skip test refuses nothing, so each user-data element found is written, with its position
    // among the layers holding one as typed index.
    Elements(
        LayerKind::UserData, 101, [](LayerElement&, int32_t) { return false; },
        [&](LayerElement& base) {
            auto& element = static_cast<LayerElementUserData&>(base);
            stream_.WriteIntField(fbx6::kUserDataId, element.GetId());
            for (int32_t j = 0, n = element.GetFieldCount(); j < n; ++j) {
                stream_.BeginWriteField(fbx6::kUserDataArray);
                stream_.BeginWriteBlock();
                stream_.WriteStringField(fbx6::kUserDataType, element.GetDataType(j).GetName());
                const char* fieldName = element.GetFieldName(j);
                // A field without a name still gets its name field, as empty text, so the record
                // keeps the same shape.
                stream_.WriteStringField(fbx6::kUserDataName, fieldName ? fieldName : "");
                UserDataValues(element.GetFieldArray(j));
                stream_.EndWriteBlock();
                stream_.EndWriteField();
            }
            if (element.GetReferenceMode() == LayerElement::IndexToDirect)
                IntField(fbx6::kUserDataIndex, element.GetIndexArray());
        });
}

void LayerRecordWriter::Layers()
{
    int32_t written = 0;
    for (int32_t l = 0, n = geometry_.GetLayerCount(); l < n; ++l) {
        const Layer* layer = geometry_.GetLayer(l);
        if (!layer)
            continue;
        bool any = false;
        // Both loops stop at the first element found. UV elements are reached through their own
        // accessor, so they need the second loop.
        for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastChannel && !any; ++kind)
            any = layer->GetLayerElementOfType(kind) != nullptr;
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel && !any; ++channel)
            any = layer->GetUVElement(channel) != nullptr;
        if (!any)
            continue;
        stream_.BeginWriteField(fbx6::kLayer);
        // Numbers only the layers that are written: if layer 1 of three is empty, layers 0 and 2
        // become records 0 and 1.
        stream_.WriteIntValue(written++);
        stream_.BeginWriteBlock();
        stream_.WriteIntField(fbx6::kVersion, 100);
        for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind) {
            // UV elements are listed in the channel loop below, where each gets the token of its
            // channel.
            if (kind == LayerKind::UV)
                continue;
            if (LayerElement* element = layer->GetLayerElementOfType(kind))
                Listing(Layer::KindToken(kind), element);
        }
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            if (LayerElement* texture = layer->GetTextureElement(channel))
                Listing(Layer::TextureToken(channel), texture);
            if (LayerElement* uv = layer->GetUVElement(channel))
                Listing(Layer::UVToken(channel), uv);
        }
        stream_.EndWriteBlock();
        stream_.EndWriteField();
    }
}

void LayerRecordWriter::Listing(const char* type, const LayerElement* element)
{
    auto found = typed_.find(element);
    stream_.BeginWriteField(fbx6::kLayerElement);
    stream_.BeginWriteBlock();
    stream_.WriteStringField(fbx6::kType, type);
    // The index must be the one given to Begin, since type and index together point at the
    // element's record. An element that never went through Begin is listed with 0.
    stream_.WriteIntField(fbx6::kTypedIndex, found == typed_.end() ? 0 : found->second);
    stream_.EndWriteBlock();
    stream_.EndWriteField();
}
