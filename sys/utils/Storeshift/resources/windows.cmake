# The Windows side of the utility's build, included by the utility's
# CMakeLists.txt when WIN32: the compiled resources (catalogue, version,
# manifest) and the link of a console program that an administrator can copy
# alone onto a machine.
enable_language(RC)

add_library(storeshift_resources OBJECT ${CMAKE_CURRENT_LIST_DIR}/Storeshift.rc)
# The resource compiler finds catalogue.def and the manifest beside the script.
target_include_directories(storeshift_resources PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(storeshift_resources PRIVATE
  STORESHIFT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  STORESHIFT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  STORESHIFT_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  STORESHIFT_VERSION=${PROJECT_VERSION})
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/Storeshift.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/catalogue.def
  ${CMAKE_CURRENT_LIST_DIR}/Storeshift.exe.manifest)

# Storeshift.exe lies beside TarnSystem.dll and the other stand-ins in the
# build, so that Wine runs find them as a machine would.
set_target_properties(Storeshift PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The link of a console program that an administrator copies alone onto any
# Windows from 2000 SP4 on: the PE header's OS and subsystem versions say 5.0
# (the loader refuses an image whose subsystem version is above its own: 5.01
# would shut out Windows 2000), and no libstdc++-6.dll, libgcc_s_dw2-1.dll or
# libwinpthread-1.dll: only the system's DLLs and TarnSystem.dll. The PE
# header and the export directory carry no time stamp (the linker would put
# the link's time in both), so the same commit links the same bytes wherever
# and whenever it is built (docs/windows.md, Checking a copy).
function(storeshift_windows_link target)
  if(MSVC)
    # The manifest comes from Storeshift.rc; the linker must not add its own.
    target_link_options(${target} PRIVATE /SUBSYSTEM:CONSOLE,5.00 /MANIFEST:NO)
  else()
    target_link_options(${target} PRIVATE -mconsole -static -static-libgcc -static-libstdc++
      -Wl,--major-os-version,5,--minor-os-version,0
      -Wl,--major-subsystem-version,5,--minor-subsystem-version,0
      -Wl,--no-insert-timestamp
      $<$<CONFIG:MinSizeRel,Release>:-s>)
  endif()
endfunction()
storeshift_windows_link(Storeshift)

# For the Wine suite only: the same executable with the fallbacks for
# Windows 2000 and XP forced (sys/platform/win32/CMakeLists.txt), in
# bin/fallbacks/Storeshift.exe. Its objects for processes and libraries come
# ahead of the backend's library, so the backend's own are never linked.
if(BUILD_TESTING AND TARGET storeshift_platform_fallbacks)
  add_executable(storeshift-fallbacks driver/main.cpp driver/simple_array.cpp
    $<TARGET_OBJECTS:storeshift_platform_fallbacks>)
  target_link_libraries(storeshift-fallbacks PRIVATE storeshift_core storeshift_resources storeshift_strict)
  set_target_properties(storeshift-fallbacks PROPERTIES ENABLE_EXPORTS ON OUTPUT_NAME Storeshift
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fallbacks
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fallbacks)
  storeshift_windows_link(storeshift-fallbacks)
endif()

# For the Wine fault sweep only: the executable with the backend behind the
# fault layer (sys/platform/win32/CMakeLists.txt), in bin/faults/Storeshift.exe.
# Every backend routine comes from those objects, so the backend's library
# adds nothing to the link.
if(BUILD_TESTING AND TARGET storeshift_platform_faulty)
  add_executable(storeshift-faults driver/main.cpp driver/simple_array.cpp
    $<TARGET_OBJECTS:storeshift_platform_faulty> $<TARGET_OBJECTS:storeshift_fault_layer>)
  target_link_libraries(storeshift-faults PRIVATE storeshift_core storeshift_resources storeshift_strict)
  set_target_properties(storeshift-faults PROPERTIES ENABLE_EXPORTS ON OUTPUT_NAME Storeshift
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/faults
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/faults)
  storeshift_windows_link(storeshift-faults)
endif()
