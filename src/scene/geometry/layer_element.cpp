/*
 * Implements the layer elements of a geometry: creating them, attaching them to a container,
 * copying them, streaming their content and re-mapping their indices. An element pairs a direct
 * array of values with an integer index array, and both are built by AllocateArrays before
 * SetOwner makes the element known to its container. Content streams carry the direct array, the
 * index array and then the modes and name, so the write and read methods must keep the same order.
 * The material kind swaps in a storage object whose lock hooks move material pointers between the
 * array and the node's links. The user data kind stores one further array per field, with the
 * pointers to those arrays as its direct values, and therefore has to free them itself.
 */
#include "scene/geometry/layer_element.h"

#include "foundation/byte_stream.h"
#include "object/object_filter.h"
#include "scene/geometry/layer_container.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little, "content streams copy little-endian values as they lie");

namespace {

// The position in each table is the number of the mode, since the token functions index it
// directly; a new mode needs its token at the matching place.
const char* const kMappingTokens[] = {"NoMappingInformation", "ByVertice", "ByPolygonVertex",
                                      "ByPolygon",            "ByEdge",    "AllSame"};
const char* const kReferenceTokens[] = {"Direct", "Index", "IndexToDirect"};

bool WriteI32(FbxByteStream& stream, int32_t value)
{
    return stream.Write(&value, 4) == 4;
}

bool ReadI32(FbxByteStream& stream, int32_t& value)
{
    return stream.Read(&value, 4) == 4;
}

// Moves large byte counts in pieces that the stream's int count can carry.
constexpr size_t kStreamPiece = size_t(1) << 30;

// Any short write ends the call with false and leaves the earlier pieces in the stream. With n of
// 0 the loop is skipped, so bytes is not touched and the result is true. A block of 2.5 GiB goes
// out as pieces of 1, 1 and 0.5 GiB.
bool WriteBytes(FbxByteStream& stream, const uint8_t* bytes, size_t n)
{
    while (n > 0) {
        int piece = int(std::min(n, kStreamPiece));
        if (stream.Write(bytes, piece) != piece)
            return false;
        bytes += piece;
        n -= size_t(piece);
    }
    return true;
}

bool ReadBytes(FbxByteStream& stream, uint8_t* bytes, size_t n)
{
    while (n > 0) {
        int piece = int(std::min(n, kStreamPiece));
        if (stream.Read(bytes, piece) != piece)
            return false;
        bytes += piece;
        n -= size_t(piece);
    }
    return true;
}

// One array in the content form: count, then the values straight from the buffer.
bool WriteArray(FbxByteStream& stream, FbxLayerDataArray* array)
{
    // A null array is written as a count of zero, which ReadArray accepts even when it has no
    // array to fill.
    int32_t count = array ? array->GetCount() : 0;
    if (count < 0)
        return false;
    if (!WriteI32(stream, count))
        return false;
    if (count == 0)
        return true;
    // Asking for the array's own value type gives the real buffer rather than a converted copy.
    // From here on the pointer has to be released whether or not the write succeeds, so the result
    // is held in ok until after ReleasePointer.
    void* values = array->AcquirePointer(FbxLayerDataArray::kReadWriteLock, array->GetValueType());
    if (!values)
        return false;
    bool ok = WriteBytes(stream, static_cast<const uint8_t*>(values), size_t(count) * size_t(array->GetElementSize()));
    array->ReleasePointer(&values, array->GetValueType());
    return ok;
}

// Reads one array. The count comes from the stream, so the array grows with the bytes that
// actually arrive instead of trusting it up front. Values of reference arrays are object
// addresses: they are consumed and never become pointers (keep = false).
bool ReadArray(FbxByteStream& stream, FbxLayerDataArray* array, bool keep)
{
    int32_t count = 0;
    if (!ReadI32(stream, count))
        return false;
    // A negative count is treated as an empty array: no value bytes are consumed after it.
    if (count < 0)
        count = 0;
    // Without an array or an element size there is no way to tell how many bytes the values take,
    // so anything but an empty array fails here.
    size_t size = array ? size_t(array->GetElementSize()) : 0;
    if (!array || size == 0)
        return count == 0;
    constexpr int32_t kChunk = 1 << 16;
    // The bytes still have to be read so that the stream stands at the next item. 1000 references
    // of 8 bytes are 8000 bytes, consumed as 4096 and then 3904. The array itself is left
    // untouched on this path.
    if (!keep) {
        uint8_t scratch[4096];
        size_t left = size_t(count) * size;
        while (left > 0) {
            size_t piece = std::min(left, sizeof(scratch));
            if (!ReadBytes(stream, scratch, piece))
                return false;
            left -= piece;
        }
        return true;
    }
    // Old content is dropped first, and a refusal, for example because the array is locked, fails
    // the read before any value is consumed.
    if (!array->Resize(0))
        return false;
    int32_t done = 0;
    while (done < count) {
        // At most 65536 elements are added ahead of their bytes. A count of 150000 is read in
        // chunks of 65536, 65536 and 18928, so a stream that ends early costs one surplus chunk of
        // memory at most.
        int32_t chunk = std::min(kChunk, count - done);
        if (!array->AddMultiple(chunk))
            return false;
        // The pointer is taken anew in each round because AddMultiple may move the block, and it
        // is given back before the next growth. The new values start after the done elements
        // already read.
        void* values = array->AcquirePointer(FbxLayerDataArray::kReadWriteLock, array->GetValueType());
        if (!values)
            return false;
        bool ok = ReadBytes(stream, static_cast<uint8_t*>(values) + size_t(done) * size, size_t(chunk) * size);
        array->ReleasePointer(&values, array->GetValueType());
        if (!ok) {
            // Cuts off the chunk that did not arrive completely, so the array keeps just the
            // elements of the earlier full chunks.
            array->SetCount(done);
            return false;
        }
        done += chunk;
    }
    return true;
}

// Gives either an array with working storage or null, so callers need one test for both kinds of
// allocation failure.
FbxLayerDataArray* NewArray(FbxValueType type)
{
    FbxLayerDataArray* array = new (std::nothrow) FbxLayerDataArray(type);
    if (array && !array->GetStorage()) {
        delete array;
        return nullptr;
    }
    return array;
}

// Node i of the container (its FbxNode destinations), or null.
FbxNode* ContainerNode(FbxLayerContainer* container, int32_t instance)
{
    if (!container || instance < 0)
        return nullptr;
    FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxNode::ClassId);
    return static_cast<FbxNode*>(container->RootProperty().DestinationObjectAt(filter, instance));
}

