#include "fileio/fbx/stream/record_parser.h"

#include "fileio/fbx/stream/array_codec.h"
#include "fileio/fbx/stream/base64.h"
#include "fileio/fbx/stream/record_encoding.h"
#include "fileio/fbx/stream/stream_layer.h"
#include "foundation/ascii_case.h"
#include "foundation/memory.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <type_traits>

using namespace FbxRecord;

namespace {

// Largest ratio of inflated to deflated bytes zlib can produce (plus slack for tiny streams):
// a compressed array claiming more is refused before anything is allocated.
constexpr int64_t kMaxInflateRatio = 1032;

alignas(8) const unsigned char kEmptyArray[8] = {};

// The end of the line starting at from: its first LF or CR before end, or null when none.
inline char* FindLineEnd(char* from, char* end)
{
    char* lf = static_cast<char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    char* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<size_t>((lf ? lf : end) - from)));
    return cr ? cr : lf;
}

inline bool IsLineBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Bytes that end an unquoted ASCII token.
struct StopTable {
    bool stop[256];
    constexpr StopTable() : stop()
    {
        for (int i = 0; i < 256; ++i)
            stop[i] = i >= 0x80 || i == 0;
        for (unsigned char c : {',', ':', '@', ' ', '\t', '\r', '\n', '"', '{', '}'})
            stop[c] = true;
    }
};
constexpr StopTable kStop;

// How an ASCII scan came to its end.
enum class AsciiEnd {
    Closed,     // at the '}' that closes the block
    EndOfFile,  // at the end of the file, outside any string and nested block
    OpenAtEnd,  // at the end of the file inside a nested block or a string: the file is cut short
};

// Streams the text of an ASCII block from a file position and reports its tokens to a handler:
// Name(text, length, position) for "name:", Value(text, length, quoted) for values and Nested(position)
// for the '{' of a nested block (whose text is skipped). Positions never travel in the text.
// Lines may have any length; a quoted string runs to its closing quote, across line ends, and
// braces inside it don't count. Stops after the '}' that closes the block or at the end of the
// file (how says which). False when the handler stops or memory runs out. With ends, a nested
// block whose end is known is jumped over, and the ends found while skipping are noted there.
// Nested blocks whose ends are noted while skipping: the first levels below the scanning block.
constexpr int kTrackedDepth = 8;
// A line at least this long whose end is not read yet is handed on in pieces.
constexpr size_t kLinePieceBytes = size_t(1) << 16;

