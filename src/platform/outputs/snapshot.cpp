#include "platform/outputs/snapshot.h"

#include <fcntl.h>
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
#include "platform/posix/unnamed_file.h"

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

// Encodes into the descriptor through a stream of its own, closed before this returns, so that
// every write has been made or has failed; nullopt, or the reason.
std::optional<std::string> encode_into(int fd, const Picture& picture,
                                       std::span<const PictureLabel> labels) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return std::string(std::strerror(errno));
    FILE* file = ::fdopen(own, "wb");
    if (file == nullptr) {
        const std::string reason = std::strerror(errno);
        ::close(own);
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
    if (!written) return reason;
    return std::nullopt;
}

// The hidden name a picture has in its folder while it is not yet in place.
std::string temporary_template(const std::string& folder) {
    return folder + ".dayring-snapshot-XXXXXX";
}

// A picture written whole into a new file in a folder before it is given its name. Where the
// system makes files without a name, it has none until then, so that a run killed meanwhile
// (SIGKILL, where no handler can clean up) leaves nothing behind; else it is a hidden temporary
// file that a signal ending the program removes. Whatever name it still holds when it goes is
// removed.
class PendingPicture {
  public:
    // unnamed: a file without a name is tried first.
    PendingPicture(std::string folder, bool unnamed)
        : folder_(std::move(folder)), unnamed_(unnamed) {}
    ~PendingPicture() {
        if (fd_ >= 0) ::close(fd_);
        drop_temporary();
    }
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;

    // nullopt, or the reason it could not be written (and nothing is left).
    std::optional<std::string> write(const Picture& picture, std::span<const PictureLabel> labels) {
        if (unnamed_) fd_ = open_unnamed_file(folder_);
        if (fd_ < 0) {
            unnamed_ = false;
            temporary_ = temporary_template(folder_);
            fd_ = create_temporary_file(temporary_);
            if (fd_ < 0) {
                temporary_.clear();
                return std::string(std::strerror(errno));
            }
        }
        if (auto failure = encode_into(fd_, picture, labels)) {
            drop_temporary();
            return failure;
        }
        if (!unnamed_) {
            // mkstemp makes the file private; a snapshot is an ordinary file.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(temporary_.c_str(), 0666 & ~mask);
        }
        return std::nullopt;
    }

    // Gives the written file a name that nothing has, never replacing a file: 0, or the errno
    // of the failure (EEXIST: the name is taken).
    int link_as(const std::string& name) {
        const bool linked =
            unnamed_ ? link_unnamed_file(fd_, name) : ::link(temporary_.c_str(), name.c_str()) == 0;
        if (linked) return 0;
        if (unnamed_ && errno != EEXIST) naming_refused_ = true;
        return errno;
    }

    // Puts the written file in target's place, replacing what is there in one step: nullopt, or
    // the reason.
    std::optional<std::string> replace(const std::string& target) {
        if (unnamed_) {
            // Straight to its name when nothing is there; else under a hidden name for as long
            // as the rename over the target takes.
            const int linked = link_as(target);
            if (linked == 0) return std::nullopt;
            if (linked != EEXIST) return std::string(std::strerror(linked));
            temporary_ = temporary_template(folder_);
            if (!link_temporary_file(fd_, temporary_)) {
                temporary_.clear();
                naming_refused_ = true;
                return std::string(std::strerror(errno));
            }
        }
        if (::rename(temporary_.c_str(), target.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            drop_temporary();
            return reason;
        }
        forget_temporary_file(temporary_);
        temporary_.clear();
        return std::nullopt;
    }

    // A file without a name was written and could not be given one (no /proc, say): a named
    // temporary file may still do.
    bool naming_refused() const { return naming_refused_; }

  private:
    void drop_temporary() {
        if (temporary_.empty()) return;
        ::unlink(temporary_.c_str());
        forget_temporary_file(temporary_);
        temporary_.clear();
    }

    std::string folder_;
    bool unnamed_;
    int fd_ = -1;
    std::string temporary_;
    bool naming_refused_ = false;
};

// The picture in place of target; nullopt, or the reason.
std::optional<std::string> replace_with(const std::string& target, const Picture& picture,
                                        std::span<const PictureLabel> labels, bool unnamed) {
    PendingPicture pending(folder_of(target), unnamed);
    if (auto failure = pending.write(picture, labels)) return failure;
    auto failure = pending.replace(target);
    if (failure && pending.naming_refused()) return replace_with(target, picture, labels, false);
    return failure;
}

// The picture under the first free name from `number` on; nullopt, or the reason.
std::optional<std::string> write_new(const std::function<std::string(int)>& name_for, int number,
                                     const Picture& picture, std::string& name,
                                     std::span<const PictureLabel> labels, bool unnamed) {
    PendingPicture pending(folder_of(name), unnamed);
    if (auto failure = pending.write(picture, labels)) return failure;
    // A link fails rather than replace a file that is there (one may have come meanwhile).
    for (;; ++number) {
        name = name_for(number);
        const int linked = pending.link_as(name);
        if (linked == 0) return std::nullopt;
        if (pending.naming_refused())
            return write_new(name_for, number, picture, name, labels, false);
        if (linked != EEXIST) return std::string(std::strerror(linked));
    }
}

}  // namespace

std::optional<std::string> write_png(const std::string& path, const Picture& picture,
                                     std::span<const FileIdentity> inputs,
                                     std::span<const PictureLabel> labels) {
    if (picture.width <= 0 || picture.height <= 0) return std::string("no picture");
    const OutputPath output = check_output_path(path, inputs);
    if (output.refusal) return output.refusal;
    return replace_with(output.target, picture, labels, true);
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
    return write_new(name_for, first, picture, name, labels, true);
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
