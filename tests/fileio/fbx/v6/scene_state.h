/*
 * Turns the live state of a document into text by walking it through its accessors and streaming
 * what they return. SceneStatePicture goes through the document's source objects in index order,
 * writes each with its connections and properties, then adds what its class calls for. Geometries
 * go to SceneStateLayers, which appends to the same stream, while nested documents recurse and
 * return their own string. Layer elements are written with their memory address, so pictures are
 * meant to be compared within one process and for the same live document.
 */
#pragma once
// A text picture of everything a caller can see of a document: every member (nested documents
// too) with its position, class, names and flag word; its object connections in order; every
// property with flags, value, limits, inheritance and its object and property links; the layer
// slots of geometries (element identity, material lists); animation keys; character versions.
// Two equal pictures taken before and after an operation mean the operation left the document
// as it was.

#include "object/property_ref.h"
#include "scene/animation/anim_curve.h"
#include "scene/deformation/character.h"
#include "scene/document.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"

#include <sstream>
#include <string>

inline void SceneStateLayers(std::ostringstream& out, FbxLayerContainer* geometry)
{
    out << "  layers " << geometry->GetLayerCount() << "\n";
    // An empty slot writes nothing, so an element that appears or vanishes shows up as a line
    // gained or lost.
    auto element = [&](int32_t l, const char* what, int32_t kind, LayerElement* e) {
        if (!e)
            return;
        // The address is the element's identity: one swapped for another with the same name and
        // modes still changes the picture.
        out << "  layer " << l << " " << what << kind << " @" << static_cast<const void*>(e) << " " << e->GetName()
            << " map=" << e->GetMappingMode() << " ref=" << e->GetReferenceMode();
        if (FbxLayerDataArray* direct = e->GetDirectArray())
            out << " direct=" << direct->GetCount();
        if (FbxLayerDataArray* index = e->GetIndexArray())
            out << " index=" << index->GetCount();
        if (kind == LayerKind::Material) {
            FbxLayerDataArray* direct = e->GetDirectArray();
            for (int32_t k = 0, n = direct ? direct->GetCount() : 0; k < n; ++k) {
                // Reset for each entry, so a material from the previous entry can't carry over. A
                // null entry prints "-" and keeps its place, as in " [A] [-] [B]".
                FbxObject* material = nullptr;
                direct->GetAt(k, &material, FbxValueType::Reference);
                out << " [" << (material ? material->Name() : "-") << "]";
            }
        }
        out << "\n";
    };
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        Layer* layer = geometry->GetLayer(l);
        for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind)
            element(l, "kind", kind, layer->GetLayerElementOfType(kind, false));
        // Each channel is asked for twice: the last argument picks the texture element (false) or
        // the UV element (true).
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            element(l, "texture", channel, layer->GetLayerElementOfType(channel, false));
            element(l, "uv", channel, layer->GetLayerElementOfType(channel, true));
        }
    }
}

inline std::string SceneStatePicture(FbxDocument* document, int depth = 0)
{
    std::ostringstream out;
    // 17 significant digits tell any two different doubles apart; at the default 6, 1.0000001 and
    // 1 would both print as "1".
    out.precision(17);
    out << "document " << document->Name() << "\n";
    for (int32_t i = 0; i < document->SourceObjectCount(); ++i) {
        FbxObject* o = document->SourceObjectAt(i);
        // A null member is skipped but still uses up its index, so a null at 1 gives "#0" followed
        // by "#2".
        if (!o)
            continue;
        out << "#" << i << " " << o->RuntimeClassId().GetName() << " '" << o->Name() << "' / '" << o->InitialName()
            << "' flags=" << o->GetAllFlags() << "\n";
        for (int32_t k = 0; k < o->SourceObjectCount(); ++k)
            out << "  <- " << o->SourceObjectAt(k)->Name() << "\n";
        for (int32_t k = 0; k < o->DestinationObjectCount(); ++k)
            out << "  -> " << o->DestinationObjectAt(k)->Name() << "\n";
        for (FbxPropertyRef p = o->FirstProperty(); p.IsValid(); p = o->NextProperty(p)) {
            out << "  " << p.GetHierarchicalName().CStr() << " : " << p.GetDataType().GetName() << " f=" << p.GetFlags()
                << " inherit=" << p.GetValueInheritType() << " v=" << p.GetString().CStr();
            // Numbers are repeated at the stream's precision, so the comparison doesn't depend on
            // how GetString formats them.
            if (p.GetValueType() == FbxValueType::Number)
                out << " (" << p.GetDouble() << ")";
            // Two digits, minimum first: "lim=10" means a minimum and no maximum.
            out << " lim=" << p.HasMinLimit() << p.HasMaxLimit();
            if (p.HasMinLimit())
                out << " min=" << p.GetMinLimit();
            if (p.HasMaxLimit())
                out << " max=" << p.GetMaxLimit();
            // Single arrows are links to objects, double arrows links to properties; "<" marks
            // sources and ">" destinations.
            for (int32_t k = 0; k < p.SourceObjectCountUnfiltered(); ++k)
                out << " <-" << p.SourceObjectAtUnfiltered(k)->Name();
            for (int32_t k = 0; k < p.DestinationObjectCountUnfiltered(); ++k)
                out << " ->" << p.DestinationObjectAtUnfiltered(k)->Name();
            for (int32_t k = 0; k < p.SourcePropertyCount(); ++k)
                out << " <=" << p.SourcePropertyAt(k).GetHierarchicalName().CStr();
            for (int32_t k = 0; k < p.DestinationPropertyCount(); ++k)
                out << " =>" << p.DestinationPropertyAt(k).GetHierarchicalName().CStr();
            out << "\n";
        }
        if (o->Is<FbxLayerContainer>())
            SceneStateLayers(out, static_cast<FbxLayerContainer*>(o));
        if (o->Is<FbxAnimCurve>()) {
            auto* curve = static_cast<FbxAnimCurve*>(o);
            // Times are written as raw tick counts, so no rounding can hide a moved key.
            for (int32_t k = 0; k < curve->KeyGetCount(); ++k)
                out << "  key " << curve->KeyGetTime(k).Get() << " " << curve->KeyGetValue(k) << "\n";
        }
        if (o->Is<FbxCharacter>())
            out << "  version " << static_cast<FbxCharacter*>(o)->GetVersion() << "\n";
        // A document that lists itself is not entered again, and the depth limit ends longer
        // cycles: the outermost call has depth 0 and depth 8 no longer recurses, giving nine
        // levels at most.
        if (o->Is<FbxDocument>() && o != document && depth < 8)
            out << SceneStatePicture(static_cast<FbxDocument*>(o), depth + 1);
    }
    return out.str();
}
