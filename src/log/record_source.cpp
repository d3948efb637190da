#include "log/record_source.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

#include "log/many_core_source.h"
#include "log/pipe_source.h"
#include "log/record_pipeline.h"
#include "platform/posix/address_space.h"

namespace dayring {

// Between the lines of a run there is always a next line: the end is asked for, as reading
// record by record asks, only after the last record handed out, once it has been drawn.
std::span<const LineRecord> InThreadSource::next() {
    if (ended_) return {};
    if (unread_) {
        // Its error, raised again now that the records before it are drawn.
        ended_ = true;
        unread_->set_time_of_day();
    }
    if (started_ && log_.at_end()) {
        ended_ = true;
        return {};
    }
    started_ = true;
    size_t count = 0;
    do {
        log_.read_without_time(record_);
        LineRecord& line = records_[count];
        line = line_record_of(record_.line, record_.match);
        // A time of day that raises an error ends the log there, after the records before it.
        try {
            line.set_time_of_day();
        } catch (...) {
            if (count == 0) throw;
            unread_ = line;
            return {records_, count};
        }
        ++count;
    } while (count < Records && log_.holds_lines());
    return {records_, count};
}

unsigned ReadingOptions::default_threads(unsigned processors) noexcept {
    return std::clamp(processors, 1u, MostDefaultThreads);
}

namespace {

// What the rest of a run may still need of the address space once the reading threads have
// theirs: a window's start loads libraries and their storage.
constexpr size_t RunRoom = size_t{64} << 20;

// Under a limit on the address space (ulimit -v) each thread's stack takes its share of it: as
// many reading threads as leave the rest of the run its room, down to none.
unsigned threads_with_room(unsigned threads) {
    const size_t stack = new_thread_stack_bytes();
    while (threads > 0 && !address_space_free(threads * stack + RunRoom)) --threads;
    return threads;
}

}  // namespace

std::unique_ptr<RecordSource> open_record_source(TextFiles& files, const PatternMatcher& matcher,
                                                 const ReadingOptions& options) {
    const InputChannel& channel = *files.channel(FileChannel);
    const unsigned threads = threads_with_room(options.threads);
    if (!channel.raw && threads > 0) {
        try {
            // The threads tell the files' watch nothing: what opening the log read, its first
            // buffer, must hold all that a look at the log's start takes.
            if (threads > 1 && ManyCoreSource::reads(channel) &&
                TextFiles::BufferSize >= RecordPipeline::TellsFirstBytes)
                return std::make_unique<ManyCoreSource>(files, matcher, threads);
            if (threads > 1 && PipeSource::reads(channel))
                return std::make_unique<PipeSource>(files, matcher, threads);
            return std::make_unique<RecordPipeline>(files, matcher);
        } catch (const std::system_error&) {
            // No second thread to be had: the log is read here.
        } catch (const std::bad_alloc&) {
        }
    }
    return std::make_unique<InThreadSource>(files, matcher);
}

}  // namespace dayring
