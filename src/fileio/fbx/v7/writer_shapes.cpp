// Blend shapes, blend-shape channels and their target shapes. A shape is written as offsets from
// its base geometry, worked out in buffers of the writer: the caller's shape is never changed.
#include "fileio/fbx/blend_targets.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/trim_nurbs_surface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The point through the pivot; untouched (bit for bit) when the pivot is the identity.
FbxVec4 Through(const FbxAffineMatrix44& pivot, bool identity, const FbxVec4& point)
{
    return identity ? point : pivot.TransformPoint(point);
}

bool Moved(const FbxVec4& a, const FbxVec4& b)
{
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a[c] - b[c]) > 1e-6)
            return true;
    return false;
}

const LayerElementNormal* Layer0Normals(const FbxGeometryBase* geometry)
{
    const Layer* layer = geometry->GetLayer(0);
    return layer ? layer->GetNormalElement() : nullptr;
}

std::vector<FbxVec4> Vectors(const LayerElement* element)
{
    std::vector<FbxVec4> out;
    FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
    const int32_t count = direct ? direct->GetCount() : 0;
    out.reserve(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        out.push_back(direct->GetVec4At(i));
    return out;
}

} // namespace

// ---- Blend shapes and channels with their shapes ----

bool Fbx7FileWriter::WriteShapeObject(FbxObject* object, fbx7::ObjectKind kind)
{
    if (kind != fbx7::ObjectKind::BlendShape && kind != fbx7::ObjectKind::BlendShapeChannel)
        return WriteRowRecord(object);
    if (!WriteObjectHeader(object, fbx7::kDeformer, object->GetFbxSubTypeName()))
        return false;
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx7::kVersion, 100);
    WriteObjectPropertiesReported(object);
    if (kind == fbx7::ObjectKind::BlendShapeChannel && object->Is<FbxBlendShapeChannel>()) {
        auto* channel = static_cast<FbxBlendShapeChannel*>(object);
        stream_->WriteDoubleField(fbx7::kDeformPercent, channel->deformPercent.Get());
        // The stored list as it is (some writers give one weight per shape point), and at least
        // one weight per target.
        const int32_t targets = channel->GetTargetShapeCount();
        if (targets > 0) {
            const int32_t stored = channel->GetFullWeightsCount();
            const int32_t count = std::max(stored, targets);
            std::vector<double> weights(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                weights[size_t(i)] = i < stored ? channel->GetTargetShapeFullWeights()[i]
                                                : channel->GetTargetShapeFullWeight(i);
            stream_->BeginWriteField(fbx7::kFullWeights);
            stream_->WriteDoubleArray(count, weights.data());
            stream_->EndWriteField();
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return true;
}

// FBX 2011 keeps a shape as a "Shape" record inside its base geometry's record; later versions
// as a "Geometry" object of its own.
bool Fbx7FileWriter::ShapesInsideGeometry()
{
    return FbxFileVersionFromName(GetExportVersion().CStr()) == 201100;
}

void Fbx7FileWriter::BeginShapeBody(FbxShape* shape)
{
    if (ShapesInsideGeometry()) {
        stream_->BeginWriteField(fbx7::kShape);
        stream_->WriteStringValue(shape->Name());
        stream_->BeginWriteBlock();
    } else {
        stream_->WriteIntField(fbx7::kVersion, 100);
    }
}

void Fbx7FileWriter::EndShapeBody(FbxShape* shape)
{
    if (ShapesInsideGeometry()) {
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    } else {
        ReportProgress(shape);
        WriteObjectProperties(shape);
    }
}

void Fbx7FileWriter::WriteGeometryShapes(FbxLayerContainer* container)
{
    if (!ShapesInsideGeometry() || !container->Is<FbxGeometry>() || container->Is<FbxTrimNurbsSurface>())
        return;
    // One target per channel: the form has no in-between shapes.
    auto* geometry = static_cast<FbxGeometry*>(container);
    for (int32_t d = 0, n = geometry->GetDeformerCount(FbxBlendShape::kDeformerType); d < n; ++d) {
        auto* blendShape =
            static_cast<FbxBlendShape*>(geometry->GetDeformer(d, FbxBlendShape::kDeformerType, nullptr));
        for (int32_t c = 0, channels = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; c < channels; ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            if (FbxShape* shape = FbxSingleTargetShape(channel))
                WriteShape(shape);
        }
    }
}

bool Fbx7FileWriter::WriteStoredShape(FbxShape* shape, const FbxGeometry* base)
{
    // The record the shape was read from, while nothing edited the shape and its indexes still
    // name points of the base: a load-save gives the file's points and offsets back as they were
    // (a base moved as a whole, e.g. grounded, keeps the offsets).
    const FbxShape::StoredForm* stored = shape->CurrentStoredForm(base);
    const int32_t baseCount = base->GetControlPointsCount();
    if (!stored)
        return false;
    for (int32_t index : stored->indices)
        if (index < 0 || index >= baseCount)
            return false;
    BeginShapeBody(shape);
    stream_->BeginWriteField(fbx7::kIndexes);
    stream_->WriteIntArray(stored->indices.GetCount(), stored->indices.GetData());
    stream_->EndWriteField();
    stream_->BeginWriteField(fbx7::kVertices);
    stream_->WriteDoubleArray(stored->vertices.GetCount(), stored->vertices.GetData());
    stream_->EndWriteField();
    if (stored->hasNormals) {
        stream_->BeginWriteField(fbx7::kNormals);
        stream_->WriteDoubleArray(stored->normals.GetCount(), stored->normals.GetData());
        stream_->EndWriteField();
    }
    EndShapeBody(shape);
    return true;
}

void Fbx7FileWriter::WriteShape(FbxShape* shape)
{
    const FbxGeometry* base = shape ? shape->GetBaseGeometry() : nullptr;
    if (!base)
        return;
    if (WriteStoredShape(shape, base))
        return;
    FbxAffineMatrix44 pivot;
    base->GetPivot(pivot);
    const bool identity = pivot.IsIdentity();

    // The moved points. A whole shape is compared point by point with its base; a shape that
    // holds one point per listed index (the sparse form) lists those indices.
    const int32_t baseCount = base->GetControlPointsCount();
    const int32_t shapeCount = shape->GetControlPointsCount();
    const FbxVec4* basePoints = base->GetControlPoints();
    const FbxVec4* shapePoints = shape->GetControlPoints();
    std::vector<int32_t> indices;
    std::vector<double> vertices;
    auto add = [&](int32_t index, const FbxVec4& point) {
        const FbxVec4 a = Through(pivot, identity, point);
        const FbxVec4 b = Through(pivot, identity, basePoints[index]);
        indices.push_back(index);
        for (int c = 0; c < 3; ++c)
            vertices.push_back(a[c] - b[c]);
    };
    if (shapeCount == baseCount) {
        for (int32_t i = 0; i < shapeCount; ++i)
            if (Moved(shapePoints[i], basePoints[i]))
                add(i, shapePoints[i]);
    } else if (shapeCount > 0 && shapeCount == shape->GetControlPointIndicesCount()) {
        const int32_t* listed = shape->GetControlPointIndices();
        for (int32_t k = 0; k < shapeCount; ++k)
            if (listed[k] >= 0 && listed[k] < baseCount && Moved(shapePoints[k], basePoints[listed[k]]))
                add(listed[k], shapePoints[k]);
    }
    const bool none = indices.empty();
    if (none) {
        indices.assign(1, 0);
        vertices.assign(3, 0.0);
    }

    BeginShapeBody(shape);
    stream_->BeginWriteField(fbx7::kIndexes);
    stream_->WriteIntArray(int64_t(indices.size()), indices.data());
    stream_->EndWriteField();
    stream_->BeginWriteField(fbx7::kVertices);
    stream_->WriteDoubleArray(int64_t(vertices.size()), vertices.data());
    stream_->EndWriteField();

    // Normal offsets, for a mesh base with normals.
    const LayerElementNormal* baseElement = base->Is<FbxMesh>() ? Layer0Normals(base) : nullptr;
    if (baseElement) {
        std::vector<double> normals(indices.size() * 3, 0.0);
        const LayerElementNormal* shapeElement = Layer0Normals(shape);
        const int32_t mode = baseElement->GetMappingMode();
        const std::vector<FbxVec4> baseNormals = Vectors(baseElement);
        const std::vector<FbxVec4> shapeNormals = Vectors(shapeElement);
        const bool comparable = !none && shapeElement && baseNormals.size() == shapeNormals.size() &&
                                shapeElement->GetMappingMode() == mode &&
                                shapeElement->GetReferenceMode() == baseElement->GetReferenceMode() &&
                                (mode == LayerElement::ByControlPoint || mode == LayerElement::ByPolygonVertex);
        if (comparable) {
            const auto* mesh = static_cast<const FbxMesh*>(base);
            FbxLayerDataArray* baseIndex =
                baseElement->GetReferenceMode() != LayerElement::Direct ? baseElement->GetIndexArray() : nullptr;
            const int32_t baseIndexCount = baseIndex ? baseIndex->GetCount() : 0;
            // By polygon vertex, a point's normal is that of its first polygon vertex.
            std::vector<int32_t> firstVertex;
            if (mode == LayerElement::ByPolygonVertex) {
                firstVertex.assign(size_t(baseCount), -1);
                const int32_t* vertexPoints = mesh->GetPolygonVertices();
                for (int32_t v = mesh->GetPolygonVertexCount() - 1; v >= 0; --v)
                    if (vertexPoints[v] >= 0 && vertexPoints[v] < baseCount)
                        firstVertex[size_t(vertexPoints[v])] = v;
            }
            for (size_t k = 0; k < indices.size(); ++k) {
                int32_t position = indices[k];
                if (mode == LayerElement::ByPolygonVertex)
                    position = firstVertex[size_t(position)];
                if (position >= 0 && baseIndex)
                    position = position < baseIndexCount ? baseIndex->ValueAt<int32_t>(position) : -1;
                if (position < 0 || size_t(position) >= baseNormals.size())
                    continue;
                const FbxVec4 a = Through(pivot, identity, shapeNormals[size_t(position)]);
                const FbxVec4 b = Through(pivot, identity, baseNormals[size_t(position)]);
                for (int c = 0; c < 3; ++c)
                    normals[3 * k + size_t(c)] = a[c] - b[c];
            }
        }
        stream_->BeginWriteField(fbx7::kNormals);
        stream_->WriteDoubleArray(int64_t(normals.size()), normals.data());
        stream_->EndWriteField();
    }
    EndShapeBody(shape);
}