template <typename Handler>
bool TokenizeAscii(StreamLayer* stream, int64_t start, Handler& handler, int64_t* endPosition = nullptr,
                   AsciiScanCache* ends = nullptr, AsciiEnd* how = nullptr)
{
    if (how)
        *how = AsciiEnd::EndOfFile;
    if (!stream)
        return true;
    // With a cache, reads go through its window of the file and the scan keeps its own position.
    int64_t readPos = start > 0 ? start - 1 : 0;
    if (!ends)
        stream->Seek(readPos, 0);
    auto readMore = [&](char* out, size_t n) -> int64_t {
        const int64_t got = ends ? ends->ReadAt(stream, readPos, out, static_cast<int64_t>(n))
                                 : stream->Read(out, static_cast<int64_t>(n));
        if (got > 0)
            readPos += got;
        return got;
    };
    // Reads start small (most nested blocks are short) and grow to 64 KiB pieces, or up to 1 MiB
    // for long lines.
    size_t readSize = 1 << 12;
    // The buffer, borrowed from the cache when it has one, goes back to it on every way out.
    struct Buffer {
        AsciiScanCache* cache;
        size_t capacity = 0;
        char* data = cache ? cache->TakeBuffer(&capacity) : nullptr;
        ~Buffer()
        {
            if (cache && data)
                cache->ReturnBuffer(data, capacity);
            else
                FbxMemFree(data);
        }
    } held{ends};
    if (!held.data) {
        held.capacity = 1 << 16;
        held.data = static_cast<char*>(FbxMemAlloc(held.capacity));
        if (!held.data)
            return false;
    }
    char*& buf = held.data;
    size_t& capacity = held.capacity;
    size_t len = 0;
    size_t cur = 0;
    int64_t bufPos = start; // file position of buf[0]
    bool eof = false;
    int64_t depth = 0;
    bool result = true;
    bool ended = false;
    int64_t opens[kTrackedDepth]; // positions just past the '{' of the blocks being skipped
    int64_t jumpTo = -1;          // a known block end beyond the current line
    bool blankBlock = false;      // the block being skipped holds only blanks so far
    // A string still open at the end of a line: the line is taken again from its opening quote
    // once the text holds the closing one (searched for from quoteScan on).
    char* openQuote = nullptr;
    bool inString = false;
    size_t quoteScan = 0;

    // lineStart: line begins a line of the file (a comment applies), not the rest of one.
    auto processLine = [&](char* line, char* end, int64_t linePos, bool lineStart) -> bool {
        char* p = line;
        while (p < end && IsLineBlank(*p))
            ++p;
        if (p == end || (lineStart && *p == ';'))
            return true;
        const char* laLimit = nullptr; // lookahead cache for names holding blanks
        bool laColon = false;
        // The next quote and braces of the line, kept across the blocks it skips: each is searched
        // again only once passed, so a line is read at most three times however many blocks,
        // quotes and braces it holds.
        char* quoteAt = nullptr;
        char* openAt = nullptr;
        char* closeAt = nullptr;
        for (;;) {
            if (depth > 0) {
                // Most of a skipped block is values: jump between its quotes and braces with
                // memchr.
                auto next = [end](char* from, char c) {
                    char* at = static_cast<char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
                    return at ? at : end;
                };
                if (blankBlock) {
                    const char* q = p;
                    while (q < end && IsLineBlank(*q))
                        ++q;
                    blankBlock = q == end || *q == '}';
                }
                if (!quoteAt || quoteAt < p)
                    quoteAt = next(p, '"');
                for (;;) {
                    if (!openAt || openAt < p)
                        openAt = next(p, '{');
                    if (!closeAt || closeAt < p)
                        closeAt = next(p, '}');
                    char* at = std::min({quoteAt, openAt, closeAt});
                    if (at == end) {
                        p = end;
                        break;
                    }
                    p = at + 1;
                    if (at == quoteAt) {
                        // Braces inside quotes don't count.
                        char* closing = next(p, '"');
                        if (closing == end) {
                            openQuote = at;
                            return true;
                        }
                        p = closing + 1;
                        quoteAt = next(p, '"');
                    } else if (at == openAt) {
                        if (ends && depth < kTrackedDepth)
                            opens[depth] = linePos + (p - line);
                        ++depth;
                    } else {
                        --depth;
                        if (ends && depth < kTrackedDepth)
                            ends->Note(opens[depth], linePos + (p - line));
                        if (depth == 0) {
                            if constexpr (requires { handler.EmptyBlock(); }) {
                                if (blankBlock)
                                    handler.EmptyBlock();
                            }
                            blankBlock = false;
                            break;
                        }
                    }
                }
                if (depth > 0)
                    return true;
            }
            // Depth 0: tokens.
            while (p < end && IsLineBlank(*p))
                ++p;
            if (p >= end)
                return true;
            const char c = *p;
            if (c == '{') {
                const int64_t open = linePos + (p + 1 - line);
                if (!handler.Nested(open))
                    return false;
                ++p;
                int64_t known;
                if (ends && ends->Find(open, &known)) {
                    if (known <= linePos + (end - line)) {
                        p = line + (known - linePos);
                        continue;
                    }
                    jumpTo = known;
                    return true;
                }
                if (ends)
                    opens[0] = open;
                depth = 1;
                blankBlock = true;
                continue;
            }
            if (c == '}') {
                ended = true;
                if (endPosition)
                    *endPosition = linePos + (p + 1 - line);
                return true;
            }
            char* tokStart;
            char* tokEnd;
            bool quoted = false;
            if (c == '"') {
                quoted = true;
                tokStart = p + 1;
                char* close = static_cast<char*>(std::memchr(tokStart, '"', static_cast<size_t>(end - tokStart)));
                if (!close) {
                    openQuote = p;
                    return true;
                }
                tokEnd = close;
                p = close + 1;
                while (p < end && !kStop.stop[static_cast<unsigned char>(*p)])
                    ++p;
            } else {
                if constexpr (Handler::kParsesNumbers) {
                    // Numbers straight from the text: a token the handler reads whole and that
                    // ends at ',' or the line end needs no scan of its own.
                    const char* q = handler.Number(p, end);
                    if (q && (q == end || *q == ',')) {
                        p = const_cast<char*>(q == end ? q : q + 1);
                        continue;
                    }
                    if (!handler.ok)
                        return false;
                }
                tokStart = p;
                for (;;) {
                    while (p < end && !kStop.stop[static_cast<unsigned char>(*p)])
                        ++p;
                    if (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) {
                        // A blank stays inside a name when a ':' follows before any terminator.
                        if (p >= laLimit) {
                            const char* q = p;
                            while (q < end && *q != ':' && *q != '"' && *q != ',' && *q != '@' && *q != '{' && *q != '}')
                                ++q;
                            laLimit = q;
                            laColon = q < end && *q == ':';
                        }
                        if (laColon) {
                            ++p;
                            continue;
                        }
                    }
                    break;
                }
                tokEnd = p;
            }
            char sep = ' ';
            if (p < end) {
                const unsigned char s = static_cast<unsigned char>(*p);
                if (s == ',' || s == ':' || s == '@') {
                    sep = static_cast<char>(s);
                    ++p;
                } else if (s == 0 || s >= 0x80 || IsLineBlank(static_cast<char>(s))) {
                    ++p;
                }
            }
            const size_t n = static_cast<size_t>(tokEnd - tokStart);
            if (sep == ':') {
                if (!handler.Name(tokStart, n, linePos + (tokStart - line)))
                    return false;
            } else if (n > 0 || quoted) {
                if (!handler.Value(tokStart, n, quoted))
                    return false;
            }
        }
    };

    // A ';' begins a comment only at the start of a line. A nested block's text starts just past
    // its '{', in the middle of one: read from the byte before to tell, or the block could read
    // past the '}' that closed it for the scan that skipped it.
    bool lineStart = true;
    if (start > 0) {
        const int64_t got = readMore(buf, std::min(readSize, capacity));
        if (got <= 0) {
            eof = true;
        } else {
            bufPos = start - 1;
            len = static_cast<size_t>(got);
            cur = 1;
            lineStart = buf[0] == '\n' || buf[0] == '\r';
        }
    }
    // Where the search for the current line's end goes on: the bytes from cur to it hold none,
    // so a line longer than the buffer is searched once, not again after every read.
    size_t lineScan = 0;
    // Likewise for the last ',' of a long line (see below), and whether the rest of the line is
    // a comment.
    size_t commaScan = 0;
    bool commentRest = false;
    auto resumeAtQuote = [&] {
        cur = static_cast<size_t>(openQuote - buf);
        quoteScan = cur + 1;
        lineScan = cur;
        commaScan = cur;
        inString = true;
        openQuote = nullptr;
        lineStart = false;
    };
    while (!ended) {
        if (jumpTo >= 0) {
            // Past a nested block whose end an earlier scan found.
            if (jumpTo - bufPos <= static_cast<int64_t>(len)) {
                cur = static_cast<size_t>(jumpTo - bufPos);
            } else {
                readPos = jumpTo;
                if (!ends)
                    stream->Seek(jumpTo, 0);
                bufPos = jumpTo;
                len = cur = 0;
            }
            lineScan = cur;
            commaScan = cur;
            jumpTo = -1;
            lineStart = false;
        }
        // Lines end at LF, CR LF or a lone CR; a CR that ends the data read so far waits for
        // the next byte, which may be its LF. A line that goes on inside a string ends after the
        // string's closing quote.
        char* nl = nullptr;
        bool closed = !inString;
        size_t textFrom = cur; // where the line's text outside strings still open begins
        if (inString) {
            char* quote = quoteScan < len ? static_cast<char*>(std::memchr(buf + quoteScan, '"', len - quoteScan)) : nullptr;
            quoteScan = quote ? static_cast<size_t>(quote - buf) : len;
            if (quote) {
                closed = true;
                textFrom = quoteScan + 1;
            }
        }
        if (closed && textFrom < len) {
            lineScan = std::max(lineScan, textFrom);
            nl = lineScan < len ? FindLineEnd(buf + lineScan, buf + len) : nullptr;
            lineScan = nl ? static_cast<size_t>(nl - buf) : len;
        }
        if (nl && *nl == '\r' && nl + 1 == buf + len && !eof)
            nl = nullptr;
        if (!nl) {
            if (eof) {
                if (!closed) {
                    if (how)
                        *how = AsciiEnd::OpenAtEnd;
                    break;
                }
                inString = false;
                if (cur < len && !commentRest &&
                    !processLine(buf + cur, buf + len, bufPos + static_cast<int64_t>(cur), lineStart)) {
                    result = false;
                    break;
                }
                if (jumpTo >= 0)
                    continue;
                if (!openQuote)
                    break;
                resumeAtQuote();
                continue;
            }
            // A long line is taken in pieces that end just past a ',' outside strings (no token
            // spans one), so that the buffer need not hold the whole line. Its leading blanks
            // carry nothing; a comment line is dropped as it is read. A CR that ends the data is
            // the line's end waiting for its LF: it stays, or the next line would join this one.
            if (closed && len - cur >= kLinePieceBytes) {
                const size_t textEnd = buf[len - 1] == '\r' ? len - 1 : len;
                if (lineStart && !commentRest) {
                    while (cur < textEnd && IsLineBlank(buf[cur]))
                        ++cur;
                    commentRest = cur < textEnd && buf[cur] == ';';
                }
                if (commentRest) {
                    cur = textEnd;
                } else {
                    const size_t from = std::max(textFrom, commaScan);
                    char* comma = from < len ? static_cast<char*>(memrchr(buf + from, ',', len - from)) : nullptr;
                    commaScan = len;
                    if (comma) {
                        inString = false;
                        char* pieceEnd = comma + 1;
                        if (!processLine(buf + cur, pieceEnd, bufPos + static_cast<int64_t>(cur), lineStart)) {
                            result = false;
                            break;
                        }
                        lineStart = false;
                        if (jumpTo >= 0)
                            continue;
                        if (openQuote) {
                            resumeAtQuote();
                            continue;
                        }
                        cur = static_cast<size_t>(pieceEnd - buf);
                        continue;
                    }
                }
            }
            // Keep the partial line and read more behind it; grow for lines longer than the buffer.
            if (cur > 0) {
                std::memmove(buf, buf + cur, len - cur);
                bufPos += static_cast<int64_t>(cur);
                len -= cur;
                if (inString)
                    quoteScan -= cur;
                lineScan = lineScan > cur ? lineScan - cur : 0;
                commaScan = commaScan > cur ? commaScan - cur : 0;
                cur = 0;
            }
            while (capacity - len < readSize) {
                if (capacity > SIZE_MAX / 4)
                    return false;
                char* bigger = static_cast<char*>(FbxMemRealloc(buf, capacity * 2));
                if (!bigger)
                    return false;
                buf = bigger;
                capacity *= 2;
            }
            // Past 64 KiB, reads grow only for a line that outgrows them: a buffer that stays
            // small goes back to the cache for the next scan instead of fresh memory each time.
            const bool longLine = len >= readSize / 2;
            const int64_t got = readMore(buf + len, readSize);
            if (got <= 0)
                eof = true;
            else
                len += static_cast<size_t>(got);
            if (readSize < (size_t(1) << 16) || (longLine && readSize < (size_t(1) << 20)))
                readSize *= 2;
            continue;
        }
        inString = false;
        if (!commentRest && !processLine(buf + cur, nl, bufPos + static_cast<int64_t>(cur), lineStart)) {
            result = false;
            break;
        }
        if (jumpTo >= 0)
            continue;
        if (openQuote) {
            resumeAtQuote();
            continue;
        }
        lineStart = true;
        commentRest = false;
        cur = static_cast<size_t>(nl - buf) + 1;
        if (*nl == '\r' && cur < len && buf[cur] == '\n')
            ++cur;
        lineScan = cur;
        commaScan = cur;
    }
    if (how && result && ended)
        *how = AsciiEnd::Closed;
    else if (how && result && depth > 0)
        *how = AsciiEnd::OpenAtEnd;
    // Nested blocks still open at the end of the file end there: without a note, each of their
    // levels would scan the rest of the file again when read.
    if (result && !ended && ends && depth > 0) {
        const int64_t fileEnd = bufPos + static_cast<int64_t>(len);
        for (int64_t d = 0; d < std::min<int64_t>(depth, kTrackedDepth); ++d)
            ends->Note(opens[d], fileEnd);
    }
    return result;
}

