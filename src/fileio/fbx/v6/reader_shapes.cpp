// "Shape" records of a geometry's block: one blend shape on the geometry, one channel and one
// target shape per record. A record lists control point indexes and the differences to add at
// them; indexes come from the file and are checked against the points and normals they touch.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/memory.h"
#include "object/object.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/document.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns the "Shape" records of a geometry's block into a blend shape deformer. ReadShapes makes a
// target shape and a channel per record, and ReadShape fills the shape by adding the record's
// differences to a copy of the geometry's own points and normals. Both move the reader's one
// stream, so a field that was found must be ended and a block that was entered must be left before
// the next search. DisposeReadShapes goes the other way and disposes channels and shapes that
// nothing else uses.
template <class T>
using Values = std::vector<T, FbxHandlerAllocator<T>>;

// Every value of the current field (bounded by the parsed record).
template <class T, class Read>
Values<T> ReadValues(FbxFieldStream& s, Read read)
{
    Values<T> values;
    const int32_t n = s.RemainingValueCount();
    if (n > 0)
        values.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        values.push_back(read());
    return values;
}

// The container is preferred; the manager serves a geometry that belongs to no document. With
// neither, the result is null, which callers must check.
template <class T>
T* CreateIn(FbxObject* container, FbxSdkManager* manager, const char* name)
{
    if (container)
        return T::Create(container, name);
    return manager ? T::Create(manager, name) : nullptr;
}

} // namespace

// False means an object could not be created. A null geometry, a missing stream or the import
// option being off returns true, so nothing counts as failed.
bool Fbx6FileReader::ReadShapes(FbxGeometry* geometry)
{
    FbxFieldStream* s = Stream();
    if (!geometry || !s || !OptionBool(fbx6::kShapeImportOption, true))
        return true;
    FbxObject* container = geometry->GetDocument();
    FbxBlendShape* blendShape = CreateIn<FbxBlendShape>(container, state_.manager, "");
    if (!blendShape)
        return false;
    // A geometry that takes no deformer keeps its shape records unread.
    if (geometry->AddDeformer(blendShape) < 0) {
        blendShape->Dispose();
        return true;
    }
    // Names are "blend shape.channel"; the first record names the blend shape.
    FbxText blendName;
    bool first = true;
    bool ok = true;
    while (ok && s->FindField(fbx6::kShape)) {
        const FbxText shapeName(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr()));
        // The split is at the last dot: "Face.Smile" gives channel "Smile" and blend shape "Face",
        // while "A.B.Smile" gives "Smile" and "A.B". Without a dot the whole name goes to the
        // channel.
        const char* dot = std::strrchr(shapeName.CStr(), '.');
        const FbxText channelName(dot ? dot + 1 : shapeName.CStr());
        if (first && dot)
            blendName = FbxText(shapeName.CStr(), size_t(dot - shapeName.CStr()));
        // Cleared even when the first record had no dot: later records are not asked, and the
        // blend shape then gets an empty name.
        first = false;
        FbxShape* shape = CreateIn<FbxShape>(container, state_.manager, shapeName.CStr());
        // The field is ended before breaking out, and the code after the loop still runs: channels
        // already attached stay, though the result is false.
        if (!shape) {
            s->EndField();
            ok = false;
            break;
        }
        ReadShape(shape, geometry);
        FbxBlendShapeChannel* channel = CreateIn<FbxBlendShapeChannel>(container, state_.manager, channelName.CStr());
        if (!channel) {
            shape->Dispose();
            s->EndField();
            ok = false;
            break;
        }
        // 100.0 is the channel percentage at which the shape applies in full. The second call can
        // fail after the channel has joined the blend shape, so both objects are disposed; the
        // loop then goes on with the next record.
        if (!blendShape->AddBlendShapeChannel(channel) || !channel->AddTargetShape(shape, 100.0)) {
            shape->Dispose();
            channel->Dispose();
        }
        s->EndField();
    }
    blendShape->Rename(blendName.CStr());
    // Also covers a geometry without any "Shape" record, since the blend shape is made before the
    // first one is looked for.
    if (blendShape->GetBlendShapeChannelCount() == 0)
        blendShape->Dispose();
    return ok;
}

