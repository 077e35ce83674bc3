// The "Connections" section: "C" records naming objects (and properties) by file id.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/holder_forest.h"
#include "fileio/fbx/v7/record_names.h"
#include "manager/status.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "object/value_type.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/document.h"
#include "scene/node/node.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

enum class Kind { OO, OD, PO, OP, PP, EP, Unknown };

Kind ParseKind(const char* text)
{
    static const char* const kKinds[] = {"OO", "OD", "PO", "OP", "PP", "EP"};
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(text, kKinds[i]) == 0)
            return static_cast<Kind>(i);
    return Kind::Unknown;
}

// Whether linking child under parent would close a loop in the node tree: the walk for when the
// forest could not take the nodes.
bool WouldMakeCycle(const FbxNode* child, const FbxNode* parent)
{
    for (const FbxNode* n = parent; n; n = n->GetParent())
        if (n == child)
            return true;
    return false;
}

// Whether the node already hangs under a parent node other than parent.
bool HasOtherParent(const FbxNode* node, const FbxObject* parent)
{
    const FbxNode* current = node->GetParent();
    return current && current != parent;
}

const FbxObject* ContainingDocumentOf(const FbxObject* document) { return document->GetDocument(); }

int32_t ContainingDocumentCount(const FbxObject* object)
{
    const FbxPropertyRef& root = object->RootProperty();
    int32_t count = 0;
    for (int32_t i = 0, n = root.DestinationObjectCountUnfiltered(); i < n; ++i) {
        const FbxObject* holder = root.DestinationObjectAtUnfiltered(i);
        count += holder && holder->Is<FbxDocument>() ? 1 : 0;
    }
    return count;
}

// Whether placing document child inside parent would close a loop of documents: parent is child,
// or lies inside it through some chain of containing documents. A loop has no outermost document,
// so nothing would ever destroy its members. This walk follows every containing document; the
// pass uses it only when the forest cannot answer (a document with several, no memory left).
bool WouldMakeDocumentLoop(const FbxObject* child, const FbxObject* parent)
{
    std::vector<const FbxObject*> pending{parent};
    std::unordered_set<const FbxObject*> seen;
    while (!pending.empty()) {
        const FbxObject* current = pending.back();
        pending.pop_back();
        if (current == child)
            return true;
        if (!seen.insert(current).second)
            continue;
        const FbxPropertyRef& root = current->RootProperty();
        for (int32_t i = 0, n = root.DestinationObjectCountUnfiltered(); i < n; ++i) {
            const FbxObject* holder = root.DestinationObjectAtUnfiltered(i);
            if (holder && holder->Is<FbxDocument>())
                pending.push_back(holder);
        }
    }
    return false;
}

// Other programs connect curve nodes to properties our classes lack (a scaling channel under
// another name, say). Rather than lose the animation, the destination gets a user property of
// that name, shaped like the curve node's channels and holding their values. Other sources, and
// names of a child of a compound ("a|b"), are still dropped.
FbxPropertyRef AddPropertyForCurveNode(FbxObject* destination, FbxObject* source, const char* name)
{
    if (!destination || !source || !source->Is<FbxAnimCurveNode>() || !name || !*name || std::strchr(name, '|'))
        return FbxPropertyRef();
    const auto* node = static_cast<const FbxAnimCurveNode*>(source);
    static const FbxDataTypeIndex kTypes[] = {FbxDataTypeIndex::Number, FbxDataTypeIndex::Vector2,
                                              FbxDataTypeIndex::Vector, FbxDataTypeIndex::Vector4};
    const int32_t channels = node->GetChannelCount();
    if (channels < 1 || channels > 4)
        return FbxPropertyRef();
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(destination, FbxBuiltinDataType(kTypes[channels - 1]), name, "",
                                                      false);
    if (!p.IsValid())
        return p;
    p.ModifyFlag(FbxPropertyFlags::FlagAddedByReader, true);
    p.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
    p.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
    double values[4] = {};
    for (int32_t c = 0; c < channels; ++c)
        values[c] = node->GetChannel(c).GetDouble();
    switch (channels) {
    case 1: p.SetDouble(values[0]); break;
    case 2: p.SetVector2(FbxDouble2{{values[0], values[1]}}); break;
    case 3: p.SetVector3(FbxDouble3{{values[0], values[1], values[2]}}); break;
    default: p.SetVector4(FbxDouble4{{values[0], values[1], values[2], values[3]}}); break;
    }
    return p;
}

