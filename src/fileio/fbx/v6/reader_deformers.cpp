// Fbx6FileReader: skins, clusters, vertex-cache deformers, geometry weighted maps, constraints and
// characters, bind and rest poses, and the older "Link" clusters inside geometry records.
//
// FBX 6 has no array values: counts are the values a record really holds, so nothing is sized
// by a number the file merely claims. Relations (cluster to skin and link node, constraint
// sources, character links to their nodes) come from the connections.

#include "fileio/fbx/cluster_records.h"
#include "fileio/fbx/pose_nodes.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v7/character_records.h"
#include "fileio/fbx/weighted_map_records.h"
#include "foundation/matrix.h"
#include "geometry/conversion/weighted_mapping.h"
#include "manager/status.h"
#include "object/object.h"
#include "scene/deformation/character.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/document.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/node/node.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace {


// Reads the deformation objects of FBX 6 records: a Read method takes the shared stream at an
// object's record, reads the properties, then the fields its own type adds, and treats an object
// of another type as handled. Link records inside a geometry become clusters at once but carry
// only the names of their nodes; ResolveLinkClusters turns those names into nodes later, when the
// objects exist. A FindField or EnterBlock that succeeds must be matched by EndField or
// LeaveBlock, because later searches go on from where the stream is left.
template <class T>
T* As(FbxObject* object)
{
    return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

// Everything up to and including the first "::" removed.
const char* AfterFirstScope(const char* name)
{
    // The search finds the leftmost "::", so only the outermost scope goes: "a::b::c" gives
    // "b::c". A name without a scope comes back whole and null becomes "". The result points into
    // the given name, which must outlive it.
    const char* scope = name ? std::strstr(name, "::") : nullptr;
    return scope ? scope + 2 : (name ? name : "");
}

// Three doubles of the named record into out; out keeps what the record lacks.
void ReadXYZ(FbxFieldStream* s, const char* name, double out[3])
{
    if (!s->FindField(name))
        return;
    // A record of two values sets x and y and leaves z as the caller filled it; a fourth value
    // stays unread. Callers rely on this to preload earlier values or defaults.
    const int32_t n = std::clamp(s->ValueCount(), 0, 3);
    for (int32_t i = 0; i < n; ++i)
        out[i] = s->ReadDoubleValue();
    s->EndField();
}

} // namespace

// ---- Deformers ---------------------------------------------------------------------------------

bool Fbx6FileReader::ReadSkin(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    // The accuracy is set only when its record is there, so a skin without one keeps the value it
    // has after its properties.
    if (auto* skin = As<FbxSkin>(object); skin && s->FindField(fbx6::kLinkDeformAcuracy)) {
        skin->SetDeformAccuracy(s->ReadDoubleValue());
        s->EndField();
    }
    return true;
}

bool Fbx6FileReader::ReadVertexCacheDeformer(FbxObject* object, const ObjectRecord&)
{
    (void)Stream()->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, Stream(), true);
    return true;
}

// Any object can take the properties, but influences and matrices need a real cluster, so the type
// is checked between the two.
bool Fbx6FileReader::ReadCluster(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    (void)ReadObjectProperties(object, s, true);
    auto* cluster = As<FbxCluster>(object);
    if (!cluster)
        return true;
    ReadClusterInfluences(s, cluster);
    ReadClusterMatrices(s, cluster, MatrixHere);
    return true;
}

// ---- Geometry weighted maps --------------------------------------------------------------------

bool Fbx6FileReader::ReadGeometryWeightedMap(FbxObject* object, const ObjectRecord&)
{
    // The type is checked before anything is read: an object of another type leaves its record
    // unread and still gives true.
    auto* map = As<FbxGeometryWeightedMap>(object);
    if (!map)
        return true;
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx6::kVersion, 100);
    // The writer gives a map no property block; one another writer added is taken all the same.
    if (s->FieldInstanceCount(fbx6::kProperties60) > 0 || s->FieldInstanceCount(fbx6::kProperties70) > 0)
        (void)ReadObjectProperties(map, s, true);
    // A failure in the weights is passed on to the caller, unlike one in the property block above,
    // which is ignored.
    return FbxReadWeightedMapValues(*s, map, GetStatus());
}

