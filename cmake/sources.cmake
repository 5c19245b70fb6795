# The game's sources and the hosts' shared parts, one list for every build
# of Korvo: the root's (the window, the headless host, the Windows edition)
# and the browser's (hosts/web). KORVO_ROOT is the top of the source tree.
#
# The game and the emulated PC: nothing but the standard library.
file(GLOB KORVO_GAME_SOURCES CONFIGURE_DEPENDS
  ${KORVO_ROOT}/core/*.cpp ${KORVO_ROOT}/screen/*.cpp ${KORVO_ROOT}/input/*.cpp ${KORVO_ROOT}/placement/*.cpp
  ${KORVO_ROOT}/battle/*.cpp ${KORVO_ROOT}/menu/*.cpp ${KORVO_ROOT}/platform/*.cpp
  ${KORVO_ROOT}/scores/*.cpp ${KORVO_ROOT}/link/*.cpp)
# The player's files through the system's own calls: each kind of system's
# file built only for it (the browser's file system is a POSIX one).
if(WIN32)
  list(FILTER KORVO_GAME_SOURCES EXCLUDE REGEX "/platform/files_posix\\.cpp$")
else()
  list(FILTER KORVO_GAME_SOURCES EXCLUDE REGEX "/platform/files_win32\\.cpp$")
endif()
# What the hosts share and compute without any window system: the picture
# scaler, the speaker synth, the key map, the choice of folders...
file(GLOB KORVO_HOSTKIT_SOURCES CONFIGURE_DEPENDS ${KORVO_ROOT}/hosts/common/*.cpp)
