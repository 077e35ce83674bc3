/*
 * Keeps a blend-shape target's index list, finds its channel and base geometry through destination
 * connections, and decides whether a record read from a file may be written back as it was. That
 * decision rests on a hash: SetStoredForm and MarkStoredFormCurrent take one of the shape, and
 * CurrentStoredForm compares it with a fresh one. Editing the points or indexes does not touch the
 * record, so a reader that converts the shape after SetStoredForm has to mark it again. Clones of
 * the reference type are copied under a flag that keeps Copy from joining the channel.
 */
#include "scene/geometry/shape.h"

#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/node/node_attribute.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxShape);

namespace {

// Takes the first match in connection order, so with several matching destinations the order of
// linking decides.
template <class T>
T* FirstDestinationOf(const FbxObject* object)
{
    for (int32_t i = 0; i < object->DestinationObjectCount(); ++i) {
        FbxObject* o = object->DestinationObjectAt(i);
        if (o && o->Is<T>())
            return static_cast<T*>(o);
    }
    return nullptr;
}

// A change detector over bytes (FNV-1a style, eight bytes a step), not a checksum against
// malice: shapes of large meshes are fingerprinted on every write.
struct Fingerprinter {
    uint64_t value = 1469598103934665603ull;
    void Mix(uint64_t word)
    {
        value ^= word;
        value *= 1099511628211ull;
        // Multiplication carries a change only towards higher bits, so the shift folds the upper
        // bits back down. Without it, flipping the sign of a double would alter only bit 63 of the
        // state, and a sign flip in the next word would cancel it.
        value ^= value >> 29;
    }
    void Add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            // Copying the bytes avoids an unaligned or wrongly typed read. Of 12 bytes, 8 go in as
            // one word and the last 4 one at a time.
            std::memcpy(&word, bytes + i, 8);
            Mix(word);
        }
        for (; i < size; ++i)
            Mix(bytes[i]);
    }
    void Add(int32_t number) { Add(&number, sizeof number); }
    void Add(FbxLayerDataArray* array)
    {
        // A missing array is mixed as -1 and an empty one as 0, so the two give different input.
        const int32_t count = array ? array->GetCount() : -1;
        Add(count);
        if (count <= 0)
            return;
        // The read lock is given back after hashing; when no pointer comes back, -1 is mixed in
        // place of the data.
        void* data = array->AcquirePointer(FbxLayerDataArray::kReadLock, array->GetValueType());
        if (!data) {
            Add(-1);
            return;
        }
        Add(data, size_t(count) * size_t(array->GetElementSize()));
        array->ReleasePointer(&data, array->GetValueType());
    }
};

} // namespace

FbxObject& FbxShape::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxShape&>(source);
    // This also drops any stored form and leaves the current channel. The source's record is not
    // copied, so the copy has none until SetStoredForm is called on it.
    Reset();
    ParentClass::Copy(source);
    // A plain copy joins the same channel as its source, or none if the source has none.
    if (!TestFlags(FbxObjectFlagCloning))
        SetBlendShapeChannel(other.GetBlendShapeChannel());
    indices_.CopyFrom(other.indices_);
    return *this;
}

FbxObject* FbxShape::Clone(int32_t cloneType, FbxObject* container) const
{
    return Clone(cloneType, container, nullptr);
}

FbxObject* FbxShape::Clone(int32_t cloneType, FbxObject* container, FbxCloneMap* map) const
{
    // Other clone types go to the parent and make no entry in the map here.
    if (cloneType != FbxCloneReference)
        return ParentClass::Clone(cloneType, container);
    FbxObject* made = FbxCreateObjectOfClass(OwningManager(), RuntimeClassId(), Name(), container, nullptr);
    if (!made)
        return nullptr;
    if (!made->Is<FbxShape>()) {
        made->Dispose();
        return nullptr;
    }
    // The clone joins no channel: whoever clones the channel connects it.
    made->SetFlags(FbxObjectFlagCloning, true);
    made->Copy(*this);
    made->SetFlags(FbxObjectFlagCloning, false);
    FbxRecordClone(map, this, made);
    return made;
}

FbxTextList* FbxShape::GetTypeFlags() const
{
    const char* flags[] = {"Shape"};
    return FbxNewTypeFlags(flags, 1);
}

bool FbxShape::ShrinkStorage()
{
    indices_.Resize(indices_.GetCount());
    return ParentClass::ShrinkStorage();
}

bool FbxShape::SetBlendShapeChannel(FbxBlendShapeChannel* channel)
{
    FbxBlendShapeChannel* current = GetBlendShapeChannel();
    if (channel == current)
        return true;
    // The old link goes first, since GetBlendShapeChannel reports the first channel it finds. If
    // the new link then fails, the shape is left without a channel.
    if (current)
        RootProperty().UnlinkDestination(current);
    return channel ? channel->RootProperty().LinkSource(this) : true;
}

FbxBlendShapeChannel* FbxShape::GetBlendShapeChannel() const
{
    return FirstDestinationOf<FbxBlendShapeChannel>(this);
}

