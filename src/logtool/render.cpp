#include "logtool/render.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "config/config.h"
#include "driver/error_report.h"
#include "formats/record_writer.h"
#include "log/pattern_matcher.h"
#include "logtool/piece_reading.h"
#include "logtool/progress.h"
#include "platform/file_system.h"
#include "platform/logs/decompressor.h"
#include "platform/logs/log_source.h"
#include "platform/logs/output_file.h"
#include "platform/logs/terminal_status.h"
#include "platform/posix/address_space.h"
#include "platform/posix/output_path.h"
#include "render/cairo_painter.h"
#include "render/counts_file.h"
#include "render/html_page.h"
#include "render/layout.h"
#include "render/svg_writer.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace dayring::logtool {

namespace {

using render::RuleInfo;
using render::Summary;

enum class Kind { Png, Svg, Pdf, Html };

constexpr std::pair<const char*, Kind> Kinds[] = {
    {"png", Kind::Png}, {"svg", Kind::Svg}, {"pdf", Kind::Pdf}, {"html", Kind::Html}};
// Sample lines a page keeps, in bytes before escaping: with the page's other parts well
// within its bound.
constexpr size_t PageSamples = 3 * 1024 * 1024;
// The most spoke parts (a rule's or the plain records' share of a spoke) a page draws, and the
// most days' minutes it holds: beyond them, minutes are drawn together.
constexpr uint64_t PageParts = 150000;
constexpr int64_t PageSpokes = 160000;
constexpr int MinutesPerSpoke[] = {1, 2, 3, 5, 10, 15, 30, 60};

std::optional<Kind> kind_named(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "htm") name = "html";
    for (auto [text, kind] : Kinds)
        if (name == text) return kind;
    return std::nullopt;
}

Kind output_kind(const RenderRequest& request) {
    if (request.output_kind) {
        const auto kind = kind_named(*request.output_kind);
        if (!kind)
            throw UsageError{"--output-kind " + *request.output_kind + ": png, svg, pdf or html"};
        return *kind;
    }
    if (!request.output || *request.output == "-")
        throw UsageError{"standard output needs --output-kind png|svg|pdf|html"};
    const std::string& path = *request.output;
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    const auto kind = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                          ? std::nullopt
                          : kind_named(path.substr(dot + 1));
    if (!kind)
        throw UsageError{"-o " + path +
                         ": name a .png, .svg, .pdf or .html file, or give --output-kind"};
    return *kind;
}

std::optional<int16_t> colour_named(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (int16_t colour = 0; colour < 16; ++colour)
        if (upper == color_name(colour)) return colour;
    if (!upper.empty() && upper.size() <= 2 &&
        upper.find_first_not_of("0123456789") == std::string::npos && std::stoi(upper) < 16)
        return static_cast<int16_t>(std::stoi(upper));
    return std::nullopt;
}

// What the picture is drawn with, checked before anything is read.
struct RenderPlan {
    Kind kind = Kind::Png;
    bool picture = true;  // false: only --write-counts
    render::LayoutOptions layout;
    PatternList patterns;
    std::vector<RuleInfo> rules;
    bool rules_from_table = false;  // --counts without --rules or --rule
};

void plan_layout(const RenderRequest& request, RenderPlan& plan) {
    auto& layout = plan.layout;
    if (request.width < 200 || request.width > 20000)
        throw UsageError{"--width " + std::to_string(request.width) + ": 200 to 20000 pixels"};
    layout.width = request.width;
    if (request.scale == "linear")
        layout.scale = render::Scale::Linear;
    else if (request.scale == "log")
        layout.scale = render::Scale::Log;
    layout.style = request.style == "dots" ? render::Style::Dots : render::Style::Spokes;
    layout.theme = request.theme == "light" ? render::Theme::Light : render::Theme::Dark;
    layout.week_starts_sunday = request.week_starts == "sunday";
    layout.typical_day = request.typical_day;
    if (request.utc) layout.zone = "UTC";
    if (request.tz) layout.zone = *request.tz;
    if (request.title) {
        layout.names = {*request.title};
    } else if (request.counts) {
        layout.names = {*request.counts};
    } else {
        for (const std::string& name : request.files)
            layout.names.push_back(name == "-" ? "standard input" : name);
        if (layout.names.empty()) layout.names = {"standard input"};
    }
}

