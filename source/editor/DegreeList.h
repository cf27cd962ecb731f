#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A tuning's notes or degrees, each with its value in cents and its sign, in rows of a few that scroll:
    only the rows in view are painted, so a scale of thousands of degrees costs no more than twelve.
*/
class DegreeList final
    : public juce::Component
    , private juce::ListBoxModel
{
public:
    DegreeList();
    ~DegreeList() override;

    struct Entry
    {
        juce::String name;
        double cents = 0.0;
    };

    /** Shows these entries, the cents to `decimals` places. */
    void setEntries (std::vector<Entry> entries, int decimals);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** The text of one entry as it is drawn, e.g. "D♯ −20.5 ¢". */
    juce::String entryText (size_t index) const;

    static constexpr int entriesPerRow = 3;
    static constexpr int rowHeight = 16;

    void resized() override;

    juce::ListBox list;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    std::vector<Entry> entries;
    int shownDecimals = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DegreeList)
};

/** Cents with their sign always shown ("+3.9", "−20.5", never "−0.0"), to `decimals` places. */
juce::String signedCents (double cents, int decimals);
