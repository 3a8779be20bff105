/*
 * Runs the JPEG signature check and decoder on fuzzer input.
 */
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::IsJpegSignature(data, size);
    DecodeAndCheck(data, size, codecs::DecodeJpeg);
    return 0;
}
