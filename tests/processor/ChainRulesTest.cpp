#include "processor/dsp/SignalChain.h"
#include "processor/StageTestHelpers.h"

#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

/* The chain's own rules, measured on its output: how long each control takes to move, which
   stage states are cleared when, what the meter adds up, and how the whole chain behaves at the
   extreme sample rates. The chain is driven directly with plain settings, block by block, as the
   processor drives it.
*/
namespace
{
using namespace kelvo::test;

constexpr int hostBlock = 64;

/** One chain, its settings and the meter readings of its last block. */
struct ChainRig
{
    SignalChain chain;
    ChainSettings settings;
    MeterReadings meters;

    void prepare (double sampleRate, int blockSize = hostBlock) { chain.prepare (sampleRate, blockSize, settings); }

    /** [start, start + length) of the buffer in place, in host blocks. */
    void run (juce::AudioBuffer<float>& buffer, int start, int length, int blockSize = hostBlock)
    {
        for (int s = start; s < start + length; s += blockSize)
        {
            const auto n = std::min (blockSize, start + length - s);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), s, n);
            chain.process (block.getArrayOfWritePointers(), block.getNumChannels(), n, settings, false, false, meters);
        }
    }
};

using Change = std::function<void (ChainSettings&)>;

/** The signal through a chain prepared with `setUp`, with `change` applied from switchAt on (a
    block boundary).
*/
juce::AudioBuffer<float> render (double sampleRate, const juce::AudioBuffer<float>& input, const Change& setUp, const Change& change, int switchAt)
{
    ChainRig rig;
    setUp (rig.settings);
    rig.prepare (sampleRate);
    auto out = input;
    rig.run (out, 0, switchAt);
    change (rig.settings);
    rig.run (out, switchAt, input.getNumSamples() - switchAt);
    return out;
}

const Change unchanged = [] (ChainSettings&) {};

/** Samples of a full transition of a smoothed control: floor (rate x time). */
int rampSamples (double sampleRate, double seconds) { return static_cast<int> (std::floor (sampleRate * seconds)); }

juce::AudioBuffer<float> makeDc (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
    return buffer;
}

//==============================================================================
/* Ramp times. Where the output is linear in a control (a gain, a filter's or stage's wet amount,
   the mode blend of a memoryless stage, the bypass and safety amounts, the ceiling on a limited
   DC), a switched run is old + a (new - old) with the control's lane a. Rendering the old and new
   settings steadily gives `old` and `new`, so (switched - old) / (new - old) reads the lane on
   the output. A linear ramp over N samples reads (n + 1) / N at the n-th sample after the switch.
*/
struct RampCase
{
    const char* name;
    Change setUp, change;
    double rampSeconds; // 0: takes effect at once
    std::function<juce::AudioBuffer<float> (double, int)> makeSignal;
};

const auto music = [] (double sampleRate, int n) { return makeMusicLike (n, sampleRate, 0.4f); };
// A steady tone loud enough for the tube's level window, still under the clamp's threshold.
const auto loudTone = [] (double sampleRate, int n) { return makeSine (2, n, sampleRate, 300.0, 0.8f); };

void PrintTo (const RampCase& c, std::ostream* os) { *os << c.name; }

class ChainRamps : public ::testing::TestWithParam<std::tuple<RampCase, double>>
{
};

