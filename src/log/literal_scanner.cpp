/*
 * Binds to the Vectorscan shared library at run time and wraps its literal compile and block scan.
 * A function table, filled on first use, serves every call, including the deleters that free the
 * compiled database and the scratch space. Construction compiles the rules into a database and
 * then allocates scratch for it; if either step yields nothing, the scanner stays unusable, while
 * running out of memory throws. Scanners made for other threads share the database and own their
 * scratch.
 */
#include "log/literal_scanner.h"

#include <hs/hs.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/shared_library.h"

namespace dayring {

namespace {

// Two macros are needed because # does not expand its operand: the outer one expands HS_MAJOR
// first, so a major version of 5 gives "libhs.so.5" and not "libhs.so.HS_MAJOR".
#define DAYRING_TEXT_OF(number) #number
#define DAYRING_LIBRARY_NAME(major) "libhs.so." DAYRING_TEXT_OF(major)
// The library of the major version whose header gives the types and signatures used here.
constexpr const char* LibraryName = DAYRING_LIBRARY_NAME(HS_MAJOR);
#undef DAYRING_LIBRARY_NAME
#undef DAYRING_TEXT_OF

// The few functions of the library the scanner calls, looked up by name once it is loaded.
struct Vectorscan {
    // decltype takes only the type from the header's declaration, so naming these functions
    // creates no link-time dependency on the library.
    decltype(&hs_valid_platform) valid_platform = nullptr;
    decltype(&hs_compile_lit_multi) compile_lit_multi = nullptr;
    decltype(&hs_free_compile_error) free_compile_error = nullptr;
    decltype(&hs_free_database) free_database = nullptr;
    decltype(&hs_alloc_scratch) alloc_scratch = nullptr;
    decltype(&hs_free_scratch) free_scratch = nullptr;
    decltype(&hs_scan) scan = nullptr;
    bool usable = false;
};

template <typename Function>
bool look_up(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(shared_library_symbol(library, name));
    return function != nullptr;
}

// Loaded once, the first time it is wanted, and kept for the rest of the run.
Vectorscan load_vectorscan() {
    Vectorscan library;
    void* handle = open_shared_library(LibraryName);
    if (handle == nullptr) return library;
    // The chain stops at the first missing symbol and leaves the later pointers null, so
    // valid_platform is called below only when every lookup succeeded.
    const bool found = look_up(handle, "hs_valid_platform", library.valid_platform) &&
                       look_up(handle, "hs_compile_lit_multi", library.compile_lit_multi) &&
                       look_up(handle, "hs_free_compile_error", library.free_compile_error) &&
                       look_up(handle, "hs_free_database", library.free_database) &&
                       look_up(handle, "hs_alloc_scratch", library.alloc_scratch) &&
                       look_up(handle, "hs_free_scratch", library.free_scratch) &&
                       look_up(handle, "hs_scan", library.scan);
    library.usable = found && library.valid_platform() == HS_SUCCESS;
    return library;
}

// The static is initialised once even when several threads arrive together. A failed load is kept
// too, so it is not tried again.
const Vectorscan& vectorscan() {
    static const Vectorscan library = load_vectorscan();
    return library;
}

}  // namespace

void LiteralScanner::FreeDatabase::operator()(hs_database* database) const noexcept {
    vectorscan().free_database(database);
}

void LiteralScanner::FreeScratch::operator()(hs_scratch* scratch) const noexcept {
    vectorscan().free_scratch(scratch);
}

bool LiteralScanner::platform_usable() noexcept { return vectorscan().usable; }

LiteralScanner::LiteralScanner(std::span<const RuleText> rules) {
    if (rules.empty() || !platform_usable()) return;
    const Vectorscan& library = vectorscan();
    std::vector<const char*> texts;
    std::vector<size_t> lengths;
    std::vector<unsigned> ids;
    // Lengths are passed explicitly, so the texts need no terminating null.
    const std::vector<unsigned> flags(rules.size(), 0);
    texts.reserve(rules.size());
    lengths.reserve(rules.size());
    ids.reserve(rules.size());
    for (const RuleText& rule : rules) {
        texts.push_back(rule.text.data());
        lengths.push_back(rule.text.size());
        ids.push_back(static_cast<unsigned>(rule.rule));
    }
    hs_database_t* database = nullptr;
    hs_compile_error_t* error = nullptr;
    const hs_error_t built = library.compile_lit_multi(
        texts.data(), flags.data(), ids.data(), lengths.data(), static_cast<unsigned>(rules.size()),
        HS_MODE_BLOCK, nullptr, &database, &error);
    // The message belongs to the error object, so it is examined before that object is freed, and
    // the object is freed before anything is thrown.
    if (built != HS_SUCCESS) {
        // The compiler reports running out of memory as a message, like any refusal.
        const bool memory = built == HS_NOMEM || (error != nullptr && error->message != nullptr &&
                                                  std::strstr(error->message, "memory") != nullptr);
        library.free_compile_error(error);
        if (memory) throw std::bad_alloc();
        return;
    }
    // The database is owned before scratch is allocated, so a throw there still frees it.
    database_.reset(database, FreeDatabase());
    allocate_scratch();
}

// On a failure other than lack of memory scratch_ stays null, which is what usable() reports.
void LiteralScanner::allocate_scratch() {
    hs_scratch_t* scratch = nullptr;
    const hs_error_t allocated = vectorscan().alloc_scratch(database_.get(), &scratch);
    if (allocated == HS_NOMEM) throw std::bad_alloc();
    if (allocated == HS_SUCCESS) scratch_.reset(scratch);
}

std::unique_ptr<LiteralScanner> LiteralScanner::with_own_scratch() const {
    std::unique_ptr<LiteralScanner> scanner(new LiteralScanner());
    scanner->database_ = database_;
    if (database_) scanner->allocate_scratch();
    return scanner;
}

LiteralScanner::~LiteralScanner() = default;

// Requires usable(): both the function table and the scratch are used unchecked.
bool LiteralScanner::scan(std::string_view bytes, Handler handler, void* context) const noexcept {
    return vectorscan().scan(database_.get(), bytes.data(), static_cast<unsigned>(bytes.size()), 0,
                             scratch_.get(), handler, context) == HS_SCAN_TERMINATED;
}

}  // namespace dayring
