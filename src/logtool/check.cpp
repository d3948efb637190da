/*
 * Scans a log, and a configuration if one is named, then prints what was found and a closing tally
 * of what looks wrong. The configuration is scanned first because its rules go into the scan of
 * the log, and its settings later place the dials. Both scans finish before anything is printed,
 * so a file that cannot be opened is told on the error stream with no half report before it. The
 * reports then run in order over the two scan results, sharing one count of findings, and that
 * count decides the closing line and the return value: 0 with none, 1 otherwise.
 */
#include "logtool/check.h"

#include <cstdio>
#include <memory>

#include "logtool/inspect_config.h"
#include "logtool/inspect_geometry.h"
#include "logtool/inspect_log.h"
#include "logtool/inspect_words.h"
#include "platform/file_system.h"
#include "services/files/text_file.h"
#include "services/screen/screen_modes.h"
#include "services/text/text.h"

namespace dayring::logtool {

namespace {

// Days listed one by one; a longer log is summed up after them.
constexpr size_t ListedDays = 40;

// Errors that mean the file could not be opened at all: said on the error stream.
bool is_open_refusal(const RunError& error) {
    // An error outside this list, such as one raised while reading a record, does not stop the
    // check: it becomes a finding in the report, beside whatever was read before it.
    switch (static_cast<ErrorNumber>(error.number)) {
        case ErrorNumber::FileNotFound:
        case ErrorNumber::PathNotFound:
        case ErrorNumber::PathFileAccessError:
        case ErrorNumber::BadFileName:
        case ErrorNumber::BadFileNameOrNumber:
        case ErrorNumber::TooManyFiles:
        case ErrorNumber::DeviceUnavailable:
            return true;
        default:
            return false;
    }
}

// A share to one decimal place: 3 of 200 gives "1.5%". The factor 100.0 comes first, so the
// division is done in floating point and keeps the fraction; a whole of 0 gives "0.0%" instead of
// dividing by zero.
std::string percent(uint64_t part, uint64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
    return text;
}

// "1 record", "2 records".
std::string how_many(uint64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Rule numbers start at 1, as in PatternList::rule, while rule_lines starts at 0, hence the index
// - 1.
std::string rule_named(const ConfigScan& config, int index) {
    const PatternRule& rule = config.patterns.rule(index);
    std::string named = "rule " + std::to_string(index) + " (";
    // The line number is left out when the scan recorded none for this rule, which also keeps the
    // lookup within the vector.
    if (static_cast<size_t>(index) <= config.rule_lines.size())
        named += "line " + std::to_string(config.rule_lines[index - 1]) + ", ";
    return named + std::string(colour_name(rule.color)) + " " + quoted(rule.pattern.view()) + ")";
}

// The earlier rule whose text occurs in the rule's text, so that it always wins first, or 0.
int hiding_rule(const PatternList& patterns, int index) {
    const std::string_view text = patterns.rule(index).pattern.view();
    // Runs from the first rule upwards, so the rule named is the earliest of several that would
    // win.
    for (int earlier = 1; earlier < index; ++earlier) {
        const std::string_view before = patterns.rule(earlier).pattern.view();
        // With "ERR" as rule 1 and "disk ERR" as rule 2, rule 2 gives 1: no line can hold the
        // longer text without the shorter. An empty earlier text hides whatever follows it, while
        // an empty later text is hidden only by an empty one.
        if (before.empty() || (!text.empty() && find_text(text, before) > 0)) return earlier;
    }
    return 0;
}

// Holds both scan results and the count of findings for one check. The report methods read the
// scans and print; apart from the count, the only thing they fill is the cache of case-folded
// hits.
class Checker {
  public:
    // The request and both streams are kept by reference, so they must outlive the checker.
    Checker(const CheckRequest& request, std::ostream& out, std::ostream& err)
        : request_(request), out_(out), err_(err) {}

    int run() {
        // Without a configuration config_ stays as constructed, and the log scan and the dial
        // report work with those patterns and settings.
        if (request_.config_path) {
            config_ = scan_configuration(*request_.config_path, files_);
            // A failure past the opening is kept in config_ and told by report_configuration; the
            // log is still scanned with the patterns gathered so far.
            if (config_.failure && is_open_refusal(*config_.failure)) {
                refused(*request_.config_path, *config_.failure, ErrorPlace::Configuration);
                return 1;
            }
        }
        log_ = scan_log(request_.log_path, files_, config_.patterns);
        if (log_.failure && log_.failure->line == 0 && is_open_refusal(log_.failure->error)) {
            refused(request_.log_path, log_.failure->error, ErrorPlace::LogOpening);
            return 1;
        }
        report_log();
        if (request_.config_path) report_configuration();
        report_dials();
        if (wrong_ == 0)
            out_ << "nothing looks wrong\n";
        else
            out_ << wrong_ << (wrong_ == 1 ? " thing looks wrong\n" : " things look wrong\n");
        return wrong_ == 0 ? 0 : 1;
    }

  private:
    // Leaves the count alone; the caller returns 1 itself, without printing the report or its
    // closing line.
    void refused(const std::string& name, const RunError& error, ErrorPlace place) {
        err_ << "dayring-log check: " << name << ": " << explain_error(error, place) << "\n";
    }

    // The one place where the count grows. A message sent here makes the check return 1, one sent
    // to note does not, so the choice between the two is part of the result and not just of the
    // wording.
    void wrong(const std::string& finding) {
        ++wrong_;
        out_ << "  wrong: " << finding << "\n";
    }
    void note(const std::string& finding) { out_ << "  " << finding << "\n"; }

    void report_log() {
        out_ << "log " << request_.log_path << "\n";
        report_first_bytes();
        if (log_.failure) {
            const bool opening = log_.failure->line == 0;
            wrong(explain_error(log_.failure->error,
                                opening ? ErrorPlace::LogOpening : ErrorPlace::LogRecord,
                                log_.failure->line));
            // Nothing was read, so the times, days and busiest minute have nothing to tell. The
            // configuration and the dials are still reported by run.
            if (opening) return;
            note("what was read before it:");
        }
        report_time_columns();
        report_days();
        report_busiest_minute();
    }

    void report_first_bytes() {
        const FirstBytes& bytes = log_.first_bytes;
        // Tested before the counts below, which mean nothing when the bytes were not looked at.
        if (!bytes.examined) {
            note("line ends: not looked at (the start of the file could not be read ahead)");
            return;
        }
        // Comes before the line ends: any CR or LF in compressed data is there by chance, and
        // advice drawn from counting them would mislead.
        if (!bytes.compression.empty()) {
            wrong("this file starts with " + std::string(bytes.compression) +
                  "-compressed data: dayring draws the compressed bytes as if they were text; "
                  "use dayring-log convert, which reads compressed files");
            return;
        }
        // Fewer bytes than the limit means the file ended within them; a file of exactly the limit
        // is described by the cautious wording, since more may follow.
        const std::string where =
            bytes.size < FirstBytesExamined ? "in the whole file" : "in the first 64 KiB";
        // The cases go from no CR at all to mixed ends, and each relies on those before it having
        // failed. Line feeds without one CR are a finding; neither kind is only a note, as a log
        // of one unended line looks the same.
        if (bytes.carriage_returns == 0 && bytes.line_feeds > 0) {
            wrong(
                "this file has Unix line ends: dayring reads it as one line; use dayring-log "
                "convert");
        } else if (bytes.carriage_returns == 0) {
            note("line ends: none " + where + ": dayring reads it as one line");
        } else if (bytes.bare_line_feeds > 0) {
            wrong(std::to_string(bytes.bare_line_feeds) + " of the line ends " + where +
                  " are a line feed alone: dayring ends lines only at CR, so those lines join "
                  "the next; use dayring-log convert");
        } else {
            // No line feed stands alone here, so any that were counted belong to a CR, and the
            // ends are CR LF; with none counted they are plain CR.
            note(std::string("line ends: ") + (bytes.line_feeds > 0 ? "CR LF" : "CR") + " (" +
                 std::to_string(bytes.carriage_returns) + " " + where + ")");
        }
    }

    void report_time_columns() {
        if (log_.odd_times == 0) {
            note("records: " + std::to_string(log_.records) +
                 ", each with two digits for the hour (columns 10-11) and the minute (13-14)");
            return;
        }
        note("records: " + std::to_string(log_.records));
        wrong(std::to_string(log_.odd_times) + " of " + std::to_string(log_.records) +
              " records (" + percent(log_.odd_times, log_.records) +
              ") do not have two digits for the hour (columns 10-11) and the minute (columns "
              "13-14), so their dots are not drawn at their time (a blank reads as nothing, "
              "text as 0), for example line " +
              std::to_string(log_.odd_time_line) + ": " + quoted(log_.odd_time_example));
    }

    // Compares the different days with the runs of days. Lines of day 14, then 15, then 14 again
    // have 2 different days but 3 dials, which is a finding; 14, 15, 16 gives 3 and 3, a note.
    void report_days() {
        if (log_.distinct_days == log_.day_count)
            note("days: " + std::to_string(log_.day_count) +
                 " (the day in columns 4-5; a new dial at each change)");
        else
            wrong("days: " + std::to_string(log_.distinct_days) +
                  " (the day in columns 4-5), drawn as " + std::to_string(log_.day_count) +
                  " dials: a new dial at each change, and the day changes back where lines run "
                  "backwards; dayring-log convert gives a file's lines in time order");
        // Only a note: times may run backwards within a day without adding a dial, and a day that
        // comes back has been counted above.
        if (log_.backwards > 0)
            note(how_many(log_.backwards, "line") + " ran backwards (a time before the line's " +
                 "before), the first at line " + std::to_string(log_.first_backwards_line));
        // Bounded by the entries held as well as by the limit, while the rest is worked out from
        // day_count: 45 days with 40 listed end in "and 5 more days".
        const size_t listed = std::min(log_.days.size(), ListedDays);
        for (size_t at = 0; at < listed; ++at) {
            const DayRecords& day = log_.days[at];
            note("  day " + quoted(day.key) + " from line " + std::to_string(day.first_line) + " " +
                 quoted(day.first_minute) + ": " + how_many(day.records, "record") + ", " +
                 std::to_string(day.matches) + " ticked by a rule");
        }
        if (log_.day_count > listed)
            note("  and " + std::to_string(log_.day_count - listed) + " more days");
    }

    void report_busiest_minute() {
        if (log_.busiest.records == 0) return;
        note("busiest minute: " + quoted(log_.busiest.key) + ", " +
             how_many(log_.busiest.records, "record") + " in a row from line " +
             std::to_string(log_.busiest.first_line) +
             " (each dot 3 pixels further in, 13 "
             "after a tick)");
    }

    void report_configuration() {
        out_ << "configuration " << *request_.config_path << "\n";
        if (config_.failure)
            wrong(explain_error(*config_.failure, ErrorPlace::Configuration, config_.failure_line));
        if (config_.line_feeds_in_lines)
            wrong(
                "the configuration has Unix line ends: dayring reads it as one line and "
                "takes only its first setting; write it with CR LF line ends");
        // After a failure this is left unsaid, since the failure itself has already been reported.
        if (!config_.lines_examined && !config_.failure)
            note("its lines were not looked at one by one (it cannot be read twice)");
        for (const IgnoredLine& ignored : config_.ignored) wrong(ignored_line(ignored));
        for (const ColourNameSetting& setting : config_.colour_names)
            wrong("line " + std::to_string(setting.line) + ": " + setting.key + " " +
                  setting.value +
                  ": a colour name given to a colour number reads as 0 "
                  "(black); write " +
                  setting.key + " " + std::to_string(setting.colour));
        report_rules();
    }

    static std::string ignored_line(const IgnoredLine& line) {
        const std::string where = "line " + std::to_string(line.line) + ": ";
        const std::string written = quoted(line.key + " " + line.value);
        switch (line.kind) {
            case IgnoredLine::Kind::UnknownKey: {
                std::string said = where + written + ": " + quoted(line.key) +
                                   " is no setting and no colour name, so dayring ignores the line";
                if (!line.nearest.empty())
                    said += std::string("; the nearest ") +
                            (is_colour_key(line.nearest) ? "colour" : "setting") + " is " +
                            line.nearest;
                return said;
            }
            case IgnoredLine::Kind::LeadingBlank:
                return where + "begins with a blank, so dayring ignores it (keys begin in the " +
                       "first column): " + quoted(line.key);
            case IgnoredLine::Kind::NotANumber:
                return where + written + ": the value is no number, and dayring reads it as 0";
            case IgnoredLine::Kind::OutOfRange:
                return where + written + ": " + line.key + " takes " + line.range;
        }
        // Reached only for a kind without a case above; the finding then gives the line number
        // alone.
        return where;
    }

    // For a rule that ticks nothing: the records that hold its text in another case.
    std::string case_folded(int index) {
        // A pipe cannot be read a second time.
        if (!log_.seekable) return "";
        // The second reading of the log is put off until some rule ticks nothing, and then
        // searches for the texts of all rules at once, so that later rules are answered from the
        // result.
        if (folded_.empty()) {
            std::vector<std::string> texts;
            for (const PatternRule& rule : config_.patterns)
                texts.emplace_back(rule.pattern.view());
            folded_ = count_folded(request_.log_path, files_, texts);
        }
        // The texts were handed over in rule order, so rule 1 is entry 0. The size test below
        // guards the lookup if fewer entries came back.
        const size_t at = static_cast<size_t>(index - 1);
        if (at >= folded_.size() || folded_[at].records == 0) return "";
        return ": matching is case-sensitive: " + how_many(folded_[at].records, "record") +
               (folded_[at].records == 1 ? " holds " : " hold ") + quoted(folded_[at].example);
    }

    static bool is_colour_key(std::string_view name) {
        for (int16_t colour = 0; colour < 16; ++colour)
            if (colour_name(colour) == name) return true;
        return false;
    }

    void report_rules() {
        const PatternList& patterns = config_.patterns;
        note("rules: " + std::to_string(patterns.count()) +
             " (the first rule whose text occurs in a line ticks it)");
        // Over a log that broke off or held no records, a rule without ticks proves nothing, so
        // such rules are then neither faulted nor listed. Hidden rules are still reported, as that
        // follows from the texts alone.
        const bool counted = !log_.failure && log_.records > 0;
        for (int index = 1; index <= patterns.count(); ++index) {
            const uint64_t wins = log_.wins.empty() ? 0 : log_.wins[index - 1];
            // Asked before the ticks: a hidden rule wins no record either, and being hidden is the
            // more useful reason to give.
            if (const int earlier = hiding_rule(patterns, index)) {
                wrong(rule_named(config_, index) + " is hidden behind " +
                      rule_named(config_, earlier) +
                      ": every line holding its text holds the "
                      "earlier rule's text, which wins; put it before rule " +
                      std::to_string(earlier) + " if it should tick");
            } else if (counted && wins == 0) {
                wrong(rule_named(config_, index) + " ticks no record of this log" +
                      case_folded(index));
            } else if (counted) {
                note("  " + rule_named(config_, index) + ": ticks " + how_many(wins, "record"));
            }
        }
    }

    void report_dials() {
        const Settings& settings = config_.settings;
        out_ << "screen mode " << settings.screen << "\n";
        const auto size = graphics_mode_size(settings.screen);
        if (!size) {
            wrong("SCREEN " + std::to_string(settings.screen) +
                  " is not a graphics mode: dayring stops with Illegal function call");
            // The placing below needs the size of the screen, so there is nothing more to work out
            // for a mode without one.
            return;
        }
        if (!admits_mode(*display_caps_for("vga"), settings.screen))
            note("mode " + std::to_string(settings.screen) +
                 " is not offered by a VGA display: choose the adapter with DAYRING_ADAPTER");
        // A log without days is checked as if it had one, so the settings are tested against at
        // least the first dial.
        const uint64_t days = std::max<uint64_t>(log_.day_count, 1);
        const DialsOnScreen placed = place_dials(settings, days, size->width, size->height);
        const std::string screen =
            std::to_string(size->width) + " x " + std::to_string(size->height);
        // An arithmetic error in placing takes precedence over dials off the screen. Days are
        // numbered from 0 in the result and from 1 in the messages, so overflow_day 2 is told as
        // day 3.
        if (placed.overflow) {
            wrong("day " + std::to_string(placed.overflow_day + 1) + ": " +
                  explain_error(*placed.overflow, ErrorPlace::Geometry));
        } else if (placed.outside == 0) {
            note((days == 1
                      ? std::string("the dial fits the screen (")
                      : "the dials of all " + std::to_string(days) + " days fit the screen (") +
                 screen + ")");
        } else {
            const PixelBox& box = placed.first_outside_box;
            wrong((days == 1
                       ? std::string("the dial does not fit the screen (") + screen +
                             "): its ring covers x "
                       : std::to_string(placed.outside) + " of the " + std::to_string(days) +
                             " dials do not fit the screen (" + screen + "): the first is day " +
                             std::to_string(placed.first_outside + 1) + ", whose ring covers x ") +
                  std::to_string(box.left) + " to " + std::to_string(box.right) + ", y " +
                  std::to_string(box.top) + " to " + std::to_string(box.bottom) +
                  "; dayring-log fit writes settings that fit");
        }
        report_stacked_dots(settings);
    }

    // Dots of a busy minute are stacked inward, through the centre and out the other side:
    // beyond twice the day radius they land outside the ring.
    void report_stacked_dots(const Settings& settings) {
        DayDial dial = first_dial(settings);
        // Each dial is worked out from the one before, so the walk has to pass through every day
        // in order, even those with nothing to report.
        for (size_t at = 0; at < log_.days.size(); ++at) {
            if (at > 0) dial = next_day_dial(settings, dial);
            const DayRecords& day = log_.days[at];
            // The depth is measured from the ring inward, so twice the radius reaches the opposite
            // side: with a radius of 100, a depth of 200 passes and 201 is reported.
            if (day.deepest > 2 * static_cast<int64_t>(dial.radius)) {
                wrong("day " + std::to_string(at + 1) + " " + quoted(day.key) +
                      ": the records of one minute are stacked " + std::to_string(day.deepest) +
                      " pixels inward, through the centre and beyond the ring (radius " +
                      std::to_string(dial.radius) +
                      "); dayring-log convert --per-minute thins them");
                // Only the first such day is told, and it counts as one finding however many
                // follow.
                return;
            }
        }
    }

    const CheckRequest& request_;
    std::ostream& out_;
    std::ostream& err_;
    // Must stay declared before files_, which is built on it: members are constructed in this
    // order and destroyed in reverse, so the file system outlives its user.
    std::unique_ptr<FileSystem> file_system_ = make_posix_file_system();
    TextFiles files_{*file_system_};
    ConfigScan config_;
    LogScan log_;
    std::vector<FoldedHits> folded_;
    int wrong_ = 0;
};

}  // namespace

int check_log(const CheckRequest& request, std::ostream& out, std::ostream& err) {
    return Checker(request, out, err).run();
}

}  // namespace dayring::logtool