TEST_P (ChainRamps, ControlMovesLinearlyOverItsRampTime)
{
    const auto& [c, sampleRate] = GetParam();
    const auto ramp = rampSamples (sampleRate, c.rampSeconds);
    const auto switchAt = static_cast<int> (sampleRate * 0.2) / hostBlock * hostBlock;
    const auto total = switchAt + ramp + static_cast<int> (sampleRate * 0.1);
    const auto input = c.makeSignal (sampleRate, total);

    const auto both = [&] (const Change& first, const Change& second) { return [=] (ChainSettings& s) { first (s); second (s); }; };
    const auto switched = render (sampleRate, input, c.setUp, c.change, switchAt);
    const auto before = render (sampleRate, input, c.setUp, unchanged, switchAt);
    const auto after = render (sampleRate, input, both (c.setUp, c.change), unchanged, switchAt);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < switchAt; ++i)
            ASSERT_EQ (switched.getSample (ch, i), before.getSample (ch, i)) << c.name << ": nothing moves before the switch";

        // The lane is read where old and new differ clearly: rounding stays far below the tolerance.
        double largestSpan = 0.0;
        for (int i = switchAt; i < total; ++i)
            largestSpan = std::max (largestSpan, std::abs (static_cast<double> (after.getSample (ch, i) - before.getSample (ch, i))));

        double worst = 0.0;
        int worstAt = -1, readableInRamp = 0, readableAfter = 0;
        for (int i = switchAt; i < total; ++i)
        {
            const double span = after.getSample (ch, i) - before.getSample (ch, i);
            if (std::abs (span) < 0.2 * largestSpan)
                continue;
            ++(i < switchAt + ramp ? readableInRamp : readableAfter);
            const auto lane = (switched.getSample (ch, i) - before.getSample (ch, i)) / span;
            const auto expected = ramp == 0 ? 1.0 : std::min (1.0, static_cast<double> (i - switchAt + 1) / ramp);
            if (std::abs (lane - expected) > worst)
            {
                worst = std::abs (lane - expected);
                worstAt = i - switchAt;
            }
        }
        EXPECT_GE (readableInRamp, std::min (ramp, 5)) << c.name << ": too few samples where old and new differ";
        EXPECT_GE (readableAfter, 5) << c.name << ": too few samples where old and new differ";
        EXPECT_LT (worst, 0.01) << c.name << " at " << sampleRate << " Hz, channel " << ch << ": " << worstAt << " samples after the switch (ramp " << ramp << ")";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Controls,
    ChainRamps,
    ::testing::Combine (
        ::testing::Values (
            // Gains: 20 ms, linear in the gain.
            RampCase { "inputGain", unchanged, [] (ChainSettings& s) { s.inGainDb = -12.0f; }, 0.020, music },
            RampCase { "outputGain", unchanged, [] (ChainSettings& s) { s.outGainDb = -12.0f; }, 0.020, music },
            // The filters fade out over 40 ms (high-pass) and 30 ms (low-pass) at the frequency they
            // had: a cutoff gliding away would bend the reading.
            RampCase { "highPassOff", [] (ChainSettings& s) { s.inputHpfHz = 2000.0f; }, [] (ChainSettings& s) { s.inputHpfHz = 0.0f; }, 0.040, music },
            RampCase { "lowPassOff", [] (ChainSettings& s) { s.inputLpfHz = 1000.0f; }, [] (ChainSettings& s) { s.inputLpfHz = 20001.0f; }, 0.030, music },
            // The developer bypass of the filters acts at once; lifting it fades them back in
            // through the amount ramps, which start from 0.
            RampCase { "filtersBypassed",
                       [] (ChainSettings& s) { s.inputHpfHz = 2000.0f; s.inputLpfHz = 1000.0f; },
                       [] (ChainSettings& s) { s.inputFiltersBypassed = true; },
                       0.0,
                       music },
            RampCase { "filtersBypassLifted",
                       [] (ChainSettings& s) { s.inputHpfHz = 2000.0f; s.inputFiltersBypassed = true; },
                       [] (ChainSettings& s) { s.inputFiltersBypassed = false; },
                       0.040,
                       music },
            // Tube is memoryless, so its amount (20 ms) and the mode blend (30 ms) read cleanly.
            RampCase { "tubeAmount", unchanged, [] (ChainSettings& s) { s.tube = true; }, 0.020, loudTone },
            RampCase { "mode", [] (ChainSettings& s) { s.tube = true; }, [] (ChainSettings& s) { s.mode = 1; }, 0.030, loudTone },
            // Safety limiter off: 23 ms; the signal is pushed over it by the output gain.
            RampCase { "safetyOff", [] (ChainSettings& s) { s.outGainDb = 9.0f; }, [] (ChainSettings& s) { s.safeLimiterMode = 0; }, 0.023, music },
            // Soft bypass: 20 ms from the limited to the dry signal.
            RampCase { "bypass", [] (ChainSettings& s) { s.clampCeilDb = -12.0f; }, [] (ChainSettings& s) { s.bypassOn = true; }, 0.020, music },
            // Ceiling: a DC at full scale comes out at the detector threshold, which follows the
            // ceiling's 20 ms linear ramp.
            RampCase { "ceiling",
                       unchanged,
                       [] (ChainSettings& s) { s.clampCeilDb = -6.0f; },
                       0.020,
                       [] (double, int n) { return makeDc (n, 1.0f); } }),
        ::testing::Values (8000.0, 48000.0, 192000.0)),
    [] (const auto& param) { return std::string (std::get<0> (param.param).name) + "At" + std::to_string (static_cast<int> (std::get<1> (param.param))); });
} // namespace