template <typename T>
T ConvertText(const char* s, size_t n)
{
    if constexpr (std::is_same_v<T, double>) {
        double v;
        auto r = std::from_chars(s, s + n, v);
        if (r.ec == std::errc() && (r.ptr == s + n || *r.ptr < '0'))
            return v;
        return ParseDouble(s, n);
    } else if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(ConvertText<double>(s, n));
    } else if constexpr (std::is_same_v<T, bool>) {
        return ParseUInt64(s, n) != 0;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return ParseInt64(s, n);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        return ParseUInt64(s, n);
    } else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, signed char>) {
        return static_cast<T>(static_cast<int32_t>(ParseInt64(s, n)));
    } else {
        return static_cast<T>(ParseUInt64(s, n));
    }
}

// Values of an ASCII array block converted straight into a growing buffer.
template <typename T>
struct ArrayHandler {
    static constexpr bool kParsesNumbers = true;
    int64_t expected;
    T* out = nullptr;
    int64_t capacity = 0;
    int64_t count = 0;
    int instances = 0;
    bool ok = true;
    bool noMemory = false;

    bool Name(const char*, size_t, int64_t)
    {
        if (++instances > 1 || count > 0)
            return ok = false;
        return true;
    }
    // Reads one number at p; the end of what was read, or null to let the tokenizer scan.
    const char* Number(const char* p, const char* end)
    {
        if (instances == 0 || count >= expected || count == capacity)
            return nullptr;
        T value;
        const char* q;
        if constexpr (std::is_floating_point_v<T>) {
            double d;
            auto r = std::from_chars(p, end, d);
            if (r.ec != std::errc())
                return nullptr;
            value = static_cast<T>(d);
            q = r.ptr;
        } else if constexpr (std::is_same_v<T, bool>) {
            return nullptr;
        } else {
            int64_t v;
            auto r = std::from_chars(p, end, v);
            if (r.ec != std::errc())
                return nullptr;
            value = static_cast<T>(v);
            q = r.ptr;
        }
        if (q != end && *q != ',')
            return nullptr; // not the whole token: the tokenizer's rules decide
        out[count++] = value;
        return q;
    }
    bool Value(char* s, size_t n, bool)
    {
        if (instances == 0)
            instances = 1;
        if (count >= expected)
            return ok = false;
        if (count == capacity) {
            int64_t grow = capacity ? capacity * 2 : 65536;
            if (grow > expected)
                grow = expected;
            T* bigger = static_cast<T*>(FbxMemRealloc(out, static_cast<size_t>(grow) * sizeof(T)));
            if (!bigger) {
                noMemory = true;
                return ok = false;
            }
            out = bigger;
            capacity = grow;
        }
        out[count++] = ConvertText<T>(s, n);
        return true;
    }
    bool Nested(int64_t) { return true; }
};

} // namespace

// =============================================================================================
// FieldInstance

FieldInstance::~FieldInstance()
{
    FbxMemFree(scratch_);
    FbxMemFree(ownedBytes_);
}

void* FieldInstance::Scratch(int64_t bytes)
{
    FbxMemFree(scratch_);
    scratch_ = nullptr;
    if (bytes < 0 || static_cast<uint64_t>(bytes) >= SIZE_MAX / 2)
        return nullptr;
    scratch_ = FbxMemAlloc(static_cast<size_t>(bytes) + 1);
    return scratch_;
}

const unsigned char* FieldInstance::Payload(int32_t index, int64_t* available) const
{
    if (!owner_->binary_ || index < 0 || index >= count_ || !bytes_)
        return nullptr;
    const int64_t off = owner_->offsets_[static_cast<size_t>(first_ + index)];
    *available = listLength_ - off;
    return bytes_ + off;
}

const char* FieldInstance::Text(int32_t index) const
{
    if (owner_->binary_ || index < 0 || index >= count_)
        return nullptr;
    return owner_->text_.data() + owner_->offsets_[static_cast<size_t>(first_ + index)];
}

char FieldInstance::ValueType(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return p ? static_cast<char>(p[-1]) : 0;
    }
    const char* t = Text(index);
    if (!t)
        return 0;
    return *t == '*' ? kAsciiArray : kString;
}

namespace {

// Reads sizeof(T) payload bytes whatever the type byte; bytes past the value list read as 0.
template <typename T>
T LoadPayload(const unsigned char* p, int64_t available, bool swap)
{
    if (available >= static_cast<int64_t>(sizeof(T)))
        return Load<T>(p, swap);
    unsigned char tmp[sizeof(T)] = {};
    if (available > 0) {
        if (swap)
            std::memcpy(tmp + sizeof(T) - available, p, static_cast<size_t>(available));
        else
            std::memcpy(tmp, p, static_cast<size_t>(available));
    }
    return Load<T>(tmp, swap);
}

} // namespace

char FieldInstance::ReadChar(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return (p && p[-1] == kChar) ? static_cast<char>(p[0]) : 0;
    }
    const char* t = Text(index);
    return t ? t[0] : 0;
}

int8_t FieldInstance::ReadInt8(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return p ? LoadPayload<int8_t>(p, available, false) : 0;
    }
    const char* t = Text(index);
    return t ? static_cast<int8_t>(static_cast<int32_t>(ParseInt64(t, std::strlen(t)))) : 0;
}

int16_t FieldInstance::ReadInt16(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return p ? LoadPayload<int16_t>(p, available, owner_->swap_) : 0;
    }
    const char* t = Text(index);
    return t ? static_cast<int16_t>(ParseInt64(t, std::strlen(t))) : 0;
}

uint16_t FieldInstance::ReadUInt16(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return p ? LoadPayload<uint16_t>(p, available, owner_->swap_) : 0;
    }
    const char* t = Text(index);
    return t ? static_cast<uint16_t>(ParseUInt64(t, std::strlen(t))) : 0;
}

int32_t FieldInstance::ReadInt32(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return p ? LoadPayload<int32_t>(p, available, owner_->swap_) : 0;
    }
    const char* t = Text(index);
    return t ? static_cast<int32_t>(static_cast<uint32_t>(ParseUInt64(t, std::strlen(t)))) : 0;
}

int64_t FieldInstance::ReadInt64(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return p ? LoadPayload<int64_t>(p, available, owner_->swap_) : 0;
    }
    const char* t = Text(index);
    return t ? ParseInt64(t, std::strlen(t)) : 0;
}

uint64_t FieldInstance::ReadUInt64(int32_t index) const
{
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        return p ? LoadPayload<uint64_t>(p, available, owner_->swap_) : 0;
    }
    const char* t = Text(index);
    return t ? ParseUInt64(t, std::strlen(t)) : 0;
}

bool FieldInstance::ReadBool(int32_t index) const
{
    if (owner_->binary_)
        return ReadInt32(index) != 0;
    const char* t = Text(index);
    return t && ParseUInt64(t, std::strlen(t)) != 0;
}

double FieldInstance::ReadDouble(int32_t index) const
{
    double v = 0;
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        if (p && p[-1] == kDouble)
            v = Load<double>(p, owner_->swap_);
        else if (p && p[-1] == kFloat)
            v = Load<float>(p, owner_->swap_);
    } else if (const char* t = Text(index)) {
        v = ParseDouble(t, std::strlen(t));
    }
    return v;
}

