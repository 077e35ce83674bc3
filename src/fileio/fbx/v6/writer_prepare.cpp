// Fbx6FileWriter: the scene preparation before a write and its restoring after it. FBX 6 files
// hold less than a scene: what has no records is left out, what the target version does not
// know is hidden, and a few things are moved into their older forms (shape weights, light
// angles, constraint links, material layer elements, character rolls). Every change is recorded
// on the writer and undone by RestoreScene, whatever happened to the write in between, so the
// caller gets the scene back as it was.

#include "fileio/fbx/blend_targets.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/renaming_strategy.h"
#include "fileio/fbx/v6/writer.h"
#include "manager/manager.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/character.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/constraint_rotation.h"
#include "scene/deformation/constraint_scale.h"
#include "scene/deformation/constraint_single_chain_ik.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/sub_deformer.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/line.h"
#include "scene/geometry/shape.h"
#include "scene/global_settings.h"
#include "scene/node/cached_effect.h"
#include "scene/node/light.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/shading/audio.h"
#include "scene/shading/audio_layer.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"
#include "cache/cache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// The limbs of the roll properties, in the order their names are listed.
constexpr const char* kRollLimbs[] = {"LeftUpLeg", "LeftLeg",  "RightUpLeg", "RightLeg",
                                      "LeftArm",   "LeftForeArm", "RightArm", "RightForeArm"};
constexpr int32_t kLeafRollLevels = 5;

// "Leaf" + limb + "Roll" + n, n = 1 to 5 outside, limbs inside.
std::string LeafRollName(int32_t index)
{
    // The index runs limb first, then level: the remainder picks the limb and the quotient the
    // level, which counts from 1. With 8 limbs, index 9 gives limb 1 and level 2, so
    // "LeafLeftLegRoll2". Callers keep it from 0 to kLeafRollNameCount - 1, since a negative
    // remainder would index before the table.
    const int32_t limbs = static_cast<int32_t>(std::size(kRollLimbs));
    std::string name("Leaf");
    name += kRollLimbs[index % limbs];
    name += "Roll";
    name += std::to_string(index / limbs + 1);
    return name;
}

// 5 levels of 8 limbs make 40 names, so the last index, 39, is "LeafRightForeArmRoll5". A limb
// added to kRollLimbs lengthens every loop that uses this count.
constexpr int32_t kLeafRollNameCount = kLeafRollLevels * static_cast<int32_t>(std::size(kRollLimbs));

// Character properties an FBX 6 file has no place for, between the roll groups.
constexpr const char* kHiddenCharacterProperties[] = {
    "RealisticShoulder",         "CollarStiffnessX",        "CollarStiffnessY",       "CollarStiffnessZ",
    "ExtraCollarRatio",          "LeftLegMaxExtensionAngle", "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle",
    "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs", "StretchStopArmsAndLegs", "SnSScaleArmsAndLegs",
    "SnSReachLeftWrist",         "SnSReachRightWrist",      "SnSReachLeftAnkle",      "SnSReachRightAnkle",
    "SnSScaleSpine",             "SnSScaleSpineChildren",   "SnSSpineFreedom",        "SnSReachChestEnd",
    "SnSScaleNeck",              "SnSNeckFreedom",          "SnSReachHead"};
// Kept apart from the list above because HideCharacterProperties handles these four after the leaf
// rolls.
constexpr const char* kHiddenFullRollExtractions[] = {"LeftLegFullRollExtraction", "RightLegFullRollExtraction",
                                                      "LeftArmFullRollExtraction", "RightArmFullRollExtraction"};

// The first animation layer of the scene's first animation stack; null when either is missing.
FbxAnimLayer* FirstLayerOfFirstStack(const std::vector<FbxObject*>& members)
{
    // Only the first stack in member order counts. When it has no layer the search ends with null
    // instead of going on to a second stack, so a weight is never animated from a stack other than
    // the first.
    for (FbxObject* object : members) {
        if (!object->Is<FbxAnimStack>())
            continue;
        for (int32_t i = 0, n = object->SourceObjectCount(); i < n; ++i) {
            FbxObject* source = object->SourceObjectAt(i);
            if (source && source->Is<FbxAnimLayer>())
                return static_cast<FbxAnimLayer*>(source);
        }
        return nullptr;
    }
    return nullptr;
}

// The properties through which a constraint of that type names what it drives; nothing when
// the object's class is not the one of its type.
struct ConstraintLinks {
    // Compared with GetConstraintType(); a row applies only when the class matches as well.
    int32_t type;
    const FbxClassId* classId;
    // Property names as FindProperty expects them. Most types need one, and null fills the unused
    // second place, which ReverseConstraintLinks skips.
    const char* names[2];
};
const ConstraintLinks kConstraintLinks[] = {
    {FbxConstraint::ePosition, &FbxConstraintPosition::ClassId, {"Constrained Object", nullptr}},
    {FbxConstraint::eRotation, &FbxConstraintRotation::ClassId, {"Constrained Object", nullptr}},
    {FbxConstraint::eScale, &FbxConstraintScale::ClassId, {"Constrained Object", nullptr}},
    {FbxConstraint::eParent, &FbxConstraintParent::ClassId, {"Constrained object (Child)", nullptr}},
    {FbxConstraint::eSingleChainIK, &FbxConstraintSingleChainIK::ClassId, {"First Joint", "End Joint"}},
    {FbxConstraint::eAim, &FbxConstraintAim::ClassId, {"Constrained Object", nullptr}},
};

} // namespace

