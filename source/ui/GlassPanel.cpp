/*
 * Paints translucent rounded cards and blurs the shadows they use. drawGlassPanel clips to the
 * card's outline and then layers two shadows, the fill, a sheen, a shade and the border, in that
 * order. Each shadow is a rounded rectangle drawn into its own image, blurred by applyStackBlur
 * and kept in a process-wide map, so repainting a card of the same size and colour only copies an
 * image. The blur runs one pass along the rows and one along the columns, with divisors taken from
 * a table built on first use. The style functions only fill in the numbers that drawGlassPanel
 * reads.
 */
#include "ui/GlassPanel.h"

#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace
{
// The limit keeps the 32-bit product in stackBlurPass from overflowing. At radius 254 a fully
// white window sums to 255 * 65025 = 16581375, and times its multiplier 259 that is 4294576125,
// just below 2^32. At 255 the multiplier would be 512 and the product would no longer fit.
constexpr int maxBlurRadius = 254;

// Stack Blur divides the running sum by (radius + 1)^2 as a multiply and a shift: for each radius
// the shift is the largest that keeps the multiplier at or below 512, and the multiplier is
// 2^shift / (radius + 1)^2 rounded up. These are the values of the algorithm's published tables.
struct BlurTables
{
    // Both tables are indexed directly by radius, hence the extra entry for radius 0.
    std::array<juce::uint32, maxBlurRadius + 1> mul {};
    std::array<juce::uint32, maxBlurRadius + 1> shr {};

    // For radius 2 the divisor is 9 and the limit 9 * 512 = 4608. The largest power of two within
    // it is 4096, so the shift is 12 and the multiplier is 4096 / 9 rounded up, 456.
    BlurTables()
    {
        for (size_t r = 0; r <= maxBlurRadius; ++r)
        {
            const juce::uint64 divisor = (r + 1) * (r + 1);
            juce::uint32 shift = 0;

            // Testing shift + 1 stops the loop on the last shift that still fits.
            while ((juce::uint64 (1) << (shift + 1)) <= divisor * 512)
                ++shift;

            const juce::uint64 scaled = juce::uint64 (1) << shift;
            mul[r] = static_cast<juce::uint32> ((scaled + divisor - 1) / divisor);
            shr[r] = shift;
        }
    }
};

const BlurTables& blurTables()
{
    static const BlurTables tables;
    return tables;
}

/** One pass of Stack Blur over `count` lines of `length` pixels; `step` is the distance between
    neighbouring pixels of a line and `lineStep` between the starts of neighbouring lines. */
void stackBlurPass (juce::uint8* base, int count, int length, int step, int lineStep, juce::uint32 radius)
{
    const auto& tables = blurTables();
    const juce::uint32 mul = tables.mul[radius];
    const juce::uint32 shr = tables.shr[radius];
    const juce::uint32 div = radius * 2 + 1;
    const int last = length - 1;

    // A ring buffer holding the original pixels of the window around the current one. It is shared
    // by all lines because the two loops below refill every slot for each line.
    std::vector<std::array<juce::uint32, 4>> stack (div);

    for (int line = 0; line < count; ++line)
    {
        juce::uint8* lineStart = base + line * lineStep;
        // sum is the weighted total of the window. sumOut is the plain total of the centre and the
        // pixels before it, whose weights fall on the next step; sumIn is that of the pixels after
        // the centre, whose weights rise.
        std::array<juce::uint32, 4> sum {}, sumIn {}, sumOut {};

        // Before the line starts there are no pixels, so the first one stands in for the whole
        // leading half and the centre, with weights 1 to radius + 1.
        for (juce::uint32 i = 0; i <= radius; ++i)
        {
            for (size_t c = 0; c < 4; ++c)
            {
                const juce::uint32 v = lineStart[c];
                stack[i][c] = v;
                sum[c] += v * (i + 1);
                sumOut[c] += v;
            }
        }

        // The trailing half has weights radius down to 1, repeating the last pixel on lines
        // shorter than the radius. For radius 2 the weights are 1, 2, 3, 2, 1, which add up to 9,
        // the table's divisor.
        for (juce::uint32 i = 1; i <= radius; ++i)
        {
            const int index = juce::jmin (static_cast<int> (i), last);
            const juce::uint8* src = lineStart + index * step;

            for (size_t c = 0; c < 4; ++c)
            {
                const juce::uint32 v = src[c];
                stack[i + radius][c] = v;
                sum[c] += v * (radius + 1 - i);
                sumIn[c] += v;
            }
        }

        // sp is the slot of the window's centre and xp the furthest pixel read so far.
        juce::uint32 sp = radius;
        int xp = juce::jmin (static_cast<int> (radius), last);

        for (int x = 0; x < length; ++x)
        {
            juce::uint8* dst = lineStart + x * step;

            // Writing in place works because the window's original values sit in the stack and new
            // pixels are read ahead of x. Only the final step reads a pixel already written, and
            // its result is not used.
            for (size_t c = 0; c < 4; ++c)
                dst[c] = static_cast<juce::uint8> ((sum[c] * mul) >> shr);

            // Finds the oldest slot, radius places before the centre in the ring. With radius 2
            // and sp 2, 2 + 5 - 2 = 5 wraps to slot 0.
            juce::uint32 stackStart = sp + div - radius;
            if (stackStart >= div)
                stackStart -= div;

            auto& outgoing = stack[stackStart];

            // At the end of the line xp stays put, so the last pixel repeats beyond the edge.
            if (xp < last)
                ++xp;

            const juce::uint8* src = lineStart + xp * step;

            for (size_t c = 0; c < 4; ++c)
            {
                // The order matters: the outgoing value must leave sumOut before its slot is
                // overwritten, and the new pixel must be in sumIn before sumIn is added, so that
                // it enters with weight 1.
                sum[c] -= sumOut[c];
                sumOut[c] -= outgoing[c];
                outgoing[c] = src[c];
                sumIn[c] += outgoing[c];
                sum[c] += sumIn[c];
            }

            if (++sp >= div)
                sp = 0;

            // The pixel that becomes the centre changes sides: from now on its weight falls
            // instead of rising.
            const auto& incoming = stack[sp];

            for (size_t c = 0; c < 4; ++c)
            {
                sumOut[c] += incoming[c];
                sumIn[c] -= incoming[c];
            }
        }
    }
}

using ShadowKey = std::tuple<int, int, int, int, juce::uint32>;

std::map<ShadowKey, juce::Image>& shadowCache()
{
    static std::map<ShadowKey, juce::Image> cache;
    return cache;
}

// With lighten, keep scales the distance to white; otherwise it scales the channel itself. For a
// channel of 200 and a keep of 0.8064516 that gives 210 when lightening and 161 when darkening.
juce::Colour tint (juce::Colour accent, float keep, bool lighten, juce::uint8 alpha)
{
    // Channel results are truncated to integers.
    auto channel = [keep, lighten] (juce::uint8 c) {
        const float v = lighten ? 255.0f - (255.0f - c) * keep : c * keep;
        return static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, v));
    };
    return juce::Colour (channel (accent.getRed()), channel (accent.getGreen()), channel (accent.getBlue()), alpha);
}

