// The configuration reader over arbitrary bytes, on the in-memory host: it fills the settings
// and the rules, or ends with one of the errors its lines can cause, and the file is closed
// either way.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "platform/memory/memory_file_system.h"
#include "services/files/text_file.h"
#include "services/text/run_error.h"

namespace {

bool expected_refusal(uint16_t number) {
    using dayring::ErrorNumber;
    for (const ErrorNumber allowed : {ErrorNumber::IllegalFunctionCall, ErrorNumber::Overflow,
                                      ErrorNumber::TypeMismatch, ErrorNumber::InputPastEndOfFile})
        if (number == static_cast<uint16_t>(allowed)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dayring::MemoryFileSystem file_system;
    file_system.add_file("/DAYRING.INI", std::string(reinterpret_cast<const char*>(data), size));
    dayring::TextFiles files(file_system);
    dayring::Settings settings;
    dayring::PatternList patterns;
    try {
        dayring::read_configuration(dayring::Text("DAYRING.INI"), files, settings, patterns);
        if (files.is_open(dayring::FileChannel)) std::abort();
        for (const auto& rule : patterns) {
            if (rule.color < 0 || rule.color > 15) std::abort();
            // A pattern text never holds ";" and never begins or ends with a blank.
            const std::string_view text = rule.pattern.view();
            if (text.find(';') != std::string_view::npos) std::abort();
            if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) std::abort();
        }
    } catch (const dayring::RunError& error) {
        if (!expected_refusal(error.number)) std::abort();
    }
    files.close_all();
    if (file_system.open_handles() != 0) std::abort();
    return 0;
}