// The colon in the needle means that a roll name counts only behind a prefix:
// "Hero:LeafLeftArmRoll3" matches, plain "LeafLeftArmRoll3" does not. The search is for a
// substring, so text after the roll name does not prevent a match.
bool HasLeafRollName(const char* name)
{
    if (!name)
        return false;
    for (int32_t i = 0; i < kLeafRollNameCount; ++i) {
        std::string needle = ":";
        needle += LeafRollName(i);
        if (std::strstr(name, needle.c_str()))
            return true;
    }
    return false;
}

// ---- Recording -----------------------------------------------------------------------------

void Fbx6FileWriter::KeepOutOfWrite(FbxObject* object)
{
    if (!object)
        return;
    // The whole flag word is saved, not just the savable bit, and it must be read before the next
    // line changes it. An object may be recorded more than once; the later record then holds the
    // already cleared bit, which is why RestoreScene goes backwards.
    savedFlags_.push_back({object, object->GetAllFlags()});
    object->SetFlags(FbxObjectFlagSavable, false);
}

void Fbx6FileWriter::RenameForWrite(FbxObject* object, const FbxText& name)
{
    // Both names are recorded because the call below overwrites both. The object must not be null
    // and has to outlive the record, which keeps only its pointer.
    renamed_.push_back({object, FbxText(object->Name()), FbxText(object->InitialName())});
    object->SetNameAndInitialName(name.CStr());
}

// ---- Shape weights -------------------------------------------------------------------------

void Fbx6FileWriter::AddShapeWeightProperties(FbxScene* scene)
{
    // For each named target shape, the geometry gets a number property of the shape's name that
    // carries the channel's deform percent and a copy of its curve. The scene's list is read to
    // the end before the first curve is made, so the walk does not depend on what creating objects
    // does to that list.
    std::vector<FbxObject*> members;
    std::vector<FbxGeometry*> geometries;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object)
            continue;
        members.push_back(object);
        if (object->Is<FbxGeometry>())
            geometries.push_back(static_cast<FbxGeometry*>(object));
    }
    // Only this one layer's animation is carried over to the weights. With no layer the properties
    // still get their static value.
    FbxAnimLayer* layer = FirstLayerOfFirstStack(members);
    for (FbxGeometry* geometry : geometries) {
        for (int32_t d = 0, dn = geometry->GetDeformerCount(FbxBlendShape::kDeformerType); d < dn; ++d) {
            auto* blendShape = static_cast<FbxBlendShape*>(geometry->GetDeformer(d, FbxBlendShape::kDeformerType, nullptr));
            for (int32_t c = 0, cn = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; c < cn; ++c) {
                FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
                FbxShape* shape = FbxSingleTargetShape(channel);
                // The property takes the shape's name, so a channel without a single target shape,
                // or whose shape is unnamed, has nothing to be written under.
                if (!shape || !*shape->Name())
                    continue;
                FbxPropertyRef p = geometry->FindProperty(shape->Name(), true);
                // Decides the undoing later: a property found here gets its old value back, one
                // made here is destroyed.
                const bool existed = p.IsValid();
                if (!existed && geometry->AddShapeProperty(shape->Name()))
                    p = geometry->FindProperty(shape->Name(), true);
                if (!p.IsValid())
                    continue;
                // Recorded before the value changes, and by name, because the property is looked
                // up afresh when restoring. If two channels of one geometry share the shape name
                // "Smile" with weights 30 and 70, the first record says "made here" and the second
                // "existed, 30". Undone backwards, the value returns to 30 and then the property
                // goes.
                shapeWeights_.push_back({geometry, p.GetHierarchicalName(), existed, existed ? p.GetDouble() : 0.0});
                const FbxPropertyRef percent(channel->deformPercent);
                (void)p.SetDouble(percent.GetDouble());
                // A property of the caller's keeps its own animation.
                FbxAnimCurveNode* from = layer ? percent.GetCurveNode(layer, false) : nullptr;
                FbxAnimCurve* curve = from ? from->GetCurve(0) : nullptr;
                // A null layer has already made the curve null, so the second test never runs
                // without a layer. When two channels share a name, the first one's curve node also
                // stops the second here.
                if (!curve || p.GetCurveNode(layer, false))
                    continue;
                FbxAnimCurveNode* node = p.GetCurveNode(layer, true);
                if (!node)
                    continue;
                // Noted at once, so that the node is disposed of even if the curve below cannot be
                // made.
                createdObjects_.push_back(node);
                (void)node->SetChannelValue(0, percent.GetDouble());
                // The keys are copied into a curve of its own rather than sharing the channel's
                // curve. It can therefore be disposed of after the write without touching the
                // caller's animation.
                FbxAnimCurve* copy = FbxAnimCurve::CreateAndConnect(scene, curve->Name());
                if (!copy)
                    continue;
                createdObjects_.push_back(copy);
                copy->CopyFrom(*curve);
                (void)node->ConnectToChannel(copy, 0);
            }
        }
    }
}