// The configuration's rules as the drawing program reads them, then those of --rule.
bool plan_rules(const RenderRequest& request, RenderPlan& plan, std::ostream& err) {
    if (request.rules) {
        try {
            auto host = make_posix_file_system();
            TextFiles files(*host);
            Settings settings;
            read_configuration(make_text(*request.rules), files, settings, plan.patterns);
        } catch (const RunError& error) {
            err << "dayring-log: " << *request.rules
                << ": the drawing program cannot read it: " << error_message(error.number) << "\n";
            return false;
        }
    }
    for (const std::string& rule : request.rule_texts) {
        const size_t equals = rule.find('=');
        const auto colour =
            equals == std::string::npos ? std::nullopt : colour_named(rule.substr(0, equals));
        if (!colour)
            throw UsageError{"--rule " + rule +
                             ": COLOUR=TEXT, the colour a name (RED, BRGREEN, "
                             "...) or a number 0-15"};
        plan.patterns.add({make_text(rule.substr(equals + 1)), *colour});
    }
    for (const PatternRule& rule : plan.patterns)
        plan.rules.push_back({std::string(rule.pattern.view()), rule.color});
    plan.rules_from_table = request.counts && !request.rules && request.rule_texts.empty();
    return true;
}

// Refuses an output that is one of the run's inputs, a device or a folder, before reading.
bool check_outputs(const RenderRequest& request, std::ostream& err) {
    std::vector<FileIdentity> inputs;
    std::vector<std::string> names = request.files;
    if (request.rules) names.push_back(*request.rules);
    if (request.counts) names.push_back(*request.counts);
    for (const std::string& name : names)
        if (name != "-")
            if (auto identity = file_identity(name)) inputs.push_back(*identity);
    for (const auto* path : {&request.output, &request.write_counts}) {
        if (!*path || **path == "-") continue;
        const OutputPath output = check_output_path(**path, inputs);
        if (output.refusal) {
            err << "dayring-log: " << **path << ": cannot be written: " << *output.refusal << "\n";
            return false;
        }
    }
    if (request.output && request.write_counts && *request.output == *request.write_counts) {
        err << "dayring-log: " << *request.output << ": named both for the picture and the table\n";
        return false;
    }
    return true;
}

// A (possibly compressed) file or standard input handed to take a piece at a time, until it
// ends or take refuses a piece. False when it cannot be read (said on err) or take refused.
bool read_pieces(const std::string& name, std::ostream& err,
                 const std::function<bool(std::string_view)>& take) {
    posix::OpenedSource opened = posix::open_log_source(name);
    if (!opened.source) {
        err << "dayring-log: " << name << ": cannot be read: " << opened.error << "\n";
        return false;
    }
    std::string compression;
    std::unique_ptr<ByteSource> source =
        posix::decompressing(std::move(opened.source), compression);
    std::vector<char> piece(1 << 20);
    for (;;) {
        const SourceRead read = source->read(piece.data(), piece.size());
        if (read.kind == SourceRead::Kind::Data) {
            if (!take(std::string_view(piece.data(), read.count))) return false;
            continue;
        }
        if (read.kind == SourceRead::Kind::Failed) {
            err << "dayring-log: " << name << ": " << read.message << "\n";
            return false;
        }
        if (read.kind == SourceRead::Kind::End) return true;
    }
}

std::string local_time_text(int64_t local) {
    const int64_t day = floor_div(local, 86400);
    const int64_t second = local - day * 86400;
    char text[16];
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return render::date_text(day) + text;
}

// Where the picture goes: standard output, or a file written whole and renamed into place.
bool write_output(const std::optional<std::string>& path, const std::string& what,
                  const std::function<bool(OutputSink&, std::string&)>& write, std::ostream& err) {
    std::string error;
    if (!path || *path == "-") {
        posix::StandardOutput out;
        if (write(out, error)) return true;
        if (out.error().empty()) return true;  // the reader has gone: a quiet end
        err << "dayring-log: standard output: cannot be written: " << out.error() << "\n";
        return false;
    }
    std::unique_ptr<posix::OutputFile> file = posix::OutputFile::create(*path, error);
    if (file && write(*file, error) && file->commit(error)) return true;
    if (file && !file->error().empty()) error = file->error();
    err << "dayring-log: " << *path << ": cannot write the " << what << ": " << error << "\n";
    return false;
}

