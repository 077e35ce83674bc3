// The block of an FBX 5 "Model" record: the node's own fields, its attribute (nulls, markers,
// skeletons, lights, camera switchers; cameras and geometry have files of their own), limits,
// pivots, the "Properties" block and the "UserProperty" records.
#include "fileio/fbx/v5/reader.h"

#include "fileio/fbx/model_fields.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "foundation/ascii_case.h"
#include "manager/manager.h"
#include "object/distance.h"
#include "object/property_ref.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/limits_utility.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace {

// Several "Type" texts can share a kind, which picks the class to create in ReadNodeAttribute; the
// row's subType then tells them apart.
enum class Kind : uint8_t { Null, Marker, Skeleton, Nurbs, Patch, Light, Camera, CameraSwitcher, Optical };

// Ties a "Type" text to the attribute it makes. "Limb" and "LimbNode", for instance, both give a
// skeleton, with subType 1 and 2. Kinds other than marker and skeleton do not use subType.
struct AttributeRow {
    const char* type;
    Kind kind;
    int32_t subType; // marker or skeleton type
};

// "Type" texts of a model and what they make; any other text makes nothing.
constexpr AttributeRow kAttributeRows[] = {
    {"Null", Kind::Null, 0},
    {"Marker", Kind::Marker, 0},
    {"OpticalMarker", Kind::Marker, 1},
    {"IKEffector", Kind::Marker, 3},
    {"FKEffector", Kind::Marker, 2},
    {"Root", Kind::Skeleton, 0},
    {"Limb", Kind::Skeleton, 1},
    {"LimbNode", Kind::Skeleton, 2},
    {"Effector", Kind::Skeleton, 3},
    {"Nurb", Kind::Nurbs, 0},
    {"Patch", Kind::Patch, 0},
    {"Light", Kind::Light, 0},
    {"Camera", Kind::Camera, 0},
    {fbx5::kCameraSwitcherType, Kind::CameraSwitcher, 0},
    {"Optical", Kind::Optical, 0},
};

// The field must already be open, and the caller ends it. The fourth component is set to 0 because
// the record holds three numbers.
FbxVec4 ReadVec3(FbxFieldStream& s)
{
    double v[3];
    s.ReadDoubleValues(v, 3);
    return FbxVec4(v[0], v[1], v[2], 0.0);
}

// Reads a vector record into the pivot data through the setter when the record exists.
template <class Set>
void ReadVectorField(FbxFieldStream& s, const char* name, Set set)
{
    // Without the record the setter is not called, so the node keeps the value it had.
    if (!s.FindField(name))
        return;
    set(ReadVec3(s));
    s.EndField();
}

// The value of a "Properties" record in the property's own type; false for types without one.
bool ReadPropertyValue(FbxFieldStream& s, const FbxPropertyRef& p, FbxValueType code)
{
    // SetValue gets an untyped address and a type code, so each case must pass a variable whose
    // C++ type fits the code beside it. The field is opened and ended by the caller.
    switch (code) {
    case FbxValueType::Bool: {
        const bool v = s.ReadBoolValue();
        return p.SetValue(&v, FbxValueType::Bool);
    }
    case FbxValueType::Integer:
    // An enum is stored as its integer index, so it is handed over under the Integer code.
    case FbxValueType::Enum: {
        const int32_t v = s.ReadIntValue();
        return p.SetValue(&v, FbxValueType::Integer);
    }
    case FbxValueType::Float: {
        const float v = s.ReadFloatValue();
        return p.SetValue(&v, FbxValueType::Float);
    }
    case FbxValueType::Number: {
        const double v = s.ReadDoubleValue();
        return p.SetValue(&v, FbxValueType::Number);
    }
    case FbxValueType::Vector: {
        FbxDouble3 v;
        s.ReadDoubleValues(v.data, 3);
        return p.SetValue(&v, FbxValueType::Vector);
    }
    case FbxValueType::Vector4: {
        FbxDouble4 v;
        s.ReadDoubleValues(v.data, 4);
        return p.SetValue(&v, FbxValueType::Vector4);
    }
    case FbxValueType::Matrix: {
        FbxDouble4x4 v;
        // Sixteen numbers follow one another in the record, four for each row.
        for (int r = 0; r < 4; ++r)
            s.ReadDoubleValues(v.rows[r].data, 4);
        return p.SetValue(&v, FbxValueType::Matrix);
    }
    case FbxValueType::KString: {
        const FbxText v = s.ReadStringText();
        return p.SetValue(&v, FbxValueType::KString);
    }
    case FbxValueType::Time: {
        const FbxTimeValue v = s.ReadTimeValue();
        return p.SetValue(&v, FbxValueType::Time);
    }
    // The number comes first and its unit name second; the two reads must stay in this order since
    // each takes the next value of the field.
    case FbxValueType::Distance: {
        const float value = s.ReadFloatValue();
        const FbxText unit = s.ReadStringText();
        const FbxDistance v = FbxDistance::FromUnitName(value, unit.CStr());
        return p.SetValue(&v, FbxValueType::Distance);
    }
    default:
        // The values stay unread, which does no harm because the caller ends the field whatever is
        // returned.
        return false;
    }
}

} // namespace

