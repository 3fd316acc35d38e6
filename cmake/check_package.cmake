# Builds the Debian package of the build directory BUILD_DIR into OUT_DIR,
# lists it with dpkg-deb and checks that it holds the program, the index tool
# and the gzipped manual pages PAGES (a list), and that the packaged programs
# run.
#   cmake -DCPACK=cpack -DBUILD_DIR=build -DOUT_DIR=build/package-test
#         "-DPAGES=doc/tarvex.1;doc/tarvex-dump.1" -P check_package.cmake
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message("SKIPPED: dpkg-deb is not installed")
  return()
endif()

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT_DIR}
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack -G DEB failed (status ${rc}):\n${out}${err}")
endif()
file(GLOB debs ${OUT_DIR}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUT_DIR}, found ${n}: ${debs}\n${out}")
endif()

execute_process(COMMAND ${DPKG_DEB} -c ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ${debs} failed:\n${err}")
endif()
message("${debs}:\n${listing}")
set(paths ./usr/bin/tarvex ./usr/bin/tarvex-dump)
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME)
  list(APPEND paths ./usr/share/man/man1/${name}.gz)
endforeach()
foreach(path IN LISTS paths)
  string(REGEX MATCH " ${path}\n" found "${listing}")
  if(NOT found)
    message(FATAL_ERROR "${path} is not in the package")
  endif()
endforeach()

execute_process(COMMAND ${DPKG_DEB} -f ${debs} Package Version
  RESULT_VARIABLE rc OUTPUT_VARIABLE fields ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT fields MATCHES "Package: tarvex\n" OR NOT fields MATCHES "Version: [0-9]")
  message(FATAL_ERROR "control fields of ${debs}:\n${fields}${err}")
endif()

# What the package installs must be the page as written and a program that runs.
set(root ${OUT_DIR}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${root} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x ${debs} failed:\n${err}")
endif()
foreach(source IN LISTS PAGES)
  get_filename_component(name ${source} NAME)
  execute_process(COMMAND gzip -dc ${root}/usr/share/man/man1/${name}.gz
    RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE err)
  file(READ ${source} source_page)
  if(NOT rc EQUAL 0 OR NOT page STREQUAL source_page)
    message(FATAL_ERROR "the packaged manual page is not ${source} (gzip status ${rc}) ${err}")
  endif()
endforeach()
set(empty ${OUT_DIR}/empty)
file(MAKE_DIRECTORY ${empty})
execute_process(COMMAND ${root}/usr/bin/tarvex WORKING_DIRECTORY ${empty}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT out MATCHES "Cannot find a valid NODELIST.xxx file" OR NOT err MATCHES "^Tarvex \\[")
  message(FATAL_ERROR "the packaged tarvex in an empty directory: status ${rc}\n${out}${err}")
endif()
execute_process(COMMAND ${root}/usr/bin/tarvex-dump --version
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^tarvex-dump \\(Tarvex\\) ")
  message(FATAL_ERROR "the packaged tarvex-dump --version: status ${rc}\n${out}${err}")
endif()
