/*
 * Shows named cent values as a scrolling grid, several entries to each list row. setEntries stores
 * the data, then the list box calls back for the row count and for painting each row, both worked
 * out from the same vector.
 */
#include "editor/DegreeList.h"
#include "editor/EditorColours.h"

#include <cmath>

juce::String signedCents (double cents, int decimals)
{
    const auto scale = std::pow (10.0, decimals);
    const auto rounded = std::round (cents * scale) / scale;

    // Catches zero and negative zero, which would otherwise get a minus: with one decimal, -0.04
    // rounds to -0.0, below the half step of 0.05, and gives "0.0".
    if (std::abs (rounded) < 0.5 / scale)
        return juce::String (0.0, decimals);

    // The typographic minus, as wide as the plus.
    return (rounded > 0.0 ? juce::String ("+") : juce::String::charToString ((juce::juce_wchar) 0x2212))
        + juce::String (std::abs (rounded), decimals);
}

DegreeList::DegreeList()
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (editorcolours::valueBoxBackground));
    list.setColour (juce::ListBox::outlineColourId, juce::Colour (editorcolours::outline));
    list.setOutlineThickness (1);
    list.setWantsKeyboardFocus (true);
    addAndMakeVisible (list);
}

DegreeList::~DegreeList()
{
    // entries is destroyed before list, so the list must let go of this model first.
    list.setModel (nullptr);
}

void DegreeList::setEntries (std::vector<Entry> newEntries, int decimals)
{
    entries = std::move (newEntries);
    shownDecimals = decimals;
    // Needs the new entries in place, as it asks for the row count again.
    list.updateContent();
    list.repaint();
}

juce::String DegreeList::entryText (size_t index) const
{
    const auto& e = entries[index];
    return e.name + " " + signedCents (e.cents, shownDecimals) + juce::String::fromUTF8 (" \xc2\xa2");
}

void DegreeList::resized()
{
    list.setBounds (getLocalBounds());
}

int DegreeList::getNumRows()
{
    // Rounds up so a partly filled last row counts: 13 entries give 5 rows.
    return ((int) entries.size() + entriesPerRow - 1) / entriesPerRow;
}

void DegreeList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    g.setColour (juce::Colour (editorcolours::caption));
    g.setFont (juce::FontOptions (12.0f, juce::Font::plain));

    const auto cell = (width - 8) / entriesPerRow;
    for (int i = 0; i < entriesPerRow; ++i)
    {
        // In that last row, index 12 is drawn and 13 ends the loop.
        const auto index = (size_t) (row * entriesPerRow + i);
        if (index >= entries.size())
            break;
        g.drawText (entryText (index), 4 + i * cell, 0, cell - 4, height, juce::Justification::centredLeft, false);
    }
}
