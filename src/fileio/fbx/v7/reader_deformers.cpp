// Skins, clusters, vertex-cache deformers, bind and rest poses and caches of the "Objects"
// section. Arrays and counts come from the file: clusters and blend skins keep every index (one
// without a weight gets 0), and loops are bounded by the records really present.
#include "cache/cache.h"
#include "fileio/fbx/cluster_records.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/weighted_map_records.h"
#include "foundation/ascii_case.h"
#include "foundation/file_system.h"
#include "foundation/matrix.h"
#include "foundation/path_tools.h"
#include "geometry/conversion/weighted_mapping.h"
#include "manager/status.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr char kClusterArraysDiffer[] =
    "Cluster indexes and weights differ in length; an index without a weight gets 0";
constexpr char kSkinArraysDiffer[] =
    "Skin blend indexes and weights differ in length; an index without a weight gets 0";
constexpr char kArrayTooLong[] = "Deformer array too long; ignored";

// Up to 16 values of the current field's double array, row by row; what the array lacks is 0
// (an empty array gives the zero matrix).
FbxMatrix44 MatrixFromCurrentField(FbxFieldStream* s)
{
    int64_t n = 0;
    const double* values = s->ReadDoubleArray(&n);
    FbxMatrix44 m;
    double* out = m.Data();
    const int64_t used = values ? std::min<int64_t>(std::max<int64_t>(n, 0), 16) : 0;
    for (int64_t i = 0; i < 16; ++i)
        out[i] = i < used ? values[i] : 0.0;
    return m;
}

// The current field's int array, or null with n = 0 when it cannot be sized as an int32 count.
const int32_t* ReadIndexArray(FbxFieldStream* s, int64_t& n)
{
    n = 0;
    const int32_t* values = s->ReadIntArray(&n);
    if (!values || n <= 0) {
        n = 0;
        return nullptr;
    }
    return values;
}

// The weights field that goes with n indexes already read: copies the pairs both arrays hold
// and returns how many; `differ` tells whether the file's lengths disagree. The caller decides
// what becomes of indexes without a weight.
int64_t ReadWeightsFor(FbxFieldStream* s, const char* field, int64_t n, double* out, bool* differ)
{
    int64_t m = 0;
    const double* weights = nullptr;
    const bool present = s->FindField(field);
    if (present)
        weights = s->ReadDoubleArray(&m);
    if (!weights || m < 0)
        m = 0;
    const int64_t common = std::min(n, m);
    if (common > 0)
        std::memcpy(out, weights, static_cast<size_t>(common) * sizeof(double));
    if (present)
        s->EndField();
    *differ = m != n;
    return common;
}

// Array values carry a lower-case type code; older writers put plain values in a record.
bool IsArrayValue(FbxFieldStream* s)
{
    const char type = s->NextValueType();
    return type >= 'a' && type <= 'z';
}

} // namespace

// ---- Entry point -------------------------------------------------------------------------------

FbxObject* Fbx7FileReader::ReadDeformerRecord(Fbx7ObjectRecord& record)
{
    using B = fbx7::ObjectBody;
    const B body = record.row->body;
    if (body == B::Pose) {
        const bool bind = std::strcmp(record.subType, fbx7::kBindPose) == 0;
        if (!bind && std::strcmp(record.subType, fbx7::kRestPose) != 0)
            return nullptr;
        FbxObject* object = FindOrCreateObject(FbxPose::ClassId, record.name, nullptr, "");
        if (!object || !object->Is<FbxPose>())
            return object;
        auto* pose = static_cast<FbxPose*>(object);
        pose->SetIsBindPose(bind);
        if (!ReadPose(pose, bind)) {
            pose->Dispose();
            return nullptr;
        }
        return pose;
    }
    FbxObject* object =
        FindOrCreateObject(*record.row->classId, record.name, record.referenced, record.row->lookupClassName);
    if (!object)
        return nullptr;
    switch (body) {
    case B::Skin:
        if (object->Is<FbxSkin>())
            (void)ReadSkin(static_cast<FbxSkin*>(object));
        break;
    case B::Cluster:
        if (object->Is<FbxCluster>())
            (void)ReadCluster(static_cast<FbxCluster*>(object));
        break;
    case B::Cache:
        (void)ReadCache(object);
        break;
    case B::GeometryWeightedMap:
        if (object->Is<FbxGeometryWeightedMap>())
            (void)ReadGeometryWeightedMap(static_cast<FbxGeometryWeightedMap*>(object));
        break;
    case B::VertexCacheDeformer:
    default:
        (void)ReadVertexCacheDeformer(object);
        break;
    }
    return object;
}

// ---- Skins -------------------------------------------------------------------------------------