// Selects the value types for which a user data field gets an array of its own; a field of another
// type keeps a null slot.
bool IsFieldType(FbxValueType code)
{
    return code == FbxValueType::Bool || code == FbxValueType::Integer || code == FbxValueType::Float ||
           code == FbxValueType::Number;
}

} // namespace

// --- Base ----------------------------------------------------------------------------------------

LayerElement::~LayerElement()
{
    // The container holds a pointer to this element, so it is told before the arrays go away.
    if (owner_)
        owner_->RemoveOwnedElement(this);
    DeleteArrays();
}

// The pointers are cleared because this runs both at the start of AllocateArrays and in the
// destructor; a stale pointer would be deleted twice.
void LayerElement::DeleteArrays()
{
    delete directArray_;
    delete indexArray_;
    directArray_ = nullptr;
    indexArray_ = nullptr;
}

// Leaves the old container before joining the new one, so that an element is not listed with two
// owners. A null container simply detaches it. The instance matters to the material override, not
// here.
void LayerElement::SetOwner(FbxLayerContainer* container, int32_t instance)
{
    (void)instance;
    if (owner_)
        owner_->RemoveOwnedElement(this);
    owner_ = container;
    if (owner_)
        owner_->AddOwnedElement(this);
}

// May be called again, since existing arrays are deleted first. If one of the two allocations
// fails, the other stays in its member and is freed when the caller deletes the element.
bool LayerElement::AllocateArrays()
{
    DeleteArrays();
    // The kind's own value type: an element made before the data types are registered still works.
    directArray_ = NewArray(valueType_ != FbxValueType::None ? valueType_ : dataType_.GetTypeCode());
    indexArray_ = NewArray(FbxValueType::Integer);
    return directArray_ && indexArray_;
}

