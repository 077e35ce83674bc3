// AlembicCacheReader: the import of a whole archive into a scene. The conversions themselves
// are the scene hooks' (scene_support.h); this file decides what is made, how it is named and
// connected, and in which order.

#include "cache/alembic/alembic_cache_reader.h"

#include "cache/cache.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "manager/status.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"

#include <algorithm>

namespace {

constexpr char kBaseLayer[] = "BaseLayer";
constexpr char kSelfBounds[] = ".selfBnds";

// A geometry property that a vertex-cache deformer follows: animated, and not the bounds.
bool IsDeformerProperty(const AlembicPropertyHeader& header)
{
    // A property with one sample, or one flagged constant, has no motion to follow, so at least
    // two samples are needed. The bounds change along with moving points but are not geometry
    // data, so they are excluded by name.
    return header.valid && !header.constant && header.sampleCount > 1 && header.name != kSelfBounds;
}

// True as soon as one scalar or array property passes IsDeformerProperty. CreateNode asks this
// next to the schema's own IsAnimated.
bool HasDeformerProperty(const AlembicSchemaReader& schema)
{
    for (int32_t i = 0, n = schema.GetScalarPropertyCount(); i < n; ++i)
        if (IsDeformerProperty(schema.GetScalarProperty(i)))
            return true;
    for (int32_t i = 0, n = schema.GetArrayPropertyCount(); i < n; ++i)
        if (IsDeformerProperty(schema.GetArrayProperty(i)))
            return true;
    return false;
}

// The whole name is compared, so "P" gives 0, "N" gives 1 and "U" gives 2, while a name such as
// "Pref" falls through to 5.
int32_t ChannelTypeOf(const FbxText& property)
{
    if (property == "P")
        return kAlembicChannelPositions;
    if (property == "N")
        return kAlembicChannelNormals;
    if (property == "U")
        return kAlembicChannelUValues;
    return kAlembicChannelOther;
}

// Null for a null object and for a record that holds a material, so callers need only one check.
FbxNode* AsNode(FbxObject* object) { return object && object->Is<FbxNode>() ? static_cast<FbxNode*>(object) : nullptr; }

// The node's index of the material, adding it when the node does not have it yet.
int32_t MaterialIndex(FbxNode& node, FbxSurfaceMaterial* material)
{
    // Searching first lets face sets that share a material share its index. On a node without
    // materials, the sequence A, B, A yields 0, 1, 0.
    for (int32_t i = 0, n = node.GetMaterialCount(); i < n; ++i)
        if (node.GetMaterial(i) == material)
            return i;
    return node.AddMaterial(material);
}

LayerElementMaterial* FirstMaterialElement(FbxGeometry& geometry)
{
    // An element the mesh already has is reused; one is created only when there is none. The
    // result can still be null, which callers check.
    LayerElementMaterial* element = geometry.GetElementMaterial(0);
    return element ? element : geometry.CreateElementMaterial();
}

} // namespace

void AlembicCacheReader::NoteSkipped(const AlembicObject& object, const char* reason)
{
    // The first object noted wins and later ones are dropped. An empty name means nothing has been
    // noted, so Import must clear both texts before it starts.
    if (!skippedObject_.IsEmpty())
        return;
    skippedObject_ = object.GetFullName();
    skippedReason_ = reason && *reason ? reason : "it cannot be converted";
}

