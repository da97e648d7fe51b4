// What a test's own program, started for one case under a locale of its own,
// reports: its "name=value" lines.
#pragma once
#include <map>
#include <sstream>
#include <string>

namespace qbtest {

// The values of the output's "name=value" lines (a name holds no blank).
inline std::map<std::string, std::string> reportedValues(const std::string &out)
{
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos && line.find(' ') > eq)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

} // namespace qbtest
