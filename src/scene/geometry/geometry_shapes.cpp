// FbxGeometry: blend-shape targets, channel percentages, the blend-shape part of ApplyPivot and
// the shape-naming passes of the oldest file format.

#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>

namespace {

void Fail(FbxReturnStatus* status, int32_t code, const char* message)
{
    // The status is optional in the public methods, and the null test here and in Succeed lets
    // them pass it on unchecked. The message goes through "%s", so a percent sign in it is not
    // read as a format.
    if (!status)
        return;
    if (message)
        status->SetFormatted(code, "%s", message);
    else
        status->SetCode(code); // the code's own message

}

void Succeed(FbxReturnStatus* status)
{
    if (status)
        status->Clear();
}

// The index-th blend-shape deformer of the geometry (connection order), or null.
FbxBlendShape* BlendShapeAt(const FbxGeometry& geometry, int32_t index)
{
    if (index < 0)
        return nullptr;
    // Only blend shapes raise seen, because the type test comes before seen++. With the sources
    // other, A, other, B, where A and B are blend shapes, index 1 gives B.
    for (int32_t i = 0, seen = 0; i < geometry.SourceObjectCount(); ++i) {
        FbxObject* o = geometry.SourceObjectAt(i);
        if (o && o->Is<FbxBlendShape>() && seen++ == index)
            return static_cast<FbxBlendShape*>(o);
    }
    return nullptr;
}

FbxBlendShapeChannel* ChannelAt(const FbxGeometry& geometry, int32_t blendShapeIndex, int32_t channelIndex)
{
    // The indexed methods below go through this look-up, so a missing blend shape and a missing
    // channel look the same to them: null.
    FbxBlendShape* blendShape = BlendShapeAt(geometry, blendShapeIndex);
    return blendShape ? blendShape->GetBlendShapeChannel(channelIndex) : nullptr;
}

// Every target shape, numbered as the legacy passes number them.
void CollectShapes(const FbxGeometry& geometry, FbxDynArray<FbxShape*>& shapes)
{
    // Shapes are numbered by blend shape, then channel, then target. If the first blend shape has
    // channels with 2 and 3 targets, they get 0 to 1 and 2 to 4, and the next blend shape starts
    // at 5. Null targets take no number; a shape listed twice takes two.
    for (int32_t b = 0; FbxBlendShape* blendShape = BlendShapeAt(geometry, b); ++b)
        for (int32_t c = 0, nc = blendShape->GetBlendShapeChannelCount(); c < nc; ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            for (int32_t t = 0, nt = channel ? channel->GetTargetShapeCount() : 0; t < nt; ++t)
                if (FbxShape* shape = channel->GetTargetShape(t))
                    shapes.Add(shape);
        }
}

// The first layer of the scene's stack of that name, or null.
FbxAnimLayer* FirstLayerOfStack(FbxScene* scene, const char* stackName)
{
    if (!scene || !stackName)
        return nullptr;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (!o || !o->Is<FbxAnimStack>() || std::strcmp(o->Name(), stackName) != 0)
            continue;
        for (int32_t j = 0; j < o->SourceObjectCount(); ++j) {
            FbxObject* layer = o->SourceObjectAt(j);
            if (layer && layer->Is<FbxAnimLayer>())
                return static_cast<FbxAnimLayer*>(layer);
        }
        // The first stack of that name decides: if it has no layer the answer is null, and later
        // stacks of the same name are not tried.
        return nullptr;
    }
    return nullptr;
}

constexpr char kShapeSuffix[] = " (Shape)";

