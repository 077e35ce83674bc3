/*
 * Manages a layer's element slots, which are addressed by an integer code: kinds 1 to 13 index
 * kinds_ by code minus 1, and channels 14 to 30 index uvs_ and textures_ by code minus 14. The
 * token tables are indexed the same way, so their row order must follow the codes. Slots are bare
 * pointers and one element may stand in several, which is why clearing and measuring work on
 * distinct elements. Assign copies slot by slot, while WriteContent and ReadContent walk the slots
 * in the same fixed order, which makes that order part of the stream format.
 */
#include "scene/geometry/layer.h"

#include "foundation/byte_stream.h"
#include "scene/geometry/layer_container.h"

#include <cstring>

using DT = FbxDataTypeIndex;

// KindToken takes row kind - 1 without comparing the code, so the rows must stay in code order:
// kind 6 reads row 5, the UV row.
const LayerTokenRow LayerKindTokens[LayerKind::KindCount] = {
    {LayerKind::Normal, "LayerElementNormal"},
    {LayerKind::Binormal, "LayerElementBinormal"},
    {LayerKind::Tangent, "LayerElementTangent"},
    {LayerKind::Material, "LayerElementMaterial"},
    {LayerKind::PolygonGroup, "LayerElementPolygonGroup"},
    {LayerKind::UV, "LayerElementUV"},
    {LayerKind::VertexColor, "LayerElementColor"},
    {LayerKind::Smoothing, "LayerElementSmoothing"},
    {LayerKind::VertexCrease, "LayerElementVertexCrease"},
    {LayerKind::EdgeCrease, "LayerElementEdgeCrease"},
    {LayerKind::Hole, "LayerElementHole"},
    {LayerKind::UserData, "LayerElementUserData"},
    {LayerKind::Visibility, "LayerElementVisibility"},
};

// Row 0 serves channel 14 and row 16 serves channel 30; a row out of order would give a channel
// another channel's tokens and, through SetTextureElement, the wrong data type.
const LayerChannelRow LayerChannelTable[LayerKind::ChannelCount] = {
    {LayerKind::Diffuse, DT::Diffuse, "Diffuse", "LayerElementTexture", "LayerElementUV"},
    {LayerKind::DiffuseFactor, DT::DiffuseFactor, "DiffuseFactor", "LayerElementDiffuseFactorTextures",
     "LayerElementDiffuseFactorUV"},
    {LayerKind::Emissive, DT::Emissive, "Emissive", "LayerElementEmissive_Textures", "LayerElementEmissiveUV"},
    {LayerKind::EmissiveFactor, DT::EmissiveFactor, "EmissiveFactor", "LayerElementEmissiveFactorTextures",
     "LayerElementEmissiveFactorUV"},
    {LayerKind::Ambient, DT::Ambient, "Ambient", "LayerElementAmbientTextures", "LayerElementAmbientUV"},
    {LayerKind::AmbientFactor, DT::AmbientFactor, "AmbientFactor", "LayerElementAmbientFactorTextures",
     "LayerElementAmbientFactorUV"},
    {LayerKind::Specular, DT::Specular, "Specular", "LayerElementSpecularTextures", "LayerElementSpecularUV"},
    {LayerKind::SpecularFactor, DT::SpecularFactor, "SpecularFactor", "LayerElementSpecularFactorTextures",
     "LayerElementSpecularFactorUV"},
    {LayerKind::Shininess, DT::Shininess, "Shininess", "LayerElementShininessTextures", "LayerElementShininessUV"},
    {LayerKind::NormalMap, DT::NormalMap, "NormalMap", "LayerElementNormalMapTextures", "LayerElementNormalMapUV"},
    {LayerKind::Bump, DT::Bump, "Bump", "LayerElementBumpTextures", "LayerElementBumpUV"},
    {LayerKind::Transparent, DT::Transparent, "Transparent", "LayerElementTransparentTextures",
     "LayerElementTransparentUV"},
    {LayerKind::TransparencyFactor, DT::TransparencyFactor, "TransparencyFactor",
     "LayerElementTransparencyFactorTextures", "LayerElementTransparencyFactorUV"},
    {LayerKind::Reflection, DT::Reflection, "Reflection", "LayerElementReflectionTextures",
     "LayerElementReflectionUV"},
    {LayerKind::ReflectionFactor, DT::ReflectionFactor, "ReflectionFactor", "LayerElementReflectionFactorTextures",
     "LayerElementReflectionFactorUV"},
    {LayerKind::Displacement, DT::Displacement, "Displacement", "LayerElementDisplacementTextures",
     "LayerElementDisplacementUV"},
    {LayerKind::VectorDisplacement, DT::VectorDisplacement, "VectorDisplacement",
     "LayerElementVectorDisplacementTextures", "LayerElementVectorDisplacementUV"},
};