bool Fbx7FileReader::ReadSkin(FbxSkin* skin)
{
    FbxFieldStream* s = Stream();
    const int32_t version = s->ReadIntField(fbx7::kVersion, 100);
    ReadPropertyBlockWithProgress(skin);
    if (s->FindField(fbx7::kLinkDeformAcuracy)) {
        skin->SetDeformAccuracy(s->ReadDoubleValue());
        s->EndField();
    }
    // Older skins have no type of their own: they keep the one the object has.
    if (version < 101)
        return true;
    const FbxText type = s->ReadStringFieldText(fbx7::kSkinningType, "");
    skin->SetSkinningType(FbxSkin::SkinningTypeFromName(type.CStr()));
    if (skin->GetSkinningType() != FbxSkin::kSkinningBlend)
        return true;

    skin->SetControlPointIWCount(0);
    if (!s->FindField(fbx7::kIndexes))
        return true;
    int64_t n = 0;
    const int32_t* indices = ReadIndexArray(s, n);
    if (n > INT32_MAX) {
        Warn(kArrayTooLong);
        n = 0;
    }
    if (n > 0 && skin->SetControlPointIWCount(static_cast<int32_t>(n))) {
        std::memcpy(skin->GetControlPointIndices(), indices, static_cast<size_t>(n) * sizeof(int32_t));
    } else {
        if (n > 0)
            s->MarkFailureHere(true);
        n = 0;
    }
    s->EndField();
    if (n == 0)
        return true;

    // Every index stays: one without a weight gets 0, so a point that is listed keeps its place
    // and a second write gives the same indexes.
    bool differ = false;
    double* weights = skin->GetControlPointBlendWeights();
    const int64_t common = ReadWeightsFor(s, fbx7::kBlendWeights, n, weights, &differ);
    std::fill(weights + common, weights + n, 0.0);
    if (differ)
        Warn(kSkinArraysDiffer);
    return true;
}

// ---- Clusters ----------------------------------------------------------------------------------

namespace {

// The link mode ("Normalize" when absent) and the user data, shared by both cluster forms.
void ReadClusterModeAndUserData(FbxFieldStream* s, FbxCluster* cluster)
{
    cluster->SetLinkMode(FbxCluster::kLinkNormalize);
    if (s->FindField(fbx7::kMode)) {
        const FbxText mode = s->ReadStringText();
        cluster->SetLinkMode(FbxCluster::LinkModeFromName(mode.CStr()));
        s->EndField();
    }
    if (s->FindField(fbx7::kUserData)) {
        const FbxText id = s->ReadStringText();
        const FbxText data = s->ReadStringText();
        cluster->SetUserData(id.CStr(), data.CStr());
        s->EndField();
    }
}

} // namespace


bool Fbx7FileReader::ReadCluster(FbxCluster* cluster)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    ReadPropertyBlockWithProgress(cluster);

    ReadClusterModeAndUserData(s, cluster);

    // Influences: the index count decides; weights without indexes mean nothing.
    cluster->SetControlPointCount(0);
    if (s->FindField(fbx7::kIndexes)) {
        int64_t n = 0;
        const int32_t* indices = ReadIndexArray(s, n);
        if (n > INT32_MAX) {
            Warn(kArrayTooLong);
            n = 0;
        }
        if (n > 0 && cluster->SetControlPointCount(static_cast<int32_t>(n))) {
            std::memcpy(cluster->GetControlPointIndices(), indices, static_cast<size_t>(n) * sizeof(int32_t));
        } else {
            if (n > 0)
                s->MarkFailureHere(true);
            n = 0;
        }
        s->EndField();
        if (n > 0) {
            // As for a blend skin: every index stays, one without a weight gets 0.
            bool differ = false;
            double* weights = cluster->GetControlPointWeights();
            const int64_t common = ReadWeightsFor(s, fbx7::kWeights, n, weights, &differ);
            std::fill(weights + common, weights + n, 0.0);
            if (differ)
                Warn(kClusterArraysDiffer);
        }
    }

    ReadClusterMatrices(s, cluster, MatrixFromCurrentField);
    if (s->FindField(fbx7::kTransformAssociateModel)) {
        cluster->SetTransformAssociateModelMatrix(MatrixFromCurrentField(s));
        s->EndField();
    }
    return true;
}

// ---- Clusters inside a geometry record ---------------------------------------------------------

namespace {

// The affine product link · matrix of the matrices as the cluster gives them back.
FbxAffineMatrix44 Relinked(const FbxAffineMatrix44& link, const FbxAffineMatrix44& matrix)
{
    return link.Multiply(matrix);
}

} // namespace

