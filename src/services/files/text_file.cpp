#include "services/files/text_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "services/files/text_file_scan.h"
#include "services/text/run_error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dayring {

namespace {

constexpr unsigned char CarriageReturn = 0x0D;
constexpr unsigned char LineFeed = 0x0A;
constexpr unsigned char EndOfFile = 0x1A;
constexpr std::align_val_t BufferAlignment{64};
// A file that cannot be seeked keeps at most this much for its replay; the log's priming read
// needs one line, so only a file read far without a rewind ever reaches it.
constexpr size_t ReplayLimit = 16 * 1024 * 1024;

struct DeviceName {
    const char* name;
    ErrorNumber refusal;
};
// The devices cannot be read on this host: the printers and the screen are write-only, the
// keyboard and the serial ports are not offered as files, and the pipe device is gone.
constexpr DeviceName DeviceNames[] = {
    {"KYBD", ErrorNumber::DeviceUnavailable}, {"SCRN", ErrorNumber::BadFileMode},
    {"CONS", ErrorNumber::BadFileMode},       {"COM1", ErrorNumber::DeviceUnavailable},
    {"COM2", ErrorNumber::DeviceUnavailable}, {"LPT1", ErrorNumber::BadFileMode},
    {"LPT2", ErrorNumber::BadFileMode},       {"LPT3", ErrorNumber::BadFileMode},
    {"PIPE", ErrorNumber::FeatureRemoved},
};

struct FileRefusal {
    FileError file_error;
    ErrorNumber error;
};
constexpr FileRefusal FileRefusals[] = {
    {FileError::NoSuchFile, ErrorNumber::FileNotFound},
    {FileError::NoSuchDirectory, ErrorNumber::PathNotFound},
    {FileError::IsDirectory, ErrorNumber::PathFileAccessError},
    {FileError::AccessDenied, ErrorNumber::PathFileAccessError},
    {FileError::TooManyFiles, ErrorNumber::TooManyFiles},
    {FileError::NameTooLong, ErrorNumber::BadFileName},
    {FileError::IoError, ErrorNumber::DeviceIoError},
};

ErrorNumber open_refusal(FileError file_error) {
    for (const auto& refusal : FileRefusals)
        if (refusal.file_error == file_error) return refusal.error;
    return ErrorNumber::FileNotFound;
}

// A name of at least five bytes whose fifth is ":" and whose first four, upper-cased, name a
// device.
const DeviceName* device_of(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return nullptr;
    for (const auto& device : DeviceNames) {
        bool same = true;
        for (size_t i = 0; i < 4; ++i)
            same = same && upper_case_byte(static_cast<unsigned char>(name[i])) ==
                               static_cast<unsigned char>(device.name[i]);
        if (same) return &device;
    }
    return nullptr;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The first byte in [from, to) that interrupts a line: CR, NUL, and 1Ah unless the channel is
// raw. Sixteen bytes at a time where the machine allows it.
const char* find_line_break(const char* from, const char* to, bool raw) {
    const char third = raw ? '\0' : static_cast<char>(EndOfFile);
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CarriageReturn));
    const __m128i nul = _mm_setzero_si128();
    const __m128i eof = _mm_set1_epi8(third);
    while (to - from >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, nul)),
                         _mm_cmpeq_epi8(block, eof));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return from + __builtin_ctz(static_cast<unsigned>(mask));
        from += 16;
    }
#endif
    for (; from < to; ++from) {
        const char c = *from;
        if (c == static_cast<char>(CarriageReturn) || c == '\0' || c == third) return from;
    }
    return to;
}

// Past a run of NULs (a preallocated or cut-off file's tail can hold gigabytes of them), eight
// bytes at a time.
const char* skip_nuls(const char* from, const char* to) {
    uint64_t word;
    while (to - from >= 8 && (std::memcpy(&word, from, sizeof word), word == 0)) from += 8;
    while (from < to && *from == '\0') ++from;
    return from;
}

}  // namespace

InputChannel::~InputChannel() {
    if (buffer != nullptr && !in_memory) ::operator delete(buffer, BufferAlignment);
}

bool TextFiles::is_open(int16_t number) const noexcept { return channel(number) != nullptr; }

const InputChannel* TextFiles::channel(int16_t number) const noexcept {
    if (number < 1 || number > LastChannel) return nullptr;
    return channels_[number].get();
}

