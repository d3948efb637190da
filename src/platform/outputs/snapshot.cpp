#include "platform/outputs/snapshot.h"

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

void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->reason = message;
    std::longjmp(png_jmpbuf(png), 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Writes the PNG stream; libpng reports errors by jumping back here, so nothing in this
// function changes after the setjmp.
bool write_stream(png_structp png, png_infop info, FILE* file, const Picture& picture,
                  const std::vector<png_color>& entries, std::vector<png_text>& texts) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
        png_write_row(png, const_cast<png_bytep>(row));
    }
    png_write_end(png, info);
    return true;
}

bool plain_ascii(const std::string& text) {
    for (const unsigned char c : text)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// The labels as libpng takes them; the strings stay the labels' own.
std::vector<png_text> text_chunks(std::span<const PictureLabel> labels) {
    std::vector<png_text> texts;
    for (const auto& label : labels) {
        png_text text{};
        text.compression =
            plain_ascii(label.text) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(label.keyword.c_str());
        text.text = const_cast<char*>(label.text.c_str());
        text.text_length = label.text.size();
        texts.push_back(text);
    }
    return texts;
}

// Encodes into an open file; false with the reason on failure.
bool encode(FILE* file, const Picture& picture, std::span<const PictureLabel> labels,
            std::string& reason) {
    // One palette entry per attribute, each 6-bit component c shown as round(c * 255 / 63).
    const int colours = std::clamp(picture.attributes, 1, 256);
    const auto shown = shown_colours(picture.palette != nullptr ? *picture.palette : Palette{});
    std::vector<png_color> entries(static_cast<size_t>(colours));
    for (int n = 0; n < colours; ++n) entries[n] = {shown[n].red, shown[n].green, shown[n].blue};
    PngFailure failure;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        reason = "out of memory";
        return false;
    }
    std::vector<png_text> texts = text_chunks(labels);
    const bool written = write_stream(png, info, file, picture, entries, texts);
    png_destroy_write_struct(&png, &info);
    if (!written) reason = failure.reason;
    return written;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

// The picture (labelled) in a new temporary file in folder, named in `temporary` for as long as it
// exists (a signal ending the program meanwhile removes it); nullopt, or the reason it could not be
// written (and no file is left).
std::optional<std::string> write_temporary(const std::string& folder, const Picture& picture,
                                           std::span<const PictureLabel> labels,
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
        const std::string reason = std::strerror(errno);
        ::close(fd);
        removed();
        return reason;
    }
    std::string reason;
    bool written = encode(file, picture, labels, reason);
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
    return std::nullopt;
}

}  // namespace

