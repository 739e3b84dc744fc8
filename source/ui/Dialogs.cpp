/*
 * Builds the dialog cards, the dimming host that carries them, a list box that tracks the hovered
 * row, and an owner that stacks hosts. A content styles its controls and sets its own size in its
 * constructor; the host reads that size to centre it. Clicks reach the caller through the
 * callbacks set by the wire functions, keys through those or the host's own key handler. Wiring
 * must follow pushing, because the text prompt takes the focus that the push gave to the host. The
 * look-and-feel lives in the content but is lent to the host, so teardown clears the host's
 * pointer before the content dies.
 */
#include "ui/Dialogs.h"

#include "ui/Fonts.h"
#include "ui/GlassPanel.h"
#include "ui/Palette.h"

namespace TavDialog
{
namespace
{
    constexpr float cardCornerRadius = 12.0f;
    constexpr int buttonWidth = 128;
    constexpr int buttonHeight = 32;
    constexpr int buttonGap = 20;
    // Two buttons and the gap between them: 128 + 20 + 128 = 276 pixels.
    constexpr int buttonPairWidth = buttonWidth + buttonGap + buttonWidth;
    // Measured from the card's bottom edge up to the top of the buttons, so 54 - 32 = 22 pixels
    // stay free below them.
    constexpr int buttonBottomOffset = 54;
    // The size a confirmation gives itself, and what the host uses for a content that has no width
    // or height yet.
    constexpr int fallbackWidth = 480;
    constexpr int fallbackHeight = 180;

    void styleLabel (juce::Label& label, const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
        // Clicks on the text fall through to the component behind the label.
        label.setInterceptsMouseClicks (false, false);
    }

    void styleDialogButton (BarButton& button, const juce::String& caption)
    {
        button.setButtonText (caption.toUpperCase());
        button.setPillLook (true);
        button.setLightText (true);
        button.setDrawOutline (false);
        button.setCornerRadius (12.0f);
        button.setHoverColour (paletteMagenta);
    }

    // Places the brand and the title on one line inside 12-pixel side margins. The brand gets its
    // measured text width and the title the rest: at width 480 there are 456 pixels, so a brand 80
    // wide puts the title at x = 92 with 376 pixels. On a very narrow card the brand is cut to
    // what is there and the title gets zero width, never a negative one.
    void layoutHeader (juce::Label& brand, juce::Label& title, int width, int headerBlock)
    {
        const int e = juce::jmax (width - 24, 0);
        const int lh = juce::jmax (headerBlock - 12, 0);
        // The font here must stay the one given to the brand label, or the measured width no
        // longer fits its text.
        const int f = juce::jmin (e, static_cast<int> (std::ceil (montserratBold (16.0f).getStringWidthFloat (brandText))));
        brand.setBounds (12, 6, f, lh);
        title.setBounds (12 + f, 6, e - f, lh);
    }
} // namespace

TavModalContent::TavModalContent()
{
    dialogLookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, paletteGreyLine);
}

TavModalContent::~TavModalContent()
{
    // The look-and-feel member is destroyed before the Component base, so a pointer to it has to
    // be dropped in this body.
    setLookAndFeel (nullptr);
}

void TavModalContent::paint (juce::Graphics& g)
{
    auto style = defaultGlassStyle();
    style.cornerRadius = cardCornerRadius;
    drawGlassPanel (g, getLocalBounds().toFloat(), style);
}

//==============================================================================
ConfirmContent::ConfirmContent (const juce::String& title, const juce::String& message, const juce::String& confirmCaption, const juce::String& cancelCaption)
    : confirmButton ({}, montserrat (15.0f)),
      cancelButton ({}, montserrat (15.0f))
{
    styleLabel (brandLabel, brandText, montserratBold (16.0f), paletteCream, juce::Justification::centredLeft);
    styleLabel (titleLabel, title, montserrat (16.0f), paletteCream, juce::Justification::centredLeft);
    styleLabel (messageLabel, message, montserrat (15.0f), paletteWhite, juce::Justification::centred);
    styleDialogButton (confirmButton, confirmCaption.isEmpty() ? juce::String ("OK") : confirmCaption);
    styleDialogButton (cancelButton, cancelCaption.isEmpty() ? juce::String ("CANCEL") : cancelCaption);

    addAndMakeVisible (brandLabel);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);
    addAndMakeVisible (confirmButton);
    addChildComponent (cancelButton);
    // An empty cancel caption makes a one-button notice. This must come before setSize, whose
    // resized() call reads the visibility to choose the layout.
    cancelButton.setVisible (cancelCaption.isNotEmpty());

    setSize (fallbackWidth, fallbackHeight);
}

