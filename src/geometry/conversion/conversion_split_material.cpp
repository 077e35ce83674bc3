// GeometryConversion: splitting a mesh into one mesh per used material, each with only its
// polygons, the control points they use, their layer values and the part of the skins and
// blend shapes that touches them.
//
// Indexes read from the mesh (corners, material indexes, element indexes, cluster and shape
// points) are checked before use: a material index outside the node's materials sends its
// polygon to the extra group, a value that is not there is appended as zero so that every
// array stays aligned with what it maps.

#include "geometry/conversion/geometry_conversion.h"

#include "object/object_filter.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <algorithm>
#include <cstring>

namespace {

// Splits a mesh by polygon material and appends each polygon's points and layer values to the
// piece that takes it. A Group per used material is the shared state: the first walk over the
// polygons numbers its points, the second builds its polygons and records its corners. Skins and
// blend shapes are cut only after both walks, because they are renumbered through those tables.
// Values are appended in walking order and never placed by index, so both walks must visit the
// polygons in the same order. The source mesh is read until the end, so it is removed last.
constexpr int32_t kLastSplitChannel = LayerKind::Displacement; // channels 14 to 29

// One polygon corner of the source mesh, passed to the value copiers so that each element can pick
// the item its mapping needs. For the per-polygon pass only the polygon field counts, and the
// point and vertex are -1.
struct Corner {
    int32_t polygon;
    int32_t controlPoint; // source
    int32_t vertex;       // source polygon-vertex index
    // True when the corner must not add a by-control-point value: its point was already used by an
    // earlier corner of the piece, or it has no valid point.
    bool existed;
};

// Working data for one piece. It does not own the mesh: deleting a Group leaves the mesh with the
// nodes it was attached to. A null mesh means that creating it failed, and the later steps pass
// over the group.
struct Group {
    FbxMesh* mesh = nullptr;
    // Has one entry per source control point and is the inverse of toSource. With toSource {7, 4},
    // toGroup[7] is 0, toGroup[4] is 1 and the rest are -1.
    FbxDynArray<int32_t> toGroup;   // source control point -> group point, -1 when unused
    FbxDynArray<int32_t> toSource;  // group point -> source control point
    // Every corner given to the piece, in order and including those without a valid point.
    // SplitShape replays the list to rebuild the normals of each target shape.
    FbxDynArray<Corner> corners;
};

// Null storage and storage without a block count as empty, so the callers' range checks fail
// before they ask for an item's address.
int32_t StorageCount(const FbxLayerArrayStorage* storage)
{
    return storage && storage->HasBlock() ? storage->Count() : 0;
}

// Item i of an element's values (through the index array when indexed), or null.
const uint8_t* ValueOf(const LayerElement* e, int32_t i)
{
    const FbxLayerDataArray* direct = e->GetDirectArray();
    const FbxLayerArrayStorage* values = direct ? direct->GetStorage() : nullptr;
    if (!values)
        return nullptr;
    int32_t at = i;
    if (e->GetReferenceMode() != LayerElement::Direct) {
        const FbxLayerDataArray* indexArray = e->GetIndexArray();
        const FbxLayerArrayStorage* indexes = indexArray ? indexArray->GetStorage() : nullptr;
        // The element size is compared because four bytes are copied out below. Storage of another
        // element type is treated as having no value.
        if (!indexes || i < 0 || i >= StorageCount(indexes) || indexes->ElementSize() != int32_t(sizeof(int32_t)))
            return nullptr;
        std::memcpy(&at, indexes->At(i), sizeof(at));
    }
    // The index comes from the mesh and may be negative or too large. With indexes {2, 0, 9} and
    // three values, item 0 gives value 2, item 1 gives value 0 and item 2 gives null.
    return at >= 0 && at < StorageCount(values) ? values->At(at) : nullptr;
}

// Appends item i of from to to's values (zero when from has none there) and, when to is
// indexed, the new value's position to its index array.
void AppendValue(const LayerElement* from, int32_t i, LayerElement* to)
{
    FbxLayerDataArray* direct = to->GetDirectArray();
    if (!direct || !direct->GetStorage() || !from->GetDirectArray() || !from->GetDirectArray()->GetStorage())
        return;
    const int32_t size = direct->GetStorage()->ElementSize();
    // The bytes are copied raw, so both sides need the same element size, and that size must fit
    // the zero buffer below.
    if (size != from->GetDirectArray()->GetStorage()->ElementSize() || size > 64)
        return;
    uint8_t zero[64] = {};
    const uint8_t* value = ValueOf(from, i);
    const int32_t at = direct->Add(value ? value : zero, FbxValueType::None);
    // Shared source values are not shared again in the piece. Two items that both index value 5
    // become two equal values at successive positions, each with its own index entry.
    if (at >= 0 && to->GetReferenceMode() != LayerElement::Direct && to->GetIndexArray())
        to->GetIndexArray()->Add(&at, FbxValueType::Integer);
}

// The item of a corner an element with that mapping takes a value from; -1 when it takes none.
int32_t ItemOf(int32_t mapping, const Corner& corner, bool perPolygon)
{
    // Decides in which pass an element gets a value. By-polygon elements answer only in the
    // per-polygon pass, the others only in the corner pass, so running both passes adds nothing
    // twice. A mapping such as AllSame gives -1 in both.
    if (perPolygon)
        return mapping == LayerElement::ByPolygon ? corner.polygon : -1;
    // A control point shared by several corners adds its value at its first use only. That order
    // is also the numbering in toGroup, so value n belongs to point n of the piece.
    if (mapping == LayerElement::ByControlPoint)
        return corner.existed ? -1 : corner.controlPoint;
    return mapping == LayerElement::ByPolygonVertex ? corner.vertex : -1;
}

// The per-corner or per-polygon value of one element pair with the same mapping.
void CopyElementValue(const LayerElement* from, LayerElement* to, const Corner& corner, bool perPolygon)
{
    if (!from || !to || from->GetMappingMode() != to->GetMappingMode())
        return;
    const int32_t item = ItemOf(from->GetMappingMode(), corner, perPolygon);
    if (item >= 0)
        AppendValue(from, item, to);
}

// User data: one value per field (Bool, Integer, Float or Number arrays only), and the item's
// position once in the index array when indexed.
void CopyUserDataValue(const LayerElementUserData* from, LayerElementUserData* to, const Corner& corner,
                       bool perPolygon)
{
    if (!from || !to || from->GetMappingMode() != to->GetMappingMode() || from->GetFieldCount() != to->GetFieldCount())
        return;
    const int32_t item = ItemOf(from->GetMappingMode(), corner, perPolygon);
    if (item < 0)
        return;
    int32_t at = item;
    if (from->GetReferenceMode() != LayerElement::Direct) {
        // Stays -1 when the index can't be read, which makes every field below append a zero
        // instead of leaving a gap.
        at = -1;
        const FbxLayerDataArray* indexArray = from->GetIndexArray();
        const FbxLayerArrayStorage* indexes = indexArray ? indexArray->GetStorage() : nullptr;
        if (indexes && item < StorageCount(indexes) && indexes->ElementSize() == int32_t(sizeof(int32_t)))
            std::memcpy(&at, indexes->At(item), sizeof(at));
    }
    // All fields grow together, so one index entry serves them all. It is the position returned by
    // the first field whose append succeeded.
    int32_t position = -1;
    for (int32_t f = 0; f < from->GetFieldCount(); ++f) {
        const FbxLayerDataArray* source = from->GetFieldArray(f);
        FbxLayerDataArray* target = to->GetFieldArray(f);
        // Fields are copied raw as well: the value types must match and an element may take at
        // most 8 bytes, the size of the zero buffer. A field that fails this is left out without
        // stopping the others.
        if (!source || !target || source->GetValueType() != target->GetValueType() || !source->GetStorage() ||
            !target->GetStorage() || target->GetStorage()->ElementSize() > 8)
            continue;
        const FbxLayerArrayStorage* values = source->GetStorage();
        uint8_t zero[8] = {};
        const uint8_t* value = at >= 0 && at < StorageCount(values) ? values->At(at) : zero;
        const int32_t added = target->Add(value, FbxValueType::None);
        position = position < 0 ? added : position;
    }
    if (position >= 0 && to->GetReferenceMode() != LayerElement::Direct && to->GetIndexArray())
        to->GetIndexArray()->Add(&position, FbxValueType::Integer);
}

// Takes the geometry base class rather than a mesh so that SplitShape can use it on target shapes
// too.
void CopyCornerNormals(FbxGeometryBase* to, const FbxGeometryBase* from, const Corner& corner, bool perPolygon)
{
    const Layer* fromLayer = from->GetLayer(0);
    Layer* toLayer = to->GetLayer(0);
    if (fromLayer && toLayer)
        CopyElementValue(fromLayer->GetNormalElement(), toLayer->GetNormalElement(), corner, perPolygon);
}

// Called once for each corner with perPolygon false, then once for the whole polygon with it true.
// ItemOf makes each element answer in the pass that fits its mapping.
void CopyCornerValues(FbxMesh* to, const FbxMesh* from, const Corner& corner, bool perPolygon)
{
    CopyCornerNormals(to, from, corner, perPolygon);
    // The piece can have fewer layers than the source when creating one failed, so only the layers
    // both have are walked.
    const int32_t layers = to->GetLayerCount() < from->GetLayerCount() ? to->GetLayerCount() : from->GetLayerCount();
    for (int32_t i = 0; i < layers; ++i) {
        const Layer* f = from->GetLayer(i);
        Layer* t = to->GetLayer(i);
        CopyElementValue(f->GetVertexColorElement(), t->GetVertexColorElement(), corner, perPolygon);
        for (int32_t ch = LayerKind::FirstChannel; ch <= kLastSplitChannel; ++ch)
            CopyElementValue(f->GetUVElement(ch), t->GetUVElement(ch), corner, perPolygon);
        CopyUserDataValue(f->GetUserDataElement(), t->GetUserDataElement(), corner, perPolygon);
    }
}

// Gives the piece the source's elements with the same modes and names but no values. It must run
// before any corner is copied, because the copiers skip an element that has no counterpart with
// the same mapping.
void CreateEmptyLayersLike(FbxMesh* mesh, const FbxMesh* source)
{
    for (int32_t i = 0; i < source->GetLayerCount(); ++i) {
        while (mesh->GetLayerCount() <= i)
            if (mesh->CreateLayer() < 0)
                return;
        const Layer* from = source->GetLayer(i);
        Layer* to = mesh->GetLayer(i);
        auto like = [&](const LayerElement* e, int32_t code, bool isUV) {
            if (!e)
                return;
            LayerElement* made = to->CreateLayerElementOfType(code, isUV);
            if (!made)
                return;
            made->SetMappingMode(e->GetMappingMode());
            made->SetReferenceMode(e->GetReferenceMode());
            made->SetName(e->GetName());
        };
        like(from->GetNormalElement(), LayerKind::Normal, false);
        like(from->GetMaterialElement(), LayerKind::Material, false);
        like(from->GetVertexColorElement(), LayerKind::VertexColor, false);
        for (int32_t ch = LayerKind::FirstChannel; ch <= kLastSplitChannel; ++ch)
            like(from->GetUVElement(ch), ch, true);
        // User data keeps its fields' names and types, without values.
        if (LayerElementUserData* userData = from->GetUserDataElement()) {
            LayerElementUserData* made = LayerElementUserData::CreateCopy(mesh, *userData);
            if (made) {
                // The copy brings the source's values along. They have to go, or the values
                // appended per corner would land behind them and no longer line up with the piece.
                for (int32_t f = 0; f < made->GetFieldCount(); ++f)
                    if (FbxLayerDataArray* field = made->GetFieldArray(f))
                        field->Clear();
                if (made->GetIndexArray())
                    made->GetIndexArray()->Clear();
                made->SetMappingMode(userData->GetMappingMode());
                made->SetReferenceMode(userData->GetReferenceMode());
                made->SetName(userData->GetName());
                to->SetUserDataElement(made);
            }
        }
    }
}

// The polygon's material index, or -1 when it names none of the node's materials.
int32_t MaterialOf(const LayerElement* e, int32_t p, FbxNode* node, int32_t materialCount)
{
    int32_t k = -1;
    if (e->GetReferenceMode() != LayerElement::Direct) {
        const FbxLayerDataArray* indexArray = e->GetIndexArray();
        const FbxLayerArrayStorage* indexes = indexArray ? indexArray->GetStorage() : nullptr;
        if (indexes && p < StorageCount(indexes) && indexes->ElementSize() == int32_t(sizeof(int32_t)))
            std::memcpy(&k, indexes->At(p), sizeof(k));
    } else {
        // Materials held directly: the polygon's material found among the node's.
        const FbxLayerDataArray* direct = e->GetDirectArray();
        const FbxLayerArrayStorage* values = direct ? direct->GetStorage() : nullptr;
        void* material = nullptr;
        // The values are read as raw pointers, so the element size must be that of a pointer.
        // Otherwise the material stays null and the polygon goes to the extra group.
        if (values && p < StorageCount(values) && values->ElementSize() == int32_t(sizeof(void*)))
            std::memcpy(&material, values->At(p), sizeof(material));
        // The search stops at the first match, so a material listed twice on the node resolves to
        // its lower slot.
        for (int32_t i = 0; i < materialCount && material && k < 0; ++i)
            if (static_cast<void*>(node->GetMaterial(i)) == material)
                k = i;
    }
    return k >= 0 && k < materialCount ? k : -1;
}

// Source and clone are matched by cluster position. Each list of the clone is emptied first and
// refilled from the source. With toGroup {-1, 0, 1}, a cluster holding points 0 and 2 with weights
// 0.5 and 0.7 keeps one entry: point 1 with 0.7.
void SplitSkin(FbxSkin* from, FbxSkin* to, const Group& group)
{
    const int32_t sourcePoints = group.toGroup.GetCount();
    auto inGroup = [&](int32_t s) { return s >= 0 && s < sourcePoints && group.toGroup[s] >= 0; };
    // Blend weights per point: only the group's, renumbered.
    to->SetControlPointIWCount(0);
    for (int32_t i = 0; i < from->GetControlPointIndicesCount(); ++i) {
        const int32_t s = from->GetControlPointIndices()[i];
        if (inGroup(s))
            to->AddControlPointIndex(group.toGroup[s], from->GetControlPointBlendWeights()[i]);
    }
    const int32_t clusters = from->GetClusterCount() < to->GetClusterCount() ? from->GetClusterCount()
                                                                           : to->GetClusterCount();
    for (int32_t c = 0; c < clusters; ++c) {
        const FbxCluster* source = from->GetCluster(c);
        FbxCluster* clone = to->GetCluster(c);
        if (!source || !clone)
            continue;
        clone->SetControlPointCount(0);
        for (int32_t i = 0; i < source->GetControlPointIndexCount(); ++i) {
            const int32_t s = source->GetControlPointIndices()[i];
            if (inGroup(s))
                clone->AddControlPointIndex(group.toGroup[s], source->GetControlPointWeights()[i]);
        }
    }
}

// The source channel's percent animation on every layer of the scene, copied to the clone's.
void CopyChannelAnimation(FbxScene* scene, FbxBlendShapeChannel* from, FbxBlendShapeChannel* to)
{
    if (!scene)
        return;
    const FbxPropertyRef source(from->deformPercent);
    const FbxPropertyRef target(to->deformPercent);
    for (int32_t s = 0; s < scene->MemberCountOf<FbxAnimStack>(); ++s) {
        FbxAnimStack* stack = scene->MemberAtOf<FbxAnimStack>(s);
        for (int32_t l = 0; stack && l < stack->MemberCountOf<FbxAnimLayer>(); ++l) {
            FbxAnimLayer* layer = stack->MemberAtOf<FbxAnimLayer>(l);
            FbxAnimCurveNode* node = layer ? source.GetCurveNode(layer, false) : nullptr;
            if (!node)
                continue;
            FbxAnimCurveNode* copy = target.GetCurveNode(layer, true);
            // When the clone's property already answers with the source's own curve node there is
            // nothing to copy.
            if (!copy || copy == node)
                continue;
            copy->Copy(*node);
            if (!node->IsAnimated())
                continue;
            const int32_t channels = node->GetChannelCount() < copy->GetChannelCount() ? node->GetChannelCount()
                                                                                     : copy->GetChannelCount();
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < node->GetCurveCount(c); ++i)
                    if (FbxAnimCurve* curve = node->GetCurve(c, i))
                        copy->ConnectToChannel(curve, c);
        }
    }
}

