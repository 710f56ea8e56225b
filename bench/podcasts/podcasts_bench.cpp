// The podcast readers' runs, one measured task per process, so run.sh can time them beside the
// reference tools:
//   podcasts_bench feed FILE    a feed body -> episodes (prints the count and which reader took it)
//   podcasts_bench import FILE FOLDER   an OPML file's outlines subscribed to in a new store in FOLDER
//   podcasts_bench idle         nothing (start-up)
// The count is printed so the work cannot be skipped.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "podcasts/opml.h"
#include "podcasts/podcast_feed.h"

namespace {

// The file mapped read-only: the program holds a fetched body in memory already, and reading it here
// should not cost a copy the program never makes. Unmapped at exit.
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

}  // namespace

int main(int argc, char** argv) {
    const std::string task = argc > 1 ? argv[1] : "";
    if (task == "idle") return 0;
    if (task == "feed" && argc > 2) {
        const std::string_view body = mapFile(argv[2]);
        const lirevo::podcasts::ParsedFeed feed =
            lirevo::podcasts::parseFeedBody(body, "https://feeds.example.org/show/feed.xml");
        std::printf("%zu episodes (%s)\n", feed.episodes.size(), feed.scanned ? "scanner" : "xml");
        return feed.episodes.empty() ? 1 : 0;
    }
    if (task == "import" && argc > 3) {
        lirevo::Store store;
        if (!store.open(argv[3])) return 1;
        const lirevo::podcasts::OpmlImportCounts counts =
            lirevo::podcasts::addOutlines(store, lirevo::podcasts::ReadOpmlFile(argv[2]));
        std::printf("%d imported, %d skipped\n", counts.imported, counts.skipped);
        return counts.imported > 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: podcasts_bench feed FILE | import FILE FOLDER | idle\n");
    return 2;
}
