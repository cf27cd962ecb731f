/*
 * A see-through overlay that outlines the focused control: JUCE reports focus changes, follow()
 * turns the component into a rectangle in the watched area's coordinates, and paint() strokes it.
 */
#include "editor/FocusRing.h"
#include "editor/EditorColours.h"

namespace
{
constexpr int ringOutset = 3;
constexpr float ringThickness = 2.0f;
} // namespace

FocusRing::FocusRing (juce::Component& area) : watched (area)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAccessible (false);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

FocusRing::~FocusRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void FocusRing::follow (juce::Component* focused)
{
    juce::Rectangle<int> now;

    if (focused != nullptr && focused != this && watched.isParentOf (focused) && focused->isVisible())
        now = watched.getLocalArea (focused, focused->getLocalBounds()).expanded (ringOutset);

    if (now == ring)
        return;

    // Only the old ring and the new one are painted again, each with the whole of its stroke.
    repaint (ring.expanded (1));
    ring = now;
    repaint (ring.expanded (1));
}

void FocusRing::paint (juce::Graphics& g)
{
    if (ring.isEmpty())
        return;

    g.setColour (juce::Colour (editorcolours::highlight));
    // Pulling the path in by half the thickness keeps the 2-pixel stroke inside the rectangle, so
    // with an outset of 3 a gap of 1 stays around the control.
    g.drawRoundedRectangle (ring.toFloat().reduced (ringThickness / 2.0f), 4.0f, ringThickness);
}