// ---- Constraints -------------------------------------------------------------------------------

bool Fbx6FileReader::ReadConstraint(FbxObject* object, const ObjectRecord&)
{
    // With the option off this returns false before touching the stream; an option that is not set
    // counts as on.
    if (!OptionBool(fbx6::kConstraintImportOption, true))
        return false;
    FbxFieldStream* s = Stream();
    (void)ReadObjectProperties(object, s, true);
    auto* constraint = As<FbxConstraint>(object);
    // Only a parent constraint of exactly version 101 goes on to the offsets. The version is
    // tested last, so it is read for parent constraints alone; a missing one counts as 100 and
    // ends here.
    if (!constraint || constraint->GetConstraintType() != FbxConstraint::eParent ||
        s->ReadIntField(fbx6::kVersion, 100) != 101)
        return true;
    // The offsets of the first source: the first ".Offset R" property and its ".Offset T" twin.
    constexpr size_t kSuffix = sizeof(fbx6::kOffsetRSuffix) - 1;
    FbxPropertyRef rotation;
    // Declared outside the loop because the twin's name is built from it after the break.
    FbxText name;
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        name = p.GetName();
        const size_t length = std::strlen(name.CStr());
        // The length test must come first: for a name shorter than the suffix the unsigned
        // subtraction would wrap around and the pointer would leave the string.
        if (length >= kSuffix && std::strcmp(name.CStr() + length - kSuffix, fbx6::kOffsetRSuffix) == 0) {
            rotation = p;
            break;
        }
    }
    // The property is tested before FindField, so returning without one leaves no field open.
    if (!rotation.IsValid() || !s->FindField(fbx6::kOffset))
        return true;
    const int32_t values = s->ValueCount();
    // The values are read in file order, rotation before translation. Fewer than three set
    // nothing, three to five set the rotation alone, and six or more set both.
    if (values >= 3) {
        FbxDouble3 r;
        for (int c = 0; c < 3; ++c)
            r[c] = s->ReadDoubleValue();
        rotation.SetVector3(r);
        const std::string twin =
            std::string(name.CStr(), std::strlen(name.CStr()) - kSuffix) + fbx6::kOffsetTSuffix;
        FbxPropertyRef translation = object->FindProperty(twin.c_str());
        if (translation.IsValid() && values >= 6) {
            FbxDouble3 t;
            for (int c = 0; c < 3; ++c)
                t[c] = s->ReadDoubleValue();
            translation.SetVector3(t);
        }
    }
    s->EndField();
    return true;
}

// ---- Characters --------------------------------------------------------------------------------

bool Fbx6FileReader::ReadCharacter(FbxObject* object, const ObjectRecord&)
{
    FbxFieldStream* s = Stream();
    (void)ReadObjectProperties(object, s, true);
    auto* character = As<FbxCharacter>(object);
    if (!character)
        return true;
    // These fields are read after the property block and win over it: a missing field counts as
    // false, and that false is written to the property too.
    for (const char* field : {fbx7::kCharCharacterize, fbx7::kCharLockXForm, fbx7::kCharLockPick}) {
        const bool value = s->ReadBoolField(field, false);
        // This compares pointers, not text. It works because the loop variable is a copy of these
        // very constants; a field name from elsewhere would need strcmp.
        const char* property = field == fbx7::kCharCharacterize ? "Characterize"
                               : field == fbx7::kCharLockXForm  ? "LockXForm"
                                                                : "LockPick";
        if (FbxPropertyRef p = character->FindProperty(property); p.IsValid())
            p.SetBool(value);
    }
    // The walker calls back with an id, and the callbacks read on from the same stream, so they
    // depend on where the walker has left it.
    fbx7::ReadCharacterLinkRecords(
        *s, [&](int32_t id) { ReadCharacterLink(character, id); },
        [&](int32_t group) { ReadCharacterLinkGroup(character, group); });
    return true;
}

