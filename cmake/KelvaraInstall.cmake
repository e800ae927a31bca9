# Installing Kelvara as a desktop program, and the Debian package of the same.
#
#   <prefix>/lib/.../kelvara/       the program folder: kelvara, kelvara-cli,
#                                   Languages/English.lng and German.lng,
#                                   Kelvara.chm, help/
#                                   (the programs find their files beside
#                                   themselves, through /proc/self/exe)
#   <prefix>/bin/kelvara, kelvara-cli   relative symbolic links into it
#   <prefix>/share/applications, icons/hicolor/scalable/apps, metainfo
#   <prefix>/share/man/man1/kelvara-cli.1.gz, share/doc/kelvara/html (the help)
#
# The desktop entry, icon and AppStream file come with the desktop program.
include(GNUInstallDirs)

set(KELVARA_APP_ID example.orvenix.Kelvara)
set(KELVARA_INSTALL_PROGRAMDIR "${CMAKE_INSTALL_LIBDIR}/kelvara"
    CACHE STRING "Folder of the programs with their languages and help, below the prefix")

set(program_dir ${KELVARA_INSTALL_PROGRAMDIR})
if(IS_ABSOLUTE "${program_dir}")
  set(full_program_dir ${program_dir})
else()
  set(full_program_dir ${CMAKE_INSTALL_PREFIX}/${program_dir})
endif()
file(RELATIVE_PATH bin_to_programs ${CMAKE_INSTALL_FULL_BINDIR} ${full_program_dir})

set(programs kelvara-cli)
if(TARGET kelvara)
  list(PREPEND programs kelvara)
endif()

set(link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${link_dir})
foreach(program IN LISTS programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${program_dir})
  file(CREATE_LINK ${bin_to_programs}/${program} ${link_dir}/${program} SYMBOLIC)
  install(FILES ${link_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/shell/Languages/English.lng
              ${CMAKE_SOURCE_DIR}/shell/Languages/German.lng DESTINATION ${program_dir}/Languages)
if(KELVARA_HELP_FILE)
  install(FILES ${KELVARA_HELP_FILE} DESTINATION ${program_dir})
endif()
install(FILES ${KELVARA_HELP_PAGES} DESTINATION ${program_dir}/help)
install(FILES ${KELVARA_HELP_PAGES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelvara/html)

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
if(TARGET kelvara)
  install(FILES ${packaging}/${KELVARA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${packaging}/${KELVARA_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${packaging}/${KELVARA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The manual page, compressed as Debian keeps them.
find_program(KELVARA_GZIP gzip)
if(KELVARA_GZIP)
  set(man_page ${CMAKE_BINARY_DIR}/man/kelvara-cli.1.gz)
  add_custom_command(
    OUTPUT ${man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${KELVARA_GZIP} -9 -n -c ${packaging}/kelvara-cli.1 > ${man_page}
    DEPENDS ${packaging}/kelvara-cli.1
    COMMENT "Compressing the manual page kelvara-cli.1")
  add_custom_target(kelvara_man_page ALL DEPENDS ${man_page})
else()
  set(man_page ${packaging}/kelvara-cli.1)
endif()
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB in the build folder: kelvara_<version>_<arch>.deb for /usr.
set(CPACK_PACKAGE_NAME kelvara)
set(CPACK_PACKAGE_VENDOR "Orvenix")
set(CPACK_PACKAGE_CONTACT "Orvenix <support@orvenix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "recover the files of an accidentally formatted NTFS volume")
set(CPACK_PACKAGE_DESCRIPTION
    "Kelvara reads an NTFS volume that was formatted by accident (never writing to it),
finds the file records that survived the format, rebuilds the folder tree,
lists each folder's files and copies the chosen ones to another disk. It
comes as a desktop program, kelvara, and a command-line program,
kelvara-cli, and also reads image files made with ddrescue.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.orvenix.example/")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The run-time libraries (Qt 6, GLib) from what the programs are linked with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "shared-mime-info")
# Fonts for names in any script (CJK included) that the desktop may lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-core, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gddrescue, ntfs-3g")
include(CPack)

# The installed layout, checked in a staging folder (tests/install).
if(KELVARA_BUILD_TESTS)
  if(KELVARA_HELP_FILE)
    set(help_built 1)
  else()
    set(help_built 0)
  endif()
  add_test(NAME InstallTest.StagedInstall
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} ${KELVARA_APP_ID} ${help_built} ${programs})
endif()