// ---- The FBX 6 record readers FBX 5 shares --------------------------------------------------------

Fbx6FileReader* Fbx5FileReader::Fbx6Records()
{
    // Created at the first need and kept for the following models. If the allocation fails, null
    // is returned and the callers leave their attribute with the values it was created with.
    if (!fbx6_)
        fbx6_ = new (std::nothrow) Fbx6FileReader(GetManager(), nullptr, GetReaderId(), GetStatus());
    if (!fbx6_)
        return nullptr;
    // Settings and stream are handed over on every call, not just at creation, so a reused reader
    // works with the current ones.
    fbx6_->SetIOSettings(GetIOSettings());
    fbx6_->State().stream = stream_;
    return fbx6_;
}

// Calling this without a reader, or twice, does nothing, since the pointer is cleared after the
// delete. The stream stays open and usable for this reader.
void Fbx5FileReader::ReleaseFbx6Records()
{
    if (!fbx6_)
        return;
    fbx6_->State().stream = nullptr; // never the FBX 6 reader's to close
    delete fbx6_;
    fbx6_ = nullptr;
}

// ---- Models -------------------------------------------------------------------------------------

bool Fbx5FileReader::ReadModel(FbxNode* node)
{
    // The order matters: the attribute is made before the later layout's properties are read,
    // because ReadProperties also fills the node's attribute. In the version-5 layout limits and
    // pivots come from blocks of their own; in the later one both come out of the properties.
    FbxFieldStream* s = stream_;
    // A model without a version reads as 100 and so counts as legacy too. The flag is only raised
    // here, not cleared.
    if (s->ReadIntField(fbx6::kVersion, 100) < 232)
        node->legacyVersion = true;
    ReadHiddenAndShading(node);
    FbxReadModelCulling(*stream_, node);
    ReadLookAt(node);
    ReadChildren(node);
    (void)ReadNodeAttribute(node);
    if (s->IsVersion5Layout()) {
        ReadLimits(node);
        // The option governs the pivots alone; limits are read whether it is set or not.
        if (OptionBool("Import|AdvOptGrp|FileFormat|Fbx|Pivot", true))
            ReadPivots(node);
    } else {
        // The attribute's records may have read the same "Properties" record already.
        s->RewindBlock();
        (void)ReadProperties(node);
        node->UpdatePivotsFromProperties();
    }
    ReadModelChannels(node);
    // The records filled the pivot set and the limits; the properties show them, as a node
    // read from the later formats does.
    if (s->IsVersion5Layout())
        node->UpdatePropertiesFromPivots();
    return true;
}