void Fbx6FileReader::ReadCharacterLinkGroup(FbxCharacter* character, int32_t group)
{
    // A group only adds a level: the links inside it go through the same ReadCharacterLink as
    // those outside.
    fbx7::ReadGroupLinkRecords(*Stream(), group, [&](int32_t id) { ReadCharacterLink(character, id); });
}

void Fbx6FileReader::ReadCharacterLink(FbxCharacter* character, int32_t linkId)
{
    // The fields are written straight into the character's own record, so nothing has to be stored
    // back. An id the character has no record for is passed over.
    CharacterLinkRecord* link = character->GetLinkRecord(linkId);
    if (!link)
        return;
    fbx7::ReadCharacterLinkOffsets(*Stream(), *link);
    ReadRotationSpace(*link);
}

void Fbx6FileReader::ReadRotationSpace(CharacterLinkRecord& link)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kCharRotationSpace)) {
        // Only the flag is cleared; the angles, length, order and limits keep their earlier
        // values.
        link.hasRotationSpace = false;
        return;
    }
    // The flag follows the record and not its block: a record without a block sets it and changes
    // nothing else.
    link.hasRotationSpace = true;
    if (s->EnterBlock()) {
        // The link's present angles seed the array because ReadXYZ writes only the values it
        // finds. The fourth component is never read from the file and is carried over.
        double pre[3] = {link.preRotation[0], link.preRotation[1], link.preRotation[2]};
        ReadXYZ(s, fbx7::kCharPre, pre);
        link.preRotation = FbxVec4(pre[0], pre[1], pre[2], link.preRotation[3]);
        double post[3] = {link.postRotation[0], link.postRotation[1], link.postRotation[2]};
        ReadXYZ(s, fbx7::kCharPost, post);
        link.postRotation = FbxVec4(post[0], post[1], post[2], link.postRotation[3]);
        // Unlike the angles above, a missing length or order does not keep the earlier value but
        // becomes 0.
        link.axisLength = s->ReadDoubleField(fbx7::kCharAxisLen, 0.0);
        link.rotationOrder = s->ReadIntField(fbx7::kCharOrder, 0);
        FbxLimitsRecord& limits = link.rotationLimits;
        // The six flags go into locals first because each setter takes three axes at once. A
        // missing flag counts as inactive.
        const bool xMin = s->ReadIntField(fbx7::kCharXMinEnable, 0) != 0;
        const bool yMin = s->ReadIntField(fbx7::kCharYMinEnable, 0) != 0;
        const bool zMin = s->ReadIntField(fbx7::kCharZMinEnable, 0) != 0;
        const bool xMax = s->ReadIntField(fbx7::kCharXMaxEnable, 0) != 0;
        const bool yMax = s->ReadIntField(fbx7::kCharYMaxEnable, 0) != 0;
        const bool zMax = s->ReadIntField(fbx7::kCharZMaxEnable, 0) != 0;
        limits.SetMinActive(xMin, yMin, zMin);
        limits.SetMaxActive(xMax, yMax, zMax);
        // Each bound on its own: a missing "MAX" is no copy of "MIN".
        double minimum[3] = {0.0, 0.0, 0.0};
        double maximum[3] = {0.0, 0.0, 0.0};
        ReadXYZ(s, fbx7::kCharMin, minimum);
        ReadXYZ(s, fbx7::kCharMax, maximum);
        limits.SetMin(FbxVec4(minimum[0], minimum[1], minimum[2]));
        limits.SetMax(FbxVec4(maximum[0], maximum[1], maximum[2]));
        s->LeaveBlock();
    }
    s->EndField();
}

// ---- Bind and rest poses -----------------------------------------------------------------------

