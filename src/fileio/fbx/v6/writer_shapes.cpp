// Fbx6FileWriter: "Shape" records, written inside the layer part of the geometry they deform.
// A record holds only the control points that differ from the base, as differences worked out
// in buffers of the writer: neither the shape nor its base is changed.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/matrix.h"
#include "foundation/memory.h"
#include "foundation/vector.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"

#include <vector>

namespace {

template <class T>
using Buffer = std::vector<T, FbxHandlerAllocator<T>>;

// The normal element of the first layer that holds one.
LayerElementNormal* FirstNormals(const FbxLayerContainer* geometry)
{
    // A null geometry counts as having no layers, so the result is null, just as for a geometry
    // without normals.
    for (int32_t l = 0, n = geometry ? geometry->GetLayerCount() : 0; l < n; ++l)
        if (const Layer* layer = geometry->GetLayer(l); layer && layer->GetNormalElement())
            return layer->GetNormalElement();
    return nullptr;
}

// Copies the direct array alone, in its stored order; any index array is left for the caller to
// apply. A missing element or array gives an empty buffer.
Buffer<FbxVec4> Vectors(const LayerElement* element)
{
    Buffer<FbxVec4> out;
    FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
    const int32_t count = direct ? direct->GetCount() : 0;
    out.reserve(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        out.push_back(direct->GetVec4At(i));
    return out;
}

} // namespace

// Appends the changed indices in ascending order and does not clear the list. Both arrays must
// hold at least count points; if either is null, nothing is added. The comparison is exact,
// without a tolerance, and ignores the fourth component.
void CollectChangedControlPoints(const FbxVec4* base, const FbxVec4* shape, int32_t count, Fbx6IndexList& list)
{
    for (int32_t i = 0; base && shape && i < count; ++i) {
        bool same = true;
        for (int c = 0; c < 3; ++c)
            same = same && base[i][c] == shape[i][c]; // NaN never compares equal: counted as changed
        if (!same)
            list.push_back(i);
    }
}

void Fbx6FileWriter::WriteShape(FbxShape* shape, const char* recordName, FbxGeometry* base)
{
    if (!shape || !base || !stream_)
        return;
    FbxAffineMatrix44 pivot;
    base->GetPivot(pivot);
    const int32_t baseCount = base->GetControlPointsCount();
    const FbxVec4* basePoints = base->GetControlPoints();
    const FbxVec4* shapePoints = shape->GetControlPoints();

    Fbx6IndexList indices;
    // Points are matched by index, so a shape with a different number of points is not compared at
    // all.
    bool differences = shape->GetControlPointsCount() == baseCount;
    if (differences)
        CollectChangedControlPoints(basePoints, shapePoints, baseCount, indices);
    // A record always lists at least one point. With nothing to report, it holds index 0 and a
    // zero difference, and clearing the flag keeps the point arrays, which may be null here, from
    // being read.
    if (indices.empty()) {
        indices.assign(1, 0);
        differences = false;
    }
    // Three values for each listed index, in list order. Indices 2 and 5 give six values, with
    // those of point 5 at positions 3 to 5.
    Buffer<double> vertices(indices.size() * 3, 0.0);
    if (differences) {
        for (size_t k = 0; k < indices.size(); ++k) {
            // Both points go through the base's pivot before subtracting, so its translation
            // cancels out while rotation and scale stay. With a scale of 2, a move from 1 to 1.5
            // is written as 3 - 2 = 1.
            const FbxVec4 a = pivot.TransformPoint(shapePoints[indices[k]]);
            const FbxVec4 b = pivot.TransformPoint(basePoints[indices[k]]);
            for (int c = 0; c < 3; ++c)
                vertices[3 * k + size_t(c)] = a[c] - b[c];
        }
    }

    stream_->BeginWriteField(fbx6::kShape);
    stream_->WriteStringValue(recordName ? recordName : "");
    stream_->BeginWriteBlock();
    stream_->BeginWriteField(fbx6::kIndexes);
    for (int32_t index : indices)
        stream_->WriteIntValue(index);
    stream_->EndWriteField();
    stream_->BeginWriteField(fbx6::kVertices);
    stream_->WriteDoubleValues(vertices.data(), int32_t(vertices.size()));
    stream_->EndWriteField();

    // Whether normals are written depends on the base alone: it must be a mesh with a normal
    // element. If the shape's normals cannot be compared, the field is still written, filled with
    // zeros.
    const LayerElementNormal* baseElement = base->Is<FbxMesh>() ? FirstNormals(base) : nullptr;
    if (baseElement) {
        Buffer<double> normals(indices.size() * 3, 0.0);
        const LayerElementNormal* shapeElement = FirstNormals(shape);
        const int32_t mode = baseElement->GetMappingMode();
        const Buffer<FbxVec4> baseNormals = Vectors(baseElement);
        const Buffer<FbxVec4> shapeNormals = Vectors(shapeElement);
        // The loop below uses one position, found through the base, to read both buffers. That
        // holds only if both elements have the same size, mapping and reference mode.
        const bool comparable = shapeElement && baseNormals.size() == shapeNormals.size() &&
                                shapeElement->GetMappingMode() == mode &&
                                shapeElement->GetReferenceMode() == baseElement->GetReferenceMode() &&
                                (mode == LayerElement::ByControlPoint || mode == LayerElement::ByPolygonVertex);
        if (comparable) {
            const auto* mesh = static_cast<const FbxMesh*>(base);
            FbxLayerDataArray* baseIndex =
                baseElement->GetReferenceMode() != LayerElement::Direct ? baseElement->GetIndexArray() : nullptr;
            const int32_t baseIndexCount = baseIndex ? baseIndex->GetCount() : 0;
            // Through an index array by polygon vertex, a point's normal is that of its first
            // polygon vertex; a point no polygon uses has none and writes zeros.
            Buffer<int32_t> firstVertex;
            if (baseIndex && mode == LayerElement::ByPolygonVertex) {
                firstVertex.assign(size_t(baseCount > 0 ? baseCount : 0), -1);
                const int32_t* vertexPoints = mesh->GetPolygonVertices();
                // Going backwards lets the lowest polygon vertex win. If point 7 is used at
                // vertices 2 and 9, 9 is stored first and then replaced by 2.
                for (int32_t v = mesh->GetPolygonVertexCount() - 1; v >= 0; --v)
                    if (vertexPoints[v] >= 0 && vertexPoints[v] < baseCount)
                        firstVertex[size_t(vertexPoints[v])] = v;
            }
            for (size_t k = 0; k < indices.size(); ++k) {
                int32_t position = indices[k];
                if (baseIndex) {
                    if (mode == LayerElement::ByPolygonVertex)
                        position = position < int32_t(firstVertex.size()) ? firstVertex[size_t(position)] : -1;
                    // Turns the position in the index array into one in the direct array. A point
                    // without a polygon vertex, or a position outside the index array, becomes -1.
                    position = position >= 0 && position < baseIndexCount ? baseIndex->ValueAt<int32_t>(position) : -1;
                }
                // Skipping leaves the zeros the buffer was created with. Testing against the
                // base's size covers the shape's buffer too, as comparable requires equal sizes.
                if (position < 0 || size_t(position) >= baseNormals.size())
                    continue;
                const FbxVec4 a = pivot.TransformPoint(shapeNormals[size_t(position)]);
                const FbxVec4 b = pivot.TransformPoint(baseNormals[size_t(position)]);
                for (int c = 0; c < 3; ++c)
                    normals[3 * k + size_t(c)] = a[c] - b[c];
            }
        }
        stream_->BeginWriteField(fbx6::kNormals);
        stream_->WriteDoubleValues(normals.data(), int32_t(normals.size()));
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}
