// The "Connections" section: "Connect" records naming their ends by qualified name (and
// property name), with the node-to-attribute moves older files need.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/holder_forest.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "manager/status.h"
#include "object/object.h"
#include "scene/deformation/deformer.h"
#include "scene/document.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/shading/texture.h"
#include "scene/shading/video.h"

#include <cstring>

namespace {

// The order must match kKinds in ParseKind, which casts a table index straight to this type;
// Unknown stays last, outside the table.
enum class Kind { OO, OD, PO, OP, PP, EP, Unknown };

// Compares the text with each table entry and turns the index of the match into the kind: a match
// with kConnectPO at index 2 gives Kind::PO, whose value is 2. A new kind needs its enumerator,
// its table entry at the same position and a higher loop bound.
Kind ParseKind(const FbxText& text)
{
    static const char* const kKinds[] = {fbx6::kConnectOO, fbx6::kConnectOD, fbx6::kConnectPO,
                                         fbx6::kConnectOP, fbx6::kConnectPP, fbx6::kConnectEP};
    for (int i = 0; i < 6; ++i)
        if (text == kKinds[i])
            return static_cast<Kind>(i);
    return Kind::Unknown;
}

// A null attribute answers false, so a node without an attribute can be asked directly.
bool IsLightOrCamera(const FbxNodeAttribute* attribute)
{
    return attribute && (attribute->Is<FbxLight>() || attribute->Is<FbxCamera>());
}

// Whether making child a child node of parent would close a loop in the node tree: the walk for
// when the forest could not take the nodes.
bool WouldMakeNodeCycle(const FbxNode* child, const FbxNode* parent)
{
    // The walk starts at parent itself, so linking a node under itself counts as a loop too. With
    // A under B and B under C, a request to put C under A walks A, B, C and answers true.
    for (const FbxNode* n = parent; n; n = n->GetParent())
        if (n == child)
            return true;
    return false;
}

} // namespace

// Changes destination in place and leaves it alone unless it is a node and the source is of a kind
// that moves. ReadConnections calls this before it looks up a destination property, so that the
// lookup runs on the attribute.
void Fbx6FileReader::RedirectToNodeAttribute(FbxObject* source, FbxObject*& destination)
{
    if (!source || !destination || !destination->Is<FbxNode>())
        return;
    auto* node = static_cast<FbxNode*>(destination);
    // A light's gobo video is connected to its node too.
    FbxNodeAttribute* first = node->GetNodeAttributeCount() > 0 ? node->GetNodeAttributeByIndex(0) : nullptr;
    const bool moves = source->Is<FbxDeformer>() || source->Is<FbxGeometryWeightedMap>() ||
                       (source->Is<FbxTexture>() && IsLightOrCamera(node->GetNodeAttribute())) ||
                       (source->Is<FbxVideo>() && first && first->Is<FbxLight>());
    // For a deformer or weighted map on a node without attributes this stores null, and
    // ReadConnections then skips the connection.
    if (moves)
        destination = first;
}

