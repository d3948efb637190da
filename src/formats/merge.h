// Several logs as one stream in time order, as a log navigator interleaves them: each file
// takes its place by the latest time it has shown so far, so records of one file that run
// backwards stay where they are, and equal times keep the files' order.
#pragma once

#include <cstddef>
#include <vector>

#include "formats/record_reader.h"

namespace dayring::formats {

class RecordMerge {
  public:
    // The readers in the order the files were named; they must outlive the merge.
    explicit RecordMerge(std::vector<RecordReader*> readers);

    // The next record and the index of its file. Waiting when every file that has not ended is
    // waiting for more (following); End when all have ended.
    RecordReader::Step next(Record& record, size_t& file) {
        // One file needs no merging.
        if (inputs_.size() == 1) {
            file = 0;
            return inputs_[0].reader->next(record);
        }
        return next_of_several(record, file);
    }

  private:
    struct Input {
        RecordReader* reader;
        Record current;
        bool has_current = false;
        bool ended = false;
        bool shown_any = false;
        int64_t latest_seconds = 0;
        int32_t latest_nanos = 0;
    };
    void fetch(Input& input);
    RecordReader::Step next_of_several(Record& record, size_t& file);

    std::vector<Input> inputs_;
    size_t given_ = SIZE_MAX;  // the input whose record was given last: fetched on the next call
};

}  // namespace dayring::formats
