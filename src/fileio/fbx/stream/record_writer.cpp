/*
 * Turns calls for records, values and nested blocks into FBX file content, binary or ASCII, and
 * passes array reads on to the block parser's current record. A record is written as BeginRecord,
 * its values, optionally OpenNesting, inner records and CloseNesting, then EndRecord. In binary, a
 * header first goes out as a placeholder; the values add to the count and length kept in levels_,
 * and the header is rewritten when the next sibling starts or the block ends, so the stream must
 * support seeking. ASCII output keeps a depth and a column instead, for tabs and line wrapping.
 * Errors collect in one status, and once it is set the calls that check Guard write nothing more.
 */
#include "fileio/fbx/stream/record_writer.h"

#include "fileio/fbx/stream/array_codec.h"
#include "fileio/fbx/stream/base64.h"
#include "fileio/fbx/stream/record_parser.h"
#include "fileio/fbx/stream/stream_layer.h"
#include "foundation/memory.h"
#include "manager/status.h"

#include <cstring>
#include <new>
#include <type_traits>

using namespace FbxRecord;

namespace {

constexpr const char* kNotOpened = "Write field error : Field not opened";
constexpr const char* kNullValue = "Write field error : NULL value";
constexpr const char* kNotClosed = "Begin Field error: last field not closed";
constexpr const char* kCompressError = "Error writing compressed array data";
constexpr const char* kCompressorInit = "Unable to initialize array compressor";
constexpr const char* kWriteError = "Write error";
constexpr const char* kNameTooLong = "Write field error : Field name longer than 255 bytes";
constexpr const char* kNameNotAscii = "Write field error : Field name holds a line end or a double quote";
constexpr const char* kTooDeep = "Write field error : Too many nested blocks";
constexpr const char* kTooLong = "Write field error : Value does not fit its length field";
constexpr const char* kPastFourGiB = "Write error : File too large for 4-byte record headers";

// Element traits of the array writers: default code, ASCII text of one element.
template <typename T>
struct ArrayElement;
#define FBX_ARRAY_ELEMENT(T, CODE)                                                                       \
    template <>                                                                                          \
    struct ArrayElement<T> {                                                                             \
        static constexpr char kCode = CODE;                                                              \
    };
// Signed and unsigned types of one width share a code, so the file does not record signedness: a
// uint16_t 65535 and an int16_t -1 are stored alike, and the reader must ask for the type it
// wants.
FBX_ARRAY_ELEMENT(signed char, kInt8Array)
FBX_ARRAY_ELEMENT(unsigned char, kInt8Array)
FBX_ARRAY_ELEMENT(int16_t, kInt16Array)
FBX_ARRAY_ELEMENT(uint16_t, kInt16Array)
FBX_ARRAY_ELEMENT(int32_t, kInt32Array)
FBX_ARRAY_ELEMENT(uint32_t, kInt32Array)
FBX_ARRAY_ELEMENT(float, kFloatArray)
FBX_ARRAY_ELEMENT(double, kDoubleArray)
FBX_ARRAY_ELEMENT(int64_t, kInt64Array)
FBX_ARRAY_ELEMENT(uint64_t, kInt64Array)
FBX_ARRAY_ELEMENT(bool, kBoolArray)
#undef FBX_ARRAY_ELEMENT

template <typename T>
inline int FormatElement(char* out, T value)
{
    // Returns the number of characters written. Eight-bit integers are widened first, so an int8_t
    // 65 prints as 65 and not as the letter A. Unsigned values take their own branch because a
    // uint64_t above INT64_MAX would turn negative in the signed one.
    if constexpr (std::is_same_v<T, double>)
        return FormatDouble(out, value);
    else if constexpr (std::is_same_v<T, float>)
        return FormatFloat(out, value);
    else if constexpr (std::is_same_v<T, bool>)
        return (out[0] = value ? '1' : '0', 1);
    else if constexpr (std::is_signed_v<T>)
        return FormatInt64(out, static_cast<int64_t>(value));
    else
        return FormatUInt64(out, static_cast<uint64_t>(value));
}

// Sources for runs of padding. PutSpaces and PutTabs take the piece size from sizeof, less one for
// the terminating NUL, so the strings can change length without touching the loops.
constexpr char kSpaces[] = "                                                                ";
constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

} // namespace

// Makes a writer whose binary record headers hold three 4-byte fields, which caps the file at
// offsets that fit 32 bits; PatchRecordHeader enforces this. Gives null when memory runs out, and
// the result is released through Destroy.
FbxFieldStreamImpl* FbxFieldStreamImpl::Create32(FbxReturnStatus* status)
{
    return new (std::nothrow) FbxFieldStreamImpl(status, kNarrowHeader);
}

// Same as Create32, but with 8-byte header fields, so record offsets may pass 4 GiB.
FbxFieldStreamImpl* FbxFieldStreamImpl::Create64(FbxReturnStatus* status)
{
    return new (std::nothrow) FbxFieldStreamImpl(status, kWideHeader);
}

void FbxFieldStreamImpl::Destroy(FbxFieldStreamImpl* impl)
{
    delete impl;
}

