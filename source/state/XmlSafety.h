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
    ones and numeric character references, no processing instruction once the root element has
    begun, and no element nested deeper than maxDepth. Skips comments, CDATA, the processing
    instructions before the root and quoted attribute values; unterminated constructs end the
    scan, leaving the verdict on them to the parser.
*/
bool isSafeXmlText (const char* text, size_t size, int maxDepth);

/** False when an element of the tree repeats an attribute name. Such a document is not
    well-formed XML, but the framework's reader takes it, and its trees then hold two values under
    one name, read by some code as the first and by other code as the last.
*/
bool hasUniqueAttributes (const juce::XmlElement& element);

/** AudioProcessor::getXmlFromBinary, refusing text that is not UTF-8, text that isSafeXmlText()
    refuses and elements that repeat an attribute; nullptr for anything that is not a well-formed
    blob.
*/
std::unique_ptr<juce::XmlElement> parseXmlBlob (const void* data, size_t size);

/** Decodes MemoryBlock::toBase64Encoding() text ("<size>.<characters>") into out. False, with out
    empty, unless the size prefix is a plain decimal number of at most maxBytes and the characters
    (white space aside) are exactly the ones that encode that many bytes. JUCE's own decoder trusts
    the prefix: a negative or huge one asks for an impossible allocation.
*/
bool decodeBase64Block (const juce::String& text, size_t maxBytes, juce::MemoryBlock& out);
} // namespace kelvo::state
