// dayring-log: the drawing program's companion. convert turns today's logs into the column
// layout it reads, check says what it will see in a log, fit writes settings that fit the days
// on the screen.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "logtool/check.h"
#include "logtool/convert.h"
#include "logtool/fit.h"
#include "logtool/render.h"

#ifndef DAYRING_VERSION
// Used only when the build defines no version of its own. Such a definition has to be a quoted
// string too, because main joins it to a std::string with +.
#define DAYRING_VERSION "0"
#endif

namespace {

using namespace dayring::logtool;

// Printed after the message of every usage error. It is kept by hand, apart from the options
// registered in main, so a new subcommand has to be added here, in Subcommands and in the text
// main gives for an unknown word.
constexpr const char* Usage =
    "usage: dayring-log convert [OPTIONS] [FILE...]\n"
    "       dayring-log check LOG [CONFIG]\n"
    "       dayring-log fit LOG [CONFIG] [--mode N] [--layout diagonal|per-day]\n"
    "       dayring-log render [OPTIONS] [--rules CONFIG] [--rule COLOUR=TEXT] -o FILE [FILE...]\n"
    "       dayring-log --help | --version | SUBCOMMAND --help\n";

// The --tz words: FILE=ZONE for a file's own zone, else the one zone times are shown in.
std::optional<std::string> take_zones(const std::vector<std::string>& zones, ReadRequest& request) {
    // Words are sorted in the order given: `--tz web.log=UTC --tz Europe/Berlin` leaves
    // "web.log=UTC" in file_zones and "Europe/Berlin" in tz. A second plain zone is refused even
    // when it repeats the first, and the request is then only partly filled, so the caller has to
    // stop on a returned message.
    for (const std::string& zone : zones) {
        // One "=" anywhere makes the word a file's zone. It is stored whole: neither the file's
        // name nor the zone is checked here.
        if (zone.find('=') != std::string::npos)
            request.file_zones.push_back(zone);
        else if (request.tz)
            return "--tz " + zone + ": the output's zone is " + *request.tz;
        else
            request.tz = zone;
    }
    // An empty result is success; a string is the problem to show.
    return std::nullopt;
}

// The options of reading the logs, alike for every subcommand that reads what convert reads.
void add_reading_options(CLI::App& command, ReadRequest& request, std::vector<std::string>& zones) {
    // The parser keeps references to the request's fields and to zones and writes to them only
    // while parsing, so both must outlive the call to parse. An option not given leaves its field
    // at the initial value.
    command.add_option("--format", request.format,
                       "Read every file in this format (see convert --list-formats)");
    command.add_option("--time-format", request.time_format,
                       "Read the time at the line's start by this strptime pattern");
    command.add_flag("--utc", request.utc, "Show days and times in UTC");
    // The target is a vector so that --tz can be repeated. Without allow_extra_args(false) one
    // --tz would go on taking words, and in `--tz UTC app.log` the log's name would be read as a
    // second zone.
    command
        .add_option("--tz", zones,
                    "Show days and times in this zone (e.g. Europe/Berlin); FILE=ZONE: read "
                    "FILE's times without an offset in ZONE")
        ->allow_extra_args(false);
    command.add_option("--since", request.since,
                       "Only records from this time: YYYY-MM-DD[ HH:MM[:SS]]");
    command.add_option("--until", request.until, "Only records up to this time (inclusive)");
    command.add_option("--grep", request.grep, "Only records matching this regex (PCRE2)");
    command.add_option("--exclude", request.exclude, "Leave out records matching this regex");
    // The default named in the help is only text; the value comes from the initializer of
    // ReadRequest::reorder, so the two have to be changed together.
    command
        .add_option("--reorder", request.reorder,
                    "Within each file, give records up to SECONDS late in time order "
                    "(default 60; 0: the file's order)")
        ->option_text("SECONDS");
}

// Writes to standard error, which keeps standard output free for converted logs or a picture, and
// returns the status so that a caller can end with `return usage_error(...)`.
int usage_error(const std::string& message) {
    std::cerr << "dayring-log: " << message << "\n" << Usage;
    return 2;
}

// These must match the names given to add_subcommand in main: one missing here would be refused
// before the parser saw it.
constexpr const char* Subcommands[] = {"convert", "check", "fit", "render"};

// The first word when it is meant as a subcommand (not an option) and names none.
std::optional<std::string> unknown_subcommand(int argc, char** argv) {
    // With no words, or an option first as in `dayring-log --version`, the decision is left to the
    // parser. The count is tested first because argv[1] is no string to look into when there are
    // no arguments.
    if (argc < 2 || argv[1][0] == '-') return std::nullopt;
    const std::string word = argv[1];
    // The comparison is exact, so "Convert" or an empty word counts as unknown.
    for (const char* known : Subcommands)
        if (word == known) return std::nullopt;
    return word;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "The drawing program's companion: converts today's logs into the column layout "
        "dayring reads, says what dayring will see in a log, fits the dials to the screen, "
        "and draws logs labelled, for people.",
        "dayring-log"};
    app.set_version_flag("--version", std::string("dayring-log ") + DAYRING_VERSION);
    // Exactly one subcommand is needed, and anything else is a parse error. The dispatch at the
    // end relies on this when it takes fit as the case left over.
    app.require_subcommand(1);