FbxFieldStreamImpl::FbxFieldStreamImpl(FbxReturnStatus* status, FbxRecord::HeaderWidth width)
    : status_(status), width_(width)
{
    // Without a status from the caller the writer makes its own, so that errors still stop later
    // writes. Should that allocation fail too, status_ stays null, which Failed counts as a
    // failure, and nothing is written.
    if (!status_) {
        ownStatus_ = new (std::nothrow) FbxReturnStatus();
        status_ = ownStatus_;
    }
    ResetWriterState();
}

FbxFieldStreamImpl::~FbxFieldStreamImpl()
{
    // Only the status made by the constructor is owned here; one passed in by the caller must
    // outlive this object and is left alone.
    delete ownStatus_;
}

// Besides setting the ASCII line width, the flag decides whether arrays may be written at all:
// CheckArrayArguments refuses them while it is off.
void FbxFieldStreamImpl::SetVersion7Mode(bool on)
{
    version7_ = on;
    lineWidth_ = on ? 256 : 120;
}

// Returns the writer to the state before a first record. Setting each level's start to kNoStart
// matters: the first BeginRecord would otherwise seek back and overwrite bytes at an offset left
// from earlier output.
void FbxFieldStreamImpl::ResetWriterState()
{
    valueCounter_ = 0;
    level_ = 0;
    depth_ = 0;
    column_ = 0;
    continuationIndent_ = 0;
    for (LevelEntry& e : levels_)
        e = {kNoStart, 0, 0, 0};
}

// ---------------------------------------------------------------------------------------------
// Plumbing

bool FbxFieldStreamImpl::Failed() const
{
    // A missing status counts as a failure, so callers can dereference status_ whenever this
    // returns false.
    return !status_ || status_->Code() != 0;
}

bool FbxFieldStreamImpl::Guard() const
{
    return !Failed() && stream_ && stream_->IsOpen();
}

void FbxFieldStreamImpl::Report(int32_t code, const char* message)
{
    if (status_)
        status_->SetFormatted(code, "%s", message);
}

// Reports misuse by the caller. An error already in the status is kept, so the first cause
// survives when a later check fails as a consequence of it.
void FbxFieldStreamImpl::Refuse(const char* message)
{
    if (!Failed())
        Report(FbxReturnStatus::InvalidParameter, message);
}

// Moves a short write or a stream error into the status, without replacing an error that is there.
// Put only raises shortWrite_, so a method that emits several pieces may ignore their results and
// call this once at the end.
void FbxFieldStreamImpl::CheckStream()
{
    if (!stream_ || !status_)
        return;
    if ((shortWrite_ || stream_->GetError() != 0) && status_->Code() == 0)
        status_->SetCode(FbxReturnStatus::UnknownError);
    shortWrite_ = false;
}

bool FbxFieldStreamImpl::Put(const void* data, int64_t length)
{
    // Nothing to write counts as success, which lets callers pass empty runs, such as the text
    // between two adjacent escapes, without testing for them.
    if (length <= 0)
        return true;
    if (stream_->Write(data, length) != length) {
        shortWrite_ = true;
        return false;
    }
    return true;
}

bool FbxFieldStreamImpl::PutText(const char* text)
{
    return Put(text, static_cast<int64_t>(std::strlen(text)));
}

void FbxFieldStreamImpl::PutSpaces(int64_t count)
{
    while (count > 0) {
        int64_t n = count < int64_t(sizeof kSpaces - 1) ? count : int64_t(sizeof kSpaces - 1);
        Put(kSpaces, n);
        count -= n;
    }
}

void FbxFieldStreamImpl::PutTabs(int64_t count)
{
    while (count > 0) {
        int64_t n = count < int64_t(sizeof kTabs - 1) ? count : int64_t(sizeof kTabs - 1);
        Put(kTabs, n);
        count -= n;
    }
}

// valueCounter_ is 0 when no record is open, 1 when one is open without values, and one more after
// each value. A record with two values therefore stands at 3, and a test for more than 1 means
// that a separator is needed.
bool FbxFieldStreamImpl::RequireRecord()
{
    if (valueCounter_ != 0)
        return true;
    Refuse(kNotOpened);
    return false;
}

// Checks that a value of the given stored size still fits the open record's length field. It has
// to run before the first byte of the value goes out, since a refused value must not leave bytes
// the header does not count.
bool FbxFieldStreamImpl::ValueListHasRoom(int64_t add)
{
    if (!binary_)
        return true;
    const LevelEntry& e = levels_[level_];
    // The limit is compared by subtraction, because adding a large size to the current length
    // could overflow.
    if (add < 0 || add > kMaxFieldLength - static_cast<int64_t>(e.length) || e.count >= uint64_t(kMaxFieldLength)) {
        Refuse(kTooLong);
        return false;
    }
    return true;
}

// Must be called once per binary value, with its full stored size including the type byte. These
// sums are what the header patch writes, and a reader finds the end of the value list from them.
void FbxFieldStreamImpl::AddBinaryValue(int64_t bytes)
{
    LevelEntry& e = levels_[level_];
    e.count += 1;
    e.length += static_cast<uint64_t>(bytes);
}