void ConfirmContent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int hb = juce::jmin (h, 40);
    layoutHeader (brandLabel, titleLabel, w, hb);

    // On a normal card the message is 68 pixels high. When less than 80 pixels remain under the
    // header it shrinks with the card: a height of 100 leaves 60, so the message gets 48.
    const int messageHeight = juce::jmax (0, h - hb < 80 ? h - hb - 12 : 68);
    messageLabel.setBounds (14, hb + 6, juce::jmax (w - 28, 0), messageHeight);

    const int y = h - buttonBottomOffset;
    if (cancelButton.isVisible())
    {
        // At the default width of 480 the pair starts at (480 - 276) / 2 = 102, with the cancel
        // button at 102 + 128 + 20 = 250.
        const int x = (w - buttonPairWidth) / 2;
        confirmButton.setBounds (x, y, buttonWidth, buttonHeight);
        cancelButton.setBounds (x + buttonWidth + buttonGap, y, buttonWidth, buttonHeight);
    }
    else
    {
        confirmButton.setBounds ((w - buttonWidth) / 2, y, buttonWidth, buttonHeight);
    }
}

//==============================================================================
TextInputContent::TextInputContent (const juce::String& title, const juce::String& prompt, const juce::String& initialText, bool singleLine)
    : confirmButton ({}, montserrat (15.0f)),
      cancelButton ({}, montserrat (15.0f)),
      singleLineMode (singleLine)
{
    styleLabel (brandLabel, brandText, montserratBold (16.0f), paletteCream, juce::Justification::centredLeft);
    styleLabel (titleLabel, title, montserrat (16.0f), paletteCream, juce::Justification::centredLeft);
    styleLabel (promptLabel, prompt, montserrat (16.0f), paletteWhite, juce::Justification::centred);
    styleDialogButton (confirmButton, "OK");
    styleDialogButton (cancelButton, "CANCEL");

    editor.setMultiLine (! singleLine);
    editor.setReturnKeyStartsNewLine (! singleLine);
    // Set before the text, because setFont applies to text inserted afterwards.
    editor.setFont (montserrat (16.0f));
    editor.setText (initialText, true);
    editor.setJustification (juce::Justification::centred);
    editor.setColour (juce::TextEditor::backgroundColourId, paletteDark);
    editor.setColour (juce::TextEditor::textColourId, paletteWhite);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // The cast selects the 0..255 overload of withAlpha instead of the 0..1 one; 66 is about 26
    // percent.
    editor.setColour (juce::TextEditor::highlightColourId, paletteMagenta.withAlpha (static_cast<juce::uint8> (66)));
    editor.setColour (juce::TextEditor::highlightedTextColourId, paletteWhite);
    editor.setColour (juce::CaretComponent::caretColourId, paletteMagenta);
    editor.setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha (static_cast<juce::uint8> (128)));
    editor.setColour (juce::ScrollBar::trackColourId, paletteCharcoal);

    // With several lines Return starts a new line, and confirming goes through the host's
    // Ctrl+Return. The lambda looks up onReturnPressed when the key arrives, so the callback can
    // be assigned after construction.
    if (singleLine)
        editor.onReturnKey = [this] {
            if (onReturnPressed != nullptr)
                onReturnPressed();
        };

    addAndMakeVisible (brandLabel);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (promptLabel);
    addAndMakeVisible (editor);
    addAndMakeVisible (confirmButton);
    addAndMakeVisible (cancelButton);

    setSize (640, 384);
}