void Fbx5FileReader::ReadHiddenAndShading(FbxNode* node)
{
    // The node is made visible first, so a missing record means visible. Visibility and the "Show"
    // property are changed together in both directions to keep them in agreement.
    FbxFieldStream* s = stream_;
    (void)node->SetVisibility(true);
    node->FindProperty("Show").Set(true);
    if (s->FindField(fbx6::kHidden)) {
        const FbxText hidden(s->ReadStringText());
        s->EndField();
        // Upper and lower case do not matter, so "true" hides the node as "True" does. Any other
        // text, such as "1", leaves it visible.
        if (FbxAsciiEqualNoCase(hidden.CStr(), "True")) {
            (void)node->SetVisibility(false);
            node->FindProperty("Show").Set(false);
        }
    }
    FbxReadModelShading(*s, node);
}

void Fbx5FileReader::ReadLookAt(FbxNode* node)
{
    // Only the names of the targets are noted here, each with the node that aims at it, since a
    // target may be a model that has not been read yet. The names lose their prefix first, to
    // match the plain node names.
    FbxFieldStream* s = stream_;
    if (s->FindField(fbx5::kLookAtModel)) {
        const FbxText target(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr()));
        s->EndField();
        (void)lookAtTargets_.Insert(target.CStr(), node);
    }
    const double zero[3] = {0, 0, 0};
    double v[3];
    // A missing record gives zeros, and the setter is called regardless, so a rotation the node
    // had before is replaced.
    s->ReadDouble3Field(fbx6::kPostTargetRotation, v, zero);
    node->SetPostTargetRotation(FbxVec4(v[0], v[1], v[2], 0));
    s->ReadDouble3Field(fbx6::kUpTargetRotation, v, zero);
    node->SetUpTargetRotation(FbxVec4(v[0], v[1], v[2], 0));
    if (s->FindField(fbx5::kUpVectorModel)) {
        const FbxText target(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr()));
        s->EndField();
        (void)upVectorTargets_.Insert(target.CStr(), node);
    }
}

// Stores the children's names on the node and does not look for the nodes themselves, so the order
// of the models in the file does not matter here.
void Fbx5FileReader::ReadChildren(FbxNode* node)
{
    FbxFieldStream* s = stream_;
    if (!s->FindField(fbx5::kChildren))
        return;
    while (s->RemainingValueCount() > 0) {
        const FbxText child(FbxObject::StripNamePrefixCStr(FbxText(s->ReadStringValue()).CStr()));
        // An empty name ends the list, as does a name the node refuses below. Names after it are
        // not read, and EndField closes the record with them still in it.
        if (child.IsEmpty())
            break;
        if (node->AddChildName(child.CStr()) < 0)
            break;
    }
    s->EndField();
}

// ---- Node attributes ----------------------------------------------------------------------------

