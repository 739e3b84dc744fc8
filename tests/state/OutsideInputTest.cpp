// The guards every outside document and encoded block passes before JUCE's readers see it.

#include "state/XmlSafety.h"

#include <gtest/gtest.h>

namespace
{
using namespace kelvo::state;

// Runs the check with the depth limit the library ships unless a caller passes another one.
bool isSafe (const juce::String& text, int maxDepth = maxXmlDepth)
{
    // The copy needs a name of its own: the check receives a raw pointer and a byte count, so the
    // bytes have to live until it returns.
    const auto utf8 = text.toStdString();
    return isSafeXmlText (utf8.data(), utf8.size(), maxDepth);
}

TEST (OutsideXml, RefusesDeclarationsForeignEntitiesAndDeepNesting)
{
    // The root is a level too, so nested (n) opens n + 1 elements. nested (maxXmlDepth - 1) lands
    // exactly on the limit and passes, while nested (maxXmlDepth) is one level over.
    const auto nested = [] (int depth) { return "<KelvoParams>" + juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth) + "</KelvoParams>"; };
    struct Case
    {
        const char* name;
        juce::String text;
        bool safe;
    };
    // The largest reference accepted here, 1114111, is 0x10FFFF, the last Unicode code point; ten
    // digits are refused even though their value is just 1. In the final case a counter that
    // simply subtracted would fall to 1 - 1000 = -999, and the 1000 opening tags would bring it
    // back to only 1, so surplus closing tags must not buy extra depth.
    const Case cases[] = {
        { "a preset", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KelvoParams><PARAM id=\"inGainDb\" value=\"-3.5\"/></KelvoParams>", true },
        { "predefined entities", "<KelvoParams a=\"&quot;&apos;&lt;&gt;\">&amp;&AMP;</KelvoParams>", true },
        { "numeric references", "<KelvoParams a=\"&#65;\">&#x41;&#X42;&#1114111;</KelvoParams>", true },
        { "comment and CDATA hide markup", "<KelvoParams><!-- <!DOCTYPE x> &bad; --><![CDATA[<!ENTITY & >]]></KelvoParams>", true },
        { "nested to the limit", nested (maxXmlDepth - 1), true },
        { "entity expansion bomb", "<!DOCTYPE x [<!ENTITY a \"&&a;\">]><KelvoParams>&a;</KelvoParams>", false },
        { "any DOCTYPE", "<!DOCTYPE KelvoParams><KelvoParams/>", false },
        { "a declaration in the body", "<KelvoParams><!ELEMENT a ANY></KelvoParams>", false },
        { "custom entity in text", "<KelvoParams>&a;</KelvoParams>", false },
        { "custom entity in an attribute", "<KelvoParams v=\"&a;\"/>", false },
        { "bare ampersand", "<KelvoParams>R&B</KelvoParams>", false },
        { "unterminated reference", "<KelvoParams>&#123</KelvoParams>", false },
        { "overlong numeric reference", "<KelvoParams>&#0000000001;</KelvoParams>", false },
        { "nested past the limit", nested (maxXmlDepth), false },
        { "declaration and instruction before the root", "<?xml version=\"1.0\"?><?app x?><KelvoParams/>", true },
        { "instruction inside the root", "<KelvoParams><?app x?>text</KelvoParams>", false },
        { "instruction inside a tag", "<KelvoParams><PARAM id=\"clara\"/<?xml version=\"1.0\"?>>x</KelvoParams>", false },
        { "instruction after an element", "<KelvoParams><PARAM id=\"warm\"/><?xml version=\"1.0\"?>", false },
        { "closing tags before deep nesting", "<KelvoParams>" + juce::String::repeatedString ("</b>", 1000) + juce::String::repeatedString ("<a>", 1000), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSafe (c.text), c.safe) << c.name;
}

TEST (OutsideBase64, DecodesOnlyWhatTheWriterWrites)
{
    juce::MemoryBlock original;
    // Each pass appends the low byte of i on a little-endian machine, giving the bytes 0 to 60. As
    // 61 is not a multiple of three, the last group of characters is only partly used.
    for (int i = 0; i < 61; ++i)
        original.append (&i, 1);
    // JUCE writes the byte count, a dot and then six bits per character, which is not standard
    // Base64. Here that is "61." and 82 characters for 488 bits.
    const auto encoded = original.toBase64Encoding();

    juce::MemoryBlock decoded;
    ASSERT_TRUE (decodeBase64Block (encoded, 61, decoded));
    EXPECT_EQ (decoded, original);
    // An empty block is written as "0." and counts as a success, so callers must tell an empty
    // result from a refusal by the return value.
    ASSERT_TRUE (decodeBase64Block (juce::MemoryBlock().toBase64Encoding(), 61, decoded));
    EXPECT_TRUE (decoded.isEmpty());
    ASSERT_TRUE (decodeBase64Block (" " + encoded.replace (".", ".\n  "), 61, decoded)) << "white space is ignored";
    EXPECT_EQ (decoded, original);

    // The count and the characters have to agree: four bytes are 32 bits and need six characters,
    // so five and seven are both refused.
    const char* const refused[] = {
        "-1.", // the prefix JUCE's decoder turns into the largest possible allocation
        "99999999999999999999.AAAA",
        "4294967295.",
        "+4.AAAAAA",
        "4 2.AAAAAA",
        ".AAAA",
        "4",
        "",
        "4.AAAAA", // too few characters for four bytes
        "4.AAAAAAA", // too many
        "4.AAA*AA", // not in the alphabet
    };
    for (const auto* text : refused)
    {
        // Starting from a filled block shows that a refusal also empties the output, leaving no
        // bytes of an earlier decode behind.
        decoded = original;
        EXPECT_FALSE (decodeBase64Block (text, 61, decoded)) << text;
        EXPECT_TRUE (decoded.isEmpty()) << text;
    }
    // The limit is inclusive: the same 61 bytes passed above with a limit of 61.
    EXPECT_FALSE (decodeBase64Block (encoded, 60, decoded)) << "larger than allowed";
}
} // namespace
