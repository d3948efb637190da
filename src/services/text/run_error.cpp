/*
 * Builds the errors that end a run: the caller's file name is cut to its base name and hashed to a
 * code area, which is thrown with the line and the error number.
 */
#include "services/text/run_error.h"

#include <string_view>

namespace dayring {

namespace {

std::string_view base_name(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a folded to 16 bits: stable across builds and machines, since it sees only the base name.
uint16_t area_of(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Both halves are mixed, so the upper bits of the hash still count.
    return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

}  // namespace

uint16_t code_area_of(std::string_view file_name) { return area_of(base_name(file_name)); }

CallSite call_site_of(const Here& where) {
    // Only the low 16 bits of the line are kept: 65537 would give 1.
    return {code_area_of(where.file_name()), static_cast<uint16_t>(where.line())};
}

void raise_error(ErrorNumber number, Here where) {
    throw RunError{static_cast<uint16_t>(number), call_site_of(where)};
}

void raise_error(uint16_t number, CallSite site) { throw RunError{number, site}; }

void end_program() { throw ProgramEnd{}; }

}  // namespace dayring
