#include "render/counts_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host_time_zone.h"
#include "render/layout.h"

namespace dayring::render {

namespace {

// The longest field kept: a rule's text is at most this long, and a sample line is cut shorter.
constexpr size_t FieldBytes = 32767;

// Colours for rules a table names alone: the drawing program's bright ones first.
constexpr int16_t TableColours[] = {12, 10, 14, 9, 13, 11, 4, 2, 6, 1, 5, 3};

// A whole number as std::from_chars reads one: an optional minus, then digits, in range.
bool number_of(std::string_view text, int64_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    uint64_t magnitude = 0;
    for (const char c : text) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9 || magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    constexpr auto Most = static_cast<uint64_t>(INT64_MAX);
    if (magnitude > Most + (negative ? 1 : 0)) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

std::optional<int64_t> day_of(std::string_view text) {
    int64_t year, month, day;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        !number_of(text.substr(0, 4), year) || !number_of(text.substr(5, 2), month) ||
        !number_of(text.substr(8, 2), day) || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return days_from_civil(year, static_cast<int>(month), static_cast<int>(day));
}

// Two characters as a whole number, or -1 for none or a negative one: "-0" is 0, as a number
// read with its sign is.
int two_digits(std::string_view text, size_t at) {
    if (text[at] == '-' && text[at + 1] == '0') return 0;
    const auto tens = static_cast<unsigned>(text[at] - '0');
    const auto ones = static_cast<unsigned>(text[at + 1] - '0');
    return tens > 9 || ones > 9 ? -1 : static_cast<int>(tens * 10 + ones);
}

std::optional<int> minute_of(std::string_view text) {
    // HH:MM, or HH:MM:SS as a database may print a time.
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':') return std::nullopt;
    const int hours = two_digits(text, 0), minutes = two_digits(text, 3);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

// A field as the reader reads it back: quoted when it holds a separator, a quote or a line
// end, and when it is empty, which an unquoted empty field would not tell from no rule.
std::string quoted(const std::string& text) {
    if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

CountsReader::CountsReader(Summary& summary, bool rules_from_table)
    : summary_(summary), rules_from_table_(rules_from_table) {
    const auto& rules = summary.rules();
    // The first of two rules with one text is the one that matches.
    for (size_t r = rules.size(); r > 0; --r) {
        rule_index_[rules[r - 1].text] = static_cast<int>(r);
        if (rules[r - 1].text.empty()) empty_rule_ = static_cast<int>(r);
    }
}

bool CountsReader::read(std::string_view piece, std::string& error) {
    const char* at = piece.data();
    const char* const end = at + piece.size();
    while (at < end && error_.empty()) {
        if (!in_row_) {
            // Most rows are four plain fields whole in the piece: read where they lie.
            if (separator_ != 0) {
                const auto* line_end = static_cast<const char*>(std::memchr(at, '\n', end - at));
                if (line_end && take_plain_row({at, static_cast<size_t>(line_end - at)})) {
                    at = line_end + 1;
                    continue;
                }
            }
            in_row_ = true;
            ++row_;
        }
        // Most bytes only go into the field: taken as a run up to the next that may not.
        if (!cr_pending_ && !just_closed_ && (in_quotes_ || separator_ != 0)) {
            const char* stop = at;
            if (in_quotes_) {
                stop = static_cast<const char*>(std::memchr(at, '"', end - at));
                if (!stop) stop = end;
            } else {
                while (stop < end && !stops_[static_cast<unsigned char>(*stop)]) ++stop;
            }
            if (stop > at) {
                begun_ = true;
                if (state_ != RowState::Skipped) {
                    const size_t room = FieldBytes - field_.size();
                    const size_t count = static_cast<size_t>(stop - at);
                    field_.append(at, std::min(room, count));
                    if (count > room) too_long_ = true;
                }
                at = stop;
                continue;
            }
        }
        take(*at++);
    }
    error = error_;
    return error_.empty();
}

bool CountsReader::finish(std::string& error) {
    if (error_.empty() && in_row_) {
        cr_pending_ = false;  // a CR that ends the table ends its last row
        end_row();
    }
    error = error_;
    return error_.empty();
}

// A row of exactly four fields, each unquoted or quoted without a doubled quote, no CR but one
// before its LF, and shorter than the longest field: the fields as they lie in the piece. False,
// with nothing taken, for any other row, which the byte-wise reading reads.
bool CountsReader::take_plain_row(std::string_view row) {
    // A CR before the LF ends the row with it, as a database's CSV ends its rows.
    if (row.ends_with('\r')) row.remove_suffix(1);
    if (row.size() >= FieldBytes || row.find('\r') != std::string_view::npos) return false;
    std::string_view fields[4];
    bool quoted[4] = {};
    size_t at = 0;
    for (size_t field = 0; field < 4; ++field) {
        const bool last = field == 3;
        size_t stop;
        if (at < row.size() && row[at] == '"') {
            const size_t close = row.find('"', at + 1);
            if (close == std::string_view::npos) return false;
            stop = close + 1;
            // What follows the closing quote must end the field.
            if (last ? stop != row.size() : stop >= row.size() || row[stop] != separator_)
                return false;
            fields[field] = row.substr(at + 1, close - at - 1);
            quoted[field] = true;
        } else {
            stop = last ? row.size() : row.find(separator_, at);
            if (stop == std::string_view::npos) return false;
            fields[field] = row.substr(at, stop - at);
            if (last && fields[field].find(separator_) != std::string_view::npos) return false;
        }
        at = stop + 1;
    }
    ++row_;
    take_head(fields[0], fields[1], fields[2], fields[3], quoted[2], false);
    state_ = RowState::Head;
    return true;
}

// One byte the run of read() stopped at, or that follows a CR or a closing quote.
void CountsReader::take(char c) {
    if (in_quotes_) {
        if (c == '"') {
            in_quotes_ = false;
            just_closed_ = true;
        } else {
            append(c);
        }
        return;
    }
    if (cr_pending_) {
        cr_pending_ = false;
        if (c == '\n') return end_row();
        append('\r');
    }
    const bool closed = just_closed_;
    just_closed_ = false;
    if (c == '"') {
        // A quote opens a field's quotes only at its start: one inside a field is its own,
        // as a writer that never quotes (a database's tab-separated export) leaves it.
        if (closed) {
            append('"');
            in_quotes_ = true;
        } else if (!begun_) {
            begun_ = quoted_ = in_quotes_ = true;
        } else {
            append('"');
        }
        return;
    }
    // The first separator outside quotes tells a comma-separated table from a tab-separated one.
    if (separator_ == 0 && (c == ',' || c == '\t')) set_separator(c);
    if (c == separator_)
        end_field();
    else if (c == '\n')
        end_row();
    else if (c == '\r')
        cr_pending_ = true;
    else
        append(c);
}

void CountsReader::set_separator(char c) {
    separator_ = c;
    stops_[static_cast<unsigned char>(c)] = true;
}

void CountsReader::append(char c) {
    begun_ = true;
    if (state_ == RowState::Skipped) return;
    if (field_.size() < FieldBytes)
        field_ += c;
    else
        too_long_ = true;
}

void CountsReader::end_field() {
    if (state_ == RowState::Head) {
        if (fields_ == 0 && row_ == 1 && field_ == "day") {
            state_ = RowState::Skipped;  // the header
        } else {
            if (fields_ == 2) {
                rule_quoted_ = quoted_;
                rule_too_long_ = too_long_;
            }
            head_[fields_].swap(field_);
            if (fields_ == 3)
                take_head(head_[0], head_[1], head_[2], head_[3], rule_quoted_, rule_too_long_);
        }
    } else if (state_ == RowState::Samples && !field_.empty()) {
        summary_.add_sample(day_, minute_, field_);
    }
    ++fields_;
    field_.clear();
    begun_ = quoted_ = in_quotes_ = just_closed_ = too_long_ = false;
}

void CountsReader::end_row() {
    end_field();
    if (row_ == 1 && separator_ == 0) set_separator(',');
    if (state_ == RowState::Head && !(fields_ == 1 && head_[0].empty()))
        fail("needs day,minute,rule,count");
    in_row_ = false;
    state_ = RowState::Head;
    fields_ = 0;
}

// The day, minute, rule and count of a row, the sample lines still to come.
void CountsReader::take_head(std::string_view day_text, std::string_view minute_text,
                             std::string_view text, std::string_view count_text, bool rule_quoted,
                             bool rule_too_long) {
    // A table's rows come day by day: the day read last is most often the row's.
    if (!day_known_ || day_text != day_text_) {
        const auto day = day_of(day_text);
        if (!day) return fail("the day " + std::string(day_text) + " is not YYYY-MM-DD");
        day_text_ = day_text;
        day_known_ = true;
        day_ = *day;
    }
    const int64_t day = day_;
    const auto minute = minute_of(minute_text);
    if (!minute) return fail("the minute " + std::string(minute_text) + " is not HH:MM");
    int64_t count;
    if (!number_of(count_text, count) || count < 0)
        return fail("the count " + std::string(count_text) + " is not a number of records");
    int rule = 0;
    if (text.empty()) {
        // An empty field is the records no rule matched; a quoted one names the rule of empty
        // text, where there is one (a table written before such rules were told apart, or by a
        // database that quotes every text, means the plain records by it).
        if (rule_quoted) rule = empty_rule_;
    } else if (rule_too_long) {
        return fail("the rule passes " + std::to_string(FieldBytes) +
                    " bytes, the longest a "
                    "rule's text is");
    } else if (const auto found = rule_index_.find(text); found != rule_index_.end()) {
        rule = found->second;
    } else if (rules_from_table_) {
        const int16_t colour = TableColours[added_++ % std::size(TableColours)];
        rule = summary_.add_rule({std::string(text), colour});
        rule_index_.emplace(text, rule);
    } else {
        return fail("no rule is \"" + std::string(text) + "\"");
    }
    state_ = RowState::Skipped;
    if (count == 0) return;
    if (!summary_.has_room(day, *minute, static_cast<uint64_t>(count)))
        return fail("the records of " + std::string(day_text) + " " + std::string(minute_text) +
                    " pass " + std::to_string(MostPerMinute) + ", the most a minute counts");
    summary_.add(day, *minute, rule, static_cast<uint64_t>(count));
    summary_.saw_time(day * 86400 + *minute * 60);
    state_ = RowState::Samples;
    minute_ = *minute;
}

void CountsReader::fail(const std::string& why) {
    if (error_.empty()) error_ = "row " + std::to_string(row_) + ": " + why;
    state_ = RowState::Skipped;
}

bool read_counts(std::string_view table, Summary& summary, std::string& error) {
    CountsReader reader(summary, false);
    return reader.read(table, error) && reader.finish(error);
}

bool write_counts(const Summary& summary, OutputSink& sink) {
    constexpr size_t Piece = 1 << 16;
    std::string out = "day,minute,rule,count\n";
    // Each rule's field, quoted once: a table has many rows for each.
    std::vector<std::string> fields;
    for (const RuleInfo& rule : summary.rules()) fields.push_back(quoted(rule.text));
    const auto append_count = [&](uint64_t count) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
        out.append(digits, end);
        out += '\n';
    };
    for (const DayCounts* day : summary.days()) {
        const std::string date = date_text(day->day);
        for (int minute = 0; minute < MinutesPerDay; ++minute) {
            const uint32_t all = day->minutes[static_cast<size_t>(minute)];
            if (all == 0) continue;
            const std::string prefix = date + "," + minute_text(minute) + ",";
            uint32_t matched = 0;
            for (const RuleCount& rule : day->rules_at(minute)) matched += rule.count;
            if (all > matched) {
                out += prefix;
                out += ',';
                append_count(all - matched);
            }
            for (const RuleCount& rule : day->rules_at(minute)) {
                out += prefix;
                out += fields[static_cast<size_t>(rule.rule - 1)];
                out += ',';
                append_count(rule.count);
            }
            if (out.size() >= Piece) {
                if (!sink.write(out.data(), out.size())) return false;
                out.clear();
            }
        }
    }
    return sink.write(out.data(), out.size());
}

}  // namespace dayring::render