void LayerElement::Release()
{
    // The owner is kept in a local because owner_ is cleared below, which stops the destructor
    // from removing the element from the container a second time, while ForgetElement still needs
    // the container.
    FbxLayerContainer* owner = owner_;
    if (owner)
        owner->RemoveOwnedElement(this);
    owner_ = nullptr;
    // A count of 2 drops to 1 and the element lives on without an owner; a count of 1 or 0 leads
    // to deletion. After this call the caller must not use the element unless it knows of another
    // holder.
    if (ownerCount_ > 0)
        --ownerCount_;
    if (ownerCount_ <= 0) {
        // No layer of the former owner may keep pointing at a destroyed element.
        if (owner)
            owner->ForgetElement(this);
        delete this;
    }
}

bool LayerElement::WriteBase(FbxByteStream& stream)
{
    // The length is capped so that it fits the 32-bit field, and the same capped value bounds the
    // bytes written. The name goes out without a terminator; ReadBase relies on the length alone
    // to find its end.
    int32_t length = int32_t(std::min<size_t>(name_.Length(), INT32_MAX));
    if (!WriteI32(stream, mappingMode_) || !WriteI32(stream, referenceMode_) || !WriteI32(stream, length))
        return false;
    return WriteBytes(stream, reinterpret_cast<const uint8_t*>(name_.CStr()), size_t(length));
}

bool LayerElement::ReadBase(FbxByteStream& stream)
{
    int32_t mapping = 0, reference = 0, length = 0;
    if (!ReadI32(stream, mapping) || !ReadI32(stream, reference) || !ReadI32(stream, length))
        return false;
    // The modes are stored as they come, without a range check. MappingModeToken and
    // ReferenceModeToken answer null for a number outside their tables, and ConvertIndexMapping
    // has its own branch for an unknown mapping mode.
    mappingMode_ = mapping;
    referenceMode_ = reference;
    if (length <= 0)
        return true;
    // The name grows with the bytes that arrive: a length from the stream is not trusted.
    FbxText name;
    // A length of 10000 is read as 4096, 4096 and 1808 bytes. If a piece is short the call fails
    // with the old name still in place, although the two modes have already changed.
    char piece[4096];
    int32_t left = length;
    while (left > 0) {
        int chunk = int(std::min<int32_t>(left, int32_t(sizeof(piece))));
        if (stream.Read(piece, chunk) != chunk)
            return false;
        name.AppendBuffer(size_t(chunk), piece);
        left -= chunk;
    }
    // The name ends at its first NUL, as a C string would.
    name_ = FbxText(name.CStr());
    return true;
}

bool LayerElement::WriteContent(FbxByteStream& stream)
{
    return WriteBase(stream);
}

bool LayerElement::ReadContent(FbxByteStream& stream)
{
    return ReadBase(stream);
}

const char* LayerElement::MappingModeToken(int32_t mode)
{
    return mode >= 0 && mode <= AllSame ? kMappingTokens[mode] : nullptr;
}

const char* LayerElement::ReferenceModeToken(int32_t mode)
{
    return mode >= 0 && mode <= IndexToDirect ? kReferenceTokens[mode] : nullptr;
}

// Compares the whole token with case, and gives -1 for null or an unknown token. The first token
// gives 0, so callers must test for a negative result rather than for zero.
int32_t LayerElement::MappingModeFromToken(const char* token)
{
    if (!token)
        return -1;
    for (int32_t i = 0; i <= AllSame; ++i)
        if (std::strcmp(token, kMappingTokens[i]) == 0)
            return i;
    return -1;
}

int32_t LayerElement::ReferenceModeFromToken(const char* token)
{
    if (!token)
        return -1;
    for (int32_t i = 0; i <= IndexToDirect; ++i)
        if (std::strcmp(token, kReferenceTokens[i]) == 0)
            return i;
    return -1;
}

// --- Index re-mapping ----------------------------------------------------------------------------

