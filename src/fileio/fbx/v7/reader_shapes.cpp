// Blend shapes, blend-shape channels and their target shapes. A file stores a shape as offsets
// against its base geometry; the post-read conversion (reader_post.cpp) makes it whole again.
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/record_names.h"

#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/document.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Shared by both shape readers. Apart from the warning, a mismatch also means that no stored form
// is kept for the shape.
constexpr char kShapeArraysDiffer[] = "Shape arrays of different lengths: only their common length is read";

// Offsets this small are noise of the writing program: they are stored as exactly 0.
double Clean(double value)
{
    // The limit itself counts as noise: 0.000001 becomes 0, 0.000002 stays. A NaN fails the
    // comparison and becomes 0 too.
    return std::fabs(value) > 1e-6 ? value : 0.0;
}

} // namespace

void Fbx7FileReader::SetLayer0Normals(FbxGeometryBase* geometry, const double* values, int64_t limit,
                                      bool cleanSmall)
{
    // The element is made when missing, so null here means that the layer or the element could not
    // be created; the normals are then skipped without an error.
    LayerElementNormal* element = Layer0NormalElement(geometry);
    if (!element)
        return;
    element->SetMappingMode(LayerElement::ByControlPoint);
    element->SetReferenceMode(LayerElement::Direct);
    FbxLayerDataArray* direct = element->GetDirectArray();
    // The array is not grown here, so the caller has to size it first; the shape readers call
    // InitNormals when they read the index list. With a limit of 10 and room for 8, 8 normals are
    // written.
    const int64_t usable = std::min<int64_t>(limit, direct ? direct->GetCount() : 0);
    FbxDouble4* normals = usable > 0 ? direct->AcquireVec4Pointer(FbxLayerDataArray::kReadWriteLock) : nullptr;
    if (!normals)
        return;
    // The source holds packed triples and the target four numbers per normal: normal 2 takes
    // values 6, 7 and 8. The fourth number is cleared only when cleaning is on, and otherwise
    // keeps what it had.
    for (int64_t i = 0; i < usable; ++i) {
        for (int c = 0; c < 3; ++c)
            normals[i][c] = cleanSmall ? Clean(values[3 * i + c]) : values[3 * i + c];
        if (cleanSmall)
            normals[i][3] = 0.0;
    }
    // Pairs with AcquireVec4Pointer. The early return above needs no release, as no pointer was
    // obtained there.
    direct->Release(&normals);
}

// Layer 0's normal element, made (with layer 0) when missing.
LayerElementNormal* Fbx7FileReader::Layer0NormalElement(FbxGeometryBase* geometry)
{
    // A negative result from CreateLayer means failure; an existing layer 0 is used as it is.
    if (geometry->GetLayerCount() == 0 && geometry->CreateLayer() < 0)
        return nullptr;
    Layer* layer = geometry->GetLayer(0);
    if (!layer)
        return nullptr;
    LayerElementNormal* normals = layer->GetNormalElement();
    if (!normals) {
        normals = LayerElementNormal::Create(geometry, "");
        if (!normals)
            return nullptr;
        // Creating the element on the geometry does not attach it to the layer; without this call
        // the next lookup would find none and make another.
        layer->SetNormalElement(normals);
    }
    return normals;
}

// ---- Blend shapes, channels and shapes -------------------------------------------------------

FbxObject* Fbx7FileReader::ReadShapeRecord(Fbx7ObjectRecord& record)
{
    FbxObject* object =
        FindOrCreateObject(*record.row->classId, record.name, record.referenced, record.row->lookupClassName);
    if (!object)
        return nullptr;
    // A failed body keeps the object as far as it was read.
    switch (record.row->body) {
    // The type check guards the cast. In these three cases an object of another type is returned
    // without its body or properties being read; the generic property read is for the other record
    // kinds.
    case fbx7::ObjectBody::BlendShape:
        if (object->Is<FbxBlendShape>())
            (void)ReadBlendShape(static_cast<FbxBlendShape*>(object));
        break;
    case fbx7::ObjectBody::BlendShapeChannel:
        if (object->Is<FbxBlendShapeChannel>())
            (void)ReadBlendShapeChannel(static_cast<FbxBlendShapeChannel*>(object));
        break;
    case fbx7::ObjectBody::Shape:
        if (object->Is<FbxShape>())
            (void)ReadShape(static_cast<FbxShape*>(object));
        break;
    default:
        ReadPropertyBlockWithProgress(object);
        break;
    }
    return object;
}

