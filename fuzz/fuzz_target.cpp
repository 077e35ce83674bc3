// One libFuzzer target: FBX_FUZZ_ENTRY names the entry function (fuzz_entries.h).
#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fbxfuzz::FBX_FUZZ_ENTRY(data, size);
}