bool Fbx5FileReader::ReadNodeAttribute(FbxNode* node)
{
    // The "Type" text selects the class through kAttributeRows, and a record without one is tried
    // as a mesh. The result is true in all cases: an unknown type or a failed creation leaves the
    // node without a new attribute and does not stop the load.
    FbxFieldStream* s = stream_;
    // Attributes join the node's scene, so that what their geometry holds does too.
    FbxScene* scene = node->GetScene();
    // The argument is a typed null pointer that serves to name the class; it is not dereferenced.
    // A node outside a scene gets an attribute owned by the manager alone.
    auto create = [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return scene ? T::Create(scene, "") : T::Create(&GetManager(), "");
    };
    bool userProperties = true;
    if (!s->FindField(fbx6::kType)) {
        FbxMesh* mesh = create(static_cast<FbxMesh*>(nullptr));
        // ReadMesh decides whether the record is a mesh at all. If it fails, the object just
        // created is disposed of, as nothing refers to it, and the user properties are still read.
        // They are skipped only if the mesh could not be created.
        if (mesh && ReadMesh(mesh))
            node->SetNodeAttribute(mesh);
        else if (mesh)
            mesh->Dispose();
        else
            userProperties = false;
    } else {
        // The first "Type" is the attribute's; a camera's second one is its projection.
        const FbxText type(s->ReadStringText());
        s->EndField();
        // Stays null for a text that is not in the table, which both the test and the switch below
        // rely on.
        const AttributeRow* row = nullptr;
        for (const AttributeRow& r : kAttributeRows)
            if (type == r.type)
                row = &r;
        // Unknown types and camera switchers do not get user properties, so their "UserProperty"
        // records are left unread.
        userProperties = row != nullptr && row->kind != Kind::CameraSwitcher;
        // An unknown type borrows the Optical case, whose own test for a row then makes nothing.
        // The other cases use row without a check, so the fallback must stay a case that tests it.
        switch (row ? row->kind : Kind::Optical) {
        case Kind::Null:
            if (FbxNull* null = create(static_cast<FbxNull*>(nullptr))) {
                ReadNull(null);
                node->SetNodeAttribute(null);
            }
            break;
        case Kind::Marker:
            if (FbxMarker* marker = create(static_cast<FbxMarker*>(nullptr))) {
                marker->SetType(row->subType);
                // Attached before its contents are read, as lights and camera switchers are, so
                // whatever ReadMarker does already sees the marker on its node. Skeletons, cameras
                // and geometry are attached after their read.
                node->SetNodeAttribute(marker);
                ReadMarker(marker);
            }
            break;
        case Kind::Skeleton:
            if (FbxSkeleton* skeleton = create(static_cast<FbxSkeleton*>(nullptr))) {
                ReadSkeleton(skeleton, row->subType);
                node->SetNodeAttribute(skeleton);
            }
            break;
        case Kind::Nurbs:
            // Unlike a mesh, the surface stays on the node whatever its reader returns, because
            // its type was stated in the file. The same holds for patches and cameras.
            if (FbxNurbs* nurbs = create(static_cast<FbxNurbs*>(nullptr))) {
                (void)ReadNurbs(nurbs);
                node->SetNodeAttribute(nurbs);
            }
            break;
        case Kind::Patch:
            if (FbxPatch* patch = create(static_cast<FbxPatch*>(nullptr))) {
                (void)ReadPatch(patch);
                node->SetNodeAttribute(patch);
            }
            break;
        case Kind::Light:
            if (FbxLight* light = create(static_cast<FbxLight*>(nullptr))) {
                node->SetNodeAttribute(light);
                ReadLight(light);
            }
            break;
        case Kind::Camera:
            if (FbxCamera* camera = create(static_cast<FbxCamera*>(nullptr))) {
                (void)ReadCamera(camera);
                node->SetNodeAttribute(camera);
            }
            break;
        case Kind::CameraSwitcher:
            if (FbxCameraSwitcher* switcher = create(static_cast<FbxCameraSwitcher*>(nullptr))) {
                node->SetNodeAttribute(switcher);
                ReadCameraSwitcher(switcher);
            }
            break;
        case Kind::Optical:
            if (row)
                if (FbxOpticalReference* optical = create(static_cast<FbxOpticalReference*>(nullptr)))
                    node->SetNodeAttribute(optical);
            break;
        }
    }
    if (userProperties && s->IsVersion5Layout())
        (void)ReadUserProperties(node);
    // Emptied after each attribute so that entries gathered for this model do not reach the next
    // one.
    textures_.Clear();
    return true;
}

// The contents of nulls, markers, skeletons, lights and camera switchers are read by the FBX 6
// reader, working on this reader's stream at its current position. If that reader cannot be had,
// the object simply keeps its defaults.
void Fbx5FileReader::ReadNull(FbxObject* null)
{
    if (Fbx6FileReader* records = Fbx6Records())
        records->ReadNullContents(null);
}

void Fbx5FileReader::ReadMarker(FbxObject* marker)
{
    if (Fbx6FileReader* records = Fbx6Records())
        records->ReadMarkerContents(marker);
}

// The skeleton type comes from the table row and not from the record's contents, so it has to be
// passed along.
void Fbx5FileReader::ReadSkeleton(FbxObject* skeleton, int32_t skeletonType)
{
    if (Fbx6FileReader* records = Fbx6Records())
        records->ReadSkeletonContents(skeleton, skeletonType);
}

