// Following growing logs as tail -F does: after the end, wait on inotify for the files'
// directories to change, read what was added, and start again on a file that was rotated away
// (a new file at its name) or truncated. The wait also ends when standard output's reader has
// gone, so that a follow into a closed pipe ends quietly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/byte_source.h"

namespace dayring::posix {

class FollowedFile;

class FileWatch {
  public:
    FileWatch();
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Opens a file to be followed, owned by the watch; null and error set when it cannot be
    // opened.
    ByteSource* follow(const std::string& path, std::string& error);
    bool empty() const { return files_.empty(); }
    // Blocks until something changed in a followed file's directory; then marks the files that
    // were rotated or truncated, or until timeout_ms have passed (-1: no limit). False when the
    // output's reader has gone (or inotify failed).
    bool wait(int output_fd, int timeout_ms = -1);

  private:
    int fd_ = -1;
    std::vector<std::unique_ptr<FollowedFile>> files_;
};

}  // namespace dayring::posix
