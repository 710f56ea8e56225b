// recording_bench FORMAT BITRATE IN.f32 OUT: reads interleaved 32-bit float stereo at 44.1 kHz and
// writes it through the recorder's encoder path (EncoderPipeline and the format's writer) in blocks of
// 4096 frames, as the encoder thread takes them from the tap. FORMAT: 0 WAV, 1 MP3, 2 Ogg Vorbis, 3
// FLAC. Prints one JSON line with the seconds spent.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recording/encoder_pipeline.h"
#include "recording/file_writer.h"

int main(int argc, char** argv) {
    using namespace lirevo::recording;
    if (argc != 5) {
        std::fprintf(stderr, "usage: recording_bench FORMAT BITRATE IN.f32 OUT\n");
        return 2;
    }
    const int format = std::atoi(argv[1]);
    const int bitrate = std::atoi(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    const int in = ::open(argv[3], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::perror("open");
        return 1;
    }
    const FileSpec spec = fileSpecFor(format, 44100, 2, bitrate);
    int error = 0;
    std::unique_ptr<FileWriter> writer = openWriter(spec, out, error);
    if (!writer) {
        std::fprintf(stderr, "writer: error %d\n", error);
        return 1;
    }
    EncoderPipeline pipeline(std::move(writer), spec);
    constexpr std::size_t kFrames = 4096;
    std::vector<float> block(kFrames * 2);
    std::size_t frames = 0;
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size() * sizeof(float));
        if (n <= 0) break;
        const auto got = static_cast<std::size_t>(n) / (2 * sizeof(float));
        if (!pipeline.feed(block.data(), got, 2, 44100.0f)) break;
        frames += got;
    }
    const bool ok = pipeline.finish();
    ::close(out);
    ::close(in);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"format\": %d, \"frames\": %zu, \"seconds\": %.4f, \"ok\": %s}\n", format, frames, seconds,
                ok ? "true" : "false");
    return ok ? 0 : 1;
}
