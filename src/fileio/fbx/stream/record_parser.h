#pragma once
// RecordParser: reads one block of an FBX file (all records of one nesting level, binary or
// ASCII) and groups its records by name into Fields; each occurrence is a FieldInstance holding
// its values as stored (binary bytes or ASCII text) until a typed read converts them. Nested
// blocks are not parsed until a child parser is opened on them.
//
// Everything read is untrusted: every count, length and offset is checked against the bytes that
// remain before it is used or allocated, and a block that breaks the layout fails as a whole. A
// nested binary block is bounded by the end offset of the record that owns it, so every byte of a
// file belongs to one record per level and parsing stays linear in the file size.

#include "fileio/fbx/stream/array_codec.h"
#include "fileio/fbx/stream/record_encoding.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class StreamLayer;
class RecordParser;

// What the scans of one ASCII file share. Where the nested blocks met while skipping text end
// (the position just past a '{' -> just past its matching '}'), so that a block opened later
// skips its own nested blocks without scanning their text again: kept for the few levels below
// the scanning block and for spans worth skipping, the number of entries capped by the file size.
// And a read buffer that one scan at a time borrows, and a window of the file's bytes that the
// scans read through, so that the many short scans of one region (a block, then its records'
// arrays, then the block again) read the file once instead of once per scan.
class AsciiScanCache {
public:
    explicit AsciiScanCache(int64_t fileSize);
    ~AsciiScanCache();
    AsciiScanCache(const AsciiScanCache&) = delete;
    AsciiScanCache& operator=(const AsciiScanCache&) = delete;
    bool Find(int64_t open, int64_t* end) const;
    void Note(int64_t open, int64_t end);
    // The kept buffer (null and 0 when none) now belongs to the caller.
    char* TakeBuffer(size_t* capacity);
    // Keeps a buffer for the next scan when it is of a modest size; frees it otherwise.
    void ReturnBuffer(char* buffer, size_t capacity);
    // The file size measured when the cache was made (0 when the stream could not tell it).
    int64_t FileSize() const { return fileSize_; }
    // Up to count bytes of the stream from position into out, through the window; the number
    // read (0 at the end of the file or on a read failure). Requests at least as large as the
    // window go straight to the stream.
    int64_t ReadAt(StreamLayer* stream, int64_t position, char* out, int64_t count);

private:
    std::unordered_map<int64_t, int64_t> ends_;
    size_t budget_;
    int64_t fileSize_;
    char* window_ = nullptr;
    int64_t windowCapacity_ = 0;
    int64_t windowStart_ = 0; // file position of window_[0]
    int64_t windowLength_ = 0;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
};

class FieldInstance {
public:
    explicit FieldInstance(RecordParser* owner) : owner_(owner) {}
    ~FieldInstance();
    FieldInstance(const FieldInstance&) = delete;
    FieldInstance& operator=(const FieldInstance&) = delete;

    int32_t ValueCount() const { return count_; }
    int64_t NestedBlockPosition() const { return nested_; }
    // Binary: the end offset of the record, which bounds its nested block; -1 in ASCII.
    int64_t NestedBlockLimit() const { return nestedLimit_; }
    // File position where the record starts (binary: its header; ASCII: its name).
    int64_t RecordPosition() const { return position_; }
    // Value cursor used by the sequential reads.
    int32_t Cursor() const { return cursor_; }
    void SetCursor(int32_t cursor) { cursor_ = cursor; }

    // Type byte of a binary value; ASCII values read as 'a' ("*N") or 'S'. 0 outside the list.
    char ValueType(int32_t index) const;

    // Typed reads. An index outside the list gives 0 / "" / nothing.
    char ReadChar(int32_t index) const;
    int8_t ReadInt8(int32_t index) const;
    uint8_t ReadUInt8(int32_t index) const { return static_cast<uint8_t>(ReadInt8(index)); }
    int16_t ReadInt16(int32_t index) const;
    uint16_t ReadUInt16(int32_t index) const;
    int32_t ReadInt32(int32_t index) const;
    uint32_t ReadUInt32(int32_t index) const { return static_cast<uint32_t>(ReadInt32(index)); }
    int64_t ReadInt64(int32_t index) const;
    uint64_t ReadUInt64(int32_t index) const;
    bool ReadBool(int32_t index) const;
    // Values below the normal range read as 0.
    float ReadFloat(int32_t index) const;
    double ReadDouble(int32_t index) const;
    // 'S' values only ("" otherwise); stored "Name\0\1Class" comes back as "Class::Name". The text
    // stays valid as long as the parser that holds this record: several strings of one record
    // can be held at once, and reading a value again gives the same text.
    const char* ReadString(int32_t index);
    // Length of the last ReadString result (strings may hold zero bytes).
    int64_t LastStringLength() const { return lastStringLength_; }
    // Binary 'R'/'S' payload (inside the block's buffer, valid as long as the parser) or ASCII
    // Base64 decoded into the scratch (valid until the next bytes or array read of this record).
    const void* ReadBytes(int32_t index, int64_t* length);

