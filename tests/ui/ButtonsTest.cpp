/*
 * Exercises BarButton and AnimatedKelvoTextButton without a window, by calling their mouse
 * handlers directly and reading back colours, bounds and rendered pixels. Time comes from a
 * manually driven UiClock: fades move only when a test ticks that clock, so a value can be read
 * halfway through a fade and stays put until the next tick. BarButton cases share a fixture whose
 * button is 34 by 34, while the cross-fade case builds its own clock, look and button. Colour
 * checks read a pair, fill first and text second.
 */
#include "ui/Buttons.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeels.h"
#include "ui/Palette.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
struct BarButtonTest : ::testing::Test
{
    // Declared before the button, so manual time is already in force when the button is built and
    // lasts until after it is destroyed.
    UiClock::ScopedManual clock;
    BarButton button { "A", montserrat (18.0f) };

    BarButtonTest()
    {
        button.setBounds (0, 0, 34, 34);
        button.setVisible (true);
    }

    // Sends both halves of a click with the same modifiers at a point inside the 34 by 34 button.
    // The two halves matter: a left click fires onClick on release, while a right-click calls back
    // on its press.
    void press (juce::ModifierKeys mods)
    {
        button.mouseDown (uitest::mouseEvent (button, { 10.0f, 10.0f }, mods, { 10.0f, 10.0f }));
        button.mouseUp (uitest::mouseEvent (button, { 10.0f, 10.0f }, mods, { 10.0f, 10.0f }));
    }
};
} // namespace

TEST_F (BarButtonTest, RightClickCallsBackHighlightsAndNeverClicks)
{
    int clicks = 0, rightClicks = 0;
    // With toggling on, a right press mistaken for a click would show up twice, in the click count
    // and in the toggle state.
    button.setClickingTogglesState (true);
    button.onClick = [&] { ++clicks; };
    button.onRightClick = [&] (const juce::MouseEvent& e) {
        ++rightClicks;
        EXPECT_TRUE (e.mods.isRightButtonDown());
    };

    press (uitest::rightButton());
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (button.getToggleState());
    // A tick is 16 ms, so ten make 160 ms, enough to finish a 150 ms fade. No mouseEnter was sent,
    // so the full highlight can only come from the right-click.
    uitest::tickFor (clock, 10);
    EXPECT_FLOAT_EQ (button.getHoverAmount(), 1.0f);

    press (uitest::leftButton()); // the control: a left click does click and toggle
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (rightClicks, 1);
}

TEST_F (BarButtonTest, HoverFadesOver150msAndReversesWithoutAJump)
{
    auto& ticker = TavUiTicker::instance();
    button.mouseEnter (uitest::mouseEvent (button, { 5.0f, 5.0f }));
    EXPECT_TRUE (ticker.isSubscribed (&button));

    uitest::tickFor (clock, 5); // 80 ms
    const float midway = button.getHoverAmount();
    EXPECT_NEAR (midway, smoothStep (80.0f / 150.0f), 1e-5f);

    // x = 50 lies outside the 34 pixel width. Leaving only turns the fade round: the amount still
    // equals midway until the next tick.
    button.mouseExit (uitest::mouseEvent (button, { 50.0f, 5.0f }));
    EXPECT_FLOAT_EQ (button.getHoverAmount(), midway);
    uitest::tickFor (clock, 1);
    EXPECT_LT (button.getHoverAmount(), midway);
    // One 16 ms tick may take off only a small step. A fade-out that started from zero, or from
    // another point of the curve, would miss this window below midway.
    EXPECT_GT (button.getHoverAmount(), midway - 0.1f);

    uitest::tickFor (clock, 10);
    EXPECT_FLOAT_EQ (button.getHoverAmount(), 0.0f);
    EXPECT_FALSE (ticker.isSubscribed (&button)); // subscribed only while animating
}