// The clone of a target shape cut down to the group's points.
void SplitShape(const FbxShape* from, FbxShape* to, const Group& group, const FbxMesh* mesh)
{
    const int32_t sourcePoints = group.toGroup.GetCount();
    const int32_t sparseCount = const_cast<FbxShape*>(from)->GetControlPointIndicesCount();
    const int32_t* sparse = const_cast<FbxShape*>(from)->GetControlPointIndices();
    // A shape counts as sparse when it stores exactly one point per listed index: 3 indexes with 3
    // points are sparse, 3 indexes with 100 points are a full shape that also carries an index
    // list.
    const bool isSparse = sparseCount > 0 && sparseCount == from->GetControlPointsCount();
    to->SetControlPointIndicesCount(0);
    if (isSparse) {
        // One point per listed index: keep the group's entries, renumbered.
        FbxDynArray<FbxVec4> points;
        for (int32_t i = 0; i < sparseCount; ++i) {
            const int32_t s = sparse[i];
            if (s >= 0 && s < sourcePoints && group.toGroup[s] >= 0) {
                // In a sparse shape the point sits at the position of its index entry, i, and not
                // at the control point number s.
                points.Add(from->GetControlPointAt(i));
                to->AddControlPointIndex(group.toGroup[s]);
            }
        }
        to->InitControlPoints(points.GetCount());
        for (int32_t i = 0; i < points.GetCount(); ++i)
            to->SetControlPointAt(points[i], i);
    } else {
        // A full shape gets one point for each point of the piece, in the piece's numbering, so
        // that shape and piece match point by point.
        const int32_t count = group.toSource.GetCount();
        to->InitControlPoints(count);
        for (int32_t n = 0; n < count; ++n) {
            const int32_t s = group.toSource[n];
            // A shape shorter than its mesh leaves the rest of the points at rest.
            to->SetControlPointAt(s < from->GetControlPointsCount() ? from->GetControlPointAt(s)
                                                                    : mesh->GetControlPointAt(s),
                                  n);
        }
        for (int32_t i = 0; i < sparseCount; ++i) {
            const int32_t s = sparse[i];
            if (s >= 0 && s < sourcePoints && group.toGroup[s] >= 0)
                to->AddControlPointIndex(group.toGroup[s]);
        }
    }
    // Normals again over the group's corners.
    Layer* layer = to->GetLayer(0);
    LayerElement* normals = layer ? layer->GetNormalElement() : nullptr;
    if (!normals)
        return;
    if (normals->GetDirectArray())
        normals->GetDirectArray()->Clear();
    if (normals->GetIndexArray())
        normals->GetIndexArray()->Clear();
    // The recorded corners repeat the order and the first-use marks of the piece itself, so the
    // shape's normals line up with the piece's corners or points in the same way.
    for (const Corner& corner : group.corners)
        CopyCornerNormals(to, from, corner, false);
}

