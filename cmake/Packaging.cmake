# What a system install adds to the program: the manual page, shell completions, AppStream
# metadata and the licence; and the Debian package built from it all with `cpack -G DEB`.
include(GNUInstallDirs)

# The manual page carries the project's version and is installed compressed, as Debian expects.
set(KORVANTA_MANUAL ${PROJECT_BINARY_DIR}/man/korvanta.1)
configure_file(${PROJECT_SOURCE_DIR}/packaging/man/korvanta.1 ${KORVANTA_MANUAL} @ONLY)
add_custom_command(OUTPUT ${KORVANTA_MANUAL}.gz
    COMMAND gzip -9nfk ${KORVANTA_MANUAL}
    DEPENDS ${KORVANTA_MANUAL}
    COMMENT "Compressing the manual page" VERBATIM)
add_custom_target(korvanta_manual ALL DEPENDS ${KORVANTA_MANUAL}.gz)
install(FILES ${KORVANTA_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(completions ${PROJECT_SOURCE_DIR}/packaging/completions)
install(FILES ${completions}/korvanta.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvanta)
install(FILES ${completions}/_korvanta DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${completions}/korvanta.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/local.korvanta.Korvanta.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvanta)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvanta)
set(CPACK_PACKAGE_VENDOR "The Korvanta developers")
set(CPACK_PACKAGE_CONTACT "The Korvanta developers <maintainers@korvanta.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "inventory of environment variables in plain-text files, with a keyring vault")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Korvanta lists the literal variable assignments in .env and shell start-up files with\n\
their risks (plaintext secrets, client-exposed secret names, files tracked by Git or\n\
readable by others, values shared with a secret) without ever showing a value. It keeps\n\
variables in the login keyring through the Secret Service, starts a program with one\n\
project's variables after PAM authentication, and records its activity in a private log.\n\
The korvanta command writes a table, JSON or SARIF and keeps a baseline of known findings.")
# Depends comes from the shared libraries the program links (dpkg-shlibdeps), plus the PAM
# configuration that /etc/pam.d/korvanta includes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpam-runtime")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Files under /etc are configuration files: an upgrade keeps the administrator's changes.
set(conffiles ${PROJECT_BINARY_DIR}/packaging/conffiles)
file(WRITE ${conffiles} "/etc/pam.d/korvanta\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${conffiles})

# Checked when cpack runs (cmake/PackageChecks.cmake): a package must put the PAM service
# where PAM reads it and must not ship a sanitizer build.
set(CPACK_KORVANTA_PAM_DIRECTORY ${CMAKE_INSTALL_SYSCONFDIR}/pam.d)
set(CPACK_KORVANTA_SANITIZE ${KORVANTA_SANITIZE})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageChecks.cmake)
include(CPack)
