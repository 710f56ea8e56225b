// The database must survive the program being killed in the middle of a write: a child process writes
// in a loop and is killed with SIGKILL; the next open works and SQLite's integrity check passes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "store/store.h"
#include "store_test_support.h"

namespace lirevo {
namespace {

using test::RawDb;
using test::TempFolder;

// Child side: writes batches forever, telling the parent (one byte per batch) after each commit.
[[noreturn]] void writeUntilKilled(const std::string& folder, int reportFd, int round) {
    Store store;
    if (!store.open(folder)) std::_Exit(2);
    for (int batch = 0;; ++batch) {
        // Large transactions make it likely that the kill lands inside a commit or a checkpoint.
        if (!store.beginTransaction()) std::_Exit(3);
        for (int i = 0; i < 500; ++i) {
            const std::string item = "/round" + std::to_string(round) + "/item" + std::to_string(i) + ".m4b";
            store.savePosition(item, batch + 1.0);
            if (i % 50 == 0) store.addBookmark(item, i);
        }
        store.addSongTitle("Batch " + std::to_string(batch));
        if (!store.commitTransaction()) std::_Exit(4);
        const char byte = 1;
        if (::write(reportFd, &byte, 1) != 1) std::_Exit(5);
    }
}

TEST(StoreCrash, KillDuringWritesLeavesAnIntactDatabase) {
    TempFolder folder;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            writeUntilKilled(folder.path(), fds[1], round);
        }
        ::close(fds[1]);
        // Wait for a first committed batch, then kill at a different moment each round.
        char byte = 0;
        ASSERT_EQ(::read(fds[0], &byte, 1), 1);
        const timespec pause{0, (5 + 13 * round) * 1'000'000L};
        ::nanosleep(&pause, nullptr);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "child ended with status " << status;

        Store store;
        ASSERT_TRUE(store.open(folder.path()));
        {
            RawDb raw(folder.db());
            EXPECT_EQ(raw.text("PRAGMA integrity_check;"), "ok");
        }
        // At least the first committed batch is there, whole.
        EXPECT_GE(store.loadPosition("/round" + std::to_string(round) + "/item499.m4b"), 1.0);
        EXPECT_TRUE(store.savePosition("/after-crash.m4b", 7.0));
        EXPECT_EQ(store.loadPosition("/after-crash.m4b"), 7.0);
    }
}

}  // namespace
}  // namespace lirevo