namespace {

// Equals 47 slot pointers (376 bytes) plus the owner and virtual table pointers (16 bytes) at
// eight bytes each. Being a literal, it does not follow when a slot or field is added.
constexpr int64_t kLayerBaseSize = 392;

// Call only after IsChannel has accepted the code: 14 gives 0 and 30 gives 16, but a kind code
// would give a negative index.
int32_t ChannelIndex(int32_t channel)
{
    return channel - LayerKind::FirstChannel;
}

// Whether an element's class may stand in a slot: a getter's typed pointer must be true.
bool Fits(const LayerElement* element, int32_t kind, bool isUV)
{
    // isUV plays no part for the kind codes; it selects the class only for codes that reach the
    // default. A null element fits nowhere, so callers must handle null before asking.
    switch (kind) {
    case LayerKind::Normal: return dynamic_cast<const LayerElementNormal*>(element);
    case LayerKind::Binormal: return dynamic_cast<const LayerElementBinormal*>(element);
    case LayerKind::Tangent: return dynamic_cast<const LayerElementTangent*>(element);
    case LayerKind::Material: return dynamic_cast<const LayerElementMaterial*>(element);
    case LayerKind::PolygonGroup: return dynamic_cast<const LayerElementPolygonGroup*>(element);
    case LayerKind::UV: return dynamic_cast<const LayerElementUV*>(element);
    case LayerKind::VertexColor: return dynamic_cast<const LayerElementVertexColor*>(element);
    case LayerKind::Smoothing: return dynamic_cast<const LayerElementSmoothing*>(element);
    // Both creases share one class, so this check cannot tell a vertex crease element from an edge
    // crease one.
    case LayerKind::VertexCrease:
    case LayerKind::EdgeCrease: return dynamic_cast<const LayerElementCrease*>(element);
    case LayerKind::Hole: return dynamic_cast<const LayerElementHole*>(element);
    case LayerKind::UserData: return dynamic_cast<const LayerElementUserData*>(element);
    case LayerKind::Visibility: return dynamic_cast<const LayerElementVisibility*>(element);
    default: break;
    }
    if (isUV)
        return dynamic_cast<const LayerElementUV*>(element);
    return dynamic_cast<const LayerElementTexture*>(element);
}

// Writes five bytes: the four-byte code in the machine's own byte order, then a presence byte of 1
// or 0. ReadContent expects exactly this head before each element.
bool WriteRecordHead(FbxByteStream& stream, int32_t code, const LayerElement* element)
{
    uint8_t present = element ? 1 : 0;
    return stream.Write(&code, 4) == 4 && stream.Write(&present, 1) == 1;
}

} // namespace

Layer::Layer(FbxLayerContainer* owner) : owner_(owner) {}

// Gives the slot's address so that the caller can replace the pointer in it, or null for a code
// that is neither kind nor channel. Kinds are tested first and ignore isUV, so kind 6 with isUV
// true is still the kind-6 slot.
LayerElement** Layer::Slot(int32_t kind, bool isUV)
{
    if (LayerKind::IsKind(kind))
        return &kinds_[kind - 1];
    if (LayerKind::IsChannel(kind))
        return isUV ? &uvs_[ChannelIndex(kind)] : &textures_[ChannelIndex(kind)];
    return nullptr;
}