void FbxFieldStreamImpl::WriteHeaderFields(const LevelEntry& entry)
{
    // Room for three 8-byte fields: end offset, value count, value list length. Narrow headers use
    // the first 12 bytes. Placeholder and patch both come through here, so they have the same size
    // and the rewrite never touches the name that follows.
    unsigned char header[24];
    if (width_.field == 8) {
        Store<uint64_t>(header, entry.end, swapped_);
        Store<uint64_t>(header + 8, entry.count, swapped_);
        Store<uint64_t>(header + 16, entry.length, swapped_);
    } else {
        Store<uint32_t>(header, static_cast<uint32_t>(entry.end), swapped_);
        Store<uint32_t>(header + 4, static_cast<uint32_t>(entry.count), swapped_);
        Store<uint32_t>(header + 8, static_cast<uint32_t>(entry.length), swapped_);
    }
    Put(header, 3 * width_.field);
}

// ---------------------------------------------------------------------------------------------
// Records and blocks

void FbxFieldStreamImpl::BeginRecord(const char* name)
{
    if (!Guard())
        return;
    // Catches a BeginRecord that follows another without EndRecord or OpenNesting in between; both
    // of those set the counter back to 0.
    if (valueCounter_ != 0)
        Report(FbxReturnStatus::UnknownError, kNotClosed);
    if (!name) {
        Refuse(kNullValue);
        return;
    }
    valueCounter_ = 1;
    size_t length = std::strlen(name);
    if (binary_) {
        const char* stored = name;
        size_t storedLength = length;
        // Quotes around a name belong to the text form, so binary drops them: a name passed with
        // its quotes is stored bare. A closing quote is removed only when there was an opening
        // one.
        if (storedLength > 0 && stored[0] == '"') {
            ++stored;
            --storedLength;
            if (storedLength > 0 && stored[storedLength - 1] == '"')
                --storedLength;
        }
        // The length is stored in a single byte ahead of the name, so a longer name has no valid
        // form.
        if (storedLength > static_cast<size_t>(kMaxNameLength)) {
            Refuse(kNameTooLong);
            return;
        }
        const int64_t p = stream_->Tell();
        // The level entry still describes the previous sibling here, whose end is the place where
        // this record starts. A narrow record at 100 with a 3-byte name and 5 bytes of values
        // takes 12 + 1 + 3 + 5 bytes, so the next one starts at 121 and that becomes its end
        // offset. The entry may be overwritten only afterwards.
        PatchRecordHeader(p);
        LevelEntry& e = levels_[level_];
        e = {static_cast<uint64_t>(p), 0, 0, 0};
        WriteHeaderFields(e);
        const unsigned char nameLength = static_cast<unsigned char>(storedLength);
        Put(&nameLength, 1);
        Put(stored, static_cast<int64_t>(storedLength));
    } else {
        if (!IsAsciiNameWritable(name, length)) {
            Refuse(kNameNotAscii);
            return;
        }
        PutTabs(depth_);
        const NameQuoting q = QuoteName(name, length);
        if (q.openQuote)
            Put("\"", 1);
        Put(name, static_cast<int64_t>(length));
        if (q.closeQuote)
            Put("\"", 1);
        Put(": ", 2);
    }
    // Wrapped value lines are indented by the square of the depth plus 4 spaces: 4 at depth 0, 8
    // at depth 2, 13 at depth 3. The column starts at the same figure, so the width of the name is
    // not counted towards the first wrap.
    column_ = continuationIndent_ = int64_t(depth_) * depth_ + 4;
    CheckStream();
}

// Completes the header of the last record on the current level, with the given position as its end
// offset. A level without a record yet has kNoStart and is skipped, which covers the first record
// of a block and an empty block.
void FbxFieldStreamImpl::PatchRecordHeader(int64_t position)
{
    if (!binary_ || !stream_)
        return;
    LevelEntry& e = levels_[level_];
    if (e.start == kNoStart)
        return;
    if (width_.field == 4 && static_cast<uint64_t>(position) > UINT32_MAX) {
        // Leave the placeholder: a wrapped offset would point into the middle of the file.
        if (status_ && status_->Code() == 0)
            Report(FbxReturnStatus::UnknownError, kPastFourGiB);
        return;
    }
    // The stream has to come back to where it was: the next write appends from its position, and
    // without the second seek it would land on the name of the patched record.
    const int64_t here = stream_->Tell();
    stream_->Seek(static_cast<int64_t>(e.start), 0);
    e.end = static_cast<uint64_t>(position);
    WriteHeaderFields(e);
    stream_->Seek(here, 0);
}

// Ends the line of an ASCII record. Binary writes nothing, because the end offset is only filled
// in when the next record of the level or the end of the block comes. The counter is cleared even
// after an error.
void FbxFieldStreamImpl::EndRecord()
{
    if (!stream_)
        return;
    if (!binary_ && Guard()) {
        Put("\n", 1);
        CheckStream();
    }
    valueCounter_ = 0;
}

void FbxFieldStreamImpl::OpenNesting()
{
    if (!Guard())
        return;
    if (valueCounter_ == 0)
        Refuse(kNotOpened);
    // Keeps the index of the new level inside levels_. ASCII output stays at level 0 and only its
    // depth grows, so both counters are tested.
    if (depth_ + 1 >= kLevelLimit || level_ + 1 >= kLevelLimit) {
        Refuse(kTooDeep);
        return;
    }
    valueCounter_ = 0;
    if (binary_) {
        ++level_;
        // The new level starts without a record; the owner's entry one level up stays untouched,
        // so its header can still be patched after the block is closed.
        levels_[level_] = {kNoStart, 0, 0, 0};
    } else {
        Put(" {\n", 3);
    }
    ++depth_;
    CheckStream();
}