// After the curve nodes and curves made for the weights are gone.
void Fbx6FileWriter::RemoveShapeWeightProperties()
{
    // Newest first, because a later record may hold a value that an earlier record of the same
    // property wrote. Going forwards would destroy the property before the later record finds it.
    for (auto it = shapeWeights_.rbegin(); it != shapeWeights_.rend(); ++it) {
        FbxPropertyRef p = it->geometry->FindPropertyHierarchical(it->name.CStr());
        if (!p.IsValid())
            continue;
        if (it->existed)
            (void)p.SetDouble(it->value);
        else
            (void)p.Destroy();
    }
    shapeWeights_.clear();
}

// ---- Objects left out ----------------------------------------------------------------------

// An FK effector marker whose nodes carry leaf roll names has no counterpart in FBX 6.
void Fbx6FileWriter::KeepOutLeafRollMarkers(const std::vector<FbxObject*>& members)
{
    // Judged node by node: a matching node is left out even when its marker stays. With two nodes
    // of which one matches, that node goes and the marker is written; with both matching, all
    // three are left out.
    for (FbxObject* object : members) {
        if (!object->Is<FbxMarker>() || static_cast<FbxMarker*>(object)->GetType() != FbxMarker::eEffectorFK)
            continue;
        auto* marker = static_cast<FbxMarker*>(object);
        const int32_t nodes = marker->GetNodeCount();
        int32_t keptOut = 0;
        for (int32_t i = 0; i < nodes; ++i) {
            FbxNode* node = marker->GetNode(i);
            if (node && HasLeafRollName(node->Name())) {
                KeepOutOfWrite(node);
                ++keptOut;
            }
        }
        // Without the test for nodes, a marker that has none would pass as 0 == 0 and be left out.
        if (nodes > 0 && keptOut == nodes)
            KeepOutOfWrite(marker);
    }
}

// Cached effects have no FBX 6 record; a cache that serves nothing but them (and its scene)
// goes with them.
void Fbx6FileWriter::KeepOutCaches(const std::vector<FbxObject*>& members)
{
    for (FbxObject* object : members)
        if (object->Is<FbxCachedEffect>())
            KeepOutOfWrite(object);
    for (FbxObject* object : members) {
        if (!object->Is<FbxCache>())
            continue;
        // Destinations are counted, and the one that is not an effect is taken to be the scene.
        // Two effects and the scene give 3 == 2 + 1, so the cache is left out; one more user makes
        // 4, and the cache is written.
        const int32_t destinations = object->DestinationObjectCount();
        int32_t effects = 0;
        for (int32_t i = 0; i < destinations; ++i) {
            FbxObject* destination = object->DestinationObjectAt(i);
            if (destination && destination->Is<FbxCachedEffect>())
                ++effects;
        }
        // A cache no cached effect uses is written like any other.
        if (effects > 0 && destinations == effects + 1)
            KeepOutOfWrite(object);
    }
}

// ---- Names ---------------------------------------------------------------------------------