// name without trailing white space, with " (Shape)" unless it ends so already.
FbxText LongShapeName(const char* name)
{
    size_t length = name ? std::strlen(name) : 0;
    // Besides the space, the range from tab to carriage return is trimmed. Trimming comes before
    // the suffix test, so "Smile (Shape) " ends as "Smile (Shape)" and does not get a second
    // suffix.
    while (length > 0 && (name[length - 1] == ' ' || (name[length - 1] >= '\t' && name[length - 1] <= '\r')))
        --length;
    FbxText out;
    out.AssignCStringN(name ? name : "", length);
    const size_t suffix = sizeof kShapeSuffix - 1;
    // The length is tested first because both sizes are unsigned and the subtraction would wrap
    // for a short name. The suffix has 8 characters, so "Smile (Shape)" with 13 is compared from
    // position 5.
    if (length < suffix || std::strcmp(out.CStr() + length - suffix, kShapeSuffix) != 0)
        out.AppendCString(kShapeSuffix);
    return out;
}

// "Shape 01" for shape number 0: the number k + 1 with two digits at least.
FbxText NumberedShapeName(int32_t shapeNumber, bool withSuffix)
{
    FbxText out("Shape ");
    // Number 8 gives "Shape 09", 9 gives "Shape 10" and 99 gives "Shape 100".
    if (shapeNumber + 1 < 10)
        out.AppendChar('0');
    out.AppendInt(shapeNumber + 1);
    if (withSuffix)
        out.AppendCString(kShapeSuffix);
    return out;
}

// The property a shape's animation lives on: the geometry's property of the shape's name, or
// else its channel's "DeformPercent".
FbxPropertyRef ShapeTargetProperty(const FbxGeometry& geometry, const FbxShape& shape)
{
    // The look-up uses the shape's present name, so a rename can change its result; the passes
    // below call it before they rename the shape.
    FbxPropertyRef property = geometry.FindProperty(shape.Name(), true);
    if (property.IsValid())
        return property;
    FbxBlendShapeChannel* channel = shape.GetBlendShapeChannel();
    return channel ? FbxPropertyRef(channel->deformPercent) : FbxPropertyRef();
}

bool SetAt(FbxDynArray<FbxText>& list, int32_t index, const FbxText& value)
{
    // Growing to index + 1 can leave entries before it unset. Those stay empty, and
    // RestoreLegacyShapeNames takes an empty name as the sign of a skipped shape.
    if (index >= list.GetCount() && !list.Resize(index + 1))
        return false;
    list[index] = value;
    return true;
}

} // namespace

// --- Targets -----------------------------------------------------------------------------------

bool FbxGeometry::AddShape(int32_t blendShapeIndex, int32_t channelIndex, FbxShape* shape, double percent,
                           FbxReturnStatus* status)
{
    if (!shape) {
        Fail(status, FbxReturnStatus::InvalidParameter, nullptr);
        return false;
    }
    FbxBlendShapeChannel* channel = ChannelAt(*this, blendShapeIndex, channelIndex);
    if (!channel) {
        Fail(status, FbxReturnStatus::IndexOutOfRange, "Index out of range");
        return false;
    }
    // The status covers the look-up alone. If the channel refuses the shape, just the return value
    // tells.
    Succeed(status);
    return channel->AddTargetShape(shape, percent);
}

void FbxGeometry::ClearShape()
{
    // Walks backwards because each unlink moves the later sources down by one, and a forward walk
    // would step over the next one. The blend shapes are unlinked here, not disposed.
    for (int32_t i = SourceObjectCount() - 1; i >= 0; --i) {
        FbxObject* o = SourceObjectAt(i);
        if (o && o->Is<FbxBlendShape>())
            RootProperty().UnlinkSource(o);
    }
}

int32_t FbxGeometry::GetShapeCount() const
{
    // Counts targets, not distinct shapes: a shape that is a target of two channels counts twice.
    int32_t count = 0;
    for (int32_t b = 0; FbxBlendShape* blendShape = BlendShapeAt(*this, b); ++b)
        for (int32_t c = 0, nc = blendShape->GetBlendShapeChannelCount(); c < nc; ++c)
            if (FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c))
                count += channel->GetTargetShapeCount();
    return count;
}

