/*
 * Runs the BMP signature check and decoder on fuzzer input.
 */
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::IsBmpSignature(data, size);
    DecodeAndCheck(data, size, codecs::DecodeBmp);
    return 0;
}