// Channels and their target shapes are matched by position. Returns true when at least one channel
// pair was handled, even if it had no target shapes.
bool SplitBlendShape(FbxBlendShape* from, FbxBlendShape* to, const Group& group, const FbxMesh* mesh, FbxScene* scene)
{
    bool carried = false;
    const int32_t channels = from->GetBlendShapeChannelCount() < to->GetBlendShapeChannelCount()
                                 ? from->GetBlendShapeChannelCount()
                                 : to->GetBlendShapeChannelCount();
    for (int32_t j = 0; j < channels; ++j) {
        FbxBlendShapeChannel* source = from->GetBlendShapeChannel(j);
        FbxBlendShapeChannel* clone = to->GetBlendShapeChannel(j);
        if (!source || !clone)
            continue;
        CopyChannelAnimation(scene, source, clone);
        carried = true;
        const int32_t targets = source->GetTargetShapeCount() < clone->GetTargetShapeCount()
                                    ? source->GetTargetShapeCount()
                                    : clone->GetTargetShapeCount();
        for (int32_t t = 0; t < targets; ++t) {
            const FbxShape* original = source->GetTargetShape(t);
            FbxShape* cut = clone->GetTargetShape(t);
            if (original && cut)
                SplitShape(original, cut, group, mesh);
        }
    }
    return carried;
}

} // namespace

