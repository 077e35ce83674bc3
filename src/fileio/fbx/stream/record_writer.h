#pragma once
// FbxFieldStreamImpl, writing side: records, nested blocks and values in the binary form (4- or
// 8-byte record header fields, headers written as placeholders and patched in place) or the
// ASCII form (indentation, quoting, escapes, line wrapping). The first failure lands in the
// status and stops all further output except the null record that closes a binary section.
// Its one reading operation, the typed array read at the current record, hands over to the
// block parser (record_parser.h) and is defined in record_writer.cpp with the rest of the class.

#include "fileio/fbx/stream/record_encoding.h"

#include <cstdint>

class FbxReturnStatus;
class RecordParser;
class StreamLayer;

class FbxFieldStreamImpl {
public:
    // 4-byte or 8-byte record header fields.
    static FbxFieldStreamImpl* Create32(FbxReturnStatus* status);
    static FbxFieldStreamImpl* Create64(FbxReturnStatus* status);
    static void Destroy(FbxFieldStreamImpl* impl);

    FbxFieldStreamImpl(FbxReturnStatus* status, FbxRecord::HeaderWidth width);
    ~FbxFieldStreamImpl();
    FbxFieldStreamImpl(const FbxFieldStreamImpl&) = delete;
    FbxFieldStreamImpl& operator=(const FbxFieldStreamImpl&) = delete;

    // Stream state the writer reads.
    void SetStream(StreamLayer* layer) { stream_ = layer; }
    StreamLayer* Stream() const { return stream_; }
    void SetBinary(bool binary) { binary_ = binary; }
    bool IsBinary() const { return binary_; }
    void SetByteSwapped(bool swapped) { swapped_ = swapped; }
    bool IsByteSwapped() const { return swapped_; }
    // Allows arrays; ASCII lines wrap at 256 instead of 120.
    void SetVersion7Mode(bool on);
    bool IsVersion7Mode() const { return version7_; }
    void SetCompressArrays(bool on) { compressArrays_ = on; }
    bool IsCompressArraysOn() const { return compressArrays_; }
    void SetCompressMinSize(int32_t bytes) { compressMinSize_ = bytes; }
    int32_t CompressMinSize() const { return compressMinSize_; }
    void SetCompressLevel(int32_t level) { compressLevel_ = level; }
    int32_t CompressLevel() const { return compressLevel_; }
    FbxRecord::HeaderWidth Width() const { return width_; }
    FbxReturnStatus* Status() const { return status_; }

    // Records and blocks.
    void BeginRecord(const char* name);
    void EndRecord();
    void OpenNesting();
    void CloseNesting();
    // Binary: the null record that closes the current level (runs even after a failure).
    void WriteEndRecord();
    // Binary: completes the header of the latest record begun at the current level.
    void PatchRecordHeader(int64_t position);
    // ASCII: depth + extra tabs.
    void WriteIndent(int32_t extra);
    // ASCII: the text of a comment line, each control character (below 0x20, 0x7F) written as
    // '?'. Comments carry object names, and a line end there would turn the rest of a name into
    // records. False on a short write.
    [[nodiscard]] bool WriteCommentText(const char* text);
    // Back to no open record, level and depth 0.
    void ResetWriterState();
    // Forgets the level-0 record so that its header is never patched again.
    void ForgetLevelStart() { levels_[0].start = kNoStart; }
    int32_t Depth() const { return depth_; }
    int32_t Level() const { return level_; }
    bool IsRecordOpen() const { return valueCounter_ != 0; }

    // Scalar values.
    void WriteDouble(double value);
    void WriteFloat(float value);
    void WriteString(const char* text);
    void WriteString(const char* text, int64_t length);
    void WriteChar(char value);
    void WriteInteger(int8_t value, char code);
    void WriteInteger(uint8_t value, char code);
    void WriteInteger(int16_t value, char code);
    void WriteInteger(uint16_t value, char code);
    void WriteInteger(int32_t value, char code);
    void WriteInteger(uint32_t value, char code);
    void WriteInteger(int64_t value, char code);
    void WriteInteger(uint64_t value, char code);
    void WriteInt32(int32_t value) { WriteInteger(value, FbxRecord::kInt32); }
    void WriteInt64(int64_t value) { WriteInteger(value, FbxRecord::kInt64); }

