#pragma once
// The speech log: a driver that writes every call to a file instead of speaking, so tests and
// acceptance checks can read what the program would have said. Selected when the environment variable
// LIREVO_SPEECH_LOG names a file; it then comes first in the driver table and is always available.
//
// One line per call, appended and flushed at once (the file is opened with O_APPEND and each line goes
// out in one write, so lines of several processes do not interleave):
//     say<TAB>1<TAB>text        the 1 or 0 is the interrupt flag
//     stop
//     braille<TAB>text
// Text is escaped so that a call stays on one line: backslash becomes \\, newline \n, carriage
// return \r and tab \t. Nothing else is changed (the text is UTF-8 as given).
//
// Thread: UI thread only.

#include <string>
#include <string_view>

#include "speech/screen_reader_driver.h"

namespace lirevo {

inline constexpr const char* kSpeechLogEnvVar = "LIREVO_SPEECH_LOG";

// The escaping described above.
std::string escapeSpeechLogText(std::string_view text);

// Complete lines, with the trailing newline.
std::string speechLogSayLine(std::string_view text, bool interrupt);
std::string speechLogStopLine();
std::string speechLogBrailleLine(std::string_view text);

class SpeechLogDriver final : public ScreenReaderDriver {
  public:
    explicit SpeechLogDriver(std::string path);
    ~SpeechLogDriver() override;
    SpeechLogDriver(const SpeechLogDriver&) = delete;
    SpeechLogDriver& operator=(const SpeechLogDriver&) = delete;

    std::string name() const override { return "Speech log"; }
    bool isAvailable() override { return true; }
    bool say(std::string_view text, bool interrupt) override;
    bool stop() override;
    bool braille(std::string_view text) override;
    // Closes the file; the next call opens it again.
    void unload() override;

  private:
    bool append(const std::string& line);

    std::string m_path;
    int m_fd = -1;
};

}  // namespace lirevo
