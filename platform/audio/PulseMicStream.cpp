/*
 * Carries microphone blocks through a voice processor to the output over one PulseAudio
 * connection. Start connects, opens a record and a playback stream and waits until both are ready;
 * from then on the library calls OnRead, and Read processes each fragment in m_scratch and writes
 * it to the playback stream. The state callbacks wake the waits in Connect and Start, and set
 * m_lost when the connection or a stream ends before m_closing is set. Close detaches the
 * callbacks and disconnects; the destructor then stops the loop before releasing anything.
 */
#include "platform/audio/PulseMicStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kClientName = "Karaphon";

// True for the good states short of READY. Failed and terminated are not good, so a wait on this
// ends on failure as well as on success.
bool Connecting(pa_context_state_t state) {
    return PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY;
}

} // namespace

// The stream is handed out only on success. On failure the caller's pointer is untouched and mic's
// destructor releases whatever Start had set up. The processor is held by reference, so it must
// outlive the stream.
MicResult PulseMicStream::Create(const MicOptions& options, VoiceProcessor& processor,
                                 std::unique_ptr<MicStream>& stream) {
    std::unique_ptr<PulseMicStream> mic(new PulseMicStream(processor));
    const MicResult started = mic->Start(options);
    if (started)
        stream = std::move(mic);
    return started;
}

// Blocks until the server has accepted or refused the connection. On failure whatever was already
// created stays in the members, for the destructor to release.
bool PulseMicStream::Connect() {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), kClientName);
    if (!m_context)
        return false;
    // Set before connecting, because its signal is what ends the wait below.
    pa_context_set_state_callback(m_context, &PulseMicStream::OnContextState, this);
    // No autospawn: a machine without a server has no microphone through it.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    // The lock is taken before the loop's thread starts, so the state cannot change between the
    // test and the wait. The wait gives the lock up while it sleeps.
    pa_threaded_mainloop_lock(m_loop);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_unlock(m_loop);
        return false;
    }
    while (Connecting(pa_context_get_state(m_context)))
        pa_threaded_mainloop_wait(m_loop);
    const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

