#include "engine/StftCanceller.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The planner is not thread-safe; execution with distinct arrays is.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

template <class T> T* Alloc(std::size_t count) {
    return static_cast<T*>(fftwf_malloc(sizeof(T) * count));
}

// The reverberation times (s) the room's decay is chosen from, per band.
constexpr float kRoomTimes[] = {0.3f, 0.6f, 1.0f, 1.6f, 2.5f, 4.0f};
constexpr unsigned kRoomFits = sizeof kRoomTimes / sizeof kRoomTimes[0];

std::int16_t ToSample(float v) {
    const long s = std::lrintf(v);
    return std::int16_t(std::clamp<long>(s, -32768, 32767));
}

} // namespace

struct StftCanceller::Buffers {
    float* analysis = nullptr;  // sqrt-Hann
    float* synthesis = nullptr; // sqrt-Hann with the overlap-add and FFT scale
    float* in[2] = {};          // the last N input samples of each channel
    float* acc[2] = {};         // overlap-add accumulators
    float* ready[2] = {};       // the finished hop being played out
    float* time = nullptr;      // FFT scratch
    fftwf_complex* spectrum[2] = {};
    float* raw = nullptr;      // this frame's removal weights
    float* mask = nullptr;     // smoothed over frequency, then over time (the state)
    float* rawStats = nullptr; // Predict: per bin Re, Im of p·q*, |q|², |p|² of this frame
    float* stats = nullptr;    // Predict: per bin Re, Im of p·q*, |q|² over the box and time
    float* own = nullptr;      // Predict: per bin |q|², |p|² of that bin alone, over time
    // The room (FitRoom): per bin this frame's removed voice |p − β·q|² times the mask,
    // its part across the voice |q|², and for each decay the decayed sum of the removed
    // voice; per band the slow means of |q|², of each decay's estimate, their squares and
    // products.
    float* direct = nullptr;
    float* side = nullptr;
    float* history = nullptr;    // kRoomFits × bins
    float* roomGain = nullptr;   // per bin: the last gain, for its smoothing
    float decay[kRoomFits] = {}; // of each fit's power per hop
    unsigned* bandOf = nullptr;
    double* fit = nullptr;       // per band: E[y], E[y²], then per decay E[x], E[x²], E[x·y]
    double* bandSum = nullptr;   // per band: y, then each decay's x
    float* bandGain = nullptr;   // per band: the chosen decay's weight
    unsigned* bandFit = nullptr; // per band: the chosen decay
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    ~Buffers() {
        {
            std::lock_guard<std::mutex> g(PlannerLock());
            if (forward)
                fftwf_destroy_plan(forward);
            if (inverse)
                fftwf_destroy_plan(inverse);
        }
        for (float* p :
             {analysis, synthesis, in[0], in[1], acc[0], acc[1], ready[0], ready[1], time, raw,
              mask, rawStats, stats, own, direct, side, history, bandGain, roomGain})
            fftwf_free(p);
        fftwf_free(bandOf);
        fftwf_free(bandFit);
        fftwf_free(fit);
        fftwf_free(bandSum);
        fftwf_free(spectrum[0]);
        fftwf_free(spectrum[1]);
    }
};

StftCanceller::StftCanceller() = default;
StftCanceller::~StftCanceller() = default;

unsigned StftCanceller::WindowFor(unsigned sampleRate) {
    const double ideal = 2048.0 * sampleRate / 44100.0;
    const int exponent = int(std::lround(std::log2(std::max(ideal, 1.0))));
    return 1u << std::clamp(exponent, 8, 15);
}

float StftCanceller::TargetFromPanWeights(int leftWeight, int rightWeight) {
    if (leftWeight <= 0 && rightWeight <= 0)
        return float(kPi / 4); // no writer sets this pair; the classic filter takes it as equal
    return float(std::atan2(double(std::max(rightWeight, 0)), double(std::max(leftWeight, 0))));
}

float StftCanceller::CrossoverFromBass(int bassOn, int bassWindow, unsigned sampleRate) {
    if (!bassOn || bassWindow < 2)
        return 0.0f;
    return float(0.443 * sampleRate / (bassWindow / 2));
}

