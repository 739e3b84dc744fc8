#pragma once

// Shared by every fuzz target: a private home, the framework started once, checks that abort
// (so libFuzzer keeps the input), temporary folders and a comparable picture of a processor.

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo::fuzz
{
/** Points HOME and the XDG folders at a fresh temporary folder (removed at exit) and starts the
    framework's message system once. Every target calls it from LLVMFuzzerInitialize, before
    anything can read the real home.
*/
void initialise();

/** The private home initialise() made. */
const juce::File& privateHome();

/** Reports a broken invariant with the input's size and aborts, so libFuzzer saves the input. */
[[noreturn]] void fail (const char* file, int line, const char* condition, const juce::String& detail);

#define KELVO_FUZZ_CHECK(condition, detail)                                 \
    do                                                                      \
    {                                                                       \
        if (! (condition))                                                  \
            ::kelvo::fuzz::fail (__FILE__, __LINE__, #condition, (detail)); \
    } while (false)

/** A folder under the private home, emptied on construction and removed with the object. */
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& name);
    ~ScratchFolder();

    const juce::File& get() const noexcept { return folder; }

    /** Deletes everything inside, keeping the folder. */
    void clear() const;

private:
    juce::File folder;
};

/** A session blob's magic, as the framework's copyXmlToBinary writes it ("VC2!"). */
bool hasBinaryXmlMagic (const uint8_t* data, size_t size) noexcept;

/** The input as the host would hand it over: a blob with the binary header stays as it is,
    anything else is taken as the XML text itself and wrapped in the header, so the fuzzer can
    mutate the document without first having to find the header's length field.
*/
juce::MemoryBlock asBinaryXmlBlob (const uint8_t* data, size_t size);

/** Everything a restore or a load may change, in a form that compares exactly. */
struct ProcessorPicture
{
    std::vector<float> values; // normalised, in host order
    std::array<juce::MemoryBlock, 2> slotBlobs;
    std::array<std::vector<float>, 2> slotMeanings; // what each slot sets every parameter to
    std::array<bool, 2> slotReadable {};
    std::array<juce::String, 2> presetKeys;
    std::array<int32_t, 2> dirtyMasks {};
    std::array<bool, 2> hasBaseline {};
    std::array<std::array<float, kelvo::state::numTracked>, 2> baselines {};
    bool isStateA = true;
    bool shortcuts = true;

    /** Exactly the same, slot blobs byte for byte. */
    bool operator== (const ProcessorPicture& other) const;
    bool operator!= (const ProcessorPicture& other) const { return ! (*this == other); }

    /** The first difference, for a failure report; empty when there is none. With bytewise false,
        slot blobs compare by the values they give the parameters: entries no parameter reads
        (unknown IDs, a second entry for one ID) are carried along as the host gave them, and may
        come back in another spelling.
    */
    juce::String describeDifference (const ProcessorPicture& other, bool bytewise = true) const;

    /** Equal in everything a parameter or a slot operation reads. */
    bool sameMeaning (const ProcessorPicture& other) const { return describeDifference (other, false).isEmpty(); }
};

ProcessorPicture takePicture (KelvoAudioProcessor& processor);

/** Every parameter holds a finite normalised value within 0..1 and every stored baseline is finite. */
void checkSane (KelvoAudioProcessor& processor, const char* where);

/** A processor made the way hosts make it. */
std::unique_ptr<KelvoAudioProcessor> makeProcessor();

/** Puts a processor back into a state saved from it, as a host restores a session. */
void restoreState (KelvoAudioProcessor& processor, const juce::MemoryBlock& state);
} // namespace kelvo::fuzz
