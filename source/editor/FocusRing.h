#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The ring that shows which control the keyboard acts on: drawn round the focused component, when it
    lies inside the area this covers (a child laid over the whole of it, last, so it draws above the rest).
    It takes no clicks and no focus.
*/
class FocusRing final
    : public juce::Component
    , private juce::FocusChangeListener
{
public:
    explicit FocusRing (juce::Component& area);
    ~FocusRing() override;

    void paint (juce::Graphics&) override;

    /** Where the ring is drawn now, in the area's coordinates; empty when the focus is elsewhere. */
    juce::Rectangle<int> getRingBounds() const noexcept { return ring; }

    /** Draws it round whatever has the focus now. */
    void follow (juce::Component* focused);

private:
    void globalFocusChanged (juce::Component* focused) override { follow (focused); }

    juce::Component& watched;
    juce::Rectangle<int> ring;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusRing)
};