// FBX 6 names objects instead of numbering them: unnamed node attributes, deformers and
// clusters take a name after their node for the write.
void Fbx6FileWriter::NameUnnamedObjects(FbxScene* scene)
{
    // Counts named attributes too, so the number is the place among the scene's node attributes.
    // If the third one is unnamed and has no node, it becomes "NodeAttribute 2".
    int32_t attributeIndex = 0;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxNodeAttribute>())
            continue;
        const int32_t index = attributeIndex++;
        if (*object->Name())
            continue;
        // An attribute shared by several nodes takes the name of the first.
        FbxNode* node = static_cast<FbxNodeAttribute*>(object)->GetNode(0);
        FbxText name;
        if (node) {
            name = node->Name();
        } else {
            name = "NodeAttribute ";
            name.AppendInt(index);
        }
        RenameForWrite(object, name);
    }
    // Objects that have a name are passed over, so what the caller named is not touched here. Node
    // attributes were dealt with above; this pass covers deformers and sub-deformers.
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || *object->Name())
            continue;
        if (object->Is<FbxDeformer>()) {
            // The geometry it deforms; the scene holding the deformer comes first among its
            // destinations.
            FbxObject* target = nullptr;
            // Stops at the first node attribute, so a deformer with several is named after the
            // first one's node.
            for (int32_t k = 0, m = object->DestinationObjectCount(); k < m && !target; ++k) {
                FbxObject* destination = object->DestinationObjectAt(k);
                if (destination && destination->Is<FbxNodeAttribute>())
                    target = destination;
            }
            FbxNode* node = target ? static_cast<FbxNodeAttribute*>(target)->GetNode(0) : nullptr;
            // With no node to borrow a name from, the deformer stays unnamed and nothing is
            // recorded.
            if (!node)
                continue;
            const int32_t type = static_cast<FbxDeformer*>(object)->GetDeformerType();
            // On a node called "Body", type 1 gives "Skin Body" and type 3 "VertexCache Body". The
            // other types get just the leading space, " Body", which still makes the name
            // non-empty.
            FbxText name(type == 1 ? "Skin " : (type == 3 ? "VertexCache " : " "));
            name.AppendCString(node->Name());
            RenameForWrite(object, name);
        } else if (object->Is<FbxSubDeformer>()) {
            // The link is the first node among the sources. Clusters that share a link get the
            // same name here, for example "Cluster Arm" twice; EncodeNamesForWrite runs later and
            // deals with names that clash.
            FbxNode* link = nullptr;
            for (int32_t k = 0, m = object->SourceObjectCount(); k < m && !link; ++k) {
                FbxObject* source = object->SourceObjectAt(k);
                if (source && source->Is<FbxNode>())
                    link = static_cast<FbxNode*>(source);
            }
            if (!link)
                continue;
            FbxText name("Cluster ");
            name.AppendCString(link->Name());
            RenameForWrite(object, name);
        }
    }
}

// Objects are referred to by name: two of one kind sharing a name, or a node called "Scene" like
// the root, would connect to the wrong object. The suffixes the reader takes off again are
// added for the write only.
void Fbx6FileWriter::EncodeNamesForWrite(FbxScene* scene, const std::vector<FbxObject*>& members)
{
    // The strategy renames objects itself, without going through RenameForWrite, so the names have
    // to be copied beforehand and compared afterwards.
    std::vector<RenamedObject> before;
    before.reserve(members.size());
    for (FbxObject* object : members)
        before.push_back({object, FbxText(object->Name()), FbxText(object->InitialName())});
    Fbx6RenamingStrategy strategy;
    if (!strategy.EncodeScene(scene))
        return;
    // Only objects whose name really changed are recorded. One that NameUnnamedObjects has already
    // named gets a second record holding that made-up name, so undoing backwards leads from the
    // encoded name to the made-up one and then to the empty one.
    for (RenamedObject& entry : before)
        if (!(entry.name == entry.object->Name()))
            renamed_.push_back(std::move(entry));
}

// ---- Lights --------------------------------------------------------------------------------

// FBX 6 knows a light's cone angles as "HotSpot" and "Cone angle", animated like the angles. A
// property that exists already gets its value back after the write instead of being removed,
// and keeps its own animation.
void Fbx6FileWriter::AddLegacyLightAngles(FbxObject* light, const std::vector<FbxAnimLayer*>& layers)
{
    static constexpr std::pair<const char*, const char*> kAngles[] = {{"HotSpot", "InnerAngle"},
                                                                      {"Cone angle", "OuterAngle"}};
    for (const auto& [name, from] : kAngles) {
        const FbxPropertyRef source = light->FindProperty(from);
        bool existed = false;
        // Returns the property whether it was there or had to be made; existed tells which, and
        // the record below depends on it.
        const FbxPropertyRef target =
            FbxPropertyRef::CreateOnObject(light, FbxBuiltinDataType(FbxDataTypeIndex::Number), name, "", true, &existed);
        if (!target.IsValid())
            continue;
        // Recorded before the source is checked, so a property made here is removed again even
        // when the light has no angle to copy. For a new property the value and inherit type are
        // just zeros that the restoring does not read.
        legacyAngles_.push_back(
            {light, name, existed, existed ? target.GetDouble() : 0.0, existed ? target.GetValueInheritType() : 0});
        if (!existed)
            target.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        if (!source.IsValid())
            continue;
        target.SetDouble(source.GetDouble());
        // Each layer is handled by itself: one where the target already has a curve node is
        // skipped, while the others still get theirs. Unlike the shape weights, this covers the
        // layers of all stacks among the members.
        for (FbxAnimLayer* layer : layers) {
            FbxAnimCurveNode* curves = source.GetCurveNode(layer, false);
            if (!curves || target.GetCurveNode(layer, false))
                continue;
            FbxAnimCurveNode* shared = target.CreateCurveNode(layer);
            if (!shared)
                continue;
            createdObjects_.push_back(shared);
            // The angle's own curves are connected here, not copies, so only the curve node goes
            // into createdObjects_. Disposing of the curves as well would take the caller's
            // animation away. The smaller channel count keeps c valid on both nodes.
            for (int32_t c = 0, cn = std::min(curves->GetChannelCount(), shared->GetChannelCount()); c < cn; ++c)
                for (int32_t k = 0, kn = curves->GetCurveCount(c); k < kn; ++k)
                    (void)shared->ConnectToChannel(curves->GetCurve(c, k), c);
        }
    }
}

