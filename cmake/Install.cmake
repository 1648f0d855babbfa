# cmake --install lays out the same tree the build has: the executable in bin/, finding the
# llama.cpp and ggml libraries (and ggml's CPU back ends, loaded from that folder at run
# time) in lib/murvel/ through its RUNPATH $ORIGIN/../lib/murvel. QML, fonts and symbol
# icons are compiled into the executable; their licences go with the documentation.
include(GNUInstallDirs)

install(TARGETS murvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The RUNPATH names lib/murvel beside bin/, whatever the distribution's library folder is.
file(GLOB murvel_private_libs ${MURVEL_PRIVATE_LIBDIR}/*.so*)
install(FILES ${murvel_private_libs} DESTINATION lib/murvel)

install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/app.murvel.Murvel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The launcher shows the tray's waveform symbol.
install(FILES ${CMAKE_SOURCE_DIR}/resources/Icons/audio-waveform.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME app.murvel.Murvel.svg)

install(FILES
  ${CMAKE_SOURCE_DIR}/resources/Fonts/BricolageGrotesque-OFL.txt
  ${CMAKE_SOURCE_DIR}/resources/Fonts/JetBrainsMono-Apache-2.0.txt
  ${CMAKE_SOURCE_DIR}/resources/Fonts/JetBrainsMono-copyright.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/fonts)
install(FILES ${CMAKE_SOURCE_DIR}/resources/Icons/LICENSE.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/icons)