// Expects the stream on a "Shape" field whose name has been read. The indexes are read first
// because points and normals both pair their triples with them; without indexes, both limits below
// are zero and the base values stay unchanged.
bool Fbx6FileReader::ReadShape(FbxShape* shape, FbxGeometry* geometry)
{
    FbxFieldStream* s = Stream();
    if (!shape || !geometry || !s || !s->EnterBlock())
        return true;
    Values<int32_t> indexes;
    if (s->FindField(fbx6::kIndexes)) {
        indexes = ReadValues<int32_t>(*s, [&] { return s->ReadIntValue(); });
        s->EndField();
    }
    const int32_t pointCount = geometry->GetControlPointsCount();
    if (s->FindField(fbx6::kVertices)) {
        const Values<double> values = ReadValues<double>(*s, [&] { return s->ReadDoubleValue(); });
        // When the shape is the geometry itself, its points are already the base, so the
        // differences go straight onto them.
        if (static_cast<FbxGeometryBase*>(shape) != geometry) {
            const FbxVec4* base = geometry->GetControlPoints();
            if (shape->InitControlPoints(pointCount) && base && pointCount > 0)
                std::copy(base, base + pointCount, shape->GetControlPoints());
        }
        // Only whole triples that have an index, and only indexes of existing points.
        FbxVec4* points = shape->GetControlPoints();
        const int32_t shapeCount = shape->GetControlPointsCount();
        // With 4 indexes and 11 values, 11 / 3 gives 3 whole triples: three points move and the
        // fourth index is ignored.
        const size_t limit = std::min(indexes.size(), values.size() / 3);
        for (size_t i = 0; points && i < limit; ++i) {
            const int32_t v = indexes[i];
            // Skipping an index skips its triple too, since values are addressed by i, not v. An
            // index listed twice adds both differences.
            if (v < 0 || v >= shapeCount)
                continue;
            for (int c = 0; c < 3; ++c)
                points[v][c] += values[3 * i + size_t(c)];
        }
        s->EndField();
    }
    if (geometry->Is<FbxMesh>()) {
        if (shape->GetLayerCount() == 0)
            shape->CreateLayer();
        Layer* layer = shape->GetLayer(0);
        LayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
        if (layer && !normals) {
            normals = LayerElementNormal::Create(shape, "");
            if (normals)
                layer->SetLayerElementOfType(normals, LayerKind::Normal, false);
        }
        if (normals) {
            // One normal per control point, stored directly, lets the record's point indexes
            // address the normal array.
            normals->SetMappingMode(LayerElement::ByControlPoint);
            normals->SetReferenceMode(LayerElement::Direct);
            const Layer* baseLayer = geometry->GetLayer(0);
            const LayerElementNormal* baseNormals = baseLayer ? baseLayer->GetNormalElement() : nullptr;
            FbxLayerDataArray* to = normals->GetDirectArray();
            if (baseNormals && baseNormals->GetDirectArray() && to) {
                FbxLayerDataArray* from = baseNormals->GetDirectArray();
                const int32_t count = from->GetCount();
                if (to->Resize(count))
                    for (int32_t i = 0; i < count; ++i) {
                        const FbxVec4 v = from->GetVec4At(i);
                        to->SetAt(i, &v, FbxValueType::Vector4);
                    }
            }
            // This array takes its length from the base normals, so it has its own bound instead
            // of pointCount. When it is empty there is nothing to add differences to, and
            // "Normals" is not read.
            const int32_t normalCount = to ? to->GetCount() : 0;
            if (normalCount > 0 && s->FindField(fbx6::kNormals)) {
                const Values<double> values = ReadValues<double>(*s, [&] { return s->ReadDoubleValue(); });
                const size_t limit = std::min(indexes.size(), values.size() / 3);
                for (size_t i = 0; i < limit; ++i) {
                    const int32_t v = indexes[i];
                    if (v < 0 || v >= normalCount)
                        continue;
                    // Works on a copy, hence the SetAt afterwards; a repeated index reads back the
                    // sum so far.
                    FbxVec4 normal = to->GetVec4At(v);
                    for (int c = 0; c < 3; ++c)
                        normal[c] += values[3 * i + size_t(c)];
                    to->SetAt(v, &normal, FbxValueType::Vector4);
                }
                s->EndField();
            }
        }
    }
    s->LeaveBlock();
    return true;
}

void Fbx6FileReader::DisposeReadShapes(FbxObject* object)
{
    // The geometry of the object, or of a node that takes its attribute along.
    FbxGeometry* geometry = nullptr;
    if (object && object->Is<FbxGeometry>()) {
        geometry = static_cast<FbxGeometry*>(object);
    } else if (object && object->Is<FbxNode>()) {
        FbxNodeAttribute* attribute = static_cast<FbxNode*>(object)->GetNodeAttribute();
        // An attribute shared by several nodes is left alone, as the other nodes still need its
        // shapes.
        if (attribute && attribute->Is<FbxGeometry>() && attribute->GetNodeCount() <= 1)
            geometry = static_cast<FbxGeometry*>(attribute);
    }
    if (!geometry)
        return;
    // Only what this geometry alone uses.
    for (int32_t d = geometry->GetDeformerCount(FbxDeformer::kTypeBlendShape) - 1; d >= 0; --d) {
        auto* blendShape = static_cast<FbxBlendShape*>(geometry->GetDeformer(d, FbxDeformer::kTypeBlendShape, nullptr));
        if (!blendShape || blendShape->DestinationObjectCount() > 1)
            continue;
        // Counting down keeps the remaining indexes valid while disposed channels drop out of the
        // list; the shape loop does the same.
        for (int32_t c = blendShape->GetBlendShapeChannelCount() - 1; c >= 0; --c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            if (!channel || channel->DestinationObjectCount() > 1)
                continue;
            for (int32_t t = channel->GetTargetShapeCount() - 1; t >= 0; --t) {
                FbxShape* shape = channel->GetTargetShape(t);
                // Shapes go before their channel, which is the way to reach them. A shape with
                // another user survives even though this channel is disposed.
                if (shape && shape->DestinationObjectCount() <= 1)
                    shape->Dispose();
            }
            channel->Dispose();
        }
    }
}