    // Array value at an index: binary arrays of the given code (raw or zlib) or ASCII "*N"
    // arrays, decoded into the scratch (valid until the next bytes or array read of this record).
    // Null element pointer never: an empty array and count 0 on any failure.
    const signed char* ReadArray(int32_t index, int64_t* count, const signed char*, char code = 'c');
    const unsigned char* ReadArray(int32_t index, int64_t* count, const unsigned char*, char code = 'c');
    const int16_t* ReadArray(int32_t index, int64_t* count, const int16_t*, char code = 'h');
    const uint16_t* ReadArray(int32_t index, int64_t* count, const uint16_t*, char code = 'h');
    const int32_t* ReadArray(int32_t index, int64_t* count, const int32_t*, char code = 'i');
    const uint32_t* ReadArray(int32_t index, int64_t* count, const uint32_t*, char code = 'i');
    const float* ReadArray(int32_t index, int64_t* count, const float*, char code = 'f');
    const double* ReadArray(int32_t index, int64_t* count, const double*, char code = 'd');
    const int64_t* ReadArray(int32_t index, int64_t* count, const int64_t*, char code = 'l');
    const uint64_t* ReadArray(int32_t index, int64_t* count, const uint64_t*, char code = 'l');
    const bool* ReadArray(int32_t index, int64_t* count, const bool*, char code = 'b');

    // The array at the value cursor when its code matches (or the file is ASCII and it is "*N");
    // the cursor then moves on. Otherwise count 0, an empty array, and the cursor stays.
    template <typename T>
    const T* ReadNextArray(int64_t* count, char code = 0);
    // Whether the last array read met an array whose content is broken (a count, length or
    // compressed stream that does not hold), rather than another type or an empty array.
    bool LastArrayBroken() const { return arrayState_ != kArrayFine; }
    // Whether that array could not be held for want of memory.
    bool LastArrayOutOfMemory() const { return arrayState_ == kArrayNoMemory; }
    // Room the caller offers for the next array reads, so that big arrays go straight into their
    // final storage: reserve(context, n) is called once per array, with its element count, when
    // the value can really hold that many; it gives room for n elements, or null to let the
    // scratch hold them. The read then returns that room. Null reserve withdraws the offer.
    void OfferArrayRoom(void* (*reserve)(void* context, int64_t count), void* context)
    {
        reserve_ = reserve;
        reserveContext_ = context;
    }

private:
    friend class RecordParser;

    template <typename T>
    const T* ReadArrayT(int32_t index, int64_t* count, char code);
    template <typename T>
    bool ReadAsciiArray(int32_t index, int64_t* count, bool* outOfMemory, const T** values);
    void* OfferedRoom(int64_t count) { return reserve_ ? reserve_(reserveContext_, count) : nullptr; }
    // Binary payload and the bytes available from it to the end of the value list.
    const unsigned char* Payload(int32_t index, int64_t* available) const;
    const char* Text(int32_t index) const;
    void* Scratch(int64_t bytes);

    // No values and no block, or an empty one: reads the same as any other such record.
    bool IsBare() const { return count_ == 0 && (nested_ <= 0 || emptyBlock_); }

    RecordParser* owner_;
    int64_t first_ = 0; // first entry of this instance in the parser's offset table
    const unsigned char* bytes_ = nullptr; // binary value list
    int64_t listLength_ = 0;
    unsigned char* ownedBytes_ = nullptr;
    int64_t nested_ = 0;
    int64_t nestedLimit_ = -1;
    int64_t position_ = 0;
    void* scratch_ = nullptr;
    // Binary: file position of a large array's value list of which only the head is held in
    // bytes_ (the array is read when asked for); -1 when bytes_ holds the whole list.
    int64_t deferredAt_ = -1;
    void* (*reserve_)(void*, int64_t) = nullptr;
    void* reserveContext_ = nullptr;
    int64_t lastStringLength_ = 0;
    int32_t count_ = 0;
    int32_t cursor_ = 0;
    enum : uint8_t { kArrayFine, kArrayBroken, kArrayNoMemory };
    uint8_t arrayState_ = kArrayFine;
    bool emptyBlock_ = false; // the nested block holds nothing (ASCII)
};