    // Raw values: binary header then bytes; ASCII as quoted Base64.
    [[nodiscard]] bool WriteRawHeader(int64_t length);
    [[nodiscard]] bool WriteRawBytes(const void* data, int64_t length);
    [[nodiscard]] bool WriteRawAscii(const void* data, int64_t length);

    // Arrays: itemCount items of components elements, stride bytes apart (0: packed); code 0
    // means the element type's default code.
    void WriteArray(int64_t itemCount, const signed char* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const unsigned char* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const int16_t* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const uint16_t* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const int32_t* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const uint32_t* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const float* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const double* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const int64_t* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const uint64_t* data, int32_t components = 1, int64_t stride = 0, char code = 0);
    void WriteArray(int64_t itemCount, const bool* data, int32_t components = 1, int64_t stride = 0, char code = 0);

    // Reading side: the parser of the block being read now (owned by the front object).
    void SetBlockParser(RecordParser* parser) { blockParser_ = parser; }
    RecordParser* BlockParser() const { return blockParser_; }
    // The array at the value cursor of the current field's current instance, when its type code
    // is the requested one (0: the element type's default) or, in ASCII, an "*N" array; the cursor
    // then moves on. Otherwise count 0, an empty array, and the cursor stays. Defined for the
    // eleven element types of WriteArray.
    template <typename T>
    const T* ReadArray(int64_t* count, char code = 0);

    // Refuses (code 3) arrays that cannot be written; the first failing check reports.
    [[nodiscard]] bool CheckArrayArguments(int64_t itemCount, const void* data, int32_t components);

private:
    // A level whose latest record is unknown (a record may start at position 0).
    static constexpr uint64_t kNoStart = UINT64_MAX;
    struct LevelEntry {
        uint64_t start;
        uint64_t end;
        uint64_t count;
        uint64_t length;
    };

    template <typename T>
    void WriteArrayT(int64_t itemCount, const T* data, int32_t components, int64_t stride, char code);
    template <typename T>
    void WriteArrayAscii(int64_t itemCount, const T* data, int32_t components, int64_t stride);
    template <typename T>
    void WriteIntegerT(T value, char code);
    int64_t WriteArrayItems(const void* data, int64_t itemCount, int32_t components, int64_t stride,
                            int32_t elementBytes, bool compress);
    int64_t WriteArrayItemsSwapped(const void* data, int64_t itemCount, int32_t components, int64_t stride,
                                   int32_t elementBytes, bool compress);

    bool Guard() const;
    bool Failed() const;
    // Status code 3 with a message, when nothing failed before.
    void Refuse(const char* message);
    void Report(int32_t code, const char* message);
    // After a write: a stream error or short write becomes code 1.
    void CheckStream();
    bool Put(const void* data, int64_t length);
    bool PutText(const char* text);
    void PutSpaces(int64_t count);
    void PutTabs(int64_t count);
    bool RequireRecord();
    // Room for add more bytes in the open record's value list.
    bool ValueListHasRoom(int64_t add);
    void AddBinaryValue(int64_t bytes);
    void WriteHeaderFields(const LevelEntry& entry);
    void AsciiScalar(const char* text, int32_t length);
    void WrapAfter(int64_t written);

    FbxReturnStatus* status_;
    FbxReturnStatus* ownStatus_ = nullptr;
    StreamLayer* stream_ = nullptr;
    RecordParser* blockParser_ = nullptr;
    FbxRecord::HeaderWidth width_;
    bool binary_ = false;
    bool swapped_ = false;
    bool version7_ = false;
    bool compressArrays_ = false;
    int32_t compressMinSize_ = 1024;
    int32_t compressLevel_ = 3;
    bool shortWrite_ = false;

    int32_t valueCounter_ = 0;
    int32_t level_ = 0;
    int32_t depth_ = 0;
    int64_t continuationIndent_ = 0;
    int64_t column_ = 0;
    int32_t lineWidth_ = 120;
    LevelEntry levels_[FbxRecord::kLevelLimit] = {};
};