void FbxFieldStreamImpl::CloseNesting()
{
    if (!Guard())
        return;
    if (depth_ <= 0)
        return;
    if (binary_) {
        // This has to come before the level drops, since it patches the last record inside the
        // block through the entry of the current level. The owner is patched later, at a position
        // past the null record, so its end offset covers the whole block.
        WriteEndRecord();
        --level_;
        --depth_;
    } else {
        // The depth goes down first so that the brace lines up with the record that opened the
        // block. The line end after the brace comes from EndRecord.
        --depth_;
        WriteIndent(0);
        Put("}", 1);
        valueCounter_ = 0;
    }
    CheckStream();
}

// Ends a binary list of records: patches the last one, then writes a null record, a header of
// zeros with an empty name. For records at the top level no CloseNesting does this, so their last
// header stays a placeholder until this runs.
void FbxFieldStreamImpl::WriteEndRecord()
{
    if (!binary_ || !stream_)
        return;
    const int64_t p = stream_->Tell();
    PatchRecordHeader(p);
    levels_[level_] = {static_cast<uint64_t>(p), 0, 0, 0};
    static const unsigned char kZeros[25] = {};
    Put(kZeros, width_.NullRecordBytes());
    CheckStream();
}

void FbxFieldStreamImpl::WriteIndent(int32_t extra)
{
    if (binary_ || !stream_)
        return;
    PutTabs(int64_t(depth_) + extra);
}

// Writes text so that it cannot leave its comment line: control characters and 0x7F become
// question marks, and a line break between a and b gives a?b. Bytes from 0x80 up pass unchanged,
// which keeps UTF-8 intact. Null text writes nothing and succeeds if there is a stream.
bool FbxFieldStreamImpl::WriteCommentText(const char* text)
{
    if (!stream_ || !text)
        return stream_ != nullptr;
    const char* run = text;
    const char* p = text;
    for (; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F)
            continue;
        if (!stream_->WriteAll(run, p - run) || !stream_->WriteAll("?", 1))
            return false;
        run = p + 1;
    }
    return stream_->WriteAll(run, p - run);
}

// ---------------------------------------------------------------------------------------------
// Scalars

void FbxFieldStreamImpl::WrapAfter(int64_t written)
{
    column_ += written;
    // The break comes after the value that passed the limit, so lines can run over by one value.
    // At width 120, column 118 plus 4 characters gives 122, and the next value, comma included,
    // starts on a new indented line.
    if (column_ > lineWidth_) {
        Put("\n", 1);
        PutSpaces(continuationIndent_);
        column_ = continuationIndent_;
    }
}

// Writes one unquoted value, with a comma in front unless it is the first. The text may be at most
// kNumberTextMax bytes, as the buffer adds only a little room for the separator.
void FbxFieldStreamImpl::AsciiScalar(const char* text, int32_t length)
{
    char buffer[kNumberTextMax + 2];
    int32_t n = 0;
    if (valueCounter_ > 1)
        buffer[n++] = ',';
    std::memcpy(buffer + n, text, static_cast<size_t>(length));
    n += length;
    Put(buffer, n);
    WrapAfter(n);
}

void FbxFieldStreamImpl::WriteDouble(double value)
{
    if (!Guard() || !RequireRecord())
        return;
    if (binary_) {
        if (!ValueListHasRoom(9))
            return;
        unsigned char b[9] = {static_cast<unsigned char>(kDouble)};
        Store<double>(b + 1, value, swapped_);
        Put(b, 9);
        AddBinaryValue(9);
    } else {
        char text[kNumberTextMax];
        AsciiScalar(text, FormatDouble(text, value));
    }
    ++valueCounter_;
    CheckStream();
}

void FbxFieldStreamImpl::WriteFloat(float value)
{
    if (!Guard() || !RequireRecord())
        return;
    if (binary_) {
        if (!ValueListHasRoom(5))
            return;
        unsigned char b[5] = {static_cast<unsigned char>(kFloat)};
        Store<float>(b + 1, value, swapped_);
        Put(b, 5);
        AddBinaryValue(5);
    } else {
        char text[kNumberTextMax];
        AsciiScalar(text, FormatFloat(text, value));
    }
    ++valueCounter_;
    CheckStream();
}

void FbxFieldStreamImpl::WriteChar(char value)
{
    if (!Guard() || !RequireRecord())
        return;
    if (binary_) {
        if (!ValueListHasRoom(2))
            return;
        unsigned char b[2] = {static_cast<unsigned char>(kChar), static_cast<unsigned char>(value)};
        Put(b, 2);
        AddBinaryValue(2);
    } else {
        const Escape* e = FindEscape(value);
        if (e)
            AsciiScalar(e->text, e->length);
        else
            AsciiScalar(&value, 1);
    }
    ++valueCounter_;
    CheckStream();
}

void FbxFieldStreamImpl::WriteString(const char* text)
{
    WriteString(text, text ? static_cast<int64_t>(std::strlen(text)) : 0);
}