float FieldInstance::ReadFloat(int32_t index) const
{
    float v = 0;
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        if (p && p[-1] == kFloat)
            v = Load<float>(p, owner_->swap_);
        else if (p && p[-1] == kDouble)
            v = static_cast<float>(Load<double>(p, owner_->swap_));
    } else if (const char* t = Text(index)) {
        v = static_cast<float>(ParseDouble(t, std::strlen(t)));
    }
    return v;
}

const char* FieldInstance::ReadString(int32_t index)
{
    lastStringLength_ = 0;
    if (!owner_->binary_) {
        const char* t = Text(index);
        if (!t)
            return "";
        lastStringLength_ = static_cast<int64_t>(std::strlen(t));
        return t;
    }
    int64_t available;
    const unsigned char* p = Payload(index, &available);
    if (!p || p[-1] != kString || available < 4)
        return "";
    const int64_t n = Load<int32_t>(p, owner_->swap_);
    if (n <= 0 || n > available - 4)
        return "";
    // Decoded once per value and kept by the parser: a record's strings stay valid together.
    std::vector<RecordParser::DecodedString>& decoded = owner_->decoded_;
    const size_t slot = static_cast<size_t>(first_ + index);
    try {
        if (decoded.size() < owner_->offsets_.size())
            decoded.resize(owner_->offsets_.size(), RecordParser::DecodedString{nullptr, 0});
    } catch (const std::bad_alloc&) {
        return "";
    }
    if (const char* kept = decoded[slot].text) {
        lastStringLength_ = decoded[slot].length;
        return kept;
    }
    char* out = owner_->KeepString(n + 1);
    if (!out)
        return "";
    DecodeQualifiedName(reinterpret_cast<const char*>(p + 4), static_cast<size_t>(n), out);
    out[n] = 0;
    decoded[slot] = {out, n};
    lastStringLength_ = n;
    return out;
}

const void* FieldInstance::ReadBytes(int32_t index, int64_t* length)
{
    *length = 0;
    if (owner_->binary_) {
        int64_t available;
        const unsigned char* p = Payload(index, &available);
        if (!p || (p[-1] != kRaw && p[-1] != kString) || available < 4)
            return nullptr;
        const int64_t n = Load<int32_t>(p, owner_->swap_);
        if (n <= 0 || n > available - 4)
            return nullptr;
        *length = n;
        return p + 4;
    }
    const char* t = Text(index);
    if (!t || !*t)
        return nullptr;
    const int64_t textLength = static_cast<int64_t>(std::strlen(t));
    void* out = Scratch(textLength / 4 * 3 + 3);
    if (!out)
        return nullptr;
    const int64_t n = Base64Decode(t, textLength, out, textLength / 4 * 3 + 3);
    if (n <= 0)
        return nullptr;
    *length = n;
    return out;
}

template <typename T>
bool FieldInstance::ReadAsciiArray(int32_t index, int64_t* count, bool* outOfMemory, const T** values)
{
    const char* t = Text(index);
    if (!t || t[0] != '*' || nested_ <= 0)
        return false;
    // The count is a plain decimal integer: "*1e23", "*12abc" or "*-5" are no counts.
    const size_t textLength = std::strlen(t + 1);
    int64_t n = 0;
    const auto parsed = std::from_chars(t + 1, t + 1 + textLength, n);
    if (parsed.ec != std::errc() || parsed.ptr != t + 1 + textLength || n <= 0 || n > kMaxArrayElements)
        return false;
    ArrayHandler<T> handler{n};
    // Every element takes at least two bytes of text: room for what the rest of the file can
    // hold, never for the claim alone.
    StreamLayer* stream = owner_->stream_;
    AsciiScanCache* cache = owner_->ScanCache();
    int64_t fileSize = cache ? cache->FileSize() : 0;
    if (!cache) {
        stream->Seek(0, 2);
        fileSize = stream->Tell();
    }
    const int64_t remaining = fileSize - nested_;
    // A stream that cannot tell its end starts small and grows with the values actually read.
    const int64_t room = remaining > 0 ? std::min<int64_t>(n, remaining / 2 + 1) : std::min<int64_t>(n, 65536);
    // A count the file can hold goes straight into the caller's storage when it offers some.
    T* offered = room == n ? static_cast<T*>(OfferedRoom(n)) : nullptr;
    handler.out = offered ? offered : static_cast<T*>(FbxMemAlloc(static_cast<size_t>(room) * sizeof(T)));
    if (!handler.out) {
        *outOfMemory = true;
        return false;
    }
    handler.capacity = room;
    bool ok = false;
    try {
        const bool scanned = TokenizeAscii(owner_->stream_, nested_, handler, nullptr, cache);
        // The scan stops on its own only when its buffer cannot grow.
        handler.noMemory = handler.noMemory || (!scanned && handler.ok);
        ok = scanned && handler.ok && handler.count == n;
    } catch (const std::bad_alloc&) {
        handler.noMemory = true;
    }
    if (!ok) {
        *outOfMemory = handler.noMemory;
        if (handler.out != offered)
            FbxMemFree(handler.out);
        return false;
    }
    if (handler.out != offered) {
        FbxMemFree(scratch_);
        scratch_ = handler.out;
    }
    *values = handler.out;
    *count = n;
    return true;
}

template <typename T>
const T* FieldInstance::ReadArrayT(int32_t index, int64_t* count, char code)
{
    int64_t ignored;
    if (!count)
        count = &ignored;
    *count = 0;
    arrayState_ = kArrayFine;
    const T* empty = reinterpret_cast<const T*>(kEmptyArray);
    // An array value whose content cannot be honoured, as opposed to an empty or other value.
    const auto broken = [&] {
        arrayState_ = kArrayBroken;
        return empty;
    };
    const auto noMemory = [&] {
        arrayState_ = kArrayNoMemory;
        return empty;
    };
    if (!owner_->binary_) {
        bool outOfMemory = false;
        const T* values = nullptr;
        if (ReadAsciiArray<T>(index, count, &outOfMemory, &values))
            return values;
        if (outOfMemory)
            return noMemory();
        // "*0" is an empty array; any other count text that did not read is a broken array.
        const char* t = Text(index);
        return (t && t[0] == '*' && std::strcmp(t + 1, "0") != 0) ? broken() : empty;
    }
    int64_t available;
    const unsigned char* p = Payload(index, &available);
    if (!p || p[-1] != static_cast<unsigned char>(code))
        return empty;
    if (available < kArrayHeaderBytes)
        return broken();
    const bool swap = owner_->swap_;
    const int64_t n = Load<int32_t>(p, swap);
    const unsigned char encoding = p[4];
    const int64_t stored = Load<int32_t>(p + 8, swap);
    if (n == 0)
        return empty;
    if (n < 0 || encoding > 1 || stored < 0 || stored > available - kArrayHeaderBytes)
        return broken();
    const int64_t bytes = n * static_cast<int64_t>(sizeof(T));
    const unsigned char* data = p + kArrayHeaderBytes;
    if (encoding == 0) {
        if (stored != bytes)
            return broken();
    } else if (stored == 0 || bytes / kMaxInflateRatio > stored + 1) {
        return broken();
    }
    T* const offered = static_cast<T*>(OfferedRoom(n));
    T* out = offered ? offered : static_cast<T*>(Scratch(bytes));
    if (!out)
        return noMemory();
    if (deferredAt_ >= 0) {
        bool outOfMemory = false;
        if (!owner_->LoadDeferred(deferredAt_ + (p - bytes_) + kArrayHeaderBytes, stored, encoding, out, bytes,
                                  &outOfMemory))
            return (offered ? nullptr : Scratch(0), outOfMemory ? noMemory() : broken());
    } else if (encoding == 0) {
        std::memcpy(out, data, static_cast<size_t>(bytes));
    } else if (!ArrayCodec::DecompressExact(out, bytes, data, stored, owner_ ? owner_->Inflater() : nullptr)) {
        return (offered ? nullptr : Scratch(0), broken());
    }
    if constexpr (std::is_same_v<T, bool>) {
        auto* b = reinterpret_cast<unsigned char*>(out);
        for (int64_t i = 0; i < n; ++i)
            b[i] = b[i] != 0;
    } else if constexpr (sizeof(T) > 1) {
        if (swap)
            SwapElements(out, n, static_cast<int32_t>(sizeof(T)));
    }
    *count = n;
    return out;
}

