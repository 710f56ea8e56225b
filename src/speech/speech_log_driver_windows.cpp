// File side of the speech log on Windows. The file is opened for appending only (FILE_APPEND_DATA), so
// every write lands at the current end of file even with several writers, and each line goes out in one
// WriteFile. The CRT descriptor kept in m_fd wraps that handle.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "speech/speech_log_driver.h"

namespace lirevo {

namespace {

std::wstring widePath(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

}  // namespace

SpeechLogDriver::SpeechLogDriver(std::string path) : m_path(std::move(path)) {}

SpeechLogDriver::~SpeechLogDriver() {
    unload();
}

void SpeechLogDriver::unload() {
    if (m_fd >= 0) _close(m_fd);
    m_fd = -1;
}

bool SpeechLogDriver::append(const std::string& line) {
    if (m_fd < 0) {
        const std::wstring path = widePath(m_path);
        if (path.empty()) return false;
        HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
        if (m_fd < 0) {
            CloseHandle(file);
            return false;
        }
    }
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    std::size_t done = 0;
    while (done < line.size()) {
        DWORD written = 0;
        if (!WriteFile(file, line.data() + done, static_cast<DWORD>(line.size() - done), &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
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
