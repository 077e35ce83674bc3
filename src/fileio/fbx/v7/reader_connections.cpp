// The "Connections" section: "C" records naming objects (and properties) by file id.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/v7/record_names.h"
#include "manager/status.h"
#include "scene/document.h"
#include "scene/node/node.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <cstring>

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

// Whether linking child under parent would close a loop in the node tree.
bool WouldMakeCycle(const FbxNode* child, const FbxNode* parent)
{
    for (const FbxNode* n = parent; n; n = n->GetParent())
        if (n == child)
            return true;
    return false;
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
                if (bothNodes && WouldMakeCycle(static_cast<FbxNode*>(source), static_cast<FbxNode*>(destination))) {
                    Warn("Connection that would make a cycle in the node tree refused");
                } else if (!target.IsLinkedSource(source)) {
                    target.LinkSource(source, 0);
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
