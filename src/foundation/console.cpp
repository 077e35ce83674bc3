/*
 * Reads a word typed at a terminal without showing it, and turns text from files into bytes that a
 * terminal prints instead of obeying. The reading half switches echo off through an object whose
 * destructor puts the saved settings back, so each way out of the function restores the terminal.
 * The printing half walks the text once, copies accepted stretches whole and writes refused bytes
 * as hex escapes.
 */
#include "foundation/console.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <termios.h>
#include <unistd.h>

namespace {

// Echo off for its lifetime when the standard input is a terminal; nothing otherwise.
class StdinEchoOff {
public:
    StdinEchoOff()
    {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the newline while ECHO is off, so the cursor moves on after the
        // hidden word.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards input typed but not yet read. active_ is set only when the
        // change took hold, so the destructor restores nothing it did not alter.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~StdinEchoOff()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    StdinEchoOff(const StdinEchoOff&) = delete;
    StdinEchoOff& operator=(const StdinEchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

} // namespace

bool FbxReadSecretWord(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = '\0';
    // Must stand before the first getchar, or the terminal would echo the word while it is typed.
    StdinEchoOff echoOff;
    int c = std::getchar();
    while (c != EOF && std::isspace(static_cast<unsigned char>(c)))
        c = std::getchar();
    if (c == EOF)
        return false;
    size_t length = 0;
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
        // One byte is kept for the terminator: with size 4, "secret" stores "sec" and the "r" goes
        // back to the stream.
        if (length + 1 >= size) {
            std::ungetc(c, stdin);
            break;
        }
        buffer[length++] = static_cast<char>(c);
        c = std::getchar();
    }
    if (c != EOF && std::isspace(static_cast<unsigned char>(c)))
        std::ungetc(c, stdin);
    buffer[length] = '\0';
    return true;
}

bool FbxStdinIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

namespace {

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0.
size_t Utf8SequenceLength(const unsigned char* p, size_t n)
{
    // Read without a length test, so n must be at least 1.
    const unsigned char c = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        else if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

void AppendHexEscape(FbxText& out, unsigned char c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    out.AppendBuffer(sizeof escape, escape);
}

} // namespace

FbxText FbxConsoleText(const char* text)
{
    FbxText out;
    if (!text)
        return out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const size_t n = std::strlen(text);
    size_t run = 0; // start of the bytes not yet copied
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t length = 1;
        bool safe;
        if (c < 0x80) {
            safe = c >= 0x20 && c != 0x7F;
        } else {
            // A positive length also proves that p[i + 1] exists for the C1 test.
            length = Utf8SequenceLength(p + i, n - i);
            // U+0080..U+009F are 0xC2 0x80..0x9F.
            safe = length > 0 && !(c == 0xC2 && p[i + 1] <= 0x9F);
            if (length == 0)
                length = 1;
        }
        if (!safe) {
            // For "ab", 0x1B, "c" this copies "ab", then appends "\x1b", and run moves to the "c".
            out.AppendBuffer(i - run, text + run);
            for (size_t k = 0; k < length; ++k)
                AppendHexEscape(out, p[i + k]);
            run = i + length;
        }
        i += length;
    }
    out.AppendBuffer(n - run, text + run);
    return out;
}
