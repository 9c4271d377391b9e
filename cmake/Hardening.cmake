# Debian's hardening flags, for the optimised builds the Debian packages are made from (the
# default preset, RelWithDebInfo): _FORTIFY_SOURCE, the stack protector, stack clash and
# control-flow protection, format string checks, read-only relocations bound at start, PIE.
# Included by the top CMakeLists.txt when HALVON_HARDENING is on, before any target exists.
#
# The flags are asked of dpkg-buildflags at configure time, with every hardening feature on
# (DEB_BUILD_MAINT_OPTIONS=hardening=+all), rather than written down here: dpkg knows what Debian
# builds its own packages with on this release and architecture (-fcf-protection exists only on
# x86, for one), and it is what lintian's hardening checks expect. Only what the features add is
# taken, the difference from hardening=-all: -O2 and -g stay the build type's. Where there is no
# dpkg-buildflags (another distribution) the fallback list below stands in, each flag kept only
# when the compiler or linker takes it. The fallback also fills what an older dpkg lacks: the dpkg
# of Debian 12 has no stack clash or control-flow protection feature yet, which later releases add.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(halvon_hardening_fallback_compile
    -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection
    -Wformat -Werror=format-security)
set(halvon_hardening_fallback_link -Wl,-z,relro -Wl,-z,now)

# The flags of one dpkg-buildflags variable (CPPFLAGS, CXXFLAGS, LDFLAGS) that hardening=+all
# adds to what hardening=-all gives.
function(halvon_dpkg_hardening_flags variable out)
  foreach(setting hardened:+all plain:-all)
    string(REPLACE ":" ";" setting "${setting}")
    list(GET setting 0 name)
    list(GET setting 1 features)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${features}
              ${HALVON_DPKG_BUILDFLAGS} --get ${variable}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${HALVON_DPKG_BUILDFLAGS} --get ${variable} failed (${status})")
    endif()
    separate_arguments(${name} UNIX_COMMAND "${flags}")
  endforeach()
  if(plain)
    list(REMOVE_ITEM hardened ${plain})
  endif()
  set(${out} ${hardened} PARENT_SCOPE)
endfunction()

# A flag's name: -D_FORTIFY_SOURCE for -D_FORTIFY_SOURCE=3, -fcf-protection for
# -fcf-protection=full, so that a fallback never adds a second value of what dpkg gave. Other
# flags are their own names (-Werror=format-security).
function(halvon_flag_name flag out)
  string(REGEX REPLACE "^(-[Df][^=]*)=.*$" "\\1" name "${flag}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Appends to the list `flags` each fallback flag whose name is not in it yet and that the
# compiler (kind "compile") or the linker (kind "link") takes, beside the flags before it:
# -Werror=format-security is taken only with -Wformat.
function(halvon_add_missing_flags flags fallback kind)
  set(names)
  foreach(flag ${${flags}})
    halvon_flag_name("${flag}" name)
    list(APPEND names "${name}")
  endforeach()
  set(result ${${flags}})
  foreach(flag ${fallback})
    halvon_flag_name("${flag}" name)
    if(name IN_LIST names)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "HALVON_TAKES${flag}" check_variable)
    if(flag MATCHES "^-D")
      set(${check_variable} ON)  # a definition; the preprocessor takes any
    else()
      list(JOIN result " " CMAKE_REQUIRED_FLAGS)
      if(kind STREQUAL "compile")
        check_cxx_compiler_flag("${flag}" ${check_variable})
      else()
        check_linker_flag(CXX "${flag}" ${check_variable})
      endif()
    endif()
    if(${check_variable})
      list(APPEND result "${flag}")
    endif()
  endforeach()
  set(${flags} ${result} PARENT_SCOPE)
endfunction()

find_program(HALVON_DPKG_BUILDFLAGS dpkg-buildflags)
set(halvon_hardening_compile)
set(halvon_hardening_link)
if(HALVON_DPKG_BUILDFLAGS)
  halvon_dpkg_hardening_flags(CPPFLAGS cppflags)
  halvon_dpkg_hardening_flags(CXXFLAGS cxxflags)
  halvon_dpkg_hardening_flags(LDFLAGS halvon_hardening_link)
  set(halvon_hardening_compile ${cppflags} ${cxxflags})
endif()
halvon_add_missing_flags(halvon_hardening_compile "${halvon_hardening_fallback_compile}" compile)
halvon_add_missing_flags(halvon_hardening_link "${halvon_hardening_fallback_link}" link)

# _FORTIFY_SOURCE works only in optimised code (glibc warns without -O), and packages are made
# from an optimised build; a Debug build keeps plain flags.
set(halvon_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options("$<${halvon_optimised}:${halvon_hardening_compile}>")
add_link_options("$<${halvon_optimised}:${halvon_hardening_link}>")
# Position-independent programs, so that they load at a random address. Debian's g++ makes them
# by default (and dpkg-buildflags adds nothing for it); another compiler is asked for them. Not
# asked of one that makes them anyway: CMake would then compile the libraries with -fPIC, which
# keeps g++ from inlining their global functions, where the default -fPIE does not.
check_cxx_source_compiles("#ifndef __PIE__\n#error not PIE\n#endif\nint main() { return 0; }"
                          HALVON_COMPILER_MAKES_PIE)
if(NOT HALVON_COMPILER_MAKES_PIE)
  check_pie_supported(OUTPUT_VARIABLE halvon_pie_output LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(WARNING "Hardening: no position-independent programs: ${halvon_pie_output}")
  endif()
endif()

list(JOIN halvon_hardening_compile " " halvon_compile_text)
list(JOIN halvon_hardening_link " " halvon_link_text)
message(STATUS "Hardening (optimised builds): ${halvon_compile_text} ${halvon_link_text}")
