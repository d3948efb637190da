#include "platform/logs/pipe_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace dayring::posix {
namespace {

// Bytes that differ from place to place, so that a page written twice or read out of order shows.
std::string numbered_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t k = 0; k < size; k += 8) {
        const uint64_t place = k * 2654435761u + 1;
        std::memcpy(bytes.data() + k, &place, std::min<size_t>(8, size - k));
    }
    return bytes;
}

// Reads from fd until its end, or until `limit` bytes.
std::string read_all(int fd, size_t limit = SIZE_MAX) {
    std::string bytes;
    std::vector<char> part(256 * 1024);
    while (bytes.size() < limit) {
        const ssize_t count = ::read(fd, part.data(), std::min(part.size(), limit - bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        bytes.append(part.data(), static_cast<size_t>(count));
    }
    return bytes;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

class PipeOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(pipe_.read, 0);
        output_ = PipeOutput::open(pipe_.write);
        if (!output_) GTEST_SKIP() << "this host hands no fresh large pages to a pipe";
    }
    Pipe pipe_;
    std::unique_ptr<PipeOutput> output_;
};

// Small writes go as plain writes, large ones as handed pages, and a write larger than the
// buffer spans several fresh buffers: the reader gets every byte, in order, whatever the mix.
TEST_F(PipeOutputTest, ReaderGetsTheBytesInOrderWhateverTheWriteSizes) {
    const std::vector<size_t> sizes = {
        1,    100,         64 * 1024 - 1, 64 * 1024, 300001, 2 * 1048576, 5 * 1048576 + 17,
        4096, 1048576 - 3, 3 * 1048576,
    };
    size_t total = 0;
    for (const size_t size : sizes) total += size;
    const std::string bytes = numbered_bytes(total);
    std::thread writer([&] {
        size_t at = 0;
        for (const size_t size : sizes) {
            EXPECT_TRUE(output_->write(bytes.data() + at, size)) << std::strerror(errno);
            at += size;
        }
        output_.reset();
        pipe_.close_write();
    });
    const std::string read = read_all(pipe_.read);
    writer.join();
    ASSERT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read == bytes);
}

// A reader may move the pages on unread, into another pipe, and read them long after the writer
// has written far past them: they still hold what was written, not what came later.
TEST_F(PipeOutputTest, PagesMovedOnUnreadKeepTheirBytes) {
    constexpr size_t Parked = 512 * 1024;
    constexpr size_t Total = 12 * 1048576;
    const std::string bytes = numbered_bytes(Total);
    Pipe parking;
    ASSERT_GE(parking.read, 0);
    ASSERT_GE(::fcntl(parking.write, F_SETPIPE_SZ, 1048576), static_cast<int>(Parked));
    std::thread writer([&] {
        for (size_t at = 0; at < Total; at += 1048576)
            EXPECT_TRUE(output_->write(bytes.data() + at, 1048576)) << std::strerror(errno);
        output_.reset();
        pipe_.close_write();
    });
    size_t moved = 0;
    while (moved < Parked) {
        const ssize_t count =
            ::splice(pipe_.read, nullptr, parking.write, nullptr, Parked - moved, SPLICE_F_MOVE);
        if (count < 0 && errno == EINTR) continue;
        ASSERT_GT(count, 0) << std::strerror(errno);
        moved += static_cast<size_t>(count);
    }
    // The rest is read as it comes, many buffers' worth past the parked pages.
    const std::string rest = read_all(pipe_.read);
    writer.join();
    EXPECT_TRUE(rest == bytes.substr(Parked));
    parking.close_write();
    const std::string parked = read_all(parking.read);
    ASSERT_EQ(parked.size(), Parked);
    EXPECT_TRUE(parked == bytes.substr(0, Parked));
}

TEST_F(PipeOutputTest, WriteToAPipeWithoutReaderFailsWithBrokenPipe) {
    const auto before = ::signal(SIGPIPE, SIG_IGN);
    pipe_.close_read();
    const std::string bytes = numbered_bytes(1048576);
    errno = 0;
    EXPECT_FALSE(output_->write(bytes.data(), bytes.size()));
    EXPECT_EQ(errno, EPIPE);
    ::signal(SIGPIPE, before);
}

TEST(PipeOutput, IsNotForADescriptorThatIsNoPipe) {
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PipeOutput::open(fd), nullptr);
    ::close(fd);
}

}  // namespace
}  // namespace dayring::posix
