// For the formats' tests: logs held in memory converted to the column layout, as the companion
// would write them, without a host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/memory_source.h"
#include "formats/merge.h"
#include "formats/record_reader.h"
#include "formats/record_writer.h"

namespace dayring::formats::testing {

// Gathers written bytes in memory, appended in call order. Since write returns true each time,
// tests that use it don't exercise a failing sink.
class StringSink : public OutputSink {
  public:
    bool write(const char* bytes, size_t size) override {
        text.append(bytes, size);
        return true;
    }
    std::string text;
};

struct Conversion {
    std::string output;
    std::vector<FileStats> stats;
};

struct ConversionSetup {
    TimeZone* input_zone = nullptr;   // UTC when null
    TimeZone* output_zone = nullptr;  // the input zone when null
    std::span<const LogFormat> formats = builtin_formats();
    int64_t modification_time = 1798035916;  // 2026-12-23 14:25:16 UTC
    size_t piece = 1 << 20;                  // bytes per read
    int64_t reorder = 0;                     // the window of record_window.h, seconds
};

inline Conversion convert_in_memory(const std::vector<std::string>& files,
                                    const ConversionSetup& setup = {}) {
    // ZoneCache keeps a reference to its zone, so utc is declared before both caches and outlives
    // them.
    FixedZone utc;
    TimeZone& input_zone = setup.input_zone ? *setup.input_zone : utc;
    // One input cache serves the readers of all the files, so a quarter of an hour looked up for
    // one file is remembered for the next.
    ZoneCache input(input_zone);
    ZoneCache output(setup.output_zone ? *setup.output_zone : input_zone);
    // Readers are built on a reference to their source, and the merge gets raw pointers to the
    // readers. Holding both by unique_ptr keeps those addresses fixed while the vectors grow.
    std::vector<std::unique_ptr<MemorySource>> sources;
    std::vector<std::unique_ptr<RecordReader>> readers;
    std::vector<RecordReader*> pointers;
    for (const std::string& bytes : files) {
        sources.push_back(std::make_unique<MemorySource>(bytes, "memory", setup.piece));
        ReaderSetup reader_setup{setup.formats, &input, setup.modification_time, false,
                                 setup.reorder};
        readers.push_back(std::make_unique<RecordReader>(*sources.back(), reader_setup));
        pointers.push_back(readers.back().get());
    }
    RecordMerge merge(pointers);
    StringSink sink;
    RecordWriter writer(sink);
    PrefixClock clock(output);
    Record record;
    size_t file;
    int64_t local;
    // Any step other than Record ends the conversion.
    while (merge.next(record, file) == RecordReader::Step::Record) {
        writer.place(record, clock, local);
        writer.keep();
    }
    // The flush comes before the sink's text is copied into the result, so that nothing the writer
    // may still hold is left out.
    writer.flush();
    Conversion result{sink.text, {}};
    // Taken once the merge has stopped, in the order of the input files.
    for (auto& reader : readers) result.stats.push_back(reader->stats());
    return result;
}

}  // namespace dayring::formats::testing
