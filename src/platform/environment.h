// The environment the program was started with, as a value: read once from the process by
// main, made up by tests, so that nothing reads the process environment behind the host's back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dayring {

class Environment {
  public:
    Environment() = default;
    explicit Environment(std::map<std::string, std::string> variables)
        : variables_(std::move(variables)) {}

    // The value of the variable, or nothing when it is unset.
    std::optional<std::string> variable(const std::string& name) const {
        const auto found = variables_.find(name);
        if (found == variables_.end()) return std::nullopt;
        return found->second;
    }

    // Every variable as NAME=VALUE, the way a process's environment lists them.
    std::vector<std::string> entries() const {
        std::vector<std::string> listed;
        for (const auto& [name, value] : variables_) listed.push_back(name + "=" + value);
        return listed;
    }

  private:
    std::map<std::string, std::string> variables_;
};

// The process's own environment.
Environment process_environment();

}  // namespace dayring
