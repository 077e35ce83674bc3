#pragma once
// What the FBX 6 and FBX 7 layer writers share: an element record's opening, the walk over the
// elements of one kind with their typed indexes, the UV channels, and the "Layer" records that
// list the elements written. How values go out (value lists or arrays) stays with each format.

#include "object/value_type.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/layer_element.h"

#include <cstdint>
#include <unordered_map>

class FbxFieldStream;
class FbxLayerDataArray;

// Components of the double-based value types (Number 1 to Vector4 4); 0 for any other type.
int32_t LayerDoubleComponents(FbxValueType type);

class LayerRecordWriter {
public:
    LayerRecordWriter(FbxFieldStream& stream, FbxLayerContainer& geometry) : stream_(stream), geometry_(geometry) {}
    virtual ~LayerRecordWriter() = default;

    // How the format writes the values of an element's array into a field of that name: up to
    // components doubles of every entry; the ints (only the first with firstOnly).
    virtual void DoubleField(const char* name, FbxLayerDataArray* array, int32_t components) = 0;
    virtual void IntField(const char* name, FbxLayerDataArray* array, bool firstOnly = false) = 0;
    // The "UserData" record of one user-data field with its values.
    virtual void UserDataValues(FbxLayerDataArray* values) = 0;

    // The elements of one kind in the order of the layers holding it; the typed index is the
    // layer's position among them, so a skipped element leaves a gap. skip(element, typedIndex)
    // leaves an element out; body(element) writes its values.
    template <class Skip, class Body>
    void Elements(int32_t kind, int32_t version, Skip skip, Body body)
    {
        const int32_t n = geometry_.GetLayerCountByType(kind);
        for (int32_t i = 0; i < n; ++i) {
            const Layer* layer = geometry_.GetLayerByType(i, kind);
            LayerElement* element = layer ? layer->GetLayerElementOfType(kind) : nullptr;
            if (!element || skip(*element, i))
                continue;
            Begin(Layer::KindToken(kind), i, version, *element);
            body(*element);
            End();
        }
    }

    // The UV elements of every channel but those in index mode, numbered from 0 per channel.
    void UVElements();
    // The user-data elements: id, then per field its type, name and values, then the index.
    void UserDataElements();

    // Opens the element's record and block: the typed index, then "Version", "Name" and the
    // mapping and reference modes. The typed index is kept for the "Layer" listings.
    void Begin(const char* record, int32_t typedIndex, int32_t version, LayerElement& element);
    void End();

    // One "Layer" record per layer holding any element, listing its elements (textures and UVs
    // by channel) with the typed indexes they were written under.
    void Layers();

protected:
    FbxFieldStream& stream_;
    FbxLayerContainer& geometry_;

private:
    void Listing(const char* type, const LayerElement* element);

    std::unordered_map<const LayerElement*, int32_t> typed_;
};
