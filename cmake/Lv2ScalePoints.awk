# JUCE 7 writes the scale points of an LV2 enumeration as normalised values (0, 0.5, 1) while the
# parameter's lv2:minimum, lv2:maximum and lv2:default are plain (0, 2, 1), so hosts label a
# three-way choice wrongly. This rewrites each scale point into the plain range of its parameter.
/lv2:minimum/ { low = $2 + 0 }
/lv2:maximum/ { high = $2 + 0 }
/rdf:value/ {
    value = $2 + 0
    sub (/rdf:value [-+0-9.eE]+/, "rdf:value " (low + value * (high - low)))
}
{ print }
