/*
 * Peeks at the first bytes of a source, picks a decoder by their magic, and returns a source that
 * yields the decoded bytes, or one that replays the peeked bytes when no magic matches. Each codec
 * wraps one library behind the same step(), which moves the in and out pointers on by what was
 * used and made, so the reading loop knows no library details. That loop refills its input only
 * when drained, resets the codec when more input follows a finished stream, and reports truncated
 * or bad data as a failed read.
 */
#include "platform/logs/decompressor.h"

#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <new>
#include <vector>

namespace dayring::posix {

namespace {

constexpr size_t InputSize = 256 * 1024;

// One decoder: consumes from in, produces into out.
class Codec {
  public:
    // Going promises no progress: a step may use and make nothing, and the caller has to notice
    // that from the counts.
    enum class Step { Going, StreamEnd, Error };
    virtual ~Codec() = default;
    virtual Step step(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left) = 0;
    // Ready for another stream following the one that ended (concatenated members).
    virtual void reset() = 0;
    std::string error;
};

class GzipCodec : public Codec {
  public:
    // 15 is the largest window, and adding 32 makes zlib detect a gzip or zlib header by itself.
    GzipCodec() { inflateInit2(&z_, 15 + 32); }
    ~GzipCodec() override { inflateEnd(&z_); }
    Step step(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left) override {
        z_.next_in = const_cast<Bytef*>(in);
        // zlib counts in 32 bits, so a larger buffer is offered in part. The amounts used and made
        // are taken from the pointers afterwards, so the rest stays in in_left and out_left for
        // the next step.
        z_.avail_in = static_cast<uInt>(std::min<size_t>(in_left, UINT32_MAX));
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(std::min<size_t>(out_left, UINT32_MAX));
        const int status = inflate(&z_, Z_NO_FLUSH);
        const size_t used = z_.next_in - in, made = z_.next_out - out;
        in += used, in_left -= used, out += made, out_left -= made;
        if (status == Z_STREAM_END) return Step::StreamEnd;
        // Z_BUF_ERROR only says that no progress was possible with these buffers. It is not fatal
        // to the stream, so the reading loop decides whether it means truncation.
        if (status == Z_OK || status == Z_BUF_ERROR) return Step::Going;
        error = z_.msg ? z_.msg : "the data is not valid gzip";
        return Step::Error;
    }
    void reset() override { inflateReset(&z_); }

  private:
    z_stream z_{};
};

class Bzip2Codec : public Codec {
  public:
    Bzip2Codec() { BZ2_bzDecompressInit(&s_, 0, 0); }
    ~Bzip2Codec() override { BZ2_bzDecompressEnd(&s_); }
    Step step(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left) override {
        s_.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
        s_.avail_in = static_cast<unsigned>(std::min<size_t>(in_left, UINT32_MAX));
        s_.next_out = reinterpret_cast<char*>(out);
        s_.avail_out = static_cast<unsigned>(std::min<size_t>(out_left, UINT32_MAX));
        const int status = BZ2_bzDecompress(&s_);
        const size_t used = reinterpret_cast<const uint8_t*>(s_.next_in) - in;
        const size_t made = reinterpret_cast<uint8_t*>(s_.next_out) - out;
        in += used, in_left -= used, out += made, out_left -= made;
        if (status == BZ_STREAM_END) return Step::StreamEnd;
        if (status == BZ_OK) return Step::Going;
        error = "the data is not valid bzip2";
        return Step::Error;
    }
    // libbz2 has no call to restart a stream, so the state is torn down, zeroed and set up afresh.
    void reset() override {
        BZ2_bzDecompressEnd(&s_);
        s_ = bz_stream{};
        BZ2_bzDecompressInit(&s_, 0, 0);
    }