bool Fbx6FileReader::ReadPose(FbxObject* object, const ObjectRecord& record)
{
    // The pose's properties are kept: a load-save must not drop them.
    (void)ReadObjectProperties(object, Stream(), true);
    auto* pose = As<FbxPose>(object);
    // The result is true for an object of another type. The record's document is handed on for the
    // search through its nodes.
    return !pose || ReadPoseNodes(pose, pose->IsBindPose(), record.document);
}

// A node name is looked up in two steps: in full through FindObjectByName, then, if it has the
// model prefix, by the rest of the name in the map below. When both fail, the record reader gets
// null.
bool Fbx6FileReader::ReadPoseNodes(FbxPose* pose, bool bindPose, FbxDocument* document)
{
    // Older files name a node in a name space without it; such a name is looked up among the
    // nodes' names without their first scope, where it is unique. Built at the first miss.
    std::unordered_map<std::string, FbxNode*> unscoped;
    // A flag of its own, not a test for an empty map, keeps a document without scoped nodes from
    // being scanned again at each miss.
    bool unscopedBuilt = false;
    auto findUnscoped = [&](const char* rest) -> FbxNode* {
        if (!unscopedBuilt && document) {
            unscopedBuilt = true;
            for (int32_t i = 0, count = document->SourceObjectCount(); i < count; ++i) {
                FbxObject* candidate = document->SourceObjectAt(i);
                // Nodes without a scope stay out, so they neither answer here nor make a scoped
                // name ambiguous.
                if (!candidate || !candidate->Is<FbxNode>() || !std::strstr(candidate->Name(), "::"))
                    continue;
                // Nodes "a::hip" and "b::hip" share the key "hip": the second emplace inserts
                // nothing and the entry becomes null. It is kept, not erased, so that a third
                // "c::hip" cannot pass for unique.
                auto [entry, inserted] =
                    unscoped.emplace(AfterFirstScope(candidate->Name()), static_cast<FbxNode*>(candidate));
                if (!inserted)
                    entry->second = nullptr; // not unique
            }
        }
        auto entry = unscoped.find(rest);
        return entry != unscoped.end() ? entry->second : nullptr;
    };
    ReadPoseNodeRecords(Stream(), pose, bindPose, [&](const char* name) {
        FbxNode* node = As<FbxNode>(FindObjectByName(name));
        // The size of the prefix array includes its terminating zero, hence the minus one.
        // "Model::hip" is looked up as "hip".
        if (!node && std::strncmp(name, fbx6::kModelNamePrefix, sizeof(fbx6::kModelNamePrefix) - 1) == 0)
            node = findUnscoped(name + sizeof(fbx6::kModelNamePrefix) - 1);
        return node;
    });
    return true;
}

// ---- "Link" clusters inside a geometry ----------------------------------------------------------