MicResult PulseMicStream::Start(const MicOptions& options) {
    if (!Connect())
        return MicResult::Fail(MicError::NoInput, "no sound server answers");
    // Zero asks for the default of 128 frames. Other requests are clamped: 8 becomes 16 and 5000
    // becomes 2048.
    const unsigned frames = std::clamp<unsigned>(options.bufferFrames ? options.bufferFrames : 128,
                                                 16, kMaxBufferFrames);
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = options.rate ? options.rate : 48000;
    sampleFormat.channels = 1;
    // In bytes, one mono float per frame: 128 frames make 512.
    const std::uint32_t block = frames * sizeof(float);

    // Before the first block can arrive.
    m_processor.PrepareVoice(sampleFormat.rate);
    pa_threaded_mainloop_lock(m_loop);
    m_record = pa_stream_new(m_context, "Microphone", &sampleFormat, nullptr);
    m_play = pa_stream_new(m_context, "Microphone monitor", &sampleFormat, nullptr);
    if (!m_record || !m_play) {
        pa_threaded_mainloop_unlock(m_loop);
        return MicResult::Fail(MicError::CannotOpen, "the sound server refused the streams");
    }
    for (pa_stream* s : {m_record, m_play})
        pa_stream_set_state_callback(s, &PulseMicStream::OnStreamState, this);
    pa_stream_set_read_callback(m_record, &PulseMicStream::OnRead, this);
    pa_stream_set_overflow_callback(m_record, &PulseMicStream::OnDropout, this);
    pa_stream_set_underflow_callback(m_play, &PulseMicStream::OnDropout, this);

    // A value of -1 leaves the choice to the server. With 128 frames at 48000 Hz the target is
    // 1024 bytes, about 5.3 ms, and playback starts once the first 512 are queued.
    pa_buffer_attr playAttr;
    playAttr.maxlength = std::uint32_t(-1);
    playAttr.tlength = 2 * block; // one block playing, one arriving
    playAttr.prebuf = block;
    playAttr.minreq = block;
    playAttr.fragsize = std::uint32_t(-1);
    // For recording, fragsize sets how much arrives at a time; tlength, prebuf and minreq concern
    // playback only.
    pa_buffer_attr recordAttr = playAttr;
    recordAttr.fragsize = block;
    // ADJUST_LATENCY asks the server to fit the device's own latency to the sizes above, not just
    // the stream's buffer.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING);
    const char* source = options.input.empty() ? nullptr : options.input.c_str();
    // A chosen input that goes away ends the stream (reported as lost) rather than
    // moving to whatever the server falls back on, which may be the monitor of the
    // very output the voice plays on: a loop that howls.
    const auto recordFlags = source ? pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE) : flags;
    // If either call fails, connected is false and the wait below is skipped, as one of the
    // streams would have nothing to wait for.
    const bool connected =
        pa_stream_connect_playback(m_play, nullptr, &playAttr, flags, nullptr, nullptr) >= 0 &&
        pa_stream_connect_record(m_record, source, &recordAttr, recordFlags) >= 0;
    auto state = [](pa_stream* s) { return pa_stream_get_state(s); };
    // A refused stream leaves CREATING too, so this ends either way; OnStreamState signals each
    // change.
    while (connected &&
           (state(m_record) == PA_STREAM_CREATING || state(m_play) == PA_STREAM_CREATING))
        pa_threaded_mainloop_wait(m_loop);
    const bool ready =
        connected && state(m_record) == PA_STREAM_READY && state(m_play) == PA_STREAM_READY;
    if (ready) {
        m_rate = sampleFormat.rate;
        m_bufferFrames = frames;
        // The server may grant other sizes than those asked for, so the latency comes from the
        // granted ones. With 512 bytes in and 1024 out at 48000 Hz it is 1536 / 192000, or 8 ms.
        const pa_buffer_attr* in = pa_stream_get_buffer_attr(m_record);
        const pa_buffer_attr* out = pa_stream_get_buffer_attr(m_play);
        const double bytesPerSecond = double(sampleFormat.rate) * sizeof(float);
        m_latency =
            ((in ? in->fragsize : block) + (out ? out->tlength : 2 * block)) / bytesPerSecond;
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (!ready) {
        // Only a source chosen by name can be reported as unknown; with the default input the same
        // error counts as CannotOpen.
        const bool unknown = source && pa_context_errno(m_context) == PA_ERR_NOENTITY;
        return unknown ? MicResult::Fail(MicError::UnknownInput, "the chosen input is not there")
                       : MicResult::Fail(MicError::CannotOpen,
                                         pa_strerror(pa_context_errno(m_context)));
    }
    return MicResult::Ok();
}

// Close needs the loop's lock, and stopping the loop must be done without it, hence this order.
// Once the loop's thread has stopped, the streams and the context can be released unlocked; the
// loop goes last because the context was built on its API.
PulseMicStream::~PulseMicStream() {
    Close();
    if (m_loop) {
        pa_threaded_mainloop_stop(m_loop);
        for (pa_stream* s : {m_record, m_play})
            if (s)
                pa_stream_unref(s);
        if (m_context)
            pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }
}