int32_t FbxGeometry::GetShapeCount(int32_t blendShapeIndex, int32_t channelIndex, FbxReturnStatus* status) const
{
    FbxBlendShapeChannel* channel = ChannelAt(*this, blendShapeIndex, channelIndex);
    if (!channel) {
        Fail(status, FbxReturnStatus::IndexOutOfRange, "Index out of range");
        // -1 marks a missing channel, as 0 is a valid answer for a channel without targets.
        return -1;
    }
    Succeed(status);
    return channel->GetTargetShapeCount();
}

FbxShape* FbxGeometry::GetShape(int32_t blendShapeIndex, int32_t channelIndex, int32_t shapeIndex,
                                FbxReturnStatus* status)
{
    FbxBlendShapeChannel* channel = ChannelAt(*this, blendShapeIndex, channelIndex);
    // A wrong blend shape, channel or target index ends in the same error, so the status does not
    // tell which one was wrong.
    FbxShape* shape = channel ? channel->GetTargetShape(shapeIndex) : nullptr;
    if (!shape) {
        Fail(status, FbxReturnStatus::IndexOutOfRange, "Index out of range");
        return nullptr;
    }
    Succeed(status);
    return shape;
}

const FbxShape* FbxGeometry::GetShape(int32_t blendShapeIndex, int32_t channelIndex, int32_t shapeIndex,
                                      FbxReturnStatus* status) const
{
    // The const_cast is there to share the look-up above; the shape is handed back as const.
    return const_cast<FbxGeometry*>(this)->GetShape(blendShapeIndex, channelIndex, shapeIndex, status);
}

FbxAnimCurve* FbxGeometry::GetShapeChannel(int32_t blendShapeIndex, int32_t channelIndex, FbxAnimLayer* layer,
                                           bool create, FbxReturnStatus* status)
{
    // The layer is checked before the indexes, so when both are wrong the status names the layer.
    if (!layer) {
        Fail(status, FbxReturnStatus::UnknownError, "Invalid animation layer");
        return nullptr;
    }
    FbxBlendShapeChannel* channel = ChannelAt(*this, blendShapeIndex, channelIndex);
    if (!channel) {
        Fail(status, FbxReturnStatus::IndexOutOfRange, "Index out of range");
        return nullptr;
    }
    Succeed(status);
    const FbxPropertyRef percent(channel->deformPercent);
    // With create false, a channel that is not animated on this layer gives null while the status
    // stays clear. That is how a caller tells it from a wrong index.
    FbxAnimCurveNode* node = percent.GetCurveNode(layer, create);
    // The node's own name: the legacy naming passes may have renamed it.
    return node ? percent.GetCurve(layer, node->Name(), nullptr, create) : nullptr;
}

void FbxGeometry::SetShapeChannelPercent(int32_t blendShapeIndex, int32_t channelIndex, double value)
{
    SetChannelPercent(ChannelAt(*this, blendShapeIndex, channelIndex), value);
}

double FbxGeometry::GetShapeChannelPercent(int32_t blendShapeIndex, int32_t channelIndex) const
{
    return GetChannelPercent(ChannelAt(*this, blendShapeIndex, channelIndex));
}

void FbxGeometry::SetChannelPercent(FbxBlendShapeChannel* channel, double value)
{
    if (channel)
        channel->deformPercent.Set(value);
}

double FbxGeometry::GetChannelPercent(const FbxBlendShapeChannel* channel) const
{
    // 0.0 stands for a missing channel as well as for a real percentage of zero.
    return channel ? channel->deformPercent.Get() : 0.0;
}

// --- Pivot ---------------------------------------------------------------------------------------