bool StftCanceller::Open(unsigned sampleRate, const Tuning& tuning) {
    Close();
    if (sampleRate == 0)
        return false;
    const unsigned n = WindowFor(sampleRate);
    const unsigned bins = n / 2 + 1;
    auto b = std::make_unique<Buffers>();
    b->analysis = Alloc<float>(n);
    b->synthesis = Alloc<float>(n);
    b->time = Alloc<float>(n);
    b->raw = Alloc<float>(bins);
    b->mask = Alloc<float>(bins);
    b->rawStats = Alloc<float>(4 * bins);
    b->stats = Alloc<float>(3 * bins);
    b->own = Alloc<float>(2 * bins);
    b->direct = Alloc<float>(bins);
    b->side = Alloc<float>(bins);
    b->history = Alloc<float>(kRoomFits * bins);
    b->roomGain = Alloc<float>(bins);
    b->bandOf = Alloc<unsigned>(bins);
    // Bands of at least four bins, widening to a fifth of their lower edge.
    unsigned bands = 0;
    if (b->bandOf) {
        unsigned edge = 0;
        for (unsigned k = 0; k < bins; ++bands) {
            edge = std::max(k + 4, unsigned(k * 1.2f));
            if (bins - std::min(edge, bins) < 4)
                edge = bins;
            for (; k < edge && k < bins; ++k)
                b->bandOf[k] = bands;
        }
    }
    b->fit = Alloc<double>((2 + 3 * kRoomFits) * std::max(bands, 1u));
    b->bandSum = Alloc<double>((1 + kRoomFits) * std::max(bands, 1u));
    b->bandGain = Alloc<float>(std::max(bands, 1u));
    b->bandFit = Alloc<unsigned>(std::max(bands, 1u));
    bool ok = b->analysis && b->synthesis && b->time && b->raw && b->mask && b->rawStats &&
              b->stats && b->own && b->direct && b->side && b->history && b->roomGain &&
              b->bandOf && b->fit && b->bandSum && b->bandGain && b->bandFit;
    for (int c = 0; c < 2; ++c) {
        b->in[c] = Alloc<float>(n);
        b->acc[c] = Alloc<float>(n);
        b->ready[c] = Alloc<float>(n / 4);
        b->spectrum[c] = Alloc<fftwf_complex>(bins);
        ok = ok && b->in[c] && b->acc[c] && b->ready[c] && b->spectrum[c];
    }
    if (!ok)
        return false;
    {
        // Estimated plans: made at once, and the same arithmetic on every run.
        std::lock_guard<std::mutex> g(PlannerLock());
        b->forward = fftwf_plan_dft_r2c_1d(int(n), b->time, b->spectrum[0], FFTW_ESTIMATE);
        b->inverse = fftwf_plan_dft_c2r_1d(int(n), b->spectrum[0], b->time, FFTW_ESTIMATE);
    }
    if (!b->forward || !b->inverse)
        return false;

    // Periodic Hann: its shifts by N / 4 sum to 2, so analysis × synthesis windows of
    // sqrt-Hann overlap-add to 2; the unnormalised inverse FFT adds a factor N.
    const double scale = 1.0 / (2.0 * n);
    for (unsigned i = 0; i < n; ++i) {
        const double w = std::sqrt(0.5 - 0.5 * std::cos(2 * kPi * i / n));
        b->analysis[i] = float(w);
        b->synthesis[i] = float(w * scale);
    }
    for (unsigned i = 0; i < kRoomFits; ++i)
        b->decay[i] = std::exp(-13.8155f * float(n / 4) / (float(sampleRate) * kRoomTimes[i]));
    m_buf = std::move(b);
    m_n = n;
    m_hop = n / 4;
    m_bins = bins;
    m_bands = bands;
    m_rate = sampleRate;
    m_tuning = tuning;
    m_open = true;
    Reset();
    return true;
}

void StftCanceller::Close() {
    m_buf.reset();
    m_open = false;
    m_n = m_hop = m_bins = m_rate = m_fill = m_bands = m_frames = 0;
}