// The records read and placed on one thread, matched on a second and counted on a third, handed
// over in batches through a few buffers: each of the three is a good part of the work.
class BatchQueue {
  public:
    static constexpr size_t Batches = 6;

    // A batch's room: lines of up to Bytes in all (and 64 more that a matcher may read past
    // the last line's end), at most Lines of them. Made once, at the first use.
    static constexpr size_t Bytes = 1 << 20;
    static constexpr size_t Lines = 16 * 1024;
    struct Batch {
        std::unique_ptr<char[]> store;
        std::unique_ptr<std::string_view[]> lines;  // in the store, in order
        std::unique_ptr<uint32_t[]> texts;  // the length of each line's text after its prefix
        std::unique_ptr<int64_t[]> locals;
        std::unique_ptr<int[]> matches;
        size_t count = 0;  // of lines
        void make_room() {
            if (store) return;
            store = std::make_unique_for_overwrite<char[]>(Bytes + 64);
            lines = std::make_unique_for_overwrite<std::string_view[]>(Lines);
            texts = std::make_unique_for_overwrite<uint32_t[]>(Lines);
            locals = std::make_unique_for_overwrite<int64_t[]>(Lines);
            matches = std::make_unique_for_overwrite<int[]>(Lines);
        }
        std::span<const std::string_view> line_span() const { return {lines.get(), count}; }
    };

    BatchQueue() {
        for (auto& batch : batches_) free_.push_back(&batch);
    }

    Batch* take_free() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || stopped_; });
        if (stopped_) return nullptr;
        Batch* batch = free_.back();
        free_.pop_back();
        return batch;
    }
    void hand_over(Batch* batch) {
        std::lock_guard lock(mutex_);
        full_.push_back(batch);
        changed_.notify_all();
    }
    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = error;
        changed_.notify_all();
    }
    // The matching's: the next batch read, null at the end (or when stopped).
    Batch* next_read() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || ended_ || stopped_; });
        if (full_.empty() || stopped_) return nullptr;
        Batch* batch = full_.front();
        full_.pop_front();
        return batch;
    }
    void matched(Batch* batch) {
        std::lock_guard lock(mutex_);
        matched_.push_back(batch);
        changed_.notify_all();
    }
    void matching_ended() {
        std::lock_guard lock(mutex_);
        matching_ended_ = true;
        changed_.notify_all();
    }
    // The counting's: the next batch matched, null at the end; a failure of the reading is
    // thrown here.
    Batch* next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !matched_.empty() || matching_ended_; });
        if (matched_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return nullptr;
        }
        Batch* batch = matched_.front();
        matched_.pop_front();
        return batch;
    }
    void release(Batch* batch) {
        std::lock_guard lock(mutex_);
        free_.push_back(batch);
        changed_.notify_all();
    }
    // The reading gives up (the counting failed).
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    std::array<Batch, Batches> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch*> free_;
    std::deque<Batch*> full_;     // read, to be matched
    std::deque<Batch*> matched_;  // matched, to be counted
    bool ended_ = false;
    bool matching_ended_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
};

// The lines as the drawing program would read them, placed straight into the batches (no copy
// of a writer's buffer): a batch full, or one line too long for what is left of it, is handed
// over to be matched and the next one taken.
class BatchWriter {
  public:
    explicit BatchWriter(BatchQueue& queue) : queue_(queue) {}

    // Places a record in the batch in hand: the time prefix (unless passed through), the text,
    // CR LF; gives the line without its CR LF and sets local to its local time. An empty line
    // with data() null when the counting gave up.
    std::string_view place(const formats::Record& record, formats::PrefixClock& clock,
                           int64_t& local) {
        const size_t prefix = record.pass_through ? 0 : formats::PrefixRoom;
        const size_t size = prefix + record.size;
        if (used_ + size + 2 > BatchQueue::Bytes || !batch_ || batch_->count == BatchQueue::Lines) {
            if (!hand_over()) return {};
        }
        char* line = batch_->store.get() + used_;
        local = record.pass_through ? clock.local_time(record.seconds)
                                    : clock.write_prefix(record.seconds, line);
        std::memcpy(line + prefix, record.text, record.size);
        line[size] = '\r';
        line[size + 1] = '\n';
        placed_ = {line, size};
        return placed_;
    }
    // The line placed last is counted.
    void keep(size_t text, int64_t local) {
        const size_t i = batch_->count++;
        batch_->lines[i] = placed_;
        batch_->texts[i] = static_cast<uint32_t>(text);
        batch_->locals[i] = local;
        used_ += placed_.size() + 2;
    }
    // Hands over the batch in hand, if it holds any line.
    void flush() {
        if (batch_ && batch_->count > 0) {
            queue_.hand_over(batch_);
            batch_ = nullptr;
        }
    }