int32_t LayerElement::ConvertIndexMapping(int32_t newMappingMode, FbxLayerDataArray* indexArray)
{
    // The result is 1 when there is nothing more to do, 0 when the index array or the mesh is
    // missing, and -1 when this conversion is not offered. Direct elements have no indices to
    // re-map and get -1.
    if (referenceMode_ == Direct)
        return -1;
    if (newMappingMode == mappingMode_)
        return 1;
    if (!indexArray)
        return 0;
    // ByPolygon is the one mapping that can be expanded. Another valid mode gives -1, while a mode
    // outside the known range gives 1 with nothing changed.
    if (mappingMode_ != ByPolygon)
        return mappingMode_ < 0 || mappingMode_ > AllSame ? 1 : -1;
    // The expansion needs the number of vertices in each polygon, which only a mesh owner can
    // supply.
    FbxMesh* mesh = owner_ && owner_->Is<FbxMesh>() ? static_cast<FbxMesh*>(owner_) : nullptr;
    if (!mesh)
        return 0;
    if (newMappingMode < 0 || newMappingMode > AllSame)
        return 1;
    if (newMappingMode != ByPolygonVertex)
        return -1;
    // One index per polygon becomes the same index for each of the polygon's vertices.
    FbxDynArray<int32_t> perPolygon;
    // The indices are copied aside because the same array is cleared and refilled with the longer
    // list. Polygons of 3 and 4 vertices with indices 5 and 2 become 5 5 5 2 2 2 2.
    int32_t count = indexArray->GetCount();
    if (count > 0 && indexArray->GetValueType() == FbxValueType::Integer) {
        void* p = indexArray->AcquirePointer(FbxLayerDataArray::kReadLock, FbxValueType::Integer);
        if (p) {
            perPolygon.Append(static_cast<const int32_t*>(p), count);
            indexArray->ReleasePointer(&p, FbxValueType::Integer);
        }
    }
    indexArray->Clear();
    if (indexArray->GetValueType() != FbxValueType::Integer) {
        indexArray->SetStatus(FbxLayerDataArray::TypeMismatch);
    } else {
        // Surplus indices without a polygon are dropped, and polygons without an index add
        // nothing.
        int32_t polygons = std::min(perPolygon.GetCount(), mesh->GetPolygonCount());
        // The sum is kept in 64 bits so that it can be compared with INT32_MAX before it is
        // narrowed for SetCount; a 32-bit sum could overflow first.
        int64_t total = 0;
        for (int32_t p = 0; p < polygons; ++p)
            total += std::max(0, mesh->GetPolygonSize(p));
        if (total <= INT32_MAX && indexArray->SetCount(int32_t(total))) {
            auto* out = static_cast<int32_t*>(indexArray->AcquirePointer(FbxLayerDataArray::kReadWriteLock, FbxValueType::Integer));
            if (out) {
                // Negative polygon sizes count as zero here exactly as in the sum above, so k ends
                // at total and the writes stay inside the array.
                int32_t k = 0;
                for (int32_t p = 0; p < polygons; ++p)
                    for (int32_t v = std::max(0, mesh->GetPolygonSize(p)); v > 0; --v)
                        out[k++] = perPolygon[p];
                // ReleasePointer takes the address of a void pointer, so the typed pointer is
                // passed through a local of that type.
                void* back = out;
                indexArray->ReleasePointer(&back, FbxValueType::Integer);
            }
        }
    }
    mappingMode_ = ByPolygonVertex;
    return 1;
}

// --- Typed behaviour -----------------------------------------------------------------------------

LayerElementTyped* LayerElementTyped::Setup(LayerElementTyped* element, FbxLayerContainer* container,
                                            const char* name, const FbxPropertyType& dataType, FbxValueType valueType)
{
    // Takes over the element: it is deleted on failure, and the caller gets null. A null element
    // passes straight through, which lets the Create functions hand over the result of a nothrow
    // new without a test.
    if (!element)
        return nullptr;
    element->SetName(name);
    // Both types must be set before AllocateArrays, which chooses the value type of the direct
    // array from them.
    element->dataType_ = dataType;
    element->valueType_ = valueType;
    if (!element->AllocateArrays()) {
        delete element;
        return nullptr;
    }
    // The container learns of the element last, so a failed allocation above can delete it without
    // the container ever having listed it.
    element->SetOwner(container, 0);
    return element;
}

LayerElementTyped* LayerElementTyped::Setup(LayerElementTyped* element, FbxLayerContainer* container,
                                            const char* name, FbxDataTypeIndex dataType)
{
    return Setup(element, container, name, FbxBuiltinDataType(dataType),
                 FbxBuiltinDataTypeTable[int32_t(dataType)].code);
}

bool LayerElementTyped::Clear()
{
    // Both arrays are cleared before the results are combined, so a refusal by the first does not
    // spare the second. True means that at least one of them ended with Success.
    bool a = directArray_ && (directArray_->Clear(), directArray_->GetStatus() == FbxLayerDataArray::Success);
    bool b = indexArray_ && (indexArray_->Clear(), indexArray_->GetStatus() == FbxLayerDataArray::Success);
    return a || b;
}