void FbxFieldStreamImpl::WriteString(const char* text, int64_t length)
{
    if (!Guard() || !RequireRecord())
        return;
    if (!text) {
        Refuse(kNullValue);
        return;
    }
    // The 5 bytes are the type byte and the 4-byte length that precede the text and count towards
    // the record's value list as well.
    if (length < 0 || length > kMaxFieldLength - 5) {
        Refuse(kTooLong);
        return;
    }
    if (binary_) {
        if (!ValueListHasRoom(5 + length))
            return;
        unsigned char b[5] = {static_cast<unsigned char>(kString)};
        Store<int32_t>(b + 1, static_cast<int32_t>(length), swapped_);
        Put(b, 5);
        // Looks for two colons in a row; a single one, as in a:b, does not qualify. A colon in the
        // last byte ends the search, since no second one can follow it.
        const char* sep = static_cast<const char*>(std::memchr(text, ':', static_cast<size_t>(length)));
        bool qualified = false;
        for (; sep && sep + 1 < text + length; sep = static_cast<const char*>(std::memchr(sep + 1, ':', static_cast<size_t>(text + length - sep - 1)))) {
            if (sep[1] == ':') {
                qualified = true;
                break;
            }
        }
        if (qualified) {
            // A qualified name is stored the other way round: Model::Cube becomes Cube, the bytes
            // 0 and 1, then Model. Both separators are two bytes, so the length stays at 11 and
            // the prefix already written remains true. Names up to 1024 bytes need no allocation.
            char local[1024];
            char* stored = length <= int64_t(sizeof local) ? local : static_cast<char*>(FbxMemAlloc(static_cast<size_t>(length)));
            if (!stored) {
                Report(FbxReturnStatus::InsufficientMemory, "Insufficient memory");
                return;
            }
            EncodeQualifiedName(text, static_cast<size_t>(length), stored);
            Put(stored, length);
            if (stored != local)
                FbxMemFree(stored);
        } else {
            Put(text, length);
        }
        AddBinaryValue(5 + length);
    } else {
        if (valueCounter_ > 1)
            Put(", \"", 3);
        else
            Put("\"", 1);
        // Text goes out in the longest runs between characters that need an escape; double quotes,
        // line feeds and carriage returns are looked up, the rest is copied as it is.
        const char* run = text;
        const char* end = text + length;
        for (const char* p = text; p < end; ++p) {
            const Escape* e = (*p == '"' || *p == '\n' || *p == '\r') ? FindEscape(*p) : nullptr;
            if (e) {
                Put(run, p - run);
                Put(e->text, e->length);
                run = p + 1;
            }
        }
        Put(run, end - run);
        Put("\"", 1);
        // Counts separator, quotes and text: abc adds 5 columns as the first value and 7 as a
        // later one.
        WrapAfter((valueCounter_ > 1 ? 3 : 1) + length + 1);
    }
    ++valueCounter_;
    CheckStream();
}

// One body for the integer widths. In binary the caller's code becomes the type byte and the value
// takes sizeof(T) bytes after it, so the two must agree: a reader derives the size from the code.
template <typename T>
void FbxFieldStreamImpl::WriteIntegerT(T value, char code)
{
    if (!Guard() || !RequireRecord())
        return;
    if (binary_) {
        const int64_t total = 1 + int64_t(sizeof(T));
        if (!ValueListHasRoom(total))
            return;
        unsigned char b[9] = {static_cast<unsigned char>(code)};
        Store<T>(b + 1, value, swapped_);
        Put(b, total);
        AddBinaryValue(total);
    } else {
        char text[kNumberTextMax];
        AsciiScalar(text, FormatElement<T>(text, value));
    }
    ++valueCounter_;
    // Does the work of CheckStream for integers, but leaves a message along with the error code.
    if (stream_->GetError() != 0 || shortWrite_) {
        shortWrite_ = false;
        if (!Failed())
            Report(FbxReturnStatus::UnknownError, kWriteError);
    }
}

void FbxFieldStreamImpl::WriteInteger(int8_t value, char code) { WriteIntegerT(value, code); }
void FbxFieldStreamImpl::WriteInteger(uint8_t value, char code) { WriteIntegerT(value, code); }
void FbxFieldStreamImpl::WriteInteger(int16_t value, char code) { WriteIntegerT(value, code); }
void FbxFieldStreamImpl::WriteInteger(uint16_t value, char code) { WriteIntegerT(value, code); }
void FbxFieldStreamImpl::WriteInteger(int32_t value, char code) { WriteIntegerT(value, code); }
void FbxFieldStreamImpl::WriteInteger(uint32_t value, char code) { WriteIntegerT(value, code); }
void FbxFieldStreamImpl::WriteInteger(int64_t value, char code) { WriteIntegerT(value, code); }
void FbxFieldStreamImpl::WriteInteger(uint64_t value, char code) { WriteIntegerT(value, code); }

// ---------------------------------------------------------------------------------------------
// Raw values

bool FbxFieldStreamImpl::WriteRawHeader(int64_t length)
{
    if (!Guard())
        return false;
    if (valueCounter_ == 0) {
        Refuse(kNotOpened);
        return false;
    }
    if (length < 0 || length > kMaxFieldLength - 5 || !ValueListHasRoom(5 + length)) {
        Refuse(kTooLong);
        return false;
    }
    if (!binary_)
        return true;
    unsigned char b[5] = {static_cast<unsigned char>(kRaw)};
    Store<int32_t>(b + 1, static_cast<int32_t>(length), swapped_);
    bool ok = Put(b, 5);
    AddBinaryValue(5 + length);
    ++valueCounter_;
    CheckStream();
    return ok && !Failed();
}