  private:
    static_assert(BatchQueue::Bytes >= 8 * (formats::PrefixRoom + formats::RecordText + 2));

    bool hand_over() {
        flush();
        if (!batch_) {
            batch_ = queue_.take_free();
            if (!batch_) return false;
            batch_->make_room();
            batch_->count = 0;
        }
        used_ = 0;
        return true;
    }

    BatchQueue& queue_;
    BatchQueue::Batch* batch_ = nullptr;
    size_t used_ = BatchQueue::Bytes;
    std::string_view placed_;
};

class Renderer {
  public:
    Renderer(const RenderRequest& request, RenderPlan& plan, std::ostream& err)
        : request_(request), plan_(plan), err_(err) {}

    // Sums the logs (or reads the table) and writes what was asked for.
    int run() {
        if (request_.counts) return from_table();
        ReadPlan reading = plan_reading(request_);
        zone_ = reading.output_cache.get();
        Summary summary(plan_.rules, plan_.kind == Kind::Html && plan_.picture ? PageSamples : 0);
        int status = 0;
        {
            LogInputs inputs(reading, err_);
            if (inputs.failed()) status = 1;
            if (!count_logs(inputs, reading, summary)) status = 1;
            if (inputs.report_problems(err_)) status = 1;
        }
        // What the reading held goes back before the picture is painted, so that the two
        // never add up.
        give_back_free_memory();
        if (!write_all(summary)) status = 1;
        return status;
    }

  private:
    // The table read as it comes into the summary, so that its size does not count.
    int from_table() {
        Summary summary(plan_.rules, plan_.kind == Kind::Html ? PageSamples : 0);
        render::CountsReader table(summary, plan_.rules_from_table);
        std::string error;
        const bool read = read_pieces(*request_.counts, err_, [&](std::string_view piece) {
            return table.read(piece, error);
        });
        if (error.empty() && read) table.finish(error);
        if (!error.empty()) {
            err_ << "dayring-log: " << *request_.counts << ": " << error << "\n";
            return 1;
        }
        if (!read) return 1;
        return write_all(summary) ? 0 : 1;
    }

    // What reading the logs needs, whether whole or followed.
    struct Reading {
        LogInputs& inputs;
        const PatternMatcher& matcher;
        RecordChoice& chooser;
        formats::PrefixClock& clock;
        Progress* progress;
        Summary& summary;
        bool samples;  // sample lines are kept for a page

        void count(std::string_view text, int64_t local, int match) {
            const int64_t day = floor_div(local, 86400);
            const int minute = static_cast<int>((local - day * 86400) / 60);
            summary.add(day, minute, match);
            summary.saw_time(local);
            if (samples) summary.add_sample(day, minute, text);
        }
    };

    bool count_logs(LogInputs& inputs, ReadPlan& reading, Summary& summary) {
        const PatternMatcher matcher(plan_.patterns);
        RecordChoice chooser(std::move(reading.choice));
        formats::PrefixClock clock(*reading.output_cache);
        const uint64_t total = inputs.total_size();
        std::unique_ptr<Progress> progress;
        if (posix::standard_error_is_terminal() && !reading.follow && total > 0)
            progress = std::make_unique<Progress>(total, err_);
        Reading read{inputs,
                     matcher,
                     chooser,
                     clock,
                     progress.get(),
                     summary,
                     plan_.kind == Kind::Html && plan_.picture};
        bool good;
        if (reading.follow)
            good = follow_logs(read);
        else if (!count_in_pieces(read, reading, good))
            good = count_whole_logs(read);
        if (progress) progress->erase();
        return good;
    }

