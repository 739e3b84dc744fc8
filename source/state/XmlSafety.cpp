#include "state/XmlSafety.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

namespace kelvo::state
{
namespace
{
    bool startsWithIgnoringCase (std::string_view text, std::string_view prefix)
    {
        if (text.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (text[i])) != static_cast<juce::juce_wchar> (prefix[i]))
                return false;
        return true;
    }

    /** Length of the entity reference at the start of text ("&amp;", "&#65;", "&#x41;"), or 0
        when it is not one we accept.
    */
    size_t acceptedEntityLength (std::string_view text)
    {
        for (const std::string_view name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWithIgnoringCase (text, name))
                return name.size();

        if (text.substr (0, 2) != "&#")
            return 0;

        const auto isHex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
        const size_t firstDigit = isHex ? 3 : 2;
        size_t i = firstDigit;
        // Eight digits reach beyond the largest code point already.
        while (i < text.size() && i - firstDigit < 8 && (isHex ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (text[i])) >= 0 : juce::CharacterFunctions::isDigit (text[i])))
            ++i;
        return i > firstDigit && i < text.size() && text[i] == ';' ? i + 1 : 0;
    }
} // namespace

bool isSafeXmlText (const char* text, size_t size, int maxDepth)
{
    const std::string_view xml (text, size);
    int depth = 0;
    bool rootStarted = false;
    size_t i = 0;

    auto skipPast = [&] (std::string_view terminator) {
        const auto end = xml.find (terminator, i);
        i = end == std::string_view::npos ? xml.size() : end + terminator.size();
    };

    while (i < xml.size())
    {
        const auto c = xml[i];
        if (c == '&')
        {
            const auto length = acceptedEntityLength (xml.substr (i));
            if (length == 0)
                return false;
            i += length;
            continue;
        }
        if (c != '<')
        {
            ++i;
            continue;
        }

        const auto rest = xml.substr (i);
        if (rest.substr (0, 4) == "<!--")
            skipPast ("-->");
        else if (rest.substr (0, 9) == "<![CDATA[")
            skipPast ("]]>");
        else if (rest.substr (0, 2) == "<!")
            return false;
        else if (rest.substr (0, 2) == "<?")
        {
            // Only before the root, where the declaration goes: inside an element, one followed
            // by text sends the framework's reader round the same spot for ever.
            if (rootStarted)
                return false;
            skipPast ("?>");
        }
        else if (rest.substr (0, 2) == "</")
        {
            // The reader ends the current element at any closing tag; outside the root it stops.
            depth = std::max (0, depth - 1);
            skipPast (">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values, checking the
            // entities inside them too.
            char quote = 0;
            size_t j = i + 1;
            for (; j < xml.size(); ++j)
            {
                const auto d = xml[j];
                if (d == '&')
                {
                    const auto length = acceptedEntityLength (xml.substr (j));
                    if (length == 0)
                        return false;
                    j += length - 1;
                }
                else if (quote != 0)
                    quote = d == quote ? 0 : quote;
                else if (d == '"' || d == '\'')
                    quote = d;
                else if (d == '>')
                    break;
            }
            // No processing instruction anywhere once the root has begun, inside a tag included.
            if (! rootStarted && xml.find ("<?", i) != std::string_view::npos)
                return false;
            rootStarted = true;
            if (j >= xml.size())
                return true;
            if (xml[j - 1] != '/' && ++depth > maxDepth)
                return false;
            i = j + 1;
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseXmlBlob (const void* data, size_t size)
{
    // The layout copyXmlToBinary writes: a magic number, the text length, the UTF-8 text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    constexpr size_t headerBytes = 8;
    if (data == nullptr || size <= headerBytes || size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return nullptr;
    if (juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto textLength = std::min (static_cast<size_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4)), size - headerBytes);
    const auto* text = static_cast<const char*> (data) + headerBytes;
    // The framework's string reads a multi-byte sequence whole, past the end of the text when the
    // sequence is cut off: only valid UTF-8 may reach it.
    if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (textLength)))
        return nullptr;
    if (! isSafeXmlText (text, textLength, maxXmlDepth))
        return nullptr;

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, static_cast<int> (size));
    if (xml == nullptr || ! hasUniqueAttributes (*xml))
        return nullptr;
    return xml;
}

bool hasUniqueAttributes (const juce::XmlElement& element)
{
    // Recursion is bounded: callers check the nesting depth before parsing.
    const auto count = element.getNumAttributes();
    for (int i = 1; i < count; ++i)
        for (int k = 0; k < i; ++k)
            if (element.getAttributeName (i) == element.getAttributeName (k))
                return false;

    for (const auto* child : element.getChildIterator())
        if (! hasUniqueAttributes (*child))
            return false;
    return true;
}

bool decodeBase64Block (const juce::String& text, size_t maxBytes, juce::MemoryBlock& out)
{
    out.reset();
    const auto dot = text.indexOfChar ('.');
    const auto prefix = text.substring (0, dot).trim();
    // Ten digits hold any size we accept; more could overflow the parse.
    if (dot <= 0 || prefix.isEmpty() || prefix.length() > 10 || ! prefix.containsOnly ("0123456789"))
        return false;

    const auto numBytes = static_cast<juce::uint64> (prefix.getLargeIntValue());
    if (numBytes > maxBytes)
        return false;

    // JUCE's alphabet, in the order of the six-bit values: ".", "A"-"Z", "a"-"z", "0"-"9", "+".
    auto valueOf = [] (juce::juce_wchar c) -> int {
        if (c == '.')
            return 0;
        if (c >= 'A' && c <= 'Z')
            return 1 + static_cast<int> (c - 'A');
        if (c >= 'a' && c <= 'z')
            return 27 + static_cast<int> (c - 'a');
        if (c >= '0' && c <= '9')
            return 53 + static_cast<int> (c - '0');
        if (c == '+')
            return 63;
        return -1;
    };

    const auto expectedChars = (numBytes * 8 + 5) / 6;
    juce::MemoryBlock decoded (static_cast<size_t> (numBytes), true);
    auto* bytes = static_cast<juce::uint8*> (decoded.getData());
    juce::uint64 bitPosition = 0;

    for (auto p = text.getCharPointer() + dot + 1; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isWhitespace (c))
            continue;
        const auto value = valueOf (c);
        if (value < 0 || bitPosition >= expectedChars * 6)
            return false;

        // Six bits, lowest first, as MemoryBlock::setBitRange stores them.
        for (int bit = 0; bit < 6; ++bit, ++bitPosition)
        {
            const auto byteIndex = static_cast<size_t> (bitPosition >> 3);
            if (byteIndex < numBytes && ((value >> bit) & 1) != 0)
                bytes[byteIndex] = static_cast<juce::uint8> (bytes[byteIndex] | (1u << (bitPosition & 7)));
        }
    }

    if (bitPosition != expectedChars * 6)
        return false;
    out = std::move (decoded);
    return true;
}
} // namespace kelvo::state