// Adds payload bytes without counting them, since WriteRawHeader has done so. ASCII output ignores
// the data and still reports success, so callers need not tell the formats apart.
bool FbxFieldStreamImpl::WriteRawBytes(const void* data, int64_t length)
{
    if (!data) {
        Refuse(kNullValue);
        return false;
    }
    if (!stream_)
        return false;
    if (binary_)
        Put(data, length);
    return true;
}

bool FbxFieldStreamImpl::WriteRawAscii(const void* data, int64_t length)
{
    if (!Guard())
        return false;
    if (valueCounter_ == 0) {
        Refuse(kNotOpened);
        return false;
    }
    if (!data) {
        Refuse(kNullValue);
        return false;
    }
    // The encoded text is built in memory as a whole. Data of length 0 needs no buffer and comes
    // out as an empty pair of quotes.
    const int64_t capacity = Base64EncodedCapacity(length);
    char* text = capacity > 0 ? static_cast<char*>(FbxMemAlloc(static_cast<size_t>(capacity))) : nullptr;
    if (capacity > 0 && !text) {
        Report(FbxReturnStatus::InsufficientMemory, "Insufficient memory");
        return false;
    }
    const int64_t n = length > 0 ? Base64Encode(data, length, text, capacity) : 0;
    const bool first = valueCounter_ <= 1;
    Put(first ? "\"" : ",\n \"", first ? 1 : 4);
    if (n > 0)
        Put(text, n);
    Put("\"", 1);
    FbxMemFree(text);
    column_ += (first ? 1 : 3) + (n > 0 ? n : 0) + 1;
    ++valueCounter_;
    CheckStream();
    return !Failed();
}

// ---------------------------------------------------------------------------------------------
// Arrays

bool FbxFieldStreamImpl::CheckArrayArguments(int64_t itemCount, const void* data, int32_t components)
{
    if (valueCounter_ == 0) {
        Refuse(kNotOpened);
        return false;
    }
    if (itemCount < 0) {
        Refuse("Write Array Count : negative count");
        return false;
    }
    if (itemCount > 0 && !data) {
        Refuse("Write Field Error : NULL pointer received");
        return false;
    }
    if (!version7_) {
        Refuse("Write field error : Arrays are not supported in FBX files versions prior to 7.0");
        return false;
    }
    if (components < 1) {
        Refuse("Write Array Error : Size must be at least one");
        return false;
    }
    // Dividing the limit avoids overflow in count times components. With 3 components the item
    // count may reach a third of the element limit.
    if (itemCount > kMaxArrayElements / components) {
        Refuse("Write Array Error : Attempt to write too many entries in the array");
        return false;
    }
    return true;
}

// Writes the elements in native byte order and returns the bytes that reached the stream, which
// the caller stores as the array's length. An item is a group of components; stride is the
// distance between item starts, so 3 floats out of 32-byte vertices have 12-byte items and stride
// 32.
int64_t FbxFieldStreamImpl::WriteArrayItems(const void* data, int64_t itemCount, int32_t components, int64_t stride,
                                            int32_t elementBytes, bool compress)
{
    const int64_t itemBytes = int64_t(components) * elementBytes;
    const int64_t total = itemCount * itemBytes;
    if (compress) {
        ArrayCodec codec;
        codec.SetLevel(compressLevel_);
        ArrayCodecStreamSink sink(stream_);
        const int64_t r = codec.Compress(&sink, data, itemCount, components, stride == itemBytes ? 0 : stride,
                                         elementBytes);
        // The codec signals failure with zero or a negative number, whose size is then returned as
        // the byte count.
        if (r <= 0) {
            if (!Failed())
                Report(FbxReturnStatus::UnknownError, kCompressError);
            return -r;
        }
        return r;
    }
    // Tightly packed items are one continuous run, so they go out in one write without copying.
    if (stride == itemBytes) {
        return Put(data, total) ? total : 0;
    }
    // Gather items into pieces so that the stream sees few large writes.
    unsigned char staging[16384];
    const auto* p = static_cast<const unsigned char*>(data);
    int64_t written = 0;
    int64_t fill = 0;
    for (int64_t i = 0; i < itemCount; ++i, p += stride) {
        // An item larger than the staging buffer is written directly, after what is waiting in the
        // buffer so that the order holds.
        if (itemBytes > int64_t(sizeof staging)) {
            if (fill > 0 && Put(staging, fill))
                written += fill;
            fill = 0;
            if (Put(p, itemBytes))
                written += itemBytes;
            continue;
        }
        // Items are not split across pieces. With 12-byte items, 1365 of them fill 16380 bytes;
        // the next does not fit the remaining 4, so the buffer is written first.
        if (fill + itemBytes > int64_t(sizeof staging)) {
            if (Put(staging, fill))
                written += fill;
            fill = 0;
        }
        std::memcpy(staging + fill, p, static_cast<size_t>(itemBytes));
        fill += itemBytes;
    }
    if (fill > 0 && Put(staging, fill))
        written += fill;
    return written;
}

