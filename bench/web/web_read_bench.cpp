// The readers' runs, one measured task per process, so run.sh can time it and read its peak memory like
// the reference tools (this binary links no HTTP client: see CMakeLists.txt):
//   web_read_bench stations FILE     Radio Browser answer -> search results (five fields each)
//   web_read_bench outlines FILE     TuneIn answer -> audio outlines
//   web_read_bench idle              nothing (start-up and the baseline of peak memory)
// Prints the number of results so the work cannot be skipped.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "web/directory_answers.h"

namespace {

using namespace lirevo::web;

// The file mapped read-only (the program holds an answer in memory already; reading it here should
// not cost a copy the program never makes). Unmapped at exit.
std::string_view mapFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    void* data = ::fstat(fd, &st) == 0 && st.st_size > 0
                     ? ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                              MAP_PRIVATE | MAP_POPULATE, fd, 0)
                     : MAP_FAILED;
    ::close(fd);
    if (data == MAP_FAILED) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(st.st_size)};
}

// The whole file as a body, as the client hands one over.
std::string readFile(const char* path) {
    std::string data;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) return data;
    if (::fstat(fd, &st) == 0) {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t at = 0;
        while (at < data.size()) {
            const ssize_t n = ::read(fd, data.data() + at, data.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        data.resize(at);
    }
    ::close(fd);
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string task = argc > 1 ? argv[1] : "";
    if (task == "stations" && argc == 3) {
        std::printf("%zu\n", ReadRadioBrowserStations(mapFile(argv[2])).size());
    } else if (task == "outlines" && argc == 3) {
        std::printf("%zu\n", ReadTuneInStations(readFile(argv[2])).size());
    } else if (task == "idle") {
        std::printf("0\n");
    } else {
        std::fprintf(stderr, "usage: web_read_bench stations|outlines FILE | idle\n");
        return 2;
    }
    return 0;
}
