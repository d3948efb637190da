/*
 * Keeps a tree of files and directories in memory, keyed by full path, and plays the failures,
 * short reads and waits that each file's options ask for. Paths go through resolve before a node
 * is looked up; open_read then ties a handle to the node, and reads work from that handle.
 * waits_mutex_ guards the flags by which one thread holds, interrupts and resumes reads on
 * another; nodes_ and open_ are changed without it.
 */
#include "platform/memory/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace dayring {

namespace {

// Empty parts are dropped: "/a//b/" gives a and b. When no slash is left, npos is cut to the
// path's size, so start ends one past it and the loop stops.
std::vector<std::string> components_of(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts) {
    std::string path;
    for (const auto& part : parts) path += "/" + part;
    return path.empty() ? "/" : path;
}

}  // namespace

void MemoryFileSystem::add_directory(const std::string& path) {
    std::vector<std::string> parts;
    for (const auto& part : components_of(path)) {
        parts.push_back(part);
        nodes_[join(parts)].directory = true;
    }
}

void MemoryFileSystem::add_file(const std::string& path, std::string bytes,
                                MemoryFileOptions options) {
    auto parts = components_of(path);
    parts.pop_back();
    add_directory(join(parts));
    // The key is the path as given, while lookups use the form join makes, so path must be
    // absolute, with no doubled slash, "." or "..". A node already there is replaced.
    nodes_[path] = Node{false, std::move(bytes), options};
}

// Each part is taken only from a directory that exists, so "/a/x/.." fails when /a/x is missing or
// a file. The last part is not looked up: the caller finds out whether it exists. ".." at the root
// stays there.
MemoryFileSystem::Resolved MemoryFileSystem::resolve(const std::string& path) const {
    const auto parts = components_of(path);
    std::vector<std::string> walked;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Node* here = find(join(walked));
        if (here == nullptr || !here->directory) return {{}, FileError::NoSuchDirectory};
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {
            if (!walked.empty()) walked.pop_back();
            continue;
        }
        walked.push_back(parts[i]);
    }
    return {join(walked), FileError::None};
}

const MemoryFileSystem::Node* MemoryFileSystem::find(const std::string& path) const {
    const auto at = nodes_.find(path);
    return at == nodes_.end() ? nullptr : &at->second;
}

bool MemoryFileSystem::entry_exists(const std::string& path) {
    const Resolved resolved = resolve(path);
    return resolved.error == FileError::None && find(resolved.path) != nullptr;
}

std::vector<std::string> MemoryFileSystem::list_directory(const std::string& path) {
    if (listing_fails) throw std::bad_alloc();
    std::vector<std::string> names;
    const Resolved resolved = resolve(path);
    const Node* node = find(resolved.path);
    if (resolved.error != FileError::None || node == nullptr || !node->directory) return names;
    const std::string prefix = resolved.path == "/" ? "/" : resolved.path + "/";
    for (const auto& [name, entry] : nodes_) {
        // Direct children only: for "/a/", "/a/b" passes and "/a/b/c" is left out by its further
        // slash.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find('/', prefix.size()) == std::string::npos)
            names.push_back(name.substr(prefix.size()));
    }
    return names;
}

namespace {

// A file read like a regular one: seekable, whole reads, no waits.
bool readable_at_offsets(const MemoryFileOptions& options) {
    return options.seekable && !options.character_device && options.piece == 0 &&
           options.wait_at == static_cast<size_t>(-1);
}

}  // namespace

OpenedFile MemoryFileSystem::open_read(const std::string& path) {
    OpenedFile opened;
    const Resolved resolved = resolve(path);
    const Node* node = resolved.error == FileError::None ? find(resolved.path) : nullptr;
    if (resolved.error != FileError::None)
        opened.error = resolved.error;
    else if (node == nullptr)
        opened.error = FileError::NoSuchFile;
    else if (node->directory)
        opened.error = FileError::IsDirectory;
    else if (node->options.open_error != FileError::None)
        opened.error = node->options.open_error;
    else if (open_handles() >= handle_limit)
        opened.error = FileError::TooManyFiles;
    if (opened.error != FileError::None) return opened;
    // Numbers are not used again, so a closed handle never comes to mean another file.
    opened.handle = next_handle_++;
    opened.character_device = node->options.character_device;
    opened.seekable = node->options.seekable;
    opened.readable_at_offsets = readable_at_offsets(node->options);
    open_[opened.handle] = OpenFile{node, 0};
    return opened;
}