int64_t LayerElementTyped::MemorySize() const
{
    // Counts the bytes of elements in use, not the reserved capacity or the objects themselves.
    // 100 normals of four doubles with 300 indices give 3200 + 1200 = 4400.
    int64_t size = 0;
    if (directArray_ && directArray_->GetStorage())
        size += int64_t(directArray_->GetStorage()->Count()) * directArray_->GetElementSize();
    if (indexArray_ && indexArray_->GetStorage())
        size += int64_t(indexArray_->GetStorage()->Count()) * 4;
    return size;
}

bool LayerElementTyped::WriteContent(FbxByteStream& stream)
{
    return WriteArray(stream, directArray_) && WriteArray(stream, indexArray_) && WriteBase(stream);
}

bool LayerElementTyped::ReadContent(FbxByteStream& stream)
{
    // Reference values are addresses from the writing process and mean nothing here, so their
    // bytes are skipped and the direct array keeps what it had.
    bool keepValues = directArray_ && directArray_->GetValueType() != FbxValueType::Reference;
    return ReadArray(stream, directArray_, keepValues) && ReadArray(stream, indexArray_, true) && ReadBase(stream);
}

bool LayerElementTyped::CopyFrom(LayerElement& source)
{
    if (&source == this)
        return true;
    // The source's reference mode decides what is copied: Direct takes the values, Index the
    // indices, IndexToDirect both. An array the mode does not use keeps its old content in this
    // element. The name and the owner are not copied.
    int32_t reference = source.GetReferenceMode();
    if ((reference == Direct || reference == IndexToDirect) && directArray_ && source.GetDirectArray()) {
        // Same value type on both sides: the copy of the kind is the byte copy of its family.
        switch (directArray_->GetValueType()) {
        case FbxValueType::Vector4: directArray_->AssignVec4(*source.GetDirectArray()); break;
        case FbxValueType::Vector2: directArray_->AssignVec2(*source.GetDirectArray()); break;
        case FbxValueType::Reference: directArray_->AssignReference(*source.GetDirectArray()); break;
        case FbxValueType::Integer: directArray_->AssignInteger(*source.GetDirectArray()); break;
        case FbxValueType::Number: directArray_->AssignNumber(*source.GetDirectArray()); break;
        case FbxValueType::Bool: directArray_->AssignBool(*source.GetDirectArray()); break;
        default: break;
        }
    }
    if ((reference == Index || reference == IndexToDirect) && indexArray_ && source.GetIndexArray())
        indexArray_->AssignInteger(*source.GetIndexArray());
    mappingMode_ = source.GetMappingMode();
    referenceMode_ = reference;
    return true;
}

// --- The kinds -----------------------------------------------------------------------------------

#define FBX_LAYER_ELEMENT_CREATE(Class, DataType)                                                       \
    Class* Class::Create(FbxLayerContainer* container, const char* name)                                \
    {                                                                                                   \
        return static_cast<Class*>(Setup(new (std::nothrow) Class(), container, name, FbxDataTypeIndex::DataType)); \
    }

// Setup returns the very object passed to it or null, which makes the cast back to the concrete
// class valid. Create gives null when the allocation or the setup fails.
FBX_LAYER_ELEMENT_CREATE(LayerElementNormal, LayerElementNormal)
FBX_LAYER_ELEMENT_CREATE(LayerElementBinormal, LayerElementBinormal)
FBX_LAYER_ELEMENT_CREATE(LayerElementTangent, LayerElementTangent)
FBX_LAYER_ELEMENT_CREATE(LayerElementPolygonGroup, LayerElementPolygonGroup)
FBX_LAYER_ELEMENT_CREATE(LayerElementUV, LayerElementUV)
FBX_LAYER_ELEMENT_CREATE(LayerElementVertexColor, LayerElementVertexColor)
FBX_LAYER_ELEMENT_CREATE(LayerElementSmoothing, LayerElementSmoothing)
FBX_LAYER_ELEMENT_CREATE(LayerElementCrease, LayerElementCrease)
FBX_LAYER_ELEMENT_CREATE(LayerElementHole, LayerElementHole)
FBX_LAYER_ELEMENT_CREATE(LayerElementVisibility, LayerElementVisibility)
FBX_LAYER_ELEMENT_CREATE(LayerElementTexture, LayerElementTexture)
FBX_LAYER_ELEMENT_CREATE(LayerElementMaterial, LayerElementMaterial)

