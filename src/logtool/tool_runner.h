// For the companion's tests: runs build/dayring-log on arguments with a standard input, an
// environment and a folder, and gives back its status and both output streams.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dayring::testing {

struct ToolRun {
    int status = -1;  // -1: ended by a signal
    std::string output;
    std::string errors;
};

struct ToolInput {
    std::vector<std::string> arguments;
    std::string input;
    std::filesystem::path folder = ".";
    std::vector<std::pair<std::string, std::string>> environment;  // TZ is UTC unless named
    bool output_to_pipe = false;  // standard output a pipe the test reads, not a file
};

ToolRun run_tool(const ToolInput& input);

}  // namespace dayring::testing