    ConvertRequest convert;
    CLI::App* convert_command = app.add_subcommand(
        "convert", "Write logs as `MM/DD/YY HH:MM:SS text` lines with CR LF, merged in time order");
    convert_command->add_option("files", convert.files,
                                "Logs to convert (plain or gzip, bzip2, xz, zstd, lz4); none or "
                                "- : standard input");
    convert_command->add_option("-o,--output", convert.output,
                                "Write this file (whole, through a temporary and a rename)");
    // Kept apart from the request because a --tz word can mean two things; take_zones sorts them
    // once parsing is done.
    std::vector<std::string> zones;
    add_reading_options(*convert_command, convert, zones);
    convert_command->add_option("--per-minute", convert.per_minute,
                                "At most K records a minute that no rule of --rules ticks (and, "
                                "unless --per-minute-matched, at most K that one does)");
    convert_command->add_option("--per-minute-matched", convert.per_minute_matched,
                                "At most M records a minute that a rule of --rules ticks");
    convert_command->add_option("--rules", convert.rules,
                                "The configuration whose pattern rules the per-minute caps use");
    convert_command->add_flag("-F,--follow", convert.follow,
                              "After the end, wait for more (across rotation and truncation)");
    convert_command->add_flag("--summary", convert.summary,
                              "Per file on standard error: format, records, days, joined, cut");
    convert_command->add_flag("--list-formats", convert.list_formats,
                              "Show the formats known, with an example line each");

    CheckRequest check;
    CLI::App* check_command =
        app.add_subcommand("check", "Say in words what dayring will see in LOG with CONFIG");
    check_command->add_option("log", check.log_path, "The log as dayring reads it")->required();
    check_command->add_option("config", check.config_path, "The configuration");

    FitRequest fit;
    // Held as text so that the parser can check the word against the two allowed; it becomes a
    // FitLayout after parsing.
    std::string layout = "diagonal";
    CLI::App* fit_command = app.add_subcommand(
        "fit", "Print CONFIG followed by settings that fit every day of LOG on the screen");
    fit_command->add_option("log", fit.log_path, "The log as dayring reads it")->required();
    fit_command->add_option("config", fit.config_path, "The configuration to amend");
    fit_command->add_option("--mode", fit.mode, "The screen mode to fit (SCREEN)");
    fit_command->add_option("--layout", layout, "diagonal (the days in a row) or per-day")
        ->check(CLI::IsMember({"diagonal", "per-day"}));

