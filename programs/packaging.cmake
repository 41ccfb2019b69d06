# The programs as a Debian system keeps them: their manual pages and the
# AppStream metainfo (installed by cmake --install as well), and the Debian
# package that `cpack -G DEB` makes from a build folder, with its copyright,
# changelog and lintian overrides.
#
# The programs carry the song appended after linking and are never stripped
# (see programs/desktop/CMakeLists.txt); the package strips only modimage, the
# one program installed with install(TARGETS), which has nothing appended.

# This version's release, moved on with the version in project(): the date
# on the manual pages, in the metainfo and in the package's changelog.
set(INTRO_RELEASE_DATE 2027-01-04)
set(INTRO_RELEASE_TIME "Mon, 04 Jan 2027 12:00:00 +0000")
set(INTRO_PACKAGE ${INTRO_PROGRAM})
set(INTRO_APPSTREAM_ID org.vantorel.intro)
set(INTRO_HOMEPAGE "https://example.org/vantorel-intro" CACHE STRING
    "Where the project is published; the metainfo's screenshot is INTRO_HOMEPAGE/show.png")
set(INTRO_PACKAGE_MAINTAINER "Vantorel <vantorel@example.org>" CACHE STRING
    "The Debian package's maintainer, as NAME <ADDRESS>")

find_program(INTRO_GZIP gzip REQUIRED)
set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# Compresses source into source.gz as Debian wants it: -9, with no name or
# time stamp inside, so that the same file always gives the same bytes.
function(intro_gzip source out)
  add_custom_command(OUTPUT ${source}.gz
    COMMAND ${INTRO_GZIP} -9nfk ${source}
    DEPENDS ${source}
    VERBATIM)
  set(${out} ${source}.gz PARENT_SCOPE)
endfunction()

# Manual pages: the show's in section 6 (games), the tools' in section 1.
set(INTRO_MAN_DATE ${INTRO_RELEASE_DATE})
set(man_pages modimage.1)
if(TARGET intro)
  list(APPEND man_pages ${INTRO_PROGRAM}.6)
endif()
list(APPEND man_pages ${INTRO_CAPTURE_PROGRAM}.1)
set(man_files)
foreach(page ${man_pages})
  configure_file(${CMAKE_SOURCE_DIR}/programs/man/${page}.in ${packaging_dir}/man/${page} @ONLY)
  intro_gzip(${packaging_dir}/man/${page} compressed)
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND man_files ${compressed})
endforeach()
# The uncompressed pages, for the tests that render them.
set(INTRO_MAN_DIR ${packaging_dir}/man CACHE INTERNAL "Folder of the configured manual pages")

# What software centres list: /usr/share/metainfo/ID.metainfo.xml.
if(TARGET intro)
  set(metainfo ${packaging_dir}/${INTRO_APPSTREAM_ID}.metainfo.xml)
  configure_file(${CMAKE_SOURCE_DIR}/programs/desktop/vantorel-intro.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# What only the Debian package holds, in the component "deb" that
# cmake --install leaves out.
configure_file(${CMAKE_SOURCE_DIR}/programs/desktop/changelog.in ${packaging_dir}/changelog @ONLY)
intro_gzip(${packaging_dir}/changelog changelog)
configure_file(${CMAKE_SOURCE_DIR}/programs/desktop/lintian-overrides.in ${packaging_dir}/overrides/${INTRO_PACKAGE} @ONLY)
add_custom_target(intro_packaging_files ALL DEPENDS ${man_files} ${changelog})
install(FILES ${CMAKE_SOURCE_DIR}/programs/desktop/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${INTRO_PACKAGE} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${packaging_dir}/overrides/${INTRO_PACKAGE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT deb EXCLUDE_FROM_ALL)

# cpack -G DEB: one package of everything cmake --install installs, and the
# component above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${INTRO_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vantorel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
                                 "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC demo intro of the early 1990s, with its tracker song")
# CPack writes the summary as the first line of the Description field and
# this text as its extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A careful rebuild of a short show of moving pictures and music from the PC
demo scene: a glowing red sky and its mirror image, streaming stars, a logo
drawn in thin lines that builds itself and tumbles in space, two lines of
scrolling text, and a four-channel tracker song played by the program's own
player and mixer. It runs in a window at the VGA's 70.086 Hz.
.
The package also holds vantorel-intro-capture, which runs the same show on a
virtual clock and records its pictures, sound or a video, and modimage, which
converts ProTracker modules into the show's song image and plays them
offline.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${INTRO_PACKAGE_MAINTAINER})
# The show is a demo, not a game: its binary belongs in /usr/bin, not in
# /usr/games, though its manual page is in section 6 with the games and the
# screen savers.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${INTRO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The capture program's --video hands the pictures and sound to ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
include(CPack)
