#pragma once
// Reading from the console: one word from the standard input, without echo on a terminal
// (passwords).

#include <cstddef>

// Reads one whitespace-delimited word into buffer, at most size - 1 bytes and always
// terminated; a longer word is cut (its rest stays unread). At the end of input the buffer is
// empty and the answer false. When the standard input is a terminal the typed characters are
// not echoed; the closing newline is.
bool FbxReadSecretWord(char* buffer, size_t size);
