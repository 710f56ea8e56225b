// File side of the speech log (POSIX descriptors).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "speech/speech_log_driver.h"

namespace lirevo {

SpeechLogDriver::SpeechLogDriver(std::string path) : m_path(std::move(path)) {}

SpeechLogDriver::~SpeechLogDriver() {
    unload();
}

void SpeechLogDriver::unload() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool SpeechLogDriver::append(const std::string& line) {
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return false;
    }
    // One write per line keeps appends of several writers whole; a short write (a full disk, a
    // signal) continues with the rest rather than leaving half a line.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SpeechLogDriver::say(std::string_view text, bool interrupt) {
    return append(speechLogSayLine(text, interrupt));
}

bool SpeechLogDriver::stop() {
    return append(speechLogStopLine());
}

bool SpeechLogDriver::braille(std::string_view text) {
    return append(speechLogBrailleLine(text));
}

}  // namespace lirevo