void FbxGeometry::ApplyPivotToShapes(const FbxAffineMatrix44& pivot)
{
    FbxDynArray<FbxShape*> shapes;
    CollectShapes(*this, shapes);
    const int32_t pointCount = GetControlPointsCount();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        FbxShape* shape = shapes[i];
        // A shape reached twice (shared or listed twice) moves once.
        bool seen = false;
        // Compares with the shapes before this one by address. Without the test a shape under two
        // channels would have the pivot applied twice.
        for (int32_t j = 0; j < i && !seen; ++j)
            seen = shapes[j] == shape;
        if (seen)
            continue;
        // Full shapes hold one point per control point; sparse shapes one per listed index.
        const int32_t count = shape->GetControlPointsCount();
        const int32_t indexCount = shape->GetControlPointIndicesCount();
        // For a geometry of 100 points, a shape with 100 points moves, and so does one with 12
        // points and 12 indices. One with 50 points and no indices fits neither form and is left
        // as it is.
        if (count != pointCount && !(indexCount > 0 && count == indexCount))
            continue;
        FbxVec4* points = shape->GetControlPoints();
        for (int32_t p = 0; p < count; ++p)
            points[p] = pivot.TransformPoint(points[p]);
    }
}

// --- Legacy shape names --------------------------------------------------------------------------

const char* FbxGeometry::GetLegacyShapeName(int32_t shapeNumber, LegacyShapeName which) const
{
    const FbxDynArray<FbxText>& list = which == LegacyShapeName::Own     ? legacyOwnNames_
                                       : which == LegacyShapeName::Short ? legacyShortNames_
                                                                         : legacyLongNames_;
    // The pointer leads into the stored list, so it must not be kept past ClearLegacyShapeNames or
    // another Prepare pass. An unknown number gives an empty string, not null.
    return shapeNumber >= 0 && shapeNumber < list.GetCount() ? list[shapeNumber].CStr() : "";
}

void FbxGeometry::ClearLegacyShapeNames()
{
    // PrepareLegacyShapeNames reuses kept names by shape number. Names left over from an earlier
    // run would go to whichever shape has that number now.
    legacyOwnNames_.ArrayFree();
    legacyShortNames_.ArrayFree();
    legacyLongNames_.ArrayFree();
}

// Gives the shapes their short names and their curve nodes on the stack's first layer the shapes'
// own names, and keeps all three names for RestoreLegacyShapeNames. The shape numbers must stay
// the same between the two calls, because the names are matched by number alone.
void FbxGeometry::PrepareLegacyShapeNames(const char* stackName)
{
    FbxNode* node = GetNode(0);
    if (!node || !stackName || !*stackName)
        return;
    FbxAnimLayer* layer = FirstLayerOfStack(node->GetScene(), stackName);
    const bool mesh = GetAttributeType() == FbxAttributeMesh;
    FbxDynArray<FbxShape*> shapes;
    CollectShapes(*this, shapes);
    for (int32_t k = 0; k < shapes.GetCount(); ++k) {
        FbxShape* shape = shapes[k];
        // A later stack finds the shape renamed already: its own name is the one kept.
        const bool kept = k < legacyOwnNames_.GetCount() && !legacyOwnNames_[k].IsEmpty();
        const FbxText own = kept ? legacyOwnNames_[k] : shape->NameAsText();
        // On a later stack the shape already carries its short name, so the property is sought by
        // the kept name first.
        FbxPropertyRef property = kept ? FindProperty(own.CStr(), true) : FbxPropertyRef();
        if (!property.IsValid())
            property = ShapeTargetProperty(*this, *shape);
        if (!property.IsValid())
            continue;
        // For the third shape, named "Smile", a mesh gets "Smile" and "Smile (Shape)"; any other
        // geometry gets "Shape 03" and "Shape 03 (Shape)".
        const FbxText shortName = mesh ? own : NumberedShapeName(k, false);
        const FbxText longName = mesh ? LongShapeName(own.CStr()) : NumberedShapeName(k, true);
        // The names are stored before anything is renamed. If a list cannot grow, the pass ends
        // with this shape still under its present name.
        if (!SetAt(legacyOwnNames_, k, own) || !SetAt(legacyShortNames_, k, shortName) ||
            !SetAt(legacyLongNames_, k, longName))
            return;
        shape->Rename(shortName.CStr());
        if (FbxAnimCurveNode* curveNode = property.GetCurveNode(layer))
            curveNode->Rename(own.CStr());
    }
}