namespace
{
//==============================================================================
/* Switch-on resets. warm, clara, grit and fx clear their filters or envelopes when they are
   switched on from silence-level amount, so the output from that block on is exactly that of a
   chain that never had the stage on. Switched back on while still fading out, the stage keeps its
   state (clearing it mid-signal would click); the clear then waits for a silent block.
*/
struct StageCase
{
    const char* name;
    std::function<void (ChainSettings&, bool)> setStage;
    int mode;
    float level = 0.3f;
    float releaseMs = 150.0f;
};

void PrintTo (const StageCase& c, std::ostream* os) { *os << c.name; }

class SwitchOnReset : public ::testing::TestWithParam<StageCase>
{
protected:
    static constexpr double rate = 48000.0;
    // Mostly low enough that neither limiter acts, so only the stage's own state can differ.
    const juce::AudioBuffer<float> input = makeMusicLike (static_cast<int> (rate * 1.5), rate, GetParam().level);

    /** A chain in the case's mode with the stage on or off from the start. */
    void prepare (ChainRig& rig, bool isOn) const
    {
        rig.settings.mode = GetParam().mode;
        rig.settings.releaseMs = GetParam().releaseMs;
        GetParam().setStage (rig.settings, isOn);
        rig.prepare (rate);
    }

    void setStage (ChainRig& rig, bool isOn) const { GetParam().setStage (rig.settings, isOn); }
};

TEST_P (SwitchOnReset, FromFadedOutStartsLikeAStageNeverUsed)
{
    const auto offAt = 19200, onAt = offAt + 9600; // 200 ms apart: the amount is long at 0

    ChainRig used, neverUsed;
    prepare (used, true);
    prepare (neverUsed, false);
    auto usedOut = input, neverUsedOut = input;

    used.run (usedOut, 0, offAt);
    setStage (used, false);
    used.run (usedOut, offAt, onAt - offAt);
    neverUsed.run (neverUsedOut, 0, onAt);

    setStage (used, true);
    setStage (neverUsed, true);
    used.run (usedOut, onAt, input.getNumSamples() - onAt);
    neverUsed.run (neverUsedOut, onAt, input.getNumSamples() - onAt);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = onAt; i < input.getNumSamples(); ++i)
            ASSERT_EQ (usedOut.getSample (ch, i), neverUsedOut.getSample (ch, i)) << GetParam().name << " channel " << ch << " sample " << i;
}