bool Fbx7FileReader::ReadBlendShape(FbxBlendShape* blendShape)
{
    // Channels come through the connections.
    (void)Stream()->ReadIntField(fbx7::kVersion, 100);
    return ReadPropertyBlockWithProgress(blendShape);
}

bool Fbx7FileReader::ReadBlendShapeChannel(FbxBlendShapeChannel* channel)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    // This result alone becomes the return value; trouble with the weights below does not change
    // it.
    const bool ok = ReadPropertyBlockWithProgress(channel);
    if (s->FindField(fbx7::kFullWeights)) {
        int64_t n = 0;
        const double* weights = s->ReadDoubleArray(&n);
        // The array read is bounded by the file's bytes; the weight list by int32.
        if (n > INT32_MAX)
            n = 0;
        // The list is sized before the copy, since the copy writes straight into the channel's own
        // array. An empty array sets the count to 0 and copies nothing. If sizing fails for a
        // nonempty list, the failure is marked on the stream while the field is still open.
        if (channel->SetFullWeightsCount(static_cast<int32_t>(n)) && n > 0)
            std::copy(weights, weights + n, channel->GetTargetShapeFullWeights());
        else if (n > 0)
            s->MarkFailureHere(true);
        s->EndField();
    }
    return ok;
}

bool Fbx7FileReader::ReadShape(FbxShape* shape)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    // Drops what an earlier read may have left on the shape. A new form is set only when the
    // arrays agree, so without this an old one could outlive changed data.
    shape->ClearStoredForm();

    // The record as read, kept beside the shape when its arrays agree, so that a save writes it
    // back unchanged. The copies are bounded by the file's bytes like the arrays themselves.
    bool listed = false;
    std::vector<int32_t> readIndices;
    std::vector<double> readVertices, readNormals;
    bool readHasNormals = false;

    // The number of points in use. It starts as the length of the index list and may shrink when
    // the offsets are fewer; the later steps go by the shrunken value.
    int32_t n = 0;
    if (s->FindField(fbx7::kIndexes)) {
        int64_t count = 0;
        const int32_t* indices = s->ReadIntArray(&count);
        // Kept apart from the count, which may be set to 0 below, so that the two can be compared
        // afterwards.
        const int64_t fileCount = count;
        // A list above the limit is dropped whole, not cut to the limit.
        if (count > FbxGeometryBase::kMaxControlPointCount)
            count = 0;
        n = static_cast<int32_t>(count);
        // Index list and control points must have the same length, so when sizing one of them
        // fails both go back to 0.
        if (!shape->SetControlPointIndicesCount(n) || !shape->InitControlPoints(n)) {
            s->MarkFailureHere(true);
            n = 0;
            (void)shape->SetControlPointIndicesCount(0);
            (void)shape->InitControlPoints(0);
        } else if (n > 0) {
            std::copy(indices, indices + n, shape->GetControlPointIndices());
        }
        (void)shape->InitNormals(n);
        // False when the list was dropped or could not be sized, as the shape then no longer
        // matches the record. An empty list still counts as agreeing.
        listed = n == fileCount;
        if (listed && n > 0)
            readIndices.assign(indices, indices + n);
        s->EndField();
    }

    // Vertex offsets, one triple per index. Arrays of other lengths keep only the common part:
    // the index list is cut to it, never read past.
    if (s->FindField(fbx7::kVertices)) {
        int64_t m = 0;
        const double* values = s->ReadDoubleArray(&m);
        // With 4 indices and 10 numbers, 3 whole triples remain: a warning is given and the shape
        // shrinks to 3 points. With 15 numbers the 4 points stay and the fifth triple is ignored.
        const int64_t k = m / 3;
        if (k != n || m % 3 != 0) {
            Warn(kShapeArraysDiffer);
            listed = false;
        }
        if (k < n) {
            n = static_cast<int32_t>(k);
            (void)shape->SetControlPointIndicesCount(n);
            (void)shape->SetControlPointCount(n);
        }
        // After the cut above there are at least as many triples as points, so the loop stays
        // inside the values.
        FbxVec4* points = shape->GetControlPoints();
        for (int32_t i = 0; i < n; ++i)
            points[i] = FbxVec4(Clean(values[3 * i]), Clean(values[3 * i + 1]), Clean(values[3 * i + 2]), 0.0);
        // The copy takes the raw numbers, not the cleaned ones: an offset of 0.0000003 is 0 in the
        // control point but keeps its value here.
        if (listed && n > 0)
            readVertices.assign(values, values + 3 * int64_t(n));
        s->EndField();
    } else {
        // Indices without offsets do not make a complete record, so the stored form is given up
        // unless the list is empty as well.
        listed = listed && n == 0;
    }

    if (s->FindField(fbx7::kNormals)) {
        int64_t m = 0;
        const double* values = s->ReadDoubleArray(&m);
        // Compared with the count after a possible cut, so normals that matched the original index
        // list can disagree here. A mismatch of normals warns but does not shorten the shape.
        if (m / 3 != n || m % 3 != 0) {
            Warn(kShapeArraysDiffer);
            listed = false;
        }
        // Set even for an empty array, so that a record with an empty field differs from one
        // without the field.
        readHasNormals = true;
        if (listed && n > 0)
            readNormals.assign(values, values + 3 * int64_t(n));
        SetLayer0Normals(shape, values, std::min<int64_t>(m / 3, n), true);
        s->EndField();
    }
    // Kept last, so that the fingerprint sees the shape as read.
    if (listed)
        (void)shape->SetStoredForm(readIndices.data(), readVertices.data(), readNormals.data(), n, readHasNormals);
    return ReadPropertyBlockWithProgress(shape);
}

