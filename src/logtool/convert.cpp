#include "logtool/convert.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "driver/error_report.h"
#include "formats/record_reader.h"
#include "formats/record_writer.h"
#include "logtool/piece_reading.h"
#include "logtool/progress.h"
#include "logtool/record_choice.h"
#include "platform/file_system.h"
#include "platform/logs/log_source.h"
#include "platform/logs/output_file.h"
#include "platform/logs/terminal_status.h"
#include "platform/posix/output_path.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace dayring::logtool {

namespace {

using formats::Record;
using formats::RecordReader;

// Reads the whole configuration as the drawing program does but hands back only the rules; the
// settings are dropped. A RunError passes through to the caller.
void read_rules(const std::string& name, PatternList& rules) {
    auto host = make_posix_file_system();
    TextFiles files(*host);
    Settings settings;
    read_configuration(make_text(name), files, settings, rules);
}

// What convert adds to the reading: -o, --per-minute and --per-minute-matched with their rules.
struct ConvertPlan {
    ReadPlan reading;
    std::optional<RecordChoice> chooser;
};

// Throws UsageError; nullopt (said on err) when the rules cannot be read.
std::optional<ConvertPlan> plan_convert(const ConvertRequest& request, std::ostream& err) {
    ConvertPlan plan{plan_reading(request), std::nullopt};
    if (request.follow && request.output)
        throw UsageError{"-o writes a whole file at the end; to follow, redirect the output"};
    ChoiceSetup& choice = plan.reading.choice;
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
            return std::nullopt;
        }
    }
    plan.chooser.emplace(std::move(choice));
    return plan;
}

// Where the lines go: standard output or the -o file, written whole at the end.
struct Destination {
    posix::StandardOutput standard_output;
    std::unique_ptr<posix::OutputFile> file;
    std::string name = "standard output";

    OutputSink& sink() { return file ? static_cast<OutputSink&>(*file) : standard_output; }
    int fd() const { return file ? file->fd() : standard_output.fd(); }
    const std::string& error() const { return file ? file->error() : standard_output.error(); }
};

// The -o file is never one of the inputs (under any name, standard input included); a symbolic
// link is written through to its target.
bool open_destination(const ConvertRequest& request, const ReadPlan& reading, Destination& out,
                      std::ostream& err) {
    if (!request.output) return true;
    out.name = *request.output;
    std::vector<FileIdentity> inputs;
    for (const std::string& name : reading.names)
        if (const auto identity = posix::log_identity(name)) inputs.push_back(*identity);
    const OutputPath path = check_output_path(*request.output, inputs);
    if (path.refusal) {
        err << "dayring-log: " << out.name << ": cannot be written: " << *path.refusal << "\n";
        return false;
    }
    std::string error;
    out.file = posix::OutputFile::create(path.target, error);
    if (!out.file) err << "dayring-log: " << out.name << ": cannot be written: " << error << "\n";
    return out.file != nullptr;
}

// The merge loop: records in time order, chosen, written; following, waits for more.
struct RunResult {
    bool problems = false;     // a file failed, was cut short or is in no known format
    bool reader_gone = false;  // the output's reader has gone (a closed pipe, a quiet end)
    bool write_failed = false;
};

// The output refused bytes: a reader that has gone (a closed pipe) is a quiet end, any other
// refusal is reported.
void note_write_failure(const Destination& out, std::ostream& err, RunResult& result) {
    const std::string& error = out.error();
    if (!error.empty()) {
        err << "dayring-log: " << out.name << ": cannot be written: " << error << "\n";
        result.write_failed = true;
    }
    result.reader_gone = error.empty();
}

RunResult run_conversion(LogInputs& inputs, ConvertPlan& plan, Destination& out,
                         formats::RecordWriter& writer, std::ostream& err) {
    RunResult result;
    formats::PrefixClock clock(*plan.reading.output_cache);
    RecordChoice& chooser = *plan.chooser;
    const uint64_t total_size = inputs.total_size();
    std::unique_ptr<Progress> progress;
    if (posix::standard_error_is_terminal() && !plan.reading.follow && total_size > 0)
        progress = std::make_unique<Progress>(total_size, err);
    uint64_t records = 0;
    Record record;
    size_t file = 0;
    for (;;) {
        const RecordReader::Step step = inputs.next(record, file);
        if (step == RecordReader::Step::Record) {
            int64_t local;
            const std::string_view line = writer.place(record, clock, local);
            if (!line.data()) break;
            inputs.count_day(file, local);
            if (chooser.chooses_anything() && !chooser.keep(line, record.view(), local)) continue;
            writer.keep();
            if (progress && (++records & 0x3FFF) == 0) progress->tick(inputs.position(), records);
            continue;
        }
        if (!writer.flush()) break;
        if (step == RecordReader::Step::End || !inputs.following()) break;
        // Following: everything there is has been written; wait for more.
        if (progress) progress->erase();
        result.problems |= inputs.report_problems(err);
        if (!inputs.wait(out.fd())) {
            result.reader_gone = true;
            break;
        }
    }
    writer.flush();
    if (progress) progress->erase();
    if (writer.failed()) note_write_failure(out, err, result);
    return result;
}

// One large file read as pieces on several threads: their lines written in the file's order.
RunResult run_pieces(PieceReading& pieces, LogInputs& inputs, Destination& out, std::ostream& err) {
    RunResult result;
    std::unique_ptr<Progress> progress;
    if (posix::standard_error_is_terminal() && pieces.size() > 0)
        progress = std::make_unique<Progress>(pieces.size(), err);
    uint64_t records = 0;
    bool failed = false;
    while (const PieceLines* piece = pieces.next()) {
        count_piece_days(inputs, *piece);
        if (piece->size > 0 && !out.sink().write(piece->store.get(), piece->size)) {
            failed = true;
            break;
        }
        records += piece->records;
        if (progress) progress->tick(piece->read_to, records);
    }
    inputs.inputs().front().piece_stats = pieces.stats();
    if (progress) progress->erase();
    if (failed) note_write_failure(out, err, result);
    return result;
}

}  // namespace

int convert_logs(const ConvertRequest& request, std::ostream& err) {
    std::optional<ConvertPlan> plan = plan_convert(request, err);
    if (!plan) return 1;
    Destination out;
    if (!open_destination(request, plan->reading, out, err)) return 1;
    LogInputs inputs(plan->reading, err);
    formats::RecordWriter writer(out.sink());
    // Caps a minute count the records in the order they come: they keep the one reading.
    std::unique_ptr<PieceReading> pieces;
    if (!request.per_minute && !request.per_minute_matched)
        pieces = read_in_pieces(inputs, plan->reading, false);
    const RunResult result = pieces ? run_pieces(*pieces, inputs, out, err)
                                    : run_conversion(inputs, *plan, out, writer, err);
    int status = inputs.failed() || result.problems || result.write_failed ? 1 : 0;
    if (inputs.report_problems(err)) status = 1;
    if (request.summary || (posix::standard_error_is_terminal() && !result.reader_gone)) {
        inputs.write_summary(err);
        if (const auto capped = plan->chooser->capped())
            err << "per minute: " << capped->others << " records and " << capped->matched
                << " records a rule matches left out\n";
    }
    if (out.file && !writer.failed() && !result.write_failed && !result.reader_gone) {
        std::string error;
        if (!out.file->commit(error)) {
            err << "dayring-log: " << out.name << ": cannot be written: " << error << "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace dayring::logtool
