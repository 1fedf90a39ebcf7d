# The parts of the install that depend on where it goes, run by "cmake --install" after the
# plain files are in place. Honours DESTDIR and the prefix given at install time.
#
# Set by the install rules: MENUD_SOURCE_DIR, MENUD_SBINDIR, MENUD_DATADIR, MENUD_MANDIR,
# MENUD_UNITDIR (relative to the prefix, or absolute), MENUD_CONFIG_DIR (absolute).

function(menud_full out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

menud_full(SBINDIR "${MENUD_SBINDIR}")
menud_full(DATADIR "${MENUD_DATADIR}")
menud_full(MANDIR "${MENUD_MANDIR}")
menud_full(UNITDIR "${MENUD_UNITDIR}")
set(root "$ENV{DESTDIR}")

# menuls is menud under another name.
file(CREATE_LINK menud "${root}${SBINDIR}/menuls" SYMBOLIC)
file(MAKE_DIRECTORY "${root}${MANDIR}/man8")
file(CREATE_LINK menud.8 "${root}${MANDIR}/man8/menuls.8" SYMBOLIC)
message(STATUS "Installing: ${root}${SBINDIR}/menuls -> menud")

# The units and the inetd line name the installed binary.
foreach(unit menud.service menud@.service)
  configure_file("${MENUD_SOURCE_DIR}/packaging/${unit}.in" "${root}${UNITDIR}/${unit}" @ONLY)
  message(STATUS "Installing: ${root}${UNITDIR}/${unit}")
endforeach()
# file(INSTALL) puts DESTDIR before the destination itself.
file(INSTALL "${MENUD_SOURCE_DIR}/packaging/menud.socket" DESTINATION "${UNITDIR}")
configure_file("${MENUD_SOURCE_DIR}/packaging/inetd.conf.in" "${root}${DATADIR}/menud/inetd.conf"
               @ONLY)
message(STATUS "Installing: ${root}${DATADIR}/menud/inetd.conf")

# The example configuration: always as a sample, and as the configuration itself only where
# there is none yet; an administrator's file is never replaced.
set(conf "${root}${MENUD_CONFIG_DIR}/menud.conf")
file(INSTALL "${MENUD_SOURCE_DIR}/examples/menud.conf" DESTINATION "${DATADIR}/menud"
     RENAME menud.conf.sample)
if(EXISTS "${conf}" OR IS_SYMLINK "${conf}")
  message(STATUS "Keeping: ${conf}")
else()
  # It holds the ticket key: readable by root alone.
  file(INSTALL "${MENUD_SOURCE_DIR}/examples/menud.conf" DESTINATION "${MENUD_CONFIG_DIR}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
