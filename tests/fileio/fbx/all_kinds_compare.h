#pragma once
// Comparison of the two writes of a write -> read -> write test of the FBX 5 and FBX 6 formats,
// whose records name objects instead of numbering them: object blocks and connections may come
// in another order after a read, so both are sorted; and the object kinds of the scene before
// and after the read, class by class.

#include "fileio/fbx/v7/writer_fixture.h"
#include "object/class_id.h"
#include "object/property_ref.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/kfcurve.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/scene.h"
#include "scene/shading/layered_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace allkinds {

// The records with every block directly below one of the sections sorted by its header, and
// runs of top-level records of one of the names in topLevel (FBX 5's models) sorted alike.
inline Dump SortedBlocks(const Dump& dump, const std::set<std::string>& sections,
                         const std::set<std::string>& topLevel = {})
{
    Dump out;
    std::vector<Dump> blocks;
    std::string section;
    auto flush = [&]() {
        std::stable_sort(blocks.begin(), blocks.end(), [](const Dump& a, const Dump& b) {
            return a[0].path + " " + a[0].values < b[0].path + " " + b[0].values;
        });
        for (const Dump& block : blocks)
            out.insert(out.end(), block.begin(), block.end());
        blocks.clear();
    };
    for (const DumpLine& line : dump) {
        const size_t slash = line.path.find('/');
        const std::string top = line.path.substr(0, slash);
        if (topLevel.count(top)) {
            if (section != "<top>") {
                flush();
                section = "<top>";
            }
            if (slash == std::string::npos || blocks.empty())
                blocks.emplace_back();
            blocks.back().push_back(line);
            continue;
        }
        if (top != section) {
            flush();
            section = sections.count(top) ? top : std::string();
        }
        if (section.empty() || slash == std::string::npos) {
            flush();
            out.push_back(line);
            continue;
        }
        // A record of the section's own level opens a block; deeper ones belong to it.
        if (line.path.find('/', slash + 1) == std::string::npos || blocks.empty())
            blocks.emplace_back();
        blocks.back().push_back(line);
    }
    flush();
    return out;
}

// Known differences between the two writes: records at or below path whose values hold values
// (a block below one of the sorted sections goes whole when its header matches), for the
// versions listed (all when null). Each says why.
struct KnownDifference {
    const char* path;
    const char* values;
    const char* versions; // space-separated version names, or null for all
    const char* why;
};

inline bool Applies(const KnownDifference& k, const DumpLine& line, const std::string& version)
{
    if (k.versions && (" " + std::string(k.versions) + " ").find(" " + version + " ") == std::string::npos)
        return false;
    return line.path.rfind(k.path, 0) == 0 && line.values.find(k.values) != std::string::npos;
}

// The dump without the known differences: a matching block header takes its block along.
inline Dump WithoutKnown(const Dump& dump, const std::vector<KnownDifference>& known, const std::string& version)
{
    Dump out;
    std::string droppedBlock;
    for (const DumpLine& line : dump) {
        if (!droppedBlock.empty() && line.path.rfind(droppedBlock + "/", 0) == 0)
            continue;
        droppedBlock.clear();
        bool drop = false;
        for (const KnownDifference& k : known)
            drop = drop || Applies(k, line, version);
        if (drop) {
            droppedBlock = line.path;
            continue;
        }
        out.push_back(line);
    }
    return out;
}

// Key records of legacy channels as a read gives them back: a key's weight towards the next key
// is dropped when that key has an automatic tangent ("a w1 w2 <time> <value> U a" becomes
// "r w1 <time> <value> U a"), as legacy key records read.
inline Dump WithLegacyKeyWeights(const Dump& dump)
{
    Dump out = dump;
    for (DumpLine& line : out) {
        if (line.path.size() < 4 || line.path.compare(line.path.size() - 4, 4, "/Key") != 0)
            continue;
        std::vector<std::string> tokens;
        for (size_t at = 0; at <= line.values.size();) {
            const size_t space = std::min(line.values.find(' ', at), line.values.size());
            tokens.push_back(line.values.substr(at, space - at));
            at = space + 1;
        }
        for (size_t i = 1; i + 6 < tokens.size(); ++i) {
            if (tokens[i] == "a" && tokens[i - 1] != "U" && tokens[i + 5] == "U" && tokens[i + 6] == "a") {
                tokens[i] = "r";
                tokens.erase(tokens.begin() + std::ptrdiff_t(i) + 2);
            }
        }
        std::string values;
        for (size_t i = 0; i < tokens.size(); ++i)
            values += (i ? " " : "") + tokens[i];
        line.values = values;
    }
    return out;
}

