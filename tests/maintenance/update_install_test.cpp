/*
 * Checks finishUpdate, which waits for a given pid to end and then swaps a staged program folder
 * into place. Each test builds a program folder with an old binary plus Lirevo.ini, Lirevo.db,
 * Lirevo.db-wal and installed.txt, and a staging/lirevo folder with a new binary and docs. A sleep
 * child supplies the pid to wait for, and its duration decides whether it ends within the wait.
 */
#include "maintenance/update_install.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace lirevo::maintenance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as bytes; a missing file yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child that lives for the given time; reaped on a thread, so its pid is gone once it ends.
class Child {
  public:
    // The child execs sleep with the given seconds. If exec fails, it exits with 127, so it never
    // runs on as a copy of the test process.
    explicit Child(const char* seconds) {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("sleep", "sleep", seconds, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Reaping on a thread lets the pid disappear as soon as the child exits, so finishUpdate
        // can see that the program has ended.
        m_reaper = std::thread([pid = m_pid] { ::waitpid(pid, nullptr, 0); });
    }
    // SIGKILL ends a child that is still sleeping, so the reaper's waitpid returns and join can
    // finish.
    ~Child() {
        ::kill(m_pid, SIGKILL);
        m_reaper.join();
    }
    int pid() const { return m_pid; }

  private:
    pid_t m_pid = 0;
    std::thread m_reaper;
};

class UpdateInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "lirevo-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_program = m_dir / "Lirevo";
        m_new = m_dir / "staging" / "lirevo";
        fs::create_directories(m_program);
        fs::create_directories(m_new / "docs");
        std::ofstream(m_program / "lirevo") << "old program";
        std::ofstream(m_program / "Lirevo.ini") << "[Playback]\nVolume=50\n";
        std::ofstream(m_program / "Lirevo.db") << "db";
        std::ofstream(m_program / "Lirevo.db-wal") << "wal";
        std::ofstream(m_program / "installed.txt") << "";
        std::ofstream(m_new / "lirevo") << "new program";
        std::ofstream(m_new / "docs" / "readme.txt") << "new docs";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // wait of 5s bounds how long finishUpdate waits for the pid, and startProgram false keeps it
    // from launching anything after the swap.
    FinishRequest request(int pid) const {
        return {.pid = pid,
                .newFolder = m_new.string(),
                .programFolder = m_program.string(),
                .wait = 5s,
                .startProgram = false};
    }

    fs::path m_dir, m_program, m_new;
};

// The 0.3 s child ends well within 5 s. New files must replace old ones, while settings, database,
// WAL file and installed.txt carry over.
TEST_F(UpdateInstallTest, SwapsOnceTheProgramHasEndedKeepingSettingsAndDatabase) {
    Child program("0.3");
    std::string why;
    ASSERT_EQ(finishUpdate(request(program.pid()), &why), FinishOutcome::Swapped) << why;
    EXPECT_EQ(readFile(m_program / "lirevo"), "new program");
    EXPECT_EQ(readFile(m_program / "docs" / "readme.txt"), "new docs");
    EXPECT_EQ(readFile(m_program / "Lirevo.ini"), "[Playback]\nVolume=50\n");
    EXPECT_EQ(readFile(m_program / "Lirevo.db"), "db");
    EXPECT_EQ(readFile(m_program / "Lirevo.db-wal"), "wal");
    EXPECT_TRUE(fs::exists(m_program / "installed.txt"));
    EXPECT_FALSE(fs::exists(m_new)) << "the old program is gone";
}

// A 30 s child outlives the 500 ms wait, so StillRunning must leave both folders as they were and
// copy no settings into the new one.
TEST_F(UpdateInstallTest, AProgramStillRunningChangesNothing) {
    Child program("30");
    FinishRequest r = request(program.pid());
    r.wait = 500ms;
    EXPECT_EQ(finishUpdate(r), FinishOutcome::StillRunning);
    EXPECT_EQ(readFile(m_program / "lirevo"), "old program");
    EXPECT_EQ(readFile(m_new / "lirevo"), "new program");
    EXPECT_FALSE(fs::exists(m_new / "Lirevo.ini"));
}

// After the failed start, the old binary and settings are back in the program folder and the new
// binary is back in staging.
TEST_F(UpdateInstallTest, ANewProgramThatCannotStartIsSwappedBack) {
    Child program("0.1");
    FinishRequest r = request(program.pid());
    r.startProgram = true;  // the new "program" is a text file: it cannot start (nor can the old one here)
    EXPECT_EQ(finishUpdate(r), FinishOutcome::Failed);
    EXPECT_EQ(readFile(m_program / "lirevo"), "old program");
    EXPECT_EQ(readFile(m_program / "Lirevo.ini"), "[Playback]\nVolume=50\n");
    EXPECT_EQ(readFile(m_new / "lirevo"), "new program");
}

}  // namespace
}  // namespace lirevo::maintenance