// Returns false for a mesh that is refused: no node, a node without geometry, or more than one
// material layer. True also covers a mesh left as it is, such as one whose materials are not
// mapped by polygon. With replace the source mesh is taken off its nodes and disposed at the end.
bool GeometryConversion::SplitMeshPerMaterial(FbxMesh* mesh, bool replace)
{
    FbxNode* node = mesh ? mesh->GetNode(0) : nullptr;
    if (!node || !node->GetGeometry() || mesh->GetLayerCountByType(LayerKind::Material) > 1)
        return false;
    const LayerElement* materials = mesh->GetElementMaterial(0);
    const int32_t materialCount = node->GetMaterialCount();
    if (!materials || materials->GetMappingMode() != LayerElement::ByPolygon || materialCount < 1)
        return true;
    const int32_t polygonCount = mesh->GetPolygonCount();
    FbxDynArray<int32_t> groupOf;
    if (!groupOf.Resize(polygonCount))
        return true;
    bool extra = false;
    for (int32_t p = 0; p < polygonCount; ++p) {
        const int32_t k = MaterialOf(materials, p, node, materialCount);
        extra = extra || k < 0;
        // Polygons without a valid material share one group behind the real ones. With 2
        // materials, indexes 0, 1 and 7 give groups 0, 1 and 2.
        groupOf[p] = k < 0 ? materialCount : k;
    }
    const int32_t groupCount = materialCount + (extra ? 1 : 0);
    // One material and no stray polygon means the mesh already is its only piece.
    if (groupCount <= 1)
        return true;

    FbxDynArray<Group*> groups;
    for (int32_t k = 0; k < groupCount; ++k)
        groups.Add(nullptr);
    auto cleanup = [&]() {
        for (Group* g : groups)
            FbxDelete(g);
    };
    // The holders are listed up front because the replace step detaches the mesh from them, which
    // would change the mesh's own node list during the loop.
    FbxDynArray<FbxNode*> nodes;
    for (int32_t i = 0; i < mesh->GetNodeCount(); ++i)
        if (FbxNode* holder = mesh->GetNode(i))
            nodes.Add(holder);
    const int32_t sourcePoints = mesh->GetControlPointsCount();
    // Only groups with a polygon are made, so a material nobody uses stays null and yields no
    // mesh. After this loop groups[groupOf[p]] is set for every polygon, and the walks below use
    // it without a null check.
    for (int32_t p = 0; p < polygonCount; ++p) {
        const int32_t k = groupOf[p];
        if (groups[k])
            continue;
        Group* group = FbxNew<Group>();
        if (!group || !group->toGroup.Resize(sourcePoints)) {
            FbxDelete(group);
            cleanup();
            return true;
        }
        for (int32_t& entry : group->toGroup)
            entry = -1;
        groups[k] = group;
    }
    const Layer* layerZero = mesh->GetLayer(0);
    // Tangents are not copied with the other layer values. Their presence is only noted here, and
    // they are computed afresh once the pieces are complete.
    const bool tangents = layerZero && layerZero->GetTangentElement();
    for (int32_t k = 0; k < groupCount; ++k) {
        Group* group = groups[k];
        if (!group)
            continue;
        FbxText name = node->NameAsText();
        name += "_Material";
        name += FbxText::FromInt(k);
        group->mesh = FbxMesh::Create(manager_, name.CStr());
        if (!group->mesh)
            continue;
        // Every node that shares the source mesh gets the same piece, so instances stay instances.
        for (FbxNode* holder : nodes)
            holder->AddNodeAttribute(group->mesh);
        CreateEmptyLayersLike(group->mesh, mesh);
        if (Layer* layer = group->mesh->GetLayer(0)) {
            LayerElement* element = layer->GetMaterialElement();
            if (!element) {
                element = layer->CreateLayerElementOfType(LayerKind::Material, false);
            }
            if (element) {
                // The whole piece has one material, so a single index, k, replaces the per-polygon
                // list. It still counts in the node's material list, which is not changed.
                element->SetMappingMode(LayerElement::AllSame);
                element->SetReferenceMode(LayerElement::IndexToDirect);
                if (FbxLayerDataArray* indexes = element->GetIndexArray())
                    if (indexes->Clear())
                        indexes->Add(&k, FbxValueType::Integer);
            }
        }
    }

    // Each piece's points in order of first use, and the corner of that first use, found
    // first: the piece's point array is then sized once rather than growing point by point.
    const int32_t* vertices = mesh->GetPolygonVertices();
    FbxDynArray<int32_t> firstUse; // per polygon vertex: true (1) where a piece first uses a point
    if (!firstUse.Resize(mesh->GetPolygonVertexCount())) {
        cleanup();
        return true;
    }
    std::fill(firstUse.begin(), firstUse.end(), 0);
    // v runs on through all polygons and advances for skipped corners too, so it stays the
    // polygon-vertex index that firstUse and the second walk use.
    for (int32_t p = 0, v = 0; p < polygonCount; ++p) {
        Group* group = groups[groupOf[p]];
        const int32_t size = mesh->GetPolygonSize(p);
        for (int32_t c = 0; c < size; ++c, ++v) {
            const int32_t s = vertices[v];
            if (!group->mesh || s < 0 || s >= sourcePoints || group->toGroup[s] >= 0)
                continue;
            // The count is read before the point is added, which makes it the new point's number.
            // Corners 7, 4, 7 give point 7 number 0 and point 4 number 1, and the third corner is
            // skipped as known.
            group->toGroup[s] = group->toSource.GetCount();
            group->toSource.Add(s);
            firstUse[v] = 1;
        }
    }
    for (Group* group : groups) {
        if (!group || !group->mesh || !group->mesh->SetControlPointCount(group->toSource.GetCount()))
            continue;
        for (int32_t n = 0; n < group->toSource.GetCount(); ++n)
            group->mesh->SetControlPointAt(mesh->GetControlPointAt(group->toSource[n]), n);
    }

    int32_t v = 0;
    for (int32_t p = 0; p < polygonCount; ++p) {
        Group* group = groups[groupOf[p]];
        FbxMesh* piece = group->mesh;
        const int32_t size = mesh->GetPolygonSize(p);
        if (!piece) {
            // The corners of a polygon without a piece must still be counted, or every later
            // polygon would read the wrong vertices.
            v += size;
            continue;
        }
        piece->BeginPolygon(-1, -1, -1, false);
        for (int32_t c = 0; c < size; ++c, ++v) {
            const int32_t s = vertices[v];
            Corner corner{p, s, v, true};
            if (s < 0 || s >= sourcePoints) {
                // A corner without a point stays one; its values keep their places.
                piece->AddPolygon(-1);
            } else {
                piece->AddPolygon(group->toGroup[s]);
                corner.existed = firstUse[v] == 0;
            }
            CopyCornerValues(piece, mesh, corner, false);
            group->corners.Add(corner);
        }
        piece->EndPolygon();
        // By-polygon values are added once per polygon, after its corners. The -1 fields are not
        // read in this pass.
        CopyCornerValues(piece, mesh, Corner{p, -1, -1, true}, true);
    }
    if (tangents)
        for (Group* group : groups)
            if (group && group->mesh)
                group->mesh->GenerateTangentsDataForAllUVSets();

    bool blendShapeCarried = false;
    FbxScene* scene = node->GetScene();
    for (Group* group : groups) {
        if (!group || !group->mesh)
            continue;
        const int32_t deformers = mesh->GetDeformerCount();
        for (int32_t d = 0; d < deformers; ++d) {
            FbxDeformer* source = mesh->GetDeformer(d);
            // Each piece gets its own clone of every deformer, since each is cut down to different
            // points.
            FbxObject* cloned = source ? source->Clone(FbxCloneReference, scene) : nullptr;
            if (!cloned)
                continue;
            if (!cloned->Is<FbxDeformer>() || group->mesh->AddDeformer(static_cast<FbxDeformer*>(cloned)) < 0) {
                // A clone that can't be attached is disposed, so that it doesn't stay behind in
                // the scene without a mesh.
                cloned->Dispose();
                continue;
            }
            auto* clone = static_cast<FbxDeformer*>(cloned);
            if (source->Is<FbxSkin>() && clone->Is<FbxSkin>())
                SplitSkin(static_cast<FbxSkin*>(source), static_cast<FbxSkin*>(clone), *group);
            else if (source->Is<FbxBlendShape>() && clone->Is<FbxBlendShape>())
                blendShapeCarried = SplitBlendShape(static_cast<FbxBlendShape*>(source),
                                                    static_cast<FbxBlendShape*>(clone), *group, mesh, scene) ||
                                    blendShapeCarried;
        }
    }
    // The groups are no longer needed once the deformers are cut. The pieces themselves stay
    // attached to the nodes.
    cleanup();
    if (replace) {
        for (FbxNode* holder : nodes) {
            holder->RemoveNodeAttribute(mesh);
            // The default attribute may have been the mesh just removed, so the node is pointed at
            // its first remaining attribute.
            holder->SetDefaultNodeAttributeIndex(0);
        }
        // Has to come before the mesh is disposed. The flag is true only when no piece took over a
        // blend shape channel; otherwise the clones may be connected to the source's animation
        // curves.
        RemoveBlendShapes(mesh, !blendShapeCarried);
        mesh->Dispose();
    }
    return true;
}

bool GeometryConversion::SplitMeshesPerMaterial(FbxScene* scene, bool replace)
{
    if (!scene)
        return false;
    const FbxObjectFilter meshes = FbxObjectFilter::ByClass(FbxMesh::ClassId);
    // The meshes are gathered before any is split, because splitting adds new meshes to the scene
    // and replacing removes old ones, which would shift the positions being walked.
    FbxDynArray<FbxMesh*> list;
    const int32_t count = scene->RootProperty().SourceObjectCount(meshes);
    for (int32_t i = 0; i < count; ++i)
        if (FbxObject* object = scene->RootProperty().SourceObjectAt(meshes, i))
            list.Add(static_cast<FbxMesh*>(object));
    bool all = true;
    // The call comes first in the expression, so one refused mesh makes the result false but the
    // remaining meshes are still split.
    for (FbxMesh* mesh : list)
        all = SplitMeshPerMaterial(mesh, replace) && all;
    return all;
}
