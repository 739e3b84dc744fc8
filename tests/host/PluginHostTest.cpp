// Loads the built VST3 and LV2 bundles the way a host does and checks what a host sees.

#include <KelvoVersion.h>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "helpers/X11Atoms.h"
#include "host/HostLoading.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// The VST3 interfaces a host reads program lists through; the SDK's headers are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wextra"
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

namespace
{
// Runs before main starts the framework: a bare X server needs the window-manager atoms.
const bool atomsReady = (x11test::internWindowManagerAtoms(), true);

void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* group;
    const char* defaultText;
    const char* lv2DefaultPlain;
};

// Default texts as Kelvo gives them (the linear dB parameters show two decimals, the release the
// framework's seven), and the plain default an LV2 host shows where it has no text function.
const ExpectedParameter expectedParameters[] {
    { "inGainDb", "Input", "General", "0.00", "0" },
    { "outGainDb", "Output", "General", "0.00", "0" },
    { "bypassOn", "Bypass", "General", "Off", nullptr },
    { "clampCeilDb", "Clamp", "Main Limiter", "0.00", "0" },
    { "releaseMs", "Release", "Main Limiter", "150.0000000", "150" },
    { "inputHpf", "HPF", "Advanced", "OFF", "0" },
    { "inputLpf", "LPF", "Advanced", "OFF", "20001" },
    { "safeLimiterMode", "Limiter Mode", "Advanced", "Safe", nullptr },
    { "clampLinkMode", "Clamp Link", "Advanced", "Stereo", nullptr },
    { "warm", "Warm", "Character", "Off", nullptr },
    { "clara", "Clara", "Character", "Off", nullptr },
    { "mode", "Mode", "Character", "Modern", nullptr },
    { "trafo", "Trafo", "Character", "Off", nullptr },
    { "tube", "Tube", "Character", "Off", nullptr },
    { "grit", "Grit", "Character", "Off", nullptr },
    { "fx", "FX", "Character", "Off", nullptr },
};

class HostedPlugin : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().contains ("kelvo-test-home"));

        auto loaded = kelvo::test::loadPluginUnderTest (GetParam(), 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        format = std::move (loaded.format);
        description = loaded.description;
        instance = std::move (loaded.instance);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_P (HostedPlugin, ShowsKelvosIdentity)
{
    EXPECT_EQ (description.name, "Kelvo");
    EXPECT_EQ (description.manufacturerName, "tavLab");
    if (juce::String (GetParam()) == "VST3")
    {
        EXPECT_EQ (description.version, kelvo::versionString);
    }
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Kelvo");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
}

/** The names in every program list the VST3 component offers. JUCE's hosting lists programs only
    for a plug-in with a program-change parameter (more than one program), so a single program is
    read from the component's unit information, as a VST3 host reads it.
*/
juce::StringArray vst3ProgramNames (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);

    juce::StringArray names;
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    if (visitor.component == nullptr
        || visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&unitInfo)) != Steinberg::kResultOk
        || unitInfo == nullptr)
        return names;

    for (Steinberg::int32 list = 0; list < unitInfo->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        if (unitInfo->getProgramListInfo (list, info) != Steinberg::kResultOk)
            continue;
        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name {};
            const auto ok = unitInfo->getProgramName (info.id, program, name) == Steinberg::kResultOk;
            names.add (ok ? juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))) : juce::String());
        }
    }
    unitInfo->release();
    return names;
}

TEST_P (HostedPlugin, EveryProgramHasAName)
{
    // Hosts list programs by name, and VST3 validation fails a program without one.
    auto names = juce::StringArray();
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.add (instance->getProgramName (i));
    if (juce::String (GetParam()) == "VST3")
    {
        names.addArray (vst3ProgramNames (*instance));
        EXPECT_FALSE (names.isEmpty()) << "the VST3 plug-in lists no program";
    }
    for (const auto& name : names)
        EXPECT_TRUE (name.trim().isNotEmpty()) << names.joinIntoString ("|");
}