    // One large file read as pieces on several threads, each matching and counting the lines of
    // its own pieces where it reads them; the pieces' counts are added here in the file's order.
    // False when the logs are not for pieces.
    static bool count_in_pieces(Reading& read, const ReadPlan& reading, bool& good) {
        const unsigned contexts = reading.threads + 1;
        std::vector<std::unique_ptr<PatternMatcher>> copies;
        if (!read.matcher.shareable())
            for (unsigned i = 0; i < contexts; ++i)
                copies.push_back(read.matcher.copy_for_another_thread());
        // Each thread's own: no other writes beside it.
        std::vector<RunCounter> counters(contexts);
        const bool samples = read.samples;
        const auto count_run = [&](PieceLines& piece, const LineRun& run, unsigned thread) {
            RunCounter& counter = counters[thread];
            counter.matches.resize(run.lines.size());
            (copies.empty() ? read.matcher : *copies[thread])
                .first_matches(run.lines, counter.matches);
            counter.count(piece, run);
            if (samples) counter.choose_samples(piece, run);
        };
        const auto finish = [&](PieceLines& piece, unsigned thread) {
            counters[thread].end_piece(piece);
        };
        // A table of counts is small beside the lines it counts: more pieces can wait to be
        // taken.
        std::unique_ptr<PieceReading> pieces =
            read_in_runs(read.inputs, reading, reading.threads + 2, count_run, finish);
        if (!pieces) return false;
        uint64_t records = 0;
        while (const PieceLines* piece = pieces->next()) {
            count_piece_days(read.inputs, *piece);
            for (const PieceLines::Count& count : piece->counts)
                read.summary.add(count.day, count.minute, count.rule, count.count);
            if (piece->records > 0) {
                read.summary.saw_time(piece->earliest);
                read.summary.saw_time(piece->latest);
            }
            // Samples are offered in the order the lines come.
            for (const PieceLines::Sample& sample : piece->samples)
                read.summary.add_sample(sample.day, sample.minute,
                                        {piece->sample_text.data() + sample.at, sample.size});
            read.summary.pass_samples(piece->samples_passed);
            records += piece->records;
            if (read.progress) read.progress->tick(piece->read_to, records);
        }
        read.inputs.inputs().front().piece_stats = pieces->stats();
        good = true;
        return true;
    }

    // What a reading thread counts its pieces' runs of lines with.
    struct RunCounter {
        std::vector<int> matches;
        // The counts of the minute in hand, by rule.
        std::vector<PieceLines::Count> minute;
        // Sample lines offered in the piece per minute, with the last minute's looked up.
        std::unordered_map<uint64_t, uint8_t> offered;
        uint64_t offered_cell = UINT64_MAX;
        uint8_t* offered_count = nullptr;

        // The run's lines counted by day, minute and rule, the lines of one minute together:
        // the summary's sums come out the same, for far fewer additions.
        void count(PieceLines& piece, const LineRun& run) {
            for (size_t i = 0; i < run.lines.size(); ++i) {
                const int64_t local = run.locals[i];
                const int64_t day = floor_div(local, 86400);
                const int at = static_cast<int>((local - day * 86400) / 60);
                const int rule = matches[i];
                if (!minute.empty() && (minute.front().day != day || minute.front().minute != at))
                    flush(piece);
                auto found = std::find_if(
                    minute.begin(), minute.end(),
                    [&](const PieceLines::Count& count) { return count.rule == rule; });
                if (found != minute.end()) {
                    ++found->count;
                } else {
                    if (minute.size() >= 64) flush(piece);
                    minute.push_back({day, at, rule, 1});
                }
            }
        }
        // The lines a page could keep as samples: the first few of each minute in the piece.
        // Any later one of a minute is one the summary leaves out, whatever came before: by
        // then the minute holds as many as it keeps, or the store was full.
        void choose_samples(PieceLines& piece, const LineRun& run) {
            for (size_t i = 0; i < run.lines.size(); ++i) {
                const int64_t local = run.locals[i];
                const int64_t day = floor_div(local, 86400);
                const int at = static_cast<int>((local - day * 86400) / 60);
                const uint64_t cell =
                    static_cast<uint64_t>(day) * render::MinutesPerDay + static_cast<uint64_t>(at);
                if (cell != offered_cell) {
                    offered_cell = cell;
                    offered_count = &offered[cell];
                }
                if (*offered_count >= render::SamplesPerMinute) {
                    ++piece.samples_passed;
                    continue;
                }
                ++*offered_count;
                const std::string_view line = run.lines[i];
                const std::string_view text = render::first_characters(
                    line.substr(line.size() - run.texts[i]), render::SampleCharacters);
                piece.samples.push_back({day, at, static_cast<uint32_t>(piece.sample_text.size()),
                                         static_cast<uint32_t>(text.size())});
                piece.sample_text += text;
            }
        }
        void flush(PieceLines& piece) {
            for (const PieceLines::Count& count : minute) piece.counts.push_back(count);
            minute.clear();
        }
        void end_piece(PieceLines& piece) {
            flush(piece);
            offered.clear();
            offered_cell = UINT64_MAX;
            offered_count = nullptr;
        }
    };