juce::Colour rgbaFloat (float r, float gr, float b, float a)
{
    auto toByte = [] (float v) { return static_cast<juce::uint8> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, v) * 255.0f)); };
    return juce::Colour (toByte (r), toByte (gr), toByte (b), toByte (a));
}

void drawShadow (juce::Graphics& g, juce::Colour colour, int blur, float spread, float offsetY, float radius, juce::Rectangle<float> bounds)
{
    // Returning early also keeps invisible shadows out of the cache.
    if (colour.isTransparent())
        return;

    // The spread grows the shape on each side, and the minimum of 1 keeps the image from being
    // empty.
    const int w = juce::jmax (1, juce::roundToInt (bounds.getWidth() + 2.0f * spread));
    const int h = juce::jmax (1, juce::roundToInt (bounds.getHeight() + 2.0f * spread));
    // The blur reaches as many pixels outwards as its radius, so the margin must exceed it or the
    // soft edge would be cut off. A blur of 52 gets 110 pixels.
    const int margin = blur < 1 ? 6 : 2 * blur + 6;
    // Mirrors the lower clamp in applyStackBlur, so blurs of 2 and below share one image.
    const int blurKey = blur < 3 ? 2 : blur;

    // The key holds whatever changes the pixels. Position and offset are left out, so a moved card
    // reuses its shadow; the radius is kept in hundredths to make it an integer.
    const ShadowKey key { w, h, juce::roundToInt (radius * 100.0f), blurKey, colour.getARGB() };
    auto& cache = shadowCache();
    auto found = cache.find (key);

    if (found == cache.end())
    {
        juce::Image image (juce::Image::ARGB, w + 2 * margin, h + 2 * margin, true);
        {
            // The inner scope ends the graphics context, so drawing is complete before the blur
            // reads the pixels.
            juce::Graphics ig (image);
            ig.setColour (colour);
            ig.fillRoundedRectangle (juce::Rectangle<int> (margin, margin, w, h).toFloat(), radius);
        }
        applyStackBlur (image, blurKey);
        found = cache.emplace (key, image).first;
    }

    // The image serves as a mask filled with this colour, so the colour's alpha counts twice: once
    // in the mask and once in the fill. An alpha of 122 gives a peak of about 0.23, not 0.48.
    g.setColour (colour);
    g.drawImageAt (found->second,
                   juce::roundToInt (bounds.getX() - spread) - margin,
                   juce::roundToInt (bounds.getY() - spread + offsetY) - margin,
                   true);
}
} // namespace

void applyStackBlur (juce::Image& image, int radius)
{
    if (! image.isValid())
        return;

    // The passes assume four bytes per pixel. A conversion replaces the caller's image object
    // instead of changing the old pixels.
    if (image.getFormat() != juce::Image::ARGB)
        image = image.convertedToFormat (juce::Image::ARGB);

    const auto r = static_cast<juce::uint32> (juce::jlimit (2, maxBlurRadius, radius));
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // The first call treats rows as lines; the second swaps the counts and strides so that columns
    // are the lines.
    stackBlurPass (data.data, data.height, data.width, data.pixelStride, data.lineStride, r);
    stackBlurPass (data.data, data.width, data.height, data.lineStride, data.pixelStride, r);
}