// ---- Constraints ---------------------------------------------------------------------------

void Fbx6FileWriter::ReverseConstraintLinks(const std::vector<FbxObject*>& members)
{
    // Collected first and relinked in a second pass, so no link changes while constraints are
    // still being searched for their properties.
    std::vector<FbxPropertyRef> collected;
    for (FbxObject* object : members) {
        if (!object->Is<FbxConstraint>())
            continue;
        const int32_t type = static_cast<FbxConstraint*>(object)->GetConstraintType();
        for (const ConstraintLinks& row : kConstraintLinks) {
            // Both must agree, so an object whose type value belongs to another class is left with
            // its links as they are.
            if (row.type != type || !object->RuntimeIsA(*row.classId))
                continue;
            for (const char* name : row.names) {
                FbxPropertyRef p = name ? object->FindProperty(name) : FbxPropertyRef();
                if (p.IsValid())
                    collected.push_back(p);
            }
        }
    }
    for (const FbxPropertyRef& p : collected) {
        // Only the first source is turned round. A property that drives nothing has no link to
        // reverse and gets no record.
        FbxObject* target = p.SourceObjectAtUnfiltered(0);
        if (!target)
            continue;
        // Before this, the driven object is a source of the property; afterwards it is the
        // property's only destination. The old destinations are copied to the record first,
        // because unlinking while reading them by index would shift the ones that follow.
        ReversedLink link{p.GetOwner(), p.GetHierarchicalName(), target, {}, {}, p.GetValueInheritType()};
        for (int32_t i = 0, n = p.DestinationObjectCountUnfiltered(); i < n; ++i)
            if (FbxObject* destination = p.DestinationObjectAtUnfiltered(i))
                link.destinations.push_back(destination);
        for (int32_t i = 0, n = p.DestinationPropertyCount(); i < n; ++i)
            link.destinationProperties.push_back(p.DestinationPropertyAt(i));
        (void)p.UnlinkSource(target);
        for (FbxObject* destination : link.destinations)
            (void)p.UnlinkDestination(destination);
        for (const FbxPropertyRef& destination : link.destinationProperties)
            (void)p.UnlinkDestinationProperty(destination);
        (void)p.LinkDestination(target);
        // Moved only after the loops above have finished reading its lists.
        reversedLinks_.push_back(std::move(link));
    }
}

void Fbx6FileWriter::RestoreConstraintLinks()
{
    // Mirrors ReverseConstraintLinks: the driven object comes off as destination, the old
    // destinations go back, and then it becomes a source again. The inherit type is set last, so
    // that it holds whatever the relinking does to it.
    for (auto it = reversedLinks_.rbegin(); it != reversedLinks_.rend(); ++it) {
        FbxPropertyRef p = it->constraint->FindPropertyHierarchical(it->property.CStr());
        if (!p.IsValid())
            continue;
        (void)p.UnlinkDestination(it->object);
        for (FbxObject* destination : it->destinations)
            (void)p.LinkDestination(destination);
        for (const FbxPropertyRef& destination : it->destinationProperties)
            if (destination.IsValid())
                (void)p.LinkDestinationProperty(destination);
        (void)p.LinkSource(it->object);
        (void)p.SetValueInheritType(it->inheritType);
    }
    reversedLinks_.clear();
}

// ---- Hidden properties ---------------------------------------------------------------------

void Fbx6FileWriter::HideUnsupportedProperties(FbxScene* scene, int32_t version)
{
    const FbxPropertyType& compound = FbxBuiltinDataType(FbxDataTypeIndex::Compound);
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object)
            continue;
        for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
            // Both tests depend on the version: compounds are hidden below 200900, and the type
            // codes below may replace that answer. For version 200900 codes 1 to 8 are still
            // hidden, but 13 and 21 to 23 are not; for 201000 no property is hidden for its type.
            bool hidden = p.GetDataType() == compound && version < 200900;
            const int32_t code = static_cast<int32_t>(p.GetDataType().GetTypeCode());
            if (code >= 1 && code <= 8)
                hidden = version < 201000;
            else if (code == 13 || (code >= 21 && code <= 23))
                hidden = version < 200900;
            if (hidden)
                hiddenProperties_.Hide(object, p);
        }
        // These go by name and whatever the version, on top of the type rules above. A property
        // may be missing or already hidden by type when it reaches Hide.
        if (object->Is<FbxNode>()) {
            hiddenProperties_.Hide(object, object->FindProperty("Visibility Inheritance"));
        } else if (object->Is<FbxVideo>()) {
            for (const char* name : {"ImageSequence", "ImageSequenceOffset"})
                hiddenProperties_.Hide(object, object->FindProperty(name));
        } else if (object->Is<FbxLight>()) {
            // InnerAngle and OuterAngle can go because AddLegacyLightAngles has already copied
            // them to "HotSpot" and "Cone angle". PrepareScene must keep that order.
            for (const char* name : {"InnerAngle", "OuterAngle", "AreaLightShape", "LeftBarnDoor", "RightBarnDoor",
                                     "TopBarnDoor", "BottomBarnDoor", "EnableBarnDoor"})
                hiddenProperties_.Hide(object, object->FindProperty(name));
        }
    }
    // Recorded like the rest, so that a marker the caller hid stays hidden.
    if (FbxGlobalSettings* settings = scene->GlobalSettings()) {
        hiddenProperties_.Hide(settings, settings->FindProperty("CurrentTimeMarker"));
        FbxPropertyRef markers = settings->FindProperty("TimeMarker");
        hiddenProperties_.Hide(settings, markers);
        // The children are hidden one by one along with their parent, but only the first level is
        // walked. If "TimeMarker" is missing, the loop starts with an invalid reference and does
        // nothing.
        for (FbxPropertyRef child = markers.IsValid() ? markers.FirstChild() : FbxPropertyRef(); child.IsValid();
             child = child.NextSibling())
            hiddenProperties_.Hide(settings, child);
    }
}