// A record name of a block and its records in file order. Consecutive bare records of a name
// (IsBare) share one instance, which keeps the position of the first: a flood of empty records
// costs no memory per record.
class Field {
public:
    const char* Name() const { return name_.c_str(); }
    int32_t InstanceCount() const { return count_; }
    FieldInstance* InstanceAt(int32_t index) const;
    FieldInstance* LastInstance() const;
    void ResetCursor()
    {
        cursor_ = 0;
        lastAdded_ = 0;
    }
    void SetCursor(int32_t index) { cursor_ = index; }
    int32_t Cursor() const { return cursor_; }
    void NextInstance() { ++cursor_; }
    FieldInstance* CurrentInstance() const { return InstanceAt(cursor_); }

private:
    friend class RecordParser;
    std::string name_;
    std::vector<FieldInstance*> instances_; // one per record, or per run of shared bare records
    std::vector<int32_t> firsts_;           // once runs exist: the first record index of each entry
    int32_t count_ = 0;                     // records
    int32_t lastAdded_ = -1;
    int32_t cursor_ = 0;
};

class RecordParser {
public:
    // Blocks up to this span are read with one allocation; larger ones record by record.
    static constexpr int64_t kBufferedSpanLimit = 0x1000000;
    // Read record by record, a value list of one array longer than this is left in the file
    // until the array is asked for, and then read (or inflated in pieces) straight into the
    // array: the stored form of a large array never sits in memory.
    static constexpr int64_t kDeferredListBytes = 0x10000;
    // Input pieces of a deferred compressed array.
    static constexpr int64_t kDeferredPieceBytes = 0x40000;
    // Child parsers nest at most this deep.
    static constexpr int32_t kMaxDepth = 200;
    // Distinct record names a block may hold (files hold a few dozen): each costs a field.
    static constexpr size_t kMaxNames = 1 << 16;
    // Limit of a block that no record bounds (a section's top level).
    static constexpr int64_t kNoLimit = INT64_MAX;

    RecordParser() = default;
    ~RecordParser();
    RecordParser(const RecordParser&) = delete;
    RecordParser& operator=(const RecordParser&) = delete;

    void Init(StreamLayer* stream, int64_t start, bool binary, bool byteSwap, FbxRecord::HeaderWidth width);
    void Destroy();

    // Reads the whole block at the start position. False when a binary block is broken; ASCII
    // reading does not fail (short of memory).
    bool ReadNext();
    // ReadNext for a preview: an ASCII block stops after the first record of this name (and its
    // nested block), or reads whole when there is none. Binary blocks read whole.
    bool ReadNextUntil(const char* lastName);
    // Whether the last read stopped early (ReadNextUntil).
    bool IsPartial() const { return partial_; }

    // A child parser for the nested block at a position (not yet read); null past the depth limit.
    // A binary block must end (null record included) at or before limit, the end offset of the
    // record that owns it; ownerName names that record in failure paths and must outlive the
    // child (a Field name of this parser does).
    RecordParser* OpenChild(int64_t position, int64_t limit = kNoLimit, const char* ownerName = nullptr);
    // The nested block of a record of this block, bounded by the record.
    RecordParser* OpenChild(const Field* field, const FieldInstance* instance);
    void CloseChild();
    RecordParser* Child() const { return child_.get(); }
    RecordParser* Parent() const { return parent_; }
    // Drops the child; cursor and every field's instance cursor back to 0.
    void Rewind();

    int32_t FieldCount() const { return static_cast<int32_t>(sorted_.size()); }
    Field* FieldAt(int32_t index) const;
    const char* FieldNameAt(int32_t index) const;
    // The name of the index-th distinct record name in the order the block first holds it.
    const char* FieldNameInFileOrder(int32_t index) const;
    // Case-insensitive; null and -1 when absent.
    Field* FindField(const char* name, int32_t* index = nullptr) const;
    void SetCursor(int32_t index) { cursor_ = index; }
    int32_t Cursor() const { return cursor_; }
    Field* CurrentField() const { return FieldAt(cursor_); }

    // Enters the first record's nested block when it has this exact name (header extension).
    bool SeekFirstRecord(const char* name, int64_t* positionOut);

    StreamLayer* Stream() const { return stream_; }
    bool IsBinary() const { return binary_; }
    bool IsByteSwapped() const { return swap_; }
    int64_t Start() const { return start_; }
    // Binary: the position just after the block's null record, once read; -1 before.
    int64_t EndPosition() const { return end_; }
    int32_t Depth() const { return depth_; }
    int64_t Limit() const { return limit_; }
    // The record whose nested block this is ("" for a top level).
    const char* OwnerName() const { return ownerName_ ? ownerName_ : ""; }
    void SetOwnerName(const char* name) { ownerName_ = name; }
    // "Objects/Geometry": the owner names from the top level down to this block.
    std::string Path() const;
    // Where the last ReadNext failed: the file position of the broken record (or of the block
    // when no record is to blame) and that record's name when its header could be read. In a
    // file cut short that is the record of this block the file ends in.
    int64_t FailurePosition() const { return failPos_; }
    const char* FailureName() const { return failName_.c_str(); }
    // Whether the last ReadNext failed for want of memory rather than a broken layout.
    bool FailureOutOfMemory() const { return failNoMemory_; }

private:
    friend class FieldInstance;
    struct AsciiBuilder;