void TextInputContent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int hb = juce::jmin (h, 48);
    layoutHeader (brandLabel, titleLabel, w, hb);

    const int pb = juce::jmin (h - hb, 40);
    promptLabel.setBounds (12, hb + 6, juce::jmax (w - 24, 0), juce::jmax (pb - 12, 0));

    // The h - 160 term keeps the field clear of the buttons. At the default height of 384 the
    // field is min (296, 224) - 12 = 212 pixels high and runs from y = 94 to 306, while the
    // buttons start at 330.
    const int editorHeight = juce::jmax (0, juce::jmin (h - hb - pb, h - 160) - 12);
    editor.setBounds (24, hb + 6 + pb, juce::jmax (w - 48, 0), editorHeight);

    const int x = (w - buttonPairWidth) / 2;
    const int y = h - buttonBottomOffset;
    confirmButton.setBounds (x, y, buttonWidth, buttonHeight);
    cancelButton.setBounds (x + buttonWidth + buttonGap, y, buttonWidth, buttonHeight);
}

//==============================================================================
EmbeddedDialogHost::EmbeddedDialogHost (std::unique_ptr<juce::Component> contentToShow)
    : content (std::move (contentToShow))
{
    setWantsKeyboardFocus (true);
    // Taking clicks over the whole area keeps them from the components behind the dialog.
    setInterceptsMouseClicks (true, true);

    if (content != nullptr)
        addAndMakeVisible (*content);
}

EmbeddedDialogHost::~EmbeddedDialogHost()
{
    // The look-and-feel may be lent by the content, which goes first.
    onResult = nullptr;
    setLookAndFeel (nullptr);
    content.reset();
}

void EmbeddedDialogHost::paint (juce::Graphics& g)
{
    // Black at alpha 128 of 255, so the owner stays visible at about half brightness.
    g.fillAll (juce::Colour (0x80000000));
}

void EmbeddedDialogHost::resized()
{
    if (content == nullptr)
        return;

    // Each dimension falls back on its own when the content has not set it. A 480 by 180 card in a
    // 1000 by 700 host lands at (260, 260).
    const int w = content->getWidth() > 0 ? content->getWidth() : fallbackWidth;
    const int h = content->getHeight() > 0 ? content->getHeight() : fallbackHeight;
    content->setBounds (getLocalBounds().withSizeKeepingCentre (w, h));
}

void EmbeddedDialogHost::deliver (int result)
{
    // A copy: delivering may close and delete this host.
    auto callback = onResult;
    if (callback != nullptr)
        callback (result);
}

bool EmbeddedDialogHost::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // The host may be deleted once this returns, so no member is touched afterwards.
        deliver (cancelled);
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        auto* modal = dynamic_cast<TavModalContent*> (content.get());
        // An empty host also yields a null modal, which counts as confirming below; without this
        // test Return would confirm a dialog that has no content.
        if (content == nullptr)
            return false;

        // A content that is not a TavModalContent confirms on plain Return.
        const bool confirms = modal == nullptr || modal->returnKeyConfirms();
        if (! confirms && ! key.getModifiers().isCtrlDown())
            return false;

        deliver (confirmed);
        return true;
    }

    return false;
}

//==============================================================================
HoverListBox::~HoverListBox()
{
    // The viewed component belongs to the ListBox base and outlives this body, so it must forget
    // this listener now. The safe pointer is null if that component has already gone.
    if (listenedContent != nullptr)
        listenedContent->removeMouseListener (this);
}

void HoverListBox::resized()
{
    juce::ListBox::resized();

    // Rows receive the mouse events themselves, so the list listens to the viewed component and
    // all its children. The check attaches the listener once, and again only if the viewed
    // component has been replaced after deletion.
    if (listenedContent == nullptr)
        if (auto* listViewport = getViewport())
            if (auto* viewed = listViewport->getViewedComponent())
            {
                viewed->addMouseListener (this, true);
                listenedContent = viewed;
            }
}

void HoverListBox::updateHover (const juce::MouseEvent& e)
{
    const auto local = e.getEventRelativeTo (this);
    auto* listViewport = getViewport();
    // At least 1, since the row is found by dividing by this height.
    const int height = juce::jmax (1, getRowHeight());
    int row = -1;

    if (listViewport != nullptr && local.x >= 0 && local.x < getWidth())
    {
        // Converts to the scrolled content's coordinates: with 24-pixel rows, a scroll of 100 and
        // the viewport at y = 0, a mouse at y = 30 gives 130, which is row 5.
        const int y = local.y + listViewport->getViewPositionY() - listViewport->getY();
        // Integer division rounds toward zero, so without this test a point just above the first
        // row would count as row 0.
        if (y >= 0)
        {
            const int candidate = y / height;
            const int rows = getModel() != nullptr ? getModel()->getNumRows() : 0;
            if (candidate < rows)
                row = candidate;
        }
    }

    // Repaints just the row that lost the hover and the one that gained it, and nothing while the
    // mouse stays within one row.
    if (row != hoveredRow)
    {
        const int previous = hoveredRow;
        hoveredRow = row;
        if (previous >= 0)
            repaintRow (previous);
        if (row >= 0)
            repaintRow (row);
    }
}