// Follows three links upwards: shape to channel, channel to blend shape, blend shape to geometry.
// A gap at any step gives null.
FbxGeometry* FbxShape::GetBaseGeometry() const
{
    FbxBlendShapeChannel* channel = GetBlendShapeChannel();
    FbxBlendShape* blendShape = channel ? FirstDestinationOf<FbxBlendShape>(channel) : nullptr;
    return blendShape ? FirstDestinationOf<FbxGeometry>(blendShape) : nullptr;
}

bool FbxShape::SetControlPointIndicesCount(int32_t count)
{
    return count >= 0 && indices_.Resize(count);
}

void FbxShape::AddControlPointIndex(int32_t index)
{
    if (index >= 0)
        indices_.Add(index);
}

void FbxShape::Reset()
{
    indices_.ArrayFree();
    ClearStoredForm();
    if (FbxBlendShapeChannel* channel = GetBlendShapeChannel())
        RootProperty().UnlinkDestination(channel);
}

bool FbxShape::SetStoredForm(const int32_t* indices, const double* vertices, const double* normals, int32_t count,
                             bool hasNormals)
{
    // The previous record goes before the arguments are checked, so a refused call leaves none.
    ClearStoredForm();
    // The limit keeps 3 * count within int32_t: 715827882 x 3 = 2147483646. A count of 0 is
    // accepted with null arrays and keeps an empty record.
    if (count < 0 || count > INT32_MAX / 3 || (count > 0 && (!indices || !vertices || (hasNormals && !normals))))
        return false;
    StoredForm& f = stored_;
    if (!f.indices.Append(indices, count) || !f.vertices.Append(vertices, 3 * count) ||
        (hasNormals && !f.normals.Append(normals, 3 * count))) {
        ClearStoredForm();
        return false;
    }
    f.hasNormals = hasNormals;
    f.kept = true;
    MarkStoredFormCurrent();
    return true;
}

void FbxShape::MarkStoredFormCurrent(const FbxGeometryBase* base)
{
    if (!stored_.kept)
        return;
    // An id of -1 switches off the base comparison in CurrentStoredForm, leaving the fingerprint
    // as the only test.
    stored_.baseId = base ? base->GetUniqueId() : -1;
    stored_.basePointCount = base ? base->GetControlPointsCount() : -1;
    stored_.fingerprint = Fingerprint();
}

void FbxShape::ClearStoredForm()
{
    stored_.indices.ArrayFree();
    stored_.vertices.ArrayFree();
    stored_.normals.ArrayFree();
    stored_ = StoredForm();
}

const FbxShape::StoredForm* FbxShape::CurrentStoredForm() const
{
    // Each call on a kept record hashes the whole shape again, so its cost grows with the mesh;
    // without a record the hash is not computed.
    return stored_.kept && stored_.fingerprint == Fingerprint() ? &stored_ : nullptr;
}

const FbxShape::StoredForm* FbxShape::CurrentStoredForm(const FbxGeometryBase* base) const
{
    // The cheap base test comes before the hash. A shape marked against a base of 200 points gets
    // null once that base has 210, even if the shape itself is unchanged.
    if (stored_.baseId >= 0 &&
        (!base || base->GetUniqueId() != stored_.baseId || base->GetControlPointsCount() != stored_.basePointCount))
        return nullptr;
    return CurrentStoredForm();
}

uint64_t FbxShape::Fingerprint() const
{
    Fingerprinter f;
    const int32_t points = GetControlPointsCount();
    // Counts go in ahead of their data, so values moving from one section to the next change the
    // input. Points are compared as bytes, W included: 0.0 turning into -0.0 counts as an edit.
    f.Add(points);
    if (points > 0 && GetControlPoints())
        f.Add(GetControlPoints(), size_t(points) * sizeof(FbxVec4));
    f.Add(indices_.GetCount());
    if (!indices_.IsEmpty())
        f.Add(indices_.GetData(), size_t(indices_.GetCount()) * sizeof(int32_t));
    const Layer* layer = GetLayer(0);
    const LayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
    f.Add(normals ? 1 : 0);
    if (normals) {
        f.Add(normals->GetMappingMode());
        f.Add(normals->GetReferenceMode());
        f.Add(normals->GetDirectArray());
        // In Direct mode the index array is replaced by null, so leftover indexes there do not
        // count as an edit.
        f.Add(normals->GetReferenceMode() != LayerElement::Direct ? normals->GetIndexArray() : nullptr);
    }
    return f.value;
}

void FbxRecordClone(FbxCloneMap* map, const FbxObject* original, FbxObject* clone)
{
    if (!map || !original || !clone)
        return;
    FbxCloneRecord record = FbxCloneRecord::Make(FbxCloneRecord::kReplaceClonedSources,
                                                 FbxCloneRecord::kConnectExternalDestinations, FbxCloneReference);
    record.clone = clone;
    FbxCloneMap::InsertResult result = map->Insert(const_cast<FbxObject*>(original), record);
    if (result.node && !result.inserted)
        result.node->pair.value.clone = clone;
}

void FbxForgetClone(FbxCloneMap* map, const FbxObject* original, const FbxObject* clone)
{
    FbxCloneMap::Node* entry = map && original ? map->Find(const_cast<FbxObject*>(original)) : nullptr;
    // Cleared only while the entry still names this clone; a later clone recorded for the same
    // original stays. The entry itself remains in the map.
    if (entry && entry->pair.value.clone == clone)
        entry->pair.value.clone = nullptr;
}