void Fbx5FileReader::ReadLight(FbxObject* light)
{
    if (Fbx6FileReader* records = Fbx6Records())
        records->ReadLightContents(light);
}

void Fbx5FileReader::ReadCameraSwitcher(FbxCameraSwitcher* switcher)
{
    if (Fbx6FileReader* records = Fbx6Records())
        records->ReadCameraSwitcherNames(switcher);
}

// ---- Limits and pivots --------------------------------------------------------------------------

void Fbx5FileReader::ReadLimits(FbxNode* node)
{
    // The steps build on each other: the auto flags decide which kinds are active, active kinds
    // get defaults, and defaults give bounds that the minimum and maximum records may then
    // replace. A node without the record is left alone.
    FbxFieldStream* s = stream_;
    if (!s->FindField(fbx5::kLimits))
        return;
    if (s->EnterBlock()) {
        LimitsUtility limits(node);
        static const char* const kAuto[3] = {fbx5::kTAuto, fbx5::kRAuto, fbx5::kSAuto};
        static const char* const kEnable[3] = {fbx5::kTEnable, fbx5::kREnable, fbx5::kSEnable};
        static const char* const kDefaults[3][3] = {
            {fbx5::kTXDefault, fbx5::kTYDefault, fbx5::kTZDefault},
            {fbx5::kRXDefault, fbx5::kRYDefault, fbx5::kRZDefault},
            {fbx5::kSXDefault, fbx5::kSYDefault, fbx5::kSZDefault},
        };
        // The file has no record of the rotation-space flag that turning rotation limits on
        // sets: the node keeps its own, so its pre- and post-rotation still turn it.
        const bool limitSpaceOnly = node->GetUseRotationSpaceForLimitOnly(0);
        bool active[3];
        for (int32_t kind = 0; kind < 3; ++kind) {
            // The record says "auto", which is the opposite of active: 0 makes the kind active,
            // while 1 or a missing record leaves it inactive. With 0 for translation, active[0]
            // becomes true and SetAuto gets false.
            active[kind] = s->ReadIntField(kAuto[kind], 1) == 0;
            limits.SetAuto(kind, !active[kind]);
        }
        node->SetUseRotationSpaceForLimitOnly(0, limitSpaceOnly);
        // A missing enable record counts as 0, so the kind is switched off and does not keep an
        // earlier state.
        for (int32_t kind = 0; kind < 3; ++kind)
            limits.SetEnable(kind, s->ReadIntField(kEnable[kind], 0) != 0);
        // The defaults of a kind that is active or has any of them: a component without its
        // record is the kind's neutral value (written only when it differs). An inactive kind
        // without them keeps the bounds of the node's properties (their defaults on a new node).
        const FbxMemberPropertyT<FbxDouble3>* const bounds[3][2] = {
            {&node->translationMin, &node->translationMax},
            {&node->rotationMin, &node->rotationMax},
            {&node->scalingMin, &node->scalingMax},
        };
        for (int32_t kind = 0; kind < 3; ++kind) {
            // An active kind gets its default even with no records, in which case it is neutral
            // throughout. The inner loop stops as soon as one component is found.
            bool any = active[kind];
            for (int c = 0; c < 3 && !any; ++c)
                any = s->FieldInstanceCount(kDefaults[kind][c]) > 0;
            if (!any) {
                // The node's present bounds are copied into the limits as they stand, and the
                // default step is skipped for this kind.
                const FbxDouble3 low = bounds[kind][0]->Get(), high = bounds[kind][1]->Get();
                limits.SetMin(kind, FbxVec4(low[0], low[1], low[2], 0.0));
                limits.SetMax(kind, FbxVec4(high[0], high[1], high[2], 0.0));
                continue;
            }
            // Neutral is 1 for scaling and 0 for the other two. A scaling kind with only an X
            // default of 2 therefore gives (2, 1, 1), while the same record for translation gives
            // (2, 0, 0).
            const double neutral = kind == LimitsUtility::kScaling ? 1.0 : 0.0;
            FbxVec4 v(neutral, neutral, neutral, 0.0);
            for (int c = 0; c < 3; ++c)
                v[c] = s->ReadDoubleField(kDefaults[kind][c], neutral);
            limits.SetDefault(kind, v);
        }
        // The minimum and maximum records, where a kind has any: a component without its
        // record is the kind's neutral value (written only when it differs). A kind without
        // them keeps the bounds its default gave (older files).
        static const char kKindLetters[3] = {'T', 'R', 'S'};
        static const char kAxisLetters[3] = {'X', 'Y', 'Z'};
        static const char* const kBoundEndings[2] = {fbx5::kMinEnding, fbx5::kMaxEnding};
        for (int32_t kind = 0; kind < 3; ++kind) {
            // Each record name is two letters, an ending and the terminating zero in 8 bytes, so
            // an ending may have at most 5 characters. All six names are built before anything is
            // read, because the kind is skipped when none of them occurs.
            char names[2][3][8];
            bool any = false;
            for (int32_t bound = 0; bound < 2; ++bound) {
                for (int c = 0; c < 3; ++c) {
                    char* name = names[bound][c];
                    name[0] = kKindLetters[kind];
                    name[1] = kAxisLetters[c];
                    // The added 1 copies the terminating zero along with the ending.
                    std::memcpy(name + 2, kBoundEndings[bound], std::strlen(kBoundEndings[bound]) + 1);
                    any = any || s->FieldInstanceCount(name) > 0;
                }
            }
            if (!any)
                continue;
            const double neutral = kind == LimitsUtility::kScaling ? 1.0 : 0.0;
            // One record is enough to replace both bounds of its kind. With only an X maximum of 5
            // for translation, the minimum becomes (0, 0, 0) and the maximum (5, 0, 0). This has
            // to follow SetDefault, whose bounds it overrides.
            for (int32_t bound = 0; bound < 2; ++bound) {
                FbxVec4 v(neutral, neutral, neutral, 0.0);
                for (int c = 0; c < 3; ++c)
                    v[c] = s->ReadDoubleField(names[bound][c], neutral);
                if (bound == 0)
                    limits.SetMin(kind, v);
                else
                    limits.SetMax(kind, v);
            }
        }
        // Without its record the rotation type is 1. The clamp type and the axis length are read
        // as well, but their values are dropped.
        limits.SetRotationType(s->ReadIntField(fbx5::kRType, 1));
        (void)s->ReadIntField(fbx5::kRClampType, 0);
        FbxVec4 axis(0, 0, 0, 0);
        axis[0] = s->ReadDoubleField(fbx5::kRXAxis, 0);
        axis[1] = s->ReadDoubleField(fbx5::kRYAxis, 0);
        axis[2] = s->ReadDoubleField(fbx5::kRZAxis, 0);
        limits.SetRotationAxis(axis);
        (void)s->ReadDoubleField(fbx5::kAxisLen, 1);
        s->LeaveBlock();
    }
    s->EndField();
}