// Can be called repeatedly: m_closing lets only the first call do the work, and without a loop
// there is nothing to close.
void PulseMicStream::Close() {
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (!m_closing) {
        m_closing = true;
        // No callback of ours runs after this.
        for (pa_stream* s : {m_record, m_play}) {
            if (!s)
                continue;
            pa_stream_set_read_callback(s, nullptr, nullptr);
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_set_overflow_callback(s, nullptr, nullptr);
            pa_stream_set_underflow_callback(s, nullptr, nullptr);
            // A stream in another state is left to the context's disconnect below.
            if (pa_stream_get_state(s) == PA_STREAM_READY)
                pa_stream_disconnect(s);
        }
        if (m_context) {
            // Cleared first, since disconnecting is itself a change of state and would call it.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseMicStream::OnContextState(pa_context* context, void* self) {
    auto* mic = static_cast<PulseMicStream*>(self);
    // m_closing needs no atomic because it is read and written under the loop's lock; m_lost is
    // one because it is meant to be read without it.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && !mic->m_closing)
        mic->m_lost.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(mic->m_loop, 0);
}

void PulseMicStream::OnStreamState(pa_stream* stream, void* self) {
    auto* mic = static_cast<PulseMicStream*>(self);
    // A source unplugged, or moved away with nowhere to go, ends the stream.
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !mic->m_closing)
        mic->m_lost.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(mic->m_loop, 0);
}

// Serves both the record stream's overflow and the playback stream's underflow, so m_dropouts is
// the sum of the two.
void PulseMicStream::OnDropout(pa_stream*, void* self) {
    static_cast<PulseMicStream*>(self)->m_dropouts.fetch_add(1, std::memory_order_relaxed);
}

void PulseMicStream::OnRead(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseMicStream*>(self)->Read(bytes);
}

// The announced byte count is not needed: each peek gives its fragment's own size, and the loop
// runs until nothing is left.
void PulseMicStream::Read(std::size_t) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // The test is on bytes, not data: an empty buffer gives zero bytes, while a hole gives a null
    // pointer with a size.
    while (pa_stream_peek(m_record, &data, &bytes) == 0 && bytes > 0) {
        // A hole (data null) is input lost: heard as silence.
        const auto* in = static_cast<const float*>(data);
        std::size_t frames = bytes / sizeof(float);
        std::size_t done = 0;
        // A fragment may be larger than m_scratch, so it is taken in pieces: 5000 frames go as
        // 2048, 2048 and 904.
        while (done < frames) {
            const std::size_t n = std::min<std::size_t>(frames - done, kMaxBufferFrames);
            if (in)
                std::memcpy(m_scratch.data(), in + done, n * sizeof(float));
            else
                std::fill(m_scratch.begin(), m_scratch.begin() + long(n), 0.0f);
            m_processor.ProcessVoice(m_scratch.data(), n);
            void* out = nullptr;
            // In and out: the library may lend less room than was asked for.
            std::size_t room = n * sizeof(float);
            if (pa_stream_begin_write(m_play, &out, &room) == 0 && out &&
                room >= n * sizeof(float)) {
                std::memcpy(out, m_scratch.data(), n * sizeof(float));
                pa_stream_write(m_play, out, n * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
            } else {
                // A loan too small for the piece is returned first; the plain write then copies
                // from m_scratch.
                if (out)
                    pa_stream_cancel_write(m_play);
                pa_stream_write(m_play, m_scratch.data(), n * sizeof(float), nullptr, 0,
                                PA_SEEK_RELATIVE);
            }
            done += n;
        }
        // Holes must be dropped as well, or the next peek would give the same fragment again.
        pa_stream_drop(m_record);
        m_frames.fetch_add(std::int64_t(frames), std::memory_order_release);
    }
}

namespace {

// Lives on the stack of InputNames, which waits for the query to finish before it returns.
struct SourceList {
    pa_threaded_mainloop* loop;
    std::vector<std::string>* names;
};

// Called once for each source, then a last time with a non-zero last and no info, at the end or on
// an error. That call wakes InputNames.
void OnSource(pa_context*, const pa_source_info* info, int last, void* data) {
    auto* list = static_cast<SourceList*>(data);
    if (last || !info) {
        pa_threaded_mainloop_signal(list->loop, 0);
        return;
    }
    list->names->emplace_back(info->name);
}

} // namespace

// Uses a short connection of its own. No streams are opened, so the dummy processor is never
// called; it only satisfies the constructor.
std::vector<std::string> PulseMicStream::InputNames() {
    std::vector<std::string> names;
    struct Dummy : VoiceProcessor {
        void PrepareVoice(unsigned) override {}
        void ProcessVoice(float*, std::size_t) override {}
    } dummy;
    PulseMicStream probe(dummy);
    if (!probe.Connect())
        return names;
    pa_threaded_mainloop_lock(probe.m_loop);
    SourceList list{probe.m_loop, &names};
    if (pa_operation* op = pa_context_get_source_info_list(probe.m_context, &OnSource, &list)) {
        // An operation leaves RUNNING when it is cancelled too, not only when it is done.
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(probe.m_loop);
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(probe.m_loop);
    return names;
}