// Objects of the scene by class name.
inline std::map<std::string, int> KindCounts(FbxScene* scene)
{
    std::map<std::string, int> out;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i))
            ++out[o->RuntimeClassId().GetName()];
    return out;
}

// "kind: written -> read" for every kind whose count differs, one per line.
inline std::string KindDifferences(const std::map<std::string, int>& written, const std::map<std::string, int>& read)
{
    std::string out;
    std::set<std::string> kinds;
    for (const auto& [kind, count] : written)
        kinds.insert(kind);
    for (const auto& [kind, count] : read)
        kinds.insert(kind);
    for (const std::string& kind : kinds) {
        const int a = written.count(kind) ? written.at(kind) : 0;
        const int b = read.count(kind) ? read.at(kind) : 0;
        if (a != b)
            out += kind + ": " + std::to_string(a) + " -> " + std::to_string(b) + "\n";
    }
    return out;
}

// Walks both dumps side by side: a record missing on one side is reported once and the walk goes
// on after it, so one fault does not hide the others. Without lookAhead, records on the same path
// are always paired, however their values differ.
inline void ExpectSameRecords(const Dump& a, const Dump& b, bool lookAhead = true)
{
    size_t i = 0, j = 0;
    int reported = 0;
    while ((i < a.size() || j < b.size()) && reported < 40) {
        // The same path with other values is a changed record, unless one side's record comes a
        // little later on the other side (a record missing between equal neighbours).
        auto later = [](const Dump& in, size_t from, const DumpLine& line) {
            for (size_t k = from; k < in.size() && k < from + 64; ++k)
                if (in[k].path == line.path && in[k].values == line.values)
                    return true;
            return false;
        };
        if (i < a.size() && j < b.size() && a[i].path == b[j].path &&
            (!lookAhead || a[i].values == b[j].values || (!later(b, j + 1, a[i]) && !later(a, i + 1, b[j])))) {
            if (a[i].values != b[j].values) {
                ADD_FAILURE() << a[i].path << "\n  first:  " << a[i].values.substr(0, 300)
                              << "\n  second: " << b[j].values.substr(0, 300);
                ++reported;
            }
            ++i, ++j;
            continue;
        }
        size_t skipA = 0, skipB = 0;
        while (i + skipA < a.size() && !(j < b.size() && a[i + skipA].path == b[j].path && a[i + skipA].values == b[j].values))
            ++skipA;
        while (j + skipB < b.size() && !(i < a.size() && b[j + skipB].path == a[i].path && b[j + skipB].values == a[i].values))
            ++skipB;
        if (i < a.size() && (j >= b.size() || skipA <= skipB)) {
            ADD_FAILURE() << "only in the first write: " << a[i].path << " " << a[i].values.substr(0, 300);
            ++reported;
            ++i;
        } else {
            ADD_FAILURE() << "only in the second write: " << b[j].path << " " << b[j].values.substr(0, 300);
            ++reported;
            ++j;
        }
    }
}

// What a caller sees of a read scene, value by value, as records: one block per object (class
// and name), with its properties (type, flags, value), the objects and properties connected to
// it (by class and name), the layer slots of its geometry with every array value, its control
// points and polygons, and its curve keys. Blocks come sorted, so that two reads that hold the
// same objects compare equal whatever order they were made in.
inline std::string ObjectLabel(FbxObject* o)
{
    return o ? std::string(o->RuntimeClassId().GetName()) + " '" + o->Name() + "'" : std::string("-");
}