void Fbx5FileReader::ReadPivots(FbxNode* node)
{
    // The block holds up to two pivot sets, and each is optional. The position in the sets array
    // is also the set number passed to the node: 0 for the package set, 1 for the file set.
    FbxFieldStream* s = stream_;
    if (!s->FindField(fbx5::kPivots))
        return;
    if (s->EnterBlock()) {
        (void)s->ReadIntField(fbx6::kVersion, 0);
        const char* const sets[2] = {fbx5::kPackage, fbx5::kFile};
        for (int32_t set = 0; set < 2; ++set) {
            if (!s->FindField(sets[set]))
                continue;
            if (s->EnterBlock()) {
                if (s->FindField(fbx5::kPivotEnabled)) {
                    // The record and the node count the opposite way: any value other than 0
                    // becomes state 0, and 0 becomes state 1. Without the record the node's state
                    // is not touched.
                    node->SetPivotState(set, s->ReadIntValue() != 0 ? 0 : 1);
                    s->EndField();
                }
                // The record is called a translation offset, but on the node it is the rotation
                // offset. Each vector is optional on its own, and a missing one keeps the value of
                // the node.
                ReadVectorField(*s, fbx5::kTranslationOffset, [&](const FbxVec4& v) { node->SetRotationOffset(set, v); });
                ReadVectorField(*s, fbx5::kRotationPivot, [&](const FbxVec4& v) { node->SetRotationPivot(set, v); });
                ReadVectorField(*s, fbx5::kPreRotation, [&](const FbxVec4& v) { node->SetPreRotation(set, v); });
                ReadVectorField(*s, fbx5::kPostRotation, [&](const FbxVec4& v) { node->SetPostRotation(set, v); });
                ReadVectorField(*s, fbx5::kScalingPivot, [&](const FbxVec4& v) { node->SetScalingPivot(set, v); });
                s->LeaveBlock();
            }
            s->EndField();
        }
        s->LeaveBlock();
    }
    s->EndField();
}

