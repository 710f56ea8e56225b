/*
 * Converts each block from the channel count and rate it played at to the file's, using
 * libswresample, and hands the result to the FileWriter. feed calls configure first, which drains
 * and frees the old converter when the input shape changes, and leaves no converter when the input
 * already matches the spec. Converter errors stay in m_error, which error() reports before the
 * writer's own. finish drains the converter and then ends the writer, and it ends the writer even
 * after an error.
 */
#include "recording/encoder_pipeline.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <cmath>

namespace lirevo::recording {

EncoderPipeline::EncoderPipeline(std::unique_ptr<FileWriter> writer, const FileSpec& spec)
    : m_writer(std::move(writer)), m_spec(spec) {}

EncoderPipeline::~EncoderPipeline() {
    swr_free(&m_swr);
}

int EncoderPipeline::error() const {
    return m_error != 0 ? m_error : m_writer->error();
}

bool EncoderPipeline::drainConverter() {
    if (m_swr == nullptr) return true;
    // Asking with zero new input gives the room for what the converter still buffers; if that is
    // nothing, there is nothing to write.
    const int room = swr_get_out_samples(m_swr, 0);
    if (room <= 0) return true;
    m_converted.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(m_spec.channels));
    auto* out = reinterpret_cast<std::uint8_t*>(m_converted.data());
    const int made = swr_convert(m_swr, &out, room, nullptr, 0);
    if (made < 0) {
        m_error = made;
        return false;
    }
    return made == 0 || m_writer->write(m_converted.data(), static_cast<std::size_t>(made));
}

// A change of channel count or rate (another item, another playback rate) ends the old converter with
// its last frames and starts one for the new input.
bool EncoderPipeline::configure(int channels, int rate) {
    if (channels == m_inChannels && rate == m_inRate) return true;
    if (!drainConverter()) return false;
    swr_free(&m_swr);
    m_inChannels = channels;
    m_inRate = rate;
    // Input that matches leaves m_swr null, so feed writes blocks straight through.
    if (channels == m_spec.channels && rate == m_spec.rate) return true;
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, m_spec.channels);
    int result = swr_alloc_set_opts2(&m_swr, &out, AV_SAMPLE_FMT_FLT, m_spec.rate, &in, AV_SAMPLE_FMT_FLT,
                                     rate, 0, nullptr);
    if (result >= 0) result = swr_init(m_swr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (result < 0) {
        swr_free(&m_swr);
        m_error = result;
        return false;
    }
    return true;
}

bool EncoderPipeline::feed(const float* data, std::size_t frames, int channels, float rate) {
    if (error() != 0) return false;
    // Rounds the rate, so 44099.6 gives 44100. Empty blocks and rates under 1000 Hz are skipped
    // and still count as success.
    const int inRate = static_cast<int>(std::lround(rate));
    if (frames == 0 || channels < 1 || inRate < 1000) return true;  // nothing that can be played
    if (!configure(channels, inRate)) return false;
    if (m_swr == nullptr) return m_writer->write(data, frames);
    // An upper bound on the output frames for this input plus whatever the converter has buffered.
    const int room = swr_get_out_samples(m_swr, static_cast<int>(frames));
    m_converted.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(m_spec.channels));
    auto* out = reinterpret_cast<std::uint8_t*>(m_converted.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(data);
    const int made = swr_convert(m_swr, &out, room, &in, static_cast<int>(frames));
    if (made < 0) {
        m_error = made;
        return false;
    }
    return made == 0 || m_writer->write(m_converted.data(), static_cast<std::size_t>(made));
}

bool EncoderPipeline::flush() {
    return error() == 0 && m_writer->flush();
}

bool EncoderPipeline::finish() {
    // After an error the converter is not drained, but the writer still finishes its stream.
    const bool drained = error() == 0 ? drainConverter() : false;
    const bool finished = m_writer->finish();
    return drained && finished;
}

}  // namespace lirevo::recording
