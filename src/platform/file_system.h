// Files as the host offers them: opened read-only by host path, read in large pieces, set back
// to their start where the host allows it, and the directory listings that the case-insensitive
// name lookup needs. Two implementations: the POSIX one and an in-memory one for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dayring {

// Why the host refused an open or a read.
enum class FileError {
    None,
    NoSuchFile,       // the last component does not exist
    NoSuchDirectory,  // a directory on the way does not exist or is not a directory
    IsDirectory,      // the name is a directory
    AccessDenied,
    TooManyFiles,  // no handle left
    NameTooLong,
    IoError,
    Interrupted,  // given up at interrupt_reads
    Other,
};

struct OpenedFile {
    int handle = -1;
    FileError error = FileError::None;
    // A character device (a terminal, /dev/null): the end-of-file byte 1Ah has no meaning on it.
    bool character_device = false;
    // False for pipes, FIFOs and terminals, whose reading position cannot be set back.
    bool seekable = true;
    // A pipe, FIFO, socket or terminal, whose reads wait for bytes not yet written: the
    // descriptor a poll watches to learn that a read will not wait; -1 for files whose reads
    // never wait.
    int wait_descriptor = -1;
    // A regular file: read_at reads it at any byte, and a read delivers all that was asked for
    // but at the end.
    bool readable_at_offsets = false;
};

// Which file a name led to, whatever the name: two names of one file give the same identity.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct ReadResult {
    size_t count = 0;  // bytes delivered; 0 with no error is the end of the file
    FileError error = FileError::None;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // The current directory as an absolute path, or empty when the host cannot tell it.
    virtual std::string current_directory() = 0;
    // Whether the directory entry named by path exists, whatever its kind.
    virtual bool entry_exists(const std::string& path) = 0;
    // The names in a directory, "." and ".." left out; empty when it cannot be listed.
    // Throws std::bad_alloc when the host has no storage for the listing.
    virtual std::vector<std::string> list_directory(const std::string& path) = 0;

    // Opens for reading only; a directory is refused with IsDirectory.
    virtual OpenedFile open_read(const std::string& path) = 0;
    // Reads up to size bytes; a short count is not the end, only 0 is.
    virtual ReadResult read(int handle, char* bytes, size_t size) = 0;
    // Sets the reading position to the first byte; false when the file cannot be seeked.
    virtual bool seek_to_start(int handle) = 0;
    // Reads up to size bytes from the byte at offset, leaving the reading position where it is,
    // on a file opened as readable_at_offsets (else refused with Other); several threads may
    // read one file so at once.
    virtual ReadResult read_at(int /*handle*/, uint64_t /*offset*/, char* /*bytes*/,
                               size_t /*size*/) {
        return {0, FileError::Other};
    }
    virtual void close(int handle) = 0;

    // Every file opened for reading so far, closed ones too: the run's inputs, which nothing
    // the program writes may replace. A host that cannot tell files apart gives none.
    virtual std::vector<FileIdentity> opened_files() const { return {}; }

    // Another thread's way to stop a thread that reads: a read waiting for bytes that may never
    // come (a pipe nobody writes to) gives up with Interrupted, and so does every read begun
    // before resume_reads.
    virtual void interrupt_reads() = 0;
    virtual void resume_reads() = 0;
};

// Throws std::system_error when the host has no descriptor for the signal that interrupts reads.
std::unique_ptr<FileSystem> make_posix_file_system();

}  // namespace dayring