// ---- "Properties" and "UserProperty" --------------------------------------------------------------

// Read in both layouts: 5.8 files with "Definitions" keep exactly these values there.
bool Fbx5FileReader::ReadProperties(FbxObject* object)
{
    // The walk follows the object's properties and looks up a record for each by name. A record
    // that matches no property is ignored, and a property without a record keeps its value. A null
    // object or a missing block is a success.
    FbxFieldStream* s = stream_;
    if (!object || !s->FindField(fbx6::kProperties))
        return true;
    if (s->EnterBlock()) {
        // A block without a version reads as 0 and is closed without any of its values being used.
        if (s->ReadIntField(fbx6::kVersion, 0) >= 100) {
            FbxObject* targets[2] = {object, nullptr};
            if (object->Is<FbxNode>()) {
                // A node shares its block with its attribute, so the attribute must already be set
                // for its values to be picked up here. The node's own properties are served first.
                FbxNodeAttribute* attribute = static_cast<FbxNode*>(object)->GetNodeAttribute();
                if (attribute && attribute != object)
                    targets[1] = attribute;
            }
            for (FbxObject* target : targets) {
                if (!target)
                    continue;
                for (FbxPropertyRef p = target->FirstProperty(); p.IsValid(); p = target->NextProperty(p)) {
                    // Animatable properties are left as they are, even when the block has a record
                    // of their name.
                    if (p.GetFlag(FbxPropertyFlags::FlagAnimatable))
                        continue;
                    const FbxText name = p.GetName();
                    if (!s->FindField(name.CStr()))
                        continue;
                    (void)ReadPropertyValue(*s, p, p.GetDataType().GetTypeCode());
                    // Runs whether or not the value could be read, so a property of an unsupported
                    // type cannot leave its field open for the next lookup.
                    s->EndField();
                }
            }
        }
        s->LeaveBlock();
    }
    s->EndField();
    return true;
}