template <typename T>
const T* FieldInstance::ReadNextArray(int64_t* count, char code)
{
    static constexpr char kDefault = std::is_same_v<T, bool>        ? kBoolArray
                                     : sizeof(T) == 1               ? kInt8Array
                                     : sizeof(T) == 2               ? kInt16Array
                                     : std::is_same_v<T, float>     ? kFloatArray
                                     : std::is_same_v<T, double>    ? kDoubleArray
                                     : sizeof(T) == 4               ? kInt32Array
                                                                    : kInt64Array;
    if (code == 0)
        code = kDefault;
    arrayState_ = kArrayFine;
    const char type = ValueType(cursor_);
    if (!((!owner_->binary_ && type == kAsciiArray) || (owner_->binary_ && type == code))) {
        if (count)
            *count = 0;
        return reinterpret_cast<const T*>(kEmptyArray);
    }
    return ReadArrayT<T>(cursor_++, count, code);
}

#define FBX_INSTANCE_ARRAY(T)                                                                            \
    const T* FieldInstance::ReadArray(int32_t index, int64_t* count, const T*, char code)               \
    {                                                                                                    \
        return ReadArrayT<T>(index, count, code);                                                        \
    }                                                                                                    \
    template const T* FieldInstance::ReadNextArray<T>(int64_t*, char);
FBX_INSTANCE_ARRAY(signed char)
FBX_INSTANCE_ARRAY(unsigned char)
FBX_INSTANCE_ARRAY(int16_t)
FBX_INSTANCE_ARRAY(uint16_t)
FBX_INSTANCE_ARRAY(int32_t)
FBX_INSTANCE_ARRAY(uint32_t)
FBX_INSTANCE_ARRAY(float)
FBX_INSTANCE_ARRAY(double)
FBX_INSTANCE_ARRAY(int64_t)
FBX_INSTANCE_ARRAY(uint64_t)
FBX_INSTANCE_ARRAY(bool)
#undef FBX_INSTANCE_ARRAY

// =============================================================================================
// Field

FieldInstance* Field::InstanceAt(int32_t index) const
{
    if (index < 0 || index >= count_)
        return nullptr;
    if (firsts_.empty())
        return instances_[static_cast<size_t>(index)];
    const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), index);
    return instances_[static_cast<size_t>(after - firsts_.begin() - 1)];
}

FieldInstance* Field::LastInstance() const
{
    return InstanceAt(lastAdded_);
}

// =============================================================================================
// RecordParser

struct RecordParser::AsciiBuilder {
    static constexpr bool kParsesNumbers = false;
    RecordParser* parser;
    const char* lastName = nullptr; // stop at the record after the first one of this name
    FieldInstance* current = nullptr;
    bool lastSeen = false;
    bool stopped = false;
    bool refused = false; // too many record names, or more records of one name than a count holds
    int64_t refusedAt = -1;
    std::string refusedName = {};
    // The record read last, where a file cut short is reported.
    const Field* lastField = nullptr;
    int64_t lastPosition = -1;

    bool Name(const char* s, size_t n, int64_t position)
    {
        if (lastSeen) {
            stopped = true;
            return false;
        }
        Settle();
        current = parser->AddInstance(s, n, position);
        if (current) {
            lastField = parser->addedTo_;
            lastPosition = position;
        }
        if (lastName && std::strlen(lastName) == n && FbxAsciiEqualNoCase(lastName, s, n))
            lastSeen = true;
        if (!current) {
            refused = true;
            refusedAt = position;
            refusedName.assign(s, n);
        }
        return current != nullptr;
    }
    bool Value(char* s, size_t n, bool)
    {
        if (!current && !(current = parser->AddInstance("", 0, -1)))
            return !(refused = true);
        n = Unescape(s, n);
        std::vector<char>& text = parser->text_;
        const int64_t offset = static_cast<int64_t>(text.size());
        text.insert(text.end(), s, s + n);
        text.push_back(0);
        parser->offsets_.push_back(offset);
        ++current->count_;
        return true;
    }
    bool Nested(int64_t position)
    {
        if (current) {
            current->nested_ = position;
            current->emptyBlock_ = false;
        }
        return true;
    }
    void EmptyBlock()
    {
        if (current)
            current->emptyBlock_ = true;
    }
    // The current record is complete.
    void Settle()
    {
        if (current && current->IsBare())
            parser->ShareBare(parser->addedTo_);
        current = nullptr;
    }
};

void RecordParser::FreeBytes::operator()(unsigned char* p) const
{
    FbxMemFree(p);
}

RecordParser::~RecordParser()
{
    Destroy();
}

AsciiScanCache::AsciiScanCache(int64_t fileSize)
    : budget_(static_cast<size_t>(std::max<int64_t>(fileSize, 0) / 1024 + 4096)),
      fileSize_(std::max<int64_t>(fileSize, 0))
{
}

int64_t AsciiScanCache::ReadAt(StreamLayer* stream, int64_t position, char* out, int64_t count)
{
    // Large enough for the records of many objects around the scan, small enough that a small
    // file costs no more fresh memory than its size.
    constexpr int64_t kWindow = int64_t(1) << 16;
    // Scans step back to the start of the block they came from: keep a little before.
    constexpr int64_t kBehind = int64_t(1) << 13;
    if (!stream || position < 0 || count <= 0)
        return 0;
    if (!window_) {
        windowCapacity_ = fileSize_ > 0 ? std::clamp<int64_t>(fileSize_, 4096, kWindow) : kWindow;
        window_ = static_cast<char*>(FbxMemAlloc(static_cast<size_t>(windowCapacity_)));
        if (!window_) {
            windowCapacity_ = 0;
            stream->Seek(position, 0);
            return stream->Read(out, count);
        }
    }
    int64_t done = 0;
    while (done < count) {
        const int64_t at = position + done;
        if (at >= windowStart_ && at < windowStart_ + windowLength_) {
            const int64_t n = std::min(count - done, windowStart_ + windowLength_ - at);
            std::memcpy(out + done, window_ + (at - windowStart_), static_cast<size_t>(n));
            done += n;
            continue;
        }
        if (count - done >= windowCapacity_) {
            stream->Seek(at, 0);
            const int64_t n = stream->Read(out + done, count - done);
            return n > 0 ? done + n : done;
        }
        if (fileSize_ > 0 && at >= fileSize_)
            break;
        // Near the end of the file the window holds its last bytes, whole.
        const int64_t behind = std::min(kBehind, windowCapacity_ / 4);
        int64_t from = at > behind ? at - behind : 0;
        if (fileSize_ > 0)
            from = std::min(from, std::max<int64_t>(0, fileSize_ - windowCapacity_));
        stream->Seek(from, 0);
        const int64_t n = stream->Read(window_, windowCapacity_);
        windowStart_ = from;
        windowLength_ = n > 0 ? n : 0;
        if (at >= windowStart_ + windowLength_)
            break; // end of the file, or a read that failed
    }
    return done;
}

bool AsciiScanCache::Find(int64_t open, int64_t* end) const
{
    auto it = ends_.find(open);
    if (it == ends_.end())
        return false;
    *end = it->second;
    return true;
}

AsciiScanCache::~AsciiScanCache()
{
    FbxMemFree(buffer_);
    FbxMemFree(window_);
}

char* AsciiScanCache::TakeBuffer(size_t* capacity)
{
    char* b = buffer_;
    *capacity = capacity_;
    buffer_ = nullptr;
    capacity_ = 0;
    return b;
}

void AsciiScanCache::ReturnBuffer(char* buffer, size_t capacity)
{
    // A buffer grown for a very long line is not held on to.
    constexpr size_t kKeptCapacity = size_t(1) << 20;
    if (buffer_ || capacity > kKeptCapacity) {
        FbxMemFree(buffer);
        return;
    }
    buffer_ = buffer;
    capacity_ = capacity;
}

