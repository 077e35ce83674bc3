#pragma once
// The temporary object store: serialised copies of objects' content kept in a temporary
// file outside memory, so that an object's content can be unloaded and loaded back later.
//
// File content: a sequence of copies, each a tag byte followed by the bytes the object's
// ContentWriteTo produced. Tag 255 marks an object's current copy, 254 a stale one that a
// later store replaced. Stale copies stay until the store is cleared.

#include "foundation/byte_stream.h"
#include "foundation/dyn_array.h"
#include "foundation/sorted_map.h"

#include <cstdint>

// What the store needs of an object: whether its content is in memory, and writing and
// reading that content through a stream (true on success).
class FbxObjectContent {
public:
    virtual bool ContentIsLoaded() const = 0;
    virtual bool ContentWriteTo(FbxByteStream& stream) = 0;
    virtual bool ContentReadFrom(FbxByteStream& stream) = 0;

protected:
    ~FbxObjectContent() = default;
};

// The content-peripheral interface: Store unloads an object's content, Load brings it back.
class SpillStoreBase {
public:
    SpillStoreBase() = default;
    SpillStoreBase(const SpillStoreBase&) = delete;
    SpillStoreBase& operator=(const SpillStoreBase&) = delete;
    virtual ~SpillStoreBase() = default;

    virtual bool Clear() = 0;
    virtual bool Store(FbxObjectContent* object) = 0;
    virtual bool Load(FbxObjectContent* object) = 0;
    // A flag query that answers its argument; the second forwards to the first.
    virtual bool QueryFlag(bool value) { return value; }
    virtual bool QueryFlagForwarded(bool value) { return QueryFlag(value); }
};

// The no-op peripheral: stores nothing (and says it did), loads nothing.
class NullSpillStore : public SpillStoreBase {
public:
    bool Clear() override { return true; }
    bool Store(FbxObjectContent* /*object*/) override { return true; }
    bool Load(FbxObjectContent* /*object*/) override { return false; }
    bool QueryFlagForwarded(bool /*value*/) override { return false; }
};

class FbxObjectSpillStore : public SpillStoreBase {
public:
    FbxObjectSpillStore() = default;
    ~FbxObjectSpillStore() override;

    // Creates whichever of the process-wide store and no-op store does not exist yet;
    // DestroyGlobal destroys both. Not synchronised: the managers call them on one thread.
    static void CreateGlobal();
    static void DestroyGlobal();
    static FbxObjectSpillStore* Global();
    static NullSpillStore* GlobalNull();

    // Deletes the temporary file and every record, then opens a new, empty file.
    bool Clear() override;
    // Appends a copy of a loaded object's content; an earlier copy becomes stale.
    bool Store(FbxObjectContent* object) override;
    // Reads the object's current copy back into it; false when it has none.
    bool Load(FbxObjectContent* object) override;

    const FbxTempFileStream& Stream() const { return stream_; }

private:
    struct Record {
        FbxObjectContent* object;
        int64_t reserved;
        int64_t offset; // of the copy's tag byte; -1 when there is no current copy
    };

    Record* FindRecord(FbxObjectContent* object);
    // Turns the record's current copy stale; true when there is none left.
    bool Invalidate(Record* record);
    void FreeRecords();

    FbxTempFileStream stream_;
    FbxDynArray<Record*> records_;
    FbxSortedPtrMap map_{20}; // object -> record
};
