# Fails when a file of the audio-thread folder includes anything but its own folder, the
# framework's signal modules and the standard library: no parameters, state, GUI or host code.
#   cmake -DDSP_DIR=source/processor/dsp -P CheckDspLayering.cmake
file (GLOB dsp_files "${DSP_DIR}/*.h" "${DSP_DIR}/*.cpp")
if (NOT dsp_files)
    message (FATAL_ERROR "no sources in ${DSP_DIR}")
endif()
set (failures "")
foreach (file ${dsp_files})
    file (STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach (line ${includes})
        string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" target "${line}")
        if (target MATCHES "^\"processor/dsp/[A-Za-z0-9_]+\\.h\"$"
            OR target MATCHES "^<juce_(core|audio_basics|dsp)/juce_(core|audio_basics|dsp)\\.h>$"
            OR target MATCHES "^<[a-z_]+>$"
            OR target MATCHES "^<(immintrin|x86intrin|emmintrin|xmmintrin|pmmintrin|smmintrin|arm_neon)\\.h>$")
            continue()
        endif()
        string (APPEND failures "\n  ${file}: ${line}")
    endforeach()
endforeach()
if (failures)
    message (FATAL_ERROR "the audio-thread folder reaches outside itself:${failures}")
endif()
list (LENGTH dsp_files count)
message (STATUS "${count} files of ${DSP_DIR} include only their own folder, the signal modules and the standard library")
