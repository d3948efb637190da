// Reading lines over arbitrary bytes: the lines, the end tests and the errors are those of the
// line rules (CR LF or a bare CR ends a line, NUL vanishes, 1Ah ends the file unless the file is
// a character device, a line above 32766 bytes is refused) and do not depend on how the host
// hands the bytes over: pieces of random size, one byte per read, 512, or everything at once,
// from a seekable file or from a pipe whose rewind is a replay. Each input takes one of these
// ways, so an execution costs one read of the file besides the model's.
//
// Input: one byte of flags (bit 0 a pipe, bit 1 a character device, bits 2 and 3 the way the
// host hands the bytes over), four bytes seeding the random pieces, then the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/memory/memory_file_system.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace {

using dayring::FileError;
using dayring::FileSystem;
using dayring::MemoryFileOptions;
using dayring::MemoryFileSystem;

// Hands each read a random number of bytes (at least one), as a slow pipe or a network file
// would.
class RandomPieces final : public FileSystem {
  public:
    RandomPieces(MemoryFileSystem& inner, uint32_t seed) : inner_(inner), state_(seed | 1) {}

    std::string current_directory() override { return inner_.current_directory(); }
    bool entry_exists(const std::string& path) override { return inner_.entry_exists(path); }
    std::vector<std::string> list_directory(const std::string& path) override {
        return inner_.list_directory(path);
    }
    dayring::OpenedFile open_read(const std::string& path) override {
        return inner_.open_read(path);
    }
    dayring::ReadResult read(int handle, char* bytes, size_t size) override {
        // xorshift32: pieces of 1 to 1024 bytes, now and then a large one.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        const size_t piece = (state_ & 0x100) != 0 ? 1 + (state_ % 1024) : 1 + (state_ % 7);
        return inner_.read(handle, bytes, std::min(size, piece));
    }
    bool seek_to_start(int handle) override { return inner_.seek_to_start(handle); }
    void close(int handle) override { inner_.close(handle); }
    void interrupt_reads() override { inner_.interrupt_reads(); }
    void resume_reads() override { inner_.resume_reads(); }

  private:
    MemoryFileSystem& inner_;
    uint32_t state_;
};

// What a reader sees, as one transcript: each line, each end test, the error that stopped it.
struct Transcript {
    std::string text;
    void line(std::string_view bytes) {
        text += "L" + std::to_string(bytes.size()) + ":";
        text.append(bytes);
    }
    void end_test(int16_t flag) { text += flag != 0 ? "E" : "M"; }
    void error(uint16_t number) { text += "X" + std::to_string(number); }
};

// The log's protocol: a priming line, the rewind, then lines until the end test says so, and
// one read too many.
Transcript read_through(FileSystem& file_system) {
    Transcript transcript;
    dayring::TextFiles files(file_system);
    try {
        files.open_input(dayring::Text("LOG"), 1);
        transcript.line(files.read_line(1).view());
        files.rewind_input(1);
        for (;;) {
            transcript.line(files.read_line(1).view());
            const int16_t end = files.at_end(1);
            transcript.end_test(end);
            if (end != 0) break;
        }
        files.read_line(1);
        std::abort();  // a read past the end must be refused
    } catch (const dayring::RunError& error) {
        transcript.error(error.number);
    }
    return transcript;
}

// The line rules, byte by byte, with nothing buffered.
class ReferenceReader {
  public:
    ReferenceReader(std::string_view bytes, bool raw) : bytes_(bytes) {
        end_ = raw ? bytes.size() : std::min(bytes.size(), bytes.find('\x1A'));
    }
    bool at_end() const { return at_ >= end_; }
    void rewind() { at_ = 0; }
    // The line, or the error number.
    bool read_line(std::string& line, uint16_t& error) {
        line.clear();
        if (at_end()) {
            error = 62;
            return false;
        }
        char last = '\0';
        while (at_ < end_) {
            const char c = bytes_[at_++];
            if (c == '\0') continue;
            if (c == '\r' && last != '\n') {
                if (at_ < end_ && bytes_[at_] == '\n') ++at_;
                return true;
            }
            line += c;
            last = c;
            if (line.size() > 32766) {
                error = 5;
                return false;
            }
        }
        return true;
    }

  private:
    std::string_view bytes_;
    size_t end_ = 0;
    size_t at_ = 0;
};

Transcript reference(std::string_view bytes, bool raw) {
    Transcript transcript;
    ReferenceReader reader(bytes, raw);
    std::string line;
    uint16_t error = 0;
    if (!reader.read_line(line, error)) {
        transcript.error(error);
        return transcript;
    }
    transcript.line(line);
    reader.rewind();
    for (;;) {
        if (!reader.read_line(line, error)) {
            transcript.error(error);
            return transcript;
        }
        transcript.line(line);
        transcript.end_test(reader.at_end() ? -1 : 0);
        if (reader.at_end()) break;
    }
    transcript.error(62);
    return transcript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool pipe = (data[0] & 1) != 0;
    const bool device = (data[0] & 2) != 0;
    // 0 stands for the random pieces; then one byte per read, 512 and everything at once.
    constexpr size_t Pieces[] = {0, 1, 512, 0};
    const unsigned way = (data[0] >> 2) & 3;
    uint32_t seed;
    std::memcpy(&seed, data + 1, sizeof seed);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 5, size - 5);

    const Transcript expected = reference(bytes, device);
    MemoryFileSystem file_system;
    MemoryFileOptions options;
    options.seekable = !pipe;
    options.character_device = device;
    options.piece = Pieces[way];
    file_system.add_file("/LOG", std::string(bytes), options);
    Transcript got;
    if (way == 0) {
        RandomPieces random(file_system, seed);
        got = read_through(random);
    } else {
        got = read_through(file_system);
    }
    if (got.text != expected.text) std::abort();
    if (file_system.open_handles() != 0) std::abort();
    return 0;
}
