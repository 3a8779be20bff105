/*
 * Runs the GIF signature check and decoder on fuzzer input.
 */
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::IsGifSignature(data, size);
    DecodeAndCheck(data, size, codecs::DecodeGif);
    return 0;
}
