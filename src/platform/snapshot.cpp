/*
 * Encodes a picture as an 8-bit palette PNG in a temporary file beside its destination, then gives
 * it its final name in one step. Encoding, flushing and closing must all succeed before that step,
 * so a failure leaves the destination as it was. One way in replaces an existing file by rename;
 * the other takes the first free name from a series by hard link. Failures travel up as optional
 * strings, where nullopt means success. The name of the temporary file stays registered for
 * removal by signal until it is unlinked or renamed.
 */
#include "platform/snapshot.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix/output_path.h"
#include "platform/posix/signals.h"

namespace dayring {

namespace {

struct PngFailure {
    std::string reason;
};

// libpng requires that an error handler does not return, so this one keeps the message and jumps
// to the setjmp in write_stream. The text is copied first, into an object that encode owns and
// that outlives the jump.
void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->reason = message;
    std::longjmp(png_jmpbuf(png), 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Writes the PNG stream; libpng reports errors by jumping back here, so nothing in this
// function changes after the setjmp.
bool write_stream(png_structp png, png_infop info, FILE* file, const Picture& picture,
                  const std::vector<png_color>& entries) {
    // Gives 0 when set and 1 when on_png_error jumps back. The jump runs no destructors, so the
    // vector and the strings belong to the callers and only plain values live here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        // Rows are packed, width bytes each with no padding; widening y first keeps the offset
        // from overflowing int.
        const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
        png_write_row(png, const_cast<png_bytep>(row));
    }
    png_write_end(png, info);
    return true;
}

// Encodes into an open file; false with the reason on failure.
bool encode(FILE* file, const Picture& picture, std::string& reason) {
    // One palette entry per attribute, each 6-bit component c shown as round(c * 255 / 63).
    const int colours = std::clamp(picture.attributes, 1, 256);
    const auto shown = shown_colours(picture.palette != nullptr ? *picture.palette : Palette{});
    // An 8-bit index reaches at most 256 entries and a palette needs at least one: 16 attributes
    // give 16 entries, 0 gives 1, 300 gives 256.
    std::vector<png_color> entries(static_cast<size_t>(colours));
    for (int n = 0; n < colours; ++n) entries[n] = {shown[n].red, shown[n].green, shown[n].blue};
    PngFailure failure;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    // Skipped when the first allocation failed, so the one test below covers both; destroying a
    // null png does nothing.
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        reason = "out of memory";
        return false;
    }
    const bool written = write_stream(png, info, file, picture, entries);
    png_destroy_write_struct(&png, &info);
    if (!written) reason = failure.reason;
    return written;
}

// Keeps the slash, so a file name can be appended: "out/a.png" gives "out/", and "a.png" gives "",
// the current directory.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

// The picture in a new temporary file in folder, named in `temporary` for as long as it exists
// (a signal ending the program meanwhile removes it); nullopt, or the reason it could not be
// written (and no file is left).
std::optional<std::string> write_temporary(const std::string& folder, const Picture& picture,
                                           std::string& temporary) {
    temporary = folder + ".dayring-snapshot-XXXXXX";
    const int fd = create_temporary_file(temporary);
    if (fd < 0) {
        temporary.clear();
        return std::string(std::strerror(errno));
    }
    const auto removed = [&temporary] {
        ::unlink(temporary.c_str());
        forget_temporary_file(temporary);
        temporary.clear();
    };
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // Taken before close and unlink, which may change errno.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        removed();
        return reason;
    }
    std::string reason;
    bool written = encode(file, picture, reason);
    // Buffered bytes may fail only here or at the close, on a full disk for example. Both calls
    // are made even after a failed encode, but the earliest reason is kept.
    if (std::fflush(file) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        reason = std::strerror(errno);
        written = false;
    }
    if (!written) {
        removed();
        return reason;
    }
    // mkstemp makes the file private; a snapshot is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    // The file stays behind under its temporary name: the caller must rename or unlink it, then
    // forget it.
    return std::nullopt;
}

}  // namespace

std::optional<std::string> write_png(const std::string& path, const Picture& picture,
                                     std::span<const FileIdentity> inputs) {
    if (picture.width <= 0 || picture.height <= 0) return std::string("no picture");
    const OutputPath output = check_output_path(path, inputs);
    if (output.refusal) return output.refusal;
    std::string temporary;
    // Made in the target's own folder, because rename cannot cross file systems.
    if (auto failure = write_temporary(folder_of(output.target), picture, temporary))
        return failure;
    std::optional<std::string> failure;
    if (::rename(temporary.c_str(), output.target.c_str()) != 0) {
        failure = std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    // Needed on both paths: the temporary name is gone after a rename and unlinked after a
    // failure.
    forget_temporary_file(temporary);
    return failure;
}

// Encodes once, then tries names until one is free. With names 1 and 2 taken, link fails twice
// with EEXIST and the third succeeds. The names must lie on the file system of the first, and
// name_for must reach a free one, since nothing else bounds the loop.
std::optional<std::string> write_png_new(const std::function<std::string(int)>& name_for,
                                         const Picture& picture, std::string& name) {
    name = name_for(1);
    if (picture.width <= 0 || picture.height <= 0) return std::string("no picture");
    std::string temporary;
    auto failure = write_temporary(folder_of(name), picture, temporary);
    // A link fails rather than replace a file that is there.
    for (int number = 1; !failure; ++number) {
        name = name_for(number);
        if (::link(temporary.c_str(), name.c_str()) == 0) break;
        // Only a taken name leads to another try; any other error ends the loop through its
        // condition.
        if (errno != EEXIST) failure = std::strerror(errno);
    }
    // Empty when write_temporary failed and cleaned up after itself. After a successful link the
    // file has two names, so unlinking this one leaves the picture under the other.
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        forget_temporary_file(temporary);
    }
    return failure;
}

void SnapshotFile::write(const Picture& picture) {
    const std::vector<FileIdentity> inputs =
        inputs_ != nullptr ? inputs_->opened_files() : std::vector<FileIdentity>{};
    const auto failure = write_png(path_, picture, inputs);
    if (!failure || failure_reported_) return;
    // Not reset here, so later failures are silent, though each call still tries to write.
    failure_reported_ = true;
    messages_.write_error_line("dayring: cannot write snapshot " + path_ + ": " + *failure);
}

}  // namespace dayring