void HoverListBox::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e);
}

void HoverListBox::mouseDrag (const juce::MouseEvent& e)
{
    updateHover (e);
}

void HoverListBox::mouseExit (const juce::MouseEvent&)
{
    // Exits from row components arrive here too, through the nested listener; the next move sets
    // the hover again.
    if (hoveredRow >= 0)
    {
        const int previous = hoveredRow;
        hoveredRow = -1;
        repaintRow (previous);
    }

    if (onMouseLeave != nullptr)
        onMouseLeave();
}

//==============================================================================
void wireConfirm (ConfirmContent& content, EmbeddedDialogHost& host, std::function<void (int)> finish)
{
    // Each callback calls a copy of finish: finishing deletes the button whose callback is running.
    content.confirmButton.onClick = [finish] { auto f = finish; f (confirmed); };
    content.cancelButton.onClick = [finish] { auto f = finish; f (cancelled); };
    host.setLookAndFeel (&content.getDialogLookAndFeel());
}

void wireTextPrompt (TextInputContent& content, EmbeddedDialogHost& host, std::function<void (int)> finish)
{
    content.confirmButton.onClick = [finish] { auto f = finish; f (confirmed); };
    content.cancelButton.onClick = [finish] { auto f = finish; f (cancelled); };
    // Used by a single-line field, which handles Return itself while it has the focus.
    content.onReturnPressed = [finish] { auto f = finish; f (confirmed); };
    // The focused field takes Escape before the host sees it: it cancels from there.
    content.editor.onEscapeKey = [finish] { auto f = finish; f (cancelled); };
    host.setLookAndFeel (&content.getDialogLookAndFeel());
    // Moves the focus from the host to the field, which has to be on screen by now to receive it.
    content.editor.grabKeyboardFocus();
    content.editor.selectAll();
}

//==============================================================================
DialogOwnerComponent::~DialogOwnerComponent()
{
    for (auto* host : hosts)
    {
        host->setLookAndFeel (nullptr);
        // No result is delivered while the owner is being torn down.
        if (auto* embedded = dynamic_cast<EmbeddedDialogHost*> (host))
            embedded->onResult = nullptr;
        // This changes the child list, not the hosts array, so the loop stays valid; the hosts are
        // deleted by the clear below.
        removeChildComponent (host);
    }
    hosts.clear();
}

juce::Component* DialogOwnerComponent::pushDialog (std::unique_ptr<juce::Component> host)
{
    if (host == nullptr)
        return nullptr;

    // Ownership passes to the array, and the returned pointer is valid until closeDialog or the
    // owner's destruction.
    auto* added = hosts.add (host.release());
    addAndMakeVisible (added);
    added->setBounds (getLocalBounds());
    added->toFront (false);
    added->grabKeyboardFocus();
    return added;
}

void DialogOwnerComponent::closeDialog (juce::Component* host)
{
    // The search compares addresses without reading the host, so closing one that is no longer in
    // the stack does nothing.
    if (host == nullptr || ! hosts.contains (host))
        return;

    host->setLookAndFeel (nullptr);
    if (auto* embedded = dynamic_cast<EmbeddedDialogHost*> (host))
        embedded->onResult = nullptr;

    removeChildComponent (host);
    // Deletes the host together with its content and buttons; neither may be used past this point.
    hosts.removeObject (host, true);

    // The dialog below takes the keyboard back.
    if (auto* top = hosts.getLast(); top != nullptr && top->isShowing())
        top->grabKeyboardFocus();
}

void DialogOwnerComponent::resized()
{
    // Covered dialogs are resized too, so they are already centred when the one above closes.
    for (auto* host : hosts)
        host->setBounds (getLocalBounds());
}
} // namespace TavDialog