    RenderRequest render;
    CLI::App* render_command = app.add_subcommand(
        "render", "Draw logs as labelled dials, a day each, in PNG, SVG, PDF or an HTML page");
    render_command->add_option("files", render.files,
                               "Logs to draw (any convert reads); none or - : standard input");
    render_command->add_option("-o,--output", render.output,
                               "The picture: FILE.png, .svg, .pdf or .html (- : standard output)");
    render_command->add_option("--output-kind", render.output_kind,
                               "png, svg, pdf or html, whatever -o's name");
    render_command->add_option("--rules", render.rules,
                               "A drawing program's configuration whose pattern rules are drawn");
    render_command->add_option("--rule", render.rule_texts,
                               "COLOUR=TEXT: one more rule (repeatable), e.g. RED=error");
    // A list of render's own, so that each subcommand's --tz option is bound to separate storage.
    std::vector<std::string> render_zones;
    add_reading_options(*render_command, render, render_zones);
    render_command->add_option("--scale", render.scale, "Spoke length: linear, sqrt or log")
        ->check(CLI::IsMember({"linear", "sqrt", "log"}));
    render_command
        ->add_option("--style", render.style,
                     "spokes, or dots stacked as the drawing program stacks them")
        ->check(CLI::IsMember({"spokes", "dots"}));
    render_command->add_option("--theme", render.theme, "dark or light")
        ->check(CLI::IsMember({"dark", "light"}));
    render_command
        ->add_option("--week-starts", render.week_starts,
                     "The calendar's first column: monday or sunday")
        ->check(CLI::IsMember({"monday", "sunday"}));
    render_command->add_flag("--typical-day", render.typical_day,
                             "One more dial: every day's minutes summed");
    render_command->add_option("--width", render.width, "The picture's width (default 1600)");
    render_command->add_option("--title", render.title,
                               "The header's first line (default: the logs' names)");
    render_command->add_option("--counts", render.counts,
                               "Draw from a table of day,minute,rule,count (CSV or TSV)");
    render_command->add_option("--write-counts", render.write_counts,
                               "Write the logs' table of day,minute,rule,count (CSV)");
    render_command->add_flag("-F,--follow", render.follow,
                             "Follow the logs, rewriting the HTML page as records come");
    render_command->add_option("--every", render.every,
                               "With -F: seconds between rewrites (default 10)");

    // Asked before parsing, so that a mistyped name such as "convrt" is answered with the word
    // itself and the valid choices instead of the parser's general message.
    if (const auto word = unknown_subcommand(argc, argv))
        return usage_error("no subcommand \"" + *word +
                           "\": the subcommands are convert, check, fit and render");
    try {
        // Help and version requests arrive as exceptions derived from ParseError, so their
        // handlers must stand before its own; otherwise --help would end as a usage error with
        // status 2. For them app.exit prints the text and gives status 0.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Not passed to app.exit, so that parse errors have the same form and status as the other
        // usage errors.
        return usage_error(e.what());
    }

    if (convert_command->parsed()) {
        // Answered before the zones are looked at, so the list is shown even when the --tz words
        // contradict each other, and no log is opened.
        if (convert.list_formats) {
            list_formats(std::cout);
            return 0;
        }
        // Has to come before convert_logs, since until then the request's tz and file_zones are
        // empty whatever was typed.
        if (const auto problem = take_zones(zones, convert)) return usage_error(*problem);
        try {
            return convert_logs(convert, std::cerr);
        } catch (const UsageError& e) {
            return usage_error(e.message);
        }
    }
    if (render_command->parsed()) {
        if (const auto problem = take_zones(render_zones, render)) return usage_error(*problem);
        try {
            return render_logs(render, std::cerr);
        } catch (const UsageError& e) {
            return usage_error(e.message);
        }
    }
    if (check_command->parsed()) return check_log(check, std::cout, std::cerr);
    // Only fit can be left here. The parser has let through no word but the two layouts, so one
    // comparison settles it.
    fit.layout = layout == "per-day" ? FitLayout::PerDay : FitLayout::Diagonal;
    return fit_log(fit, std::cout, std::cerr);
}
