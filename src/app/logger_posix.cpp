/*
 * Implements the diagnostic log for POSIX systems. A process-lifetime State holds a mutex, an
 * atomic enabled flag and the file path. start stores the path and creates its folder before
 * enabling, and stop writes its line before disabling. Each write checks the flag, takes the lock,
 * rotates an oversized file, then opens, appends one timestamped line and closes. writeFormat
 * formats into a fixed buffer and hands the text to write.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "app/app_paths.h"
#include "app/logger.h"
#include "common/atomic_file.h"
#include "common/text.h"

namespace lirevo {

struct Logger::State {
    std::mutex lock;
    std::atomic<bool> enabled{false};
    std::string path;  // written under lock, read under lock
};

Logger& Logger::instance() {
    // Never destroyed: workers may still log while static destructors run.
    static Logger* logger = new Logger();
    return *logger;
}

Logger::State& Logger::state() const {
    // Kept apart from the Logger object but leaked the same way, so the lock outlives static
    // destructors.
    static State* s = new State();
    return *s;
}

void Logger::start(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        state().path = path;
        const auto slash = path.find_last_of('/');
        // slash > 0 skips a file directly under the root such as "/lirevo.log", whose folder part
        // would be empty.
        if (slash != std::string::npos && slash > 0) makeDirectories(path.substr(0, slash), 0700);
    }
    // The flag goes up only after the path is stored under the lock, so a writer on another thread
    // never sees the log enabled with no path.
    state().enabled.store(true);
    write("INIT", "Lirevo logger started");
}

void Logger::stop() {
    if (!state().enabled.load()) return;
    write("EXIT", "Lirevo logger stopped");
    state().enabled.store(false);
}

bool Logger::enabled() const {
    return state().enabled.load();
}

std::string Logger::path() const {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().path;
}

void Logger::write(std::string_view category, std::string_view message) {
    if (!state().enabled.load()) return;
    std::lock_guard<std::mutex> guard(state().lock);
    const std::string& path = state().path;
    if (path.empty()) return;

    struct stat st {};
    // A file above kRotateAbove bytes replaces any earlier ".old" copy, so at most two files
    // remain.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(kRotateAbove)) {
        const std::string old = path + ".old";
        ::unlink(old.c_str());
        ::rename(path.c_str(), old.c_str());
    }

    // The file is reopened for every line, so deleting it while the program runs just makes the
    // next write create it again.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // an unwritable log never disturbs the program

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // One event per line: control characters from outside text cannot forge further lines. The
    // credentials of a URL never reach the file, whoever logs it.
    std::string line = stamp;
    line += '[';
    line += stripControlChars(sanitizeUtf8(category));
    line += "] ";
    line += maskUrlCredentials(stripControlChars(sanitizeUtf8(message)));
    line += '\n';
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void Logger::writeFormat(std::string_view category, const char* format, ...) {
    if (!state().enabled.load()) return;
    char buf[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    write(category, buf);
}

std::string defaultLogPath() {
    return stateFolder() + "/lirevo.log";
}

}  // namespace lirevo
