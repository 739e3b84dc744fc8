# JUCE 7 writes the maker's address as a bare "foaf:mbox <name@host>", which a Turtle reader resolves
# as a file inside the bundle. This makes it the mailto: URI that foaf:mbox expects.
/foaf:mbox <[^:>]*@[^>]*>/ { sub (/foaf:mbox </, "foaf:mbox <mailto:") }
{ print }
