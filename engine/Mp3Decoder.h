#pragma once
// The MP3 conversion buffers of an engine: the file bytes of one conversion and the
// PCM it produces.
#include <cstdint>
#include <memory>

struct Mp3Decoder {
    // The stream header's initial source; each conversion points the header at the
    // block's own read buffer instead.
    std::unique_ptr<std::uint8_t[]> pSourceBuf;
    std::uint32_t nSourceBlock = 500; // bytes of the file per conversion
    std::unique_ptr<std::uint8_t[]> pPcmBuf;
    std::uint32_t nPcmBufSize = 0; // the decoder's bound on the PCM of one conversion
};