InputChannel& TextFiles::open_channel(int16_t number, Here where) {
    if (number < 1 || number > LastChannel || !channels_[number])
        raise_error(ErrorNumber::BadFileNameOrNumber, where);
    return *channels_[number];
}

// The name as a host path: blanks and NULs at its end dropped, "\" and "/" both separators, a
// relative name taken from the current directory, and each component found exactly or else
// among the directory's entries without regard to ASCII case (the byte-wise smallest of several).
// A component found neither way stays as written, and opening then tells what is missing.
std::string TextFiles::host_path_of(std::string_view name, Here where) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    if (name.find('\0') != std::string_view::npos) raise_error(ErrorNumber::BadFileName, where);

    std::string path;  // without a trailing "/"; the root is the empty path
    if (name.empty() || !is_separator(name.front())) {
        path = file_system_.current_directory();
        if (path.empty()) raise_error(ErrorNumber::DeviceUnavailable, where);
        if (path.back() == '/') path.pop_back();
    }
    size_t start = 0;
    while (start < name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view component = name.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;

        try {
            std::string candidate = path + "/" + std::string(component);
            if (!file_system_.entry_exists(candidate)) {
                const auto names = file_system_.list_directory(path.empty() ? "/" : path);
                const std::string* best = nullptr;
                for (const auto& entry : names)
                    if (same_ignoring_case(entry, component) && (best == nullptr || entry < *best))
                        best = &entry;
                if (best != nullptr) candidate = path + "/" + *best;
            }
            path = std::move(candidate);
        } catch (const std::bad_alloc&) {
            // A folder's names that cannot be held: the storage ran out, nothing is missing.
            raise_error(ErrorNumber::OutOfMemory, where);
        }
    }
    return path.empty() ? "/" : path;
}

void TextFiles::open_input(const Text& name, int16_t number, Here where) {
    if (number < 0 || number > LastChannel) raise_error(ErrorNumber::BadFileNameOrNumber, where);
    if (name.empty()) raise_error(ErrorNumber::BadFileNameOrNumber, where);
    const DeviceName* device = device_of(name.view());
    std::string path;
    if (device == nullptr) path = host_path_of(name.view(), where);
    if (number == 0) raise_error(ErrorNumber::BadFileNameOrNumber, where);
    if (channels_[number]) raise_error(ErrorNumber::FileAlreadyOpen, where);
    if (device != nullptr) raise_error(device->refusal, where);

    const OpenedFile file = file_system_.open_read(path);
    if (file.error != FileError::None) raise_error(open_refusal(file.error), where);
    std::unique_ptr<InputChannel> channel;
    try {
        channel = std::make_unique<InputChannel>();
        channel->capacity = file.seekable ? BufferSize : StreamBufferSize;
        channel->buffer = static_cast<char*>(::operator new(channel->capacity, BufferAlignment));
        channel->line.reserve(LongestLine);
        channel->full_path = std::move(path);
    } catch (const std::bad_alloc&) {
        file_system_.close(file.handle);
        raise_error(ErrorNumber::OutOfMemory, where);
    }
    channel->number = static_cast<uint8_t>(number);
    channel->handle = file.handle;
    channel->raw = file.character_device;
    channel->seekable = file.seekable;
    channel->wait_descriptor = file.wait_descriptor;
    channel->readable_at_offsets = file.readable_at_offsets;
    channel->recording = !file.seekable;
    channels_[number] = std::move(channel);
}