    // The whole logs: read and placed on a thread of their own, matched on another, counted on
    // this one.
    static bool count_whole_logs(Reading& read) {
        BatchQueue queue;
        uint64_t records = 0;
        std::thread reader([&] {
            try {
                BatchWriter batches(queue);
                formats::Record record;
                size_t file = 0;
                while (read.inputs.next(record, file) == formats::RecordReader::Step::Record) {
                    int64_t local = 0;
                    const std::string_view line = batches.place(record, read.clock, local);
                    if (!line.data()) break;  // the counting gave up
                    read.inputs.count_day(file, local);
                    if (read.chooser.chooses_anything() &&
                        !read.chooser.keep(line, record.view(), local))
                        continue;
                    batches.keep(record.view().size(), local);
                    if (read.progress && (++records & 0x3FFF) == 0)
                        read.progress->tick(read.inputs.position(), records);
                }
                batches.flush();
                queue.finish(nullptr);
            } catch (...) {
                queue.finish(std::current_exception());
            }
        });
        std::thread matching([&] {
            while (BatchQueue::Batch* batch = queue.next_read()) {
                read.matcher.first_matches(batch->line_span(),
                                           std::span(batch->matches.get(), batch->count));
                queue.matched(batch);
            }
            queue.matching_ended();
        });
        try {
            while (BatchQueue::Batch* batch = queue.next()) {
                for (size_t i = 0; i < batch->count; ++i) {
                    const std::string_view line = batch->lines[i];
                    read.count(line.substr(line.size() - batch->texts[i]), batch->locals[i],
                               batch->matches[i]);
                }
                queue.release(batch);
            }
        } catch (...) {
            queue.stop();
            reader.join();
            matching.join();
            throw;
        }
        reader.join();
        matching.join();
        return true;
    }

    // Following: records counted as they come, the page written whole again every --every
    // seconds while they do, and at once when what the logs held at the start has been read.
    bool follow_logs(Reading& read) {
        // The line as the drawing program would read it, placed in a buffer never written.
        struct Nowhere final : OutputSink {
            bool write(const char*, size_t) override { return true; }
        } nowhere;
        formats::RecordWriter writer(nowhere);
        double written_at = posix::monotonic_seconds() - request_.every;
        bool unwritten = false;
        formats::Record record;
        size_t file = 0;
        for (;;) {
            const formats::RecordReader::Step step = read.inputs.next(record, file);
            if (step == formats::RecordReader::Step::Record) {
                int64_t local = 0;
                const std::string_view line = writer.place(record, read.clock, local);
                read.inputs.count_day(file, local);
                if (read.chooser.chooses_anything() &&
                    !read.chooser.keep(line, record.view(), local))
                    continue;
                read.count(record.view(), local, read.matcher.first_match(line));
                unwritten = true;
                continue;
            }
            if (step == formats::RecordReader::Step::End || !read.inputs.following()) break;
            read.inputs.report_problems(err_);
            const double now = posix::monotonic_seconds();
            if (unwritten && now - written_at >= request_.every) {
                if (!write_all(read.summary)) return false;
                written_at = now;
                unwritten = false;
            }
            const double left = request_.every - (posix::monotonic_seconds() - written_at);
            const int timeout = unwritten ? std::max(0, static_cast<int>(left * 1000) + 1) : -1;
            if (!read.inputs.wait(-1, timeout)) break;
        }
        return true;
    }

    bool write_all(const Summary& summary) {
        bool good = true;
        if (request_.write_counts) {
            good &= write_output(
                request_.write_counts, "table",
                [&](OutputSink& sink, std::string& error) {
                    if (render::write_counts(summary, sink)) return true;
                    error = "the disk refused it";
                    return false;
                },
                err_);
        }
        if (plan_.picture) good &= write_picture(summary);
        return good;
    }