inline std::string LayerArrayValues(FbxLayerDataArray* a)
{
    std::ostringstream out;
    out.precision(17);
    const int32_t n = a ? a->GetCount() : 0;
    out << n << ":";
    for (int32_t i = 0; i < n; ++i) {
        switch (a->GetValueType()) {
        case FbxValueType::Reference: {
            FbxObject* o = nullptr;
            a->GetAt(i, &o, FbxValueType::Reference);
            out << " " << ObjectLabel(o);
            break;
        }
        case FbxValueType::Bool: out << " " << int(a->ValueAt<bool>(i)); break;
        case FbxValueType::Integer: out << " " << a->ValueAt<int32_t>(i); break;
        case FbxValueType::Number: out << " " << a->ValueAt<double>(i); break;
        case FbxValueType::Vector2: {
            const FbxVec2 v = a->GetVec2At(i);
            out << " (" << v[0] << "," << v[1] << ")";
            break;
        }
        default: {
            const FbxVec4 v = a->GetVec4At(i);
            out << " (" << v[0] << "," << v[1] << "," << v[2] << "," << v[3] << ")";
            break;
        }
        }
    }
    return out.str();
}

inline void PictureLayers(Dump& block, const std::string& path, FbxLayerContainer* geometry)
{
    block.push_back({path + "layers", std::to_string(geometry->GetLayerCount())});
    for (int32_t l = 0; l < geometry->GetLayerCount(); ++l) {
        Layer* layer = geometry->GetLayer(l);
        auto slot = [&](const std::string& what, LayerElement* e) {
            if (!e)
                return;
            std::ostringstream head;
            head << "layer " << l << " " << what;
            block.push_back({path + head.str(), std::string(e->GetName()) + " map=" +
                                                    std::to_string(e->GetMappingMode()) + " ref=" +
                                                    std::to_string(e->GetReferenceMode())});
            if (LayerElementUserData* user = e == layer->GetUserDataElement() ? layer->GetUserDataElement() : nullptr) {
                for (int32_t f = 0; f < user->GetFieldCount(); ++f)
                    block.push_back({path + head.str() + "/field", LayerArrayValues(user->GetFieldArray(f))});
            } else if (FbxLayerDataArray* direct = e->GetDirectArray()) {
                block.push_back({path + head.str() + "/direct", LayerArrayValues(direct)});
            }
            if (FbxLayerDataArray* index = e->GetIndexArray())
                block.push_back({path + head.str() + "/index", LayerArrayValues(index)});
        };
        for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind)
            slot("kind " + std::to_string(kind), layer->GetLayerElementOfType(kind, false));
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            slot("texture " + std::to_string(channel), layer->GetLayerElementOfType(channel, false));
            slot("uv " + std::to_string(channel), layer->GetLayerElementOfType(channel, true));
        }
    }
}

