# What a system install adds to the programs: the manual page, shell completions, AppStream
# metadata, the licence and the change log; and the two Debian packages built from it all with
# `cpack -G DEB`: `korvanta` (component cli: the command line, which links QtCore only) and
# `korvanta-window` (component window: the window's program and its desktop integration).
include(GNUInstallDirs)

# The manual page carries the project's version and is installed compressed, as Debian expects.
set(KORVANTA_MANUAL ${PROJECT_BINARY_DIR}/man/korvanta.1)
configure_file(${PROJECT_SOURCE_DIR}/packaging/man/korvanta.1 ${KORVANTA_MANUAL} @ONLY)
# Each package's documentation folder holds the change log, compressed the same way.
set(KORVANTA_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${KORVANTA_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${KORVANTA_MANUAL}.gz ${KORVANTA_CHANGELOG}.gz
    COMMAND gzip -9nfk ${KORVANTA_MANUAL} ${KORVANTA_CHANGELOG}
    DEPENDS ${KORVANTA_MANUAL} ${KORVANTA_CHANGELOG}
    COMMENT "Compressing the manual page and the change log" VERBATIM)
add_custom_target(korvanta_manual ALL DEPENDS ${KORVANTA_MANUAL}.gz ${KORVANTA_CHANGELOG}.gz)
install(FILES ${KORVANTA_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)

set(completions ${PROJECT_SOURCE_DIR}/packaging/completions)
install(FILES ${completions}/korvanta.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvanta
    COMPONENT cli)
install(FILES ${completions}/_korvanta DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
    COMPONENT cli)
install(FILES ${completions}/korvanta.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/local.korvanta.Korvanta.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
foreach(package korvanta korvanta-window)
    if(package STREQUAL "korvanta")
        set(component cli)
    else()
        set(component window)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    install(FILES ${KORVANTA_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanta)
set(CPACK_PACKAGE_VENDOR "The Korvanta developers")
set(CPACK_PACKAGE_CONTACT "The Korvanta developers <maintainers@korvanta.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends comes from the shared libraries each program links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The command line. Its Depends adds the PAM configuration that /etc/pam.d/korvanta includes.
# Description lines stay within 80 columns, as Debian's policy asks.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME korvanta)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "inventory of environment variables in plain-text files, with a keyring vault\n\
Korvanta lists the literal variable assignments in .env and shell start-up\n\
files with their risks (plaintext secrets, client-exposed secret names, files\n\
tracked by Git or readable by others, values shared with a secret) without\n\
ever showing a value. It keeps variables in the login keyring through the\n\
Secret Service, starts a program with one project's variables after PAM\n\
authentication, and records its activity in a private log.\n\
The korvanta command writes a table, JSON or SARIF and keeps a baseline of\n\
known findings. The window is in the korvanta-window package.")
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libpam-runtime")
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "git, bash-completion")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS korvanta-window)
# Files under /etc are configuration files: an upgrade keeps the administrator's changes.
set(conffiles ${PROJECT_BINARY_DIR}/packaging/conffiles)
file(WRITE ${conffiles} "/etc/pam.d/korvanta\n")
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${conffiles})

# The window, which `korvanta` opens when no command is given: the same release of the command
# line, and a running keyring for its vault.
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME korvanta-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "window of Korvanta, the inventory of environment variables\n\
The Qt window of Korvanta: the inventory of variable assignments in .env and\n\
shell start-up files with their risks, the keyring vault with a briefly\n\
revealed configuration value, launching a program with one project's\n\
variables, the activity log and the scan sources. Running korvanta without a\n\
command opens it. Includes the desktop entry, icon and AppStream metadata.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "korvanta (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS gnome-keyring)

# Checked when cpack runs (cmake/PackageChecks.cmake): a package must put the PAM service
# where PAM reads it and must not ship a sanitizer build.
set(CPACK_KORVANTA_PAM_DIRECTORY ${CMAKE_INSTALL_SYSCONFDIR}/pam.d)
set(CPACK_KORVANTA_SANITIZE ${KORVANTA_SANITIZE})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageChecks.cmake)
include(CPack)
