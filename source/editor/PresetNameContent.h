#pragma once

#include "ui/Dialogs.h"

namespace TavDialog
{
/** The name prompt of "Save Preset": a single-line text prompt at 640 x 224 with a compact layout
    and the confirm button reading "SAVE". Message thread only. */
class PresetNameContent : public TextInputContent
{
public:
    static constexpr int contentWidth = 640;
    static constexpr int contentHeight = 224;

    PresetNameContent (const juce::String& title, const juce::String& prompt, const juce::String& initialName);

    void resized() override;
};
} // namespace TavDialog