// Runs in a fixed order: hooks and cache, then the object tree, then the time range and materials,
// then transform animation. Each stage reads what the one before it stored in the records, in
// objectNodes or in noDeformer.
bool AlembicCacheReader::Import(FbxScene* scene, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    if (!scene) {
        if (status)
            status->SetFormatted(FbxReturnStatus::InvalidParameter, "No scene to import the Alembic archive into");
        return false;
    }
    if (!archive_) {
        if (status)
            status->SetFormatted(FbxReturnStatus::InvalidParameter, "No Alembic archive is open");
        return false;
    }
    // Leftovers of an earlier import would otherwise block NoteSkipped and be reported again.
    skippedObject_ = "";
    skippedReason_ = "";
    // Stays 1 until CreateNode meets an animated mesh; the value decides below whether the cache
    // is kept.
    noDeformer = 1;
    // Hooks already present are kept, including those made by an earlier import. Any of the three
    // may still be null afterwards, so the code that uses them tests for that.
    if (!meshBuilder_)
        meshBuilder_ = NewAlembicMeshBuilder();
    if (!materialTable_)
        materialTable_ = NewAlembicMaterialTable();
    if (!transformBuilder_)
        transformBuilder_ = NewAlembicTransformBuilder();

    // The archive's top object gets no node of its own; its children hang directly under the scene
    // root.
    sceneRoot = scene->RootNode();
    const FbxText fileName = FbxPathTools::GetFileName(fileName_.CStr(), true);
    // The cache has to exist before the objects are built, because CreateNode ties deformers to
    // it. Without one, meshes are still made, only without deformers.
    cache = FbxCache::Create(scene, (fileName + "Cache").CStr());
    if (cache) {
        const FbxText folder = FbxPathTools::GetFolderName(fileName_.CStr()) + "/";
        const FbxText relative = FbxPathTools::GetRelativeFilePath(folder.CStr(), fileName_.CStr());
        (void)cache->SetFileNames(relative.CStr(), fileName_.CStr());
        (void)cache->SetFileType(FbxCache::eAlembic);
    }

    bool result = true;
    AlembicObject* top = archive_->GetTop();
    const int32_t topChildren = top ? top->GetChildCount() : 0;
    for (int32_t i = 0; i < topChildren; ++i)
        if (AlembicObject* child = top->GetChild(i))
            result = ImportObject(child, sceneRoot, scene) && result;
    // With noDeformer still 1 no mesh needed the cache, so it is removed from the scene. The
    // pointer is cleared too, since the member outlives this call.
    if (cache && ((topChildren > 0 && !result) || noDeformer)) {
        cache->Dispose();
        cache = nullptr;
    }

    // An archive without objects has no time range: it gets no stack rather than one that
    // runs from +infinity back to -infinity.
    if (objects_.GetCount() > 0) {
        // Starting from the reversed infinite range lets the first schema replace both ends.
        // Objects covering 0 to 2 s and 1 to 5 s together give 0 to 5 s.
        FbxTimeValue start = FbxTimeValue::Infinite();
        FbxTimeValue stop = FbxTimeValue::MinusInfinite();
        for (ObjectRecord* record : objects_) {
            if (record->schema) {
                start = std::min(start, record->schema->GetStartTime());
                stop = std::max(stop, record->schema->GetStopTime());
            }
            // Materials are assigned only after the whole tree is built, because a mesh may name a
            // material object that comes later in the archive.
            AssignMaterial(*record);
        }
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene, fileName.CStr());
        FbxAnimLayer* layer = nullptr;
        if (stack) {
            stack->SetLocalTimeSpan(FbxTimeRange(start, stop));
            stack->SetReferenceTimeSpan(FbxTimeRange(start, stop));
            layer = FbxAnimLayer::CreateInContainer(scene, kBaseLayer);
            if (layer)
                stack->AddMember(layer);
        }
        // A second loop is needed because start and stop are final only after every record has
        // been seen. With hierarchy 0 objectNodes gets no entries, so there would be nothing to
        // animate.
        if (hierarchy_ != 0 && layer && transformBuilder_) {
            for (ObjectRecord* record : objects_) {
                // The entry is missing for materials and for objects whose node could not be made.
                auto* entry = objectNodes.Find(record);
                if (entry && entry->pair.value && record->schema &&
                    record->schema->GetKind() == AlembicSchemaKind::kTransform)
                    transformBuilder_->AnimateTransform(entry->pair.value, *record->schema, start, stop, layer);
            }
        }
    }

    if (status && !skippedObject_.IsEmpty())
        status->SetFormatted(FbxReturnStatus::InvalidFile, "Alembic object %s left out: %s", skippedObject_.CStr(),
                             skippedReason_.CStr());
    return result;
}