void TextFiles::open_at(int16_t number, const InputChannel& file, uint64_t offset, Here where) {
    if (number < 1 || number > LastChannel) raise_error(ErrorNumber::BadFileNameOrNumber, where);
    if (!file.readable_at_offsets) raise_error(ErrorNumber::BadFileMode, where);
    std::unique_ptr<InputChannel>& slot = channels_[number];
    // A channel opened so before is moved, its buffer kept.
    const bool again =
        slot && slot->positioned && slot->handle == file.handle && slot->capacity == file.capacity;
    if (slot && !again) raise_error(ErrorNumber::FileAlreadyOpen, where);
    if (!again) {
        std::unique_ptr<InputChannel> channel;
        try {
            channel = std::make_unique<InputChannel>();
            channel->capacity = file.capacity;
            channel->buffer =
                static_cast<char*>(::operator new(channel->capacity, BufferAlignment));
            channel->line.reserve(LongestLine);
            channel->full_path = file.full_path;
        } catch (const std::bad_alloc&) {
            raise_error(ErrorNumber::OutOfMemory, where);
        }
        channel->number = static_cast<uint8_t>(number);
        channel->handle = file.handle;
        channel->readable_at_offsets = true;
        channel->positioned = true;
        slot = std::move(channel);
    }
    InputChannel& opened = *slot;
    // Reading from the first byte fills the buffer a capacity at a time.
    const uint64_t within = offset % opened.capacity;
    opened.buffer_offset = offset - within;
    opened.count = 0;
    opened.next = 0;
    opened.data_available = true;
    if (within > 0) {
        if (!refill(opened, where) || opened.count < within) {
            opened.data_available = false;
            opened.next = opened.count;
            return;
        }
        opened.next = static_cast<size_t>(within);
    }
}

namespace {

// A refused read is an access error on a file; on a device, and for a failing disk, it is the
// device's I/O error.
[[noreturn]] void raise_read_refusal(const InputChannel& channel, FileError error, Here where) {
    raise_error(error == FileError::IoError || channel.raw ? ErrorNumber::DeviceIoError
                                                           : ErrorNumber::PathFileAccessError,
                where);
}

}  // namespace

// Fills the used-up buffer: from what a rewound unseekable file had delivered, else from the
// host. False when nothing came, which is the physical end of the file.
bool TextFiles::refill(InputChannel& channel, Here where) {
    channel.buffer_offset += channel.count;
    channel.next = 0;
    channel.count = 0;
    if (channel.in_memory) {
        // Bytes in memory have no more to give after the first filling.
        if (channel.after_bytes != FileError::None)
            raise_read_refusal(channel, channel.after_bytes, where);
        return false;
    }
    channel.count = replay(channel, channel.buffer, channel.capacity);
    if (channel.count > 0) return true;
    const ReadResult read = read_host(channel, channel.buffer, channel.capacity);
    if (read.error != FileError::None) raise_read_refusal(channel, read.error, where);
    channel.count = read.count;
    return read.count > 0;
}

// What a rewound file that cannot be seeked replays next, up to size bytes; 0 once it is all
// given.
size_t TextFiles::replay(InputChannel& channel, char* bytes, size_t size) {
    if (!channel.replaying) return 0;
    const size_t left = channel.delivered.size() - channel.replay_at;
    if (left > 0) {
        const size_t count = std::min(left, size);
        std::memcpy(bytes, channel.delivered.data() + channel.replay_at, count);
        channel.replay_at += count;
        return count;
    }
    // From here on the host delivers again and what was kept cannot be replayed a second
    // time; memory stays flat.
    channel.replaying = false;
    channel.replay_lost = true;
    std::string().swap(channel.delivered);
    return 0;
}

// One read of the host into bytes, told to the watch unless it was refused.
ReadResult TextFiles::read_host(InputChannel& channel, char* bytes, size_t size) {
    if (watch_ != nullptr && channel.wait_descriptor >= 0)
        watch_->before_read(channel.number, channel.wait_descriptor);
    const ReadResult read =
        channel.positioned
            ? file_system_.read_at(channel.handle, channel.buffer_offset, bytes, size)
            : file_system_.read(channel.handle, bytes, size);
    if (read.error != FileError::None) return read;
    if (channel.recording) {
        if (channel.delivered.size() + read.count > ReplayLimit) {
            channel.recording = false;
            channel.replay_lost = true;
            std::string().swap(channel.delivered);
        } else {
            channel.delivered.append(bytes, read.count);
        }
    }
    if (watch_ != nullptr) watch_->delivered(channel.number, {bytes, read.count});
    return read;
}

ReadResult TextFiles::read_bytes(int16_t number, std::span<char> bytes, Here where) {
    InputChannel& channel = open_channel(number, where);
    if (bytes.empty()) return {};
    if (channel.next < channel.count) {
        const size_t count = std::min(bytes.size(), channel.count - channel.next);
        std::memcpy(bytes.data(), channel.buffer + channel.next, count);
        channel.next += count;
        return {count, FileError::None};
    }
    if (channel.in_memory) return {0, channel.after_bytes};
    // The buffer stays used up where it ends: what comes next was never in it.
    channel.buffer_offset += channel.count;
    channel.next = 0;
    channel.count = 0;
    ReadResult read{replay(channel, bytes.data(), bytes.size()), FileError::None};
    if (read.count == 0) read = read_host(channel, bytes.data(), bytes.size());
    channel.buffer_offset += read.count;
    return read;
}

