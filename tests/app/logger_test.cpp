#include "app/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lirevo {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LoggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lirevo-log-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        log_ = dir_ / "Lirevo" / "lirevo.log";
    }
    void TearDown() override {
        Logger::instance().stop();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path log_;
};

TEST_F(LoggerTest, UrlCredentialsNeverReachTheFile) {
    Logger::instance().start(log_.string());
    Logger::instance().write("NET", "open http://alice:hunter2@127.0.0.1:8000/live failed");
    Logger::instance().writeFormat("NET", "retry %s", "https://s3cr3t-token@127.0.0.1/feed");
    const std::string text = slurp(log_);
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_NE(text.find("http://alice:***@127.0.0.1:8000/live"), std::string::npos) << text;
    EXPECT_NE(text.find("https://***@127.0.0.1/feed"), std::string::npos) << text;
}

TEST_F(LoggerTest, LinesCarryTimeAndCategoryAndTheFileIsPrivate) {
    Logger::instance().start(log_.string());
    Logger::instance().write("BASS", "URL load failed: code=2");
    Logger::instance().writeFormat("MPV", "%s %d", "value", 7);
    Logger::instance().write("IPC", "forged\nline");
    const std::string text = slurp(log_);
    EXPECT_NE(text.find("] [INIT] Lirevo logger started\n"), std::string::npos);
    EXPECT_NE(text.find("] [BASS] URL load failed: code=2\n"), std::string::npos);
    EXPECT_NE(text.find("] [MPV] value 7\n"), std::string::npos);
    EXPECT_NE(text.find("] [IPC] forged line\n"), std::string::npos) << "one event, one line";
    EXPECT_EQ(text.front(), '[');
    struct stat st {};
    ASSERT_EQ(::stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Logger::instance().stop();
    Logger::instance().write("BASS", "after stop");
    const std::string after = slurp(log_);
    EXPECT_NE(after.find("[EXIT] Lirevo logger stopped"), std::string::npos);
    EXPECT_EQ(after.find("after stop"), std::string::npos);
}

TEST_F(LoggerTest, RotatesAboveTheSizeLimitReplacingAnOlderOldLog) {
    fs::create_directories(log_.parent_path());
    std::ofstream(log_.string() + ".old") << "ancient";
    std::ofstream(log_) << std::string(Logger::kRotateAbove + 1, 'x');
    Logger::instance().start(log_.string());
    Logger::instance().write("BASS", "fresh");
    EXPECT_EQ(fs::file_size(log_.string() + ".old"), Logger::kRotateAbove + 1);
    const std::string text = slurp(log_);
    EXPECT_LT(text.size(), 200u);
    EXPECT_NE(text.find("fresh"), std::string::npos);

    // A file of exactly the limit is not rotated yet.
    std::ofstream(log_, std::ios::trunc) << std::string(Logger::kRotateAbove, 'y');
    Logger::instance().write("BASS", "appended");
    EXPECT_GT(fs::file_size(log_), Logger::kRotateAbove);
}

TEST_F(LoggerTest, AnUnwritableFolderIsHarmless) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "Lirevo") << "a file where the folder should be";
    Logger::instance().start(log_.string());
    Logger::instance().write("BASS", "nowhere to go");
    EXPECT_FALSE(fs::exists(log_));
}

}  // namespace
}  // namespace lirevo
