// Logs as the host offers them to the companion: a named file or standard input, read in large
// pieces straight into the reader's block, with the modification time year-less formats date
// their records by and the size progress is shown against.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/byte_source.h"
#include "platform/file_system.h"

namespace dayring::posix {

struct OpenedSource {
    std::unique_ptr<ByteSource> source;
    std::string error;  // why it could not be opened, in words
};

// "-" is standard input.
OpenedSource open_log_source(const std::string& path);

// The file a log's name stands for (through links; "-" is standard input), by device and inode;
// nullopt when there is none.
std::optional<FileIdentity> log_identity(const std::string& path);

// The present, seconds since 1970.
int64_t present_time();

}  // namespace dayring::posix