// Resolves the two ends of each record by name, then links them in one shared step after the
// switch. A missing or empty section is no error, and the result is true on every path; refused
// links show only in the status. Objects must be registered under their qualified names before
// this runs, or their connections are skipped.
bool Fbx6FileReader::ReadConnections(FbxDocument* document)
{
    FbxFieldStream* s = Stream();
    if (!s || !s->FindField(fbx6::kConnections))
        return true;
    if (!s->EnterBlock()) {
        s->EndField();
        return true;
    }
    auto object = [this](const FbxText& name) { return FindObjectByName(name.CStr()); };
    // A null owner gives an empty reference, so the cases below can look up a property without
    // first checking that its object was found.
    auto property = [](FbxObject* owner, const FbxText& name) {
        return owner ? owner->FindPropertyHierarchical(name.CStr()) : FbxPropertyRef();
    };
    // Lives for this one call and answers the ancestor question for node links; it has to be told
    // of each node link made, which the Update below does.
    HolderForest nodeForest(&HolderForest::ParentNodeOf);
    while (s->FindField(fbx6::kConnect)) {
        // Copy every string before the next read of the same record.
        const FbxText kindText(s->ReadStringValue());
        const Kind kind = kindText.Length() <= 31 ? ParseKind(kindText) : Kind::Unknown;
        FbxObject* source = nullptr;
        FbxObject* destination = nullptr;
        FbxPropertyRef sourceProperty, destinationProperty;
        // Cleared when a property the record needs is not found; the record is then skipped and
        // the loop goes on with the next one.
        bool complete = true;
        switch (kind) {
        case Kind::OO:
        case Kind::OD: {
            const FbxText sourceName(s->ReadStringValue());
            const FbxText destinationName(s->ReadStringValue());
            source = object(sourceName);
            destination = object(destinationName);
            RedirectToNodeAttribute(source, destination);
            break;
        }
        // No destination property is named here, so the source property ends up linked to the
        // destination's root property.
        case Kind::PO: {
            const FbxText sourceName(s->ReadStringValue());
            const FbxText sourcePropertyName(s->ReadStringValue());
            const FbxText destinationName(s->ReadStringValue());
            source = object(sourceName);
            sourceProperty = property(source, sourcePropertyName);
            complete = sourceProperty.IsValid();
            destination = object(destinationName);
            break;
        }
        case Kind::OP: {
            const FbxText sourceName(s->ReadStringValue());
            const FbxText destinationName(s->ReadStringValue());
            const FbxText propertyName(s->ReadStringValue());
            source = object(sourceName);
            destination = object(destinationName);
            if (!destination) {
                complete = false;
                break;
            }
            // For these two names complete stays true even when the property is not found; the
            // texture is then linked to the destination object itself.
            if (propertyName == "Background Texture" || propertyName == "Foreground Texture") {
                // A camera's textures: the camera attribute holds them, the node may be named.
                RedirectToNodeAttribute(source, destination);
                destinationProperty = property(destination, propertyName);
            } else {
                destinationProperty = property(destination, propertyName);
                complete = destinationProperty.IsValid();
            }
            break;
        }
        case Kind::PP: {
            const FbxText sourceName(s->ReadStringValue());
            const FbxText sourcePropertyName(s->ReadStringValue());
            const FbxText destinationName(s->ReadStringValue());
            const FbxText destinationPropertyName(s->ReadStringValue());
            source = object(sourceName);
            destination = object(destinationName);
            sourceProperty = property(source, sourcePropertyName);
            destinationProperty = property(destination, destinationPropertyName);
            complete = sourceProperty.IsValid() && destinationProperty.IsValid();
            break;
        }
        // The first name is read only to get past it: the source is the document being read.
        case Kind::EP: {
            (void)s->ReadStringValue();
            const FbxText destinationName(s->ReadStringValue());
            const FbxText propertyName(s->ReadStringValue());
            source = document;
            destination = object(destinationName);
            destinationProperty = property(destination, propertyName);
            complete = destinationProperty.IsValid();
            break;
        }
        case Kind::Unknown:
            complete = false;
            break;
        }

        if (complete && (source || sourceProperty.IsValid()) && destination) {
            // Tested first because PO and PP records set source as well; testing the object first
            // would link the owner instead of its property.
            if (sourceProperty.IsValid()) {
                const FbxPropertyRef& target =
                    destinationProperty.IsValid() ? destinationProperty : destination->RootProperty();
                // A record repeated in the file adds no second link.
                if (!target.IsLinkedSourceProperty(sourceProperty))
                    target.LinkSourceProperty(sourceProperty);
            } else if (destinationProperty.IsValid()) {
                if (!destinationProperty.IsLinkedSource(source))
                    destinationProperty.LinkSource(source, 0);
            } else {
                const FbxPropertyRef& target = destination->RootProperty();
                // A node under its own descendant would leave the tree with no root to reach it
                // from; the loop is refused.
                const bool bothNodes = source->Is<FbxNode>() && destination->Is<FbxNode>();
                // Both indices stay -1 unless both ends are nodes the forest can index; in that
                // case the parent walk decides instead.
                const int32_t child = bothNodes ? nodeForest.IndexOf(source) : -1;
                const int32_t parent = child >= 0 ? nodeForest.IndexOf(destination) : -1;
                const bool indexed = child >= 0 && parent >= 0;
                const bool cycle = bothNodes && (indexed ? nodeForest.IsAncestor(child, parent)
                                                         : WouldMakeNodeCycle(static_cast<FbxNode*>(source),
                                                                              static_cast<FbxNode*>(destination)));
                // Naming the present parent again passes this check and is then dropped as a
                // duplicate: for a node under A, a second record to A changes nothing, while one
                // to B is refused.
                const FbxNode* holder = bothNodes ? static_cast<FbxNode*>(source)->GetParent() : nullptr;
                if (cycle)
                    ReportRefusedConnection("Connection that would make a cycle in the node tree refused");
                else if (holder && holder != destination)
                    // A node has one parent: a second would make the tree a graph whose walks
                    // meet the node once per path (doubling with each node linked twice).
                    ReportRefusedConnection("Connection that would give a node a second parent refused");
                else if (!target.IsLinkedSource(source) && target.LinkSource(source, 0) && indexed)
                    nodeForest.Update(child, source);
            }
        }
        // Reached for unknown and incomplete records too, since each case only breaks out of the
        // switch; the next FindField depends on the record being closed.
        s->EndField();
    }
    s->LeaveBlock();
    s->EndField();
    return true;
}

// The caller carries on with the next record, so later refusals leave no trace once the status
// holds a failure, even one from an earlier section.
void Fbx6FileReader::ReportRefusedConnection(const char* message)
{
    // The first problem is the one reported.
    if (GetStatus().Code() == FbxReturnStatus::Success)
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "%s", message);
}