    bool ReadBinary();
    bool ReadAscii(const char* lastName = nullptr);
    AsciiScanCache* ScanCache();
    bool WalkMemory(const unsigned char* base, int64_t baseFilePos, int64_t from, int64_t limit);
    bool WalkStream();
    bool AddBinaryRecord(int64_t position, const char* name, size_t nameLength, int64_t valueCount,
                         int64_t listLength, const unsigned char* list, unsigned char* owned, int64_t nested,
                         int64_t end, int64_t deferredAt = -1);
    // The stored bytes of a deferred array at a file position, read (encoding 0) or inflated
    // (encoding 1) into out, outSize bytes. False when they cannot be (*noMemory: for want of
    // memory).
    bool LoadDeferred(int64_t position, int64_t stored, unsigned char encoding, void* out, int64_t outSize,
                      bool* noMemory);
    FieldInstance* AddInstance(const char* name, size_t nameLength, int64_t position);
    // Folds the record added last into the instance before it in its field when both are bare.
    void ShareBare(Field* field);
    bool Fail(int64_t position, const char* name = nullptr, size_t nameLength = 0);
    // The record at the position ends past the end of the file: the failure names it (when its
    // name is in the file) at its start.
    bool FailCutShort(int64_t position);
    // Whether the stream holds a byte at the position.
    bool HoldsByte(int64_t position);
    bool FailNoMemory(int64_t position, const char* name = nullptr, size_t nameLength = 0);
    // Room for a decoded string that lives as long as the parser; null without memory.
    char* KeepString(int64_t bytes);
    void DropStrings();
    void SortFields();
    void Clear();
    // A buffered binary region of this parser or an ancestor that holds [pos, pos + n).
    const unsigned char* Buffered(int64_t pos, int64_t* limit) const;

    StreamLayer* stream_ = nullptr;
    int64_t start_ = 0;
    int64_t limit_ = kNoLimit;
    bool binary_ = false;
    bool swap_ = false;
    FbxRecord::HeaderWidth width_{4};
    int32_t depth_ = 0;
    int32_t cursor_ = 0;
    int64_t end_ = -1;
    const char* ownerName_ = nullptr;
    int64_t failPos_ = -1;
    std::string failName_;
    bool failNoMemory_ = false;

    std::vector<std::unique_ptr<Field>> fields_; // in order of first appearance
    std::vector<Field*> sorted_;                 // by name, case-insensitive
    std::unordered_map<std::string, Field*> byName_; // folded name -> field, while reading
    Field* addedTo_ = nullptr;                       // the field of the record added last
    std::deque<FieldInstance> instances_;
    std::vector<int64_t> offsets_; // binary payload offsets, or ASCII text offsets in text_
    std::vector<char> text_;       // ASCII value texts, NUL-terminated
    // Binary strings decoded so far, by value (parallel to offsets_ once a string was read), and
    // the blocks that hold their texts.
    struct DecodedString {
        const char* text;
        int64_t length;
    };
    std::vector<DecodedString> decoded_;
    std::vector<void*> stringBlocks_;
    char* stringNext_ = nullptr;
    int64_t stringLeft_ = 0;
    // Binary block bytes [regionPos_, regionPos_ + regionSize_) of the file: buffer_, or the
    // file's own memory when it lives in memory.
    struct FreeBytes {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char[], FreeBytes> buffer_; // not zero-filled: read over at once
    const unsigned char* region_ = nullptr;
    int64_t regionPos_ = 0;
    int64_t regionSize_ = 0;
    // Top-level parser: the input pieces of deferred compressed arrays.
    std::unique_ptr<unsigned char[], FreeBytes> deferredBuffer_;
    // Top-level parser: the inflate state every compressed array of the file reuses.
    ArrayInflater inflater_;
    ArrayInflater* Inflater()
    {
        RecordParser* top = this;
        while (top->parent_)
            top = top->parent_;
        return &top->inflater_;
    }

    std::unique_ptr<RecordParser> child_;
    RecordParser* parent_ = nullptr;
    bool partial_ = false;
    // An ASCII parser of a record's block (SeekFirstRecord): the block ends at its '}'.
    bool asciiBlock_ = false;
    // ASCII scan cache, owned by the top-level parser and shared by its children.
    std::unique_ptr<AsciiScanCache> ownScanCache_;
    AsciiScanCache* scanCache_ = nullptr;
};