void AsciiScanCache::Note(int64_t open, int64_t end)
{
    // Short blocks cost less to scan again than to remember.
    constexpr int64_t kWorthSkipping = 256;
    if (end - open < kWorthSkipping || ends_.size() >= budget_)
        return;
    ends_.emplace(open, end);
}

void RecordParser::Init(StreamLayer* stream, int64_t start, bool binary, bool byteSwap, FbxRecord::HeaderWidth width)
{
    Destroy();
    ownScanCache_.reset();
    scanCache_ = nullptr;
    stream_ = stream;
    start_ = start;
    limit_ = kNoLimit;
    asciiBlock_ = false;
    binary_ = binary;
    swap_ = byteSwap;
    width_ = width;
}

void RecordParser::Clear()
{
    child_.reset();
    sorted_.clear();
    byName_.clear();
    addedTo_ = nullptr;
    fields_.clear();
    instances_.clear();
    offsets_.clear();
    text_.clear();
    DropStrings();
    buffer_.reset();
    region_ = nullptr;
    regionPos_ = regionSize_ = 0;
    cursor_ = 0;
    end_ = -1;
    partial_ = false;
    failPos_ = -1;
    failName_.clear();
    failNoMemory_ = false;
}

void RecordParser::DropStrings()
{
    decoded_.clear();
    for (void* block : stringBlocks_)
        FbxMemFree(block);
    stringBlocks_.clear();
    stringNext_ = nullptr;
    stringLeft_ = 0;
}

char* RecordParser::KeepString(int64_t bytes)
{
    // Small texts share blocks; a large one gets a block of its own.
    constexpr int64_t kBlockBytes = 16384;
    if (bytes <= 0 || static_cast<uint64_t>(bytes) >= SIZE_MAX / 2)
        return nullptr;
    if (bytes > stringLeft_) {
        const int64_t size = bytes > kBlockBytes / 4 ? bytes : kBlockBytes;
        try {
            if (stringBlocks_.size() == stringBlocks_.capacity())
                stringBlocks_.reserve(stringBlocks_.empty() ? 8 : stringBlocks_.size() * 2);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        char* block = static_cast<char*>(FbxMemAlloc(static_cast<size_t>(size)));
        if (!block)
            return nullptr;
        stringBlocks_.push_back(block);
        if (size != bytes) {
            stringNext_ = block;
            stringLeft_ = size;
        } else {
            return block;
        }
    }
    char* out = stringNext_;
    stringNext_ += bytes;
    stringLeft_ -= bytes;
    return out;
}

bool RecordParser::FailNoMemory(int64_t position, const char* name, size_t nameLength)
{
    Fail(position, name, nameLength);
    failNoMemory_ = true;
    return false;
}

bool RecordParser::Fail(int64_t position, const char* name, size_t nameLength)
{
    failNoMemory_ = false;
    failPos_ = position;
    if (name)
        failName_.assign(name, nameLength);
    else
        failName_.clear();
    return false;
}

std::string RecordParser::Path() const
{
    const RecordParser* chain[kMaxDepth + 1];
    int32_t n = 0;
    for (const RecordParser* p = this; p && n <= kMaxDepth; p = p->parent_)
        chain[n++] = p;
    std::string path;
    while (n-- > 0) {
        const char* name = chain[n]->ownerName_;
        if (!name || !*name)
            continue;
        if (!path.empty())
            path += '/';
        path += name;
    }
    return path;
}

void RecordParser::Destroy()
{
    Clear();
}

RecordParser* RecordParser::OpenChild(int64_t position, int64_t limit, const char* ownerName)
{
    child_.reset();
    if (depth_ + 1 >= kMaxDepth)
        return nullptr;
    auto* child = new (std::nothrow) RecordParser();
    if (!child)
        return nullptr;
    child->Init(stream_, position, binary_, swap_, width_);
    child->limit_ = std::min(limit, limit_);
    child->ownerName_ = ownerName;
    child->parent_ = this;
    child->depth_ = depth_ + 1;
    child->scanCache_ = binary_ ? nullptr : ScanCache();
    child_.reset(child);
    return child;
}

RecordParser* RecordParser::OpenChild(const Field* field, const FieldInstance* instance)
{
    if (!instance || instance->NestedBlockPosition() <= 0)
        return nullptr;
    const int64_t limit = instance->NestedBlockLimit() >= 0 ? instance->NestedBlockLimit() : kNoLimit;
    return OpenChild(instance->NestedBlockPosition(), limit, field ? field->Name() : nullptr);
}

void RecordParser::CloseChild()
{
    child_.reset();
}

void RecordParser::Rewind()
{
    child_.reset();
    cursor_ = 0;
    for (auto& f : fields_)
        f->ResetCursor();
}

Field* RecordParser::FieldAt(int32_t index) const
{
    if (index < 0 || index >= FieldCount())
        return nullptr;
    return sorted_[static_cast<size_t>(index)];
}

const char* RecordParser::FieldNameAt(int32_t index) const
{
    Field* f = FieldAt(index);
    return f ? f->Name() : "";
}

const char* RecordParser::FieldNameInFileOrder(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(fields_.size()))
        return "";
    return fields_[static_cast<size_t>(index)]->Name();
}

Field* RecordParser::FindField(const char* name, int32_t* index) const
{
    if (index)
        *index = -1;
    if (!name)
        return nullptr;
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                               [](const Field* f, const char* n) { return FbxAsciiCompareNoCase(f->Name(), n) < 0; });
    if (it == sorted_.end() || FbxAsciiCompareNoCase((*it)->Name(), name) != 0)
        return nullptr;
    if (index)
        *index = static_cast<int32_t>(it - sorted_.begin());
    return *it;
}

FieldInstance* RecordParser::AddInstance(const char* name, size_t nameLength, int64_t position)
{
    // Records of one name tend to follow each other: check the latest field first.
    Field* field = nullptr;
    auto same = [&](const Field* f) {
        return f->name_.size() == nameLength && FbxAsciiEqualNoCase(f->name_.data(), name, nameLength);
    };
    if (!fields_.empty() && same(fields_.back().get())) {
        field = fields_.back().get();
    } else {
        std::string key(name, nameLength);
        for (char& c : key)
            c = FbxAsciiLower(c);
        if (fields_.size() >= kMaxNames && byName_.find(key) == byName_.end())
            return nullptr;
        auto [it, added] = byName_.try_emplace(std::move(key), nullptr);
        if (added) {
            fields_.push_back(std::make_unique<Field>());
            it->second = fields_.back().get();
            it->second->name_.assign(name, nameLength);
        }
        field = it->second;
    }
    if (field->count_ == INT32_MAX)
        return nullptr;
    instances_.emplace_back(this);
    FieldInstance* instance = &instances_.back();
    instance->first_ = static_cast<int64_t>(offsets_.size());
    instance->position_ = position;
    field->instances_.push_back(instance);
    if (!field->firsts_.empty())
        field->firsts_.push_back(field->count_);
    field->lastAdded_ = field->count_++;
    addedTo_ = field;
    return instance;
}

void RecordParser::ShareBare(Field* field)
{
    const size_t entries = field ? field->instances_.size() : 0;
    if (entries < 2 || instances_.empty() || field->instances_[entries - 1] != &instances_.back())
        return;
    const FieldInstance* before = field->instances_[entries - 2];
    const FieldInstance* last = field->instances_[entries - 1];
    // Both without a block, or both with an empty one (entering either reads nothing).
    if (!before->IsBare() || !last->IsBare() || (before->nested_ > 0) != (last->nested_ > 0))
        return;
    if (field->firsts_.empty()) {
        field->firsts_.resize(entries);
        for (size_t i = 0; i < entries; ++i)
            field->firsts_[i] = static_cast<int32_t>(i);
    }
    field->firsts_.pop_back();
    field->instances_.pop_back();
    instances_.pop_back();
}

void RecordParser::SortFields()
{
    sorted_.clear();
    for (auto& f : fields_)
        sorted_.push_back(f.get());
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const Field* a, const Field* b) { return FbxAsciiCompareNoCase(a->Name(), b->Name()) < 0; });
    for (auto& f : fields_)
        f->ResetCursor();
}

bool RecordParser::ReadNext()
{
    return ReadNextUntil(nullptr);
}