  private:
    bz_stream s_{};
};

class XzCodec : public Codec {
  public:
    XzCodec() { reset(); }
    ~XzCodec() override { lzma_end(&s_); }
    Step step(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left) override {
        s_.next_in = in;
        s_.avail_in = in_left;
        s_.next_out = out;
        s_.avail_out = out_left;
        const lzma_ret status = lzma_code(&s_, LZMA_RUN);
        const size_t used = s_.next_in - in, made = s_.next_out - out;
        in += used, in_left -= used, out += made, out_left -= made;
        if (status == LZMA_STREAM_END) return Step::StreamEnd;
        if (status == LZMA_OK || status == LZMA_BUF_ERROR) return Step::Going;
        error = status == LZMA_MEM_ERROR ? "out of memory" : "the data is not valid xz";
        return Step::Error;
    }
    // Also serves as the constructor's setup, since lzma_end accepts a stream that holds only
    // LZMA_STREAM_INIT. The memory limit is effectively off, and with no flags given the decoder
    // stops at the end of each stream, which is what lets the reading loop see the boundary.
    void reset() override {
        lzma_end(&s_);
        s_ = LZMA_STREAM_INIT;
        if (lzma_stream_decoder(&s_, UINT64_MAX, 0) != LZMA_OK) error = "out of memory";
    }

  private:
    lzma_stream s_ = LZMA_STREAM_INIT;
};

class ZstdCodec : public Codec {
  public:
    ZstdCodec() : s_(ZSTD_createDStream()) { ZSTD_initDStream(s_); }
    ~ZstdCodec() override { ZSTD_freeDStream(s_); }
    Step step(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left) override {
        ZSTD_inBuffer input{in, in_left, 0};
        ZSTD_outBuffer output{out, out_left, 0};
        const size_t status = ZSTD_decompressStream(s_, &output, &input);
        in += input.pos, in_left -= input.pos, out += output.pos, out_left -= output.pos;
        if (ZSTD_isError(status)) {
            error = ZSTD_getErrorName(status);
            return Step::Error;
        }
        // Zero means a frame is fully decoded and flushed; other values that are not errors are
        // hints for the size of the next input.
        return status == 0 ? Step::StreamEnd : Step::Going;
    }
    void reset() override {}  // the next frame simply follows

  private:
    ZSTD_DStream* s_;
};

class Lz4Codec : public Codec {
  public:
    Lz4Codec() { LZ4F_createDecompressionContext(&s_, LZ4F_VERSION); }
    ~Lz4Codec() override { LZ4F_freeDecompressionContext(s_); }
    Step step(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left) override {
        // Both sizes go in as capacities and come back as the bytes actually used and made.
        size_t used = in_left, made = out_left;
        const size_t status = LZ4F_decompress(s_, out, &made, in, &used, nullptr);
        in += used, in_left -= used, out += made, out_left -= made;
        if (LZ4F_isError(status)) {
            error = LZ4F_getErrorName(status);
            return Step::Error;
        }
        return status == 0 ? Step::StreamEnd : Step::Going;
    }
    // After a complete frame the context is ready to begin the next one.
    void reset() override {}