bool Fbx5FileReader::ReadUserProperties(FbxNode* node)
{
    // Each "UserProperty" record becomes a new property on the node itself, not on its attribute.
    // The loop takes the records one after another until none is left, and every path through it
    // ends the field it found.
    FbxFieldStream* s = stream_;
    if (!s->IsVersion5Layout())
        return true;
    while (s->FindField(fbx5::kUserProperty)) {
        // A record without a block has nothing to build a property from; its field is ended and
        // the loop goes on with the next.
        if (!s->EnterBlock()) {
            s->EndField();
            continue;
        }
        // The name as written: a type suffix ("Weight (Number)") would make every load and save
        // rename the property, and the type is kept by the property itself.
        const FbxText name(s->ReadStringFieldText(fbx6::kName, "UserProp"));
        const FbxText type(s->ReadStringFieldText(fbx6::kType, ""));
        const FbxText label(s->ReadStringFieldText(fbx5::kLabel, ""));
        const FbxPropertyType& dataType = FbxSdkManager::FindDataType(type.CStr());
        FbxPropertyRef p = FbxPropertyRef::CreateOnObject(node, dataType, name.CStr(), label.CStr());
        // If the property could not be created the values are skipped, but the block is still left
        // and the field ended below, so the following records are read as usual.
        if (p.IsValid()) {
            p.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable |
                             FbxPropertyFlags::FlagAddedByReader,
                         true);
            const FbxValueType code = p.GetDataType().GetTypeCode();
            // Colors are recognized by their type text, so they take the vector path even if their
            // type code is neither of the two vector codes.
            const bool color = type == "Color" || type == "ColorAndAlpha";
            if (color || code == FbxValueType::Vector || code == FbxValueType::Vector4) {
                if (s->FindField(fbx5::kValue)) {
                    // Three numbers are read for four-component types as well, and the fourth is
                    // then set to 1. A value of 0.2, 0.4, 0.6 becomes (0.2, 0.4, 0.6, 1.0) for
                    // such a type. Without a value record the property keeps what it was created
                    // with.
                    double v[3];
                    s->ReadDoubleValues(v, 3);
                    s->EndField();
                    if (code == FbxValueType::Vector4) {
                        FbxDouble4 value;
                        value.data[0] = v[0];
                        value.data[1] = v[1];
                        value.data[2] = v[2];
                        value.data[3] = 1.0;
                        (void)p.SetValue(&value, FbxValueType::Vector4);
                    } else {
                        FbxDouble3 value;
                        value.data[0] = v[0];
                        value.data[1] = v[1];
                        value.data[2] = v[2];
                        (void)p.SetValue(&value, FbxValueType::Vector);
                    }
                }
            } else if (code == FbxValueType::Bool) {
                // Unlike the vector types, the scalar types below are set even without a value
                // record, then to false or 0.
                const bool v = s->ReadIntField(fbx5::kValue, 0) != 0;
                (void)p.SetValue(&v, FbxValueType::Bool);
            } else if (code == FbxValueType::Integer) {
                const int32_t v = s->ReadIntField(fbx5::kValue, 0);
                (void)p.SetValue(&v, FbxValueType::Integer);
            } else if (code == FbxValueType::Float || code == FbxValueType::Number) {
                // A float property is also given a double under the Number code, so the conversion
                // to its own type is left to SetValue.
                const double v = s->ReadDoubleField(fbx5::kValue, 0);
                (void)p.SetValue(&v, FbxValueType::Number);
            }
            // Limits only where written: an open limit set on an integer or bool property
            // would come back as that type's own bounds.
            if (s->FieldInstanceCount(fbx5::kMin) > 0)
                (void)p.SetMinLimit(s->ReadDoubleField(fbx5::kMin, 0));
            // The two limits are tested apart, so a property can have an upper limit without a
            // lower one.
            if (s->FieldInstanceCount(fbx5::kMax) > 0)
                (void)p.SetMaxLimit(s->ReadDoubleField(fbx5::kMax, 0));
        }
        s->LeaveBlock();
        s->EndField();
    }
    return true;
}

// Takes the "Model::" prefix off the listed camera names and leaves every other name whole:
// "Model::Producer Top" gives "Producer Top", while "Model::Cube" comes back unchanged. Nothing is
// copied; the result points into the caller's text and lives as long as that does. Null gives
// null.
const char* Fbx5FileReader::ProducerCameraShortName(const char* name)
{
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",   "Producer Front",
                                         "Producer Back",        "Producer Right", "Producer Left",
                                         "Camera Switcher"};
    constexpr char kPrefix[] = "Model::";
    // The size of the array counts its terminating zero, so 1 is taken off to compare the 7
    // characters of the prefix alone.
    if (!name || std::strncmp(name, kPrefix, sizeof(kPrefix) - 1) != 0)
        return name;
    const char* rest = name + sizeof(kPrefix) - 1;
    // The rest must equal a listed name exactly, including case, so "Producer Top 2" does not lose
    // its prefix.
    for (const char* n : kNames)
        if (std::strcmp(rest, n) == 0)
            return rest;
    return name;
}