bool RecordParser::ReadNextUntil(const char* lastName)
{
    try {
        Clear();
        const bool ok = binary_ ? ReadBinary() : ReadAscii(lastName);
        if (!ok) {
            const int64_t failPos = failPos_ >= 0 ? failPos_ : start_;
            std::string failName = std::move(failName_);
            const bool noMemory = failNoMemory_;
            Clear();
            failPos_ = failPos;
            failName_ = std::move(failName);
            failNoMemory_ = noMemory;
            return false;
        }
        SortFields();
        return true;
    } catch (const std::bad_alloc&) {
        Clear();
        failPos_ = start_;
        failNoMemory_ = true;
        return false;
    }
}

AsciiScanCache* RecordParser::ScanCache()
{
    if (!scanCache_ && stream_) {
        const int64_t at = stream_->Tell();
        stream_->Seek(0, 2);
        const int64_t size = stream_->Tell();
        stream_->Seek(at, 0);
        ownScanCache_.reset(new (std::nothrow) AsciiScanCache(size));
        scanCache_ = ownScanCache_.get();
    }
    return scanCache_;
}

bool RecordParser::ReadAscii(const char* lastName)
{
    if (!stream_ || !stream_->IsOpen())
        return true;
    AsciiBuilder builder{this, lastName};
    AsciiEnd how = AsciiEnd::Closed;
    const bool ok = TokenizeAscii(stream_, start_, builder, nullptr, ScanCache(), &how);
    if (ok)
        builder.Settle();
    partial_ = builder.stopped;
    // The file ends inside a string or a block: it was cut short. A nested block must also end
    // at its own '}'.
    if (ok && (how == AsciiEnd::OpenAtEnd || (how == AsciiEnd::EndOfFile && (parent_ || asciiBlock_)))) {
        if (!builder.lastField)
            return Fail(start_, nullptr, 0);
        return Fail(builder.lastPosition, builder.lastField->Name(), std::strlen(builder.lastField->Name()));
    }
    // Short of the limits on names and records, the builder never refuses a token: a scan that
    // stops on its own ran out of memory.
    if (!ok && !builder.stopped)
        return builder.refused ? Fail(builder.refusedAt >= 0 ? builder.refusedAt : start_, builder.refusedName.c_str(),
                                      builder.refusedName.size())
                               : FailNoMemory(start_);
    return true;
}

const unsigned char* RecordParser::Buffered(int64_t pos, int64_t* limit) const
{
    for (const RecordParser* p = this; p; p = p->parent_) {
        if (p->region_ && pos >= p->regionPos_ && pos < p->regionPos_ + p->regionSize_) {
            *limit = p->regionPos_ + p->regionSize_;
            return p->region_ - p->regionPos_;
        }
    }
    return nullptr;
}

bool RecordParser::AddBinaryRecord(int64_t position, const char* name, size_t nameLength, int64_t valueCount,
                                   int64_t listLength, const unsigned char* list, unsigned char* owned,
                                   int64_t nested, int64_t end, int64_t deferredAt)
{
    FieldInstance* instance = AddInstance(name, nameLength, position);
    if (!instance) {
        FbxMemFree(owned);
        return false;
    }
    instance->ownedBytes_ = owned;
    instance->deferredAt_ = deferredAt;
    instance->nested_ = nested;
    instance->nestedLimit_ = end;
    if (valueCount == 0) {
        if (nested == 0)
            ShareBare(addedTo_);
        return true;
    }
    // Every value takes at least two bytes: a larger count cannot be honest.
    if (valueCount > listLength / 2)
        return false;
    instance->bytes_ = list;
    instance->listLength_ = listLength;
    instance->count_ = static_cast<int32_t>(valueCount);
    const size_t first = offsets_.size();
    offsets_.resize(first + static_cast<size_t>(valueCount));
    return IndexValueList(list, listLength, valueCount, swap_, offsets_.data() + first);
}

// Record fields: end offset (unsigned), value count and value-list length (signed 32-bit).
namespace {

struct RecordHeader {
    int64_t end;
    int64_t count;
    int64_t length;
    int32_t nameLength;
};

bool DecodeHeader(const unsigned char* p, HeaderWidth width, bool swap, RecordHeader* h)
{
    if (width.field == 8) {
        const uint64_t e = Load<uint64_t>(p, swap);
        const uint64_t c = Load<uint64_t>(p + 8, swap);
        const uint64_t l = Load<uint64_t>(p + 16, swap);
        if (e > uint64_t(INT64_MAX) || c > uint64_t(INT32_MAX) || l > uint64_t(INT32_MAX))
            return false;
        h->end = static_cast<int64_t>(e);
        h->count = static_cast<int64_t>(c);
        h->length = static_cast<int64_t>(l);
        h->nameLength = p[24];
    } else {
        h->end = Load<uint32_t>(p, swap);
        h->count = Load<int32_t>(p + 4, swap);
        h->length = Load<int32_t>(p + 8, swap);
        h->nameLength = p[12];
    }
    return h->count >= 0 && h->length >= 0;
}

int64_t LoadEnd(const unsigned char* p, HeaderWidth width, bool swap)
{
    if (width.field == 8) {
        const uint64_t e = Load<uint64_t>(p, swap);
        return e > uint64_t(INT64_MAX) ? -1 : static_cast<int64_t>(e);
    }
    return Load<uint32_t>(p, swap);
}

} // namespace

// The records of a block tile it: each starts where the one before ends, ends after it starts and
// no later than the block's limit (the end of the record that owns the block). A record that
// reaches past its parent, or a nested block that would see its parent's later siblings again,
// breaks the block.
bool RecordParser::WalkMemory(const unsigned char* base, int64_t, int64_t from, int64_t limit)
{
    const int64_t headerBytes = width_.HeaderBytes();
    const int64_t field = width_.field;
    limit = std::min(limit, limit_);
    int64_t pos = from;
    for (;;) {
        if (pos < 0 || pos > limit - field)
            return Fail(pos);
        const int64_t end = LoadEnd(base + pos, width_, swap_);
        if (end == 0) {
            // A bounded block holds its whole null record.
            if (limit_ != kNoLimit && pos > limit_ - headerBytes)
                return Fail(pos);
            end_ = pos + headerBytes;
            return true;
        }
        if (pos > limit - headerBytes)
            return Fail(pos);
        RecordHeader h;
        if (!DecodeHeader(base + pos, width_, swap_, &h))
            return Fail(pos);
        const int64_t nameStart = pos + headerBytes;
        const char* name = reinterpret_cast<const char*>(base + nameStart);
        const size_t nameLength = nameStart + h.nameLength <= limit ? static_cast<size_t>(h.nameLength) : 0;
        if (end <= pos || end > limit)
            return Fail(pos, name, nameLength);
        const int64_t listStart = nameStart + h.nameLength;
        if (listStart > end || h.length > end - listStart)
            return Fail(pos, name, nameLength);
        const int64_t listEnd = listStart + h.length;
        if (!AddBinaryRecord(pos, name, nameLength, h.count, h.length, base + listStart, nullptr,
                             listEnd < end ? listEnd : 0, end))
            return Fail(pos, name, nameLength);
        pos = end;
    }
}

bool RecordParser::LoadDeferred(int64_t position, int64_t stored, unsigned char encoding, void* out,
                                int64_t outSize, bool* noMemory)
{
    RecordParser* top = this;
    while (top->parent_)
        top = top->parent_;
    if (encoding != 0 && !top->deferredBuffer_) {
        top->deferredBuffer_.reset(static_cast<unsigned char*>(FbxMemAlloc(kDeferredPieceBytes)));
        if (!top->deferredBuffer_) {
            *noMemory = true;
            return false;
        }
    }
    // Whoever reads the stream next seeks first; the position is put back all the same.
    const int64_t back = stream_->Tell();
    stream_->Seek(position, 0);
    const bool ok = encoding == 0 ? stream_->ReadAll(out, stored)
                                  : ArrayCodec::DecompressExactFrom(out, outSize, stream_, stored,
                                                                    top->deferredBuffer_.get(), kDeferredPieceBytes,
                                                                    &top->inflater_);
    stream_->Seek(back, 0);
    return ok;
}