// Depth first with an explicit stack: the archive decides how deep its tree is.
bool AlembicCacheReader::ImportObject(AlembicObject* object, FbxNode* parent, FbxScene* scene)
{
    // One frame per object whose children are still being visited; nextChild is where the visit
    // resumes after a child's subtree is done.
    struct Frame {
        AlembicObject* object;
        FbxNode* parent; // of the object's children
        int32_t nextChild;
    };
    FbxDynArray<Frame> stack;
    // Makes the object, stores the result in its record and pushes its frame. An object without a
    // record makes nothing, but its children are still visited. False means the frame could not be
    // pushed, so the subtree below is not entered.
    auto enter = [&](AlembicObject* at, FbxNode* above) {
        ObjectRecord* record = FindObjectRecord(at);
        FbxObject* made = CreateNode(at, above, scene);
        if (record && made)
            record->node = made;
        const bool isMaterial = record && record->schema && record->schema->GetKind() == AlembicSchemaKind::kMaterial;
        // With a hierarchy, /a/b becomes node b under node a. With hierarchy 0 each object passes
        // on the parent it was given, so a and b both end up under the scene root. Children of a
        // material, or of an object that got no node, also attach to the nearest node above.
        FbxNode* childParent = !isMaterial && AsNode(made) && hierarchy_ != 0 ? AsNode(made) : above;
        return stack.Add(Frame{at, childParent, 0}) >= 0;
    };
    if (!object || !enter(object, parent))
        return true;
    while (!stack.IsEmpty()) {
        Frame& frame = stack[stack.GetCount() - 1];
        if (frame.nextChild >= frame.object->GetChildCount()) {
            (void)stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        // The counter moves on before the child is entered, so the frame already points at the
        // next sibling when the loop comes back to it.
        AlembicObject* child = frame.object->GetChild(frame.nextChild++);
        // Copied out first, because enter adds to the stack and may move its frames. The frame
        // reference must not be used after that call.
        FbxNode* childParent = frame.parent;
        if (child && !enter(child, childParent))
            NoteSkipped(*child, "out of memory");
    }
    return true;
}

// Objects without a record or schema return null without being noted as left out. The caller
// stores the result in the record; this method only fills objectNodes.
FbxObject* AlembicCacheReader::CreateNode(AlembicObject* object, FbxNode* parent, FbxScene* scene)
{
    ObjectRecord* record = object ? FindObjectRecord(object) : nullptr;
    if (!record || !record->schema || !scene)
        return nullptr;
    const AlembicSchemaReader& schema = *record->schema;
    // Handled before the parent check, since a material takes no place in the node tree.
    if (schema.GetKind() == AlembicSchemaKind::kMaterial) {
        FbxSurfaceMaterial* material = materialTable_ ? materialTable_->MakeMaterial(scene, schema) : nullptr;
        if (!material)
            NoteSkipped(*object, "its material cannot be made");
        return material;
    }
    if (!parent)
        return nullptr;

    FbxNode* node = FbxNode::Create(scene, object->GetName());
    if (!node) {
        NoteSkipped(*object, "out of memory");
        return nullptr;
    }
    // A new node can be no ancestor of its parent: link it without walking up the tree, which
    // would make a deep archive quadratic.
    (void)parent->RootProperty().LinkSource(node);
    // Import later looks nodes up in objectNodes to animate their transforms. If the insert fails,
    // the node still stays in the scene but gets no transform animation.
    if (hierarchy_ != 0) {
        if (transformBuilder_)
            transformBuilder_->SetupTransform(node, schema);
        if (!objectNodes.Insert(record, node).node)
            NoteSkipped(*object, "out of memory");
    }

    // A null mesh is normal for other kinds of object; only a polygon mesh without a result counts
    // as left out.
    FbxMesh* mesh = CreateGeometry(node, object, scene);
    if (!mesh && schema.GetKind() == AlembicSchemaKind::kPolyMesh)
        NoteSkipped(*object, meshBuilder_ ? meshBuilder_->GetFailure() : "no mesh builder");
    // Points that move make an animated mesh even when its face lists stay the same.
    if (mesh && cache && (schema.IsAnimated() || HasDeformerProperty(schema))) {
        noDeformer = 0;
        // Scalar properties come first, then array properties, with one deformer for each that
        // qualifies. A mesh whose "P" and "N" both change gets two.
        for (int pass = 0; pass < 2; ++pass) {
            const bool isArray = pass == 1;
            const int32_t n = isArray ? schema.GetArrayPropertyCount() : schema.GetScalarPropertyCount();
            for (int32_t i = 0; i < n; ++i) {
                const AlembicPropertyHeader header = isArray ? schema.GetArrayProperty(i) : schema.GetScalarProperty(i);
                if (!IsDeformerProperty(header))
                    continue;
                FbxVertexCacheDeformer* deformer = FbxVertexCacheDeformer::Create(scene, node->Name());
                if (!deformer) {
                    NoteSkipped(*object, "out of memory");
                    continue;
                }
                deformer->SetCache(cache);
                // Must match the reader's channel naming exactly, as the deformer refers to its
                // data by this text. Property "P" of /body/skin gives "/body/skin[P]".
                const FbxText channel = FbxText(object->GetFullName()) + "[" + header.name + "]";
                if (!deformer->Active.Get())
                    deformer->Active.Set(true);
                if (deformer->ChannelName.Get() != channel)
                    deformer->ChannelName.Set(channel);
                const int32_t type = ChannelTypeOf(header.name);
                if (deformer->ChannelType.Get() != type)
                    deformer->ChannelType.Set(type);
                // The geometry is the mesh that CreateGeometry attached to the node above, so that
                // call has to come first.
                if (FbxGeometry* geometry = node->GetGeometry())
                    (void)geometry->AddDeformer(deformer);
            }
        }
    }
    return node;
}

FbxMesh* AlembicCacheReader::CreateGeometry(FbxNode* node, AlembicObject* object, FbxScene* scene)
{
    ObjectRecord* record = object ? FindObjectRecord(object) : nullptr;
    if (!record || !record->schema || record->schema->GetKind() != AlembicSchemaKind::kPolyMesh || !meshBuilder_)
        return nullptr;
    // The last argument is true for hierarchy 0, the mode that reads values in world space because
    // no transform nodes are set up to place the mesh.
    FbxMesh* mesh = meshBuilder_->BuildMesh(scene, *record->schema, hierarchy_ == 0);
    if (mesh && node)
        node->SetNodeAttribute(mesh);
    return mesh;
}

// Face sets are tried first, with the object's own material passed along as their default. Only
// when they do not apply is that material given to the whole geometry.
void AlembicCacheReader::AssignMaterial(ObjectRecord& record)
{
    if (!record.schema || !materialTable_)
        return;
    AlembicObject& object = *record.schema->GetObject();
    FbxNode* node = AsNode(record.node);
    FbxText path;
    // A missing property or an unknown path leaves this null, which does not stop the face sets
    // from being tried.
    FbxSurfaceMaterial* material = object.GetStringProperty(kAlembicMaterialAssignProperty, path)
                                       ? materialTable_->FindMaterial(path.CStr())
                                       : nullptr;
    if (node && AssignFaceSetMaterials(*node, object, material))
        return;
    if (!material || !node)
        return;
    node->AddMaterial(material);
    // A node without geometry keeps the material connection but needs no layer element.
    FbxNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute || !attribute->Is<FbxGeometry>())
        return;
    LayerElementMaterial* element = FirstMaterialElement(*static_cast<FbxGeometry*>(attribute));
    if (!element || !element->GetIndexArray())
        return;
    element->SetMappingMode(LayerElement::AllSame);
    element->SetReferenceMode(LayerElement::IndexToDirect);
    // Under all-same mapping this single entry, index 0, covers the whole geometry.
    const int32_t first = 0;
    (void)element->GetIndexArray()->Add(&first, FbxValueType::Integer);
}

