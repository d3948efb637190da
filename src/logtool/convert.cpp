#include "logtool/convert.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "driver/error_report.h"
#include "formats/merge.h"
#include "formats/record_reader.h"
#include "formats/record_writer.h"
#include "logtool/record_choice.h"
#include "platform/file_system.h"
#include "platform/logs/decompressor.h"
#include "platform/logs/file_watch.h"
#include "platform/logs/local_zone.h"
#include "platform/logs/log_source.h"
#include "platform/logs/output_file.h"
#include "platform/logs/terminal_status.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace dayring::logtool {

namespace {

using formats::Record;
using formats::RecordReader;

// One named input and what became of it.
struct Input {
    std::string name;
    std::unique_ptr<ByteSource> source;
    bool followed = false;
    std::string compression;
    std::unique_ptr<RecordReader> reader;
    uint64_t days = 0;
    int64_t last_day = INT64_MIN;
    bool reported = false;
};

void read_rules(const std::string& name, PatternList& rules) {
    auto host = make_posix_file_system();
    TextFiles files(*host);
    Settings settings;
    read_configuration(make_text(name), files, settings, rules);
}

std::string size_text(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024));
    return text;
}

// A line on a terminal's standard error while files of known size are read, erased at the end.
class Progress {
  public:
    Progress(uint64_t total, std::ostream& err)
        : total_(total), err_(err), start_(posix::monotonic_seconds()), shown_at_(start_) {}
    void tick(uint64_t done, uint64_t records) {
        const double now = posix::monotonic_seconds();
        if (now - shown_at_ < 0.25) return;
        shown_at_ = now;
        // A file that grows while it is read can give more than its size at the start.
        const double share =
            total_ ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total_)) : 0;
        const double elapsed = now - start_;
        const double rate = elapsed > 0 ? static_cast<double>(records) / elapsed : 0;
        const double left = share > 0 ? elapsed * (1 - share) / share : 0;
        const int width = 20;
        const int filled = static_cast<int>(share * width);
        std::string bar(width + 2, '.');
        bar.front() = '[';
        bar.back() = ']';
        std::fill_n(bar.begin() + 1, filled, '#');
        char line[256];
        std::snprintf(line, sizeof line, "%s %3d%%  %s of %s  %.1f M records/s  %d:%02d left",
                      bar.c_str(), static_cast<int>(share * 100), size_text(double(done)).c_str(),
                      size_text(double(total_)).c_str(), rate / 1e6, int(left) / 60,
                      int(left) % 60);
        std::string text = line;
        const size_t columns = static_cast<size_t>(posix::standard_error_columns()) - 1;
        if (text.size() > columns) text.resize(columns);
        // A shorter line than the one shown covers all of it: nothing of the last stays behind.
        const size_t shown = text.size();
        if (shown < shown_width_) text.append(shown_width_ - shown, ' ');
        err_ << '\r' << text << std::flush;
        shown_width_ = std::max(shown_width_, shown);
    }
    void erase() {
        if (shown_width_) err_ << '\r' << std::string(shown_width_, ' ') << '\r' << std::flush;
        shown_width_ = 0;
    }

  private:
    uint64_t total_;
    std::ostream& err_;
    double start_;
    double shown_at_;
    size_t shown_width_ = 0;
};

// The one line for a file that was cut short, failed or is in no known format.
bool report_problem(Input& input, std::ostream& err) {
    if (input.reported || !input.reader) return false;
    const formats::FileStats& stats = input.reader->stats();
    if (!stats.failure.empty()) {
        err << "dayring-log: " << input.name << ": " << stats.failure
            << "; the records before are converted\n";
    } else if (stats.unknown_format) {
        err << "dayring-log: " << input.name << ": in no known log format (its first line: \""
            << stats.first_line << "\"); name one with --format or --time-format"
            << " (dayring-log convert --list-formats)\n";
    } else {
        return false;
    }
    input.reported = true;
    return true;
}

