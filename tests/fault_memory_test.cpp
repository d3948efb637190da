// Running out of memory: a text that cannot be formed is "Out of string space", a channel that
// cannot get its buffer is "Out of memory". The test program's allocator refuses, while a test
// asks it to, every request of at least a given size; the program's own code is unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/program.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_streams.h"
#include "program_runner.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"
#include "services/text/text.h"

namespace {

// 0: every request is served.
std::atomic<size_t> refuse_from{0};
// Large requests still served before the refusals begin.
std::atomic<int> large_served{0};

void* allocate(size_t size, size_t alignment) {
    const size_t limit = refuse_from.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit && large_served.fetch_sub(1) <= 0) return nullptr;
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocate_or_throw(size_t size, size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](size_t size) { return allocate_or_throw(size, 0); }
void* operator new(size_t size, std::align_val_t a) {
    return allocate_or_throw(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
    return allocate_or_throw(size, static_cast<size_t>(a));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace dayring::testing {
namespace {

// While it lives, requests of at least `bytes` fail, except the first `served` of them.
class RefuseLargeAllocations {
  public:
    explicit RefuseLargeAllocations(size_t bytes, int served = 0) {
        large_served = served;
        refuse_from = bytes;
    }
    ~RefuseLargeAllocations() { refuse_from = 0; }
};

// The whole program over the in-memory hosts; its report with the call site.
std::string run_with_site(const std::vector<std::string>& words, const std::string& config,
                          size_t refuse_bytes, int served, int& status) {
    MemoryFileSystem file_system;
    file_system.current = "/run";
    file_system.add_file("/run/pc.log", "12/01/26 00:00\r\n");
    file_system.add_file("/run/day.ini", config);
    MemoryStreams streams(false, false);
    std::vector<const char*> arguments;
    for (const auto& word : words) arguments.push_back(word.c_str());
    {
        RefuseLargeAllocations refusing(refuse_bytes, served);
        Host host{streams, file_system, {}, DisplayOpeners::none()};
        status = run_program_on(host, arguments);
    }
    EXPECT_EQ(file_system.open_handles(), 0);
    return streams.output;
}

// The same report without the call site.
std::string run_in_memory(const std::vector<std::string>& words, const std::string& config,
                          size_t refuse_bytes, int served, int& status) {
    return without_call_site(run_with_site(words, config, refuse_bytes, served, status));
}

TEST(OutOfMemory, FormingTextIsOutOfStringSpaceOpeningAChannelOutOfMemory) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string config;
        size_t refuse_bytes;
        int served;
        const char* report;
    };
    const std::string long_key(20000, 'K');
    const Case cases[] = {
        {"the command tail",
         {"pc.log", "day.ini", std::string(20000, 'x')},
         "RADIUS 1\r\n",
         16384,
         0,
         "Out of string space"},
        // The channel's read buffer and its line storage are served; the line's text is not.
        {"a configuration line",
         {"pc.log", "day.ini"},
         long_key + " 1\r\n",
         16384,
         2,
         "Out of string space"},
        {"the configuration's channel",
         {"pc.log", "day.ini"},
         "RADIUS 1\r\n",
         TextFiles::BufferSize,
         0,
         "Out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        const std::string report =
            run_in_memory(c.arguments, c.config, c.refuse_bytes, c.served, status);
        EXPECT_EQ(status, 255);
        EXPECT_EQ(report, expected_report(c.report));
    }
}

// Rules whose matcher needs more than a megabyte, each line far less: the configuration is read
// whole, and the matcher's construction in the dial run is the place that ran out.
TEST(OutOfMemory, BuildingTheMatcherReportsWhereItIsBuilt) {
    std::string config = "ENDDAYPAUSE 0\r\n";
    for (int rule = 0; rule < 12; ++rule) {
        std::string text(30000, 'a');
        for (size_t k = 0; k < text.size(); ++k)
            text[k] =
                static_cast<char>('a' + (k * 7 + static_cast<size_t>(rule) * 13 + k / 5) % 26);
        config += "RED " + text + "\r\n";
    }
    int status = -1;
    const std::string report = run_with_site({"pc.log", "day.ini"}, config, 1 << 20, 0, status);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(without_call_site(report), expected_report("Out of memory"));
    const std::string_view address = " at address ";
    const size_t at = report.find(address);
    ASSERT_NE(at, std::string::npos);
    const std::string site = report.substr(at + address.size(), 9);  // XXXX:XXXX
    EXPECT_EQ(std::stoul(site.substr(0, 4), nullptr, 16), code_area_of("dial_run.cpp"));
    EXPECT_NE(std::stoul(site.substr(5, 4), nullptr, 16), 0u);
}

// The code area and offset of the call site a report names.
std::pair<unsigned long, unsigned long> site_of(const std::string& report) {
    const std::string_view address = " at address ";
    const size_t at = report.find(address);
    if (at == std::string::npos) return {0, 0};
    const std::string site = report.substr(at + address.size(), 9);  // XXXX:XXXX
    return {std::stoul(site.substr(0, 4), nullptr, 16), std::stoul(site.substr(5, 4), nullptr, 16)};
}

// Storage that runs out outside the text operations is "Out of memory" at the place that asked
// for it: the rule list as it grows while the configuration is read; the dial run's own tables
// as it starts; the picture's pixels at its graphics mode. Each names a place of its own.
TEST(OutOfMemory, EachStoreThatCannotGrowNamesWhereItGrows) {
    std::string many_rules = "ENDDAYPAUSE 0\r\n";
    for (int rule = 0; rule < 4000; ++rule) many_rules += "RED r" + std::to_string(rule) + "\r\n";
    const std::string one_rule = "ENDDAYPAUSE 0\r\nRED a\r\n";
    struct Case {
        const char* what;
        const std::string& config;
        size_t refuse_bytes;
        int served;  // large requests served first: the configuration's channel, the dial run
        const char* file;
    };
    const Case cases[] = {
        {"the rule list", many_rules, 65536, 2, "config.cpp"},
        {"the dial run's tables", one_rule, 150000, 1, "dial_run.cpp"},
        {"the picture's pixels", one_rule, 150000, 2, "dial_run.cpp"},
    };
    std::vector<std::pair<unsigned long, unsigned long>> sites;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        const std::string report =
            run_with_site({"pc.log", "day.ini"}, c.config, c.refuse_bytes, c.served, status);
        EXPECT_EQ(status, 255);
        EXPECT_EQ(without_call_site(report), expected_report("Out of memory"));
        const auto site = site_of(report);
        EXPECT_EQ(site.first, code_area_of(c.file));
        EXPECT_NE(site.second, 0u);
        EXPECT_EQ(std::count(sites.begin(), sites.end(), site), 0);
        sites.push_back(site);
    }
}

TEST(OutOfMemory, TheTextOperationsThemselves) {
    const Text long_text(std::string(30000, 'a'));
    uint16_t error = 0;
    try {
        RefuseLargeAllocations refusing(16384);
        (void)upper_case(long_text);
    } catch (const RunError& e) {
        error = e.number;
    }
    EXPECT_EQ(error, static_cast<uint16_t>(ErrorNumber::OutOfStringSpace));
}

}  // namespace
}  // namespace dayring::testing