  private:
    LZ4F_dctx* s_ = nullptr;
};

// One recognisable format: the name used in messages, the bytes a source must start with, and the
// factory for its decoder.
struct Magic {
    const char* name;
    std::string_view bytes;
    std::unique_ptr<Codec> (*make)();
};

template <class C>
std::unique_ptr<Codec> make_codec() {
    return std::make_unique<C>();
}

// Lengths are given where the bytes are not plain text; for xz the count keeps the closing NUL,
// which is part of the magic. Its literal is split because a hex escape takes all the hex digits
// that follow, so the 7 would otherwise join \xfd.
const Magic Magics[] = {
    {"gzip", std::string_view("\x1f\x8b", 2), make_codec<GzipCodec>},
    {"bzip2", "BZh", make_codec<Bzip2Codec>},
    {"xz",
     std::string_view("\xfd"
                      "7zXZ\0",
                      6),
     make_codec<XzCodec>},
    {"zstd", std::string_view("\x28\xb5\x2f\xfd", 4), make_codec<ZstdCodec>},
    {"lz4", std::string_view("\x04\x22\x4d\x18", 4), make_codec<Lz4Codec>},
};

// The raw source, with the first bytes it already gave handed out again first.
class PeekedSource : public ByteSource {
  public:
    PeekedSource(std::unique_ptr<ByteSource> raw, std::vector<char> first, SourceRead after)
        : raw_(std::move(raw)), first_(std::move(first)), after_(std::move(after)) {}
    SourceRead read(char* bytes, size_t size) override {
        if (at_ < first_.size()) {
            const size_t count = std::min(size, first_.size() - at_);
            std::memcpy(bytes, first_.data() + at_, count);
            at_ += count;
            // Swapping with an empty vector gives back the whole peek buffer, which clear() would
            // keep. SIZE_MAX marks the replay as done, so position() no longer subtracts from a
            // vector that is now empty.
            if (at_ == first_.size()) std::vector<char>().swap(first_), at_ = SIZE_MAX;
            return {SourceRead::Kind::Data, count, {}};
        }
        // Whatever stopped the peek, such as an end or a failure, is handed on once, after the
        // bytes that came before it. From then on reads go straight to the raw source.
        if (after_.kind != SourceRead::Kind::Data) {
            SourceRead result = std::move(after_);
            after_ = {SourceRead::Kind::Data, 0, {}};
            return result;
        }
        return raw_->read(bytes, size);
    }
    const std::string& name() const override { return raw_->name(); }
    std::optional<int64_t> modification_time() const override { return raw_->modification_time(); }
    std::optional<uint64_t> known_size() const override { return raw_->known_size(); }
    uint64_t position() const override {
        // The raw source is ahead by the bytes not yet replayed: with 5 bytes peeked and 2 handed
        // out, the position is 5 - (5 - 2) = 2.
        return at_ == SIZE_MAX ? raw_->position() : raw_->position() - (first_.size() - at_);
    }

  private:
    std::unique_ptr<ByteSource> raw_;
    std::vector<char> first_;
    size_t at_ = 0;
    SourceRead after_;
};

class DecompressingSource : public ByteSource {
  public:
    DecompressingSource(std::unique_ptr<ByteSource> raw, std::unique_ptr<Codec> codec,
                        const char* kind, std::vector<char> first)
        : raw_(std::move(raw)), codec_(std::move(codec)), kind_(kind) {
        // first must not be longer than InputSize; decompressing() sizes its peek buffer to
        // exactly that. The alignment given here has to be repeated in the destructor's delete.
        input_ = static_cast<uint8_t*>(::operator new[](InputSize, std::align_val_t{64}));
        std::memcpy(input_, first.data(), first.size());
        left_ = first.size();
        next_ = input_;
    }
    ~DecompressingSource() override { ::operator delete[](input_, std::align_val_t{64}); }

