#pragma once
// The export: a source read block by block, filtered with fixed settings and written
// to a new WAV file. The same routine serves the Save command, the command-line
// exporter, the benchmarks and the fuzz targets.
//
// Who closes what: the export never closes its source (its owner does); the output
// is the export's own, and it always leaves it closed: finished when the run wrote
// it, removed when anything failed.
#include "engine/BassHistory.h"
#include "engine/EngineNotifications.h"
#include "engine/FilterSettings.h"
#include "engine/PitchShifter.h"
#include "engine/VoiceRemover.h"
#include "media/AudioSource.h"
#include "media/OutputWavFile.h"
#include "media/Result.h"

#include <functional>
#include <memory>
#include <string>

class SoundExport {
public:
    SoundExport() = default;
    ~SoundExport();
    SoundExport(const SoundExport&) = delete;
    SoundExport& operator=(const SoundExport&) = delete;

    // Creates the output for the source's format, its headers written. Refused when
    // path names sourcePath itself (OutputIsSource) or cannot be created (CannotCreate).
    // A FIFO that nobody reads yet is waited for while waitCancelled (when given) says
    // no (then Interrupted); without it, it is refused.
    Result CreateOutputFile(const std::string& path, const std::string& sourcePath,
                            const AudioSource& source,
                            const std::function<bool()>& waitCancelled = {});
    // Reads, filters (with and into history) and writes until the source is drained or
    // the monitor cancels, then closes the output. A failed read or write removes the
    // output.
    Result Run(AudioSource& source, const FilterParams& settings, BassHistory& history,
               ExportMonitor& monitor);

    bool OutputOpen() const { return m_output.IsOpen(); }

private:
    Result Finish(Result result);
    Result Abandon();
    Result ReadFailure(const BlockRead& block);
    Result RunSpectral(AudioSource& source, const FilterParams& settings, BassHistory& history,
                       ExportMonitor& monitor, unsigned size);
    bool OpenShifter(const AudioFormat& format, unsigned blockBytes, int key, int tempo);
    bool Write(std::uint8_t* data, unsigned bytes);
    bool FlushShifter(std::uint8_t* buffer, unsigned size);

    OutputWavFile m_output;
    unsigned m_blockSize = 0;
    std::unique_ptr<std::uint8_t[]> m_buffers; // out, centre and bass of one block
    VoiceRemover m_voice;                      // for the spectral method only
    std::unique_ptr<PitchShifter> m_shifter;   // while the key or the tempo is moved
    unsigned m_frameBytes = 0;
};

// CreateOutputFile and Run in one call.
Result ExportFile(AudioSource& source, const std::string& sourcePath, const std::string& outputPath,
                  const FilterParams& settings, BassHistory& history, ExportMonitor& monitor);
