#pragma once
// Bytes held in memory over the memory handlers. Growing it reports a failed allocation as
// std::bad_alloc: code that fills one catches it.

#include "foundation/memory.h"

#include <cstdint>
#include <vector>

using FbxByteBuffer = std::vector<uint8_t, FbxHandlerAllocator<uint8_t>>;