TEST_P (SwitchOnReset, WhileFadingOutKeepsTheStateUntilASilentBlock)
{
    const auto offAt = 19200;
    const auto onAt = offAt + 4 * hostBlock; // 5.3 ms later the amount is still about 0.73
    const auto silentAt = onAt + 2 * 960; // the amount is back at 1 by then

    auto signal = input;
    for (int ch = 0; ch < 2; ++ch)
        signal.clear (ch, silentAt, hostBlock);

    // The stage stays on throughout, the same stage steadily off: the toggle must not step
    // beyond what either of them does.
    ChainRig toggled, steadyOn, steadyOff;
    prepare (toggled, true);
    prepare (steadyOn, true);
    prepare (steadyOff, false);
    auto out = signal, onOut = signal, offOut = signal;
    toggled.run (out, 0, offAt);
    setStage (toggled, false);
    toggled.run (out, offAt, onAt - offAt);
    setStage (toggled, true);
    toggled.run (out, onAt, signal.getNumSamples() - onAt);
    steadyOn.run (onOut, 0, signal.getNumSamples());
    steadyOff.run (offOut, 0, signal.getNumSamples());

    const auto from = onAt - 8, length = 960 + 16;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto bound = std::max (largestJump (onOut, ch, from, length), largestJump (offOut, ch, from, length));
        EXPECT_LE (largestJump (out, ch, from, length), 1.1f * bound) << GetParam().name << " channel " << ch;
    }

    // After the silent block the state is clear: the output is that of a stage freshly on.
    ChainRig fresh;
    prepare (fresh, true);
    auto freshOut = signal;
    fresh.run (freshOut, silentAt, signal.getNumSamples() - silentAt);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = silentAt; i < signal.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), freshOut.getSample (ch, i)) << GetParam().name << " channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (
    Stages,
    SwitchOnReset,
    ::testing::Values (StageCase { "warmModern", [] (ChainSettings& s, bool on) { s.warm = on; }, 0 },
                       StageCase { "warmVintage", [] (ChainSettings& s, bool on) { s.warm = on; }, 1 },
                       StageCase { "claraVintage", [] (ChainSettings& s, bool on) { s.clara = on; }, 1 },
                       // Grit's envelope and gain only matter on a loud signal; the clamp then
                       // limits the peaks while grit is off, and its 1 ms release brings both
                       // chains' clamp gains back to exactly 1 well before grit is switched on.
                       StageCase { "gritModern", [] (ChainSettings& s, bool on) { s.grit = on; }, 0, 1.4f, 1.0f },
                       StageCase { "gritVintage", [] (ChainSettings& s, bool on) { s.grit = on; }, 1, 1.4f, 1.0f },
                       StageCase { "fxModern", [] (ChainSettings& s, bool on) { s.fx = on; }, 0 },
                       StageCase { "fxVintage", [] (ChainSettings& s, bool on) { s.fx = on; }, 1 }),
    [] (const auto& param) { return std::string (param.param.name); });
} // namespace

namespace
{
//==============================================================================
/* Input filter cutoffs glide multiplicatively over 25 ms from where they were: a filter switched
   on from off starts at its parked frequency (10 Hz for the high-pass, 20 kHz for the low-pass).
*/
struct GlideCase
{
    const char* name;
    float hpFrom, lpFrom, hpTo, lpTo;
    bool isHighPass;
    float fromHz, toHz;
};

void PrintTo (const GlideCase& c, std::ostream* os) { *os << c.name; }

class CutoffGlide : public ::testing::TestWithParam<GlideCase>
{
};

TEST_P (CutoffGlide, GlidesOver25msWithoutAStep)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    const auto glide = rampSamples (rate, 0.025);
    const auto switchAt = 375 * hostBlock;
    const auto dry = makeMusicLike (switchAt + 9600, rate, 0.6f);

    ChainRig rig;
    rig.settings.inputHpfHz = c.hpFrom;
    rig.settings.inputLpfHz = c.lpFrom;
    rig.prepare (rate);
    auto wet = dry;
    rig.run (wet, 0, switchAt);

    rig.settings.inputHpfHz = c.hpTo;
    rig.settings.inputLpfHz = c.lpTo;
    const auto cutoff = [&] { return c.isHighPass ? rig.chain.getInputFilters().getHighPassCutoffHz() : rig.chain.getInputFilters().getLowPassCutoffHz(); };
    EXPECT_EQ (cutoff(), c.fromHz) << c.name;
    int done = 0;
    for (; done < glide + 4 * hostBlock; done += hostBlock)
    {
        rig.run (wet, switchAt + done, hostBlock);
        // The last sample of the block set the filter: from x (to / from)^(n / N).
        const auto n = std::min (done + hostBlock, glide);
        const auto expected = c.fromHz * std::pow (c.toHz / c.fromHz, static_cast<float> (n) / static_cast<float> (glide));
        ASSERT_NEAR (cutoff() / expected, 1.0f, 0.002f) << c.name << ", " << done + hostBlock << " samples after the switch";
    }
    EXPECT_EQ (cutoff(), c.toHz) << c.name << ": the glide ends on the target";
    rig.run (wet, switchAt + done, dry.getNumSamples() - switchAt - done);