bool RecordParser::WalkStream()
{
    const int64_t headerBytes = width_.HeaderBytes();
    const int64_t field = width_.field;
    unsigned char header[25 + 255];
    int64_t pos = start_;
    stream_->Seek(pos, 0);
    for (;;) {
        if (!stream_->ReadAll(header, field))
            return Fail(pos);
        const int64_t end = LoadEnd(header, width_, swap_);
        if (end == 0) {
            if (limit_ != kNoLimit && pos > limit_ - headerBytes)
                return Fail(pos);
            end_ = pos + headerBytes;
            return true;
        }
        if (!stream_->ReadAll(header + field, headerBytes - field))
            return Fail(pos);
        RecordHeader h;
        if (!DecodeHeader(header, width_, swap_, &h))
            return Fail(pos);
        const char* name = reinterpret_cast<const char*>(header + headerBytes);
        if (!stream_->ReadAll(header + headerBytes, h.nameLength))
            return Fail(pos);
        const size_t nameLength = static_cast<size_t>(h.nameLength);
        if (end <= pos || end > limit_)
            return Fail(pos, name, nameLength);
        const int64_t listStart = pos + headerBytes + h.nameLength;
        if (listStart > end || h.length > end - listStart)
            return Fail(pos, name, nameLength);
        unsigned char* owned = nullptr;
        int64_t deferredAt = -1;
        if (h.count != 0 && h.length > 0) {
            // The span walk reached past this record, so its bytes exist in the file.
            // One large array: its type byte and header are all the index needs.
            constexpr int64_t kHead = 1 + kArrayHeaderBytes;
            const bool large = h.count == 1 && h.length > kDeferredListBytes;
            const int64_t first = large ? kHead : h.length;
            owned = static_cast<unsigned char*>(FbxMemAlloc(static_cast<size_t>(first)));
            if (!owned)
                return FailNoMemory(pos, name, nameLength);
            bool read = stream_->ReadAll(owned, first);
            if (read && large) {
                if (TypeInfo(owned[0]).kind == ValueKind::Array) {
                    deferredAt = listStart;
                } else {
                    auto* whole = static_cast<unsigned char*>(FbxMemRealloc(owned, static_cast<size_t>(h.length)));
                    if (!whole) {
                        FbxMemFree(owned);
                        return FailNoMemory(pos, name, nameLength);
                    }
                    owned = whole;
                    read = stream_->ReadAll(owned + first, h.length - first);
                }
            }
            if (!read) {
                FbxMemFree(owned);
                return Fail(pos, name, nameLength);
            }
        }
        const int64_t listEnd = listStart + h.length;
        if (!AddBinaryRecord(pos, name, nameLength, h.count, h.length, owned, owned, listEnd < end ? listEnd : 0,
                             end, deferredAt))
            return Fail(pos, name, nameLength);
        pos = end;
        stream_->Seek(pos, 0);
    }
}

bool RecordParser::HoldsByte(int64_t position)
{
    unsigned char byte;
    if (position < 0)
        return false;
    stream_->Seek(position, 0);
    return stream_->ReadAll(&byte, 1);
}

bool RecordParser::FailCutShort(int64_t position)
{
    const int64_t headerBytes = width_.HeaderBytes();
    unsigned char header[25 + 255];
    RecordHeader h;
    stream_->Seek(position, 0);
    if (!stream_->ReadAll(header, headerBytes) || !DecodeHeader(header, width_, swap_, &h) ||
        !stream_->ReadAll(header + headerBytes, h.nameLength))
        return Fail(position);
    return Fail(position, reinterpret_cast<const char*>(header + headerBytes), static_cast<size_t>(h.nameLength));
}

bool RecordParser::ReadBinary()
{
    if (!stream_ || !stream_->IsOpen())
        return true;
    int64_t limit = 0;
    if (const unsigned char* base = Buffered(start_, &limit))
        return WalkMemory(base, 0, start_, limit);

    // Span walk: follow the end offsets to the null record, reading only the offset fields.
    unsigned char field[8];
    int64_t pos = start_;
    int64_t previous = -1;
    for (;;) {
        stream_->Seek(pos, 0);
        if (!stream_->ReadAll(field, width_.field)) {
            // A file cut short inside a record, or just after it: the record holding the file's
            // last byte is the one to blame, where it starts (a byte inside the file).
            if (previous >= 0 && !HoldsByte(pos))
                return FailCutShort(previous);
            return Fail(pos);
        }
        const int64_t end = LoadEnd(field, width_, swap_);
        if (end == 0)
            break;
        if (end <= pos || end > limit_)
            return Fail(pos);
        previous = pos;
        pos = end;
    }
    const int64_t span = pos - start_ + width_.field;
    regionPos_ = start_;
    regionSize_ = span;
    if ((region_ = stream_->View(start_, span)) != nullptr)
        return WalkMemory(region_ - regionPos_, 0, start_, start_ + span);
    if (span > kBufferedSpanLimit)
        return WalkStream();
    buffer_.reset(static_cast<unsigned char*>(FbxMemAlloc(static_cast<size_t>(span))));
    if (!buffer_)
        return FailNoMemory(start_);
    stream_->Seek(start_, 0);
    if (!stream_->ReadAll(buffer_.get(), span))
        return Fail(start_);
    region_ = buffer_.get();
    return WalkMemory(region_ - regionPos_, 0, start_, start_ + span);
}

namespace {

// The first name and the position of the first nested block; the scan stops there.
struct FirstRecordFinder {
    static constexpr bool kParsesNumbers = false;
    std::string first;
    int names = 0;
    int64_t position = -1;
    bool Name(const char* s, size_t n, int64_t)
    {
        if (++names > 1)
            return false;
        first.assign(s, n);
        return true;
    }
    bool Value(char*, size_t, bool) { return true; }
    bool Nested(int64_t p)
    {
        position = p;
        return false;
    }
};

// Reads past a block without keeping anything.
struct BlockSkipper {
    static constexpr bool kParsesNumbers = false;
    bool Name(const char*, size_t, int64_t) { return true; }
    bool Value(char*, size_t, bool) { return true; }
    bool Nested(int64_t) { return true; }
};

} // namespace

bool RecordParser::SeekFirstRecord(const char* name, int64_t* positionOut)
{
    if (!stream_ || !name)
        return false;
    if (binary_) {
        const int64_t headerBytes = width_.HeaderBytes();
        unsigned char header[25 + 255];
        stream_->Seek(start_, 0);
        if (!stream_->ReadAll(header, headerBytes))
            return false;
        RecordHeader h;
        if (!DecodeHeader(header, width_, swap_, &h) || h.end == 0)
            return false;
        if (!stream_->ReadAll(header + headerBytes, h.nameLength))
            return false;
        if (std::strlen(name) != static_cast<size_t>(h.nameLength) ||
            std::memcmp(name, header + headerBytes, static_cast<size_t>(h.nameLength)) != 0)
            return false;
        const int64_t listEnd = start_ + headerBytes + h.nameLength + h.length;
        if (h.end <= start_ || listEnd >= h.end)
            return false;
        start_ = listEnd;
        limit_ = h.end;
        if (positionOut)
            *positionOut = h.end;
        stream_->Seek(h.end, 0);
        unsigned char next[8];
        if (stream_->ReadAll(next, width_.field) && LoadEnd(next, width_, swap_) == 0 && positionOut)
            *positionOut = h.end + headerBytes;
        return true;
    }
    FirstRecordFinder finder;
    try {
        TokenizeAscii(stream_, start_, finder);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (finder.position < 0 || finder.names != 1 || finder.first != name)
        return false;
    start_ = finder.position;
    asciiBlock_ = true;
    if (positionOut) {
        // Past the '}' that closes the record's block; the block start when it never closes.
        BlockSkipper skipper;
        int64_t end = -1;
        try {
            TokenizeAscii(stream_, start_, skipper, &end);
        } catch (const std::bad_alloc&) {
            end = -1;
        }
        *positionOut = end >= 0 ? end : finder.position;
    }
    return true;
}
