/*
 * Turns a request into a checked plan, then opens the files the plan names and joins their
 * records. plan_reading raises UsageError for options that cannot work, before LogInputs opens a
 * log. LogInputs builds one reader for each file it can open and hands them all to one merge; a
 * file it cannot open is reported and skipped. The readers are given pointers to the plan's zone
 * caches, so the plan must live as long as the inputs.
 */
#include "logtool/log_reading.h"

#include <algorithm>
#include <tuple>

#include "logtool/inspect_words.h"
#include "platform/environment.h"
#include "platform/logs/decompressor.h"
#include "platform/logs/file_watch.h"
#include "platform/logs/local_zone.h"
#include "platform/logs/log_source.h"
#include "platform/processors.h"

namespace dayring::logtool {

namespace {

using formats::RecordReader;

// The most threads one file is read on: more find little left to share.
constexpr unsigned MostThreads = 8;

// The formats detection tries: one forced, a --time-format pattern, or the table.
void plan_formats(const ReadRequest& request, ReadPlan& plan) {
    // The whole table stands unless an option narrows it; when both options are given, the time
    // format is used and the format name is not looked at.
    plan.candidates = formats::builtin_formats();
    if (request.time_format) {
        std::string why;
        if (!formats::valid_time_pattern(*request.time_format, why))
            throw UsageError{"--time-format " + *request.time_format + ": " + why};
        plan.custom.push_back(formats::custom_format(*request.time_format));
        // A view of the entry just stored, so custom must not grow or be cleared after this.
        plan.candidates = plan.custom;
    } else if (request.format) {
        const formats::LogFormat* format = formats::find_format(*request.format);
        if (!format)
            throw UsageError{"--format " + *request.format +
                             ": no such format (dayring-log convert --list-formats)"};
        // A view of the single table entry.
        plan.candidates = {format, 1};
    }
}

void plan_zones(const ReadRequest& request, ReadPlan& plan) {
    if (request.utc && request.tz) throw UsageError{"--utc and --tz exclude each other"};
    // Log times are read in the host's own zone unless a file has one of its own; --utc and a
    // plain --tz change only the output.
    plan.input_zone = posix::host_zone(std::nullopt);
    if (request.utc) plan.output_zone = std::make_unique<formats::FixedZone>(0);
    if (request.tz) {
        plan.output_zone = posix::host_zone(*request.tz);
        if (!plan.output_zone) throw UsageError{"--tz " + *request.tz + ": no such time zone"};
    }
    plan.input_cache = std::make_unique<formats::ZoneCache>(*plan.input_zone);
    for (const std::string& text : request.file_zones) {
        // Zone names hold no '=', file names may.
        const size_t equals = text.rfind('=');
        // Splitting at the last '=' makes a=b.log=Europe/Paris the file a=b.log in the zone
        // Europe/Paris. With no '=' at all, npos + 1 wraps to 0 and both parts are the whole text,
        // which the test below refuses.
        const std::string file = text.substr(0, equals), name = text.substr(equals + 1);
        const auto named = std::find(plan.names.begin(), plan.names.end(), file);
        if (equals == std::string::npos || named == plan.names.end())
            throw UsageError{"--tz " + text + ": " + file + " is not one of the files read"};
        ReadPlan::FileZone zone{static_cast<size_t>(named - plan.names.begin()),
                                posix::host_zone(name), nullptr};
        if (!zone.zone) throw UsageError{"--tz " + text + ": no such time zone"};
        zone.cache = std::make_unique<formats::ZoneCache>(*zone.zone);
        plan.file_zones.push_back(std::move(zone));
    }
    // Without --utc or --tz the output uses the input zone, through a cache of its own; zones
    // given for single files play no part here.
    plan.output_cache = std::make_unique<formats::ZoneCache>(plan.output_zone ? *plan.output_zone
                                                                              : *plan.input_zone);
}

// Each loop runs over a pair of options, with pointers to the text given and to the place its
// result goes; an option not given leaves its place untouched.
void plan_choice(const ReadRequest& request, ReadPlan& plan) {
    ChoiceSetup& choice = plan.choice;
    for (auto [text, bound, last] : {std::tuple{&request.since, &choice.since, false},
                                     std::tuple{&request.until, &choice.until, true}}) {
        if (!*text) continue;
        // A bound has two ends: --since takes the first and --until the last, so that a bound
        // written less finely than to the second can be taken in whole.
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
}

// DAYRING_LOG_THREADS (by default one per processor the process may use, at most 8) and
// DAYRING_LOG_PIECE_BYTES.
void plan_threads(ReadPlan& plan) {
    const Environment environment = process_environment();
    plan.threads = std::min(usable_processors(), MostThreads);
    const auto whole = [](const std::string& text, uint64_t most) -> std::optional<uint64_t> {
        // Only digits pass, so signs and blanks are refused, and at most 12 of them, which keeps
        // stoull far from overflowing.
        if (text.empty() || text.size() > 12 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const uint64_t value = std::stoull(text);
        if (value < 1 || value > most) return std::nullopt;
        return value;
    };
    // A variable that is set but empty counts as not set.
    if (const auto text = environment.variable("DAYRING_LOG_THREADS"); text && !text->empty()) {
        // A number above the limit is refused, not cut down to it.
        const auto value = whole(*text, MostThreads);
        if (!value)
            throw UsageError{"DAYRING_LOG_THREADS=" + *text + ": a whole number from 1 to " +
                             std::to_string(MostThreads)};
        plan.threads = static_cast<unsigned>(*value);
    }
    if (const auto text = environment.variable("DAYRING_LOG_PIECE_BYTES"); text && !text->empty()) {
        const auto value = whole(*text, uint64_t{1} << 30);
        // whole() accepts anything from 1, so the lower limit of 256 is tested here: 128 gets
        // through it and is refused by this line.
        if (!value || *value < 256)
            throw UsageError{"DAYRING_LOG_PIECE_BYTES=" + *text +
                             ": a whole number of bytes from 256 to 1073741824"};
        plan.piece_bytes = static_cast<size_t>(*value);
    }
}

}  // namespace

// Compiles the patterns afresh from the texts the plan keeps, so the result shares no Regex with
// plan.choice. The error text is dropped because plan_reading has already compiled the same
// patterns and refused bad ones.
ChoiceSetup copy_choice(const ReadPlan& plan) {
    ChoiceSetup choice;
    choice.since = plan.since;
    choice.until = plan.until;
    std::string error;
    if (plan.grep) choice.grep = Regex::compile(*plan.grep, error);
    if (plan.exclude) choice.exclude = Regex::compile(*plan.exclude, error);
    return choice;
}

ReadPlan plan_reading(const ReadRequest& request) {
    ReadPlan plan;
    plan.names = request.files;
    // With no file named, standard input is read.
    if (plan.names.empty()) plan.names.push_back("-");
    plan.follow = request.follow;
    if (request.reorder < 0) throw UsageError{"--reorder takes a count of seconds, 0 or more"};
    plan.reorder = request.reorder;
    plan_formats(request, plan);
    // Needs plan.names filled in, since file zones are matched against it.
    plan_zones(request, plan);
    plan_choice(request, plan);
    // Copied only now, because plan_choice is what works the bounds out.
    plan.since = plan.choice.since;
    plan.until = plan.choice.until;
    plan.grep = request.grep;
    plan.exclude = request.exclude;
    plan_threads(plan);
    return plan;
}

LogInputs::LogInputs(const ReadPlan& plan, std::ostream& err)
    : watch_(std::make_unique<posix::FileWatch>()) {
    // Kept for report_problems, which words its message differently when a pattern was given.
    if (!plan.custom.empty()) time_format_ = plan.custom.front().pattern;
    inputs_.reserve(plan.names.size());
    // The index counts names, not opened inputs. A file that fails leaves no entry, so inputs_ can
    // be shorter than the names, and file zones have to be matched by this index.
    for (size_t index = 0; index < plan.names.size(); ++index) {
        const std::string& name = plan.names[index];
        LogInput input;
        input.name = name == "-" ? "standard input" : name;
        std::string error;
        ByteSource* source = nullptr;
        // Standard input is never followed; it is read as an ordinary source even when following
        // was asked for.
        if (plan.follow && name != "-") {
            // Only a bare pointer is kept here and input.source stays empty: the input does not
            // own a followed source.
            source = watch_->follow(name, error);
            input.followed = source != nullptr;
            following_ |= input.followed;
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
            failed_ = true;
            continue;
        }
        formats::ReaderSetup setup;
        setup.formats = plan.candidates;
        setup.zone = plan.input_cache.get();
        // There is no early stop, so when a file is given several zones the last one holds.
        for (const ReadPlan::FileZone& zone : plan.file_zones)
            if (zone.file == index) setup.zone = zone.cache.get();
        // A source that has no modification time uses the present time instead.
        setup.year_base = source->modification_time().value_or(posix::present_time());
        setup.follow = input.followed;
        setup.reorder = plan.reorder;
        input.reader = std::make_unique<RecordReader>(*source, setup);
        // Moving the input moves only the ownership of the source and the reader, so the reader's
        // reference to its source stays good.
        inputs_.push_back(std::move(input));
    }
    std::vector<RecordReader*> readers;
    // Collected after the loop, in the order the files were named; the list is empty when none
    // could be opened.
    for (LogInput& input : inputs_) readers.push_back(input.reader.get());
    merge_ = std::make_unique<formats::RecordMerge>(readers);
}

// Defined here, where file_watch.h is included, because destroying the FileWatch that watch_ owns
// needs its complete type.
LogInputs::~LogInputs() = default;

bool LogInputs::wait(int output_fd, int timeout_ms) { return watch_->wait(output_fd, timeout_ms); }

// A source of unknown size adds nothing here but still counts in position(), so the position can
// pass this total.
uint64_t LogInputs::total_size() {
    uint64_t total = 0;
    for (LogInput& input : inputs_) total += input.reader->source().known_size().value_or(0);
    return total;
}

uint64_t LogInputs::position() {
    uint64_t done = 0;
    for (LogInput& input : inputs_) done += input.reader->source().position();
    return done;
}

// Can be called again and again while reading goes on: each input is reported at most once, and
// the answer says whether this call wrote anything. A failure goes before an unknown format when
// both hold.
bool LogInputs::report_problems(std::ostream& err) {
    bool any = false;
    for (LogInput& input : inputs_) {
        if (input.reported || !input.reader) continue;
        const formats::FileStats& stats = input.stats();
        if (!stats.failure.empty()) {
            err << "dayring-log: " << input.name << ": " << stats.failure
                << "; the records before are converted\n";
        } else if (stats.unknown_format && !time_format_.empty()) {
            err << "dayring-log: " << input.name << ": no line matches the time format "
                << quoted(time_format_) << " (its first line: " << quoted(stats.first_line, 200)
                << ")\n";
        } else if (stats.unknown_format) {
            err << "dayring-log: " << input.name
                << ": in no known log format (its first line: " << quoted(stats.first_line, 200)
                << "); name one with --format or --time-format"
                << " (dayring-log convert --list-formats)\n";
        } else {
            continue;
        }
        input.reported = true;
        any = true;
    }
    return any;
}

// Files that could not be opened do not appear, having no entry in inputs_. An input with no
// format is called empty unless its format was looked for and not known, and counts of impossible
// dates and moved records are left out when zero.
void LogInputs::write_summary(std::ostream& err) const {
    for (const LogInput& input : inputs_) {
        if (!input.reader) continue;
        const formats::FileStats& stats = input.stats();
        err << input.name << ": "
            << (stats.format ? stats.format->name
                             : std::string(stats.unknown_format ? "no known format" : "empty"));
        if (!input.compression.empty()) err << ", " << input.compression;
        err << ", " << stats.records << " records, " << input.days.size() << " days, "
            << stats.joined << " joined lines, " << stats.cut << " cut records";
        if (stats.impossible) err << ", " << stats.impossible << " impossible dates";
        if (stats.moved) err << ", " << stats.moved << " records put in time order";
        err << "\n";
    }
}

void list_formats(std::ostream& out) {
    for (const formats::LogFormat& format : formats::builtin_formats()) {
        out << format.name << "  " << format.description << "\n    " << format.example << "\n";
    }
    // Added by hand, since a pattern given by the user has no entry in the table.
    out << "time-format  any other, read by --time-format STRPTIME (%b %d %H:%M:%S, ...)\n";
}

}  // namespace dayring::logtool