    // No step: the switch moves no sample further than the old or the new setting does on its own.
    const auto steady = [&] (float hp, float lp) {
        ChainRig other;
        other.settings.inputHpfHz = hp;
        other.settings.inputLpfHz = lp;
        other.prepare (rate);
        auto out = dry;
        other.run (out, 0, out.getNumSamples());
        return out;
    };
    const auto before = steady (c.hpFrom, c.lpFrom), after = steady (c.hpTo, c.lpTo);
    const auto window = rampSamples (rate, 0.040) + 200;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto bound = std::max (largestJump (before, ch, switchAt - 10, window), largestJump (after, ch, switchAt - 10, window));
        EXPECT_LE (largestJump (wet, ch, switchAt - 10, window), 1.05f * bound) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Filters,
                          CutoffGlide,
                          ::testing::Values (GlideCase { "highPassFromOffTo80", 0.0f, 20001.0f, 80.0f, 20001.0f, true, 10.0f, 80.0f },
                                             GlideCase { "highPass500To2000", 500.0f, 20001.0f, 2000.0f, 20001.0f, true, 500.0f, 2000.0f },
                                             GlideCase { "lowPassFromOffTo2000", 0.0f, 20001.0f, 0.0f, 2000.0f, false, 20000.0f, 2000.0f },
                                             GlideCase { "lowPass8000To1000", 0.0f, 8000.0f, 0.0f, 1000.0f, false, 8000.0f, 1000.0f }),
                          [] (const auto& param) { return std::string (param.param.name); });

/** Gain in dB of a sine through a freshly prepared chain, measured after half a second. */
double chainGainDb (double rate, const ChainSettings& settings, double hz, float amplitude = 0.25f)
{
    ChainRig rig;
    rig.settings = settings;
    rig.prepare (rate);
    const auto settle = static_cast<int> (rate * 0.5);
    const auto measure = static_cast<int> (std::round (rate / hz * std::ceil (hz * 0.25)));
    auto buffer = makeStereoSine (settle + measure, hz, amplitude, rate);
    rig.run (buffer, 0, buffer.getNumSamples());
    return 20.0 * std::log10 (amplitudeAt (buffer, 0, hz, settle, measure, rate) / amplitude);
}

TEST (ChainFilters, SettledHighPassAt80HzIsASecondOrderButterworth)
{
    // |H| = r^2 / sqrt ((1 - r^2)^2 + 2 r^2) with r = tan (pi f / fs) / tan (pi fc / fs).
    ChainSettings settings;
    settings.inputHpfHz = 80.0f;
    EXPECT_NEAR (chainGainDb (48000.0, settings, 20.0), -24.1, 0.1);
    EXPECT_NEAR (chainGainDb (48000.0, settings, 80.0), -3.01, 0.05);
    EXPECT_NEAR (chainGainDb (48000.0, settings, 1000.0), 0.0, 0.05);
}
} // namespace

