/*
 * Checks check_output_path against a real folder of files, links and a FIFO. Each row of the table
 * gives a path, how a FIFO is to be treated, and either the file that should be written or a
 * refusal. Links are expected to resolve to their final target, and a file being read must be
 * refused through a hard or symbolic link too.
 */
#include "platform/posix/output_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/temp_folder.h"

namespace dayring {
namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        // Both unnamed streams close at the end of their statements, so input.log is on disk
        // before the hard link below, which needs an existing file.
        std::ofstream(path / "input.log") << "read";
        std::ofstream(path / "plain.png") << "old";
        fs::create_directory(path / "sub");
        ::mkfifo((path / "fifo").c_str(), 0600);
        fs::create_symlink("plain.png", path / "to-plain");
        // sub exists but new.png does not, so the link dangles and still names a place where a
        // file can be made.
        fs::create_symlink("sub/new.png", path / "to-nothing");
        fs::create_symlink("to-plain", path / "to-link");
        fs::create_symlink("input.log", path / "to-input");
        fs::create_symlink("loop", path / "loop");
        fs::create_hard_link(path / "input.log", path / "input-again");
    }
    FileIdentity identity(const std::string& name) const {
        // stat follows links, and a hard link shares device and inode, so input-again has the same
        // identity as input.log.
        struct stat status {};
        ::stat((path / name).c_str(), &status);
        return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    }
    testing::TempFolder temporary;
    const fs::path& path = temporary.path();
};

TEST(OutputPath, WhatThePathNamesDecidesWhereTheFileGoes) {
    Folder folder;
    const FileIdentity inputs[] = {folder.identity("input.log")};
    struct Case {
        const char* name;
        FifoOutput fifo;
        const char* target;  // nullptr: refused
        bool in_place;
    };
    const Case cases[] = {
        {"plain.png", FifoOutput::Refused, "plain.png", false},
        {"missing.png", FifoOutput::Refused, "missing.png", false},
        {"to-plain", FifoOutput::Refused, "plain.png", false},
        {"to-link", FifoOutput::Refused, "plain.png", false},
        {"to-nothing", FifoOutput::Refused, "sub/new.png", false},
        {"input.log", FifoOutput::Refused, nullptr, false},
        {"input-again", FifoOutput::Refused, nullptr, false},
        {"to-input", FifoOutput::Refused, nullptr, false},
        {"loop", FifoOutput::Refused, nullptr, false},
        {"sub", FifoOutput::Refused, nullptr, false},
        {"fifo", FifoOutput::Refused, nullptr, false},
        {"fifo", FifoOutput::InPlace, "fifo", true},
        {"plain.png/below", FifoOutput::Refused, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputPath output =
            check_output_path((folder.path / c.name).string(), inputs, c.fifo);
        if (c.target == nullptr) {
            EXPECT_TRUE(output.refusal.has_value());
            continue;
        }
        ASSERT_FALSE(output.refusal.has_value()) << *output.refusal;
        EXPECT_EQ(fs::path(output.target), folder.path / c.target);
        EXPECT_EQ(output.in_place, c.in_place);
    }
    // The table only asks that there is a refusal; here the wording counts.
    EXPECT_EQ(*check_output_path("/dev/null", inputs).refusal, "not a regular file");
    EXPECT_EQ(*check_output_path((folder.path / "to-input").string(), inputs).refusal,
              "a file this run reads");
}

}  // namespace
}  // namespace dayring