    bool write_picture(const Summary& summary) {
        render::LayoutOptions options = plan_.layout;
        if (plan_.kind == Kind::Html) {
            options.minutes_per_spoke = page_minutes(summary);
            // A rule hidden from the legend takes its own parts away; where even an hour a spoke
            // holds too many, parts of one colour are drawn as one.
            options.rules_apart = page_parts(summary, options.minutes_per_spoke) <= PageParts;
        }
        const render::Layout layout = render::lay_out(summary, options);
        return write_output(
            request_.output, "picture",
            [&](OutputSink& sink, std::string& error) {
                switch (plan_.kind) {
                    case Kind::Png:
                        return render::write_png(layout, sink, error);
                    case Kind::Pdf:
                        return render::write_pdf(layout, sink, error);
                    case Kind::Svg:
                        return text_to(sink, render::svg_document(layout), error);
                    case Kind::Html:
                        break;
                }
                render::PageOptions page;
                if (request_.follow) {
                    page.reload_seconds = request_.every;
                    page.written_at = local_time_text(zone_->to_local(posix::present_time()));
                }
                return text_to(sink, render::html_page(layout, summary, page), error);
            },
            err_);
    }

    // Minutes a page's spoke stands for: one, unless very many days would make it too large.
    static int page_minutes(const Summary& summary) {
        const auto days = summary.days();
        if (days.empty()) return 1;
        const int64_t span = days.back()->day - days.front()->day + 1;
        for (const int minutes : MinutesPerSpoke)
            if (span * (render::MinutesPerDay / minutes) <= PageSpokes &&
                page_parts(summary, minutes) <= PageParts)
                return minutes;
        return MinutesPerSpoke[std::size(MinutesPerSpoke) - 1];
    }

    // The spoke parts of a page whose spokes stand for that many minutes each.
    static uint64_t page_parts(const Summary& summary, int minutes) {
        uint64_t parts = 0;
        std::vector<int> rules;
        for (const render::DayCounts* day : summary.days())
            for (int spoke = 0; spoke < render::MinutesPerDay; spoke += minutes) {
                rules.clear();
                uint32_t records = 0, matched = 0;
                for (int minute = spoke; minute < std::min(spoke + minutes, render::MinutesPerDay);
                     ++minute) {
                    records += day->minutes[static_cast<size_t>(minute)];
                    for (const render::RuleCount& rule : day->rules_at(minute)) {
                        matched += rule.count;
                        rules.push_back(rule.rule);
                    }
                }
                std::sort(rules.begin(), rules.end());
                parts +=
                    static_cast<uint64_t>(std::unique(rules.begin(), rules.end()) - rules.begin()) +
                    (records > matched ? 1 : 0);
                if (parts > PageParts) return parts;
            }
        return parts;
    }

    static bool text_to(OutputSink& sink, const std::string& text, std::string& error) {
        if (sink.write(text.data(), text.size())) return true;
        error = "the disk refused it";
        return false;
    }

    const RenderRequest& request_;
    RenderPlan& plan_;
    std::ostream& err_;
    formats::ZoneCache* zone_ = nullptr;
};

}  // namespace

int render_logs(const RenderRequest& request, std::ostream& err) {
    RenderPlan plan;
    plan.picture = request.output || request.output_kind || !request.write_counts;
    if (plan.picture) plan.kind = output_kind(request);
    if (request.counts && !request.files.empty())
        throw UsageError{"--counts draws a table of counts: it takes no log files"};
    if (request.counts && request.write_counts)
        throw UsageError{"--counts and --write-counts exclude each other"};
    if (request.follow &&
        (plan.kind != Kind::Html || !plan.picture || !request.output || *request.output == "-"))
        throw UsageError{"-F follows the logs into an HTML page: give -o FILE.html"};
    if (request.follow && request.counts) throw UsageError{"-F follows logs, not a table"};
    if (request.every <= 0) throw UsageError{"--every takes a number of seconds above 0"};
    plan_layout(request, plan);
    if (!check_outputs(request, err)) return 1;
    if (!plan_rules(request, plan, err)) return 1;
    return Renderer(request, plan, err).run();
}

}  // namespace dayring::logtool
