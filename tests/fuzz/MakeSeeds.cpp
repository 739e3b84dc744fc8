// Writes the seed inputs the fuzz targets start from that only the plug-in itself can make:
// saved sessions, slot blobs and their XML, user presets and small audio files of every sample
// format the renderer reads. The text seeds (manifests, typed values) are plain files in the
// corpus; the factory presets are copied from resources/presets.
//
//   kelvo-fuzz-seeds <corpus folder>

#include "FuzzSupport.h"

#include "state/FactoryPresets.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace kelvo::fuzz;
namespace ids = kelvo::params::ids;

void write (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "kelvo-fuzz-seeds: cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }
}

void write (const juce::File& file, const juce::MemoryBlock& block) { write (file, block.getData(), block.getSize()); }
void write (const juce::File& file, const juce::String& text) { write (file, text.toRawUTF8(), text.getNumBytesAsUTF8()); }

/** The XML text behind a binary blob, which the targets wrap back into the header. */
juce::String xmlText (const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    return xml != nullptr ? xml->toString() : juce::String();
}

void set (KelvoAudioProcessor& processor, const char* id, float normalised)
{
    processor.getValueTreeState().getParameter (id)->setValueNotifyingHost (normalised);
}

void writeStates (const juce::File& corpus)
{
    auto processor = makeProcessor();
    const auto session = corpus.getChildFile ("session");
    const auto slotBlob = corpus.getChildFile ("slot-blob");
    const auto presetFile = corpus.getChildFile ("preset-file");

    juce::MemoryBlock fresh;
    processor->getStateInformation (fresh);
    write (session.getChildFile ("fresh.bin"), fresh);

    // A session with both slots edited, B active, bypass on, shortcuts off.
    set (*processor, ids::inGainDb, 0.8f);
    set (*processor, ids::inputHpf, 0.4f);
    set (*processor, ids::tube, 1.0f);
    processor->switchToB();
    set (*processor, ids::inputLpf, 0.3f);
    set (*processor, ids::mode, 1.0f);
    set (*processor, ids::safeLimiterMode, 1.0f);
    set (*processor, ids::bypassOn, 1.0f);
    processor->uiShortcutsEnabled.store (false);
    juce::MemoryBlock edited;
    processor->getStateInformation (edited);
    write (session.getChildFile ("edited-b-active.bin"), edited);
    write (session.getChildFile ("edited-b-active.xml"), xmlText (edited));

    // The bare parameter tree some hosts hand back, in both forms.
    const auto tree = processor->getValueTreeState().copyState();
    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), bare);
    write (session.getChildFile ("bare-parameters.bin"), bare);
    write (session.getChildFile ("bare-parameters.xml"), tree.createXml()->toString());

    for (int slot = 0; slot < 2; ++slot)
    {
        juce::MemoryBlock blob;
        processor->readSlotSnapshot (slot, blob);
        const auto name = juce::String (slot == 0 ? "slot-a" : "slot-b");
        write (slotBlob.getChildFile (name + ".bin"), blob);
        write (slotBlob.getChildFile (name + ".xml"), xmlText (blob));
    }

    // A user preset as the store writes it.
    const auto saved = presetFile.getChildFile ("user-saved.tav");
    saved.getParentDirectory().createDirectory();
    if (! processor->getPresetStore().writePresetFile (saved).wasOk())
    {
        std::fprintf (stderr, "kelvo-fuzz-seeds: cannot save a preset\n");
        std::exit (1);
    }
}

void writeAudio (const juce::File& folder, juce::AudioFormat& format, const juce::String& name, int channels, int bits, double rate)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, rate, static_cast<unsigned int> (channels), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            std::fprintf (stderr, "kelvo-fuzz-seeds: no %d-bit writer for %s\n", bits, name.toRawUTF8());
            std::exit (1);
        }
        juce::AudioBuffer<float> buffer (channels, 24);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.9f * std::sin (0.7f * static_cast<float> (i * (c + 1))));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    write (folder.getChildFile (name), bytes);
}

void writeAudioFiles (const juce::File& corpus)
{
    const auto folder = corpus.getChildFile ("audio-input");
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (const auto bits : { 8, 16, 24, 32 })
        writeAudio (folder, wav, "wav-" + juce::String (bits) + (bits == 32 ? "-float" : "") + "-stereo.wav", 2, bits, 48000.0);
    writeAudio (folder, wav, "wav-16-mono.wav", 1, 16, 44100.0);
    for (const auto bits : { 8, 16, 24 })
        writeAudio (folder, aiff, "aiff-" + juce::String (bits) + "-stereo.aiff", 2, bits, 48000.0);
    writeAudio (folder, aiff, "aiff-16-mono.aiff", 1, 16, 96000.0);

    // A header announcing far more sample data than follows it.
    juce::MemoryBlock truncated;
    folder.getChildFile ("wav-16-stereo.wav").loadFileAsData (truncated);
    truncated.setSize (truncated.getSize() - 20);
    write (folder.getChildFile ("wav-16-truncated.wav"), truncated);
    folder.getChildFile ("aiff-16-stereo.aiff").loadFileAsData (truncated);
    truncated.setSize (truncated.getSize() - 20);
    write (folder.getChildFile ("aiff-16-truncated.aiff"), truncated);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: kelvo-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    initialise();
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    writeStates (corpus);
    writeAudioFiles (corpus);
    return 0;
}