namespace
{
//==============================================================================
// Limiter levels, from the ceiling: detector threshold T = ceiling x 10^(-0.05/20), clip level
// J = ceiling x 10^(-0.001/20); the safety limiter's fixed threshold Ts = 10^(-0.01/20).
double ceilingGain (float ceilingDb) { return std::pow (10.0, ceilingDb / 20.0); }
double thresholdFor (float ceilingDb) { return ceilingGain (ceilingDb) * std::pow (10.0, -0.05 / 20.0); }
double clipLevelFor (float ceilingDb) { return ceilingGain (ceilingDb) * std::pow (10.0, -0.001 / 20.0); }
const double safetyThreshold = std::pow (10.0, -0.01 / 20.0);

/** The soft clip: unchanged up to (1 - knee) J, then b + w tanh ((x - b) / w) toward J; knee 0 is
    the hard clip at J.
*/
double kneeCurve (double x, double clip, double knee)
{
    if (knee <= 0.0)
        return std::min (x, clip);
    const auto b = (1.0 - knee) * clip;
    if (x <= b)
        return x;
    const auto w = clip - b;
    return std::min (clip, b + w * std::tanh ((x - b) / w));
}

constexpr double meterRate = 48000.0;
constexpr int meterBlock = 480;

/** A 1 kHz sine at full scale: at 48 kHz every period has a sample at exactly 1. */
juce::AudioBuffer<float> fullScaleTone() { return makeSine (2, 24000, meterRate, 1000.0, 1.0f); }

/** What grit alone does to the signal in the chain's last block: the peak it hands to the clamp
    and the smallest gain it reports. Grit is the first stage that changes anything here, so a
    stage of its own fed the same samples sees what the chain's grit sees.
*/
std::pair<double, double> gritAlone (const juce::AudioBuffer<float>& input, float ceilingDb)
{
    GritStage grit;
    grit.prepare (meterRate, meterBlock);
    const auto clipLevel = std::pow (10.0f, ceilingDb / 20.0f) * ClampLimiter::clipFactor;
    auto out = input;
    const auto lastBlock = input.getNumSamples() - meterBlock;
    runFrames (out, [&] (float* frame, int i) {
        if (i % meterBlock == 0)
            grit.beginChunk (0.0f, 0.0f);
        if (i == lastBlock)
            grit.resetMeter();
        grit.processFrame (frame, 2, 1.0f, 0.0f, clipLevel);
    });
    return { peak (out, 0, lastBlock, meterBlock), grit.getMeterGain() };
}

struct MeterCase
{
    const char* name;
    float ceilingDb, outGainDb;
    bool grit;
};

void PrintTo (const MeterCase& c, std::ostream* os) { *os << c.name; }

class CombinedReduction : public ::testing::TestWithParam<MeterCase>
{
};

TEST_P (CombinedReduction, IsClampTimesSafetyTimesGrit)
{
    const auto& c = GetParam();
    const auto input = fullScaleTone();

    // Clamp: at the loudest sample the follower brings the input peak P down to T, then the clip
    // shape (grit pushes it to the 0.18 knee) gives the output; its gain is output / P.
    const auto [inputPeak, gritGain] = c.grit ? gritAlone (input, c.ceilingDb) : std::pair<double, double> { 1.0, 1.0 };
    const auto clampOut = kneeCurve (std::min (inputPeak, thresholdFor (c.ceilingDb)), clipLevelFor (c.ceilingDb), c.grit ? 0.18 : 0.0);
    const auto clampGain = clampOut / inputPeak;
    // Safety: the output gain lifts that peak; above Ts its gain is Ts / peak.
    const auto safetyIn = clampOut * std::pow (10.0, c.outGainDb / 20.0);
    const auto safetyGain = safetyIn > safetyThreshold ? safetyThreshold / safetyIn : 1.0;
    const auto expectedDb = 20.0 * std::log10 (clampGain * safetyGain * gritGain);

    ChainRig rig;
    rig.settings.clampCeilDb = c.ceilingDb;
    rig.settings.outGainDb = c.outGainDb;
    rig.settings.grit = c.grit;
    rig.prepare (meterRate, meterBlock);
    auto out = input;
    rig.run (out, 0, out.getNumSamples(), meterBlock);

    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (rig.meters.totalGainReductionDb[ch], expectedDb, 0.01) << c.name << " (clamp " << 20.0 * std::log10 (clampGain) << " dB, safety " << 20.0 * std::log10 (safetyGain)
                                                                            << " dB, grit " << 20.0 * std::log10 (gritGain) << " dB)";
}

INSTANTIATE_TEST_SUITE_P (Meter,
                          CombinedReduction,
                          ::testing::Values (MeterCase { "clamp", -6.0f, 0.0f, false },
                                             MeterCase { "clampAndSafety", -6.0f, 7.0f, false },
                                             MeterCase { "safetyOverALightClamp", 0.0f, 1.0f, false },
                                             MeterCase { "gritAndClamp", -6.0f, 0.0f, true },
                                             MeterCase { "gritClampAndSafety", -6.0f, 7.0f, true }),
                          [] (const auto& param) { return std::string (param.param.name); });

//==============================================================================
/* Clip shapes: the developer shape 0, 1, 2 is the hard clip, the 0.08 and the 0.18 knee; grit
   fully on pushes any shape to the 0.18 knee. The loudest sample reaches the clip at T, so the
   output peak is the curve's value at T.
*/
struct ShapeCase
{
    int shape;
    bool grit;
    double knee;
};

void PrintTo (const ShapeCase& c, std::ostream* os) { *os << "shape " << c.shape << (c.grit ? " with grit" : ""); }

class ClipShape : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P (ClipShape, PeakIsTheKneeCurveAtTheThreshold)
{
    const auto& c = GetParam();
    constexpr float ceilingDb = -6.0f;
    const auto input = fullScaleTone();
    const auto inputPeak = c.grit ? gritAlone (input, ceilingDb).first : 1.0;
    ASSERT_GT (inputPeak, thresholdFor (ceilingDb)) << "the clamp must be working";