// Face sets of a mesh that name materials give their faces those materials: the mesh's own
// material (when it names one) is index 0 and the default of faces in no set; the face sets'
// materials follow in child order (without an own material the first of them is the default).
// Face numbers outside the mesh are ignored. False, with nothing changed, when no face set of
// the object names a known material.
bool AlembicCacheReader::AssignFaceSetMaterials(FbxNode& node, const AlembicObject& object,
                                                FbxSurfaceMaterial* ownMaterial)
{
    FbxNodeAttribute* attribute = node.GetNodeAttribute();
    if (!attribute || !attribute->Is<FbxMesh>())
        return false;
    FbxMesh& mesh = *static_cast<FbxMesh*>(attribute);
    struct FaceSet {
        const AlembicObject* object;
        FbxSurfaceMaterial* material;
    };
    // The sets are gathered before anything is changed, so each false return leaves node and mesh
    // as they were and the caller can fall back to one material.
    FbxDynArray<FaceSet> sets;
    for (int32_t i = 0, n = object.GetChildCount(); i < n; ++i) {
        const AlembicObject* child = object.GetChild(i);
        FbxText path;
        if (!child || !child->MatchesSchema(kAlembicFaceSetSchema) ||
            !child->GetStringProperty(kAlembicMaterialAssignProperty, path))
            continue;
        // The table is used without a null check because AssignMaterial returns early when there
        // is none. Sets naming an unknown material are dropped here.
        if (FbxSurfaceMaterial* material = materialTable_->FindMaterial(path.CStr()))
            if (sets.Add(FaceSet{child, material}) < 0)
                return false;
    }
    if (sets.IsEmpty())
        return false;

    const int32_t polygons = mesh.GetPolygonCount();
    FbxDynArray<int32_t> indices;
    if (!indices.Resize(polygons)) // zeros: the default material
        return false;
    // Added before the face sets' materials so that it takes index 0 on a node without materials,
    // matching the zeros already in the array.
    if (ownMaterial)
        (void)MaterialIndex(node, ownMaterial);
    FbxDynArray<int32_t> faces;
    // Later sets overwrite earlier ones. With four polygons, own material A, set B on faces 1 and
    // 2 and set C on face 2, the indices become 0, 1, 2, 0.
    for (const FaceSet& set : sets) {
        const int32_t index = MaterialIndex(node, set.material);
        // The limit is 536870911 elements, which keeps the size in bytes within 32 bits and makes
        // the cast below lossless. A set that fails here is skipped, but its material stays on the
        // node.
        const int64_t count = set.object->GetArrayElementCount(kAlembicFaceSetFacesProperty, 0);
        if (index < 0 || count < 0 || count > INT32_MAX / 4 || !faces.ResizeUnfilled(int32_t(count)) ||
            !set.object->ReadInt32Array(kAlembicFaceSetFacesProperty, 0, faces.GetData(), count))
            continue;
        for (int32_t face : faces)
            if (face >= 0 && face < polygons)
                indices[face] = index;
    }
    // From here on the result is true even when the indices cannot be stored: the node already has
    // the materials, and false would make the caller add its own again. The raw copy needs an
    // array of 4-byte elements, hence the size test.
    LayerElementMaterial* element = FirstMaterialElement(mesh);
    FbxLayerDataArray* array = element ? element->GetIndexArray() : nullptr;
    if (!array || array->GetElementSize() != int32_t(sizeof(int32_t)) || !array->AssignRaw(indices.GetData(), polygons))
        return true;
    // The modes are switched only once the array holds one index per polygon, so mapping and data
    // agree.
    element->SetMappingMode(LayerElement::ByPolygon);
    element->SetReferenceMode(LayerElement::IndexToDirect);
    return true;
}
