// The std::regex half of ctl_run.h, in a file of its own: its instantiations alone take
// seconds to compile.
#include <regex>

#include "ctl_run.h"

namespace tessarin::ctltest {

bool Searches(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

std::string Replaced(const std::string& text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

std::vector<std::string> FirstGroups(const std::string& text, const std::string& pattern) {
    std::vector<std::string> groups;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        groups.push_back((*it)[1]);
    return groups;
}

}  // namespace tessarin::ctltest
