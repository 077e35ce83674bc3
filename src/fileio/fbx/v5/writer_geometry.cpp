// Fbx5FileWriter: the geometry fields inside a "Model" record: meshes, NURBS, patches, the
// "Shape" records of blend shapes and the "GeometryLayer" records. FBX 5 has no layer-element
// records: layer 0's normals, materials, texture ids, UVs, polygon groups and colours are folded
// into the older fields, and further texture layers are described by "GeometryLayer".

#include "fileio/fbx/blend_targets.h"
#include "fileio/fbx/geometry_writing.h"
#include "fileio/fbx/shape_fields.h"
#include "fileio/fbx/layer_array_lock.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/matrix.h"
#include "foundation/vector.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/node/skeleton.h"

#include <initializer_list>
#include <type_traits>
#include <vector>

namespace {

using ArrayReadLock = FbxLayerArrayReadLock;

// The element of the kind in the first layer that holds one.
template <class Element, class Get>
Element* FirstElement(FbxLayerContainer* geometry, Get get)
{
    // Layers are tried from 0 upwards and null ones skipped. If layer 0 has no such element and
    // layer 1 has, the one of layer 1 is returned, so code that must have layer 0's element asks
    // that layer directly.
    for (int32_t l = 0, n = geometry->GetLayerCount(); l < n; ++l) {
        if (const Layer* layer = geometry->GetLayer(l)) {
            if (Element* element = get(*layer))
                return element;
        }
    }
    return nullptr;
}

LayerElementTexture* DiffuseTextures(const Layer& layer)
{
    return layer.GetTextureElement(LayerKind::Diffuse);
}

LayerElementUV* DiffuseUVs(const Layer& layer)
{
    return layer.GetUVElement(LayerKind::Diffuse);
}

// A missing array counts as empty, so loops bounded by this value simply don't run.
int32_t CountOf(FbxLayerDataArray* array)
{
    return array ? array->GetCount() : 0;
}

int32_t IndexAt(FbxLayerDataArray* array, int32_t i)
{
    // A position outside the array, or a missing array, reads as 0. An array shorter than the mesh
    // needs is thus filled up with entry 0 instead of being read past its end.
    return array && i >= 0 && i < array->GetCount() ? array->ValueAt<int32_t>(i) : 0;
}

// Values of the index array, each written as 0 when it is not below the limit.
void WriteCheckedIndexes(FbxFieldStream& stream, const char* name, FbxLayerDataArray* array, int32_t limit)
{
    ArrayReadLock lock(array);
    stream.BeginWriteField(name);
    // An array of another type leaves the pointer null. The field is then still opened and closed,
    // but holds no values.
    const int32_t* data = lock.Type() == FbxValueType::Integer ? lock.As<int32_t>() : nullptr;
    // With a limit of 4, the stored values 2, 4 and -1 are written as 2, 0 and 0.
    for (int32_t i = 0; data && i < lock.Count(); ++i)
        stream.WriteIntValue(data[i] >= 0 && data[i] < limit ? data[i] : 0);
    stream.EndWriteField();
}

void WriteIndexes(FbxFieldStream& stream, const char* name, FbxLayerDataArray* array)
{
    // Works like WriteCheckedIndexes but without a limit: negative and large values are written
    // just as they are stored.
    ArrayReadLock lock(array);
    stream.BeginWriteField(name);
    const int32_t* data = lock.Type() == FbxValueType::Integer ? lock.As<int32_t>() : nullptr;
    for (int32_t i = 0; data && i < lock.Count(); ++i)
        stream.WriteIntValue(data[i]);
    stream.EndWriteField();
}

// U, V of every direct entry.
void WriteUVPairs(FbxFieldStream& stream, const char* name, FbxLayerDataArray* direct)
{
    stream.BeginWriteField(name);
    // Two numbers are written for each entry, so 14 UVs make 28 values; the other components of
    // the vector are left out.
    for (int32_t i = 0, n = CountOf(direct); i < n; ++i) {
        const FbxVec4 uv = direct->GetVec4At(i);
        stream.WriteDoubleValue(uv[0]);
        stream.WriteDoubleValue(uv[1]);
    }
    stream.EndWriteField();
}

} // namespace

// ---- Skeletons ---------------------------------------------------------------------------------

