# Run by cmake_install.cmake for quorvel_install_configured (CMakeLists.txt
# here): installs one file configured with the prefix it is installed to,
# which only the install knows (`cmake --install --prefix`, or /usr when CPack
# stages a package). In the template and in QUORVEL_DESTINATION, @prefix@,
# @bindir@ and @sysconfdir@ (/etc for the prefix /usr, as GNUInstallDirs
# has it, otherwise <prefix>/etc) are absolute; the configure-time values
# (install-vars.cmake) are there too.
#
# In: QUORVEL_TEMPLATE, QUORVEL_NAME (the installed file's name),
#     QUORVEL_DESTINATION (relative to the prefix or absolute), QUORVEL_VARS.
include("${QUORVEL_VARS}")

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(sysconfdir "/etc")
else()
  set(sysconfdir "${prefix}/etc")
endif()
set(bindir "${prefix}/${QUORVEL_BINDIR}")

string(CONFIGURE "${QUORVEL_DESTINATION}" destination @ONLY)
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${prefix}/${destination}")
endif()

# One staging folder per destination root, so two installs of one build tree
# at once (a package and a prefix) do not share a file.
string(MD5 root_tag "$ENV{DESTDIR}${prefix}")
set(staged "${QUORVEL_STAGING}/${root_tag}/${QUORVEL_NAME}")
configure_file("${QUORVEL_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${staged}")
file(REMOVE_RECURSE "${QUORVEL_STAGING}/${root_tag}")
