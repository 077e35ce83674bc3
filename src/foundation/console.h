#pragma once
// The console: one word from the standard input, without echo on a terminal (passwords), and
// file texts made safe to print.

#include "foundation/text.h"

#include <cstddef>

// Reads one whitespace-delimited word into buffer, at most size - 1 bytes and always
// terminated; a longer word is cut (its rest stays unread). At the end of input the buffer is
// empty and the answer false. When the standard input is a terminal the typed characters are
// not echoed; the closing newline is.
bool FbxReadSecretWord(char* buffer, size_t size);

// Whether the standard input is a terminal, which echoes the line end of an answer itself.
bool FbxStdinIsTerminal();

// The text as it may reach a terminal: what a terminal would act on is written as "\xHH" per
// byte, so that names and messages from a file can neither move the cursor, clear the screen
// nor pass for our own lines. Escaped: bytes below 0x20, 0x7F, the C1 controls U+0080..U+009F
// written in UTF-8, and every byte that is not part of well-formed UTF-8 (a lone 0x9B is a
// control sequence introducer on 8-bit terminals). Well-formed UTF-8 text otherwise comes back
// unchanged, backslashes included. A null text gives "".
FbxText FbxConsoleText(const char* text);