#undef FBX_LAYER_ELEMENT_CREATE

// --- Material ------------------------------------------------------------------------------------

LayerElementMaterialStorage::~LayerElementMaterialStorage()
{
    owner = nullptr;
    instance = -1;
}

void LayerElementMaterialStorage::LockHook()
{
    // The array is filled from the node just when it is empty, so content set by a caller is not
    // overwritten by a lock. During global teardown the object graph is left alone.
    if (FbxIsDestroyingAll() || Count() != 0 || !owner)
        return;
    FbxNode* node = ContainerNode(owner, instance);
    if (!node)
        return;
    FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxSurfaceMaterial::ClassId);
    int32_t count = node->RootProperty().SourceObjectCount(filter);
    if (count <= 0 || !ResizeExact(count))
        return;
    // Elements are raw object pointers in a byte block, hence the memcpy of the pointer itself. A
    // node with three materials fills slots 0 to 2 in link order.
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* material = node->RootProperty().SourceObjectAt(filter, i);
        std::memcpy(At(i), &material, sizeof(material));
    }
}

// Carries the array back to the node after a write: its materials are unlinked and linked again so
// that their order follows the array. A node with A, B, C and an array of C, A links C, A and then
// B.
void LayerElementMaterialStorage::UnlockHook()
{
    if (FbxIsDestroyingAll() || !owner)
        return;
    FbxNode* node = ContainerNode(owner, instance);
    if (!node)
        return;
    const FbxPropertyRef& root = node->RootProperty();
    FbxObjectFilter filter = FbxObjectFilter::ByClass(FbxSurfaceMaterial::ClassId);
    // The present links are collected before any is removed, because unlinking changes the list
    // that SourceObjectAt counts through. The list also serves the last step.
    FbxDynArray<FbxObject*> noted;
    int32_t had = root.SourceObjectCount(filter);
    for (int32_t i = 0; i < had; ++i)
        noted.Add(root.SourceObjectAt(filter, i));
    for (FbxObject* material : noted)
        root.UnlinkSource(material);
    int32_t count = Count();
    for (int32_t i = 0; i < count; ++i) {
        FbxObject* object = nullptr;
        std::memcpy(&object, At(i), sizeof(object));
        // Null entries and objects that are not surface materials are passed over, and a material
        // that occurs twice in the array is linked once.
        if (object && object->Is<FbxSurfaceMaterial>() && !root.IsLinkedSource(object))
            root.LinkSource(object);
    }
    // Materials that the array does not mention are linked again at the end, so leaving one out of
    // the array does not detach it from the node.
    for (FbxObject* material : noted)
        if (material && !root.IsLinkedSource(material))
            root.LinkSource(material);
}

bool LayerElementMaterial::AllocateArrays()
{
    if (!LayerElement::AllocateArrays())
        return false;
    // SetStorage destroys the ordinary storage made by the base call and takes ownership of this
    // one. During Setup owner_ is not set yet, so the hooks do nothing until SetOwner passes the
    // container on.
    LayerElementMaterialStorage* storage = new (std::nothrow) LayerElementMaterialStorage();
    if (!storage)
        return false;
    directArray_->SetStorage(storage);
    storage->owner = owner_;
    return true;
}

void LayerElementMaterial::SetOwner(FbxLayerContainer* container, int32_t instance)
{
    LayerElement::SetOwner(container, instance);
    if (directArray_) {
        // The cast holds because AllocateArrays has replaced the storage of the direct array. Both
        // fields are needed by the hooks to find the node, and a null container turns them off.
        auto* storage = static_cast<LayerElementMaterialStorage*>(directArray_->GetStorage());
        if (storage) {
            storage->owner = container;
            storage->instance = instance;
        }
    }
}

// --- User data -----------------------------------------------------------------------------------

LayerElementUserData* LayerElementUserData::Create(FbxLayerContainer* container, const char* name, int32_t id,
                                                   const FbxDynArray<FbxPropertyType>& dataTypes,
                                                   const FbxDynArray<const char*>& names)
{
    LayerElementUserData* element = new (std::nothrow) LayerElementUserData();
    if (!element)
        return nullptr;
    // The data types have to be in place before Setup, because AllocateArrays makes one field
    // array for each of them.
    element->id_ = id;
    bool ok = element->dataTypes_.CopyFrom(dataTypes);
    for (int32_t i = 0; ok && i < names.GetCount(); ++i) {
        // The names list owns its texts, and the destructor frees those it finds there. A text
        // that could not be added is in no list and must be freed on the spot.
        FbxText* text = FbxNewText(names[i]);
        ok = text && element->names_.Add(text) >= 0;
        if (!ok)
            FbxDeleteText(text);
    }
    if (!ok) {
        delete element;
        return nullptr;
    }
    return static_cast<LayerElementUserData*>(
        Setup(element, container, name, FbxDataTypeIndex::LayerElementUserData));
}