// Counterpart of WriteArrayItems for files of the other byte order, with the same meaning of the
// result. Elements are reversed into a staging buffer, as the caller's data is const, and go on
// from there either plain or through the compressor.
int64_t FbxFieldStreamImpl::WriteArrayItemsSwapped(const void* data, int64_t itemCount, int32_t components,
                                                   int64_t stride, int32_t elementBytes, bool compress)
{
    constexpr int64_t kStagedElements = 1024;
    // Sized for the widest elements, 8 bytes each; narrower ones use only the front of it.
    unsigned char staging[kStagedElements * 8];
    ArrayCodec codec;
    codec.SetLevel(compressLevel_);
    ArrayCodecStreamSink sink(stream_);
    ArrayCodecStream* deflate = nullptr;
    if (compress) {
        deflate = codec.BeginDeflate();
        if (!deflate) {
            if (!Failed())
                Report(FbxReturnStatus::UnknownError, kCompressorInit);
            return 0;
        }
    }
    int64_t written = 0;
    bool ok = true;
    int64_t staged = 0;
    auto flush = [&]() {
        if (staged == 0 || !ok)
            return;
        if (compress) {
            const int64_t r = codec.DeflatePiece(deflate, &sink, staging, staged, 1, 0, elementBytes);
            if (r < 0 || (r == 0 && staged > 0 && false)) {
                ok = false;
                written += -r;
            } else {
                written += r;
            }
        } else if (Put(staging, staged * elementBytes)) {
            written += staged * elementBytes;
        } else {
            ok = false;
        }
        staged = 0;
    };
    const auto* item = static_cast<const unsigned char*>(data);
    for (int64_t i = 0; i < itemCount && ok; ++i, item += stride) {
        for (int32_t c = 0; c < components; ++c) {
            unsigned char* o = staging + staged * elementBytes;
            const unsigned char* in = item + int64_t(c) * elementBytes;
            // Reverses the bytes of one element: 01 02 03 04 is stored as 04 03 02 01. Working on
            // bytes also means the source needs no alignment.
            for (int32_t b = 0; b < elementBytes; ++b)
                o[b] = in[elementBytes - 1 - b];
            if (++staged == kStagedElements)
                flush();
        }
    }
    flush();
    if (compress) {
        if (ok) {
            // The compressor may still hold output that no piece has released, so the bytes of
            // this last step have to be added, or the stored length would come out too small.
            const int64_t r = codec.FinishDeflate(deflate, &sink);
            if (r < 0)
                ok = false;
            written += r < 0 ? -r : r;
        } else {
            codec.AbortDeflate(deflate);
        }
        if (!ok && !Failed())
            Report(FbxReturnStatus::UnknownError, kCompressError);
    }
    return written;
}

// Writes an array as a nested block: a star with the element count, an opening brace, a line with
// the values after a:, and a closing brace at the record's own indent. The count is of elements,
// so 2 items of 3 components give *6.
template <typename T>
void FbxFieldStreamImpl::WriteArrayAscii(int64_t itemCount, const T* data, int32_t components, int64_t stride)
{
    const int64_t elements = itemCount * components;
    char head[kNumberTextMax + 8];
    int n = 0;
    if (valueCounter_ > 1)
        head[n++] = ',';
    head[n++] = '*';
    n += FormatInt64(head + n, elements);
    std::memcpy(head + n, " {\n", 3);
    n += 3;
    Put(head, n);
    WriteIndent(1);
    Put("a: ", 3);
    int64_t a = column_ + n + 3;
    if (a > 2048) {
        Put("\n", 1);
        a = 0;
    }
    // Elements are formatted into pieces; the piece never overflows since each element needs at
    // most kNumberTextMax + 2 bytes and the piece is flushed before that room runs out.
    constexpr int64_t kPiece = 65536;
    char* piece = static_cast<char*>(FbxMemAlloc(kPiece));
    char fallback[kNumberTextMax + 4];
    char* buf = piece ? piece : fallback;
    // Without memory for a piece the stack buffer serves, at the price of small writes. It is
    // flushed once more than 2 bytes wait; those 2, a comma, the longest number and a line end
    // make up its kNumberTextMax + 4 bytes exactly.
    const int64_t capacity = piece ? kPiece : int64_t(sizeof fallback);
    int64_t fill = 0;
    const auto* item = reinterpret_cast<const unsigned char*>(data);
    for (int64_t i = 0; i < itemCount; ++i, item += stride) {
        for (int32_t c = 0; c < components; ++c) {
            if (fill + kNumberTextMax + 2 > capacity) {
                Put(buf, fill);
                fill = 0;
            }
            T value;
            // Copied rather than read through a pointer, because a caller's stride may place
            // elements at addresses not aligned for their type.
            std::memcpy(&value, item + int64_t(c) * sizeof(T), sizeof(T));
            const int64_t before = fill;
            if (i > 0 || c > 0)
                buf[fill++] = ',';
            fill += FormatElement<T>(buf + fill, value);
            a += fill - before;
        }
        // Line breaks come only between items, so the components of one item stay together on a
        // line that may run past 2048.
        if (a > 2048) {
            buf[fill++] = '\n';
            a = 0;
        }
    }
    // Skipped when the last item has just ended its line, which would otherwise leave an empty
    // line before the brace.
    if (a > 0)
        buf[fill++] = '\n';
    Put(buf, fill);
    FbxMemFree(piece);
    WriteIndent(0);
    Put("} ", 2);
    column_ = 2;
}

