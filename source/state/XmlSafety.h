#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Guards for reading XML and encoded blocks that come from outside: preset files, the host's
    saved state and slot blobs.

    JUCE's XML reader and the tree builder recurse once per element level, and the reader expands
    entities declared in a DTD recursively without limit, so a few bytes could exhaust the stack.
    Our documents never use a DTD or entities of their own: such text is refused before parsing.
*/
namespace kelvo::state
{
/** Deeper than any document of ours (sessions and presets are at most three levels deep). */
inline constexpr int maxXmlDepth = 32;

/** True when the text is safe to hand to JUCE's XML reader: no declaration other than comments
    and CDATA ("<!DOCTYPE", "<!ENTITY", ...), no entity reference other than the five predefined
    ones and numeric character references, and no element nested deeper than maxDepth. Skips
    comments, CDATA, processing instructions and quoted attribute values; unterminated constructs
    end the scan, leaving the verdict on them to the parser.
*/
bool isSafeXmlText (const char* text, size_t size, int maxDepth);

/** AudioProcessor::getXmlFromBinary, refusing text that isSafeXmlText() refuses; nullptr for
    anything that is not a well-formed blob.
*/
std::unique_ptr<juce::XmlElement> parseXmlBlob (const void* data, size_t size);

/** Decodes MemoryBlock::toBase64Encoding() text ("<size>.<characters>") into out. False, with out
    empty, unless the size prefix is a plain decimal number of at most maxBytes and the characters
    (white space aside) are exactly the ones that encode that many bytes. JUCE's own decoder trusts
    the prefix: a negative or huge one asks for an impossible allocation.
*/
bool decodeBase64Block (const juce::String& text, size_t maxBytes, juce::MemoryBlock& out);
} // namespace kelvo::state
