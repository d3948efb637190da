// Many literal texts searched at once by Vectorscan: a whole run of lines in one call, each
// occurrence reported with its rule and the offset just past its end. The library is loaded
// the first time a scanner is wanted, not as the program starts: it is large, and most rule
// sets never need it. Where it cannot be loaded, no scanner is usable and the matcher's own
// engines do the work.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "log/pattern_automaton.h"

struct hs_database;
struct hs_scratch;

namespace dayring {

class LiteralScanner {
  public:
    // Called for each occurrence, in the order of their ends; a result other than 0 stops the
    // scan.
    using Handler = int (*)(unsigned int rule, unsigned long long from, unsigned long long end,
                            unsigned int flags, void* context);

    // Unusable (usable() false) when the library cannot be loaded, this processor lacks what it
    // needs, or it refuses the texts (one too long, say); throws std::bad_alloc when memory
    // runs out.
    explicit LiteralScanner(std::span<const RuleText> rules);
    ~LiteralScanner();

    // Whether the library is there and this processor has what it needs; loads the library
    // the first time it is asked.
    static bool platform_usable() noexcept;

    bool usable() const noexcept { return scratch_ != nullptr; }
    // A scanner over the same compiled texts with scratch space of its own, for another thread
    // to scan with while this one does; throws std::bad_alloc.
    std::unique_ptr<LiteralScanner> with_own_scratch() const;
    // True when the handler stopped the scan.
    bool scan(std::string_view bytes, Handler handler, void* context) const noexcept;

  private:
    LiteralScanner() = default;
    void allocate_scratch();

    struct FreeDatabase {
        void operator()(hs_database* database) const noexcept;
    };
    struct FreeScratch {
        void operator()(hs_scratch* scratch) const noexcept;
    };
    std::shared_ptr<hs_database> database_;  // compiled once, shared by the scanners made from it
    // Scanning writes to it: one scan at a time.
    std::unique_ptr<hs_scratch, FreeScratch> scratch_;
};

}  // namespace dayring