template <typename T>
void FbxFieldStreamImpl::WriteArrayT(int64_t itemCount, const T* data, int32_t components, int64_t stride, char code)
{
    if (!Guard() || !CheckArrayArguments(itemCount, data, components))
        return;
    constexpr int32_t kBytes = static_cast<int32_t>(sizeof(T));
    // A stride of 0 means packed items. A smaller stride than an item is refused below, and so is
    // a negative one, so items never overlap.
    if (stride == 0)
        stride = int64_t(components) * kBytes;
    if (stride < int64_t(components) * kBytes) {
        Refuse("Write Array Error : Stride smaller than an item");
        return;
    }
    if (binary_) {
        const int64_t elements = itemCount * components;
        const int64_t raw = elements * kBytes;
        // Tested against the uncompressed size and before the first byte goes out. The 13 bytes
        // are the type byte, the count, the encoding and the stored length.
        if (raw > kMaxFieldLength - 13 || !ValueListHasRoom(13 + raw)) {
            Refuse(kTooLong);
            return;
        }
        const unsigned char type = static_cast<unsigned char>(code ? code : ArrayElement<T>::kCode);
        // Small arrays stay uncompressed: the size has to reach both the configured minimum and
        // the codec's own.
        const bool compress = compressArrays_ && raw >= compressMinSize_ && raw >= ArrayCodec::kMinWorthCompressing;
        Put(&type, 1);
        // Taken after the type byte, so that a later rewrite covers the array header alone.
        const int64_t headerPos = stream_->Tell();
        unsigned char header[kArrayHeaderBytes] = {};
        Store<int32_t>(header, static_cast<int32_t>(elements), swapped_);
        header[4] = compress ? 1 : 0;
        // The stored length starts out as the raw size, which is already right for plain arrays;
        // only a compressed or shortened one needs the header rewritten.
        Store<int32_t>(header + 8, static_cast<int32_t>(raw), swapped_);
        Put(header, kArrayHeaderBytes);
        // Single-byte elements have no byte order, so they take the direct path even in a swapped
        // file.
        const int64_t w = (swapped_ && kBytes > 1)
                              ? WriteArrayItemsSwapped(data, itemCount, components, stride, kBytes, compress)
                              : WriteArrayItems(data, itemCount, components, stride, kBytes, compress);
        if (w != raw) {
            // Room was checked for the raw size only, and a compressed stream of data that does
            // not compress can come out longer.
            if (w > kMaxFieldLength - 13 - static_cast<int64_t>(levels_[level_].length)) {
                Refuse(kTooLong);
                return;
            }
            const int64_t here = stream_->Tell();
            stream_->Seek(headerPos, 0);
            // 1000 doubles are 8000 raw bytes; compressed to 900, they get 900 as stored length
            // while the element count stays 1000, and the value adds 913 bytes to the record.
            Store<int32_t>(header + 8, static_cast<int32_t>(w), swapped_);
            Put(header, kArrayHeaderBytes);
            stream_->Seek(here, 0);
        }
        AddBinaryValue(1 + kArrayHeaderBytes + w);
    } else {
        WriteArrayAscii(itemCount, data, components, stride);
    }
    ++valueCounter_;
    CheckStream();
}

void FbxFieldStreamImpl::WriteArray(int64_t n, const signed char* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const unsigned char* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const int16_t* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const uint16_t* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const int32_t* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const uint32_t* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const float* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const double* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const int64_t* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const uint64_t* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }
void FbxFieldStreamImpl::WriteArray(int64_t n, const bool* d, int32_t k, int64_t s, char t) { WriteArrayT(n, d, k, s, t); }

// =============================================================================================
// Reading side

template <typename T>
const T* FbxFieldStreamImpl::ReadArray(int64_t* count, char code)
{
    // Reads at the parser's current field and that field's current instance, so both cursors must
    // have been set before. On success the value cursor moves on, and repeated calls walk through
    // the arrays of a record.
    Field* field = blockParser_ ? blockParser_->CurrentField() : nullptr;
    if (FieldInstance* instance = field ? field->CurrentInstance() : nullptr)
        return instance->ReadNextArray<T>(count, code);
    if (count)
        *count = 0;
    // With no current record the count is 0, yet the pointer is not null. The storage is aligned
    // for the widest element type, so the cast holds for each T instantiated below.
    alignas(8) static const unsigned char kNoElements[8] = {};
    return reinterpret_cast<const T*>(kNoElements);
}

// The template body is defined only here, so each element type that other sources read needs its
// own instantiation; a type missing from the list fails at link time.
template const signed char* FbxFieldStreamImpl::ReadArray<signed char>(int64_t*, char);
template const unsigned char* FbxFieldStreamImpl::ReadArray<unsigned char>(int64_t*, char);
template const int16_t* FbxFieldStreamImpl::ReadArray<int16_t>(int64_t*, char);
template const uint16_t* FbxFieldStreamImpl::ReadArray<uint16_t>(int64_t*, char);
template const int32_t* FbxFieldStreamImpl::ReadArray<int32_t>(int64_t*, char);
template const uint32_t* FbxFieldStreamImpl::ReadArray<uint32_t>(int64_t*, char);
template const float* FbxFieldStreamImpl::ReadArray<float>(int64_t*, char);
template const double* FbxFieldStreamImpl::ReadArray<double>(int64_t*, char);
template const int64_t* FbxFieldStreamImpl::ReadArray<int64_t>(int64_t*, char);
template const uint64_t* FbxFieldStreamImpl::ReadArray<uint64_t>(int64_t*, char);
template const bool* FbxFieldStreamImpl::ReadArray<bool>(int64_t*, char);