void TextFiles::open_bytes(int16_t number, std::string_view bytes, FileError after, Here where) {
    if (number < 1 || number > LastChannel) raise_error(ErrorNumber::BadFileNameOrNumber, where);
    std::unique_ptr<InputChannel>& slot = channels_[number];
    if (slot && !slot->in_memory) raise_error(ErrorNumber::FileAlreadyOpen, where);
    if (!slot) {
        try {
            slot = std::make_unique<InputChannel>();
            slot->line.reserve(LongestLine);
        } catch (const std::bad_alloc&) {
            raise_error(ErrorNumber::OutOfMemory, where);
        }
        slot->number = static_cast<uint8_t>(number);
        slot->in_memory = true;
        slot->seekable = false;
    }
    InputChannel& opened = *slot;
    // The bytes are only read: the buffer of a channel in memory is never written.
    opened.buffer = const_cast<char*>(bytes.data());
    opened.capacity = bytes.size();
    opened.count = bytes.size();
    opened.next = 0;
    opened.buffer_offset = 0;
    opened.data_available = true;
    opened.after_bytes = after;
}

// Whether a byte can be delivered, refilling when the buffer is used up. Meeting the end (the
// physical end or a 1Ah, which stays in place) clears the data-available flag.
inline bool TextFiles::byte_waiting(InputChannel& channel, Here where) {
    // The usual case, a byte in the buffer that is not 1Ah, without a call.
    if (channel.data_available && channel.next < channel.count &&
        (channel.raw || static_cast<unsigned char>(channel.buffer[channel.next]) != EndOfFile))
        return true;
    if (!channel.data_available) return false;
    if (channel.next == channel.count && !refill(channel, where)) {
        channel.data_available = false;
        return false;
    }
    if (!channel.raw && static_cast<unsigned char>(channel.buffer[channel.next]) == EndOfFile) {
        channel.data_available = false;
        return false;
    }
    return true;
}

Text TextFiles::read_line(int16_t number, Here where) {
    Text line;
    read_line(number, line, where);
    return line;
}

void TextFiles::read_line(int16_t number, Text& line, Here where) {
    line.assign(read_line_view(number, where), where);
}

// The usual line lies whole in the buffer and ends at a CR there: it is handed out in place.
std::string_view TextFiles::read_line_view(int16_t number, Here where) {
    InputChannel& channel = open_channel(number, where);
    if (!byte_waiting(channel, where)) raise_error(ErrorNumber::InputPastEndOfFile, where);
    const char* from = channel.buffer + channel.next;
    const char* to = channel.buffer + channel.count;
    const char* stop = find_line_break(from, to, channel.raw);
    if (stop == to || *stop != static_cast<char>(CarriageReturn) ||
        (stop != from && stop[-1] == static_cast<char>(LineFeed)))
        return assemble_line(channel, where);
    const auto length = static_cast<size_t>(stop - from);
    if (length > static_cast<size_t>(LongestLine))
        raise_error(ErrorNumber::IllegalFunctionCall, where);
    channel.next += length + 1;
    if (channel.next < channel.count) {
        if (channel.buffer[channel.next] == static_cast<char>(LineFeed)) ++channel.next;
        return {from, length};
    }
    // The line feed of the line end may come with the next refill, which reuses the buffer.
    channel.line.assign(from, length);
    if (byte_waiting(channel, where) &&
        static_cast<unsigned char>(channel.buffer[channel.next]) == LineFeed)
        ++channel.next;
    return channel.line;
}

