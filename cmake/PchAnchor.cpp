// Nothing to compile: kelvo_pch exists to make the precompiled header the tests and tools share.