void StftCanceller::Reset() {
    if (!m_open)
        return;
    for (int c = 0; c < 2; ++c) {
        std::fill_n(m_buf->in[c], m_n, 0.0f);
        std::fill_n(m_buf->acc[c], m_n, 0.0f);
        std::fill_n(m_buf->ready[c], m_hop, 0.0f);
    }
    std::fill_n(m_buf->mask, m_bins, 0.0f);
    std::fill_n(m_buf->stats, 3 * m_bins, 0.0f);
    std::fill_n(m_buf->own, 2 * m_bins, 0.0f);
    std::fill_n(m_buf->direct, m_bins, 0.0f);
    std::fill_n(m_buf->side, m_bins, 0.0f);
    std::fill_n(m_buf->history, kRoomFits * m_bins, 0.0f);
    std::fill_n(m_buf->roomGain, m_bins, 1.0f);
    std::fill_n(m_buf->fit, (2 + 3 * kRoomFits) * m_bands, 0.0);
    std::fill_n(m_buf->bandGain, m_bands, 0.0f);
    std::fill_n(m_buf->bandFit, m_bands, 0u);
    m_fill = 0;
    m_frames = 0;
}

void StftCanceller::Process(const Params& params, const std::int16_t* in, std::int16_t* out,
                            unsigned frames) {
    if (!m_open)
        return;
    Buffers& b = *m_buf;
    const unsigned tail = m_n - m_hop;
    for (unsigned f = 0; f < frames; ++f) {
        // Read both inputs before writing: in and out may be one buffer.
        const float l = in[2 * f], r = in[2 * f + 1];
        out[2 * f] = ToSample(b.ready[0][m_fill]);
        out[2 * f + 1] = ToSample(b.ready[1][m_fill]);
        b.in[0][tail + m_fill] = l;
        b.in[1][tail + m_fill] = r;
        if (++m_fill == m_hop) {
            ProcessHop(params);
            m_fill = 0;
        }
    }
}

// One analysis frame of the last N inputs: both spectra, the mask, both resyntheses.
void StftCanceller::ProcessHop(const Params& params) {
    Buffers& b = *m_buf;
    for (int c = 0; c < 2; ++c) {
        for (unsigned i = 0; i < m_n; ++i)
            b.time[i] = b.in[c][i] * b.analysis[i];
        fftwf_execute_dft_r2c(b.forward, b.time, b.spectrum[c]);
    }
    ComputeMask(params);
    if (m_tuning.form == Tuning::Form::Predict) {
        ApplyPrediction(params);
        if (m_tuning.room)
            FitRoom();
    } else
        ApplyMask(params);
    const unsigned tail = m_n - m_hop;
    for (int c = 0; c < 2; ++c) {
        fftwf_complex* s = b.spectrum[c];
        fftwf_execute_dft_c2r(b.inverse, s, b.time);
        float* acc = b.acc[c];
        for (unsigned i = 0; i < m_n; ++i)
            acc[i] += b.time[i] * b.synthesis[i];
        std::copy_n(acc, m_hop, b.ready[c]);
        std::memmove(acc, acc + m_hop, sizeof(float) * tail);
        std::fill_n(acc + tail, m_hop, 0.0f);
        std::memmove(b.in[c], b.in[c] + m_hop, sizeof(float) * tail);
    }
}

// What a bin of weight g loses, with u = (a, c) the target direction:
//   Scale:   both channels × (1 − g);
//   Project: g·p·u with p = a·L + c·R, the bin's part along u (the classic method's
//            centre estimate, per bin);
//   Smaller: g·m·u with m the smaller of L / a and R / c: the most of the target that
//            both channels can hold. A bin of the target alone loses it all; a bin of
//            the target and a source hard to one side keeps that source where it was.
void StftCanceller::ApplyMask(const Params& params) {
    using Form = Tuning::Form;
    Buffers& b = *m_buf;
    const float a = std::cos(params.targetAngle), c = std::sin(params.targetAngle);
    fftwf_complex* L = b.spectrum[0];
    fftwf_complex* R = b.spectrum[1];
    for (unsigned k = 0; k < m_bins; ++k) {
        const float g = params.strength * b.mask[k] * (1.0f - Kept(params, k));
        float mr = 0, mi = 0;
        switch (m_tuning.form) {
        case Form::Scale:
            L[k][0] *= 1.0f - g;
            L[k][1] *= 1.0f - g;
            R[k][0] *= 1.0f - g;
            R[k][1] *= 1.0f - g;
            continue;
        case Form::Predict: // ApplyPrediction
            continue;
        case Form::Project:
            mr = a * L[k][0] + c * R[k][0];
            mi = a * L[k][1] + c * R[k][1];
            break;
        case Form::Smaller: {
            // |L / a| against |R / c| without dividing: |L|·c against |R|·a.
            const float el = (L[k][0] * L[k][0] + L[k][1] * L[k][1]) * c * c;
            const float er = (R[k][0] * R[k][0] + R[k][1] * R[k][1]) * a * a;
            if (el <= er) {
                if (a <= 1e-6f)
                    continue;
                mr = L[k][0] / a;
                mi = L[k][1] / a;
            } else {
                if (c <= 1e-6f)
                    continue;
                mr = R[k][0] / c;
                mi = R[k][1] / c;
            }
            break;
        }
        }
        L[k][0] -= g * a * mr;
        L[k][1] -= g * a * mi;
        R[k][0] -= g * c * mr;
        R[k][1] -= g * c * mi;
    }
}