// ---- Shapes inside a geometry record (FBX 2011) -----------------------------------------------

bool Fbx7FileReader::ReadGeometryShapes(FbxGeometry* geometry)
{
    FbxFieldStream* s = Stream();
    // Having nothing to read counts as success, and leaving here keeps an empty blend shape from
    // being made.
    if (!OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Shape", true) || s->FieldInstanceCount(fbx7::kShape) <= 0)
        return true;
    FbxObject* document = impl_->document;
    FbxBlendShape* blendShape = FbxBlendShape::CreateInContainer(document, "");
    if (!blendShape)
        return false;
    // A negative index means that the geometry did not take the deformer. It is disposed of, and
    // true is returned so that the missing shapes do not fail the geometry.
    if (geometry->AddDeformer(blendShape) < 0) {
        blendShape->Dispose();
        return true;
    }
    // Names are "blend shape.channel"; the first shape names the blend shape.
    FbxText blendName;
    bool first = true;
    bool ok = true;
    // Each pass opens one shape field and has to close it, also on the failure paths, before the
    // next search.
    while (ok && s->FindField(fbx7::kShape)) {
        const FbxText shapeName(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr()));
        // The last dot splits the name: "Face.Smile" gives blend shape "Face" and channel "Smile",
        // while "a.b.c" gives "a.b" and "c". Without a dot the whole name goes to the channel.
        const char* dot = std::strrchr(shapeName.CStr(), '.');
        const FbxText channelName(dot ? dot + 1 : shapeName.CStr());
        // Only the first shape can give the name. If it has no dot, the blend shape is renamed to
        // an empty text, even when later shapes have one.
        if (first && dot)
            blendName = FbxText(shapeName.CStr(), size_t(dot - shapeName.CStr()));
        first = false;
        FbxShape* shape = FbxShape::Create(document, shapeName.CStr());
        if (!shape) {
            s->EndField();
            ok = false;
            break;
        }
        // A shape that cannot be read ends the loop and makes the result false, but the channels
        // added before it stay.
        if (!ReadGeometryShape(shape)) {
            shape->Dispose();
            ok = false;
        } else {
            FbxBlendShapeChannel* channel = FbxBlendShapeChannel::CreateInContainer(document, channelName.CStr());
            // The order matters, as a step runs only if the one before it succeeded: create the
            // channel, add it to the blend shape, then give it the shape at a full weight of 100.
            // If one fails, shape and channel are both disposed of and the loop goes on to the
            // next shape.
            if (!channel || !blendShape->AddBlendShapeChannel(channel) || !channel->AddTargetShape(shape, 100.0)) {
                shape->Dispose();
                if (channel)
                    channel->Dispose();
            }
        }
        s->EndField();
    }
    blendShape->Rename(blendName.CStr());
    // Checked last, when the number of channels is final; it also covers a first shape that
    // failed.
    if (blendShape->GetBlendShapeChannelCount() == 0)
        blendShape->Dispose();
    return ok;
}

