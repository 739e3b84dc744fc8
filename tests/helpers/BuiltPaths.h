#pragma once

/** Where the build put the programs and bundles the tests start or load. The paths live in one
    generated source file (BuiltPaths.cpp in the build folder), so the test sources themselves
    compile the same in every checkout and the compiler cache can reuse them.
*/
namespace kelvo::test::built
{
extern const char* const renderPath; // kelvo-render
extern const char* const galleryPath; // kelvo-gallery
extern const char* const benchPath; // kelvo-bench, empty when the benchmarks are not built
extern const char* const stateHelperPath; // kelvo-state-helper
extern const char* const editorHelperPath; // kelvo-editor-helper
extern const char* const vst3Binary; // the VST3 bundle's shared object
extern const char* const lv2Bundle; // the LV2 bundle's folder
extern const char* const standaloneBinary; // the standalone app
extern const char* const freshServerHostPath; // kelvo-fresh-server-host
extern const char* const sourceDir; // the repository
} // namespace kelvo::test::built