LayerElementUV* Layer::GetUVElement(int32_t channel) const
{
    return LayerKind::IsChannel(channel) ? static_cast<LayerElementUV*>(uvs_[ChannelIndex(channel)]) : nullptr;
}

void Layer::SetUVElement(LayerElementUV* element, int32_t channel)
{
    if (!LayerKind::IsChannel(channel))
        return;
    uvs_[ChannelIndex(channel)] = element;
    // A null element is mirrored too, so clearing channel 14 also empties the kind-6 slot. Other
    // channels leave that slot alone.
    if (channel == LayerKind::Diffuse)
        kinds_[LayerKind::UV - 1] = element;
}

LayerElementTexture* Layer::GetTextureElement(int32_t channel) const
{
    return LayerKind::IsChannel(channel) ? static_cast<LayerElementTexture*>(textures_[ChannelIndex(channel)])
                                         : nullptr;
}

void Layer::SetTextureElement(int32_t channel, LayerElementTexture* element)
{
    if (!LayerKind::IsChannel(channel))
        return;
    textures_[ChannelIndex(channel)] = element;
    // Null just empties the slot. The data type is overwritten on each store, so a texture placed
    // in two channels ends up with the type of the channel set last.
    if (element) {
        element->IncreaseOwnerCount();
        element->SetDataType(FbxBuiltinDataType(LayerChannelTable[ChannelIndex(channel)].dataType));
    }
}

LayerElement* Layer::GetLayerElementOfType(int32_t kind, bool isUV) const
{
    if (LayerKind::IsKind(kind))
        return kinds_[kind - 1];
    if (LayerKind::IsChannel(kind))
        return isUV ? uvs_[ChannelIndex(kind)] : textures_[ChannelIndex(kind)];
    return nullptr;
}

// Changes exactly one slot: unlike SetUVElement it mirrors nothing between kind 6 and channel 14,
// and unlike SetTextureElement it touches neither the holder count nor the data type. Null is
// accepted and empties the slot.
void Layer::SetLayerElementOfType(LayerElement* element, int32_t kind, bool isUV)
{
    LayerElement** slot = Slot(kind, isUV);
    if (!slot || (element && !Fits(element, kind, isUV)))
        return;
    *slot = element;
}

LayerElement* Layer::CreateLayerElementOfType(int32_t kind, bool isUV)
{
    if (kind == LayerKind::UserData)
        return kinds_[kind - 1]; // a user-data element needs its fields: nothing is made here
    LayerElement** slot = Slot(kind, isUV);
    if (!slot)
        return nullptr;
    // The slot is written only after creation succeeds, so a failure leaves its former element in
    // place.
    LayerElement* element = CreateLayerElementOfKind(kind, isUV, owner_, "");
    if (!element)
        return nullptr;
    *slot = element;
    // Both codes for the default UV set lead to one shared element. ReadContent depends on this,
    // as it meets a kind-6 record and later a channel 14 UV record.
    if (kind == LayerKind::UV)
        uvs_[0] = element;
    else if (kind == LayerKind::Diffuse && isUV)
        kinds_[LayerKind::UV - 1] = element;
    return element;
}

// Counts filled channel slots, not distinct elements: one UV element used by three channels counts
// as three. The kind-6 slot is not looked at.
int32_t Layer::GetUVSetCount() const
{
    int32_t n = 0;
    for (LayerElement* e : uvs_)
        n += e ? 1 : 0;
    return n;
}

// Lists channel codes, not indices: a filled uvs_[2] is reported as 16. Entry i belongs to entry i
// of GetUVSets, since both walk uvs_ in order and skip empty slots.
FbxDynArray<int32_t> Layer::GetUVSetChannels() const
{
    FbxDynArray<int32_t> channels;
    for (int32_t c = 0; c < LayerKind::ChannelCount; ++c)
        if (uvs_[c])
            channels.Add(c + LayerKind::FirstChannel);
    return channels;
}

FbxDynArray<LayerElementUV*> Layer::GetUVSets() const
{
    FbxDynArray<LayerElementUV*> sets;
    for (LayerElement* e : uvs_)
        if (e)
            sets.Add(static_cast<LayerElementUV*>(e));
    return sets;
}

