#include "log/literal_scanner.h"

#include <hs/hs.h>

#include <cstring>
#include <new>
#include <vector>

namespace dayring {

void LiteralScanner::FreeDatabase::operator()(hs_database* database) const noexcept {
    hs_free_database(database);
}

void LiteralScanner::FreeScratch::operator()(hs_scratch* scratch) const noexcept {
    hs_free_scratch(scratch);
}

bool LiteralScanner::platform_usable() noexcept { return hs_valid_platform() == HS_SUCCESS; }

LiteralScanner::LiteralScanner(std::span<const RuleText> rules) {
    if (rules.empty() || !platform_usable()) return;
    std::vector<const char*> texts;
    std::vector<size_t> lengths;
    std::vector<unsigned> ids;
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
    const hs_error_t built = hs_compile_lit_multi(
        texts.data(), flags.data(), ids.data(), lengths.data(), static_cast<unsigned>(rules.size()),
        HS_MODE_BLOCK, nullptr, &database, &error);
    if (built != HS_SUCCESS) {
        // The compiler reports running out of memory as a message, like any refusal.
        const bool memory = built == HS_NOMEM || (error != nullptr && error->message != nullptr &&
                                                  std::strstr(error->message, "memory") != nullptr);
        hs_free_compile_error(error);
        if (memory) throw std::bad_alloc();
        return;
    }
    database_.reset(database);
    hs_scratch_t* scratch = nullptr;
    const hs_error_t allocated = hs_alloc_scratch(database, &scratch);
    if (allocated == HS_NOMEM) throw std::bad_alloc();
    if (allocated == HS_SUCCESS) scratch_.reset(scratch);
}

bool LiteralScanner::scan(std::string_view bytes, Handler handler, void* context) const noexcept {
    return hs_scan(database_.get(), bytes.data(), static_cast<unsigned>(bytes.size()), 0,
                   scratch_.get(), handler, context) == HS_SCAN_TERMINATED;
}

}  // namespace dayring
