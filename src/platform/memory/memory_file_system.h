// A file system in memory, for tests: files and directories by absolute path, pipe-like files
// that deliver in small pieces and cannot be seeked, and injected faults (an open refused, a
// read refused after so many bytes, no handle left).
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/file_system.h"

namespace dayring {

struct MemoryFileOptions {
    bool seekable = true;
    bool character_device = false;
    // Most bytes one read delivers (0: as many as asked for), as a pipe gives a piece at a time.
    size_t piece = 0;
    // A read that would deliver the byte at this offset is refused with read_error.
    size_t fail_read_at = static_cast<size_t>(-1);
    FileError read_error = FileError::IoError;
    // A read that would deliver the byte at this offset waits, as on a pipe whose writer has
    // gone quiet, until reads are interrupted.
    size_t wait_at = static_cast<size_t>(-1);
    // Opening the file is refused with this error.
    FileError open_error = FileError::None;
};

class MemoryFileSystem final : public FileSystem {
  public:
    // Paths are absolute ("/logs/pc.log"); the directories on the way come into being.
    void add_file(const std::string& path, std::string bytes, MemoryFileOptions options = {});
    void add_directory(const std::string& path);

    std::string current = "/";   // the current directory; empty: the host cannot tell it
    int handle_limit = 16;       // opens beyond this many at once give TooManyFiles
    bool listing_fails = false;  // listing a folder finds no storage (std::bad_alloc)

    int open_handles() const { return static_cast<int>(open_.size()); }
    int reads() const { return reads_; }  // read calls so far, read_at's too
    size_t largest_read() const { return largest_read_; }
    // Read calls (read_at's too) made on another thread than the one that made the file system.
    int reads_on_other_threads() const { return reads_on_other_threads_; }
    // Returns once a read waits at a file's wait_at offset.
    void wait_for_a_waiting_read();

    std::string current_directory() override { return current; }
    bool entry_exists(const std::string& path) override;
    std::vector<std::string> list_directory(const std::string& path) override;
    OpenedFile open_read(const std::string& path) override;
    ReadResult read(int handle, char* bytes, size_t size) override;
    // For a seekable file that delivers all that is asked (no piece, no wait); from any thread.
    ReadResult read_at(int handle, uint64_t offset, char* bytes, size_t size) override;
    bool seek_to_start(int handle) override;
    void close(int handle) override;
    void interrupt_reads() override;
    void resume_reads() override;

  private:
    struct Node {
        bool directory = false;
        std::string bytes;
        MemoryFileOptions options;
    };
    struct OpenFile {
        const Node* node;
        size_t position = 0;
    };

    // The path with "." and ".." resolved and no trailing "/"; NoSuchDirectory when a component
    // on the way is missing or not a directory. The last component need not exist.
    struct Resolved {
        std::string path;
        FileError error = FileError::None;
    };
    Resolved resolve(const std::string& path) const;
    const Node* find(const std::string& path) const;
    void note_read(size_t size);

    std::map<std::string, Node> nodes_{{"/", Node{true, {}, {}}}};
    std::map<int, OpenFile> open_;
    int next_handle_ = 3;
    std::atomic<int> reads_ = 0;
    std::atomic<size_t> largest_read_ = 0;
    const std::thread::id owner_ = std::this_thread::get_id();
    std::atomic<int> reads_on_other_threads_ = 0;

    // Reads may come from another thread than the test's: the waiting and its end are shared.
    std::mutex waits_mutex_;
    std::condition_variable waits_changed_;
    bool interrupted_ = false;
    bool read_waits_ = false;
};

}  // namespace dayring