inline Dump ScenePicture(FbxScene* scene)
{
    std::vector<Dump> blocks;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (!o)
            continue;
        const std::string path = ObjectLabel(o) + "/";
        Dump block{{ObjectLabel(o), ""}};
        std::vector<std::string> sources;
        for (int32_t k = 0; k < o->SourceObjectCount(); ++k)
            sources.push_back(ObjectLabel(o->SourceObjectAt(k)));
        // An animation layer's curve nodes come in the order their objects were read.
        if (o->Is<FbxAnimLayer>())
            std::sort(sources.begin(), sources.end());
        for (const std::string& source : sources)
            block.push_back({path + "source", source});
        for (int32_t k = 0; k < o->DestinationObjectCount(); ++k)
            block.push_back({path + "destination", ObjectLabel(o->DestinationObjectAt(k))});
        for (FbxPropertyRef p = o->FirstProperty(); p.IsValid(); p = o->NextProperty(p)) {
            std::ostringstream values;
            values.precision(17);
            values << p.GetDataType().GetName() << " f=" << p.GetFlags() << " v=" << p.GetString().CStr();
            if (p.GetValueType() == FbxValueType::Number)
                values << " (" << p.GetDouble() << ")";
            if (p.HasMinLimit())
                values << " min=" << p.GetMinLimit();
            if (p.HasMaxLimit())
                values << " max=" << p.GetMaxLimit();
            for (int32_t k = 0; k < p.SourceObjectCountUnfiltered(); ++k)
                values << " <-" << ObjectLabel(p.SourceObjectAtUnfiltered(k));
            for (int32_t k = 0; k < p.DestinationObjectCountUnfiltered(); ++k)
                values << " ->" << ObjectLabel(p.DestinationObjectAtUnfiltered(k));
            for (int32_t k = 0; k < p.SourcePropertyCount(); ++k)
                values << " <=" << p.SourcePropertyAt(k).GetHierarchicalName().CStr();
            for (int32_t k = 0; k < p.DestinationPropertyCount(); ++k)
                values << " =>" << p.DestinationPropertyAt(k).GetHierarchicalName().CStr();
            block.push_back({path + "property " + p.GetHierarchicalName().CStr(), values.str()});
        }
        if (o->Is<FbxGeometryBase>()) {
            auto* geometry = static_cast<FbxGeometryBase*>(o);
            std::ostringstream points;
            points.precision(17);
            const FbxVec4* p = geometry->GetControlPoints();
            for (int32_t k = 0; k < geometry->GetControlPointsCount(); ++k)
                points << " (" << p[k][0] << "," << p[k][1] << "," << p[k][2] << "," << p[k][3] << ")";
            block.push_back({path + "points", points.str()});
        }
        if (o->Is<FbxMesh>()) {
            auto* mesh = static_cast<FbxMesh*>(o);
            std::ostringstream polygons;
            const int32_t* vertices = mesh->GetPolygonVertices();
            for (int32_t k = 0; k < mesh->GetPolygonVertexCount(); ++k)
                polygons << " " << vertices[k];
            for (int32_t k = 0; k < mesh->GetPolygonCount(); ++k)
                polygons << " |" << mesh->GetPolygonSize(k) << "g" << mesh->GetPolygonGroup(k);
            block.push_back({path + "polygons", polygons.str()});
        }
        if (o->Is<FbxLayerContainer>())
            PictureLayers(block, path, static_cast<FbxLayerContainer*>(o));
        if (o->Is<FbxAnimCurveKFCurve>()) {
            const KFCurve* k = static_cast<FbxAnimCurveKFCurve*>(o)->GetKFCurve();
            for (int32_t key = 0; k && key < k->GetKeyCount(); ++key) {
                std::ostringstream values;
                values.precision(9);
                values << k->KeyGetTime(key) << " " << k->KeyGetValue(key) << " flags=" << k->KeyGetFlags(key);
                for (int word = 0; word < 4; ++word)
                    values << " " << k->KeyGetDataFloat(key, word);
                block.push_back({path + "key", values.str()});
            }
        }
        blocks.push_back(std::move(block));
    }
    // Objects of one class and name (FBX 5's unnamed attributes) go by their whole text.
    auto text = [](const Dump& block) {
        std::string out;
        for (const DumpLine& line : block)
            out += line.path + "\n" + line.values + "\n";
        return out;
    };
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](const Dump& a, const Dump& b) { return a[0].path != b[0].path ? a[0].path < b[0].path : text(a) < text(b); });
    Dump out;
    for (const Dump& block : blocks)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}


// The textures the material's diffuse channel blends after a read, by name ("<layered name>:
// first, second" or the one texture's name).
inline std::string DiffuseTextures(FbxScene* scene, const char* materialName)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (!o || std::strcmp(o->Name(), materialName) != 0)
            continue;
        FbxObject* source = o->FindProperty("DiffuseColor").SourceObjectAtUnfiltered(0);
        if (!source || !source->Is<FbxLayeredTexture>())
            return source ? source->Name() : "-";
        auto* layered = static_cast<FbxLayeredTexture*>(source);
        std::string out = std::string(layered->Name()) + ":";
        for (int32_t k = 0; k < layered->GetSourceTextureCount(); ++k)
            out += std::string(k ? ", " : " ") + (layered->GetSourceTexture(k) ? layered->GetSourceTexture(k)->Name() : "-");
        return out;
    }
    return "no " + std::string(materialName);
}

} // namespace allkinds