bool Fbx7FileReader::ReadGeometryShape(FbxShape* shape)
{
    FbxFieldStream* s = Stream();
    // A shape without a block is not an error: it stays empty and the caller still gives it a
    // channel.
    if (!s->EnterBlock())
        return true;
    // Leaves the block on each return below, early ones included. Open fields are not covered, so
    // those returns call EndField themselves first.
    struct Leave {
        FbxFieldStream* s;
        ~Leave() { s->LeaveBlock(); }
    } leave{s};
    shape->ClearStoredForm();

    int32_t n = 0;
    const int32_t* indices = nullptr;
    int64_t fileCount = 0;
    if (s->FindField(fbx7::kIndexes)) {
        // A failed checked read fails the whole shape, and the caller then disposes of it and
        // stops.
        if (!ReadCheckedInts(indices, fileCount)) {
            s->EndField();
            return false;
        }
        // As in ReadShape, a list above the limit is dropped whole; the kept file count then
        // differs from n and rules out a stored form.
        n = fileCount > FbxGeometryBase::kMaxControlPointCount ? 0 : static_cast<int32_t>(fileCount);
        if (!shape->SetControlPointIndicesCount(n) || !shape->InitControlPoints(n)) {
            n = 0;
            (void)shape->SetControlPointIndicesCount(0);
            (void)shape->InitControlPoints(0);
        } else if (n > 0) {
            std::copy(indices, indices + n, shape->GetControlPointIndices());
        }
        (void)shape->InitNormals(n);
        s->EndField();
    }
    // The record as read is kept beside the shape when its arrays agree, so that a save writes
    // it back unchanged.
    bool listed = n == fileCount;
    std::vector<double> readVertices, readNormals;
    if (s->FindField(fbx7::kVertices)) {
        const double* values = nullptr;
        int64_t m = 0;
        if (!ReadCheckedDoubles(values, m)) {
            s->EndField();
            return false;
        }
        if (m != 3 * int64_t(n)) {
            Warn(kShapeArraysDiffer);
            listed = false;
        }
        // Unlike ReadShape, the index list is not cut here. With 4 indices and 9 numbers, 3 points
        // are filled and the fourth stays as InitControlPoints left it. The values are taken as
        // they are, without cleaning small ones.
        const int64_t k = std::min<int64_t>(m / 3, shape->GetControlPointsCount());
        FbxVec4* points = shape->GetControlPoints();
        for (int64_t i = 0; i < k; ++i)
            for (int c = 0; c < 3; ++c)
                points[i][c] = values[3 * i + c];
        if (listed && n > 0)
            readVertices.assign(values, values + 3 * int64_t(n));
        s->EndField();
    } else {
        listed = listed && n == 0;
    }
    bool hasNormals = false;
    if (s->FindField(fbx7::kNormals)) {
        const double* values = nullptr;
        int64_t m = 0;
        if (!ReadCheckedDoubles(values, m)) {
            s->EndField();
            return false;
        }
        hasNormals = true;
        if (m != 3 * int64_t(n)) {
            Warn(kShapeArraysDiffer);
            listed = false;
        }
        if (listed && n > 0)
            readNormals.assign(values, values + 3 * int64_t(n));
        // The whole triples of the file are offered, and SetLayer0Normals limits them to the room
        // in its array. Cleaning is off, in line with the offsets above.
        SetLayer0Normals(shape, values, m / 3, false);
        s->EndField();
    }
    // The index field is closed by now, so the indices come from the shape's own copy; null stands
    // for a record without an index list.
    if (listed)
        (void)shape->SetStoredForm(indices ? shape->GetControlPointIndices() : nullptr, readVertices.data(),
                                   readNormals.data(), n, hasNormals);
    // Arrays of different lengths give a warning and no stored form, but the shape still counts as
    // read.
    return true;
}
