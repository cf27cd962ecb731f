#pragma once

#include <juce_core/juce_core.h>

// The window's colours, shared by the editor and its panels so that every panel is drawn as the knobs'.
namespace editorcolours
{
constexpr juce::uint32 outerPanel = 0xff111820;
constexpr juce::uint32 outline = 0xff2a3641;
constexpr juce::uint32 innerPanel = 0xff151d25;
constexpr juce::uint32 link = 0xff8fc7f0;
constexpr juce::uint32 caption = 0xffd8e1e8;
constexpr juce::uint32 accent = 0xff39a0ed;
constexpr juce::uint32 highlight = 0xffffd166;
constexpr juce::uint32 text = 0xffffffff;
constexpr juce::uint32 valueBoxBackground = 0x22000000;
} // namespace editorcolours