// Scans all three arrays to the end without stopping at a match, because the same element may
// stand in several slots and each one left behind would dangle.
void Layer::ForgetElement(const LayerElement* element)
{
    if (!element)
        return;
    for (LayerElement*& e : kinds_)
        if (e == element)
            e = nullptr;
    for (LayerElement*& e : uvs_)
        if (e == element)
            e = nullptr;
    for (LayerElement*& e : textures_)
        if (e == element)
            e = nullptr;
}

void Layer::ClearElements()
{
    // An element may stand in several slots: each is cleared and released once. The kind-6 slot
    // is left to channel 14's UV slot, as it normally mirrors it.
    LayerElement* kindSix = kinds_[LayerKind::UV - 1];
    // Emptied before the walk below, so a UV element is collected only if a channel slot holds it
    // as well.
    kinds_[LayerKind::UV - 1] = nullptr;
    // 13 kinds plus 17 UV and 17 texture slots make 47, the most distinct elements a layer can
    // hold. A new slot array must raise this number and the one in ForEachElement.
    LayerElement* distinct[47];
    int32_t n = 0;
    ForEachElement([&](LayerElement* e) { distinct[n++] = e; });
    for (LayerElement*& e : kinds_)
        e = nullptr;
    for (LayerElement*& e : uvs_)
        e = nullptr;
    for (LayerElement*& e : textures_)
        e = nullptr;
    // Runs after the slots are emptied, so no slot points at an element while it is being
    // released. The pointers had to be gathered beforehand for the same reason.
    for (int32_t i = 0; i < n; ++i) {
        distinct[i]->Clear();
        distinct[i]->Release();
    }
    // A kind-6 element that was in no other slot stays with its owner (freed by ClearLayers).
    (void)kindSix;
    kinds_[LayerKind::UV - 1] = uvs_[0];
}

// Copies what it can: a failed element leaves its slot null and turns the result false, but the
// remaining slots are still processed. The old elements are gone by then, so false does not mean
// the layer is unchanged. An element shared by several source slots becomes a separate copy in
// each.
bool Layer::Assign(const Layer& source)
{
    if (&source == this)
        return true;
    ClearElements();
    bool ok = true;
    for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind) {
        LayerElement* from = source.kinds_[kind - 1];
        // Kind 6 is left out here and set from channel 14's copy at the end; copying it as well
        // would give the two slots different elements.
        if (!from || kind == LayerKind::UV)
            continue;
        LayerElement* made = nullptr;
        if (kind == LayerKind::UserData) {
            // User data cannot go through the generic factory, because its fields must be known at
            // creation; they are taken from the source element, and the name is then set
            // separately.
            made = LayerElementUserData::CreateCopy(owner_, *static_cast<LayerElementUserData*>(from));
            if (made)
                made->SetName(from->GetName());
        } else {
            made = CreateLayerElementOfKind(kind, false, owner_, from->GetName());
            if (made)
                static_cast<LayerElementTyped*>(made)->CopyFrom(*from);
        }
        ok = ok && made;
        kinds_[kind - 1] = made;
    }
    for (int32_t c = 0; c < LayerKind::ChannelCount; ++c) {
        int32_t channel = c + LayerKind::FirstChannel;
        if (auto* from = static_cast<LayerElementTexture*>(source.textures_[c])) {
            LayerElementTexture* made = LayerElementTexture::Create(owner_, from->GetName());
            if (made) {
                made->CopyFrom(*from);
                made->SetBlendMode(from->GetBlendMode());
                made->SetAlpha(from->GetAlpha());
                // Goes through the setter so that the copy gains its holder and the channel's data
                // type, which a plain store into textures_ would omit.
                SetTextureElement(channel, made);
            }
            ok = ok && made;
        }
        if (LayerElement* from = source.uvs_[c]) {
            LayerElementUV* made = LayerElementUV::Create(owner_, from->GetName());
            if (made)
                made->CopyFrom(*from);
            uvs_[c] = made;
            ok = ok && made;
        }
    }
    // Restores the mirror in one place, which is why the loop above can write uvs_ directly
    // without SetUVElement.
    kinds_[LayerKind::UV - 1] = uvs_[0];
    return ok;
}

