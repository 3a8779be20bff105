#pragma once

#include "platform/codecs/Status.h"

#include <cstdio>  // jpeglib.h uses FILE without including it

#include <jerror.h>
#include <jpeglib.h>

namespace codecs {

// What a libjpeg error number says of itself, for reading and writing alike;
// otherwise: what an error without a meaning of its own means where it struck.
inline StatusCode JpegLibraryCode(int msgCode, StatusCode otherwise)
{
    switch (msgCode) {
    case JERR_NO_SOI:
        return StatusCode::NotRecognised;
    case JERR_OUT_OF_MEMORY:
        return StatusCode::NoMemory;
    // Beyond the library's dimension limit, or beyond the memory we let it have.
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
    case JERR_NO_BACKING_STORE:
        return StatusCode::TooLarge;
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CCIR601_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_NOTIMPL:
    case JERR_SOF_UNSUPPORTED:
        return StatusCode::Unsupported;
    default:
        return otherwise;
    }
}

} // namespace codecs