std::optional<std::string> write_png(const std::string& path, const Picture& picture,
                                     std::span<const FileIdentity> inputs,
                                     std::span<const PictureLabel> labels) {
    if (picture.width <= 0 || picture.height <= 0) return std::string("no picture");
    const OutputPath output = check_output_path(path, inputs);
    if (output.refusal) return output.refusal;
    std::string temporary;
    if (auto failure = write_temporary(folder_of(output.target), picture, labels, temporary))
        return failure;
    std::optional<std::string> failure;
    if (::rename(temporary.c_str(), output.target.c_str()) != 0) {
        failure = std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    forget_temporary_file(temporary);
    return failure;
}

std::optional<std::string> write_png_new(const std::function<std::string(int)>& name_for,
                                         const Picture& picture, std::string& name,
                                         std::span<const PictureLabel> labels) {
    // The first name free now is the one a failure names: the file that could not be saved, not
    // one saved before it.
    int first = 1;
    struct stat status {};
    while (::lstat(name_for(first).c_str(), &status) == 0) ++first;
    name = name_for(first);
    if (picture.width <= 0 || picture.height <= 0) return std::string("no picture");
    std::string temporary;
    auto failure = write_temporary(folder_of(name), picture, labels, temporary);
    // A link fails rather than replace a file that is there (one may have come meanwhile).
    for (int number = first; !failure; ++number) {
        name = name_for(number);
        if (::link(temporary.c_str(), name.c_str()) == 0) break;
        if (errno != EEXIST) failure = std::strerror(errno);
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        forget_temporary_file(temporary);
    }
    return failure;
}

bool SnapshotFile::same_as_written(const Picture& picture) const {
    return picture.width == written_width_ && picture.height == written_height_ &&
           picture.attributes == written_attributes_ &&
           (picture.palette != nullptr ? *picture.palette : Palette{}) == written_palette_ &&
           std::equal(picture.pixels.begin(), picture.pixels.end(), written_pixels_.begin(),
                      written_pixels_.end());
}

void SnapshotFile::remember_written(const Picture& picture) {
    written_width_ = picture.width;
    written_height_ = picture.height;
    written_attributes_ = picture.attributes;
    written_palette_ = picture.palette != nullptr ? *picture.palette : Palette{};
    written_pixels_.assign(picture.pixels.begin(), picture.pixels.end());
}

namespace {

// A number field at the start of text ("d" or "0Nd" after the "%"): its width (0 for "d") and
// its length, or nothing.
struct NumberField {
    int width = 0;
    size_t length = 0;
};

std::optional<NumberField> number_field(std::string_view text) {
    if (!text.empty() && text[0] == 'd') return NumberField{0, 1};
    if (text.size() < 3 || text[0] != '0') return std::nullopt;
    size_t at = 1;
    int width = 0;
    while (at < text.size() && at < 3 && text[at] >= '0' && text[at] <= '9')
        width = width * 10 + (text[at++] - '0');
    if (at == 1 || at >= text.size() || text[at] != 'd') return std::nullopt;
    return NumberField{width, at + 1};
}

}  // namespace

std::string snapshot_name(const std::string& pattern, int number) {
    std::string name;
    const std::string digits = std::to_string(number);
    for (size_t at = 0; at < pattern.size();) {
        if (pattern[at] != '%') {
            name += pattern[at++];
            continue;
        }
        const std::string_view rest = std::string_view(pattern).substr(at + 1);
        if (!rest.empty() && rest[0] == '%') {
            name += '%';
            at += 2;
        } else if (const auto field = number_field(rest)) {
            if (static_cast<int>(digits.size()) < field->width)
                name.append(static_cast<size_t>(field->width) - digits.size(), '0');
            name += digits;
            at += 1 + field->length;
        } else {
            name += pattern[at++];
        }
    }
    return name;
}

bool numbers_snapshots(const std::string& pattern) {
    for (size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%') continue;
        const std::string_view rest = std::string_view(pattern).substr(at + 1);
        if (!rest.empty() && rest[0] == '%')
            ++at;
        else if (number_field(rest))
            return true;
    }
    return false;
}

void SnapshotFile::write_if_changed(const Picture& picture) {
    if (numbered_ || (written_width_ > 0 && same_as_written(picture))) return;
    write_to(snapshot_name(pattern_, 0), picture);
}

void SnapshotFile::write(const Picture& picture) {
    write_to(snapshot_name(pattern_, ++written_count_), picture);
}

// Every snapshot, numbered or not, is written here.
void SnapshotFile::write_to(const std::string& path, const Picture& picture) {
    path_ = path;
    remember_written(picture);
    const std::vector<FileIdentity> inputs =
        inputs_ != nullptr ? inputs_->opened_files() : std::vector<FileIdentity>{};
    const std::vector<PictureLabel> labels = labels_ ? labels_() : std::vector<PictureLabel>{};
    const auto failure = write_png(path_, picture, inputs, labels);
    if (!failure) any_written_ = true;
    if (!failure || failure_reported_) return;
    failure_reported_ = true;
    messages_.write_error_line("dayring: cannot write snapshot " + path_ + ": " + *failure);
}

}  // namespace dayring
