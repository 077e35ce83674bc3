# Builds and runs the programs of app/ against this library both ways (cmake -P).
# SOURCE: the source tree; BUILD: a built tree of it, installed into a temporary prefix;
# CONFIG, SANITIZE: that build's type and sanitizer switch, which the sub-project build repeats;
# CXX, CC: its compilers. JOBS in the environment sets the build jobs (default: every core).
set(work "${BUILD}/consumer-test")
# The sub-project's build folder sits beside BUILD: its sources are then named by the same
# relative paths as in BUILD, and the compiler cache serves what BUILD compiled.
set(subBuild "${BUILD}-consumer")
if(DEFINED ENV{JOBS})
  set(jobs "$ENV{JOBS}")
else()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer: ${what} failed (${rc}):\n${out}")
  endif()
  set(last "${out}" PARENT_SCOPE)
endfunction()

function(check_program folder)
  run("the program of ${folder}" "${folder}/app" "${folder}/one_mesh.fbx")
  message(STATUS "${last}")
  run("the password program of ${folder}" "${folder}/password_scene" "${folder}/protected.fbx" "open-sesame")
  message(STATUS "${last}")
endfunction()

file(REMOVE_RECURSE "${work}" "${subBuild}")
set(common -G Ninja -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC})

# find_package against an install.
set(prefix "${work}/prefix")
run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}")
foreach(installed bin/fbxtool include/fbxsdk/scene/node/node.h include/fbxsdk/foundation/text.h)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "consumer: the install has no ${installed}")
  endif()
endforeach()
# The library folder's name depends on the platform's conventions (lib, lib64, ...).
file(GLOB_RECURSE config "${prefix}/*/fbxsdkConfig.cmake")
file(GLOB_RECURSE archive "${prefix}/*/libfbxsdk.a")
if(NOT config OR NOT archive)
  message(FATAL_ERROR "consumer: the install has no libfbxsdk.a or no fbxsdkConfig.cmake")
endif()
if(EXISTS "${prefix}/include/fbxsdk/tool")
  message(FATAL_ERROR "consumer: the tool's header was installed with the library's")
endif()
run("configuring the package way" ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/app" -B "${work}/package"
    ${common} -DFBX_CONSUMER_WAY=package "-DCMAKE_PREFIX_PATH=${prefix}")
run("building the package way" ${CMAKE_COMMAND} --build "${work}/package" -j ${jobs})
check_program("${work}/package")

# add_subdirectory of the source tree.
run("configuring the sub-project way" ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/app" -B "${subBuild}"
    ${common} -DFBX_CONSUMER_WAY=subproject "-DFBXSDK_SOURCE=${SOURCE}" -DFBX_SANITIZE=${SANITIZE})
run("building the sub-project way" ${CMAKE_COMMAND} --build "${subBuild}" -j ${jobs})
check_program("${subBuild}")

file(REMOVE_RECURSE "${work}" "${subBuild}")
