# Read by cpack for each generator, before anything is packaged.
if(CPACK_GENERATOR STREQUAL "DEB")
    if(NOT CPACK_KORVANTA_PAM_DIRECTORY STREQUAL "/etc/pam.d")
        message(FATAL_ERROR
            "The package would install the PAM service file to "
            "${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KORVANTA_PAM_DIRECTORY}, where PAM does "
            "not read it. Configure with -DCMAKE_INSTALL_SYSCONFDIR=/etc (scripts/package.sh "
            "does).")
    endif()
    if(CPACK_KORVANTA_SANITIZE)
        message(FATAL_ERROR "A sanitizer build is not packaged: use the release preset.")
    endif()
endif()