int64_t Layer::MemorySize() const
{
    int64_t size = kLayerBaseSize;
    // An element standing in several slots is added once, so the default UV set is not counted for
    // both kind 6 and channel 14.
    ForEachElement([&](LayerElement* e) { size += e->MemorySize(); });
    return size;
}

// Writes a record for each slot, filled or not, so an empty layer still takes 47 heads of five
// bytes, 235 in all. Shared elements are written in full for each slot that holds them. The first
// failed write ends the work and leaves a partial stream.
bool Layer::WriteContent(FbxByteStream& stream) const
{
    auto write = [&](int32_t code, LayerElement* element) {
        if (!WriteRecordHead(stream, code, element))
            return false;
        return !element || element->WriteContent(stream);
    };
    for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind)
        if (!write(kind, kinds_[kind - 1]))
            return false;
    for (int32_t c = 0; c < LayerKind::ChannelCount; ++c) {
        int32_t channel = c + LayerKind::FirstChannel;
        if (!write(channel, textures_[c]) || !write(channel, uvs_[c]))
            return false;
    }
    return true;
}

// Must visit the slots in WriteContent's order: kinds first, then for each channel the texture
// before the UV. A record marked absent leaves its slot as it was, so reading into a filled layer
// does not empty it.
bool Layer::ReadContent(FbxByteStream& stream)
{
    auto read = [&](int32_t expected, bool isUV) {
        int32_t code = 0;
        uint8_t present = 0;
        if (stream.Read(&code, 4) != 4 || stream.Read(&present, 1) != 1)
            return false;
        if (code != expected || present != 1)
            return true;
        // An element already in the slot is read into instead of being replaced. Thus the kind-6
        // record creates the default UV element, and the channel 14 UV record then fills that same
        // one again. User data can be read only if its element was put in place beforehand.
        LayerElement* element = GetLayerElementOfType(code, isUV);
        if (!element)
            element = CreateLayerElementOfType(code, isUV);
        // A record that nothing can read (user data without its fields) cannot be skipped
        // safely: the stream is not readable past it.
        if (!element)
            return false;
        return element->ReadContent(stream);
    };
    for (int32_t kind = LayerKind::FirstKind; kind <= LayerKind::LastKind; ++kind)
        if (!read(kind, false))
            return false;
    for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel)
        if (!read(channel, false) || !read(channel, true))
            return false;
    return true;
}

const char* Layer::KindToken(int32_t kind)
{
    return LayerKind::IsKind(kind) ? LayerKindTokens[kind - 1].token : nullptr;
}

const char* Layer::TextureToken(int32_t channel)
{
    return LayerKind::IsChannel(channel) ? LayerChannelTable[ChannelIndex(channel)].textureToken : nullptr;
}

const char* Layer::UVToken(int32_t channel)
{
    return LayerKind::IsChannel(channel) ? LayerChannelTable[ChannelIndex(channel)].uvToken : nullptr;
}

const char* Layer::ChannelDataTypeName(int32_t channel)
{
    return LayerKind::IsChannel(channel) ? LayerChannelTable[ChannelIndex(channel)].dataTypeName : nullptr;
}

// The kind table is searched first, and its "LayerElementUV" equals the Diffuse row's UV token.
// That token therefore returns kind 6 with isUV false, whereas "LayerElementBumpUV" returns the
// Bump channel with isUV true.
int32_t Layer::CodeFromToken(const char* token, bool* isUV)
{
    // Reset before any return, so the flag is defined for null and unknown tokens too.
    if (isUV)
        *isUV = false;
    if (!token)
        return 0;
    for (const LayerTokenRow& row : LayerKindTokens)
        if (std::strcmp(row.token, token) == 0)
            return row.code;
    for (const LayerChannelRow& row : LayerChannelTable) {
        if (std::strcmp(row.textureToken, token) == 0)
            return row.code;
        if (std::strcmp(row.uvToken, token) == 0) {
            if (isUV)
                *isUV = true;
            return row.code;
        }
    }
    return 0;
}
