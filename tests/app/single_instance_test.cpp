#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

namespace lirevo {
namespace {

namespace fs = std::filesystem;

TEST(HandOver, MessagesForAStart) {
    EXPECT_EQ(handOverMessagesFor({}), (std::vector<HandOverMessage>{{HandOverCode::Activate, ""}}));
    EXPECT_EQ(handOverMessagesFor({"/a.mp3", "/b.mp3"}),
              (std::vector<HandOverMessage>{{HandOverCode::FirstFile, "/a.mp3"},
                                            {HandOverCode::FurtherFile, "/b.mp3"}}));
}

TEST(HandOver, HeaderAndPathValidation) {
    auto header = [](std::uint32_t code, std::uint32_t length) {
        std::string h(8, '\0');
        std::memcpy(h.data(), &code, 4);
        std::memcpy(h.data() + 4, &length, 4);
        return h;
    };
    struct HeaderCase {
        const char* what;
        std::string bytes;
        bool ok;
    } headers[] = {
        {"first file", header(1, 10), true},
        {"further file", header(2, kMaxHandOverPath), true},
        {"path too long", header(2, kMaxHandOverPath + 1), false},
        {"empty path", header(1, 0), false},
        {"activate", header(3, 0), true},
        {"activate with data", header(3, 4), false},
        {"unknown code", header(4, 4), false},
        {"short header", std::string(7, '\0'), false},
    };
    for (const auto& c : headers) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeHandOverHeader(c.bytes).has_value(), c.ok);
    }
    const std::string encoded = encodeHandOver({HandOverCode::FurtherFile, "/x"});
    ASSERT_EQ(encoded.size(), 10u);
    EXPECT_EQ(decodeHandOverHeader(encoded.substr(0, 8))->length, 2u);

    struct PathCase {
        std::string path;
        bool ok;
    } paths[] = {
        {"/home/u/music/a.mp3", true},
        {"relative/a.mp3", false},
        {"", false},
        {std::string("/a\0b", 4), false},
        {"/a\nb", false},
        {"/bad\xFF", false},
        {"/caf\xC3\xA9.flac", true},
        {"/" + std::string(kMaxHandOverPath, 'a'), false},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isAcceptableHandOverPath(c.path), c.ok);
    }
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lirevo-si-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsMessagesToTheFirst) {
    SingleInstance first(dir_.string());
    ASSERT_TRUE(first.acquire());

    SingleInstance second(dir_.string());
    EXPECT_FALSE(second.acquire()) << "the lock is held";
    EXPECT_FALSE(second.handOver(handOverMessagesFor({"/a.mp3"}))) << "nobody listens yet: start normally";

    std::mutex lock;
    std::vector<HandOverMessage> received;
    ASSERT_TRUE(first.listen([&](const HandOverMessage& m) {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(m);
        return true;
    }));
    struct stat st {};
    ASSERT_EQ(::stat(first.socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is private";

    const auto messages = handOverMessagesFor({"/music/a.mp3", "/music/b.mp3"});
    EXPECT_TRUE(second.handOver(messages));
    EXPECT_TRUE(second.handOver(handOverMessagesFor({})));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(received, (std::vector<HandOverMessage>{{HandOverCode::FirstFile, "/music/a.mp3"},
                                                      {HandOverCode::FurtherFile, "/music/b.mp3"},
                                                      {HandOverCode::Activate, ""}}));
}

TEST_F(SingleInstanceTest, MalformedMessagesAreRefusedAndTheListenerKeepsServing) {
    SingleInstance first(dir_.string());
    ASSERT_TRUE(first.acquire());
    int handled = 0;
    ASSERT_TRUE(first.listen([&](const HandOverMessage&) {
        ++handled;
        return true;
    }));

    auto sendRaw = [&](const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, first.socketPath().c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        char ack = 42;
        const ssize_t n = ::read(fd, &ack, 1);
        ::close(fd);
        return n == 1 ? ack : -1;
    };
    EXPECT_EQ(sendRaw(encodeHandOver({HandOverCode::FirstFile, "relative.mp3"})), 0);
    EXPECT_EQ(sendRaw(encodeHandOver({HandOverCode::FirstFile, std::string("/a\0b", 4)})), 0);
    std::string unknown = encodeHandOver({HandOverCode::Activate, ""});
    unknown[0] = 9;
    EXPECT_EQ(sendRaw(unknown), 0);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(sendRaw(encodeHandOver({HandOverCode::FirstFile, "/ok.mp3"})), 1);
    EXPECT_EQ(handled, 1);
}

TEST_F(SingleInstanceTest, ALockLeftByAPlayerThatIsGoneIsTakenOver) {
    {
        SingleInstance gone(dir_.string());
        ASSERT_TRUE(gone.acquire());
        ASSERT_TRUE(gone.listen([](const HandOverMessage&) { return true; }));
    }
    SingleInstance next(dir_.string());
    EXPECT_TRUE(next.acquire());
    EXPECT_TRUE(next.listen([](const HandOverMessage&) { return true; }));
}

}  // namespace
}  // namespace lirevo
