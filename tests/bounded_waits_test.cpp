// The real program where something outside it never answers: an X server that takes the
// connection and stays silent, a frame-stream FIFO nobody reads. Each counts as what is not
// there, and the run goes on to its end.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "program_runner.h"

namespace dayring::testing {
namespace {

const std::string Config = "RADIUS 100\r\n";
const std::string TwoDays = "12/01/26 00:00 a\r\n12/02/26 00:00 b\r\n";

// A local X display whose socket accepts connections (the kernel's backlog does) and never says
// a word; the display's name, such as ":917".
class SilentXServer {
  public:
    SilentXServer() {
        for (int number = 900 + ::getpid() % 50; number < 1000 && fd_ < 0; ++number) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::string path =
                std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.data(), path.size());
            const auto length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                ::listen(fd, 16) == 0) {
                fd_ = fd;
                name_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentXServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    const std::string& name() const { return name_; }

  private:
    int fd_ = -1;
    std::string name_;
};

TEST(SilentDisplay, AnXServerThatNeverAnswersCountsAsNoDisplay) {
    SilentXServer server;
    ASSERT_FALSE(server.name().empty());
    TempFolder folder;
    folder.write("day.ini", Config);
    folder.write("pc.log", TwoDays);
    // Chosen by the program: no window, and with redirected streams nothing at all.
    const auto chosen = run_program(
        {.arguments = {"pc.log", "day.ini"},
         .folder = folder.path(),
         .environment = {
             {"DISPLAY", server.name()}, {"WAYLAND_DISPLAY", ""}, {"DAYRING_DISPLAY", ""}}});
    EXPECT_EQ(chosen.signal, 0);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_NE(chosen.errors.find("nothing will be shown"), std::string::npos) << chosen.errors;
    // Asked for by name: the display cannot be opened, said on standard error.
    const auto named = run_program(
        {.arguments = {"pc.log", "day.ini"},
         .folder = folder.path(),
         .environment = {
             {"DISPLAY", server.name()}, {"WAYLAND_DISPLAY", ""}, {"DAYRING_DISPLAY", "window"}}});
    EXPECT_EQ(named.signal, 0);
    EXPECT_EQ(named.status, 255);
    EXPECT_NE(named.errors.find("cannot open the display: the display server took the connection"),
              std::string::npos)
        << named.errors;
}

TEST(FrameStreamFifo, WithoutAReaderTheRunGoesOnWithoutFrames) {
    TempFolder folder;
    folder.write("day.ini", Config);
    folder.write("pc.log", TwoDays);
    const auto fifo = folder.path() / "frames.ppm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto run = run_program({.arguments = {"pc.log", "day.ini"},
                                  .keys = "xx",
                                  .folder = folder.path(),
                                  .environment = {{"DAYRING_FRAMES", fifo.string()}}});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    const std::string line = "dayring: frame stream " + fifo.string() +
                             " has no reader; frames are left out until one comes\n";
    EXPECT_EQ(run.errors, line);
}

}  // namespace
}  // namespace dayring::testing
