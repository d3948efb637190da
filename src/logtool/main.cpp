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

#ifndef DAYRING_VERSION
#define DAYRING_VERSION "0"
#endif

namespace {

using namespace dayring::logtool;

constexpr const char* Usage =
    "usage: dayring-log convert [OPTIONS] [FILE...]\n"
    "       dayring-log check LOG [CONFIG]\n"
    "       dayring-log fit LOG [CONFIG] [--mode N] [--layout diagonal|per-day]\n"
    "       dayring-log --help | --version | SUBCOMMAND --help\n";

int usage_error(const std::string& message) {
    std::cerr << "dayring-log: " << message << "\n" << Usage;
    return 2;
}

constexpr const char* Subcommands[] = {"convert", "check", "fit"};

// The first word when it is meant as a subcommand (not an option) and names none.
std::optional<std::string> unknown_subcommand(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return std::nullopt;
    const std::string word = argv[1];
    for (const char* known : Subcommands)
        if (word == known) return std::nullopt;
    return word;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "The drawing program's companion: converts today's logs into the column layout "
        "dayring reads, says what dayring will see in a log, and fits the dials to the "
        "screen.",
        "dayring-log"};
    app.set_version_flag("--version", std::string("dayring-log ") + DAYRING_VERSION);
    app.require_subcommand(1);

    ConvertRequest convert;
    CLI::App* convert_command = app.add_subcommand(
        "convert", "Write logs as `MM/DD/YY HH:MM:SS text` lines with CR LF, merged in time order");
    convert_command->add_option("files", convert.files,
                                "Logs to convert (plain or gzip, bzip2, xz, zstd, lz4); none or "
                                "- : standard input");
    convert_command->add_option("-o,--output", convert.output,
                                "Write this file (whole, through a temporary and a rename)");
    convert_command->add_option("--format", convert.format,
                                "Read every file in this format (see --list-formats)");
    convert_command->add_option("--time-format", convert.time_format,
                                "Read the time at the line's start by this strptime pattern");
    convert_command->add_flag("--utc", convert.utc, "Show times in UTC");
    convert_command->add_option("--tz", convert.tz, "Show times in this zone (e.g. Europe/Berlin)");
    convert_command->add_option("--since", convert.since,
                                "Only records from this time: YYYY-MM-DD[ HH:MM[:SS]]");
    convert_command->add_option("--until", convert.until,
                                "Only records up to this time (inclusive)");
    convert_command->add_option("--grep", convert.grep, "Only records matching this regex (PCRE2)");
    convert_command->add_option("--exclude", convert.exclude,
                                "Leave out records matching this regex");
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
    std::string layout = "diagonal";
    CLI::App* fit_command = app.add_subcommand(
        "fit", "Print CONFIG followed by settings that fit every day of LOG on the screen");
    fit_command->add_option("log", fit.log_path, "The log as dayring reads it")->required();
    fit_command->add_option("config", fit.config_path, "The configuration to amend");
    fit_command->add_option("--mode", fit.mode, "The screen mode to fit (SCREEN)");
    fit_command->add_option("--layout", layout, "diagonal (the days in a row) or per-day")
        ->check(CLI::IsMember({"diagonal", "per-day"}));

    if (const auto word = unknown_subcommand(argc, argv))
        return usage_error("no subcommand \"" + *word +
                           "\": the subcommands are convert, check and fit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    if (convert_command->parsed()) {
        if (convert.list_formats) {
            list_formats(std::cout);
            return 0;
        }
        try {
            return convert_logs(convert, std::cerr);
        } catch (const UsageError& e) {
            return usage_error(e.message);
        }
    }
    if (check_command->parsed()) return check_log(check, std::cout, std::cerr);
    fit.layout = layout == "per-day" ? FitLayout::PerDay : FitLayout::Diagonal;
    return fit_log(fit, std::cout, std::cerr);
}