bool Fbx5FileWriter::WriteSkeleton(FbxSkeleton* skeleton)
{
    // Roots and effectors share one form. For any other type nothing is written, and false tells
    // the caller so.
    switch (skeleton->GetSkeletonType()) {
    case FbxSkeleton::eRoot:
    case FbxSkeleton::eEffector: WriteSkeletonRoot(skeleton); return true;
    case FbxSkeleton::eLimb: WriteSkeletonLimb(skeleton); return true;
    case FbxSkeleton::eLimbNode: WriteSkeletonLimbNode(skeleton); return true;
    default: return false;
    }
}

// ---- Contents shared by every geometry ---------------------------------------------------------

void Fbx5FileWriter::WriteGeometryContents(FbxGeometry* geometry, bool isMesh)
{
    // Fixed order for meshes, NURBS and patches: materials and textures, skin links, shapes, layer
    // records. The callers add the version and point fields after this.
    WriteGeometryMaterialsAndTextures(geometry);
    // Skin links: every cluster of the first skin.
    if (geometry->GetDeformerCount(FbxDeformer::kTypeSkin) > 0) {
        // Position 0 counts among the skins only, so a blend shape placed before the skin doesn't
        // get in the way.
        if (auto* skin = static_cast<FbxSkin*>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr))) {
            for (int32_t c = 0, n = skin->GetClusterCount(); c < n; ++c) {
                if (FbxCluster* cluster = skin->GetCluster(c))
                    (void)WriteClusterLink(cluster);
            }
        }
    }
    if (geometry->GetDeformerCount(FbxDeformer::kTypeBlendShape) > 0) {
        // Here the positions run over deformers of all types, so the loop has to look for the
        // blend shape itself. The break at its end keeps it to the first one.
        for (int32_t d = 0, n = geometry->GetDeformerCount(); d < n; ++d) {
            FbxDeformer* deformer = geometry->GetDeformer(d);
            if (!deformer || !deformer->Is<FbxBlendShape>())
                continue;
            auto* blendShape = static_cast<FbxBlendShape*>(deformer);
            for (int32_t c = 0, m = blendShape->GetBlendShapeChannelCount(); c < m; ++c) {
                FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
                // A channel that yields no shape is passed over without a record.
                FbxShape* shape = FbxSingleTargetShape(channel);
                if (shape)
                    WriteShape(shape, shape->Name(), geometry);
            }
            break;
        }
    }
    WriteGeometryLayers(geometry, isMesh);
}

void Fbx5FileWriter::WriteGeometryLayers(FbxGeometry* geometry, bool isMesh)
{
    // This numbers the records written, not the layers. A mesh with diffuse textures on layers 0,
    // 2 and 3 gets index 0 for layer 2 and index 1 for layer 3; a NURBS surface with the same
    // layers gets 0, 1 and 2.
    int32_t k = 0;
    bool first = true;
    for (int32_t l = 0, n = geometry->GetLayerCount(); l < n; ++l) {
        const Layer* layer = geometry->GetLayer(l);
        // This test also guards WriteLayerTextureInfo, which uses the layer and its diffuse
        // element without checking them again.
        if (!layer || !layer->GetTextureElement(LayerKind::Diffuse))
            continue;
        // A mesh's first texture layer is its "TextureMode" / "TextureId".
        if (isMesh && first) {
            first = false;
            continue;
        }
        first = false;
        stream_->BeginWriteField(fbx5::kGeometryLayer);
        stream_->BeginWriteBlock();
        stream_->WriteIntField(fbx5::kLayerIndex, k++);
        WriteLayerTextureInfo(geometry, l, isMesh);
        stream_->EndWriteBlock();
        stream_->EndWriteField();
    }
}

