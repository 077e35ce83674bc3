// One libFuzzer target: FBX_FUZZ_ENTRY names the entry function (fuzz_entries.h); every input is
// held to the memory rule (memory_rule.h).
#include "fuzz_entries.h"
#include "memory_rule.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fbxfuzz::InstallMemoryRule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long long base = fbxfuzz::BeginInput();
    const int result = fbxfuzz::FBX_FUZZ_ENTRY(data, size);
    fbxfuzz::EndInput(size, base);
    return result;
}