bool Fbx7FileReader::ReadLinkCluster(FbxCluster* cluster)
{
    FbxFieldStream* s = Stream();
    cluster->SetLinkName(FbxText(s->ReadStringValue()).CStr());
    if (!s->EnterBlock())
        return true;
    // Leaves the block on every return.
    struct Leave {
        FbxFieldStream* s;
        ~Leave() { s->LeaveBlock(); }
    } leave{s};

    // Up to 16 values of the current record, row by row, the rest 0; ended after.
    bool ok = true;
    auto matrixHere = [&]() {
        FbxMatrix44 m;
        double* out = m.Data();
        std::fill(out, out + 16, 0.0);
        if (IsArrayValue(s)) {
            const double* values = nullptr;
            int64_t n = 0;
            ok = ReadCheckedDoubles(values, n) && ok;
            std::copy(values, values + std::min<int64_t>(n, 16), out);
        } else {
            const int32_t n = std::min(s->ValueCount(), 16);
            for (int32_t i = 0; i < n; ++i)
                out[i] = s->ReadDoubleValue();
        }
        s->EndField();
        return m;
    };
    // The named matrix; the identity when absent.
    auto matrix = [&](const char* name) { return s->FindField(name) ? matrixHere() : FbxMatrix44(); };

    ReadClusterModeAndUserData(s, cluster);

    // Indexes and weights, as one array value each or as plain values; the index count decides.
    cluster->SetControlPointCount(0);
    int64_t n = 0;
    if (s->FindField(fbx7::kIndexes)) {
        if (IsArrayValue(s)) {
            const int32_t* indices = nullptr;
            if (!ReadCheckedInts(indices, n)) {
                s->EndField();
                return false;
            }
            if (n > INT32_MAX || (n > 0 && !cluster->SetControlPointCount(static_cast<int32_t>(n))))
                n = 0;
            if (n > 0)
                std::memcpy(cluster->GetControlPointIndices(), indices, static_cast<size_t>(n) * sizeof(int32_t));
        } else {
            n = s->ValueCount();
            if (n > 0 && !cluster->SetControlPointCount(static_cast<int32_t>(n)))
                n = 0;
            for (int64_t i = 0; i < n; ++i)
                cluster->GetControlPointIndices()[i] = s->ReadIntValue();
        }
        s->EndField();
    }
    if (n > 0)
        std::fill(cluster->GetControlPointWeights(), cluster->GetControlPointWeights() + n, 0.0);
    if (n > 0 && s->FindField(fbx7::kWeights)) {
        double* weights = cluster->GetControlPointWeights();
        int64_t m = 0;
        if (IsArrayValue(s)) {
            const double* values = nullptr;
            if (!ReadCheckedDoubles(values, m)) {
                s->EndField();
                return false;
            }
            std::copy(values, values + std::min(n, m), weights);
        } else {
            m = std::min<int64_t>(n, s->ValueCount());
            for (int64_t i = 0; i < m; ++i)
                weights[i] = s->ReadDoubleValue();
        }
        if (m != n)
            Warn(kClusterArraysDiffer);
        s->EndField();
    }

    cluster->SetTransformMatrix(AsAffine(matrix(fbx7::kTransform)));
    cluster->SetTransformLinkMatrix(AsAffine(matrix(fbx7::kTransformLink)));
    FbxAffineMatrix44 transform, link;
    cluster->GetTransformMatrix(transform);
    cluster->GetTransformLinkMatrix(link);
    cluster->SetTransformMatrix(Relinked(link, transform));

    if (s->FindField(fbx7::kAssociateModel)) {
        cluster->SetAssociateModelName(FbxText(s->ReadStringValue()).CStr());
        if (s->EnterBlock()) {
            if (s->FindField(fbx7::kTransform)) {
                cluster->SetAssociateModelMatrix(AsAffine(matrixHere()));
                FbxAffineMatrix44 associate;
                cluster->GetAssociateModelMatrix(associate);
                cluster->SetAssociateModelMatrix(Relinked(link, associate));
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (s->FindField(fbx7::kTransformParent))
        cluster->SetTransformParentMatrix(AsAffine(matrixHere()));
    return ok;
}

// ---- Vertex-cache deformers and caches ---------------------------------------------------------

bool Fbx7FileReader::ReadVertexCacheDeformer(FbxObject* deformer)
{
    (void)Stream()->ReadIntField(fbx7::kVersion, 100);
    ReadPropertyBlockWithProgress(deformer);
    return true;
}

bool Fbx7FileReader::ReadCache(FbxObject* cache)
{
    (void)Stream()->ReadIntField(fbx7::kVersion, 100);
    ReadPropertyBlockWithProgress(cache);

    // A cache moved together with its FBX file is found again beside it.
    const FbxPropertyRef relative = cache->FindProperty(fbx7::kCacheFileName);
    const FbxPropertyRef absolute = cache->FindProperty(fbx7::kCacheAbsoluteFileName);
    if (!relative.IsValid() || !absolute.IsValid())
        return true;
    const FbxText relativeName = relative.GetString();
    const FbxText absoluteName = absolute.GetString();
    if (!absoluteName.IsEmpty() && FbxFileSystem::Exists(absoluteName.CStr()))
        return true;
    if (relativeName.IsEmpty())
        return true;
    FbxText folder(Stream()->Folder());
    if (folder.IsEmpty() || FbxPathTools::IsRelative(folder.CStr()))
        folder = FbxPathTools::GetFullPath(folder.IsEmpty() ? "." : folder.CStr());
    const FbxText joined = FbxPathTools::Bind(folder.CStr(), relativeName.CStr(), true);
    if (FbxFileSystem::Exists(joined.CStr())) {
        relative.SetString(relativeName);
        absolute.SetString(joined);
    }
    return true;
}

// The channel type an interpretation text names ("position", "normal", "uv", "tangent",
// "binormal", found anywhere in the text without regard to case): the first one whose value
// differs from the current type; -1 when none leads to a change.
int32_t Fbx7FileReader::VertexCacheChannelTypeFor(const char* interpretation, int32_t current)
{
    if (!interpretation)
        return -1;
    FbxText lower(interpretation);
    for (char* c = lower.Buffer(); c && *c; ++c)
        *c = FbxAsciiLower(*c);
    const char* text = lower.CStr();
    const bool binormal = std::strstr(text, "binormal") != nullptr;
    struct Name {
        const char* text;
        int32_t value;
    };
    static const Name kNames[] = {{"position", 0}, {"normal", 1}, {"uv", 2}, {"tangent", 3}, {"binormal", 4}};
    for (const Name& name : kNames) {
        if (!std::strstr(text, name.text))
            continue;
        if (name.value == 1 && binormal)
            continue;
        if (name.value != current)
            return name.value;
    }
    return -1;
}

// Each deformer's channel type follows the interpretation its cache gives the named channel.
// A cache that does not open, or a channel it does not know, leaves the type as read.
void Fbx7FileReader::FixVertexCacheChannelTypes(FbxScene* scene)
{
    for (int32_t i = 0, n = scene ? scene->SourceObjectCount() : 0; i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxVertexCacheDeformer>())
            continue;
        auto* deformer = static_cast<FbxVertexCacheDeformer*>(object);
        FbxCache* cache = deformer->GetCache();
        if (!cache || !cache->OpenForRead(nullptr))
            continue;
        const int32_t index = cache->GetChannelIndex(deformer->ChannelName.Get().CStr());
        FbxText interpretation;
        if (index >= 0 && cache->GetChannelInterpretation(index, interpretation)) {
            const int32_t type = VertexCacheChannelTypeFor(interpretation.CStr(), deformer->ChannelType.Get());
            if (type >= 0)
                deformer->ChannelType.Set(type);
        }
        (void)cache->Close();
    }
}

// ---- Geometry weighted maps --------------------------------------------------------------------

bool Fbx7FileReader::ReadGeometryWeightedMap(FbxGeometryWeightedMap* map)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    // The writer gives a map no properties; a block another writer added is taken all the same.
    ReadPropertyBlockWithProgress(map);
    return FbxReadWeightedMapValues(*s, map, GetStatus());
}

// ---- Bind and rest poses -----------------------------------------------------------------------

bool Fbx7FileReader::ReadPose(FbxPose* pose, bool bindPose)
{
    FbxFieldStream* s = Stream();
    ReadPropertyBlockWithProgress(pose);
    const int32_t declared = s->ReadIntField(fbx7::kNbPoseNodes, 0);
    // The count is the file's word: never walk further than the records present.
    const int32_t present = s->FieldInstanceCount(fbx7::kPoseNode);
    const int32_t n = std::min(std::max(declared, 0), std::max(present, 0));
    for (int32_t i = 0; i < n; ++i) {
        if (!s->FindField(fbx7::kPoseNode))
            continue;
        if (!s->EnterBlock()) {
            s->EndField();
            continue;
        }
        const int64_t id = s->ReadInt64Field(fbx7::kNode, 0);
        FbxMatrix44 matrix;
        if (s->FindField(fbx7::kMatrix)) {
            matrix = MatrixFromCurrentField(s);
            s->EndField();
        }
        const bool local = !bindPose && s->ReadIntField(fbx7::kLocal, 0) != 0;
        if (id != -1) {
            FbxObject* object = ObjectForId(id);
            if (object && object->Is<FbxNode>())
                (void)pose->Add(static_cast<FbxNode*>(object), matrix, local, true);
        }
        s->LeaveBlock();
        s->EndField();
    }
    return true;
}