void Fbx5FileWriter::WriteLayerTextureInfo(FbxGeometry* geometry, int32_t layerIndex, bool isMesh)
{
    const Layer* layer = geometry->GetLayer(layerIndex);
    LayerElementTexture* textures = layer->GetTextureElement(LayerKind::Diffuse);
    FbxLayerDataArray* textureIndex = textures->GetIndexArray();
    const int32_t indexCount = CountOf(textureIndex);
    const int32_t mapping = textures->GetMappingMode();
    // Only a mesh may be cast to FbxMesh, so isMesh must match the real type of the geometry.
    // Others count as having no polygons.
    const int32_t polygonCount = isMesh ? static_cast<FbxMesh*>(geometry)->GetPolygonCount() : 0;
    bool qualifies = false;
    int32_t textureMode = fbx5::kLayerTextureModeNone;
    // Three mappings qualify, all with indexed references: none, one index at most for the whole
    // object, or exactly one index for each polygon of a mesh. Five indexes on six polygons don't
    // qualify.
    if (textures->GetReferenceMode() == LayerElement::IndexToDirect) {
        if (mapping == LayerElement::NoMappingInformation) {
            qualifies = true;
        } else if (mapping == LayerElement::AllSame && indexCount <= 1) {
            qualifies = true;
            textureMode = fbx5::kLayerTextureModeAllSame;
        } else if (isMesh && mapping == LayerElement::ByPolygon && indexCount == polygonCount) {
            qualifies = true;
            textureMode = fbx5::kLayerTextureModeByPolygon;
        }
    }
    // Nothing has been opened yet, so leaving here gives a layer record that holds its index and
    // no texture information.
    if (!qualifies)
        return;

    stream_->BeginWriteField(fbx5::kLayerTextureInfo);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx5::kTextureBlendMode, textures->GetBlendMode());
    stream_->WriteIntField(fbx5::kTextureMode, textureMode);
    stream_->WriteIntField(fbx5::kTextureIdCount, indexCount);
    {
        // The inner scope releases the lock on the texture indexes before the UV arrays are read.
        ArrayReadLock lock(textureIndex);
        const int32_t* data = lock.Type() == FbxValueType::Integer ? lock.As<int32_t>() : nullptr;
        stream_->BeginWriteField(fbx5::kTextureId);
        // A polygon without texture on this layer (-1) stays without: 0 would name the first.
        for (int32_t i = 0; data && i < lock.Count(); ++i)
            stream_->WriteIntValue(data[i] < 0 ? -1 : TextureListId(textures, data[i]));
        stream_->EndWriteField();
    }

    if (LayerElementUV* uvs = layer->GetUVElement(LayerKind::Diffuse)) {
        // The element is only looked at: its own modes stay as they are.
        const int32_t uvMapping = uvs->GetMappingMode();
        const int32_t reference = uvs->GetReferenceMode();
        FbxLayerDataArray* direct = uvs->GetDirectArray();
        FbxLayerDataArray* index = uvs->GetIndexArray();
        // The number of UVs addressed: the direct entries themselves, or the indexes when there is
        // an index array. Other reference modes give -1, which can't equal a real count.
        const int32_t counted = reference == LayerElement::Direct ? CountOf(direct)
                                : reference == LayerElement::IndexToDirect ? CountOf(index)
                                                                           : -1;
        int32_t mode = fbx5::kUVModeNone;
        // A UV mode is chosen only if the count fits exactly. For a cube with 8 control points and
        // 24 polygon vertices, 8 entries fit the control-point mapping and 24 the polygon-vertex
        // mapping; with any other number the mode stays kUVModeNone.
        if (reference != LayerElement::Index) {
            const bool direct0 = reference == LayerElement::Direct;
            if (uvMapping == LayerElement::ByControlPoint && counted == geometry->GetControlPointsCount())
                mode = direct0 ? fbx5::kUVModeByControlPointDirect : fbx5::kUVModeByControlPointIndexToDirect;
            else if (isMesh && uvMapping == LayerElement::ByPolygonVertex &&
                     counted == static_cast<FbxMesh*>(geometry)->GetPolygonVertexCount())
                mode = direct0 ? fbx5::kUVModeByPolygonVertexDirect : fbx5::kUVModeByPolygonVertexIndexToDirect;
        }
        // The mode is written in every case; the counts and values follow only if it isn't
        // kUVModeNone.
        stream_->WriteIntField(fbx5::kUVMode, mode);
        if (mode != fbx5::kUVModeNone) {
            const int32_t uvCount = CountOf(direct);
            stream_->WriteIntField(fbx5::kUVCount, uvCount);
            WriteUVPairs(*stream_, fbx5::kUV, direct);
            if (reference == LayerElement::IndexToDirect) {
                stream_->WriteIntField(fbx5::kUVIdCount, CountOf(index));
                // The number of UVs is the limit here. With 14 UVs, an index of 14 or more is
                // written as 0, so each written index names an entry in the list above, provided
                // that list isn't empty.
                WriteCheckedIndexes(*stream_, fbx5::kUVId, index, uvCount);
            }
        }
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// ---- Meshes ------------------------------------------------------------------------------------

bool Fbx5FileWriter::WriteMesh(FbxMesh* mesh)
{
    // Checked before any output, so a mesh without control points leaves no partial fields in the
    // record.
    if (mesh->GetControlPointsCount() <= 0)
        return false;
    // The node being written takes precedence, since a mesh can be shared by several nodes with
    // different material counts. Without any node the count is 0.
    FbxNode* node = currentNode_ ? currentNode_ : mesh->GetNode();
    const int32_t materialCount = node ? node->GetMaterialCount() : 0;
    const int32_t controlPoints = mesh->GetControlPointsCount();
    const int32_t polygonCount = mesh->GetPolygonCount();

    WriteGeometryContents(mesh, true);
    stream_->WriteIntField(fbx5::kGeometryVersion, fbx5::kMeshGeometryVersion);
    FbxWritePointsField(*stream_, fbx5::kVertices, mesh, false);

    // Normals: the direct entries of the first normal element, through the pivot's rotation.
    if (LayerElementNormal* normals = FirstElement<LayerElementNormal>(
            mesh, [](const Layer& layer) { return layer.GetNormalElement(); })) {
        FbxAffineMatrix44 pivot;
        mesh->GetPivot(pivot);
        // With an identity pivot the normals are written as stored, without going through the
        // matrix.
        const bool identity = FbxIsIdentityPivot(pivot);
        FbxLayerDataArray* direct = normals->GetDirectArray();
        stream_->BeginWriteField(fbx5::kNormals);
        for (int32_t i = 0, n = CountOf(direct); i < n; ++i) {
            FbxVec4 v = direct->GetVec4At(i);
            if (!identity) {
                FbxAffineMatrix44 rotated = pivot;
                rotated.RotateBy(v);
                v = rotated.GetRotation();
            }
            stream_->WriteDoubleValue(v[0]);
            stream_->WriteDoubleValue(v[1]);
            stream_->WriteDoubleValue(v[2]);
        }
        stream_->EndWriteField();
    }

    // Materials from layer 0.
    {
        // Layer 0 is asked directly and not through FirstElement, so a material element on a
        // higher layer has no effect on this field.
        const Layer* layer0 = mesh->GetLayer(0);
        LayerElementMaterial* materials = layer0 ? layer0->GetMaterialElement() : nullptr;
        const int32_t mapping = materials ? materials->GetMappingMode() : LayerElement::AllSame;
        // Defaults for a missing element or any mapping not handled below: one value that holds
        // for the whole mesh. Otherwise there is one value for each control point or polygon, so a
        // mesh of 6 polygons mapped by polygon writes 6.
        const char* assignation = fbx5::kAllSame;
        int32_t count = 1;
        if (mapping == LayerElement::ByControlPoint) {
            assignation = fbx5::kByVertice;
            count = controlPoints;
        } else if (mapping == LayerElement::ByPolygon) {
            assignation = fbx5::kByPolygon;
            count = polygonCount;
        }
        const bool indexed = materials && materials->GetReferenceMode() != LayerElement::Direct;
        FbxLayerDataArray* index = indexed ? materials->GetIndexArray() : nullptr;
        stream_->WriteStringField(fbx5::kMaterialAssignation, assignation);
        stream_->BeginWriteField(fbx5::kMaterials);
        for (int32_t i = 0; i < count; ++i) {
            int32_t value = 0;
            // Without materials on the node each value is 0. An element that isn't indexed, or a
            // missing one, names the last material, so three materials give 2. An indexed one
            // reads its array, with 0 for positions past the end.
            if (materialCount > 0)
                value = indexed ? IndexAt(index, i) : materialCount - 1;
            stream_->WriteIntValue(value);
        }
        stream_->EndWriteField();
    }

    // Texture ids from the first texture layer.
    if (LayerElementTexture* textures = FirstElement<LayerElementTexture>(mesh, DiffuseTextures)) {
        if (textures->GetMappingMode() == LayerElement::ByPolygon) {
            stream_->WriteStringField(fbx5::kTextureMode, fbx5::kByPolygon);
            FbxLayerDataArray* index = textures->GetIndexArray();
            stream_->BeginWriteField(fbx5::kTextureId);
            for (int32_t p = 0; p < polygonCount; ++p) {
                // A negative entry means no texture and is passed on unchanged; the others are
                // translated by TextureListId into ids of the written texture list.
                const int32_t entry = IndexAt(index, p);
                stream_->WriteIntValue(entry < 0 ? entry : TextureListId(textures, entry));
            }
            stream_->EndWriteField();
        } else if (textures->GetMappingMode() == LayerElement::AllSame) {
            // One texture for the whole mesh needs only the mode; no ids are written. Mappings
            // other than these two write neither field.
            stream_->WriteStringField(fbx5::kTextureMode, fbx5::kByModel);
        }
    }

    FbxWritePolygonVertexIndex(*stream_, mesh);
    if (polygonCount > 0) {
        // Groups are written only if at least one polygon differs from the first. Groups 0, 0, 3
        // produce the field, while 2, 2, 2 or a single polygon leave it out. The search stops at
        // the first difference.
        bool same = true;
        for (int32_t p = 1; p < polygonCount && same; ++p)
            same = mesh->GetPolygonGroup(p) == mesh->GetPolygonGroup(0);
        if (!same) {
            stream_->BeginWriteField(fbx5::kPolygonGroup);
            for (int32_t p = 0; p < polygonCount; ++p)
                stream_->WriteIntValue(mesh->GetPolygonGroup(p));
            stream_->EndWriteField();
        }
    }
    WriteGeometryUVInfo(mesh);
    WriteVertexColorInfo(mesh);
    return true;
}

void Fbx5FileWriter::WriteGeometryUVInfo(FbxGeometry* geometry)
{
    // If layer 0 has a UV element, it is also the first one found, so both pointers are the same.
    // If it has none, n is 0 and the record reports no mapping. A positive n therefore proves that
    // firstUVs isn't null, which the branches below rely on.
    LayerElementUV* firstUVs = FirstElement<LayerElementUV>(geometry, DiffuseUVs);
    const Layer* layer0 = geometry->GetLayer(0);
    LayerElementUV* layer0UVs = layer0 ? layer0->GetUVElement(LayerKind::Diffuse) : nullptr;
    const int32_t n = layer0UVs ? CountOf(layer0UVs->GetDirectArray()) : 0;
    const int32_t mapping = firstUVs ? firstUVs->GetMappingMode() : LayerElement::NoMappingInformation;

    // The record is written even for a mesh without UVs; its mapping field then says that there
    // are none.
    stream_->BeginWriteField(fbx5::kGeometryUVInfo);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx5::kVersion, fbx5::kGeometryUVInfoVersion);
    if (n > 0 && mapping == LayerElement::ByControlPoint) {
        stream_->WriteStringField(fbx5::kMappingInformationType, fbx5::kByVertice);
        WriteUVPairs(*stream_, fbx5::kTextureUV, layer0UVs->GetDirectArray());
    } else if (n > 0 && mapping == LayerElement::ByPolygonVertex) {
        // This record uses the name kByPolygon for UVs mapped by polygon vertex, whereas the
        // colour record uses kByPolygonVertex for the same mapping.
        stream_->WriteStringField(fbx5::kMappingInformationType, fbx5::kByPolygon);
        WriteUVPairs(*stream_, fbx5::kTextureUV, layer0UVs->GetDirectArray());
        // UVs without an index array get no index field: they are listed in polygon-vertex order
        // already.
        if (CountOf(firstUVs->GetIndexArray()) > 0)
            WriteIndexes(*stream_, fbx5::kTextureUVVerticeIndex, firstUVs->GetIndexArray());
    } else {
        stream_->WriteStringField(fbx5::kMappingInformationType, fbx5::kNoMappingInformation);
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

void Fbx5FileWriter::WriteVertexColorInfo(FbxMesh* mesh)
{
    LayerElementVertexColor* colors = FirstElement<LayerElementVertexColor>(
        mesh, [](const Layer& layer) { return layer.GetVertexColorElement(); });
    if (!colors)
        return;
    const int32_t mapping = colors->GetMappingMode();
    const int32_t reference = colors->GetReferenceMode();
    // Stays -1 for mappings the record has no form for, which makes the size test below fail.
    int32_t expected = -1;
    if (mapping == LayerElement::ByControlPoint)
        expected = mesh->GetControlPointsCount();
    else if (mapping == LayerElement::ByPolygonVertex)
        expected = mesh->GetPolygonVertexCount();
    FbxLayerDataArray* direct = colors->GetDirectArray();
    FbxLayerDataArray* index = colors->GetIndexArray();
    // The array that is counted depends on the reference mode. Three colours with 24 indexes fit a
    // mesh of 24 polygon vertices, while three direct colours don't. A misfit leaves out the whole
    // record.
    const bool fits = expected >= 0 && ((reference == LayerElement::Direct && CountOf(direct) == expected) ||
                                        (reference == LayerElement::IndexToDirect && CountOf(index) == expected));
    if (!fits)
        return;
    stream_->BeginWriteField(fbx5::kVertexColorInfo);
    stream_->BeginWriteBlock();
    stream_->WriteIntField(fbx5::kVersion, fbx5::kVertexColorInfoVersion);
    stream_->WriteStringField(fbx5::kMappingInformationType,
                              mapping == LayerElement::ByControlPoint ? fbx5::kByVertice : fbx5::kByPolygonVertex);
    stream_->BeginWriteField(fbx5::kColors);
    for (int32_t i = 0, n = CountOf(direct); i < n; ++i) {
        const FbxVec4 c = direct->GetVec4At(i);
        // Each colour is written with all four components, so 8 colours make 32 numbers.
        for (int k = 0; k < 4; ++k)
            stream_->WriteDoubleValue(c[k]);
    }
    stream_->EndWriteField();
    // Direct colours follow the order of the control points or polygon vertices, so they need no
    // index list.
    if (reference == LayerElement::IndexToDirect)
        WriteIndexes(*stream_, fbx5::kColorIndex, index);
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}

// ---- NURBS and patches -------------------------------------------------------------------------

bool Fbx5FileWriter::WriteNurbs(FbxNurbs* stored)
{
    // The object returned by swapped.Get() supplies the size and the surface fields. The wrapper
    // must stay in scope until the last of them is written.
    const FbxSwappedForWriting<FbxNurbs> swapped(stored);
    FbxNurbs* nurbs = swapped.Get();
    if (nurbs->GetControlPointsCount() <= 0)
        return false;
    // The owning node is asked of the stored surface, not of the swapped one, when no current node
    // is set.
    FbxNode* node = currentNode_ ? currentNode_ : stored->GetNode();
    stream_->WriteStringField(fbx5::kType, fbx5::kNurb);
    WriteGeometryContents(nurbs, false);
    // Readers take "Closed" as closed only from version 101 on (periodic before).
    stream_->WriteIntField(fbx5::kNurbVersion, fbx5::kNurbVersionValue);
    FbxWriteNurbsFields(*stream_, nurbs);
    // For NURBS and patches this field holds the number of materials on the node, not a list of
    // assignments as it does for meshes.
    stream_->WriteIntField(fbx5::kMaterials, node ? node->GetMaterialCount() : 0);
    return true;
}

bool Fbx5FileWriter::WritePatch(FbxPatch* patch)
{
    // Follows the same course as WriteNurbs, but the patch is written directly, without a swap.
    if (patch->GetControlPointsCount() <= 0)
        return false;
    FbxNode* node = currentNode_ ? currentNode_ : patch->GetNode();
    stream_->WriteStringField(fbx5::kType, fbx5::kPatch);
    WriteGeometryContents(patch, false);
    stream_->WriteIntField(fbx5::kPatchVersion, fbx5::kPatchVersionValue);
    FbxWritePatchFields(*stream_, patch);
    stream_->WriteIntField(fbx5::kMaterials, node ? node->GetMaterialCount() : 0);
    return true;
}

// ---- Shapes ------------------------------------------------------------------------------------

void Fbx5FileWriter::CollectChangedPoints(const FbxVec4* a, const FbxVec4* b, int32_t count, std::vector<int32_t>& out)
{
    // Missing point arrays end the loop at once. The output is appended to and never cleared, so
    // the caller passes an empty vector; the positions come out in ascending order.
    for (int32_t i = 0; a && b && i < count; ++i) {
        bool same = true;
        // Only the first three components are compared, exactly and without tolerance: a tiny
        // shift counts as a change, while a different fourth component doesn't.
        for (int c = 0; c < 3; ++c)
            same = same && a[i][c] == b[i][c]; // NaN never equal: counted as changed
        if (!same)
            out.push_back(i);
    }
}

void Fbx5FileWriter::WriteShape(FbxShape* shape, const char* name, FbxGeometry* base)
{
    FbxAffineMatrix44 pivot;
    base->GetPivot(pivot);
    const int32_t baseCount = base->GetControlPointsCount();
    const FbxVec4* basePoints = base->GetControlPoints();
    const FbxVec4* shapePoints = shape->GetControlPoints();

    std::vector<int32_t> indexes;
    // Points are matched by position, so shapes with another number of points than the base can't
    // be compared and take the fallback below.
    bool differences = shape->GetControlPointsCount() == baseCount;
    if (differences)
        CollectChangedPoints(basePoints, shapePoints, baseCount, indexes);
    // A shape that equals its base, or can't be compared with it, is written as point 0 with a
    // zero offset. Its record thus still has one index and one triple.
    if (indexes.empty()) {
        indexes.assign(1, 0);
        differences = false;
    }
    std::vector<double> vertices(indexes.size() * 3, 0.0);
    if (differences) {
        for (size_t k = 0; k < indexes.size(); ++k) {
            // Both points go through the base's pivot before they are subtracted, so its
            // translation cancels out. With an identity pivot, a point moved from (1, 0, 0) to (1,
            // 2, 0) gives the offset (0, 2, 0).
            const FbxVec4 a = pivot.TransformPoint(shapePoints[indexes[k]]);
            const FbxVec4 b = pivot.TransformPoint(basePoints[indexes[k]]);
            for (int c = 0; c < 3; ++c)
                vertices[3 * k + size_t(c)] = a[c] - b[c];
        }
    }

    stream_->BeginWriteField(fbx5::kShape);
    stream_->WriteStringValue(name ? name : "");
    stream_->BeginWriteBlock();
    stream_->BeginWriteField(fbx5::kIndexes);
    for (int32_t index : indexes)
        stream_->WriteIntValue(index);
    stream_->EndWriteField();
    stream_->BeginWriteField(fbx5::kVertices);
    // Three values for each index, in the same order: offsets for points 4 and 7 fill positions 0
    // to 2 and 3 to 5.
    stream_->WriteDoubleValues(vertices.data(), int32_t(vertices.size()));
    stream_->EndWriteField();

    // Only shapes of a mesh carry normals; for other bases the record ends after the points.
    if (base->Is<FbxMesh>()) {
        // Differences only where both first normal elements hold one direct entry per control
        // point; zeros otherwise.
        std::vector<double> normals(indexes.size() * 3, 0.0);
        auto firstNormals = [](FbxLayerContainer* g) {
            return FirstElement<LayerElementNormal>(g, [](const Layer& layer) { return layer.GetNormalElement(); });
        };
        LayerElementNormal* baseNormals = firstNormals(base);
        LayerElementNormal* shapeNormals = firstNormals(shape);
        // Demanding exactly one entry for each control point keeps the point indexes within both
        // arrays when they are used to look up normals.
        auto usable = [baseCount](LayerElementNormal* e) {
            return e && e->GetMappingMode() == LayerElement::ByControlPoint &&
                   e->GetReferenceMode() == LayerElement::Direct && CountOf(e->GetDirectArray()) == baseCount;
        };
        if (usable(baseNormals) && usable(shapeNormals)) {
            for (size_t k = 0; k < indexes.size(); ++k) {
                // TransformPoint adds the pivot's translation to both normals, and the subtraction
                // removes it again; what remains is the difference under the pivot's rotation and
                // scaling.
                const FbxVec4 a = pivot.TransformPoint(shapeNormals->GetDirectArray()->GetVec4At(indexes[k]));
                const FbxVec4 b = pivot.TransformPoint(baseNormals->GetDirectArray()->GetVec4At(indexes[k]));
                for (int c = 0; c < 3; ++c)
                    normals[3 * k + size_t(c)] = a[c] - b[c];
            }
        }
        // Written even if all values are zero, so that the normals always have as many triples as
        // there are indexes.
        stream_->BeginWriteField(fbx5::kNormals);
        stream_->WriteDoubleValues(normals.data(), int32_t(normals.size()));
        stream_->EndWriteField();
    }
    stream_->EndWriteBlock();
    stream_->EndWriteField();
}
