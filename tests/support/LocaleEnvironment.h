#pragma once
// The environment of a child process whose messages are checked in one language.

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// For TChildProcess and RunProgram: the locale variables of the test's own environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) emptied, then settings ("LANG=zh_CN.UTF-8", ...) applied.
inline std::vector<std::string> LocaleEnvironment(const std::vector<std::string>& settings)
{
    std::map<std::string, std::string> variables = {
        {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}};
    for (const std::string& setting : settings)
        variables[setting.substr(0, setting.find('='))] = setting.substr(setting.find('=') + 1);
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    return environment;
}

}  // namespace testsupport
