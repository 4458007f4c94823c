// The fixed error locations of tests/support/fixed-locations.txt: the failures whose location line is a
// documented identifier (a path and a line, printed as given) rather than the place of the call. Tests that
// make those failures happen compare the printed lines with these rows.
//
// Life cycle: fixedLocations() reads the table once per call. Threads: any. Failure: a missing or malformed
// table gives no rows (the tests that need a row then fail on its absence). Free of the test framework.
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace zek::test
{

// The rows as their printed location lines, "path( line )".
inline std::set<std::string> fixedLocations(const std::string& tableFile)
{
    std::set<std::string> out;
    std::ifstream in(tableFile);
    std::string row;
    while (std::getline(in, row))
    {
        if (row.empty() || row[0] == '#')
            continue;
        std::istringstream fields(row);
        std::string path;
        std::string line;
        if (std::getline(fields, path, '\t') && std::getline(fields, line, '\t'))
        {
            path.append("( ").append(line).append(" )");
            out.insert(path);
        }
    }
    return out;
}

} // namespace zek::test
