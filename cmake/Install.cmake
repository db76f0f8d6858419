# `cmake --install`: the program and its parts in the usual places under the prefix.
#   bin/tarvex-sim, bin/flight-report
#   lib/tarvex/      the gauge modules, the libraries they load, the player (Pelmora/pelmora): the
#                    simulator's folder, with Tarvex2010 linked to the voice bank and the simulator's
#                    program file (fsx.exe) in place, as the modules look for them
#   share/tarvex/    the voice bank (Tarvex2010/), the panel pictures (panels/), the scenarios, the
#                    recogniser's cockpit model (cockpit-model/)
#   share/doc/tarvex the README and docs
# tarvex-sim finds these relative to itself, so the installed tree may be moved as a whole.
set(TVX_INSTALL_LIB lib/tarvex)
set(TVX_INSTALL_DATA share/tarvex)

install(TARGETS tarvex-sim flight-report RUNTIME DESTINATION bin)
set_target_properties(tarvex-sim flight-report PROPERTIES INSTALL_RPATH "$ORIGIN/../${TVX_INSTALL_LIB}")
set(tvx_installed_libraries TarvexJ41 PelmoraJ41 tvxaudio tvx_speech tvx_platform)
install(TARGETS ${tvx_installed_libraries} LIBRARY DESTINATION ${TVX_INSTALL_LIB})
set_target_properties(${tvx_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS pelmora RUNTIME DESTINATION ${TVX_INSTALL_LIB}/Pelmora)

if(TARGET voicebank)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/Tarvex2010 DESTINATION ${TVX_INSTALL_DATA})
endif()
install(DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/panels DESTINATION ${TVX_INSTALL_DATA})
# The cockpit acoustic model: adapted means and variances, links to Debian's general model for the rest.
install(DIRECTORY ${CMAKE_BINARY_DIR}/cockpit-model DESTINATION ${TVX_INSTALL_DATA})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios DESTINATION ${TVX_INSTALL_DATA})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/tarvex)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/tarvex)

# The simulator's program file: installed, so a run from a prefix the user cannot write to still has
# it (the ground crew tells the simulator's generation by it).
file(WRITE ${CMAKE_BINARY_DIR}/install/fsx.exe "tarvex-sim: the simulator's program file\n")
install(FILES ${CMAKE_BINARY_DIR}/install/fsx.exe DESTINATION ${TVX_INSTALL_LIB})
install(CODE "
  set(lib \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TVX_INSTALL_LIB}\")
  file(REMOVE \"\${lib}/Tarvex2010\")
  file(CREATE_LINK ../../${TVX_INSTALL_DATA}/Tarvex2010 \"\${lib}/Tarvex2010\" SYMBOLIC)
  message(STATUS \"Linking: \${lib}/Tarvex2010\")")
