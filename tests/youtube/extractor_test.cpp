/*
 * Tests RunExtractorProgram and the helpers that find and query yt-dlp. Each test writes a Python
 * script with standIn that first logs its arguments, working folder and PYTHONIOENCODING to
 * log.txt and then runs a chosen body. The returned ExtractorRun and that log show how arguments
 * are passed, where the program runs, and how a deadline, the cancel flag and the output cap end
 * it.
 */
#include "youtube/extractor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace lirevo::youtube {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unopened file yields an empty string, which the /proc check below reads as a process that is
// gone.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExtractorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lirevo-ytdlp-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stand-in yt-dlp: a Python script, its body after a line that logs its argv, working folder and
    // environment to log.txt (one field a line).
    fs::path standIn(const std::string& body, const std::string& name = "yt-dlp") {
        const fs::path path = dir_ / name;
        // The log path is written in absolute form because the script runs in a working folder of
        // the runner's choosing, not in dir_.
        std::ofstream(path)
            << "#!/usr/bin/python3\n"
               "import os, sys, time, subprocess\n"
               "with open("
            << '"' << (dir_ / "log.txt").string() << '"'
            << ", 'w') as log:\n"
               "    log.write('\\n'.join(sys.argv[1:]) + '\\n--cwd ' + os.getcwd() + '\\n--enc ' +\n"
               "              os.environ.get('PYTHONIOENCODING', '') + '\\n')\n"
            << body;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::string log() { return readFile(dir_ / "log.txt"); }

    fs::path dir_;
};