// The property a template of the file gives that name, from the destination's own class or a
// related one (a Phong template for a Lambert material): types and values differ between
// classes, so the destination's own comes first, then the others by class name.
FbxPropertyRef TemplatePropertyFor(const FbxTemplateMap& templates, const FbxObject* destination, const char* name)
{
    const FbxClassId cls = destination->RuntimeClassId();
    FbxPropertyRef found;
    const char* foundClass = nullptr;
    for (const auto& pair : templates) {
        const FbxObject* model = pair.value;
        if (!model)
            continue;
        const FbxClassId other = model->RuntimeClassId();
        if (!other.IsA(cls) && !cls.IsA(other))
            continue;
        FbxPropertyRef p = model->FindProperty(name);
        if (!p.IsValid())
            continue;
        if (other == cls)
            return p;
        if (!foundClass || std::strcmp(other.GetName(), foundClass) < 0) {
            found = p;
            foundClass = other.GetName();
        }
    }
    return found;
}

// Some writers connect textures to channels the material's class lacks (a shininess map on a
// Lambert material). The channel is made so the texture stays on it: typed and valued as a
// template of the file gives it, else as a bare object link, which holds no value a reader
// could take for the channel's own.
FbxPropertyRef AddPropertyForTexture(FbxObject* destination, FbxObject* source, const char* name,
                                     const FbxTemplateMap& templates)
{
    if (!destination || !source || !source->Is<FbxTexture>() || !name || !*name || std::strchr(name, '|'))
        return FbxPropertyRef();
    if (const FbxPropertyRef model = TemplatePropertyFor(templates, destination, name); model.IsValid()) {
        FbxPropertyRef p = FbxPropertyRef::CreateCopyOf(destination->RootProperty(), model, false);
        if (p.IsValid()) {
            p.CopyValue(model);
            p.ModifyFlag(FbxPropertyFlags::FlagClassDefined, false);
            p.ModifyFlag(FbxPropertyFlags::FlagAddedByReader, true);
        }
        return p;
    }
    FbxPropertyRef p =
        FbxPropertyRef::CreateOnObject(destination, FbxBuiltinDataType(FbxDataTypeIndex::Object), name, "", false);
    if (p.IsValid()) {
        p.ModifyFlag(FbxPropertyFlags::FlagAddedByReader, true);
        p.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
    }
    return p;
}

} // namespace