ReadResult MemoryFileSystem::read(int handle, char* bytes, size_t size) {
    ++reads_;
    if (std::this_thread::get_id() != owner_) ++reads_on_other_threads_;
    note_read(size);
    ReadResult result;
    auto& file = open_.at(handle);
    const auto& options = file.node->options;
    size_t count = std::min(size, file.node->bytes.size() - file.position);
    if (options.piece > 0) count = std::min(count, options.piece);
    {
        std::unique_lock lock(waits_mutex_);
        // Waits only when this read would pass wait_at: with wait_at 10 and position 8, two bytes
        // go through and three wait. A read at the end of the file has count 0 and never waits.
        if (count > 0 && file.position + count > options.wait_at) {
            read_waits_ = true;
            waits_changed_.notify_all();
            waits_changed_.wait(lock, [&] { return interrupted_; });
        }
        // Until resume_reads, this fails every read, including those that had nothing to wait for;
        // the position stays, so the same bytes can be read later.
        if (interrupted_) {
            result.error = FileError::Interrupted;
            return result;
        }
    }
    // A read crossing fail_read_at fails whole, with no shorter part delivered and the position
    // unmoved.
    if (count > 0 && file.position + count > options.fail_read_at) {
        result.error = options.read_error;
        return result;
    }
    std::memcpy(bytes, file.node->bytes.data() + file.position, count);
    file.position += count;
    result.count = count;
    return result;
}

void MemoryFileSystem::note_read(size_t size) {
    size_t largest = largest_read_.load();
    // A failed exchange reloads largest, so the loop ends once this size is stored or another
    // thread has stored one at least as large.
    while (size > largest && !largest_read_.compare_exchange_weak(largest, size)) {
    }
}

ReadResult MemoryFileSystem::read_at(int handle, uint64_t offset, char* bytes, size_t size) {
    ++reads_;
    if (std::this_thread::get_id() != owner_) ++reads_on_other_threads_;
    note_read(size);
    ReadResult result;
    const OpenFile& file = open_.at(handle);
    const auto& options = file.node->options;
    if (!readable_at_offsets(options)) {
        result.error = FileError::Other;
        return result;
    }
    const std::string& data = file.node->bytes;
    // An offset past the end is cut to the end and reads zero bytes without error: of 10 bytes,
    // offset 8 and size 4 give 2, offset 20 gives 0. The handle's position is neither used nor
    // moved.
    const size_t from = std::min<uint64_t>(offset, data.size());
    const size_t count = std::min(size, data.size() - from);
    if (count > 0 && from + count > options.fail_read_at) {
        result.error = options.read_error;
        return result;
    }
    std::memcpy(bytes, data.data() + from, count);
    result.count = count;
    return result;
}

bool MemoryFileSystem::seek_to_start(int handle) {
    auto& file = open_.at(handle);
    if (!file.node->options.seekable) return false;
    file.position = 0;
    return true;
}

void MemoryFileSystem::close(int handle) { open_.erase(handle); }

void MemoryFileSystem::interrupt_reads() {
    std::lock_guard lock(waits_mutex_);
    interrupted_ = true;
    waits_changed_.notify_all();
}

void MemoryFileSystem::resume_reads() {
    std::lock_guard lock(waits_mutex_);
    interrupted_ = false;
}

void MemoryFileSystem::wait_for_a_waiting_read() {
    std::unique_lock lock(waits_mutex_);
    // Returns at once when a read has already begun to wait, so it does not matter which thread
    // gets there first.
    waits_changed_.wait(lock, [&] { return read_waits_; });
}

}  // namespace dayring