TEST_F(ExtractorTest, ArgumentsGoAsTheyAreThroughNoShellInAPrivateFolder) {
    const fs::path program = standIn(
        "cwd = os.getcwd()\n"
        "print(oct(os.stat(cwd).st_mode & 0o777), os.listdir(cwd))\n"
        "sys.stderr.write('WARNING: late\\n')\n"
        "print('caf\\u00e9')\n"
        "sys.exit(3)\n");
    ExtractorCall call;
    call.options = {"--flat-playlist", "--dump-json"};
    // Shell syntax, quotes and a trailing "-z" that must reach the program as one literal
    // argument.
    call.target = "ytsearch5:a \"b\" $(touch x) `y` ; -z";
    const ExtractorRun run = RunExtractorProgram(program.string(), call);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_FALSE(run.timedOut);
    // The script printed its working folder's permission bits and contents: owner-only and empty.
    EXPECT_NE(run.output.find("0o700 []"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("WARNING: late"), std::string::npos) << "standard error is read too";
    EXPECT_NE(run.output.find("caf\xC3\xA9"), std::string::npos);

    const std::string logged = log();
    // "--ignore-config" comes first, the options keep their order, and "--" ends option parsing so
    // the target cannot be read as an option.
    EXPECT_EQ(logged.substr(0, logged.find("--cwd")),
              "--ignore-config\n--flat-playlist\n--dump-json\n--\nytsearch5:a \"b\" $(touch x) `y` ; -z\n");
    EXPECT_NE(logged.find("--enc utf-8"), std::string::npos);
    // 6 is the length of "--cwd "; the path runs up to the "\n--enc" that follows it.
    const std::string cwd =
        logged.substr(logged.find("--cwd ") + 6, logged.find("\n--enc") - logged.find("--cwd ") - 6);
    EXPECT_NE(fs::path(cwd), fs::current_path());
    EXPECT_FALSE(fs::exists(cwd)) << "the working folder is removed after the run";
    // No file x was made, so $(touch x) never ran in a shell.
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

// A run never outlives its deadline, and leaves nothing of its process group behind: not when the child
// hangs, not when a grandchild it left holds the pipe open.
TEST_F(ExtractorTest, AHangEndsAtTheDeadlineWithNothingLeft) {
    // Each case gives a deadline, the expected timedOut and a wall-clock bound. In the second the
    // child exits at once but its sleeping grandchild keeps the inherited output open; with a 20 s
    // deadline the run must still return within 4 s and not time out, so it cannot be waiting for
    // that pipe to close.
    const struct {
        const char* name;
        const char* body;
        std::chrono::milliseconds deadline;
        bool timedOut;
        std::chrono::milliseconds within;
    } cases[] = {
        {"the child hangs",
         "p = subprocess.Popen(['sleep', '60'])\n"
         "open('"
         "GRANDCHILD"
         "', 'w').write(str(p.pid))\n"
         "print('started', flush=True)\n"
         "time.sleep(60)\n",
         1500ms, true, 4000ms},
        {"a grandchild holds the pipe after the child exits",
         "p = subprocess.Popen(['sleep', '60'])\n"
         "open('"
         "GRANDCHILD"
         "', 'w').write(str(p.pid))\n"
         "print('started', flush=True)\n",
         20000ms, false, 4000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        const std::string marker = (dir_ / "grandchild.pid").string();
        // Puts the marker path in place of each 10-character "GRANDCHILD", where the script writes
        // the grandchild's pid.
        for (std::size_t at; (at = body.find("GRANDCHILD")) != std::string::npos;)
            body.replace(at, 10, marker);
        const fs::path program = standIn(body);
        ExtractorCall call;
        call.deadline = c.deadline;
        const auto start = std::chrono::steady_clock::now();
        const ExtractorRun run = RunExtractorProgram(program.string(), call);
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.timedOut, c.timedOut);
        EXPECT_NE(run.output.find("started"), std::string::npos);
        const pid_t grandchild = std::stoi(readFile(marker));
        // Gone, or at most a zombie about to be reaped by init.
        bool alive = false;
        // Polls for up to 50 × 20 ms = 1 s: a missing /proc entry reads as "" and state Z after ")
        // " is a zombie, and both count as gone.
        for (int i = 0; i < 50; ++i) {
            const std::string stat = readFile("/proc/" + std::to_string(grandchild) + "/stat");
            alive = !stat.empty() && stat.find(") Z ") == std::string::npos;
            if (!alive) break;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_FALSE(alive) << "the grandchild outlived the run";
    }
}

TEST_F(ExtractorTest, OutputPastItsCapEndsTheRun) {
    const fs::path program = standIn("sys.stdout.write('x' * 1000000)\n");
    ExtractorCall call;
    // The script writes 1,000,000 bytes, far past 4096, so the run is stopped: overflowed, exit
    // code -1, and no more than the cap kept.
    call.outputCap = 4096;
    const ExtractorRun run = RunExtractorProgram(program.string(), call);
    EXPECT_TRUE(run.overflowed);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_LE(run.output.size(), 4096u);
}

TEST_F(ExtractorTest, TheCancelFlagEndsARun) {
    const fs::path program = standIn("time.sleep(60)\n");
    std::atomic<bool> cancel{false};
    ExtractorCall call;
    call.cancel = &cancel;
    // The flag is set 300 ms in; the run reports it as timedOut and returns long before the 60 s
    // sleep would end.
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const ExtractorRun run = RunExtractorProgram(program.string(), call);
    canceller.join();
    EXPECT_TRUE(run.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(ExtractorTest, TheVersionLosesItsLineEnd) {
    // A trailing "\r\n" is stripped; a failing exit or a missing program gives "".
    EXPECT_EQ(extractorVersion(standIn("sys.stdout.write('2024.08.06\\r\\n')\n").string()), "2024.08.06");
    EXPECT_EQ(extractorVersion(standIn("sys.exit(1)\n").string()), "");
    EXPECT_EQ(extractorVersion((dir_ / "missing").string()), "");
}

TEST_F(ExtractorTest, TheFirstExecutableCandidateWins) {
    fs::create_directories(dir_ / "data" / "Lirevo");
    fs::create_directories(dir_ / "prog" / "lib");
    fs::create_directories(dir_ / "bin");
    const auto make = [](const fs::path& path, bool executable) {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    };
    // PATH entries are split on ':': the relative "bin" and the empty entry are left out, and the
    // trailing slash of "<dir>/bin/" is not doubled.
    ExtractorPlaces places{(dir_ / "data" / "Lirevo" / "yt-dlp").string(), (dir_ / "prog").string(),
                           "bin:" + (dir_ / "bin").string() + "/::/usr/bin"};
    // Order: the user copy, programFolder/lib, programFolder, then each usable PATH entry.
    EXPECT_EQ(extractorCandidates(places),
              (std::vector<std::string>{places.userCopy, places.programFolder + "/lib/yt-dlp",
                                        places.programFolder + "/yt-dlp", (dir_ / "bin" / "yt-dlp").string(),
                                        "/usr/bin/yt-dlp"}));
    make(dir_ / "bin" / "yt-dlp", true);
    make(dir_ / "prog" / "yt-dlp", false);  // not executable: passed over
    // prog/yt-dlp comes earlier but is not executable, so bin/yt-dlp is the first that can run.
    EXPECT_EQ(findExtractor(places), (dir_ / "bin" / "yt-dlp").string());
    make(dir_ / "prog" / "lib" / "yt-dlp", true);
    EXPECT_EQ(findExtractor(places), places.programFolder + "/lib/yt-dlp");
    fs::create_directories(places.userCopy);  // a folder by that name is not a program
    EXPECT_EQ(findExtractor(places), places.programFolder + "/lib/yt-dlp");
}

TEST(Extractor, CommandCharactersAreStripped) {
    // Each of " % & < > ^ | is removed, while an ordinary id passes unchanged.
    EXPECT_EQ(StripCommandChars("a\"b%c&d<e>f^g|h"), "abcdefgh");
    EXPECT_EQ(StripCommandChars("dQw4w9WgXcQ"), "dQw4w9WgXcQ");
}

}  // namespace
}  // namespace lirevo::youtube
