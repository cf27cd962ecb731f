#pragma once

#include <ostream>
#include <string>
#include <vector>

/** The summary printed after the benchmark library's own report: one Markdown table per section, each
    row a figure beside its floor and their ratio, ready to paste into the README.

    Rows are keyed, so a benchmark the library runs more than once leaves only its last figures.
*/
class FigureTable
{
public:
    static void defineSection (const std::string& section, const std::string& note, std::vector<std::string> columns);
    static void setRow (const std::string& section, const std::string& key, std::vector<std::string> cells);
    static void print (std::ostream&);

    static std::string number (double value, int decimals);
};
