#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Guards for reading XML that comes from outside: preset files and the host's saved state.
    JUCE's XML reader and the tree builder recurse once per element level, so a small document of
    deeply nested elements could exhaust the stack; such text is refused before it is parsed.
*/
namespace kelvo::state
{
/** Deeper than any document of ours (sessions and presets are at most three levels deep). */
inline constexpr int maxXmlDepth = 32;

/** True when no element in the text lies deeper than maxDepth. Skips comments, CDATA,
    declarations and quoted attribute values; unterminated constructs end the scan, leaving the
    verdict on them to the parser.
*/
bool isNestingWithin (const char* text, size_t size, int maxDepth);

/** AudioProcessor::getXmlFromBinary, refusing text nested deeper than maxXmlDepth; nullptr for
    anything that is not a well-formed blob.
*/
std::unique_ptr<juce::XmlElement> parseXmlBlob (const void* data, size_t size);
} // namespace kelvo::state
