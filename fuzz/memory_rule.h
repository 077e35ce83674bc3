#pragma once
// The memory rule every fuzz input is held to (memory_rule.cpp), shared by the libFuzzer targets
// and the corpus replay.

#include <cstddef>

namespace fbxfuzz {

// Starts counting heap blocks; once per process, before the first input.
void InstallMemoryRule();
// Marks the start of one input; returns the live bytes to give EndInput.
long long BeginInput();
// Aborts with "==memory rule==" when the input of that size grew the heap beyond the rule.
void EndInput(size_t size, long long base);
// For an entry that reads a file larger than its input (AsciiLongLines): the rule holds the
// current input to that file's size.
void NoteFileSize(size_t size);

} // namespace fbxfuzz
