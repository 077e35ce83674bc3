# What `cmake --install` puts under the prefix: the tool, the library, the library's headers in
# the layout the sources include them by (`#include "scene/node/node.h"` from
# include/fbxsdk), and a package that `find_package(fbxsdk CONFIG)` loads as fbxsdk::fbxsdk.
include(CMakePackageConfigHelpers)

set(FBX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/fbxsdk" CACHE STRING
    "Where the CMake package of the library is installed, below the prefix")

install(TARGETS fbxtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS fbxsdk EXPORT fbxsdkTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The tool's own header is not part of the library.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/src/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fbxsdk
        FILES_MATCHING PATTERN "*.h" PATTERN "tool" EXCLUDE)

install(EXPORT fbxsdkTargets NAMESPACE fbxsdk:: DESTINATION ${FBX_INSTALL_CMAKEDIR})
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/fbxsdkConfig.cmake.in"
                              "${CMAKE_CURRENT_BINARY_DIR}/fbxsdkConfig.cmake"
                              INSTALL_DESTINATION ${FBX_INSTALL_CMAKEDIR})
# No release numbering yet: any version asked for is accepted.
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/fbxsdkConfigVersion.cmake"
                                 VERSION 0.0.0 COMPATIBILITY AnyNewerVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/fbxsdkConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/fbxsdkConfigVersion.cmake"
        DESTINATION ${FBX_INSTALL_CMAKEDIR})
