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

if(MSVC)
  # The manifest comes from Storeshift.rc; the linker must not add its own.
  target_link_options(Storeshift PRIVATE /SUBSYSTEM:CONSOLE /MANIFEST:NO)
else()
  # No libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll: the
  # executable needs only the system's DLLs and TarnSystem.dll.
  target_link_options(Storeshift PRIVATE -mconsole -static -static-libgcc -static-libstdc++
    $<$<CONFIG:MinSizeRel,Release>:-s>)
endif()