void Fbx6FileWriter::HideCharacterProperties(FbxObject* character)
{
    auto hide = [&](const std::string& name) { hiddenProperties_.Hide(character, character->FindProperty(name.c_str())); };
    for (const char* limb : kRollLimbs) {
        // Three properties for each limb, for example "LeftArmRollEx", "LeftArmRollExLink" and
        // "LeftArmRollExMode".
        const std::string roll = std::string(limb) + "RollEx";
        hide(roll);
        hide(roll + "Link");
        hide(roll + "Mode");
    }
    for (const char* name : kHiddenCharacterProperties)
        hide(name);
    // The 40 leaf names each come with a "Link" and a "Mode", which makes 120 lookups for each
    // character.
    for (int32_t i = 0; i < kLeafRollNameCount; ++i) {
        const std::string leaf = LeafRollName(i);
        hide(leaf);
        hide(leaf + "Link");
        hide(leaf + "Mode");
    }
    for (const char* name : kHiddenFullRollExtractions)
        hide(name);
}

// ---- Materials -----------------------------------------------------------------------------

void Fbx6FileWriter::ConvertMaterialsToLayers(FbxScene* scene)
{
    materialLayers_.Convert(scene);
}

void Fbx6FileWriter::RestoreMaterials()
{
    materialLayers_.Restore();
}

void Fbx6FileWriter::SaveBeforeMaterialPasses(FbxScene* scene, MaterialPassState& state)
{
    // Geometries are treated in one of two ways. On those with a node, direct material elements
    // have their indexes copied; on those without one, the material and channel elements are taken
    // off the layers. The caller's state holds both for RestoreAfterMaterialPasses.
    for (int32_t g = 0, gn = scene->GeometryCount(); g < gn; ++g) {
        FbxGeometry* geometry = scene->GeometryAt(g);
        if (!geometry)
            continue;
        const bool loose = geometry->GetNodeCount() == 0;
        for (int32_t l = 0, ln = geometry->GetLayerCount(); l < ln; ++l) {
            Layer* layer = geometry->GetLayer(l);
            if (!layer)
                continue;
            if (!loose) {
                LayerElement* element = layer->GetMaterialElement();
                if (!element || element->GetReferenceMode() != LayerElement::Direct)
                    continue;
                // An element without an index array is still recorded, with an empty list, so that
                // its reference mode is put back.
                MaterialPassState::Direct saved{element, {}};
                if (FbxLayerDataArray* indexes = element->GetIndexArray()) {
                    // A negative count is raised to 0 before the cast, which would otherwise turn
                    // it into a huge size.
                    saved.indexes.resize(size_t(std::max(0, indexes->GetCount())));
                    for (size_t k = 0; k < saved.indexes.size(); ++k)
                        (void)indexes->GetAt(int32_t(k), &saved.indexes[k], FbxValueType::Integer);
                }
                state.direct.push_back(std::move(saved));
                continue;
            }
            auto take = [&](int32_t kind) {
                if (LayerElement* element = layer->GetLayerElementOfType(kind, false)) {
                    // The pointer kept here is what goes back into the layer, so the element must
                    // stay alive and the state must be kept until the restoring. An empty slot
                    // gets no record.
                    state.loose.push_back({geometry, l, kind, element});
                    layer->SetLayerElementOfType(nullptr, kind, false);
                }
            };
            take(LayerKind::Material);
            for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
                take(channel);
        }
    }
}