LayerElementUserData* LayerElementUserData::CreateCopy(FbxLayerContainer* container, LayerElementUserData& source)
{
    LayerElementUserData* element = new (std::nothrow) LayerElementUserData();
    if (!element)
        return nullptr;
    element->id_ = source.id_;
    bool ok = element->dataTypes_.CopyFrom(source.dataTypes_);
    for (int32_t i = 0; ok && i < source.names_.GetCount(); ++i) {
        FbxText* text = FbxNewText(source.names_[i] ? source.names_[i]->CStr() : "");
        ok = text && element->names_.Add(text) >= 0;
        if (!ok)
            FbxDeleteText(text);
    }
    // This path does not go through Setup, so the types that AllocateArrays reads are set by hand.
    element->dataType_ = FbxBuiltinDataType(FbxDataTypeIndex::LayerElementUserData);
    element->valueType_ = FbxValueType::Reference;
    if (!ok || !element->AllocateArrays()) {
        delete element;
        return nullptr;
    }
    int32_t fields = std::min(element->GetFieldCount(), source.GetFieldCount());
    for (int32_t i = 0; i < fields; ++i) {
        FbxLayerDataArray* to = element->GetFieldArray(i);
        FbxLayerDataArray* from = source.GetFieldArray(i);
        // A field whose type has no array is a null slot on either side and is skipped.
        if (!to || !from)
            continue;
        switch (to->GetValueType()) {
        case FbxValueType::Bool: to->AssignBool(*from); break;
        case FbxValueType::Integer: to->AssignInteger(*from); break;
        case FbxValueType::Float: to->AssignFloat(*from); break;
        case FbxValueType::Number: to->AssignNumber(*from); break;
        default: break;
        }
    }
    int32_t reference = source.GetReferenceMode();
    if ((reference == Index || reference == IndexToDirect) && source.GetIndexArray())
        element->indexArray_->AssignInteger(*source.GetIndexArray());
    // Joining the container comes last, after everything that can fail.
    element->SetOwner(container, 0);
    return element;
}

LayerElementUserData::~LayerElementUserData()
{
    // The fields must go first: the base destructor frees the direct array, and with it the only
    // pointers to them.
    DestroyFields();
    StringPtrArray::ClearAndFree(names_);
    dataTypes_.ArrayFree();
}

// Works on the storage directly, outside the lock protocol. Slots are zeroed after the delete, so
// running it again, as the destructor does after Clear, finds null pointers instead of freed
// arrays.
void LayerElementUserData::DestroyFields()
{
    FbxLayerArrayStorage* storage = directArray_ ? directArray_->GetStorage() : nullptr;
    if (!storage)
        return;
    int32_t count = storage->Count();
    for (int32_t i = 0; i < count; ++i) {
        FbxLayerDataArray* field = nullptr;
        std::memcpy(&field, storage->At(i), sizeof(field));
        delete field;
        std::memset(storage->At(i), 0, sizeof(field));
    }
}

bool LayerElementUserData::Clear()
{
    // This must precede the base Clear, which empties the direct array and would lose the pointers
    // to the fields.
    DestroyFields();
    LayerElementTyped::Clear();
    StringPtrArray::ClearAndFree(names_);
    dataTypes_.ArrayFree();
    return true;
}

int64_t LayerElementUserData::MemorySize() const
{
    // The values inside the field arrays are not included. Two fields with two names and no
    // indices give 16 + 4 + 32 + 16 = 68 when a pointer has eight bytes.
    return LayerElementTyped::MemorySize() + 4 + 16 * int64_t(dataTypes_.GetCount()) + 8 * int64_t(names_.GetCount());
}

