#include "common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace lirevo {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lirevo-atomic-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFiles) {
    const std::string path = (dir_ / "a.ini").string();
    ASSERT_TRUE(writeFileAtomically(path, "one", 0600));
    ASSERT_TRUE(writeFileAtomically(path, "two"));
    std::string content;
    ASSERT_TRUE(readWholeFile(path, content));
    EXPECT_EQ(content, "two");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "an existing file keeps its permission";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFileTest, ReadingAFifoOrADeviceFailsAtOnce) {
    const std::string fifo = (dir_ / "list.m3u").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        auto read = std::async(std::launch::async, [path] {
            std::string content;
            return readWholeFile(path, content);
        });
        if (read.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            // Waiting for a writer: give it one so the test ends, and fail.
            const int fd = ::open(fifo.c_str(), O_RDWR);
            read.wait();
            if (fd >= 0) ::close(fd);
            FAIL() << "the read waited";
        }
        EXPECT_FALSE(read.get());
    }
}

TEST_F(AtomicFileTest, FailureKeepsTheOldFile) {
    const std::string path = (dir_ / "missing-folder" / "a.ini").string();
    std::string err;
    EXPECT_FALSE(writeFileAtomically(path, "x", 0644, &err));
    EXPECT_FALSE(err.empty());
}

}  // namespace
}  // namespace lirevo
