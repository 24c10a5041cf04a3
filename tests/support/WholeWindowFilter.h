/*
 * Serves as a slow reference whose arithmetic can be checked by eye. Process runs Cancel and then
 * Volume on the same block in place, so the volume acts on the already cancelled sound. The ring
 * and its index carry over between calls, so blocks must arrive in playing order and a new song
 * needs a fresh object.
 */
#pragma once
// The filter written out the plain way, for comparison with the engine's: three passes
// over the block, both bass sums formed anew over the whole window for every frame,
// plain divisions. It keeps its own ring. A word that does not lie wholly inside the
// block reads as 0 and is not written.
#include "engine/FilterSettings.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

struct WholeWindowFilter {
    // Left samples sit in even slots and right ones in odd slots, which holds while bassWindow is
    // even and between 2 and 500.
    std::int32_t ring[500] = {};
    std::int16_t index = 0;

    using Block = std::vector<std::uint8_t>;

    static int Clamp(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }

    static int Word(const std::uint8_t* b, std::size_t length, std::size_t at) {
        if (at + 2 > length)
            return 0;
        std::int16_t v;
        std::memcpy(&v, b + at, 2);
        return v;
    }

    static void SetWord(std::uint8_t* b, std::size_t length, std::size_t at, int v) {
        if (at + 2 > length)
            return;
        const auto s = static_cast<std::int16_t>(v);
        std::memcpy(b + at, &s, 2);
    }

    void Cancel(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
                std::size_t length) {
        // Counts ring slots, not frames: a window of 500 spans 250 frames.
        const int n = p.bassWindow;
        for (std::size_t o = 0; o < length; o += 4) {
            ring[index] = Word(out, length, o);
            ++index;
            ring[index] = Word(out, length, o + 2);
            ++index;
            // Wraps after both samples are stored, so a frame is never split across the ring's
            // end.
            index = static_cast<std::int16_t>(index % n);
            std::int32_t sumL = 0, sumR = 0;
            for (int j = 0; j < n; j += 2) {
                sumL += ring[j];
                sumR += ring[j + 1];
            }
            // Divides by the slot count, twice the number of samples summed: a steady 1000 over a
            // window of 500 gives 250000 / 500 = 500.
            SetWord(bass, length, o, Clamp(sumL / n));
            SetWord(bass, length, o + 2, Clamp(sumR / n));
        }
        const int wl = p.leftPanWeight, wr = p.rightPanWeight;
        for (std::size_t o = 0; o < length; o += 4) {
            const int l = Word(out, length, o), r = Word(out, length, o + 2);
            // The weights must not add up to 0. With equal weights, 300 and 100 give 200; a
            // missing right word counts as 0.
            SetWord(centre, length, o, (l * wl + r * wr) / (wl + wr));
        }
        // A pass of its own, because the bass and centre passes must see the block before it is
        // overwritten here.
        for (std::size_t o = 0; o < length; o += 4) {
            const double c = Word(centre, length, o);
            const int l = Word(out, length, o), r = Word(out, length, o + 2);
            // Truncated towards zero before the bass is added, so the order of these steps affects
            // the last digit.
            const int tl = static_cast<int>(std::trunc(l - c * double(p.leftCancelGain)));
            const int tr = static_cast<int>(std::trunc(r - c * double(p.rightCancelGain)));
            SetWord(out, length, o, Clamp(tl + Word(bass, length, o) * p.bassOn));
            SetWord(out, length, o + 2, Clamp(tr + Word(bass, length, o + 2) * p.bassOn));
        }
    }

    static int Scale(int sample, float volume) {
        const double x = sample * double(volume);
        if (x > 32677.0f)
            return 32677;
        if (x < -32678.0f)
            return -32678;
        return static_cast<int>(std::trunc(x));
    }

    static void Volume(float volume, std::uint8_t* out, std::size_t length) {
        for (std::size_t o = 0; o < length; o += 4) {
            SetWord(out, length, o, Scale(Word(out, length, o), volume));
            SetWord(out, length, o + 2, Scale(Word(out, length, o + 2), volume));
        }
    }

    // Takes a length in bytes, so a block may end in the middle of a frame or a word.
    void Process(const FilterParams& p, std::uint8_t* out, std::uint8_t* centre, std::uint8_t* bass,
                 std::size_t length) {
        if (p.cancelOn)
            Cancel(p, out, centre, bass, length);
        if (p.volumeOn)
            Volume(p.volume, out, length);
    }

    void Process(const FilterParams& p, Block& out, Block& centre, Block& bass) {
        Process(p, out.data(), centre.data(), bass.data(), out.size());
    }
};
