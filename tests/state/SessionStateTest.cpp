/*
 * Exercises saving and restoring a plugin session through the binary blob that getStateInformation
 * writes and setStateInformation reads. The fixture holds two processors: one is edited into a
 * session worth saving, the other receives the blob, and observe() reduces either to a value that
 * can be compared as a whole. Both processors read time from sessionNow, which the tests advance
 * by hand so that edits fall outside the windows in which dirty tracking is muted. Later tests
 * take a good blob apart through toXml, damage the document, pack it again with toBlob and check
 * which parts still restore.
 */
#include "helpers/ProcessorDriver.h"

#include <KelvoVersion.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
using namespace kelvo::test;
namespace ids = kelvo::params::ids;

// Lives at namespace scope because the clock is a plain function with no object to hold state. The
// starting value never reaches a test in this fixture, whose constructor overwrites it.
juce::uint32 sessionNow = 5000000;
juce::uint32 sessionClock() { return sessionNow; }

/** Everything a session carries, for comparing two processors. */
struct Observed
{
    // Normalised values of all host parameters, the bypass included, in the processor's own
    // parameter order.
    std::vector<float> live;
    bool isStateA = true, shortcuts = true;
    juce::String keyA, keyB;
    int32_t maskA = 0, maskB = 0;
    std::array<float, 15> baselineA {}, baselineB {};
    // Raw bytes of the slot that is not playing. The playing one is covered by the live values.
    juce::MemoryBlock inactiveSlot;

    // Floats are compared exactly, so a restore has to be bit-faithful rather than close. A NaN
    // anywhere makes the comparison fail, even against a copy of itself, which lets the tests
    // catch one without a separate check.
    bool operator== (const Observed& o) const
    {
        return live == o.live && isStateA == o.isStateA && shortcuts == o.shortcuts && keyA == o.keyA && keyB == o.keyB
               && maskA == o.maskA && maskB == o.maskB && baselineA == o.baselineA && baselineB == o.baselineB && inactiveSlot == o.inactiveSlot;
    }
};

Observed observe (KelvoAudioProcessor& p)
{
    Observed o;
    for (auto* parameter : p.getParameters())
        o.live.push_back (parameter->getValue());
    o.isStateA = p.isStateA.load();
    o.shortcuts = p.uiShortcutsEnabled.load();
    o.keyA = p.getSlotPresetKey (0);
    o.keyB = p.getSlotPresetKey (1);
    o.maskA = p.getSlotDirtyMask (0);
    o.maskB = p.getSlotDirtyMask (1);
    o.baselineA = p.getSlotBaseline (0);
    o.baselineB = p.getSlotBaseline (1);
    // With two slots, 1 minus the active index is the other one: 1 when A is active, 0 when B is.
    p.readSlotSnapshot (1 - p.activeSlotIndex.load(), o.inactiveSlot);
    return o;
}

// Gives null when the binary header is not recognised or the text does not parse, so callers
// working on doubtful data must check the result first.
std::unique_ptr<juce::XmlElement> toXml (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
}

