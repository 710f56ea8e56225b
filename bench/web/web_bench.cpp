// The download's runs, one measured task per process, so run.sh can time it and read its peak memory
// like curl:
//   web_bench download URL DEST      HttpDownloadToFile
//   web_bench idle                   the client set up, nothing fetched (the baseline of peak memory)
// Prints 1/0 for the download.

#include <cstdio>
#include <string>

#include "web/http_client.h"

int main(int argc, char** argv) {
    using namespace lirevo::web;
    const std::string task = argc > 1 ? argv[1] : "";
    if (task == "download" && argc == 4) {
        InitWebClient();
        const bool ok = HttpDownloadToFile(argv[2], argv[3], nullptr);
        std::printf("%d\n", ok ? 1 : 0);
        return ok ? 0 : 1;
    }
    if (task == "idle") {
        InitWebClient();
        std::printf("0\n");
        return 0;
    }
    std::fprintf(stderr, "usage: web_bench download URL DEST | idle\n");
    return 2;
}
