/*
 * Merges the readers by holding at most one fetched record from each and giving the one whose file
 * has the earliest latest time. Each call first releases the record given last, then refills the
 * empty inputs and scans them all. The work per record thus grows with the number of files.
 */
#include "formats/merge.h"

namespace dayring::formats {

RecordMerge::RecordMerge(std::vector<RecordReader*> readers) {
    inputs_.reserve(readers.size());
    for (RecordReader* reader : readers) inputs_.push_back(Input{reader, {}});
}

void RecordMerge::fetch(Input& input) {
    if (input.ended || input.has_current) return;
    switch (input.reader->next(input.current)) {
        case RecordReader::Step::Record: {
            input.has_current = true;
            // The file's place: the latest time it has shown, this record's included.
            const Record& r = input.current;
            // shown_any lets the first record set the time even when its seconds are negative,
            // below the initial zero.
            if (!input.shown_any ||
                (r.seconds > input.latest_seconds ||
                 (r.seconds == input.latest_seconds && r.nanos > input.latest_nanos))) {
                input.latest_seconds = r.seconds;
                input.latest_nanos = r.nanos;
            }
            input.shown_any = true;
            break;
        }
        case RecordReader::Step::Waiting:
            break;
        case RecordReader::Step::End:
            input.ended = true;
            break;
    }
}

RecordReader::Step RecordMerge::next_of_several(Record& record, size_t& file) {
    // The record given last lives in its reader until the reader is asked again.
    if (given_ != SIZE_MAX) {
        inputs_[given_].has_current = false;
        given_ = SIZE_MAX;
    }
    Input* best = nullptr;
    size_t best_index = 0;
    bool waiting = false;
    for (size_t i = 0; i < inputs_.size(); ++i) {
        Input& input = inputs_[i];
        fetch(input);
        if (!input.has_current) {
            // A waiting input does not hold the others back: Waiting is returned only when no
            // input has a record.
            waiting |= !input.ended;
            continue;
        }
        // Strictly earlier only, so on equal times the lower index wins.
        if (!best || input.latest_seconds < best->latest_seconds ||
            (input.latest_seconds == best->latest_seconds &&
             input.latest_nanos < best->latest_nanos)) {
            best = &input;
            best_index = i;
        }
    }
    if (!best) return waiting ? RecordReader::Step::Waiting : RecordReader::Step::End;
    record = best->current;
    file = best_index;
    given_ = best_index;
    return RecordReader::Step::Record;
}

}  // namespace dayring::formats