void Fbx6FileWriter::RestoreAfterMaterialPasses(const MaterialPassState& state)
{
    // The layer is looked up again by its index, so the passes in between must not reorder the
    // layers of these geometries.
    for (const MaterialPassState::Loose& item : state.loose)
        if (Layer* layer = item.geometry->GetLayer(item.layer))
            layer->SetLayerElementOfType(item.element, item.kind, false);
    for (const MaterialPassState::Direct& item : state.direct) {
        // The mode goes back first and then the indexes as they were copied, overwriting what the
        // passes left in the array.
        item.element->SetReferenceMode(LayerElement::Direct);
        if (FbxLayerDataArray* indexes = item.element->GetIndexArray())
            (void)indexes->AssignRaw(item.indexes.data(), int32_t(item.indexes.size()));
    }
}

namespace {

bool IsShading(const FbxObject* object)
{
    // Takes null, so callers can hand over SourceObjectAt results unchecked.
    return object && (object->Is<FbxSurfaceMaterial>() || object->Is<FbxTexture>());
}

} // namespace

void Fbx6FileWriter::SaveNodeShading(const std::vector<FbxObject*>& members)
{
    nodeShading_.clear();
    for (FbxObject* object : members) {
        if (!object->Is<FbxNode>())
            continue;
        NodeShading saved{object, {}};
        for (int32_t i = 0, n = object->SourceObjectCount(); i < n; ++i)
            if (FbxObject* source = object->SourceObjectAt(i); IsShading(source))
                saved.sources.push_back(source);
        // A node with no material or texture is recorded too, with an empty list. Otherwise what
        // the write connects to it would not be recognised as new.
        nodeShading_.push_back(std::move(saved));
    }
}

// The materials and textures connected to nodes for the write are taken off again.
void Fbx6FileWriter::RestoreNodeShading()
{
    for (const NodeShading& saved : nodeShading_) {
        // Gathered first and unlinked afterwards, because taking a source off during the walk
        // would shift the indexes. Sources that are neither material nor texture are left alone.
        std::vector<FbxObject*> added;
        for (int32_t i = 0, n = saved.node->SourceObjectCount(); i < n; ++i) {
            FbxObject* source = saved.node->SourceObjectAt(i);
            if (IsShading(source) && std::find(saved.sources.begin(), saved.sources.end(), source) == saved.sources.end())
                added.push_back(source);
        }
        for (FbxObject* source : added)
            (void)saved.node->RootProperty().UnlinkSource(source);
    }
    nodeShading_.clear();
}

// ---- Preparation and restoring -------------------------------------------------------------

void Fbx6FileWriter::PrepareScene(FbxScene* scene)
{
    if (!scene)
        return;
    // Comes before the members are listed and before the shapes and channels are kept out, since
    // it reads the weights from them.
    AddShapeWeightProperties(scene);
    // One snapshot for most of the steps below. Objects made later, such as the curve nodes of the
    // light angles, are not in it and need separate handling.
    std::vector<FbxObject*> members;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        if (FbxObject* object = scene->SourceObjectAt(i))
            members.push_back(object);
    }
    auto ofClass = [&](const FbxClassId& classId, auto&& f) {
        for (FbxObject* object : members) {
            if (object->RuntimeIsA(classId))
                f(object);
        }
    };
    for (const FbxClassId* id : {&FbxBlendShape::ClassId, &FbxBlendShapeChannel::ClassId, &FbxShape::ClassId,
                                 &FbxLine::ClassId, &FbxProceduralTexture::ClassId})
        ofClass(*id, [&](FbxObject* o) { KeepOutOfWrite(o); });
    // A second preparation before the restoring keeps the first record. Saving again would count
    // materials already connected for the write as the caller's own, and they would stay on the
    // nodes.
    if (nodeShading_.empty())
        SaveNodeShading(members);
    KeepOutLeafRollMarkers(members);
    KeepOutCaches(members);
    NameUnnamedObjects(scene);
    std::vector<FbxAnimLayer*> layers;
    ofClass(FbxAnimLayer::ClassId, [&](FbxObject* o) { layers.push_back(static_cast<FbxAnimLayer*>(o)); });
    ofClass(FbxLight::ClassId, [&](FbxObject* o) {
        FbxPropertyRef lightType = o->FindProperty("LightType");
        // Type 3 is written as 0 and the light noted. A second preparation sees 0 and does not
        // note it again, so changedLights_ holds only lights that really were of type 3.
        if (lightType.IsValid() && lightType.GetInteger() == 3) {
            lightType.SetInteger(0);
            changedLights_.push_back(o);
        }
        // Runs for lights of every type, after the type change, and with all layers among the
        // members.
        AddLegacyLightAngles(o, layers);
    });
    ReverseConstraintLinks(members);
    // Before the material conversion, which keeps the layers it finds.
    polygonGroups_.Add(scene);
    layerAlphas_.Set(scene);
    // Only the versions known by name; "FBX200900v7" and the like keep both as they are.
    const int32_t version = FbxFileVersionFromName(GetExportVersion().CStr());
    // Outside this range neither the version rules nor the material conversion apply. The steps
    // after it, for characters, animation objects and names, run for any version.
    if (version > 0 && version <= 201000) {
        HideUnsupportedProperties(scene, version);
        // A second preparation before the restoring finds the materials moved already.
        if (!materialLayers_.IsConverted())
            ConvertMaterialsToLayers(scene);
    }
    // FBX 6 characters hold their rolls inverted and carry no "Version".
    ofClass(FbxCharacter::ClassId, [&](FbxObject* o) {
        HideCharacterProperties(o);
        auto* character = static_cast<FbxCharacter*>(o);
        // Noted only when the conversion reports a change, so a character that it left alone is
        // not converted back.
        if (character->ConvertForLegacyWrite(0))
            legacyCharacters_.push_back(character);
    });
    // Control set plugs lose only the 40 plain leaf names, without the "Link" and "Mode" that
    // characters have.
    ofClass(FbxControlSetPlug::ClassId, [&](FbxObject* o) {
        for (int32_t i = 0; i < kLeafRollNameCount; ++i)
            hiddenProperties_.Hide(o, o->FindProperty(LeafRollName(i).c_str()));
    });
    // FBX 6 carries animation in takes, not as objects.
    for (const FbxClassId* id : {&FbxAnimStack::ClassId, &FbxAnimLayer::ClassId, &FbxAnimCurveNode::ClassId,
                                 &FbxAnimCurve::ClassId, &FbxAudioLayer::ClassId, &FbxAudio::ClassId}) {
        ofClass(*id, [&](FbxObject* o) { KeepOutOfWrite(o); });
        // Curve nodes and curves made above for the write are not members yet.
        for (FbxObject* made : createdObjects_)
            if (made->RuntimeIsA(*id) && std::find(members.begin(), members.end(), made) == members.end())
                KeepOutOfWrite(made);
    }
    // Last, so that the steps above work with unencoded names: the search for leaf roll names and
    // the names borrowed from nodes would otherwise meet added suffixes. It also has to follow
    // NameUnnamedObjects, whose made-up names can clash.
    EncodeNamesForWrite(scene, members);
}

