/*
 * Writes object content to a temporary file and finds it again through one record per object,
 * which holds the offset of the current copy. Store marks the earlier copy stale, appends a new
 * one and moves the offset; Load goes to that offset and reads only behind a current tag. records_
 * owns the record blocks while map_ finds them by object, so both must list the same records. Two
 * process-wide instances are also created and destroyed here.
 */
#include "foundation/object_spill_store.h"

#include "foundation/memory.h"

#include <new>

namespace {

constexpr uint8_t kCurrentCopy = 255;
constexpr uint8_t kStaleCopy = 254;

FbxObjectSpillStore* gStore = nullptr;
NullSpillStore* gNullStore = nullptr;

template <typename T>
T* MakeInHeap()
{
    void* block = FbxMemAlloc(sizeof(T));
    return block ? ::new (block) T() : nullptr;
}

template <typename T>
void DestroyInHeap(T*& object)
{
    if (!object)
        return;
    object->~T();
    FbxMemFree(object);
    // Cleared so that a second destroy does nothing and CreateGlobal can build the object again.
    object = nullptr;
}

} // namespace

void FbxObjectSpillStore::CreateGlobal()
{
    if (!gStore)
        gStore = MakeInHeap<FbxObjectSpillStore>();
    if (!gNullStore)
        gNullStore = MakeInHeap<NullSpillStore>();
}

void FbxObjectSpillStore::DestroyGlobal()
{
    DestroyInHeap(gStore);
    DestroyInHeap(gNullStore);
}

FbxObjectSpillStore* FbxObjectSpillStore::Global()
{
    // Null before CreateGlobal, after DestroyGlobal, or when the allocation failed.
    return gStore;
}

NullSpillStore* FbxObjectSpillStore::GlobalNull()
{
    return gNullStore;
}

FbxObjectSpillStore::~FbxObjectSpillStore()
{
    stream_.CloseAndRemove();
    FreeRecords();
}

void FbxObjectSpillStore::FreeRecords()
{
    for (Record* record : records_)
        FbxMemFree(record);
    records_.ArrayFree();
    // The map points at the records just freed, so it must be emptied with the array.
    map_.Clear();
}

FbxObjectSpillStore::Record* FbxObjectSpillStore::FindRecord(FbxObjectContent* object)
{
    return static_cast<Record*>(map_.Find(object));
}

bool FbxObjectSpillStore::Clear()
{
    stream_.CloseAndRemove();
    FreeRecords();
    return stream_.Open(nullptr);
}

bool FbxObjectSpillStore::Invalidate(Record* record)
{
    if (!record || record->offset < 0)
        return true;
    uint8_t tag = 0;
    stream_.SetPosition(record->offset);
    // A byte below 254 is not a tag; giving up here avoids overwriting content.
    if (stream_.Read(&tag, 1) != 1 || tag < kStaleCopy)
        return false;
    // The two tags differ only in the lowest bit: 255 becomes 254, and 254 stays 254.
    tag = uint8_t(tag & ~1u);
    // The read moved past the tag, so the position is set back before writing.
    stream_.SetPosition(record->offset);
    if (stream_.Write(&tag, 1) != 1)
        return false;
    record->offset = -1;
    return true;
}

bool FbxObjectSpillStore::Store(FbxObjectContent* object)
{
    // Refused before anything is invalidated, so an unloaded object keeps its stored copy.
    if (!object || !object->ContentIsLoaded())
        return false;
    if (!stream_.Open(nullptr))
        return false;
    Record* record = FindRecord(object);
    if (record)
        Invalidate(record);
    // Invalidate leaves the position inside older data; the new copy has to start at the end.
    stream_.Seek(0, 2);
    Record* fresh = nullptr;
    if (!record) {
        fresh = static_cast<Record*>(FbxMemAlloc(sizeof(Record)));
        if (!fresh)
            return false;
        *fresh = Record{object, 0, -1};
        record = fresh;
    }
    // If the first copy has its tag at 0 and 100 bytes of content, the second copy's tag is at 101
    // and the one at 0 becomes 254.
    record->offset = stream_.Tell();
    const uint8_t tag = kCurrentCopy;
    bool ok = record->offset >= 0 && stream_.Write(&tag, 1) == 1 && object->ContentWriteTo(stream_);
    if (ok && fresh) {
        if (records_.Add(fresh) < 0) {
            ok = false;
        } else if (!map_.Insert(object, fresh)) {
            // Undoes the Add, since the record is freed below and must not stay in the array.
            records_.RemoveAt(records_.GetCount() - 1);
            ok = false;
        }
    }
    if (!ok) {
        // A partly written copy must never be loaded: mark it stale. A new record goes away;
        // an existing one is left without a current copy.
        Invalidate(record);
        // Set even if the tag could not be rewritten, so Load refuses this copy either way.
        record->offset = -1;
        if (fresh)
            FbxMemFree(fresh);
    }
    if (!stream_.Flush())
        ok = false;
    return ok;
}

bool FbxObjectSpillStore::Load(FbxObjectContent* object)
{
    if (!object)
        return false;
    if (!stream_.Open(nullptr))
        return false;
    Record* record = FindRecord(object);
    if (!record || record->offset < 0)
        return false;
    stream_.SetPosition(record->offset);
    uint8_t tag = 0;
    // The tag is tested first, which also leaves the stream at the first content byte for
    // ContentReadFrom.
    const bool ok = stream_.Read(&tag, 1) == 1 && tag == kCurrentCopy && object->ContentReadFrom(stream_);
    stream_.Flush();
    return ok;
}
