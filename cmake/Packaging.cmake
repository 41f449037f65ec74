# SPDX-License-Identifier: MIT
# The Debian package, made by CPack: scripts/package configures a clean build with
# -DCMAKE_INSTALL_PREFIX=/usr -DPACETUNE_DEBIAN_PACKAGE=ON and runs cpack -G DEB in it.

if(PACETUNE_DEBIAN_PACKAGE)
    # Debian carries the licence in its machine-readable copyright file, and wants both
    # changelogs compressed with no timestamp in them, so that the package is reproducible:
    # its own as changelog.Debian.gz and upstream's (CHANGELOG) as changelog.gz.
    set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
    set(changelogs)
    foreach(pair "${debian_dir}/changelog|changelog.Debian.gz"
                 "${PROJECT_SOURCE_DIR}/CHANGELOG|changelog.gz")
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 source)
        list(GET pair 1 name)
        set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name})
        add_custom_command(OUTPUT ${compressed}
            COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${source} ${compressed}
            DEPENDS ${source}
            COMMENT "Compressing ${name}"
            VERBATIM)
        list(APPEND changelogs ${compressed})
    endforeach()
    add_custom_target(pacetune_debian_changelog ALL DEPENDS ${changelogs})
    install(FILES ${debian_dir}/copyright ${changelogs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pacetune)
set(CPACK_PACKAGE_VENDOR "Orbelle Software")
set(CPACK_PACKAGE_CONTACT "Orbelle Technical Support <support@orbelle.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tuner for the MTU and TCP receive window of a connection")
# The lines of the long description as Debian shows them, each under 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Linkpace 2000 speeds up an Internet connection by tuning two settings of"
    "the TCP/IP stack: the maximum transmission unit (MTU) and the TCP receive"
    "window (RWIN). The user types the two numbers into the main window and"
    "saves them, or resets them to the system's defaults; while the MTU is"
    "typed, it proposes an RWIN of (MTU - 40) x 4."
    ""
    "On Linux the settings go into a registry hive file that stands in for the"
    "Windows registry. The package also holds pacetune-reg, which reads and"
    "changes that file with the commands of reg.exe.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from what the programs are linked against; Qt's platform and image
# plugins are in libqt6gui6, which that list holds already.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the windows were laid out with: without them the texts do not fit their places, so
# the package depends on them (and carries no copy). The libraries from shlibdeps are added to
# this list. xdg-open, for a click on a banner, is only recommended.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