void write_summary(const std::vector<Input>& inputs, const RecordChoice& chooser,
                   std::ostream& err) {
    for (const Input& input : inputs) {
        if (!input.reader) continue;
        const formats::FileStats& stats = input.reader->stats();
        err << input.name << ": "
            << (stats.format ? stats.format->name
                             : std::string(stats.unknown_format ? "no known format" : "empty"));
        if (!input.compression.empty()) err << ", " << input.compression;
        err << ", " << stats.records << " records, " << input.days << " days, " << stats.joined
            << " joined lines, " << stats.cut << " cut records\n";
    }
    if (const auto capped = chooser.capped())
        err << "per minute: " << capped->others << " records and " << capped->matched
            << " records a rule matches left out\n";
}

}  // namespace

void list_formats(std::ostream& out) {
    for (const formats::LogFormat& format : formats::builtin_formats()) {
        out << format.name << "  " << format.description << "\n    " << format.example << "\n";
    }
    out << "time-format  any other, read by --time-format STRPTIME (%b %d %H:%M:%S, ...)\n";
}

int convert_logs(const ConvertRequest& request, std::ostream& err) {
    // The formats detection tries.
    std::vector<formats::LogFormat> custom;
    std::span<const formats::LogFormat> candidates = formats::builtin_formats();
    if (request.time_format) {
        std::string why;
        if (!formats::valid_time_pattern(*request.time_format, why))
            throw UsageError{"--time-format " + *request.time_format + ": " + why};
        custom.push_back(formats::custom_format(*request.time_format));
        candidates = custom;
    } else if (request.format) {
        const formats::LogFormat* format = formats::find_format(*request.format);
        if (!format)
            throw UsageError{"--format " + *request.format +
                             ": no such format (dayring-log convert --list-formats)"};
        candidates = {format, 1};
    }

    // Times without an offset are read in TZ's zone; the output is in TZ's, UTC or --tz's.
    std::unique_ptr<TimeZone> input_zone = posix::host_zone(std::nullopt);
    std::unique_ptr<TimeZone> output_zone;
    if (request.utc && request.tz) throw UsageError{"--utc and --tz exclude each other"};
    if (request.follow && request.output)
        throw UsageError{"-o writes a whole file at the end; to follow, redirect the output"};
    if (request.utc) output_zone = std::make_unique<formats::FixedZone>(0);
    if (request.tz) {
        output_zone = posix::host_zone(*request.tz);
        if (!output_zone) throw UsageError{"--tz " + *request.tz + ": no such time zone"};
    }
    formats::ZoneCache input_cache(*input_zone);
    formats::ZoneCache output_cache(output_zone ? *output_zone : *input_zone);

    ChoiceSetup choice;
    for (auto [text, bound, last] : {std::tuple{&request.since, &choice.since, false},
                                     std::tuple{&request.until, &choice.until, true}}) {
        if (!*text) continue;
        const auto parsed = parse_time_bound(**text);
        if (!parsed)
            throw UsageError{(last ? "--until " : "--since ") + **text +
                             ": not a time (YYYY-MM-DD[ HH:MM[:SS]])"};
        *bound = last ? parsed->last : parsed->first;
    }
    for (auto [text, regex, option] :
         {std::tuple{&request.grep, &choice.grep, "--grep "},
          std::tuple{&request.exclude, &choice.exclude, "--exclude "}}) {
        if (!*text) continue;
        std::string error;
        *regex = Regex::compile(**text, error);
        if (!*regex) throw UsageError{option + **text + ": " + error};
    }
    if (request.per_minute || request.per_minute_matched) {
        if (!request.rules)
            throw UsageError{
                std::string(request.per_minute ? "--per-minute" : "--per-minute-matched") +
                " needs --rules CONFIG"};
        if (request.per_minute && *request.per_minute < 0)
            throw UsageError{"--per-minute takes a count of 0 or more"};
        if (request.per_minute_matched && *request.per_minute_matched < 0)
            throw UsageError{"--per-minute-matched takes a count of 0 or more"};
        choice.per_minute = request.per_minute;
        // Matched records are capped as the others are unless a cap of their own is given.
        choice.per_minute_matched =
            request.per_minute_matched ? request.per_minute_matched : request.per_minute;
        try {
            read_rules(*request.rules, choice.rules);
        } catch (const RunError& error) {
            err << "dayring-log: " << *request.rules
                << ": the drawing program cannot read it: " << error_message(error.number) << "\n";
            return 1;
        }
    }
    RecordChoice chooser(std::move(choice));

    // Where the lines go.
    posix::StandardOutput standard_output;
    std::unique_ptr<posix::OutputFile> output_file;
    if (request.output) {
        std::string error;
        output_file = posix::OutputFile::create(*request.output, error);
        if (!output_file) {
            err << "dayring-log: " << *request.output << ": cannot be written: " << error << "\n";
            return 1;
        }
    }
    OutputSink& sink = output_file ? static_cast<OutputSink&>(*output_file) : standard_output;

    int status = 0;
    std::vector<Input> inputs;
    std::vector<std::string> names = request.files;
    if (names.empty()) names.push_back("-");
    inputs.reserve(names.size());
    posix::FileWatch watch;
    bool following_any = false;
    for (const std::string& name : names) {
        Input input;
        input.name = name == "-" ? "standard input" : name;
        std::string error;
        ByteSource* source = nullptr;
        if (request.follow && name != "-") {
            source = watch.follow(name, error);
            input.followed = source != nullptr;
            following_any |= input.followed;
        } else {
            posix::OpenedSource opened = posix::open_log_source(name);
            if (opened.source) {
                input.source = posix::decompressing(std::move(opened.source), input.compression);
                source = input.source.get();
            }
            error = opened.error;
        }
        if (!source) {
            err << "dayring-log: " << name << ": cannot be read: " << error << "\n";
            status = 1;
            continue;
        }
        formats::ReaderSetup setup;
        setup.formats = candidates;
        setup.zone = &input_cache;
        setup.year_base = source->modification_time().value_or(posix::present_time());
        setup.follow = input.followed;
        input.reader = std::make_unique<RecordReader>(*source, setup);
        inputs.push_back(std::move(input));
    }

    std::vector<RecordReader*> readers;
    uint64_t total_size = 0;
    for (Input& input : inputs) {
        readers.push_back(input.reader.get());
        total_size += input.reader->source().known_size().value_or(0);
    }
    formats::RecordMerge merge(readers);
    formats::RecordWriter writer(sink);
    formats::PrefixClock clock(output_cache);
    const bool terminal = posix::standard_error_is_terminal();
    std::unique_ptr<Progress> progress;
    if (terminal && !request.follow && total_size > 0)
        progress = std::make_unique<Progress>(total_size, err);

    uint64_t records = 0;
    bool reader_gone = false;
    auto report_problems = [&] {
        for (Input& input : inputs)
            if (report_problem(input, err)) status = 1;
    };
    Record record;
    size_t file = 0;
    for (;;) {
        const RecordReader::Step step = merge.next(record, file);
        if (step == RecordReader::Step::Record) {
            int64_t local;
            const std::string_view line = writer.place(record, clock, local);
            if (!line.data()) break;
            Input& input = inputs[file];
            const int64_t day = floor_div(local, 86400);
            if (day != input.last_day) ++input.days, input.last_day = day;
            if (chooser.chooses_anything() && !chooser.keep(line, record.view(), local)) continue;
            writer.keep();
            if (progress && (++records & 0x3FFF) == 0) {
                uint64_t done = 0;
                for (Input& each : inputs) done += each.reader->source().position();
                progress->tick(done, records);
            }
            continue;
        }
        if (!writer.flush()) break;
        if (step == RecordReader::Step::End || !following_any) break;
        // Following: everything there is has been written; wait for more.
        if (progress) progress->erase();
        report_problems();
        if (!watch.wait(output_file ? output_file->fd() : standard_output.fd())) {
            reader_gone = true;
            break;
        }
    }
    writer.flush();
    if (progress) progress->erase();
    if (writer.failed()) {
        const std::string& error = output_file ? output_file->error() : standard_output.error();
        // A reader that has gone (a closed pipe) is a quiet end.
        if (!error.empty()) {
            err << "dayring-log: " << (request.output ? *request.output : "standard output")
                << ": cannot be written: " << error << "\n";
            status = 1;
        }
        reader_gone = error.empty();
    }
    report_problems();
    if (request.summary || (terminal && !reader_gone)) write_summary(inputs, chooser, err);
    if (output_file && !writer.failed()) {
        std::string error;
        if (!output_file->commit(error)) {
            err << "dayring-log: " << *request.output << ": cannot be written: " << error << "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace dayring::logtool