    ChainRig rig;
    rig.settings.clampCeilDb = ceilingDb;
    rig.settings.clampShape = c.shape;
    rig.settings.grit = c.grit;
    rig.prepare (meterRate, meterBlock);
    auto out = input;
    rig.run (out, 0, out.getNumSamples(), meterBlock);

    const auto expected = kneeCurve (thresholdFor (ceilingDb), clipLevelFor (ceilingDb), c.knee);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (peak (out, ch, out.getNumSamples() - 4800), expected, 2.0e-6) << "shape " << c.shape << (c.grit ? " with grit" : "");
}

INSTANTIATE_TEST_SUITE_P (Shapes,
                          ClipShape,
                          ::testing::Values (ShapeCase { 0, false, 0.0 },
                                             ShapeCase { 1, false, 0.08 },
                                             ShapeCase { 2, false, 0.18 },
                                             ShapeCase { 0, true, 0.18 },
                                             ShapeCase { 1, true, 0.18 },
                                             ShapeCase { 2, true, 0.18 }));

//==============================================================================
TEST (ChainReset, ClearsEverySignalMemoryEvenAfterNonFiniteInput)
{
    // Trafo's random drift makes two chains differ, so it stays off; everything else is on.
    ChainSettings settings;
    settings.clampCeilDb = -9.0f;
    settings.clampLinkMode = 1;
    settings.mode = 1;
    settings.clampShape = 1;
    settings.inputHpfHz = 60.0f;
    settings.inputLpfHz = 12000.0f;
    settings.warm = settings.clara = settings.tube = settings.grit = settings.fx = true;

    // The non-finite samples come early: the filters clear those themselves at the next chunk,
    // so what reset() has to clear at the end is ordinary signal memory.
    ChainRig used;
    used.settings = settings;
    used.prepare (48000.0);
    auto loud = makeMusicLike (24000, 48000.0, 1.2f);
    loud.setSample (0, 12000, std::numeric_limits<float>::quiet_NaN());
    loud.setSample (1, 12001, std::numeric_limits<float>::infinity());
    used.run (loud, 0, loud.getNumSamples());
    used.chain.reset();

    ChainRig fresh;
    fresh.settings = settings;
    fresh.prepare (48000.0);

    const auto next = makeMusicLike (24000, 48000.0, 0.9f, 99);
    auto afterReset = next, fromFresh = next;
    used.run (afterReset, 0, next.getNumSamples());
    fresh.run (fromFresh, 0, next.getNumSamples());
    EXPECT_EQ (largestDifference (afterReset, fromFresh), 0.0f);
    EXPECT_EQ (used.meters.totalGainReductionDb, fresh.meters.totalGainReductionDb);
}
} // namespace