size_t getGlassShadowCacheSize()
{
    return shadowCache().size();
}

GlassPanelStyle defaultGlassStyle()
{
    GlassPanelStyle s;
    s.shadow1Colour = juce::Colours::black.withAlpha (static_cast<juce::uint8> (122));
    s.shadow1Blur = 52;
    s.shadow1Spread = 8.0f;
    s.shadow1OffsetY = 16.0f;
    s.shadow2Colour = juce::Colours::black.withAlpha (static_cast<juce::uint8> (59));
    s.shadow2Blur = 32;
    s.shadow2Spread = 4.0f;
    s.shadow2OffsetY = 5.0f;
    s.fillTop = rgbaFloat (0.06f, 0.06f, 0.07f, 0.87f);
    s.fillBottom = rgbaFloat (0.01f, 0.01f, 0.02f, 0.82f);
    s.borderColour = rgbaFloat (1.0f, 1.0f, 1.0f, 0.2f);
    s.sheenColour = rgbaFloat (1.0f, 1.0f, 1.0f, 0.1f);
    s.shadeColour = juce::Colours::black.withAlpha (static_cast<juce::uint8> (61));
    s.cornerRadius = 18.0f;
    s.borderThickness = 1.0f;
    return s;
}

GlassPanelStyle tintedGlassStyle (juce::Colour accent)
{
    GlassPanelStyle s;
    s.shadow1Colour = juce::Colours::black.withAlpha (static_cast<juce::uint8> (76));
    s.shadow1Blur = 36;
    s.shadow1Spread = 5.0f;
    s.shadow1OffsetY = 10.0f;
    s.shadow2Colour = tint (accent, 0.8064516f, true, 36);
    s.shadow2Blur = 24;
    s.shadow2Spread = 2.0f;
    s.shadow2OffsetY = 2.0f;
    // The accent's own alpha is ignored. An accent channel of 100 becomes 121 at the top and 80 at
    // the bottom.
    s.fillTop = tint (accent, 0.862069f, true, 230);
    s.fillBottom = tint (accent, 0.8064516f, false, 214);
    s.borderColour = juce::Colours::white.withAlpha (static_cast<juce::uint8> (46));
    s.sheenColour = juce::Colours::white.withAlpha (static_cast<juce::uint8> (8));
    s.shadeColour = juce::Colours::black.withAlpha (static_cast<juce::uint8> (46));
    s.cornerRadius = 18.0f;
    s.borderThickness = 1.0f;
    return s;
}

void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const GlassPanelStyle& style)
{
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const float r = style.cornerRadius;

    juce::Graphics::ScopedSaveState saved (g);

    juce::Path outline;
    outline.addRoundedRectangle (bounds, r);
    // Cuts off whatever the shadows spread beyond the card, which leaves them visible only through
    // its translucent fill.
    g.reduceClipRegion (outline);

    drawShadow (g, style.shadow1Colour, style.shadow1Blur, style.shadow1Spread, style.shadow1OffsetY, r, bounds);
    drawShadow (g, style.shadow2Colour, style.shadow2Blur, style.shadow2Spread, style.shadow2OffsetY, r, bounds);

    g.setGradientFill (juce::ColourGradient (style.fillTop, x, y, style.fillBottom, x, y + h, false));
    g.fillRoundedRectangle (bounds, r);

    // The sheen and shade sit 1.5 units inside each edge, hence 3 in total; a tiny card gives 0
    // and skips both.
    const float iw = juce::jmax (w - 3.0f, 0.0f);
    const float ih = juce::jmax (h - 3.0f, 0.0f);

    const float sheenHeight = juce::jmin (ih, 0.46f * h);
    if (sheenHeight > 0.0f && iw > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (style.sheenColour, x, y + 1.5f, style.sheenColour.withAlpha (0.0f), x, y + 1.5f + sheenHeight, false));
        g.fillRect (juce::Rectangle<float> (x + 1.5f, y + 1.5f, iw, sheenHeight));
    }

    // Measured up from the inner bottom edge. For a height of 100 the shade is 52 high and starts
    // at y + 46.5, one unit above the end of the sheen at y + 47.5.
    const float shadeHeight = juce::jmin (ih, 0.52f * h);
    const float shadeTop = y + 1.5f + ih - shadeHeight;
    if (shadeHeight > 0.0f && iw > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (style.shadeColour.withAlpha (0.0f), x, shadeTop, style.shadeColour, x, shadeTop + shadeHeight, false));
        g.fillRect (juce::Rectangle<float> (x + 1.5f, shadeTop, iw, shadeHeight));
    }

    // A stroke is centred on its path, so the half-unit inset keeps a border of thickness 1 within
    // the bounds.
    g.setColour (style.borderColour);
    g.drawRoundedRectangle (juce::Rectangle<float> (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f)), r, style.borderThickness);
}
