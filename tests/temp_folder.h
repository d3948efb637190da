// A fresh empty folder for a test, removed with everything in it when the test is done.
#pragma once

#include <filesystem>
#include <string>

namespace dayring::testing {

// A fresh empty folder under the system's temporary folder, removed with the object (folders a
// test made unreadable included).
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes a file in the folder and gives its path.
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace dayring::testing
