/*
 * Collects figures under named sections and prints them as Markdown tables. All calls work on one
 * list that lives as long as the program: a section is defined first, its rows are set by key, and
 * printing walks both in the order they were added.
 */
#include "FigureTable.h"

#include <cstdio>
#include <utility>

namespace
{
struct Section
{
    std::string name;
    std::string note;
    std::vector<std::string> columns;
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;
};

std::vector<Section>& sections()
{
    static std::vector<Section> all;
    return all;
}

// The pointer holds only until another section is added, which may move the whole list, so use it
// at once.
Section* findSection (const std::string& name)
{
    for (auto& section : sections())
        if (section.name == name)
            return &section;

    return nullptr;
}

void printRow (std::ostream& out, const std::vector<std::string>& cells)
{
    out << "|";
    for (const auto& cell : cells)
        out << " " << cell << " |";
    out << "\n";
}
} // namespace

// The first definition wins; a repeated call leaves the note, columns and rows as they are.
void FigureTable::defineSection (const std::string& section, const std::string& note, std::vector<std::string> columns)
{
    if (findSection (section) == nullptr)
        sections().push_back ({ section, note, std::move (columns), {} });
}

void FigureTable::setRow (const std::string& section, const std::string& key, std::vector<std::string> cells)
{
    auto* target = findSection (section);

    if (target == nullptr)
        return;

    // A known key is overwritten in place, so a row defined early as a placeholder keeps its
    // position.
    for (auto& row : target->rows)
    {
        if (row.first == key)
        {
            row.second = std::move (cells);
            return;
        }
    }

    target->rows.emplace_back (key, std::move (cells));
}

void FigureTable::print (std::ostream& out)
{
    for (const auto& section : sections())
    {
        if (section.rows.empty())
            continue;

        out << "\n### " << section.name << "\n\n";

        if (! section.note.empty())
            out << section.note << "\n\n";

        printRow (out, section.columns);
        printRow (out, std::vector<std::string> (section.columns.size(), "---"));

        for (const auto& row : section.rows)
            printRow (out, row.second);
    }

    out << std::flush;
}

// Rounds to a fixed number of decimals: 0.0456 with 3 gives "0.046". Text beyond 63 characters is
// cut off.
std::string FigureTable::number (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}
