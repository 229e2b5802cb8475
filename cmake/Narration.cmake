# The program's narrations: each text of resources/narration/ is spoken by Open JTalk with the voice in
# resources/voice/ into wave/narr_N.wav beside the program (and /usr/share/vigix/wave/ when installed). The
# synthesiser is needed to build, never to run. The build fails when a word of a text has no reading, or when a
# narration is too long to end before its page's first flash or prompt (vigix-narration; docs/sound.md).
include(GNUInstallDirs)

find_program(VIGIX_OPEN_JTALK open_jtalk)
find_path(VIGIX_JTALK_DICTIONARY sys.dic PATHS /var/lib/mecab/dic/open-jtalk/naist-jdic NO_DEFAULT_PATH)
if(NOT VIGIX_OPEN_JTALK OR NOT VIGIX_JTALK_DICTIONARY)
    message(FATAL_ERROR "Open JTalk and its dictionary build the narrations: apt-get install open-jtalk "
                        "open-jtalk-mecab-naist-jdic (scripts/install-deps)")
endif()

set(VIGIX_VOICE ${PROJECT_SOURCE_DIR}/resources/voice/tohoku-f01-happy.htsvoice)
set(VIGIX_NARRATION_NUMBERS 1 2 3 4 5 6 8 9 10 11 12)

# Beside the program, where it looks in the build folder.
set(wave_folder ${CMAKE_CURRENT_BINARY_DIR}/wave)
set(work_folder ${CMAKE_CURRENT_BINARY_DIR}/narration)
file(MAKE_DIRECTORY ${wave_folder} ${work_folder})
set(narrations)
foreach(number IN LISTS VIGIX_NARRATION_NUMBERS)
    set(text ${PROJECT_SOURCE_DIR}/resources/narration/narr_${number}.txt)
    set(spoken ${work_folder}/narr_${number}.jtalk.wav)
    set(trace ${work_folder}/narr_${number}.trace)
    set(wave ${wave_folder}/narr_${number}.wav)
    add_custom_command(OUTPUT ${wave}
        COMMAND ${VIGIX_OPEN_JTALK} -x ${VIGIX_JTALK_DICTIONARY} -m ${VIGIX_VOICE} -ow ${spoken} -ot ${trace} ${text}
        COMMAND vigix-narration prepare ${number} ${spoken} ${trace} ${wave}
        DEPENDS ${text} ${VIGIX_VOICE} vigix-narration
        COMMENT "Speaking narration ${number}"
        VERBATIM)
    list(APPEND narrations ${wave})
endforeach()
# Every narration against its page's time, from the headers of the files the program will play.
set(checked ${work_folder}/checked)
add_custom_command(OUTPUT ${checked}
    COMMAND vigix-narration check ${narrations}
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS ${narrations} vigix-narration
    COMMENT "Checking that every narration ends before its page's first flash and prompt"
    VERBATIM)
add_custom_target(vigix_narrations ALL DEPENDS ${checked})
add_dependencies(vigix vigix_narrations)

install(FILES ${narrations} DESTINATION ${CMAKE_INSTALL_DATADIR}/vigix/wave)