// The removal weight of each bin: the angle between (L, R) and the target direction
// (a, b) in complex two-space, cos² Δ = |a·L + b·R|² / (|L|² + |R|²). A source panned
// to the target gives Δ = 0 in every bin it dominates; one panned elsewhere gives the
// difference of the pan angles; content out of phase between the channels (room,
// wide stereo) gives large Δ and is kept.
void StftCanceller::ComputeMask(const Params& params) {
    Buffers& b = *m_buf;
    const float a = std::cos(params.targetAngle), c = std::sin(params.targetAngle);
    const fftwf_complex* L = b.spectrum[0];
    const fftwf_complex* R = b.spectrum[1];
    for (unsigned k = 0; k < m_bins; ++k) {
        const float energy =
            L[k][0] * L[k][0] + L[k][1] * L[k][1] + R[k][0] * R[k][0] + R[k][1] * R[k][1];
        const float pr = a * L[k][0] + c * R[k][0], pi = a * L[k][1] + c * R[k][1];
        b.raw[k] = Weight(pr * pr + pi * pi, energy);
    }
    SmoothMask(params);
}

// The raw weight of a bin whose part of interest has the energy part of energy: 1 up to
// the inner angle, 0 beyond the outer one, a raised cosine in between.
float StftCanceller::Weight(float part, float energy) const {
    if (energy <= 1e-6f)
        return 0.0f;
    const float inner = float(m_tuning.innerDegrees * kPi / 180);
    const float outer = std::max(float(m_tuning.outerDegrees * kPi / 180), inner + 1e-6f);
    const float cos2 = std::min(part / energy, 1.0f);
    const float delta = std::acos(std::sqrt(cos2));
    if (delta <= inner)
        return 1.0f;
    if (delta >= outer)
        return 0.0f;
    return 0.5f + 0.5f * std::cos(float(kPi) * (delta - inner) / (outer - inner));
}

// raw into mask. Over frequency: a box of 2·radius + 1 bins, narrower at the ends. Over
// time: one pole per bin, so a bin's weight cannot flip from frame to frame.
void StftCanceller::SmoothMask(const Params& params) {
    Buffers& b = *m_buf;
    const bool predict = m_tuning.form == Tuning::Form::Predict;
    const int radius = std::max(predict ? m_tuning.maskRadius : m_tuning.freqRadius, 0);
    const float keep =
        std::clamp(predict ? m_tuning.maskSmoothing : m_tuning.timeSmoothing, 0.0f, 0.999f);
    for (unsigned k = 0; k < m_bins; ++k) {
        const unsigned lo = k >= unsigned(radius) ? k - radius : 0;
        const unsigned hi = std::min(k + radius, m_bins - 1);
        float sum = 0.0f;
        for (unsigned j = lo; j <= hi; ++j)
            sum += b.raw[j];
        const float smooth = sum / float(hi - lo + 1);
        b.mask[k] = keep * b.mask[k] + (1.0f - keep) * smooth;
    }
    std::fill_n(b.mask, std::min(ProtectedBins(params), m_bins), 0.0f);
}

