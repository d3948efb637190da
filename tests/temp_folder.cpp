/*
 * Creates a uniquely named directory on construction, lets tests put files in it, and deletes the
 * tree on destruction.
 */
#include "temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace dayring::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dayring-test-XXXXXX").string();
    // mkdtemp overwrites the six X's inside pattern, so path_ can be set only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Folders a test made unreadable must be opened again to be removed.
    for (auto& entry : std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(const std::string& name, const std::string& bytes) const {
    const auto path = path_ / name;
    // The temporary stream closes when this statement ends, before the caller gets the path; an
    // existing file is overwritten.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace dayring::testing
