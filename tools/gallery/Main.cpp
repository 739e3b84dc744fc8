// kelvo-gallery: renders every control of the interface in its main states into PNG files, for
// review without a host.
//
//   kelvo-gallery [OUTPUT_FOLDER]      (default: ./gallery)

#include "BinaryData.h"
#include "editor/PluginEditor.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "ui/Buttons.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/GlassPanel.h"
#include "ui/InteractiveSlider.h"
#include "ui/LookAndFeels.h"
#include "ui/Overlays.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <iostream>

namespace
{
// Draws controls, whole editor windows, meters, dialogs and overlays off screen and saves each
// picture as a PNG. main goes through them section by section: it builds the component, puts it
// into a state by direct calls, then hands it to Gallery, which either writes a finished image or
// first sets the component on a background patch. No message loop runs, so anything that normally
// moves with time is ticked or finished by hand before its snapshot. A failed write does not stop
// the run but makes the exit code 1. A resource name that is not found yields an empty image.
juce::Image resourceImage (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}

// Holds the output folder, the two backgrounds that the sections share, and the overall result.
// The folder must exist already; main creates it first.
class Gallery
{
public:
    explicit Gallery (juce::File folderToUse)
        : folder (std::move (folderToUse))
    {
    }

    // Saves one image under the given name plus .png and prints its path. On failure it reports
    // the path, clears ok for good and returns false, and the caller can simply go on with the
    // next picture.
    bool write (const juce::String& name, const juce::Image& image)
    {
        const auto file = folder.getChildFile (name + ".png");
        // A FileOutputStream on an existing file writes at its end, so without the delete a second
        // run would append a new PNG to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        // The stream is checked first, so nothing is encoded when the file could not be opened.
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "kelvo-gallery: cannot write " << file.getFullPathName() << "\n";
            ok = false;
            return false;
        }
        std::cout << file.getFullPathName() << "\n";
        return true;
    }

    /** Renders a component on a patch of the background (plain or grit) with a margin around it. */
    bool shoot (const juce::String& name, juce::Component& c, bool grit = false, int margin = 16)
    {
        // The margin is added on both sides: a 34 x 34 button with the default 16 gives a 66 x 66
        // image.
        juce::Image image (juce::Image::ARGB, c.getWidth() + 2 * margin, c.getHeight() + 2 * margin, true);
        juce::Graphics g (image);
        const auto& bg = grit ? gritImage : backgroundImage;
        // The background keeps its proportions and is scaled until it covers the patch; what
        // sticks out is cut off by the image edge.
        g.drawImage (bg, image.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        // Drawn at scale 1, so one unit of the component is one pixel, and clipped to its own
        // bounds, so nothing it paints outside them reaches the margin.
        g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), margin, margin);
        return write (name, image);
    }

    juce::File folder;
    juce::Image backgroundImage = resourceImage ("KELVO_BG_png");
    juce::Image gritImage = resourceImage ("KELVO_BG_GRIT_png");
    // Starts true and is only ever set to false, so one failed image among many still shows in the
    // exit code.
    bool ok = true;
};

// Sets up a vertical fader without telling any listener. The slider refers to the look without
// owning it, so the look must outlive the slider or be detached first.
void configureFader (InteractiveSlider& s, juce::LookAndFeel& laf, double value)
{
    s.setSliderStyle (juce::Slider::LinearVertical);
    s.setRange (-24.0, 24.0);
    // Must follow setRange, because a slider limits its value to the range it has: -24 set against
    // the default range would end up at 0.
    s.setValue (value, juce::dontSendNotification);
    s.setLookAndFeel (&laf);
    s.setShowValueOverlay (false);
}

// As configureFader, but rotary. The range is 0 to 1, so the proportion is the value itself.
void configureKnob (InteractiveSlider& s, juce::LookAndFeel& laf, double proportion)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setRange (0.0, 1.0);
    s.setValue (proportion, juce::dontSendNotification);
    s.setLookAndFeel (&laf);
}