bool Fbx6FileReader::ReadLinks(FbxGeometry* geometry)
{
    FbxFieldStream* s = Stream();
    // A null geometry, a missing stream and a switched-off option all give true: the links are
    // skipped without failing the geometry.
    if (!geometry || !s || !OptionBool(fbx6::kLinkImportOption, true))
        return true;
    // New clusters and skins are created in this document, or in the manager when the geometry has
    // none.
    FbxObject* container = geometry->GetDocument();
    // Clusters join the geometry's skin; the first one read makes it when there is none.
    FbxSkin* skin = nullptr;
    if (geometry->GetDeformerCount(FbxDeformer::kTypeSkin) > 0)
        skin = As<FbxSkin>(geometry->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    // Each way out of a turn ends the field found here, or the next search would not go on among
    // the geometry's own records.
    while (s->FindField(fbx6::kLink)) {
        FbxCluster* cluster = container ? FbxCluster::Create(container, "") : FbxCluster::Create(state_.manager, "");
        if (!cluster) {
            s->EndField();
            continue;
        }
        if (!ReadLinkCluster(cluster)) {
            cluster->Dispose();
            s->EndField();
            continue;
        }
        // Made only once a cluster has been read, so a geometry without links gets no empty skin.
        if (!skin) {
            skin = container ? FbxSkin::Create(container, "") : FbxSkin::Create(state_.manager, "");
            // If the geometry refuses the skin, the pointer goes back to null and the next cluster
            // tries again with a new one.
            if (skin && geometry->AddDeformer(skin) < 0) {
                skin->Dispose();
                skin = nullptr;
            }
        }
        if (skin)
            (void)skin->AddCluster(cluster);
        // Without this mark ResolveLinkClusters returns at once and the clusters keep mere names.
        state_.linkClustersRead = true;
        s->EndField();
    }
    return true;
}

void Fbx6FileReader::ResolveLinkClusters(FbxDocument* document)
{
    if (!document || !state_.linkClustersRead)
        return;
    // Cleared before the work, so another call does nothing until ReadLinks sets it again.
    state_.linkClustersRead = false;
    // A name is the model's record name, with or without its "Model::" prefix.
    auto nodeNamed = [this](const char* name) -> FbxNode* {
        if (!name || !*name)
            return nullptr;
        // As turns a match of another type into null, so such a match does not end the search.
        if (FbxNode* node = As<FbxNode>(FindObjectByName(name)))
            return node;
        // A name that has the prefix was already tried in full above. One without it is tried once
        // more, "arm" as "Model::arm".
        if (std::strncmp(name, fbx6::kModelNamePrefix, sizeof(fbx6::kModelNamePrefix) - 1) == 0)
            return nullptr;
        FbxText qualified(fbx6::kModelNamePrefix);
        qualified += name;
        return As<FbxNode>(FindObjectByName(qualified.CStr()));
    };
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = document->SourceObjectAt(i);
        if (!object || !object->Is<FbxCluster>())
            continue;
        auto* cluster = static_cast<FbxCluster*>(object);
        // Only empty places are filled, so a node that is already set stays. Link and associate
        // model are looked up separately, and one may be found without the other.
        if (!cluster->GetLink())
            if (FbxNode* link = nodeNamed(cluster->GetLinkName()))
                cluster->SetLink(link);
        if (!cluster->GetAssociateModel())
            if (FbxNode* model = nodeNamed(cluster->GetAssociateModelName()))
                cluster->SetAssociateModel(model);
    }
}

bool Fbx6FileReader::ReadLinkCluster(FbxCluster* cluster)
{
    FbxFieldStream* s = Stream();
    // The name is a value of the record itself and is read before its block is entered; a record
    // without values gives an empty name.
    cluster->SetLinkName(s->RemainingValueCount() > 0 ? FbxText(s->ReadStringValue()).CStr() : "");
    // A link without a block still counts as a cluster, with a name but no influences.
    if (!s->EnterBlock())
        return true;
    ReadClusterInfluences(s, cluster);
    // Affine products of the matrices as the cluster keeps them.
    cluster->SetTransformMatrix(AsAffine(MatrixField(s, fbx6::kTransform)));
    // The link matrix is set only when its record is there, while the transform above is set in
    // either case.
    if (s->FieldInstanceCount(fbx6::kTransformLink) > 0)
        cluster->SetTransformLinkMatrix(AsAffine(MatrixField(s, fbx6::kTransformLink)));
    FbxAffineMatrix44 transform, link;
    cluster->GetTransformMatrix(transform);
    cluster->GetTransformLinkMatrix(link);
    // The stored transform is replaced by link times transform: with pure translations of 10 and 2
    // along x it becomes 12. Doing this twice would apply the link twice.
    cluster->SetTransformMatrix(link.Multiply(transform));
    // The associate step gets the link matrix by itself, not the product. The lambda returns the
    // name as written, which ResolveLinkClusters can look up with or without its prefix.
    ReadLinkClusterAssociate(s, cluster, link, [](const char* name) { return name; });
    s->LeaveBlock();
    return true;
}