unsigned StftCanceller::ProtectedBins(const Params& params) const {
    if (m_tuning.crossoverFollowsAverage)
        return 0;
    return params.crossoverHz > 0 ? unsigned(std::ceil(params.crossoverHz * m_n / m_rate)) : 0;
}

// The share of bin k kept as it was, whatever the stage does to the rest: 0 but with
// crossoverFollowsAverage, where the bass is kept as the classic method keeps it, by the
// amplitude response of the moving average over M frames whose power halves at the
// crossover, M = 0.443 · rate / crossover, sin(π f M / rate) / (M sin(π f / rate)), up to
// its first zero at rate / M.
float StftCanceller::Kept(const Params& params, unsigned k) const {
    if (!m_tuning.crossoverFollowsAverage || params.crossoverHz <= 0)
        return 0.0f;
    const double m = 0.443 * m_rate / params.crossoverHz;
    const double f = double(k) * m_rate / m_n;
    if (f * m >= m_rate)
        return 0.0f;
    if (k == 0)
        return 1.0f;
    const double h = std::sin(kPi * f * m / m_rate) / (m * std::sin(kPi * f / m_rate));
    return float(std::clamp(h, 0.0, 1.0));
}

// Predict: each bin x = (L, R) is split along the target u = (a, c) and across it,
// p = u·x and q = u⊥·x with u⊥ = (c, −a). The target's source is all in p. Every other
// source is in both, p = β·q with β fixed by its direction, so the accompaniment's part
// of p is predicted from q by the regression β = E[p·q*] / E[|q|²] over neighbouring
// bins and frames, and the bin becomes q·u⊥ + β·q·u: a single source off the target
// comes back whole where it was, the target's source goes. The voice hardly moves q, so
// β and the output change little when it is added: the stage acts on the song nearly as
// a linear one would.
//
// The ridge shrinks β to β / (1 + ridge·(|β|² − 1)) for a single source nearer the target
// than |β| = 1: such sources are turned down a little rather than bring back the target's
// room multiplied by √(1 + |β|²). What the prediction leaves of the target's source (its
// part across the target, its room) is then turned down by the mask of the bin's angle
// to the target, smoothed slowly over time so that it acts alike with and without the
// voice.
void StftCanceller::ApplyPrediction(const Params& params) {
    Buffers& b = *m_buf;
    const float a = std::cos(params.targetAngle), c = std::sin(params.targetAngle);
    fftwf_complex* L = b.spectrum[0];
    fftwf_complex* R = b.spectrum[1];
    float* raw = b.rawStats;
    for (unsigned k = 0; k < m_bins; ++k) {
        const float pr = a * L[k][0] + c * R[k][0], pi = a * L[k][1] + c * R[k][1];
        const float qr = c * L[k][0] - a * R[k][0], qi = c * L[k][1] - a * R[k][1];
        raw[4 * k] = pr * qr + pi * qi;
        raw[4 * k + 1] = pi * qr - pr * qi;
        raw[4 * k + 2] = qr * qr + qi * qi;
        raw[4 * k + 3] = pr * pr + pi * pi;
    }
    const int radius = std::max(m_tuning.freqRadius, 0);
    const float keep = std::clamp(m_tuning.timeSmoothing, 0.0f, 0.999f);
    const unsigned protectedBins = ProtectedBins(params);
    const float limit = std::max(m_tuning.predictLimit, 0.0f);
    const float ridge = std::max(m_tuning.predictRidge, 0.0f);
    const float s = std::clamp(params.strength, 0.0f, 1.0f);
    const bool room = m_tuning.room;
    for (unsigned k = 0; k < m_bins; ++k) {
        // The regression over the box of bins (from this frame's bins as they came in)
        // and over time; kept for every bin, the protected ones too.
        const unsigned lo = k >= unsigned(radius) ? k - radius : 0;
        const unsigned hi = std::min(k + radius, m_bins - 1);
        float sum[3] = {};
        for (unsigned j = lo; j <= hi; ++j)
            for (int i = 0; i < 3; ++i)
                sum[i] += raw[4 * j + i];
        float* st = b.stats + 3 * k;
        for (int i = 0; i < 3; ++i)
            st[i] = keep * st[i] + (1.0f - keep) * sum[i] / float(hi - lo + 1);
        // The ridge weighs what p holds beyond q in this bin alone, |p|² / |q|² − 1: a
        // source at least as far from the target as the hard sides of a centred one
        // (|β| ≤ 1) comes back exactly, however loud the voice in the bins around it.
        float* own = b.own + 2 * k;
        own[0] = keep * own[0] + (1.0f - keep) * raw[4 * k + 2];
        own[1] = keep * own[1] + (1.0f - keep) * raw[4 * k + 3];
        if (k < protectedBins)
            continue;
        const float excess = own[1] > own[0] ? (own[1] - own[0]) / std::max(own[0], 1e-6f) : 0.0f;
        const float den = st[2] * (1.0f + ridge * std::min(excess, 1e6f));
        float br = 0, bi = 0;
        if (den > 1e-6f) {
            br = st[0] / den;
            bi = st[1] / den;
            const float mag = std::sqrt(br * br + bi * bi);
            if (mag > limit) {
                br *= limit / mag;
                bi *= limit / mag;
            }
        }
        const float pr = a * L[k][0] + c * R[k][0], pi = a * L[k][1] + c * R[k][1];
        const float qr = c * L[k][0] - a * R[k][0], qi = c * L[k][1] - a * R[k][1];
        const float kept = Kept(params, k);
        const float x[4] = {L[k][0], L[k][1], R[k][0], R[k][1]};
        // What goes: (p − β·q)·u (the strength applies to the whole change, below).
        const float dr = pr - (br * qr - bi * qi), di = pi - (br * qi + bi * qr);
        b.direct[k] = (dr * dr + di * di) * b.mask[k];
        L[k][0] -= a * dr;
        L[k][1] -= a * di;
        R[k][0] -= c * dr;
        R[k][1] -= c * di;
        const float g = 1.0f - b.mask[k];
        L[k][0] *= g;
        L[k][1] *= g;
        R[k][0] *= g;
        R[k][1] *= g;
        // The part across the voice, for the room's fit: the direct voice is all along
        // it, its room (decorrelated) is in both, and the output is nearly q's multiple.
        b.side[k] = raw[4 * k + 2];
        float r = 1.0f;
        if (room) {
            r = RoomGain(k);
            L[k][0] *= r;
            L[k][1] *= r;
            R[k][0] *= r;
            R[k][1] *= r;
        }
        if (kept > 0) {
            // The bass comes back as it came in, but for the room gain on its part
            // across the voice, q·u⊥: a bass in the voice's direction (centred, as the
            // voice mostly is) has none there, and the voice's room below the crossover
            // half its energy.
            const float cut = 1.0f - r;
            const float y[4] = {x[0] - cut * c * qr, x[1] - cut * c * qi, x[2] + cut * a * qr,
                                x[3] + cut * a * qi};
            L[k][0] += kept * (y[0] - L[k][0]);
            L[k][1] += kept * (y[1] - L[k][1]);
            R[k][0] += kept * (y[2] - R[k][0]);
            R[k][1] += kept * (y[3] - R[k][1]);
        }
        // Below full strength, the untouched bin plus that share of what the removal
        // changes: the voice's level falls in proportion.
        if (s < 1.0f) {
            L[k][0] = x[0] + s * (L[k][0] - x[0]);
            L[k][1] = x[1] + s * (L[k][1] - x[1]);
            R[k][0] = x[2] + s * (R[k][0] - x[2]);
            R[k][1] = x[3] + s * (R[k][1] - x[3]);
        }
    }
}