bool Fbx7FileReader::ReadConnections(FbxDocument* document)
{
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kConnections))
        return true;
    if (!s->EnterBlock()) {
        s->EndField();
        return true;
    }
    bool reportedUnknown = false;
    auto resolve = [&](int64_t id) -> FbxObject* {
        FbxObject* object = ObjectForId(id);
        if (!object && !reportedUnknown) {
            // Dangling ids are skipped; say so once, without failing the read.
            reportedUnknown = true;
            Warn("Connection to an unknown object id skipped");
        }
        return object;
    };
    HolderForest nodeForest(&HolderForest::ParentNodeOf);
    HolderForest documentForest(&ContainingDocumentOf, &ContainingDocumentCount);
    auto property = [](FbxObject* object, const char* name) {
        return object ? object->FindPropertyHierarchical(name) : FbxPropertyRef();
    };

    while (s->FindField(fbx7::kC)) {
        FbxText kindText(s->ReadStringValue());
        const Kind kind = ParseKind(kindText.CStr());
        FbxObject* source = nullptr;
        FbxObject* destination = nullptr;
        FbxPropertyRef sourceProperty, destinationProperty;
        bool complete = true;
        switch (kind) {
        case Kind::OO:
        case Kind::OD:
            source = resolve(s->ReadInt64Value());
            destination = resolve(s->ReadInt64Value());
            break;
        case Kind::PO: {
            source = resolve(s->ReadInt64Value());
            if (source) {
                FbxText name(s->ReadStringValue());
                sourceProperty = property(source, name.CStr());
                complete = sourceProperty.IsValid();
                destination = resolve(s->ReadInt64Value());
            }
            break;
        }
        case Kind::OP: {
            source = resolve(s->ReadInt64Value());
            destination = resolve(s->ReadInt64Value());
            if (destination) {
                FbxText name(s->ReadStringValue());
                destinationProperty = property(destination, name.CStr());
                if (!destinationProperty.IsValid())
                    destinationProperty = AddPropertyForCurveNode(destination, source, name.CStr());
                if (!destinationProperty.IsValid())
                    destinationProperty = AddPropertyForTexture(destination, source, name.CStr(), impl_->templates);
                complete = destinationProperty.IsValid();
            }
            break;
        }
        case Kind::PP: {
            source = resolve(s->ReadInt64Value());
            if (source) {
                FbxText name(s->ReadStringValue());
                sourceProperty = property(source, name.CStr());
                complete = sourceProperty.IsValid();
                destination = resolve(s->ReadInt64Value());
                if (destination) {
                    FbxText destinationName(s->ReadStringValue());
                    destinationProperty = property(destination, destinationName.CStr());
                    complete = complete && destinationProperty.IsValid();
                }
            }
            break;
        }
        case Kind::EP: {
            source = document;
            destination = resolve(s->ReadInt64Value());
            if (destination) {
                FbxText name(s->ReadStringValue());
                destinationProperty = property(destination, name.CStr());
                complete = destinationProperty.IsValid();
            }
            break;
        }
        case Kind::Unknown:
            complete = false;
            break;
        }

        if (complete && source && destination) {
            if (sourceProperty.IsValid()) {
                const FbxPropertyRef& target =
                    destinationProperty.IsValid() ? destinationProperty : destination->RootProperty();
                if (!target.IsLinkedSourceProperty(sourceProperty))
                    target.LinkSourceProperty(sourceProperty);
            } else if (destinationProperty.IsValid()) {
                if (!destinationProperty.IsLinkedSource(source))
                    destinationProperty.LinkSource(source, 0);
            } else {
                const FbxPropertyRef& target = destination->RootProperty();
                const bool bothNodes = source->Is<FbxNode>() && destination->Is<FbxNode>();
                const bool bothDocuments = source->Is<FbxDocument>() && destination->Is<FbxDocument>();
                HolderForest* forest = bothNodes ? &nodeForest : bothDocuments ? &documentForest : nullptr;
                const int32_t child = forest ? forest->IndexOf(source) : -1;
                const int32_t parent = child >= 0 ? forest->IndexOf(destination) : -1;
                const bool indexed = child >= 0 && parent >= 0;
                if (bothNodes && (indexed ? nodeForest.IsAncestor(child, parent)
                                          : WouldMakeCycle(static_cast<FbxNode*>(source),
                                                           static_cast<FbxNode*>(destination)))) {
                    Warn("Connection that would make a cycle in the node tree refused");
                } else if (bothNodes && HasOtherParent(static_cast<FbxNode*>(source), destination)) {
                    // A node has one parent: a second would make the tree a graph whose walks
                    // meet the node once per path (doubling with each node linked twice).
                    Warn("Connection that would give a node a second parent refused");
                } else if (bothDocuments && source == document) {
                    // The caller's document is not the file's to place: inside a document the
                    // read created, it would be held by something no one destroys.
                    Warn("Connection that would place the document read into inside another refused");
                } else if (bothDocuments && (indexed && !documentForest.Branched()
                                                 ? documentForest.IsAncestor(child, parent)
                                                 : WouldMakeDocumentLoop(source, destination))) {
                    Warn("Connection that would make a loop of documents refused");
                } else if (!target.IsLinkedSource(source)) {
                    if (target.LinkSource(source, 0) && indexed)
                        forest->Update(child, source);
                } else {
                    // One texture may fill several layers, one material several slots.
                    if (destination->Is<FbxLayeredTexture>() && source->Is<FbxTexture>())
                        target.LinkSource(source, 0);
                    if (destination->Is<FbxNode>() && source->Is<FbxSurfaceMaterial>())
                        target.LinkSource(source, 0);
                }
            }
        }
        s->EndField();
    }
    s->LeaveBlock();
    s->EndField();
    return true;
}