juce::MemoryBlock toBlob (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

void restore (KelvoAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}

// Both processors are members, so they are fully constructed, start-up preset included, before the
// constructor body swaps their clock. Each test gets a fresh pair.
class SessionTest : public ::testing::Test
{
protected:
    SessionTest()
    {
        // The processors muted tracking on the real clock while loading their start-up preset.
        sessionNow = juce::Time::getMillisecondCounter() + 100000;
        for (auto* p : { &original, &restored })
        {
            // The clock has to be swapped after sessionNow has been moved 100 seconds ahead of the
            // real counter. Otherwise a mute limit taken from the real clock during construction
            // could still lie in the future, and the first edits would not mark a slot dirty.
            p->setMillisecondClock (&sessionClock);
            p->prepareToPlay (48000.0, 512);
        }
    }

    /** A session worth saving: two different slots, B active and dirty, bypass on. */
    juce::MemoryBlock makeRichSession()
    {
        // Each step of 1000 ms outlasts the mute windows that loading or switching opens, so the
        // edit that follows is tracked. The ceiling edit is therefore recorded as a change in A.
        sessionNow += 1000;
        setParameter (original, ids::clampCeilDb, -4.0f);
        original.setSlotPresetKey (0, "Factory/Glue");
        sessionNow += 1000;
        original.switchToB();
        sessionNow += 1000;
        original.setSlotPresetKey (1, "User/Loud");
        // The baseline is captured before grit moves, so grit is the one tracked value of B that
        // differs from it. The bypass changes too but leaves no bit in the mask, which ends up as
        // exactly 1 << 10.
        original.captureBaseline (1);
        setParameter (original, ids::grit, 1.0f);
        setParameter (original, ids::bypassOn, 1.0f);
        original.uiShortcutsEnabled = false;

        juce::MemoryBlock blob;
        original.getStateInformation (blob);
        return blob;
    }

    KelvoAudioProcessor original, restored;
};

TEST_F (SessionTest, WritesTheDocumentInItsOrder)
{
    // The name lists are joined in document order and compared as one string, so a reordered,
    // added or missing entry fails just like a renamed one.
    const auto xml = toXml (makeRichSession());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KelvoState"));

    juce::StringArray attributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add (xml->getAttributeName (i));
    EXPECT_EQ (attributes.joinIntoString (","), "isStateA,uiShortcutsEnabled,globalBypassOn,presetAPath,presetBPath,dirtyMaskA,dirtyMaskB,pluginVersion");

    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        children.add (child->getTagName());
    EXPECT_EQ (children.joinIntoString (","), "STATE_A,STATE_B,BASELINE_A,BASELINE_B");

    EXPECT_EQ (xml->getStringAttribute ("isStateA"), "0");
    EXPECT_EQ (xml->getStringAttribute ("uiShortcutsEnabled"), "0");
    EXPECT_EQ (xml->getStringAttribute ("globalBypassOn"), "1");
    EXPECT_EQ (xml->getStringAttribute ("presetBPath"), "User/Loud");
    // Masks are stored as decimal text: bit 10 alone is written as 1024.
    EXPECT_EQ (xml->getStringAttribute ("dirtyMaskB"), juce::String (1 << 10));
    EXPECT_EQ (xml->getStringAttribute ("pluginVersion"), kelvo::versionString);

    juce::MemoryBlock baseline;
    ASSERT_TRUE (baseline.fromBase64Encoding (xml->getChildByName ("BASELINE_A")->getAllSubText()));
    // Fifteen tracked values at four bytes per float make 60 bytes.
    EXPECT_EQ (baseline.getSize(), 60u);
}

TEST_F (SessionTest, SaveAndRestoreLeavesEverythingAsItWasAndFadesIn)
{
    const auto blob = makeRichSession();
    // Taken before the restore, to prove that the mask expected below was already in the saved
    // session and did not come from restoring.
    const auto before = observe (original);

    // Cleared first, so that finding it set afterwards can only be the work of this restore.
    restored.stateJustApplied = false;
    restore (restored, blob);
    EXPECT_TRUE (observe (restored) == observe (original));
    EXPECT_EQ (before.maskB, 1 << 10);
    EXPECT_FALSE (restored.isStateA.load());
    EXPECT_EQ (restored.getSlotPresetKey (1), "User/Loud");
    EXPECT_EQ (restored.getValueTreeState().getParameter (ids::bypassOn)->getValue(), 1.0f);
    EXPECT_TRUE (restored.stateJustApplied.load()) << "the restored output starts with the recall fade";

    // And the other slot comes back when switched to.
    sessionNow += 1000;
    // Switching loads A from its stored slot into the live parameters, which shows that the
    // inactive slot arrived with usable content and not just matching bytes.
    restored.switchToA();
    EXPECT_FLOAT_EQ (restored.getValueTreeState().getParameter (ids::clampCeilDb)->convertFrom0to1 (restored.getValueTreeState().getParameter (ids::clampCeilDb)->getValue()), -4.0f);
}

TEST_F (SessionTest, ABareParameterTreeRestoresIntoBothSlots)
{
    setParameter (original, ids::fx, 1.0f);
    setParameter (original, ids::outGainDb, -2.0f);
    // Serialises the parameter tree alone, with no session element around it: no slots, keys,
    // masks or baselines. Restoring has to fill all of those in by itself.
    const auto bare = original.getValueTreeState().copyState().createXml();

    // The bare tree holds the original's bypass, which is off. Switching it on in the target first
    // makes the two differ, so the later check can tell whether the stored value was applied.
    setParameter (restored, ids::bypassOn, 1.0f);
    restore (restored, toBlob (*bare));
    const auto o = observe (restored);
    EXPECT_TRUE (o.isStateA);
    EXPECT_EQ (o.keyA, "Factory/Default");
    EXPECT_EQ (o.keyB, "Factory/Default");
    EXPECT_EQ (o.maskA, 0);
    EXPECT_EQ (o.maskB, 0);
    EXPECT_EQ (o.baselineA, o.baselineB);
    EXPECT_EQ (restored.getValueTreeState().getParameter (ids::fx)->getValue(), 1.0f);
    EXPECT_EQ (restored.getValueTreeState().getParameter (ids::bypassOn)->getValue(), 1.0f) << "the stored bypass is dropped";

    juce::MemoryBlock a, b;
    ASSERT_TRUE (restored.readSlotSnapshot (0, a));
    ASSERT_TRUE (restored.readSlotSnapshot (1, b));
    EXPECT_EQ (a, b);
}

TEST_F (SessionTest, MissingAttributesTakeTheirDefaults)
{
    // The attributes of B stay in place. Only A's key and mask, the three flags and B's baseline
    // have to be supplied by the restore.
    auto xml = toXml (makeRichSession());
    for (const auto* name : { "isStateA", "uiShortcutsEnabled", "globalBypassOn", "presetAPath", "dirtyMaskA" })
        xml->removeAttribute (name);
    xml->deleteAllChildElementsWithTagName ("BASELINE_B");

    restore (restored, toBlob (*xml));
    EXPECT_TRUE (restored.isStateA.load());
    EXPECT_TRUE (restored.uiShortcutsEnabled.load());
    // The session was saved with bypass on, yet without its attribute the bypass comes back off,
    // so the attribute decides and not the parameter value inside a slot.
    EXPECT_EQ (restored.getValueTreeState().getParameter (ids::bypassOn)->getValue(), 0.0f);
    EXPECT_EQ (restored.getSlotPresetKey (0), "Factory/Default");
    EXPECT_EQ (restored.getSlotBaseline (1), restored.getSlotBaseline (0)) << "B's baseline falls back to A's";
    EXPECT_TRUE (restored.slotHasBaseline (1));
    // A was saved with the ceiling at -4 dB against a baseline from the start-up preset. The
    // ceiling is tracked value 1, so the rebuilt mask is 1 << 1, or 2.
    EXPECT_EQ (restored.getSlotDirtyMask (0), 1 << 1) << "A's missing mask is worked out again: its ceiling differs from its baseline";
}

TEST_F (SessionTest, HostileBlobsChangeNothingOrOnlyWhatIsValid)
{
    const auto valid = makeRichSession();
    restore (restored, valid);
    // The reference for all the blobs that must be rejected. It is taken from the restored
    // processor, so a rejected blob is compared with the state that was there just before.
    const auto good = observe (restored);

    // Parses the valid blob afresh on each call, so the edits of one case never leak into the
    // next. The processor itself does carry its state from case to case.
    auto edited = [&] (const std::function<void (juce::XmlElement&)>& edit) {
        auto xml = toXml (valid);
        edit (*xml);
        return toBlob (*xml);
    };

    // A fixed seed keeps the noise identical between runs, so a failure can be reproduced.
    juce::Random random (11);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    // The header survives the cut and still announces the full length, about twice what is left.
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    // Eight bytes hold the two header integers and no text at all.
    juce::MemoryBlock magicOnly (valid.getData(), 8);

    // A small document nested deep enough to exhaust the stack of a recursive reader.
    juce::MemoryOutputStream nested;
    // Each level costs three bytes, so 200000 levels plus the 12 characters of the root tag come
    // to only 600012 bytes. A limit on blob size alone would let this through.
    const auto nestedText = "<KelvoState>" + juce::String::repeatedString ("<a>", 200000);
    nested.writeInt (0x21324356);
    nested.writeInt (static_cast<int> (nestedText.getNumBytesAsUTF8() + 1));
    nested << nestedText;
    nested.writeByte (0);

    // Builds the layout that getXmlFromBinary expects by hand: marker, byte length, text, zero
    // byte. Going through toBlob would not do, because text that is not well-formed could never
    // become an XmlElement first.
    auto textBlob = [] (const juce::String& text) {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8() + 1));
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    // Bytes that are not UTF-8, in an otherwise valid document (the framework's string reads a
    // cut-off sequence past its end).
    auto bytesBlob = [] (const char* bytes) {
        // Written as raw bytes, since passing them through juce::String would require valid UTF-8
        // and could alter the very sequence being tested.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (std::strlen (bytes) + 1));
        out.write (bytes, std::strlen (bytes));
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    // These must be turned down as a whole, before the first value is applied. All are compared
    // with the same reference, so a blob that did get through would usually make the entries after
    // it fail as well.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> unchanged {
        { "not UTF-8 in an attribute", bytesBlob ("<KelvoState isStateA=\"0\" presetAPath=\"User/\xff\xfe\"/>") },
        { "a repeated attribute", textBlob ("<KelvoParams><PARAM id=\"warm\" id=\"bypassOn\" value=\"1.0\"/></KelvoParams>") },
        { "a cut-off UTF-8 sequence at the end", bytesBlob ("<KelvoParams><PARAM id=\"inGainDb\" value=\"-12\"/></KelvoParams>\xf0\x9f") },
        { "deeply nested", nested.getMemoryBlock() },
        { "entity expansion bomb", textBlob ("<!DOCTYPE x [<!ENTITY a \"&&a;\">]><KelvoState>&a;</KelvoState>") },
        { "closing tags in a DTD hide the nesting",
          textBlob ("<!DOCTYPE x [" + juce::String::repeatedString ("</b>", 100000) + "]><KelvoState>" + juce::String::repeatedString ("<a>", 100000)) },
        { "custom entity", textBlob ("<KelvoState presetAPath=\"&x;\"/>") },
        { "random bytes", noise },
        { "truncated", truncated },
        { "header only", magicOnly },
        { "empty", {} },
        { "wrong root", toBlob (juce::XmlElement ("PluginState")) },
        { "plain text", juce::MemoryBlock ("<KelvoState/>", 13) },
    };
    for (const auto& [name, blob] : unchanged)
    {
        restore (restored, blob);
        EXPECT_TRUE (observe (restored) == good) << name;
    }

    // Encoded parts whose size prefix lies are damaged parts like any other: no allocation of
    // what the prefix claims, and the rest restores.
    for (const auto* badText : { "-1.", "4294967295.", "99999999999999999999.AAAA", "60.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" })
    {
        // Four texts in four places give sixteen restores. The key of B and the presence of both
        // baselines show that one damaged part does not stop the rest.
        for (const auto* tag : { "STATE_A", "STATE_B", "BASELINE_A", "BASELINE_B" })
        {
            // The first child of each part is its text node, so setText replaces the encoded data
            // and leaves the element itself in place.
            const auto blob = edited ([&] (juce::XmlElement& x) { x.getChildByName (tag)->getFirstChildElement()->setText (badText); });
            EXPECT_NO_THROW (restore (restored, blob)) << tag << " " << badText;
            EXPECT_EQ (restored.getSlotPresetKey (1), "User/Loud") << tag << " " << badText;
            EXPECT_TRUE (restored.slotHasBaseline (0) && restored.slotHasBaseline (1)) << tag << " " << badText;
        }
    }

    // The smallest such blob: nothing but the lying slot.
    EXPECT_NO_THROW (restore (restored, toBlob (*juce::parseXML ("<KelvoState><STATE_A>-1.</STATE_A></KelvoState>"))));

    // A baseline that decodes to fifteen floats of which one is NaN is damaged too.
    restore (restored, valid);
    // The block has the right size and decodes without error, so only a check of the values
    // themselves can reject it.
    restore (restored, edited ([] (juce::XmlElement& x) {
                 std::array<float, 15> values {};
                 values[4] = std::numeric_limits<float>::quiet_NaN();
                 juce::MemoryBlock block (values.data(), sizeof (values));
                 x.getChildByName ("BASELINE_B")->getFirstChildElement()->setText (block.toBase64Encoding());
             }));
    for (const auto v : restored.getSlotBaseline (1))
        EXPECT_TRUE (std::isfinite (v));

    // Damaged parts fall back as documented, and the rest still restores.
    // A damaged baseline of A is taken afresh from the live parameters, which clears A's mask.
    restore (restored, edited ([] (juce::XmlElement& x) { x.getChildByName ("BASELINE_A")->getFirstChildElement()->setText ("AAAA"); }));
    EXPECT_TRUE (restored.slotHasBaseline (0));
    // B is the active slot in this session, so the live parameters hold B's values, grit at 1
    // among them. A baseline taken from them cannot equal the one A was saved with.
    EXPECT_NE (restored.getSlotBaseline (0), good.baselineA);
    for (size_t i = 0; i < kelvo::state::kTrackedParameterIds.size(); ++i)
        EXPECT_EQ (restored.getSlotBaseline (0)[i], restored.getValueTreeState().getParameter (kelvo::state::kTrackedParameterIds[i])->getValue()) << i;
    EXPECT_EQ (restored.getSlotDirtyMask (0), 0);
    EXPECT_EQ (restored.getSlotPresetKey (1), "User/Loud");

    restore (restored, edited ([] (juce::XmlElement& x) { x.getChildByName ("STATE_B")->getFirstChildElement()->setText ("!!not base64!!"); }));
    // Bypass and key are attributes of the root element, so they do not depend on the slot data
    // being readable.
    EXPECT_EQ (restored.getValueTreeState().getParameter (ids::bypassOn)->getValue(), 1.0f);
    EXPECT_EQ (restored.getSlotPresetKey (1), "User/Loud");

    // Here the slot decodes properly and contains valid XML, but its root has the wrong name. The
    // mask text exceeds any integer type, and the key is 100000 characters long.
    restore (restored, edited ([] (juce::XmlElement& x) {
                 juce::MemoryBlock wrongType;
                 juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("NotParams"), wrongType);
                 x.getChildByName ("STATE_A")->getFirstChildElement()->setText (wrongType.toBase64Encoding());
                 x.setAttribute ("dirtyMaskA", "99999999999999999999");
                 x.setAttribute ("presetAPath", juce::String::repeatedString ("x", 100000));
             }));
    // 0x7fff covers bits 0 to 14, one for each of the fifteen tracked parameters. Any bit above
    // them would refer to no parameter.
    EXPECT_EQ (restored.getSlotDirtyMask (0) & ~0x7fff, 0) << "only the tracked bits are kept";

    // A slot whose values are not numbers restores the parameters' defaults, never NaN.
    restore (restored, edited ([] (juce::XmlElement& x) {
                 // B is the active slot, so whatever its tree contains is pushed into the live
                 // parameters, where the checks below can see it.
                 juce::XmlElement params ("KelvoParams");
                 auto* ceiling = params.createNewChildElement ("PARAM");
                 ceiling->setAttribute ("id", "clampCeilDb");
                 ceiling->setAttribute ("value", "nan");
                 auto* gain = params.createNewChildElement ("PARAM");
                 gain->setAttribute ("id", "inGainDb");
                 gain->setAttribute ("value", "inf");
                 // The parameter tree binds any element carrying a parameter's ID.
                 auto* foreign = params.createNewChildElement ("X");
                 foreign->setAttribute ("id", "outGainDb");
                 foreign->setAttribute ("value", "nan");
                 juce::MemoryBlock blob;
                 juce::AudioProcessor::copyXmlToBinary (params, blob);
                 x.getChildByName ("STATE_B")->getFirstChildElement()->setText (blob.toBase64Encoding());
             }));
    for (auto* parameter : restored.getParameters())
        EXPECT_TRUE (std::isfinite (parameter->getValue()));
    // Normalised 1.0 is the top of the ceiling's range and its default, which shows that the
    // unreadable value was replaced and not merely dropped.
    EXPECT_FLOAT_EQ (restored.getValueTreeState().getParameter (ids::clampCeilDb)->getValue(), 1.0f);
}