// The voice's room: its early reflections and late tail reach both channels decorrelated,
// so the prediction and the angle mask leave most of them. They follow the removed
// (direct) voice, though: the room's energy in a bin is modelled as a decayed sum of the
// removed voice's energy there (weighted by the mask, so that what the prediction leaves
// of sources elsewhere counts little), x = Σ aʲ·|d(t − j)|² over earlier frames, with a
// per band chosen from a few reverberation times, and a weight w. They are fitted on
// the part across the voice, y = |q|², which holds none of the direct voice but half its
// room, and of which the output is nearly a multiple: per band over the last few
// seconds, y regressed on each decay's x with an intercept (for the accompaniment
// there), w = cov(x, y) / var(x), the decay of the highest correlation. The
// accompaniment's own reverb does not follow the voice's onsets and so gets no weight.
// A bin's power gain is then max(floor², 1 − over·w·x / y) of this frame's bin, so an
// instrument's transient, far louder than the estimate, keeps its bins whole.
void StftCanceller::FitRoom() {
    Buffers& b = *m_buf;
    // The regressors, then the histories they come from.
    const float* decay = b.decay;
    std::fill_n(b.bandSum, (1 + kRoomFits) * m_bands, 0.0);
    for (unsigned k = 0; k < m_bins; ++k) {
        double* sum = b.bandSum + (1 + kRoomFits) * b.bandOf[k];
        sum[0] += b.side[k];
        for (unsigned i = 0; i < kRoomFits; ++i) {
            float& h = b.history[i * m_bins + k];
            const float past = decay[i] * h;
            // Flushed to 0 once negligible: no denormals through a long silence.
            h = past + b.direct[k];
            if (h < 1e-20f)
                h = 0.0f;
            sum[1 + i] += past;
        }
    }
    // The slow fit: a running mean from the reset on, then one pole of roomSeconds.
    const double slow =
        1.0 - double(m_hop) / (double(m_rate) * std::max(m_tuning.roomSeconds, 0.1f));
    const double keep = std::min(slow, 1.0 - 1.0 / double(m_frames + 1));
    if (m_frames < 1000000)
        ++m_frames;
    constexpr unsigned kFit = 2 + 3 * kRoomFits;
    // A fit of less than a second is too noisy to cut by.
    const bool settled = double(m_frames) * m_hop >= double(m_rate);
    for (unsigned band = 0; band < m_bands; ++band) {
        double* f = b.fit + kFit * band;
        const double* sum = b.bandSum + (1 + kRoomFits) * band;
        const double y = sum[0];
        f[0] = keep * f[0] + (1 - keep) * y;
        f[1] = keep * f[1] + (1 - keep) * y * y;
        const double varY = f[1] - f[0] * f[0];
        double best = std::max(double(m_tuning.roomCorrelation), 0.0);
        b.bandGain[band] = 0.0f;
        for (unsigned i = 0; i < kRoomFits; ++i) {
            double* g = f + 2 + 3 * i;
            const double x = sum[1 + i];
            g[0] = keep * g[0] + (1 - keep) * x;
            g[1] = keep * g[1] + (1 - keep) * x * x;
            g[2] = keep * g[2] + (1 - keep) * x * y;
            const double varX = g[1] - g[0] * g[0], cov = g[2] - g[0] * f[0];
            // A voice comes and goes: what is removed from a band steadily (a held tone
            // near the voice's direction, its wobbles following the frames) is no voice
            // whose room could be fitted.
            if (cov <= 0 || varX <= 0.1 * g[0] * g[0] || varY <= 0 || !settled)
                continue;
            const double r = cov / std::sqrt(varX * varY);
            if (r > best) {
                best = r;
                b.bandFit[band] = i;
                b.bandGain[band] = float(cov / varX);
            }
        }
    }
}

// The share of bin k (after the prediction and the mask) that stays once the voice's
// room is taken out: the fit of the frames before this one applied to the removed voice
// of those frames, a power gain max(floor², 1 − over·room / |q|²), its root smoothed
// over time (one pole per bin) so that the accompaniment is not made to flutter.
float StftCanceller::RoomGain(unsigned k) {
    Buffers& b = *m_buf;
    const unsigned band = b.bandOf[k];
    const unsigned fit = b.bandFit[band];
    const float room = b.bandGain[band] * b.decay[fit] * b.history[fit * m_bins + k];
    const float smooth = std::clamp(m_tuning.roomSmoothing, 0.0f, 0.99f);
    float& last = b.roomGain[k];
    if (!(room > 0))
        return last = smooth * last + (1.0f - smooth);
    const float floor = std::clamp(m_tuning.roomFloor, 0.0f, 1.0f);
    const float g =
        std::sqrt(std::max(floor * floor, 1.0f - std::max(m_tuning.roomOver, 0.0f) * room /
                                                     std::max(b.side[k], 1e-6f)));
    return last = smooth * last + (1.0f - smooth) * g;
}
