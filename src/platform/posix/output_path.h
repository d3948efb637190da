// Where a file the program writes may go. Before a path is replaced, what it names is looked
// at: a symbolic link is followed to its target, which is then what is replaced; nothing there
// or a regular file may be written; one of the run's inputs (the same file, by device and
// inode, under whatever name), the file behind a standard stream, a device, a folder or a FIFO
// is refused. A frame stream may ask
// for a FIFO to be written in place, since feeding one is its purpose.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/file_system.h"

namespace dayring {

struct OutputPath {
    // The path to write: the link's target when the path was a symbolic link.
    std::string target;
    // A FIFO, written as it is instead of replaced (only when asked for).
    bool in_place = false;
    // Why the path may not be written; the rest means nothing then.
    std::optional<std::string> refusal;
};

enum class FifoOutput { Refused, InPlace };

// Why a file may not be written because it is behind one of the run's standard streams:
// standard input when it is a regular file or a pipe (keys are read from it), standard output
// and error when they are regular files (the report and the notes go there); nothing for any
// other file (a device is refused as a device).
std::optional<std::string> standard_stream_refusal(const FileIdentity& identity);

// Which file a path names now (links followed); nullopt when there is none to read.
std::optional<FileIdentity> file_identity(const std::string& path);

OutputPath check_output_path(const std::string& path, std::span<const FileIdentity> inputs,
                             FifoOutput fifo = FifoOutput::Refused);

}  // namespace dayring
