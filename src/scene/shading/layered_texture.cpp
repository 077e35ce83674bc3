/*
 * Keeps a table of blend modes and alphas in step with the textures linked to a layered texture.
 * Connection events drive the table: ConnectNotify grows or shrinks it, and the setters and
 * getters only touch records that already exist. The table may be longer than the list of sources
 * when records were sized beforehand, or shorter when storage could not grow, so an index is
 * checked against the table itself.
 */
#include "scene/shading/layered_texture.h"

#include "object/object_filter.h"

FBX_OBJECT_IMPLEMENT(FbxLayeredTexture);

int32_t FbxLayeredTexture::GetSourceTextureCount() const
{
    return RootProperty().SourceObjectCount(FbxObjectFilter::ByClass(FbxTexture::ClassId));
}

FbxTexture* FbxLayeredTexture::GetSourceTexture(int32_t index) const
{
    // Uses the same class filter as the count, so sources of other classes never shift a layer's
    // index.
    FbxObject* source = RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxTexture::ClassId), index);
    return source && source->Is<FbxTexture>() ? static_cast<FbxTexture*>(source) : nullptr;
}

bool FbxLayeredTexture::ConnectNotify(const FbxConnectEvent& event)
{
    // The base class's answer is returned on every path; a record that could not be added does not
    // change it.
    bool result = FbxTexture::ConnectNotify(event);
    // Only whole textures connected to this object's root count as layers.
    if (!event.source || !event.source->IsValid() || event.source->GetId() != 0)
        return result;
    if (event.DestinationObject() != this)
        return result;
    FbxObject* object = event.source->GetOwner();
    if (!object || object == this || !object->Is<FbxTexture>())
        return result;
    if (event.kind == FbxConnectEvent::ConnectAfter) {
        int32_t sources = GetSourceTextureCount();
        // The new link is already counted here. With 2 records and a third texture, 2 < 3 adds one
        // and index 2 becomes {kBlendNormal, 1.0}. Records sized beforehand are left alone, so
        // their values survive the connecting.
        if (layers_.GetCount() < sources && layers_.Add(LayerRecord{0, 0.0}) >= 0) {
            int32_t index = sources - 1;
            if (index < layers_.GetCount())
                layers_[index] = LayerRecord{kBlendNormal, 1.0};
        }
    } else if (event.kind == FbxConnectEvent::DisconnectBefore) {
        // The link still exists at this point, so the texture's position can be looked up.
        // Removing record 1 of 3 moves record 2 down to 1.
        for (int32_t i = GetSourceTextureCount() - 1; i >= 0; --i) {
            if (GetSourceTexture(i) == object) {
                if (i < layers_.GetCount())
                    layers_.RemoveAt(i);
                break;
            }
        }
    }
    return result;
}

bool FbxLayeredTexture::SetTextureBlendMode(int32_t index, int32_t mode)
{
    if (index < 0 || index >= layers_.GetCount() || mode < 0)
        return false;
    layers_[index].blendMode = mode;
    return true;
}

bool FbxLayeredTexture::GetTextureBlendMode(int32_t index, int32_t& mode) const
{
    // On failure the output keeps the caller's value; Equals relies on this with its -1 defaults.
    if (index < 0 || index >= layers_.GetCount())
        return false;
    mode = layers_[index].blendMode;
    return true;
}

bool FbxLayeredTexture::SetTextureAlpha(int32_t index, double alpha)
{
    // Written so that a NaN fails.
    if (index < 0 || index >= layers_.GetCount() || !(alpha >= 0.0 && alpha <= 1.0))
        return false;
    layers_[index].alpha = alpha;
    return true;
}

bool FbxLayeredTexture::GetTextureAlpha(int32_t index, double& alpha) const
{
    if (index < 0 || index >= layers_.GetCount())
        return false;
    alpha = layers_[index].alpha;
    return true;
}

FbxObject& FbxLayeredTexture::Copy(const FbxObject& other)
{
    if (!IsSameClassAs(&other))
        return *this;
    FbxTexture::Copy(other);
    const FbxLayeredTexture& source = static_cast<const FbxLayeredTexture&>(other);
    layers_.CopyFrom(source.layers_);
    return *this;
}

bool FbxLayeredTexture::Equals(const FbxTexture& other) const
{
    if (!other.Is<FbxLayeredTexture>())
        return false;
    const FbxLayeredTexture& layered = static_cast<const FbxLayeredTexture&>(other);
    int32_t count = GetSourceTextureCount();
    if (count != layered.GetSourceTextureCount())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // Compares object identity, not texture content, and order matters.
        if (GetSourceTexture(i) != layered.GetSourceTexture(i))
            return false;
        // A layer without record compares as unknown: only equal when both lack it.
        int32_t a = -1;
        int32_t b = -1;
        bool hasA = GetTextureBlendMode(i, a);
        bool hasB = layered.GetTextureBlendMode(i, b);
        if (hasA != hasB || a != b)
            return false;
    }
    return FbxTexture::Equals(other);
}
