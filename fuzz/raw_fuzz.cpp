#include "FuzzCheck.h"
#include "platform/codecs/WholeInput.h"

#include <cstddef>
#include <cstdint>

// One thread: libFuzzer runs many inputs a second, and a crash is clearer on the caller's stack.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    codecs::SetLibraryDecodeThreads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::IsRawSignature(data, size);
    DecodeAndCheck(data, size, codecs::DecodeRaw);
    return 0;
}