namespace
{
//==============================================================================
TEST (ChainBlockSize, TrafoAgreesAtAnyBlockSizeWithinItsDrift)
{
    // Everything on, trafo included. Trafo's rates wander with a randomly seeded drift that is
    // advanced once per host block, so block sizes cannot agree bit for bit. The drift keeps the
    // oscillators within 0.4 % of 0.25 Hz and 0.15 Hz and, advanced per block with a per-sample
    // coefficient, only gets near that with tiny blocks: over these two seconds it shifts their
    // phase by thousandths of a radian and the output by a few 0.00001 at most.
    ChainSettings settings;
    settings.clampCeilDb = -9.0f;
    settings.mode = 1;
    settings.inputHpfHz = 60.0f;
    settings.inputLpfHz = 12000.0f;
    settings.warm = settings.clara = settings.trafo = settings.tube = settings.grit = settings.fx = true;
    const auto input = makeMusicLike (100000, 48000.0, 1.2f, 77);

    ChainRig reference;
    reference.settings = settings;
    reference.prepare (48000.0, 100000);
    auto expected = input;
    reference.run (expected, 0, input.getNumSamples(), input.getNumSamples());

    for (const int blockSize : { 100000, 4096, 512, 17, 1 })
    {
        ChainRig rig;
        rig.settings = settings;
        rig.prepare (48000.0, 512); // capacity 32768: the 100000 block runs as four chunks
        auto out = input;
        rig.run (out, 0, input.getNumSamples(), blockSize);
        EXPECT_LT (largestDifference (out, expected), 1.0e-4f) << "blocks of " << blockSize;
    }
}
} // namespace

namespace
{
//==============================================================================
/* The whole chain at the extreme rates a host may run: telephone-band 8 kHz and 192 kHz or more.
   Ramp times at these rates are covered by ChainRamps; here the levels and responses.
*/
class ExtremeRates : public ::testing::TestWithParam<double>
{
};

TEST_P (ExtremeRates, EverythingOnStaysFiniteAndUnderTheClipLevel)
{
    const auto rate = GetParam();
    ChainRig rig;
    rig.settings.clampCeilDb = -6.0f;
    rig.settings.mode = 1;
    rig.settings.inputHpfHz = 60.0f;
    rig.settings.inputLpfHz = 12000.0f;
    // fx runs after the clamp and may reshape peaks, so it stays off for the level check.
    rig.settings.warm = rig.settings.clara = rig.settings.trafo = rig.settings.tube = rig.settings.grit = true;
    rig.prepare (rate, 512);
    auto signal = makeMusicLike (static_cast<int> (rate * 0.5), rate, 1.5f);
    rig.run (signal, 0, signal.getNumSamples(), 512);

    // The low-pass is limited to 0.49 fs.
    EXPECT_FLOAT_EQ (rig.chain.getInputFilters().getLowPassCutoffHz(), static_cast<float> (std::min (12000.0, 0.49 * rate)));
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (signal.getSample (ch, i))) << rate << " Hz, sample " << i;
        EXPECT_LE (peak (signal, ch), clipLevelFor (-6.0f) + 1.0e-6) << rate << " Hz";
        EXPECT_LT (rig.meters.totalGainReductionDb[static_cast<size_t> (ch)], -0.1f) << rate << " Hz: the limiters are at work";
    }
}

TEST_P (ExtremeRates, WarmModernIsThe45HzResonantHighPass)
{
    // Second-order high-pass, Q 2, bilinear with the cutoff prewarped:
    // |H| = r^2 / sqrt ((1 - r^2)^2 + (r / Q)^2) with r = tan (pi f / fs) / tan (pi 45 / fs).
    const auto rate = GetParam();
    const auto expectedDb = [rate] (double hz) {
        const auto r = std::tan (juce::MathConstants<double>::pi * hz / rate) / std::tan (juce::MathConstants<double>::pi * 45.0 / rate);
        return 20.0 * std::log10 (r * r / std::sqrt ((1.0 - r * r) * (1.0 - r * r) + (r / 2.0) * (r / 2.0)));
    };
    // The filter runs on single-precision coefficients, whose rounding near the unit circle moves
    // the response below the cutoff by up to about 0.16 dB at 192 kHz: inaudible, hence 0.25 dB.
    ChainSettings settings;
    settings.warm = true;
    for (const auto hz : { 20.0, 45.0, 1000.0 })
        EXPECT_NEAR (chainGainDb (rate, settings, hz), expectedDb (hz), 0.25) << hz << " Hz at " << rate << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Rates, ExtremeRates, ::testing::Values (8000.0, 192000.0, 384000.0), [] (const auto& param) { return std::to_string (static_cast<int> (param.param)); });
} // namespace
