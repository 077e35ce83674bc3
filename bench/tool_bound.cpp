// The bound of bench/tool_vs_assimp: the least work that rewrites an ASCII FBX file with every
// number read and printed again. Reads the file in chunks, parses each number outside strings
// and comments with std::from_chars (integers as 64-bit integers, the rest as doubles), prints it
// with std::to_chars into a reused output buffer, copies every other byte, writes "FILE.tmp" and
// renames it over FILE. No scene, no records: the tool's time above this is its own.
// Usage: tool_bound FILE
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

namespace {

constexpr size_t kChunk = size_t(1) << 20;

bool IsNumberByte(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool IsWordByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Output through one reused buffer, as a streaming writer would.
struct Output {
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buffer{new char[kChunk]};
    size_t used = 0;
    bool ok = true;

    void Flush()
    {
        ok = ok && std::fwrite(buffer.get(), 1, used, file) == used;
        used = 0;
    }
    void Append(const char* bytes, size_t n)
    {
        if (used + n > kChunk)
            Flush();
        if (n > kChunk) {
            ok = ok && std::fwrite(bytes, 1, n, file) == n;
            return;
        }
        std::memcpy(buffer.get() + used, bytes, n);
        used += n;
    }
};

// Rewrites whole lines [p, end): numbers outside strings and comments parsed and printed again,
// every other byte copied. Counts the numbers.
void RewriteLines(const char* p, const char* end, Output& out, int64_t& numbers)
{
    const char* const begin = p;
    bool lineStart = true;
    while (p < end) {
        const char c = *p;
        const char* stop = p + 1;
        if (c == '"' || (c == ';' && lineStart)) {
            // A string or a comment line: copied as it is.
            const char close = c == '"' ? '"' : '\n';
            while (stop < end && *stop != close)
                ++stop;
            if (stop < end && c == '"')
                ++stop;
        } else if (IsNumberByte(c) && c != 'e' && c != 'E' && (p == begin || !IsWordByte(p[-1]))) {
            while (stop < end && IsNumberByte(*stop))
                ++stop;
            bool real = false;
            for (const char* q = p; q < stop; ++q)
                real = real || *q == '.' || *q == 'e' || *q == 'E';
            // "-0" is a double's negative zero, which an integer would lose.
            real = real || (stop - p == 2 && p[0] == '-' && p[1] == '0');
            const char* first = *p == '+' ? p + 1 : p;
            char digits[32];
            std::to_chars_result printed{digits, std::errc::invalid_argument};
            if (real) {
                double value = 0;
                const auto parsed = std::from_chars(first, stop, value);
                if (parsed.ec == std::errc() && parsed.ptr == stop)
                    printed = std::to_chars(digits, digits + sizeof digits, value);
            } else {
                int64_t value = 0;
                const auto parsed = std::from_chars(first, stop, value);
                if (parsed.ec == std::errc() && parsed.ptr == stop)
                    printed = std::to_chars(digits, digits + sizeof digits, value);
            }
            if (printed.ec == std::errc()) {
                out.Append(digits, static_cast<size_t>(printed.ptr - digits));
                ++numbers;
                lineStart = false;
                p = stop;
                continue;
            }
        }
        out.Append(p, static_cast<size_t>(stop - p));
        lineStart = stop[-1] == '\n';
        p = stop;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
        return 1;
    }
    const std::string temp = std::string(argv[1]) + ".tmp";
    Output out;
    out.file = std::fopen(temp.c_str(), "wb");
    if (!out.file) {
        std::fclose(in);
        std::fprintf(stderr, "%s: cannot be created\n", temp.c_str());
        return 1;
    }
    // Read in chunks into one reused buffer; a line cut by the chunk's end moves to the front
    // and waits for the rest (a line longer than the buffer makes it grow).
    size_t capacity = 2 * kChunk;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    size_t held = 0;
    int64_t numbers = 0;
    bool readOk = true;
    for (;;) {
        if (capacity - held < kChunk) {
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), buffer.get(), held);
            buffer = std::move(larger);
            capacity *= 2;
        }
        const size_t got = std::fread(buffer.get() + held, 1, kChunk, in);
        held += got;
        const bool last = got < kChunk;
        if (last && std::ferror(in))
            readOk = false;
        const char* data = buffer.get();
        const char* cut = data + held;
        if (!last) {
            while (cut > data && cut[-1] != '\n')
                --cut;
        }
        RewriteLines(data, cut, out, numbers);
        held = static_cast<size_t>(data + held - cut);
        std::memmove(buffer.get(), cut, held);
        if (last)
            break;
    }
    std::fclose(in);
    out.Flush();
    const bool closed = std::fclose(out.file) == 0;
    if (!readOk || !out.ok || !closed || std::rename(temp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "%s: cannot be rewritten\n", argv[1]);
        return 1;
    }
    std::printf("%lld numbers\n", static_cast<long long>(numbers));
    return 0;
}
