# The Debian package: cpack -G DEB in the build directory makes mailunseal_VERSION_amd64.deb,
# installing to /usr the three programs, their manual pages, the recipes under
# /usr/share/doc/mailunseal/examples, the copyright file and the changelog. Its dependencies
# are read from the shared libraries the program is linked with (dpkg-shlibdeps).

# The Debian changelog of a native package, compressed as lintian expects it.
set(debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${debian_changelog}
                   COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
                           ${debian_changelog}
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog})
install(FILES packaging/copyright ${debian_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailunseal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "mailunseal developers <mailunseal@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decrypt PGP/MIME encrypted mail in a delivery pipeline")
# The extended description, lines under 80 columns as lintian wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "mailunseal reads one PGP/MIME encrypted message (RFC 3156) on standard
input, decrypts it with the user's unprotected OpenPGP secret keys in
~/.gnupg/secring.gpg and writes the decrypted message on standard output.
It runs unattended as one step of mail delivery: from Dovecot's Sieve,
procmail, maildrop, or a Postfix transport through mailunseal-passthrough,
which delivers the original message whenever the filter declines or fails
and logs why. mailunseal-keyring makes the keyring from a GnuPG home. The
recipes of the manual pages are in /usr/share/doc/mailunseal/examples.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# mailunseal-keyring runs gpg; the filter itself never does.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnupg)
# libcrypto may be loaded at run time rather than linked (dpkg-shlibdeps then cannot see it):
# the package depends on its library in that case all the same.
get_target_property(crypto_links platform_crypto LINK_LIBRARIES)
if(NOT "OpenSSL::Crypto" IN_LIST crypto_links)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0)")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
