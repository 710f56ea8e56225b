// WAV through libsndfile: RF64 that stays a plain WAV while it is under 4 GiB, with its header
// rewritten after every write, so a file cut off anywhere says how long it is.

#include <sndfile.h>

#include <cerrno>

#include "recording/file_writer.h"

namespace lirevo::recording {

namespace {

class WavWriter final : public FileWriter {
  public:
    explicit WavWriter(SNDFILE* file) : m_file(file) {}
    ~WavWriter() override {
        if (m_file != nullptr) sf_close(m_file);
    }
    bool write(const float* frames, std::size_t count) override {
        if (m_error != 0) return false;
        errno = 0;
        const sf_count_t written = sf_writef_float(m_file, frames, static_cast<sf_count_t>(count));
        if (written != static_cast<sf_count_t>(count)) {
            m_error = errno != 0 ? errno : EIO;
            return false;
        }
        return true;
    }
    bool flush() override { return m_error == 0; }
    bool finish() override {
        // Closing writes the final header; it lies inside what the file already holds.
        const int result = sf_close(m_file);
        m_file = nullptr;
        if (result != 0 && m_error == 0) m_error = EIO;
        return m_error == 0;
    }
    int error() const override { return m_error; }

  private:
    SNDFILE* m_file;
    int m_error = 0;
};

}  // namespace

std::unique_ptr<FileWriter> openWavWriter(const FileSpec& spec, int fd, int& error) {
    SF_INFO info{};
    info.samplerate = spec.rate;
    info.channels = spec.channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    errno = 0;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        error = errno != 0 ? errno : EINVAL;
        return nullptr;
    }
    sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    error = 0;
    return std::make_unique<WavWriter>(file);
}

}  // namespace lirevo::recording