/** Ends a call-out's fade-in at once, so a snapshot shows it fully drawn. */
void settleCallout (juce::Component* callout)
{
    // Passing true sends the component to the end state of its animation instead of leaving it
    // where it was. A null call-out is accepted and ignored.
    if (callout != nullptr)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (callout, true);
}

/** Hover and highlight states are shown through the look directly: no mouse is involved. */
juce::Image characterButton (KelvoButtonLAF& laf, const juce::String& text, bool toggled, bool highlighted)
{
    // The button only supplies text, size and toggle state. It is never shown, as the look paints
    // straight into the image, with background first and text on top.
    juce::TextButton b (text);
    b.setSize (64, 32);
    b.setToggleState (toggled, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 64, 32, true);
    juce::Graphics g (image);
    laf.drawButtonBackground (g, b, {}, highlighted, false);
    laf.drawButtonText (g, b, highlighted, false);
    return image;
}
} // namespace

// The order of the locals matters here: the temporary home and the framework come first, then the
// looks, then the components that use them, so destruction runs the other way round.
int main (int argc, char** argv)
{
    // The processor sets up its preset folders under the home folder: keep that in a temporary
    // one, never in the real home of whoever runs the gallery.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvo-gallery-home", {});
    home.createDirectory();
    // The final 1 replaces a value that is already set. All three variables have to be in place
    // before the processor is created further down.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    // Deletes the temporary home whenever main returns, the early return included. It is declared
    // before the framework and the processor, so it is destroyed after them and the folder stays
    // while they still exist.
    struct RemoveOnExit
    {
        juce::File folder;
        ~RemoveOnExit() { folder.deleteRecursively(); }
    } removeHome { home };

    // Needed before any component, look or image code runs, and destroyed after all of them
    // because it is declared ahead of them.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    UiClock::ScopedManual clock;

    // A relative argument is taken from the working directory; an absolute path is used as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "gallery");
    // A folder that already exists counts as success, so the gallery can be written again to the
    // same place.
    if (! folder.createDirectory())
    {
        std::cerr << "kelvo-gallery: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    Gallery gallery (folder);
    KelvoButtonLAF buttonLook;
    // Each thumb image is scaled to the size of the rectangle passed with it, 40 x 40 for white
    // and 72 x 40 for pink. The widths match those of the faders drawn below.
    KelvoThumbLAF thumbWhite (resourceImage ("KELVO_SLIDER_WHITE_png").rescaled (40, 40, juce::Graphics::highResamplingQuality), { 0, 0, 40, 40 });
    KelvoThumbLAF thumbPink (resourceImage ("KELVO_SLIDER_PINK_png").rescaled (72, 40, juce::Graphics::highResamplingQuality), { 0, 0, 72, 40 });
    KelvoKnobLAF knobLook (resourceImage ("KELVO_KNOB_WHITE_png").rescaled (96, 96, juce::Graphics::highResamplingQuality));
    KelvoSmallWhiteKnobLAF smallKnobLook;

    // Backgrounds.
    for (const bool grit : { false, true })
    {
        // A new layer for each round, so the second picture does not depend on what the first one
        // left behind.
        GritBackgroundLayer layer (gallery.backgroundImage, gallery.gritImage);
        layer.setBounds (0, 0, 800, 480);
        layer.setGritVisible (grit, false);
        gallery.write (grit ? "background-grit" : "background", layer.createComponentSnapshot (layer.getLocalBounds()));
    }

    // Header buttons: idle, hover, selected, disabled; the preset display with a long name.
    {
        // One row per picture; the name becomes the end of the file name.
        struct State
        {
            const char* name;
            bool hover, selected, enabled;
        };
        for (const auto& s : { State { "idle", false, false, true }, State { "hover", true, false, true }, State { "selected", false, true, true }, State { "disabled", false, false, false } })
        {
            BarButton b ("A", montserrat (18.0f));
            b.setHeaderLook (true);
            b.setBounds (0, 0, 34, 34);
            b.setSelected (s.selected);
            b.setEnabled (s.enabled);
            // Stands in for the mouse: the highlight is switched on directly, as no pointer ever
            // enters the button.
            b.setHoldHighlight (s.hover);
            gallery.shoot (juce::String ("header-button-") + s.name, b);
        }

        // A name of 47 characters in a display 324 pixels wide, to show how long text is treated.
        BarButton display ("User/Mix Bus Glue With A Rather Long Preset Name", montserrat (17.0f));
        display.setHeaderLook (true);
        display.setLightText (true);
        display.setCornerRadius (0.0f);
        display.getProperties().set ("isPresetDisplay", true);
        display.setBounds (0, 0, 324, 34);
        gallery.shoot ("header-preset-display-long", display);
    }

    // Pill buttons: idle, hover, toggled (pink), alternative (magenta), disabled.
    {
        // Colours are optional here: the idle, hover and disabled rows leave them empty and so
        // pass no custom pair, while toggled and magenta-hover bring their own.
        struct State
        {
            const char* name;
            bool hover, enabled;
            std::optional<std::pair<juce::Colour, juce::Colour>> colours;
            std::optional<juce::Colour> hoverColour;
        };
        const State states[] = {
            { "idle", false, true, {}, paletteGreyLine },
            { "hover", true, true, {}, paletteGreyLine },
            { "toggled", false, true, std::pair { palettePink, paletteWhite }, palettePinkLight },
            { "magenta-hover", true, true, std::pair { paletteMagenta, paletteWhite }, paletteMagentaLight },
            { "disabled", false, false, {}, paletteGreyLine },
        };
        for (const auto& s : states)
        {
            // Each state gets a fresh button, so colours and highlight from one row cannot leak
            // into the next.
            BarButton b ("VINTAGE", montserrat (15.0f));
            b.setPillLook (true);
            b.setBounds (0, 0, 128, 32);
            b.setCustomColours (s.colours);
            b.setHoverColour (s.hoverColour);
            b.setHoldHighlight (s.hover);
            b.setEnabled (s.enabled);
            gallery.shoot (juce::String ("pill-button-") + s.name, b, true);
        }

        BarButton plain ("+", montserrat (23.0f));
        plain.setBounds (0, 0, 34, 34);
        plain.setHoldHighlight (true);
        gallery.shoot ("plain-button-hover-ring", plain, true);
    }

    // Character switches.
    {
        // Idle, hover, toggled and toggled with hover, in the same order as in the file name
        // below; change both together.
        const juce::Image states[] = { characterButton (buttonLook, "warm", false, false), characterButton (buttonLook, "warm", false, true), characterButton (buttonLook, "warm", true, false), characterButton (buttonLook, "warm", true, true) };
        // Room for four 64-pixel buttons at 16, 96, 176 and 256. The last ends at 320, which
        // leaves 16 pixels on the right, as on the left; the height is 16 + 32 + 16.
        juce::Image strip (juce::Image::ARGB, 4 * 80 + 16, 64, true);
        juce::Graphics g (strip);
        g.drawImage (gallery.backgroundImage, strip.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        for (int i = 0; i < 4; ++i)
            g.drawImageAt (states[i], 16 + i * 80, 16);
        gallery.write ("character-buttons-idle-hover-toggled-toggledhover", strip);
    }

    // Faders and knobs at minimum, middle and maximum.
    for (const auto& [label, proportion] : { std::pair { "min", 0.0 }, std::pair { "mid", 0.5 }, std::pair { "max", 1.0 } })
    {
        InteractiveSlider pink, white, knob, small;
        // Maps the proportion onto the fader range: 0 gives -24, 0.5 gives 0 and 1 gives 24.
        configureFader (pink, thumbPink, -24.0 + 48.0 * proportion);
        configureFader (white, thumbWhite, -24.0 + 48.0 * proportion);
        configureKnob (knob, knobLook, proportion);
        configureKnob (small, smallKnobLook, proportion);
        pink.setBounds (0, 0, 72, 336);
        white.setBounds (0, 0, 40, 336);
        knob.setBounds (0, 0, 96, 96);
        small.setBounds (0, 0, 64, 64);
        gallery.shoot (juce::String ("fader-pink-") + label, pink);
        gallery.shoot (juce::String ("fader-white-") + label, white);
        gallery.shoot (juce::String ("knob-") + label, knob);
        gallery.shoot (juce::String ("knob-small-") + label, small, true);
        // Detaches the looks, which all rounds share, before the sliders are destroyed at the end
        // of this one.
        for (auto* s : { &pink, &white, &knob, &small })
            s->setLookAndFeel (nullptr);
    }

    // The real editor in its main states.
    KelvoAudioProcessor processor;
    {
        namespace ids = kelvo::params::ids;
        // Takes a value in the parameter's own units and converts it to the 0 to 1 that the
        // host-side setter expects. The id must exist, as the pointer is not tested.
        auto setPlain = [&processor] (const char* id, float plain) {
            auto* p = processor.getValueTreeState().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        };
        auto reset = [&] {
            // Covers just the parameters that the shots below change. All shots share one
            // processor, so a shot that sets another parameter needs its id added here, or the
            // change stays for the shots after it.
            for (const auto* id : { ids::bypassOn, ids::grit, ids::mode })
                setPlain (id, 0.0f);
        };

        // One window picture: an optional step on the parameters before the editor exists and an
        // optional step on the open editor. Either may be null.
        struct Shot
        {
            const char* name;
            std::function<void()> before; // parameters before opening
            std::function<void (KelvoAudioProcessorEditor&)> after; // window states once open
        };
        // Where the advanced panel is opened, its button is toggled separately and without
        // notification, so the button looks right but its own handlers do not run.
        const Shot shots[] = {
            { "window", nullptr, nullptr },
            { "window-bypassed", [&] { setPlain (ids::bypassOn, 1.0f); }, nullptr },
            { "window-grit", [&] { setPlain (ids::grit, 1.0f); }, nullptr },
            { "window-vintage", [&] { setPlain (ids::mode, 1.0f); }, [] (KelvoAudioProcessorEditor& e) { e.setAdvancedPanelOpen (true); e.controls().advanced.setToggleState (true, juce::dontSendNotification); } },
            { "window-advanced-panel", nullptr, [] (KelvoAudioProcessorEditor& e) { e.setAdvancedPanelOpen (true); e.controls().advanced.setToggleState (true, juce::dontSendNotification); } },
            { "window-developer-panel", nullptr, [] (KelvoAudioProcessorEditor& e) { e.keyPressed (juce::KeyPress ('g', {}, 'g')); } },
            { "window-menu-panel", nullptr, [] (KelvoAudioProcessorEditor& e) { e.toggleMenuPanel(); } },
            { "window-bypassed-advanced-panel", [&] { setPlain (ids::bypassOn, 1.0f); }, [] (KelvoAudioProcessorEditor& e) { e.setAdvancedPanelOpen (true); e.controls().advanced.setToggleState (true, juce::dontSendNotification); } },
            { "window-preset-browser", nullptr, [] (KelvoAudioProcessorEditor& e) {
                 // The browser has to be open before its fade can be ended, hence the order; the
                 // state menu below works the same way.
                 e.openPresetBrowser();
                 settleCallout (e.getPresetBrowser());
             } },
            { "window-state-menu", nullptr, [] (KelvoAudioProcessorEditor& e) {
                 e.showStateMenu (1, e.controls().stateB);
                 settleCallout (e.getStateMenu());
             } },
            { "window-dialog", nullptr, [] (KelvoAudioProcessorEditor& e) { TavDialog::showConfirmation (&e, "Overwrite Preset", "\"Mix Bus Glue\" already exists. Overwrite it?", "OVERWRITE", "CANCEL", nullptr); } },
            { "window-save-dialog", nullptr, [] (KelvoAudioProcessorEditor& e) { e.showSavePresetDialog(); } },
            { "window-loud-meters", nullptr, [&processor] (KelvoAudioProcessorEditor& e) {
                 auto c = e.controls();
                 // Feeds and ticks the meters 40 times by hand. The first level steps through
                 // seven values from -2.0 to -2.6 and stands at -2.4 in the last round, while the
                 // other values stay fixed.
                 for (int i = 0; i < 40; ++i)
                 {
                     processor.outputLevelDb[0].store (-2.0f - 0.1f * static_cast<float> (i % 7));
                     processor.outputLevelDb[1].store (-4.0f);
                     processor.totalGainReductionDb[0].store (-11.0f);
                     processor.totalGainReductionDb[1].store (-7.0f);
                     // Raised after the new values are stored and before the meters tick, so each
                     // tick finds a new count together with its values.
                     processor.meterUpdateCount.fetch_add (1);
                     c.outputMeter.uiTick();
                     c.gainReductionMeter.uiTick();
                 }
             } },
        };

        // Each shot starts from the reset parameters and a new editor, so open panels and dialogs
        // vanish with the old one. Meter levels are not reset: the loud-meters shot comes last,
        // and a shot placed after it would start with its levels.
        for (const auto& shot : shots)
        {
            reset();
            // Calling an empty std::function throws, so both optional steps are tested first.
            if (shot.before != nullptr)
                shot.before();
            KelvoAudioProcessorEditor editor (processor);
            if (shot.after != nullptr)
                shot.after (editor);
            editor.uiTick(); // shows the parameter changes made above at once
            gallery.write (shot.name, editor.createComponentSnapshot (editor.getLocalBounds()));
        }
        // Clears what the last shot may have set, since the meter pictures below use the same
        // processor.
        reset();
    }

    // Meters at a few levels.
    {
        // One row per meter picture: the output level and the gain reduction, both used for the
        // two channels alike.
        struct Level
        {
            const char* name;
            float levelDb, reductionDb;
        };
        for (const auto& l : { Level { "silent", -100.0f, 0.0f }, Level { "quiet", -42.0f, -0.8f }, Level { "partly-lit", -57.5f, -2.5f }, Level { "loud", -5.0f, -9.0f }, Level { "clipping", 0.0f, -30.0f } })
        {
            // New meters for every level, so a bar or peak from the previous row cannot show in
            // this one.
            KelvoAudioProcessorEditor::KelvoGRBar gr (&processor);
            KelvoAudioProcessorEditor::KelvoLEDBar level (&processor);
            gr.setSize (48, 272);
            level.setSize (48, 272);
            // Holds the same level for 80 ticks, which gives a display that moves gradually time
            // to arrive before the snapshot.
            for (int i = 0; i < 80; ++i)
            {
                for (size_t c = 0; c < 2; ++c)
                {
                    processor.outputLevelDb[c].store (l.levelDb);
                    processor.totalGainReductionDb[c].store (l.reductionDb);
                }
                processor.meterUpdateCount.fetch_add (1);
                gr.uiTick();
                level.uiTick();
            }
            // Each 48 x 272 meter becomes an 80 x 304 picture with the default margin.
            gallery.shoot (juce::String ("meter-gr-") + l.name, gr);
            gallery.shoot (juce::String ("meter-out-") + l.name, level);
        }
    }

    // Glass panels.
    {
        InfoPanel panel;
        panel.setSize (224, 280);
        // A margin of 32 instead of 16 leaves more background around the panel: 224 x 280 becomes
        // 288 x 344.
        gallery.shoot ("glass-panel", panel, false, 32);
        gallery.shoot ("glass-panel-on-grit", panel, true, 32);

        // Sized for a 224 x 136 panel with 32 pixels on every side, like the margin above. The
        // panel is drawn by the free function, without a component.
        juce::Image tinted (juce::Image::ARGB, 288, 200, true);
        juce::Graphics g (tinted);
        g.drawImage (gallery.backgroundImage, tinted.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
        drawGlassPanel (g, { 32.0f, 32.0f, 224.0f, 136.0f }, tintedGlassStyle (palettePink));
        gallery.write ("glass-panel-tinted", tinted);
    }

    // Dialogs over the window.
    {
        // One owner serves all three dialogs in turn, with a background layer as its child so the
        // dialogs have something behind them.
        TavDialog::DialogOwnerComponent owner;
        owner.setSize (800, 480);
        GritBackgroundLayer layer (gallery.backgroundImage, gallery.gritImage);
        owner.addAndMakeVisible (layer);
        // Follows the owner's setSize, as before that its bounds would be empty.
        layer.setBounds (owner.getLocalBounds());

        TavDialog::showConfirmation (&owner, "Delete preset", "Delete \"User/Mix Bus Glue\"? This cannot be undone.", "delete", "cancel", nullptr);
        gallery.write ("dialog-confirm", owner.createComponentSnapshot (owner.getLocalBounds()));
        // Removes the dialog that has just been drawn, so the next picture shows one dialog and
        // not a stack.
        owner.closeDialog (owner.getTopDialog());

        TavDialog::showConfirmation (&owner, "Preset saved", "Saved as \"User/Mix Bus Glue\".", "", "", nullptr);
        gallery.write ("dialog-notice", owner.createComponentSnapshot (owner.getLocalBounds()));
        owner.closeDialog (owner.getTopDialog());

        // Sets the text of the confirm button in its own constructor, which runs after the base
        // class has been built and so has the last word.
        struct NamePrompt : TavDialog::TextInputContent
        {
            NamePrompt()
                : TextInputContent ("Save preset", "Name of the new preset", "Mix Bus Glue", true)
            {
                confirmButton.setButtonText ("SAVE");
            }
        };
        // The prompt is made by the function passed in, which returns a new NamePrompt and hands
        // over its ownership.
        TavDialog::showTextPrompt<NamePrompt> (
            &owner,
            [] { return std::make_unique<NamePrompt>(); },
            nullptr);
        gallery.write ("dialog-text-prompt", owner.createComponentSnapshot (owner.getLocalBounds()));
        owner.closeDialog (owner.getTopDialog());
    }

    // Overlays: a character flash at its peak and the bypass dimming.
    {
        // A plain component stands in for the editor window and gives the overlay a parent to lie
        // in.
        juce::Component window;
        window.setSize (800, 480);
        GritBackgroundLayer layer (gallery.backgroundImage, gallery.gritImage);
        window.addAndMakeVisible (layer);
        layer.setBounds (window.getLocalBounds());

        EphemeralOverlay dim;
        dim.setFillColour (juce::Colours::black);
        dim.setCornerRadius (0.0f);
        // Added after the background layer, so it is painted over it.
        window.addChildComponent (dim);
        // Starts 64 pixels down and reaches the lower edge at 480, so the top strip stays
        // undimmed.
        dim.setBounds (0, 64, 800, 416);
        dim.startFlash (0.8f, 150, 300, 1, true);
        // With no message loop no timer fires, so the fade is moved on by calling the callback 20
        // times before the snapshot.
        for (int i = 0; i < 20; ++i)
            dim.timerCallback();
        gallery.write ("overlay-bypass-dim", window.createComponentSnapshot (window.getLocalBounds()));
    }

    // Tells a calling script whether every image was written; a single failure is enough for 1.
    return gallery.ok ? 0 : 1;
}