void FbxGeometry::RestoreLegacyShapeNames(const char* stackName)
{
    FbxNode* node = GetNode(0);
    if (!node || !stackName || !*stackName)
        return;
    FbxAnimLayer* layer = FirstLayerOfStack(node->GetScene(), stackName);
    FbxDynArray<FbxShape*> shapes;
    CollectShapes(*this, shapes);
    // Bounded by all three lists, since SetAt grows them one after the other and a failed growth
    // can leave them with different lengths.
    for (int32_t k = 0; k < shapes.GetCount() && k < legacyOwnNames_.GetCount() &&
                        k < legacyShortNames_.GetCount() && k < legacyLongNames_.GetCount();
         ++k) {
        FbxShape* shape = shapes[k];
        const FbxText& own = legacyOwnNames_[k];
        if (own.IsEmpty())
            continue; // skipped by Prepare
        // The property Prepare used: the one of the kept name, which the short name no longer finds.
        FbxPropertyRef property = FindProperty(own.CStr(), true);
        // This fallback still needs the shape's short name, so it comes before the rename below.
        if (!property.IsValid())
            property = ShapeTargetProperty(*this, *shape);
        // Every renamed shape gets its name back, animated or not.
        shape->Rename(own.CStr());
        // The curve node does not go back to its earlier name but takes the long one, such as
        // "Smile (Shape)". GetShapeChannel therefore asks the node for its name.
        if (FbxAnimCurveNode* curveNode = property.GetCurveNode(layer))
            curveNode->Rename(legacyLongNames_[k].CStr());
    }
}

// Moves curves from a property with a legacy long name to the property with the shape's present
// name, on one layer. For the first shape "Smile" the old property is "Smile (Shape)" or, failing
// that, "Shape 01 (Shape)". Meshes are left out.
void FbxGeometry::MergeLegacyShapeAnimation(FbxAnimLayer* layer)
{
    if (!GetNode(0) || !layer || GetAttributeType() == FbxAttributeMesh)
        return;
    FbxDynArray<FbxShape*> shapes;
    CollectShapes(*this, shapes);
    for (int32_t k = 0; k < shapes.GetCount(); ++k) {
        const FbxText name = shapes[k]->NameAsText();
        FbxPropertyRef property = FindProperty(name.CStr(), true);
        FbxAnimCurveNode* target = property.GetCurveNode(layer);
        if (!target)
            continue;
        FbxPropertyRef old = FindProperty(LongShapeName(name.CStr()).CStr(), true);
        if (!old.IsValid())
            old = FindProperty(NumberedShapeName(k, true).CStr(), true);
        // A shape whose name already ends in the suffix has a long name equal to its own, so both
        // look-ups give the same property and there is nothing to move.
        if (!old.IsValid() || old == property)
            continue;
        FbxAnimCurveNode* oldNode = old.GetCurveNode(layer);
        // Curves move from channel c to channel c, so both nodes must have the same number of
        // channels.
        if (!oldNode || oldNode == target || oldNode->GetChannelCount() != target->GetChannelCount())
            continue;
        // Curve 0 is asked for again each time because disconnecting it brings the next one to the
        // front. A refusal ends the loop for that channel, and the next channel is still tried.
        for (int32_t c = 0; c < oldNode->GetChannelCount(); ++c)
            while (FbxAnimCurve* curve = oldNode->GetCurve(c, 0)) {
                // Joined to the new channel first, so a refusal never leaves the curve on neither.
                if (!target->ConnectToChannel(curve, c) || !oldNode->DisconnectFromChannel(curve, c))
                    break;
            }
        oldNode->Dispose();
    }
}
