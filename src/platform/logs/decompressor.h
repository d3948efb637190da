// Compressed logs, recognised by their first bytes (not their name): gzip, bzip2, xz, zstd and
// lz4, read through zlib, libbz2, liblzma, libzstd and liblz4 one block at a time. Streams that
// follow each other (gzip members, zstd frames, ...) are read as one; a stream cut short, or
// bytes after the last that are no stream, deliver what there was and then fail, naming why.
#pragma once

#include <memory>
#include <string>

#include "platform/byte_source.h"

namespace dayring::posix {

// The source itself when its bytes are not compressed; compression names the kind found
// ("" for none).
std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> raw,
                                          std::string& compression);

}  // namespace dayring::posix
