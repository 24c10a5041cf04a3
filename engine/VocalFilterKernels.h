#pragma once
// The vector kernels of the vocal filter, each in a file of its own compiled for its
// instruction set (VocalFilterSse2.cpp, VocalFilterAvx2.cpp, on x86-64 only). The filter
// calls the AVX2 ones only after checking the processor at run time. Every kernel gives
// the portable loops' results bit for bit; their exactness arguments are beside them.
#include <cstdint>

namespace VocalFilterKernels {

// A divisor as multiplier and shift, with the shift in [32, 63] (see Reciprocal).
struct Magic {
    std::uint32_t multiplier;
    int shift;
};

// The settings of the vector centre passes: pan weights in [0, 32767], the bass switch
// 0 or 1, the volume gain (|V| <= 65535), with unit cancel gains.
struct Centre {
    std::int64_t wl, wr, bassOn;
    double volume;
};

// One run of frames of the bass pass (see BassRunPortable), for a bass divisor whose
// shift is 32.
void BassRunSse2(const std::int16_t* out, std::int16_t* bass, std::int32_t* ring, unsigned frames,
                 Magic divisor, std::int32_t& sumL, std::int32_t& sumR);
void BassRunAvx2(const std::int16_t* out, std::int16_t* bass, std::int32_t* ring, unsigned frames,
                 Magic divisor, std::int32_t& sumL, std::int32_t& sumR);

// Passes 2 and 3 (and with volume, the volume stage) on whole vectors of frames from
// the start of the block, with the pan divisor's Magic; return the frames done.
unsigned CentreRunSse2(const Centre& s, Magic pan, bool volume, std::int16_t* out,
                       std::int16_t* centre, const std::int16_t* bass, unsigned frames);
unsigned CentreRunAvx2(const Centre& s, Magic pan, bool volume, std::int16_t* out,
                       std::int16_t* centre, const std::int16_t* bass, unsigned frames);

// The volume stage (|V| <= 65535) on whole vectors of frames from the start; return the frames
// done.
unsigned VolumeRunSse2(double volume, std::int16_t* out, unsigned frames);
unsigned VolumeRunAvx2(double volume, std::int16_t* out, unsigned frames);

} // namespace VocalFilterKernels