bool LayerElementUserData::AllocateArrays()
{
    if (!LayerElement::AllocateArrays())
        return false;
    int32_t fields = dataTypes_.GetCount();
    if (fields == 0)
        return true;
    // The new slots start as zero, so a field of a type without an array reads back as null from
    // GetFieldArray.
    if (!directArray_->Resize(fields))
        return false;
    void* pointer = directArray_->AcquirePointer(FbxLayerDataArray::kReadWriteLock, FbxValueType::Reference);
    if (!pointer)
        return false;
    bool ok = true;
    auto** slots = static_cast<FbxLayerDataArray**>(pointer);
    for (int32_t i = 0; i < fields; ++i) {
        FbxValueType code = dataTypes_[i].GetTypeCode();
        if (!IsFieldType(code))
            continue;
        slots[i] = NewArray(code);
        // The loop goes on after a failure so that the pointer is released normally below. The
        // caller then deletes the element, and its destructor frees the fields that were made.
        ok = ok && slots[i];
    }
    directArray_->ReleasePointer(&pointer, FbxValueType::Reference);
    return ok;
}

bool LayerElementUserData::ReadContent(FbxByteStream& stream)
{
    // The direct array holds live pointers to this element's fields. Reading with keep false skips
    // the stored addresses and leaves those pointers as they are.
    return ReadArray(stream, directArray_, false) && ReadArray(stream, indexArray_, true) && ReadBase(stream);
}

const FbxPropertyType& LayerElementUserData::GetDataType(int32_t field) const
{
    // The result is a reference, so an invalid field number needs an object that outlives the
    // call; the shared empty type fills that place.
    static const FbxPropertyType empty;
    return field >= 0 && field < dataTypes_.GetCount() ? dataTypes_[field] : empty;
}

const char* LayerElementUserData::GetFieldName(int32_t field) const
{
    return field >= 0 && field < names_.GetCount() && names_[field] ? names_[field]->CStr() : nullptr;
}

// The array stays owned by the element and dies with Clear or the destructor. Null stands for a
// bad field number as well as for a field without an array.
FbxLayerDataArray* LayerElementUserData::GetFieldArray(int32_t field) const
{
    FbxLayerArrayStorage* storage = directArray_ ? directArray_->GetStorage() : nullptr;
    if (!storage || field < 0 || field >= storage->Count())
        return nullptr;
    FbxLayerDataArray* array = nullptr;
    std::memcpy(&array, storage->At(field), sizeof(array));
    return array;
}

// Returns the number of fields, not of arrays resized: null slots are counted too, and a refused
// Resize shows up just in the status of that array.
int32_t LayerElementUserData::ResizeAllDirectArrays(int32_t n)
{
    int32_t fields = GetFieldCount();
    for (int32_t i = 0; i < fields; ++i)
        if (FbxLayerDataArray* array = GetFieldArray(i); array && IsFieldType(array->GetValueType()))
            array->Resize(n);
    return fields;
}

// --- Creation by kind ----------------------------------------------------------------------------

LayerElement* CreateLayerElementOfKind(int32_t kind, bool isUV, FbxLayerContainer* container, const char* name)
{
    switch (kind) {
    case LayerKind::Normal: return LayerElementNormal::Create(container, name);
    case LayerKind::Binormal: return LayerElementBinormal::Create(container, name);
    case LayerKind::Tangent: return LayerElementTangent::Create(container, name);
    case LayerKind::Material: return LayerElementMaterial::Create(container, name);
    case LayerKind::PolygonGroup: return LayerElementPolygonGroup::Create(container, name);
    case LayerKind::UV: return LayerElementUV::Create(container, name);
    case LayerKind::VertexColor: return LayerElementVertexColor::Create(container, name);
    case LayerKind::Smoothing: return LayerElementSmoothing::Create(container, name);
    // Both crease kinds share one class, so the element alone does not tell which of them was
    // asked for.
    case LayerKind::VertexCrease:
    case LayerKind::EdgeCrease: return LayerElementCrease::Create(container, name);
    case LayerKind::Hole: return LayerElementHole::Create(container, name);
    case LayerKind::Visibility: return LayerElementVisibility::Create(container, name);
    default: break;
    }
    // For channel kinds isUV chooses between the UV set and the texture of the channel; the kinds
    // handled above ignore it. An unknown kind gives null, just like a failed creation.
    if (LayerKind::IsChannel(kind)) {
        if (isUV)
            return LayerElementUV::Create(container, name);
        return LayerElementTexture::Create(container, name);
    }
    return nullptr;
}
