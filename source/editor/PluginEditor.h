#pragma once

#include "editor/MenuLayers.h"
#include "editor/Meters.h"
#include "ui/Buttons.h"
#include "ui/Dialogs.h"
#include "ui/InteractiveSlider.h"
#include "ui/LookAndFeels.h"
#include "ui/Overlays.h"
#include "ui/UiTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class KelvoAudioProcessor;
class PresetStore;

/** One entry of the editor's cached preset list. */
struct PresetListEntry
{
    juce::String key;
    bool isFactory = false;
};

/** The plug-in window: a fixed 800 x 480 editor that owns every control, panel and overlay, binds
    the controls to the parameters, and keeps panels, call-outs, flashes and dialogs stacked in
    their order. Message thread only, except parameterChanged(), which may arrive on any thread
    (the audio thread, when a host automates) and only sets atomic flags; uiTick() reads them on
    the message thread. */
class KelvoAudioProcessorEditor : public juce::AudioProcessorEditor
    , public juce::ComponentListener
    , public juce::Button::Listener
    , public juce::ChangeListener
    , public juce::AudioProcessorValueTreeState::Listener
    , public TavUiTicker::Client
{
public:
    static constexpr int windowWidth = 800;
    static constexpr int windowHeight = 480;
    static constexpr int headerHeight = 64;
    static constexpr int panelFadeMs = 150;
    static constexpr int calloutFadeMs = 150;
    static constexpr juce::uint32 browserReopenBlockMs = 220;
    static constexpr float bypassDimAlpha = 0.8f;
    static constexpr int bypassDimFadeMs = 150;

    /** The editor's own commands, run by keys through handleCommandMessage(). */
    enum Command
    {
        ToggleAdvancedPanel = 0x4b450001,
        ToggleAB,
        ToggleBypass,
        CopySlot,
        TogglePresetBrowser,
        NextPreset,
        PreviousPreset,
        ToggleGrit
    };

    /** The maker's pages opened by MANUAL and WEBSITE. */
    static inline const juce::String manualUrl { "https://tavlab.example/kelvo/manual" };
    static inline const juce::String websiteUrl { "https://tavlab.example/" };

    /** Opens a web address; by default in the system's browser. Tests install their own. */
    using UrlOpener = std::function<void (const juce::URL&)>;

    /** Makes the content of a call-out box in place of the real one; a null result opens nothing. */
    using CalloutContentFactory = std::function<std::unique_ptr<juce::Component>()>;
    using StateMenuContentFactory = std::function<std::unique_ptr<juce::Component> (int slot)>;

    explicit KelvoAudioProcessorEditor (KelvoAudioProcessor& owner);
    ~KelvoAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void handleCommandMessage (int command) override;

    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Any thread: sets the flag of a parameter the window shows a reaction to. Never allocates,
        locks or posts a message, so host automation can call it on the audio thread. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** Hears the presses on the preset display (the editor listens to it). */
    void mouseDown (const juce::MouseEvent& e) override;
    /** On the shared ticker: shows the parameter changes whose flags parameterChanged() set. */
    void uiTick() override;

    //==============================================================================
    // Dialogs, call-outs, panels, flashes and the layering pass.

    /** Takes ownership of a dialog host and shows it over the whole window with the keyboard
        focus; returns it, or null for a null argument. */
    juce::Component* pushDialog (std::unique_ptr<juce::Component> host);

    /** Removes and deletes a host from pushDialog(); anything else is ignored. The dialog below, if
        any, becomes the topmost and gets the keyboard focus. */
    void closeDialog (juce::Component* host);

    /** Restacks every layer: background, controls, dimming, panels, header, menu, logo hit-box,
        flashes, typed entry, call-outs, topmost dialog. */
    void updateLayering();

    void showStateMenu (int slot, juce::Component& anchor);
    /** Both close at once when the editor is going away, else with a fade; from another thread
        they post themselves to the message thread. */
    void closeStateMenu();
    void closePresetBrowser();
    /** Off the message thread: queues the command to run there (unless the editor is going away)
        and returns true; on it, returns false and the caller goes on.
    */
    bool deferToMessageThread (void (KelvoAudioProcessorEditor::*command)());
    void togglePresetBrowser();
    void openPresetBrowser();
    void toggleMenuPanel();
    void setAdvancedPanelOpen (bool shouldBeOpen);
    void flashButton (BarButton& button);
    void flashSlotButton (int slot);
    void flashPresetDisplay();

    /** Sets the preset display from the active slot's key and dirty state. */
    void refreshPresetLabel();
    void refreshPresetList();
    /** The cached list's keys in the order "<", ">" and the browser use. */
    std::vector<juce::String> presetBrowseOrder();

    // Preset commands of the header and the browser.
    /** Loads a preset by key (with the fallbacks for a missing file); false when the store refused
        the file, which changes nothing but says so in a dialog. */
    bool loadPreset (const juce::String& key);
    void stepPreset (int direction);
    void showSavePresetDialog();
    void savePresetNamed (const juce::String& name);
    void deleteCurrentPreset();

    // The A/B state menu's actions for a slot (0 = A, 1 = B).
    void copySlotToOther (int slot);
    void copyStateToClipboard (int slot);
    void pasteStateFromClipboard (int slot);
    void resetSlot (int slot);

    void setUrlOpener (UrlOpener opener) { urlOpener = std::move (opener); }
    void setPresetBrowserContentFactory (CalloutContentFactory factory) { presetBrowserContentFactory = std::move (factory); }
    void setStateMenuContentFactory (StateMenuContentFactory factory) { stateMenuContentFactory = std::move (factory); }

    //==============================================================================
    // Read access for tests, the gallery and the next layers of the window.

    int getOpenDialogCount() const noexcept { return openDialogCount.load(); }
    juce::Component* getTopDialogHost() const noexcept { return topDialogHost.getComponent(); }
    juce::CallOutBox* getPresetBrowser() const noexcept { return presetBrowser.getComponent(); }
    juce::CallOutBox* getStateMenu() const noexcept { return stateMenuCallout.getComponent(); }
    bool isDevPanelShown() const noexcept { return devPanelShown; }
    bool isBypassShown() const noexcept { return bypassShown; }
    juce::ComponentAnimator& getPanelAnimator() noexcept { return panelAnimator; }
    const std::vector<PresetListEntry>& getPresetList() const noexcept { return presetList; }

    struct Controls;
    /** Every control by name, for tests and the gallery. */
    Controls controls();

    /** The meters, by the names the window has always given them. */
    using KelvoLEDBar = ::KelvoLEDBar;
    using KelvoGRBar = ::KelvoGRBar;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    juce::RangedAudioParameter* parameter (const char* id) const;
    float rawValue (const char* id, float fallback) const;
    void setParameterPlain (const char* id, float plainValue);
    bool textFieldHasFocus() const;
    void launchCallout (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component::SafePointer<juce::CallOutBox>& holder);
    /** The call-out contents the editor opens unless a test installed its own factory. */
    std::unique_ptr<juce::Component> createPresetBrowserContent();
    std::unique_ptr<juce::Component> createStateMenuContent (int slot);
    void releaseMenuHoverLock();
    void showBypassNow (bool on);
    void animateBypass (bool on);
    void raiseOpenLayersAboveDimming();
    void switchSlot (bool toA);
    void startCharacterFlash (EphemeralOverlay& flash, juce::Button& button);
    void configureHeaderButtons();
    void configurePanels();
    void configureCharacterButtons();
    void configureSliders();

    // Display refreshes.
    void refreshModeButton (float rawMode);
    void refreshLimiterButton (float rawLimiterMode);
    void refreshLinkButton();
    void refreshShortcutsButton();
    void refreshShapeButton (BarButton& button, const juce::String& name, int value);
    void refreshFilterSwitchButton();
    void refreshDevPanel();
    void applyGritColours (bool gritOn);

    //==============================================================================
    juce::OwnedArray<juce::Component> dialogHosts;
    std::atomic<int> openDialogCount { 0 };
    juce::Component::SafePointer<juce::Component> topDialogHost;
    PresetStore* presetStore = nullptr;
    std::vector<PresetListEntry> presetList;
    bool presetListLoaded = false;
    std::map<juce::String, bool> browserFolderStates; // folder name to expanded, kept between openings
    juce::uint32 browserReopenBlockedUntil = 0;
    bool displayPressFoundBrowser = false; // the last press on the preset display found a browser

    /** A step by "<" or ">" whose file the store refused: the slot keeps its key, and the next step
        goes on from the key tried while the slot still holds the key it kept. */
    struct RefusedStep
    {
        int slot = 0;
        juce::String keptKey, triedKey;
    };
    std::optional<RefusedStep> refusedStep;
    juce::Component::SafePointer<juce::CallOutBox> presetBrowser;
    juce::Component::SafePointer<juce::CallOutBox> stateMenuCallout;
    std::unique_ptr<TransparentCalloutLaf_Global> calloutLookAndFeel;
    std::atomic<bool> destroying { false }; // read by parameterChanged() on any thread
    KelvoAudioProcessor& processor;

    juce::Image backgroundImage, gritBackgroundImage;
    juce::Image knobImage;
    juce::Image thumbWhiteImage;
    juce::Image thumbPinkImage;
    std::unique_ptr<GritBackgroundLayer> gritBackground;

    std::atomic<bool> bypassChangePending { false }, pendingBypassOn { false }, gritChangePending { false }, pendingGritOn { false },
        linkModeChangePending { false }, modeChangePending { false }, limiterModeChangePending { false };
    /** The thread the editor was made on, the message thread: a change notified there shows at the
        next turn of the message loop rather than at the next tick. Compared without a lock, as
        the audio thread may ask. */
    const juce::Thread::ThreadID messageThread = juce::Thread::getCurrentThreadId();
    int lastSeenRevision = 0;

    BarButton prevPresetButton, nextPresetButton, presetDisplay, stateAButton, stateBButton, advancedButton, bypassButton;
    InfoPanel advancedPanel, devPanel;
    BarButton modeButton, limiterModeButton, linkModeButton, clampShapeButton, twoButton, filterSwitchButton, manualButton, websiteButton, shortcutsButton;
    juce::Label versionLabel;
    juce::ComponentAnimator panelAnimator;
    std::unique_ptr<TavLabHitboxLNF> hitboxLookAndFeel;
    MenuDismissLayer menuDismissLayer;
    InfoPanel menuPanel;
    MenuToggleHitbox menuToggleHitbox;

    std::unique_ptr<SliderAttachment> inGainAttachment, outGainAttachment, clampCeilAttachment, releaseAttachment, hpfAttachment, lpfAttachment;
    std::unique_ptr<ButtonAttachment> warmAttachment, trafoAttachment, tubeAttachment, claraAttachment, gritAttachment, fxAttachment, bypassAttachment;

    KelvoButtonLAF characterButtonLookAndFeel;
    AnimatedKelvoTextButton warmButton, trafoButton, tubeButton, claraButton, gritButton, fxButton;
    InteractiveSlider inGainFader, outGainFader, clampCeilFader, releaseKnob, hpfKnob, lpfKnob;
    juce::Label inCaption, clampCaption, outCaption, hpfCaption, lpfCaption;
    std::unique_ptr<KelvoThumbLAF> thumbWhiteLookAndFeel, thumbPinkLookAndFeel;
    std::unique_ptr<KelvoKnobLAF> knobLookAndFeel;
    std::unique_ptr<KelvoSmallWhiteKnobLAF> smallKnobLookAndFeel;
    bool devPanelShown = false;
    KelvoLEDBar outputMeter;
    KelvoGRBar gainReductionMeter;
    KelvoLookAndFeel editorLookAndFeel;
    EphemeralOverlay bypassDimOverlay, presetFlashOverlay, clickFlashOverlay;
    EphemeralOverlay warmFlash, trafoFlash, tubeFlash, claraFlash, gritFlash, fxFlash;
    bool bypassShown = false;

    UrlOpener urlOpener;
    CalloutContentFactory presetBrowserContentFactory;
    StateMenuContentFactory stateMenuContentFactory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioProcessorEditor)
};

/** Named references to the editor's controls. */
struct KelvoAudioProcessorEditor::Controls
{
    BarButton &prevPreset, &nextPreset, &presetDisplay, &stateA, &stateB, &advanced, &bypass;
    InfoPanel &advancedPanel, &devPanel, &menuPanel;
    BarButton &mode, &limiterMode, &linkMode, &clampShape, &two, &filterSwitch, &manual, &website, &shortcuts;
    juce::Label& versionLabel;
    MenuDismissLayer& menuDismissLayer;
    MenuToggleHitbox& menuToggle;
    std::array<AnimatedKelvoTextButton*, 6> characterButtons; // warm, trafo, tube, clara, grit, fx
    std::array<EphemeralOverlay*, 6> characterFlashes;
    InteractiveSlider &inGain, &outGain, &clampCeil, &release, &hpf, &lpf;
    juce::Label &inCaption, &clampCaption, &outCaption, &hpfCaption, &lpfCaption;
    KelvoLEDBar& outputMeter;
    KelvoGRBar& gainReductionMeter;
    GritBackgroundLayer& background;
    EphemeralOverlay &bypassDim, &presetFlash, &clickFlash;
};