    // Loops until it has output, an end or a failure to return, because a step may use input, such
    // as a header, without making anything. After an end or a failure finished_ keeps every later
    // call from touching the codec or the raw source.
    SourceRead read(char* bytes, size_t size) override {
        for (;;) {
            if (finished_) return {};
            // The buffer is refilled from its start, so this must wait until the codec has used
            // all of it. Kinds not handled below, and empty data, simply lead to another read.
            if (left_ == 0 && !raw_ended_) {
                const SourceRead read = raw_->read(reinterpret_cast<char*>(input_), InputSize);
                if (read.kind == SourceRead::Kind::Data) {
                    next_ = input_;
                    left_ = read.count;
                } else if (read.kind == SourceRead::Kind::Failed) {
                    finished_ = true;
                    return read;
                } else if (read.kind == SourceRead::Kind::End) {
                    raw_ended_ = true;
                }
                continue;
            }
            // Getting here with nothing left means the raw source has ended too.
            if (left_ == 0 && member_ended_) {
                // Every stream has ended, and so have the bytes.
                finished_ = true;
                return {};
            }
            uint8_t* out = reinterpret_cast<uint8_t*>(bytes);
            size_t out_left = size;
            const bool had_input = left_ > 0;
            const size_t left_before = left_;
            // The reset waits until bytes really follow the finished stream. Done at once, it
            // would make a file that ends cleanly look like one with a second stream cut short.
            const bool new_member = had_input && member_ended_;
            if (new_member) {
                codec_->reset();
                member_ended_ = false;
            }
            // This also runs with no input once the raw source has ended, to fetch output the
            // decoder still holds when an earlier caller's buffer was too small for it.
            const Codec::Step step = codec_->step(next_, left_, out, out_left);
            const size_t made = size - out_left;
            // Remembered across calls, since the last output of a stream is returned before its
            // end is acted on.
            if (step == Codec::Step::StreamEnd) member_ended_ = true;
            if (step == Codec::Step::Error) {
                finished_ = true;
                // Bytes after a complete stream that are not another one: said, as the tools do.
                if (new_member && made == 0)
                    return {SourceRead::Kind::Failed, 0,
                            std::string("the bytes after the ") + kind_ + " data are not " + kind_ +
                                " and were left"};
                return {SourceRead::Kind::Failed, 0, std::string(kind_) + ": " + codec_->error};
            }
            if (made > 0) return {SourceRead::Kind::Data, made, {}};
            // Nothing was made and nothing more can come: fine after a finished stream, a
            // truncation in the middle of one.
            if (left_ == 0 && raw_ended_) {
                finished_ = true;
                if (member_ended_) return {};
                return {SourceRead::Kind::Failed, 0,
                        std::string("the ") + kind_ + " data is cut short"};
            }
            // Input was offered but none was used and nothing was made, so another turn would
            // repeat the same step for ever.
            if (had_input && left_ == left_before) {
                finished_ = true;
                return {SourceRead::Kind::Failed, 0, std::string(kind_) + ": the decoder is stuck"};
            }
        }
    }
    const std::string& name() const override { return raw_->name(); }
    std::optional<int64_t> modification_time() const override { return raw_->modification_time(); }
    std::optional<uint64_t> known_size() const override { return raw_->known_size(); }
    // Counts compressed bytes the codec has used, to compare with known_size(): with 262144 read
    // and 1000 still waiting in the buffer, it is 261144.
    uint64_t position() const override { return raw_->position() - left_; }

  private:
    std::unique_ptr<ByteSource> raw_;
    std::unique_ptr<Codec> codec_;
    const char* kind_;
    uint8_t* input_;
    // next_ and left_ describe the unused part of input_; the codec moves both.
    const uint8_t* next_ = nullptr;
    size_t left_ = 0;
    bool raw_ended_ = false;
    bool member_ended_ = false;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> raw,
                                          std::string& compression) {
    compression.clear();
    // Enough of the start to tell the kind; a very short first read is topped up.
    std::vector<char> first(InputSize);
    size_t have = 0;
    SourceRead last{SourceRead::Kind::Data, 0, {}};
    // A pipe may give only a byte or two at a time. Eight bytes cover the longest magic, which has
    // six, while a single read may already fill the whole buffer.
    while (have < 8) {
        last = raw->read(first.data() + have, first.size() - have);
        if (last.kind != SourceRead::Kind::Data) break;
        have += last.count;
        // Back to plain data, so that last holds something to pass on only when the loop was
        // broken off.
        last = {SourceRead::Kind::Data, 0, {}};
    }
    first.resize(have);
    const std::string_view start(first.data(), first.size());
    for (const Magic& magic : Magics) {
        // substr shortens itself to what is there, so an empty or very short source just fails to
        // match.
        if (start.substr(0, magic.bytes.size()) != magic.bytes) continue;
        compression = magic.name;
        auto source = std::make_unique<DecompressingSource>(std::move(raw), magic.make(),
                                                            magic.name, std::move(first));
        return source;
    }
    return std::make_unique<PeekedSource>(std::move(raw), std::move(first), std::move(last));
}

}  // namespace dayring::posix