// The same processor takes all 3000 blobs without a reset, so damage that is only partly accepted
// builds up in its state. The iteration number in the message and the fixed seed are enough to
// replay a failure.
TEST_F (SessionTest, MutatedBlobsNeverBreakTheProcessor)
{
    const auto valid = makeRichSession();
    const auto text = toXml (valid)->toString();
    juce::Random random (2024);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 64);

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        // Stays empty when the mutated text no longer parses, so an empty blob is restored in
        // those rounds.
        juce::MemoryBlock blob;
        if (iteration % 2 == 0)
        {
            // Byte-level damage to the binary blob.
            blob = valid;
            // The decrement in the condition runs the body exactly as often as the initial value
            // says, here one to eight times. Edits come before the cut, because nextInt needs a
            // size above zero.
            for (int edits = 1 + random.nextInt (8); --edits >= 0;)
                static_cast<char*> (blob.getData())[random.nextInt (static_cast<int> (blob.getSize()))] = static_cast<char> (random.nextInt (256));
            // The + 1 lets the new size reach the full length, as nextInt excludes its limit. A
            // size of zero is possible too.
            if (random.nextBool())
                blob.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (blob.getSize()) + 1)));
        }
        else
        {
            // Text-level damage that keeps a well-formed header, so the XML reader sees it.
            auto mutated = text;
            for (int edits = 1 + random.nextInt (6); --edits >= 0;)
            {
                const auto at = random.nextInt (mutated.length());
                // Puts one printable character, code 32 to 126, in place of one to three old ones.
                // The text keeps its length or shrinks by up to two characters per edit.
                mutated = mutated.substring (0, at) + juce::String::charToString (static_cast<juce::juce_wchar> (32 + random.nextInt (95))) + mutated.substring (at + 1 + random.nextInt (3));
            }
            if (auto xml = juce::parseXML (mutated))
                blob = toBlob (*xml);
        }

        restore (restored, blob);
        // processBlock works in place, so the buffer still holds the previous output and has to be
        // cleared before the single 0.5 sample is set.
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        restored.processBlock (buffer, midi);
        // Looking at the last sample of the block gives a bad parameter 63 samples in which to
        // spread through the processing.
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, 63))) << "iteration " << iteration;
    }
}
} // namespace
