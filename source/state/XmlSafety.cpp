#include "state/XmlSafety.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string_view>

namespace kelvo::state
{
bool isNestingWithin (const char* text, size_t size, int maxDepth)
{
    const std::string_view xml (text, size);
    int depth = 0;
    size_t i = 0;

    auto skipPast = [&] (std::string_view terminator) {
        const auto end = xml.find (terminator, i);
        i = end == std::string_view::npos ? xml.size() : end + terminator.size();
    };

    while ((i = xml.find ('<', i)) != std::string_view::npos)
    {
        const auto rest = xml.substr (i);
        if (rest.substr (0, 4) == "<!--")
            skipPast ("-->");
        else if (rest.substr (0, 9) == "<![CDATA[")
            skipPast ("]]>");
        else if (rest.substr (0, 2) == "<?" || rest.substr (0, 2) == "<!")
            skipPast (">");
        else if (rest.substr (0, 2) == "</")
        {
            --depth;
            skipPast (">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            char quote = 0;
            size_t j = i + 1;
            for (; j < xml.size(); ++j)
            {
                const auto c = xml[j];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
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
    if (! isNestingWithin (static_cast<const char*> (data) + headerBytes, textLength, maxXmlDepth))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (data, static_cast<int> (size));
}
} // namespace kelvo::state
