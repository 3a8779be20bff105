/*
 * Runs the ICO signature check and then the decoder on fuzzer input.
 */
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::IsIcoSignature(data, size);
    DecodeAndCheck(data, size, codecs::DecodeIco);
    return 0;
}