TEST_F (BarButtonTest, MenuHoverLockKeepsTheHighlightUntilAnExplicitFade)
{
    button.mouseEnter (uitest::mouseEvent (button, { 5.0f, 5.0f }));
    uitest::tickFor (clock, 10);
    // While this property is set, the exit below starts no fade, so ten ticks later the amount is
    // still 1.
    button.getProperties().set ("menuHoverLock", true);
    button.mouseExit (uitest::mouseEvent (button, { 50.0f, 5.0f }));
    uitest::tickFor (clock, 10);
    EXPECT_FLOAT_EQ (button.getHoverAmount(), 1.0f);

    // Clearing the lock doesn't make up for the missed exit. Whoever clears it must also call
    // fadeHoverOut, or the button stays lit with the mouse elsewhere.
    button.getProperties().set ("menuHoverLock", false);
    uitest::tickFor (clock, 10);
    EXPECT_FLOAT_EQ (button.getHoverAmount(), 1.0f);

    button.fadeHoverOut();
    uitest::tickFor (clock, 10);
    EXPECT_FLOAT_EQ (button.getHoverAmount(), 0.0f);

    button.setHoldHighlight (true); // held highlight paints as fully hovered
    button.setHeaderLook (true);
    EXPECT_EQ (button.getPaintColours().first, paletteGreyLine);
}

TEST_F (BarButtonTest, PresetDisplayGetsMarginsOnlyForLongNames)
{
    button.setBounds (0, 0, 324, 34);
    button.getProperties().set ("isPresetDisplay", true);
    button.setFont (montserrat (17.0f));

    button.setButtonText ("Default");
    EXPECT_EQ (button.getTextBounds(), juce::Rectangle<int> (0, 0, 324, 34));

    // The long name loses 8 pixels at each side: 324 - 2 * 8 = 308 wide, starting at x = 8. The
    // short name above keeps the full width although the property is set.
    button.setButtonText ("User/A very long preset name that does not fit into the display at all");
    EXPECT_EQ (button.getTextBounds(), juce::Rectangle<int> (8, 0, 308, 34));

    // Without the property there is never a margin.
    button.getProperties().remove ("isPresetDisplay");
    EXPECT_EQ (button.getTextBounds(), juce::Rectangle<int> (0, 0, 324, 34));
}

// The settings pile up on one button, so the order of the steps shows which one wins: custom
// colours beat the disabled grey text, light text beats the custom text colour, and the hover
// colour beats the custom fill.
TEST_F (BarButtonTest, LookColours)
{
    button.setPillLook (true);
    EXPECT_EQ (button.getPaintColours(), (std::pair { paletteDark, paletteWhite }));

    button.setEnabled (false);
    EXPECT_EQ (button.getPaintColours().second, paletteGreyText);
    button.setCustomColours (std::pair { paletteMagenta, paletteCream });
    EXPECT_EQ (button.getPaintColours(), (std::pair { paletteMagenta, paletteCream }));
    button.setLightText (true);
    EXPECT_EQ (button.getPaintColours().second, paletteWhite);

    button.setEnabled (true);
    button.setHoverColour (paletteMagentaLight);
    // Holding the highlight counts as full hover, so the fill is exactly the hover colour, with no
    // mouse event or tick needed.
    button.setHoldHighlight (true);
    EXPECT_EQ (button.getPaintColours().first, paletteMagentaLight);

    // A fresh button, since the fixture's one still carries the pill look, custom colours and
    // light text.
    BarButton header ("B", montserrat (18.0f));
    header.setHeaderLook (true);
    EXPECT_EQ (header.getPaintColours(), (std::pair { paletteCharcoal, paletteInk }));
    header.setSelected (true);
    EXPECT_EQ (header.getPaintColours().second, paletteCream);
    // Disabling outranks selection: the button is still selected, yet its text returns from cream
    // to ink.
    header.setEnabled (false);
    EXPECT_EQ (header.getPaintColours(), (std::pair { paletteCharcoal, paletteInk }));
}

TEST_F (BarButtonTest, FlaggedCornersAreRoundOthersSquare)
{
    button.setBounds (0, 0, 40, 40);
    // The first and third flags are the two left corners. With a radius of 12 the outermost pixel
    // of a round corner stays fully transparent, while a square corner is filled right to the
    // edge.
    button.setCornerRadius (12.0f, true, false, true, false);
    const auto image = uitest::render (button);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // rounded top-left
    EXPECT_GE (image.getPixelAt (39, 0).getAlpha(), 250); // square top-right
    EXPECT_EQ (image.getPixelAt (0, 39).getAlpha(), 0);
    EXPECT_GE (image.getPixelAt (39, 39).getAlpha(), 250);

    button.setCornerRadius (0.0f);
    EXPECT_GE (uitest::render (button).getPixelAt (0, 0).getAlpha(), 250);
}

