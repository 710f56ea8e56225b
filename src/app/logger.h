#pragma once
// The diagnostic log: short lines about failures users cannot see (video engine loading, network
// streams, hand-overs), appended to a file that can be read and deleted while the program runs.
// Any thread may write. The lock and the enabled flag live as long as the process, so a worker that
// logs while the program shuts down finds either a working log or a silent no-op, never a freed lock.

#include <string>
#include <string_view>

namespace lirevo {

class Logger {
  public:
    static constexpr std::size_t kRotateAbove = 0xFFFFF;  // bytes; a larger file is rotated first

    static Logger& instance();

    // Enables the log at path (its folder is created 0700 when missing) and writes the start line.
    void start(const std::string& path);
    // Writes the stop line and disables the log; later writes do nothing.
    void stop();

    void write(std::string_view category, std::string_view message);
    // printf-style; the formatted message is cut at 2047 bytes.
    void writeFormat(std::string_view category, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    std::string path() const;
    bool enabled() const;

  private:
    Logger() = default;
    struct State;
    State& state() const;
};

// Where the log lives: $XDG_STATE_HOME/Lirevo/lirevo.log, else ~/.local/state/Lirevo/lirevo.log.
std::string defaultLogPath();

}  // namespace lirevo
