// The yt-dlp runner and the search-answer reader, timed against their references by run.sh:
//   youtube_bench run N PROGRAM     N runs of PROGRAM --version through the runner, then N plain
//                                   posix_spawn + waitpid runs of it (the program run directly);
//                                   prints both medians in microseconds
//   youtube_bench parse FILE        reads a flat-playlist answer into results; prints how many

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "youtube/extractor.h"
#include "youtube/video_search.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double medianUs(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runBoth(int n, const std::string& program) {
    std::vector<double> ours, direct;
    lirevo::youtube::ExtractorCall call;
    call.options = {"--version"};
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        const auto run = lirevo::youtube::RunExtractorProgram(program, call);
        ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (run.exitCode != 0 || run.output.empty()) {
            std::fprintf(stderr, "the runner failed\n");
            return 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--version"), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) return 1;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        direct.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf("%.1f %.1f\n", medianUs(ours), medianUs(direct));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc == 4) return runBoth(std::stoi(argv[2]), argv[3]);
    if (mode == "parse" && argc == 3) {
        std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
        std::string text(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        std::printf("%zu\n", lirevo::youtube::parseExtractorOutput(text).size());
        return 0;
    }
    std::fprintf(stderr, "usage: youtube_bench run N PROGRAM | parse FILE\n");
    return 2;
}
