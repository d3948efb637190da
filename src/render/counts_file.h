// The summary as a table of text: one row per day, minute and rule, `day,minute,rule,count`
// (day YYYY-MM-DD, minute HH:MM, rule its pattern text, an empty field for the records no rule
// matched and a quoted empty one, `""`, for a rule whose text is empty), comma- or
// tab-separated, with any further columns taken as sample lines of the minute. What an SQL
// GROUP BY over a table of log lines gives, so the counting can be done where the logs are and
// only the table travels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/output_sink.h"
#include "render/summary.h"

namespace dayring::render {

// Reads a table a piece at a time into a summary, however the pieces cut its rows: what it
// holds besides the summary is one field, never a row or the table. A header row (its first
// field "day") is skipped; an error names the row.
class CountsReader {
  public:
    // rules_from_table: a rule the summary lacks is added as the table first names it, in the
    // drawing program's bright colours in turn; else such a rule is refused.
    CountsReader(Summary& summary, bool rules_from_table);

    // The table's next bytes. False at the first row that cannot be read, and from then on.
    bool read(std::string_view piece, std::string& error);
    // The table has ended: its last row is read.
    bool finish(std::string& error);

  private:
    enum class RowState { Head, Samples, Skipped };

    void set_separator(char c);
    void take(char c);
    void append(char c);
    void end_field();
    void end_row();
    bool take_plain_row(std::string_view row);
    void take_head(std::string_view day_text, std::string_view minute_text, std::string_view text,
                   std::string_view count_text, bool rule_quoted, bool rule_too_long);
    void fail(const std::string& why);

    Summary& summary_;
    bool rules_from_table_;
    // Looked up by the text where it lies, without a string made of it.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> rule_index_;
    int empty_rule_ = 0;  // the first rule of empty text, 0 if none
    size_t added_ = 0;    // rules the table named alone
    char separator_ = 0;  // 0 until the first row shows it
    // The bytes a run of a field's bytes outside quotes stops at: line ends, a quote and the
    // separator once it is known.
    std::array<bool, 256> stops_ = [] {
        std::array<bool, 256> stops{};
        stops['\n'] = stops['\r'] = stops['"'] = true;
        return stops;
    }();
    std::string error_;

    // The row being read.
    size_t row_ = 0;
    bool in_row_ = false;
    RowState state_ = RowState::Head;
    size_t fields_ = 0;  // ended so far
    std::string head_[4];
    bool rule_quoted_ = false;
    bool rule_too_long_ = false;
    int64_t day_ = 0;  // the day of the text below, and of the row being read once it is taken
    int minute_ = 0;
    std::string day_text_;
    bool day_known_ = false;

    // The field being read.
    std::string field_;
    bool begun_ = false;        // a byte or a quote has been read
    bool quoted_ = false;       // the field was opened by a quote
    bool in_quotes_ = false;    // inside its quotes
    bool just_closed_ = false;  // the last byte closed the quotes: a quote now is a doubled one
    bool cr_pending_ = false;   // a CR outside quotes, dropped if an LF follows
    bool too_long_ = false;
};

// The whole of a table at once.
bool read_counts(std::string_view table, Summary& summary, std::string& error);

// The summary's rows, comma-separated with a header, in day, minute and rule order (the plain
// records' row first), handed to the sink a piece at a time. False when the sink refused.
bool write_counts(const Summary& summary, OutputSink& sink);

}  // namespace dayring::render