// Works from the writer's records alone and does not use the scene passed in. The recorded objects
// must still exist when it runs. Flags come first because some of the records belong to objects
// made for the write, and those are disposed of further down.
void Fbx6FileWriter::RestoreScene(FbxScene*)
{
    // Latest first, so an object kept out twice gets its first saved word back.
    for (auto it = savedFlags_.rbegin(); it != savedFlags_.rend(); ++it)
        it->object->SetAllFlags(it->flags);
    // Each list is emptied once it is undone, so a second call does not apply old values to a
    // scene that has changed since.
    savedFlags_.clear();
    // While every curve the conversion touched still stands.
    for (FbxObject* character : legacyCharacters_)
        static_cast<FbxCharacter*>(character)->RestoreAfterLegacyWrite();
    legacyCharacters_.clear();
    for (FbxObject* light : changedLights_) {
        FbxPropertyRef lightType = light->FindProperty("LightType");
        // 3 can be written without a saved value, because only lights of that type were noted.
        if (lightType.IsValid())
            lightType.SetInteger(3);
    }
    changedLights_.clear();
    // Before the objects made for the write go: the version rules saw them too.
    hiddenProperties_.RestoreAll();
    // Newest first, so a copied curve goes before the curve node it is connected to.
    for (auto it = createdObjects_.rbegin(); it != createdObjects_.rend(); ++it)
        (*it)->Dispose();
    createdObjects_.clear();
    // After the curve nodes made for them are gone; shared curves stay with their angle.
    for (auto it = legacyAngles_.rbegin(); it != legacyAngles_.rend(); ++it) {
        FbxPropertyRef p = it->light->FindProperty(it->name);
        if (!p.IsValid())
            continue;
        // The inherit type is put back with the value. A property made for the write is destroyed
        // whole, so nothing else about it needs restoring.
        if (it->existed) {
            p.SetDouble(it->value);
            p.SetValueInheritType(it->inheritType);
        } else {
            p.Destroy();
        }
    }
    legacyAngles_.clear();
    // The conversion came after the polygon groups and layer alphas were added, so it is undone
    // before them. Node shading follows, once the materials are back in place.
    RestoreMaterials();
    polygonGroups_.Remove();
    layerAlphas_.Restore();
    RestoreNodeShading();
    RemoveShapeWeightProperties();
    RestoreConstraintLinks();
    // Backwards, since an object may have two records: one from being given a name and one from
    // the encoding. Going forwards would leave it with the made-up name instead of its own.
    for (auto it = renamed_.rbegin(); it != renamed_.rend(); ++it) {
        // This call sets both names to the initial one, and Rename then puts the current name
        // back. In the other order the current name would be overwritten wherever the two differ.
        it->object->SetNameAndInitialName(it->initialName.CStr());
        it->object->Rename(it->name.CStr());
    }
    renamed_.clear();
}