// Follows a toggle from the resting colours to the final ones, counting ticks from the state
// change: after 5 (80 ms) the fill is neither end colour, after 11 (176 ms) the 150 ms fade is
// over and both colours have arrived exactly.
TEST (AnimatedKelvoTextButton, CrossFadesColoursWhenItsStateChanges)
{
    UiClock::ScopedManual clock;
    KelvoButtonLAF laf;
    AnimatedKelvoTextButton button ("warm");
    button.setLookAndFeel (&laf);
    button.setBounds (0, 0, 64, 32);
    EXPECT_TRUE (TavUiTicker::instance().isSubscribed (&button));

    // A new button starts at its colours, without a fade-in.
    EXPECT_EQ (button.getCurrentFillColour(), paletteDark);
    EXPECT_EQ (button.getCurrentTextColour(), paletteGreyText);
    uitest::tickFor (clock, 1);
    EXPECT_FALSE (button.isAnimating());

    // No notification is sent, so the fade must follow from the button's state and not from a
    // click or a listener.
    button.setToggleState (true, juce::dontSendNotification);
    uitest::tickFor (clock, 1);
    EXPECT_TRUE (button.isAnimating());
    uitest::tickFor (clock, 4); // 80 of 150 ms: on the way
    EXPECT_NE (button.getCurrentFillColour(), paletteDark);
    EXPECT_NE (button.getCurrentFillColour(), palettePink);
    uitest::tickFor (clock, 6);
    EXPECT_FALSE (button.isAnimating());
    EXPECT_EQ (button.getCurrentFillColour(), palettePink);
    EXPECT_EQ (button.getCurrentTextColour(), paletteWhite);

    // The look draws the animated fill.
    const auto image = uitest::render (button);
    EXPECT_EQ (image.getPixelAt (32, 4), palettePink);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    // Detaches the look while both objects are still alive.
    button.setLookAndFeel (nullptr);
}

TEST_F (BarButtonTest, ARightClickWithoutReleaseDoesNotSwallowTheNextClick)
{
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.onRightClick = [] (const juce::MouseEvent&) {};

    // A host or a popup takes the right button's release.
    button.mouseDown (uitest::mouseEvent (button, { 10.0f, 10.0f }, uitest::rightButton(), { 10.0f, 10.0f }));
    // The right press above is still unfinished here. Whatever it left behind must be dropped by
    // this new press, or the left click would be taken for its release and not counted.
    press (uitest::leftButton());
    EXPECT_EQ (clicks, 1);
}

TEST_F (BarButtonTest, ARightReleaseWhosePressACalloutTookCallsBackOnce)
{
    int clicks = 0, rightClicks = 0;
    button.onClick = [&] { ++clicks; };
    button.onRightClick = [&] (const juce::MouseEvent&) { ++rightClicks; };
    // Sends a release with no press before it, at a chosen point and for a chosen button.
    const auto releaseAt = [&] (juce::Point<float> pos, juce::ModifierKeys released) {
        button.mouseUp (uitest::mouseEvent (button, pos, released, pos));
    };

    // Only the releases arrive: the presses went to an open call-out, which closed.
    releaseAt ({ 10.0f, 10.0f }, uitest::rightButton());
    // A lone right release over the button counts as a right-click. The lone left release and the
    // right release at x = 60, past the 34 pixel width, count as nothing.
    EXPECT_EQ (rightClicks, 1);
    releaseAt ({ 10.0f, 10.0f }, uitest::leftButton());
    releaseAt ({ 60.0f, 10.0f }, uitest::rightButton()); // off the button
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);

    // A whole right-click still calls back once, on its press.
    press (uitest::rightButton());
    // One more, not two: once the press has called back, its own release must stay silent.
    EXPECT_EQ (rightClicks, 2);
    EXPECT_EQ (clicks, 0);
}

TEST_F (BarButtonTest, CornerFlagsAreReadableForFlashesOverTheButton)
{
    button.setCornerRadius (12.0f, true, false, true, false);
    const auto& corners = button.getCorners();
    EXPECT_FLOAT_EQ (corners.radius, 12.0f);
    EXPECT_TRUE (corners.topLeft && corners.bottomLeft);
    EXPECT_FALSE (corners.topRight || corners.bottomRight);
}
