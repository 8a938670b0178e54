# SPDX-License-Identifier: Apache-2.0
# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack's -dbgsym
# package lists its debug file in DEBIAN/md5sums under the absolute path of CPack's
# staging directory, keeps it executable, and has no documentation directory. This unpacks it, lists the
# files under their installed paths and readable only, points usr/share/doc/<name>-dbgsym at the
# program's own (the copyright and changelog of the package it depends on), and packs
# it again.
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT file MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(program ${CMAKE_MATCH_1})
  set(tree ${file}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${file} ${tree} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE payload LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
  list(SORT payload)
  set(sums "")
  foreach(path IN LISTS payload)
    file(CHMOD ${tree}/${path} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)  # data, not programs
    file(MD5 ${tree}/${path} sum)
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${sums}")

  file(MAKE_DIRECTORY ${tree}/usr/share/doc)
  file(CREATE_LINK ${program} ${tree}/usr/share/doc/${program}-dbgsym SYMBOLIC)

  file(REMOVE ${file})
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${tree} ${file} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