size_t TextFiles::read_lines_in_place(int16_t number, std::span<std::string_view> lines,
                                      Here where) {
    InputChannel& channel = open_channel(number, where);
    if (!channel.data_available) return 0;
    const char* const buffer = channel.buffer;
    const size_t count = channel.count;

    // First the line ends: every CR before the first byte that no line taken here may hold.
    uint32_t ends[MostLineEnds + 64];
    const size_t wanted = std::min(lines.size(), MostLineEnds);
    const size_t found = find_line_ends(buffer, channel.next, count, channel.raw, wanted, ends);

    size_t start = channel.next;
    size_t taken = 0;
    const size_t last = std::min(found, wanted);
    for (size_t k = 0; k < last; ++k) {
        const size_t end = ends[k];
        const size_t length = end - start;
        // The byte after the CR tells whether a LF belongs to the line end.
        if (length > static_cast<size_t>(LongestLine) || end + 1 == count) break;
        lines[taken++] = std::string_view(buffer + start, length);
        start = end + 1 + (buffer[end + 1] == static_cast<char>(LineFeed) ? 1 : 0);
    }
    channel.next = start;
    return taken;
}

// A line that spans refills, loses NULs, ends at 1Ah or the end of the file, or holds a CR after
// a LF is assembled in the channel's reused text.
std::string_view TextFiles::assemble_line(InputChannel& channel, Here where) {
    channel.line.clear();
    size_t start = channel.next;  // first byte of the piece not yet assembled
    size_t length = 0;
    char last = '\0';  // the byte last taken into the line
    bool ended_by_cr = false;
    const auto take_piece = [&] {
        channel.line.append(channel.buffer + start, channel.next - start);
    };

    for (;;) {
        const char* from = channel.buffer + channel.next;
        const char* to = channel.buffer + channel.count;
        const char* stop = find_line_break(from, to, channel.raw);
        const auto taken = static_cast<size_t>(stop - from);
        if (taken > 0) {
            length += taken;
            if (length > static_cast<size_t>(LongestLine))
                raise_error(ErrorNumber::IllegalFunctionCall, where);
            last = stop[-1];
        }
        channel.next += taken;
        if (stop == to) {
            take_piece();
            const bool more = refill(channel, where);
            start = 0;
            if (!more) {
                channel.data_available = false;
                break;
            }
            continue;
        }
        const auto byte = static_cast<unsigned char>(*stop);
        if (byte == 0) {
            take_piece();
            channel.next = static_cast<size_t>(skip_nuls(stop + 1, channel.buffer + channel.count) -
                                               channel.buffer);
            start = channel.next;
            continue;
        }
        if (byte == EndOfFile) {
            channel.data_available = false;
            break;
        }
        // A carriage return right after a line feed of this line belongs to the line.
        if (last == static_cast<char>(LineFeed)) {
            if (++length > static_cast<size_t>(LongestLine))
                raise_error(ErrorNumber::IllegalFunctionCall, where);
            last = static_cast<char>(CarriageReturn);
            ++channel.next;
            continue;
        }
        ended_by_cr = true;
        break;
    }

    take_piece();
    if (ended_by_cr) {
        ++channel.next;
        if (byte_waiting(channel, where) &&
            static_cast<unsigned char>(channel.buffer[channel.next]) == LineFeed)
            ++channel.next;
    }
    return channel.line;
}

int16_t TextFiles::at_end(int16_t number, Here where) {
    InputChannel& channel = open_channel(number, where);
    return byte_waiting(channel, where) ? 0 : -1;
}

void TextFiles::rewind_input(int16_t number, Here where) {
    InputChannel& channel = open_channel(number, where);
    channel.count = 0;
    channel.next = 0;
    channel.buffer_offset = 0;
    channel.data_available = true;
    if (channel.in_memory) channel.count = channel.capacity;
    if (channel.positioned || channel.in_memory) return;
    if (channel.seekable) {
        if (!file_system_.seek_to_start(channel.handle))
            raise_error(ErrorNumber::PathFileAccessError, where);
        return;
    }
    // Only what was delivered before the first rewind is kept; a file that has since been read
    // on from the host cannot go back again.
    if (channel.replay_lost) raise_error(ErrorNumber::PathFileAccessError, where);
    channel.recording = false;
    channel.replaying = true;
    channel.replay_at = 0;
}

void TextFiles::close_file(int16_t number, [[maybe_unused]] Here where) {
    if (number < 1 || number > LastChannel || !channels_[number]) return;
    if (channels_[number]->handle >= 0 && !channels_[number]->positioned)
        file_system_.close(channels_[number]->handle);
    channels_[number].reset();
}

void TextFiles::close_all() noexcept {
    for (auto& channel : channels_) {
        if (!channel) continue;
        if (channel->handle >= 0 && !channel->positioned) file_system_.close(channel->handle);
        channel.reset();
    }
}

}  // namespace dayring