TEST_P (HostedPlugin, ShowsTheSixteenParametersWithNamesGroupsAndDefaults)
{
    // A host-side bypass parameter may be added by the format; only Kelvo's own are checked.
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* p : instance->getParameters())
        if (p != instance->getBypassParameter())
            own.add (p);
    ASSERT_EQ (own.size(), 16);

    const auto isVst3 = juce::String (GetParam()) == "VST3";
    for (int i = 0; i < 16; ++i)
    {
        const auto& e = expectedParameters[i];

        // VST3 keeps Kelvo's order; JUCE's LV2 host lists parameters in its own order.
        auto* p = isVst3 ? own[i] : nullptr;
        for (auto* candidate : own)
            if (p == nullptr && candidate->getName (64) == e.name)
                p = candidate;
        ASSERT_NE (p, nullptr) << e.id;
        EXPECT_EQ (p->getName (64), e.name) << e.id;

        // LV2 carries no value-to-text function, so its host shows plain numbers for floats.
        const auto text = p->getCurrentValueAsText().trim();
        if (isVst3 || e.lv2DefaultPlain == nullptr)
        {
            EXPECT_EQ (text, e.defaultText) << e.id;
        }
        else
        {
            EXPECT_FLOAT_EQ (text.getFloatValue(), juce::String (e.lv2DefaultPlain).getFloatValue()) << e.id;
        }

        const auto groups = instance->getParameterTree().getGroupsForParameter (p);
        ASSERT_FALSE (groups.isEmpty()) << e.id << " has no group";
        EXPECT_EQ (groups.getLast()->getName(), e.group) << e.id;
    }
}

TEST_P (HostedPlugin, AcceptsMatchingMonoOrStereoOnly)
{
    auto layoutOf = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    };

    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));

    // LV2 fixes its ports when the bundle is written, so only VST3 can offer mono.
    if (juce::String (GetParam()) == "VST3")
    {
        EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    }
}

TEST_P (HostedPlugin, AudioComesBack)
{
    instance->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);

    // A host may restore a state while loading, which starts a short recall fade: the fourth
    // block is well past it.
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (static_cast<float> (block * 512 + i) * 0.05f + static_cast<float> (ch)));
        const auto input = buffer;
        instance->processBlock (buffer, midi);

        for (int ch = 0; ch < 2 && block == 3; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-4f) << "channel " << ch << " sample " << i;
    }
    instance->releaseResources();
}

TEST_P (HostedPlugin, OpensAndClosesItsEditorWhileAudioRuns)
{
    instance->prepareToPlay (48000.0, 512);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int block = 0;
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.9f * std::sin (static_cast<float> (block * 512 + i) * 0.03f));
            instance->processBlock (buffer, midi);
            ++block;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 4; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        pump (300); // the plug-in's window opens, its meters run on the audio above
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 480);
        editor.reset();
        pump (100);
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 20);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values ("VST3", "LV2"));

TEST (StandaloneApp, StartsShowsItsWindowAndQuitsOnRequest)
{
    const pid_t app = fork();
    ASSERT_GE (app, 0);
    if (app == 0)
    {
        execl (kelvo::test::built::standaloneBinary, "Kelvo", static_cast<char*> (nullptr));
        _exit (127);
    }

    auto exited = [app] (int& status) { return waitpid (app, &status, WNOHANG) == app; };
    int status = 0;
    bool shown = false, gone = false;
    for (int i = 0; i < 150 && ! shown && ! gone; ++i)
    {
        juce::Thread::sleep (100);
        shown = x11test::isWindowShowing ("Kelvo");
        gone = exited (status);
    }
    EXPECT_TRUE (shown);
    ASSERT_FALSE (gone) << "the app ended by itself, status " << status;

    // Ctrl+C in a terminal: the application's own quit request.
    kill (app, SIGINT);
    for (int i = 0; i < 100 && ! gone; ++i)
    {
        juce::Thread::sleep (100);
        gone = exited (status);
    }
    if (! gone)
    {
        kill (app, SIGKILL);
        waitpid (app, &status, 0);
    }
    EXPECT_TRUE (gone) << "the app did not quit within 10 s";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
}

} // namespace
