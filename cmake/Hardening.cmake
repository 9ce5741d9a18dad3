# The hardening that Debian builds its packages with (what `dpkg-buildflags`
# gives with hardening=+all), set here because CMake reads CFLAGS, CXXFLAGS
# and LDFLAGS only once, when the build folder is made, and never CPPFLAGS:
#   -fstack-protector-strong            canaries in functions with arrays or taken addresses
#   -D_FORTIFY_SOURCE=2                 checked string and memory calls (needs optimisation)
#   -fstack-clash-protection            probes for large stack frames
#   -fcf-protection                     control-flow marks on x86 (hardening-check asks for them)
#   -Wformat -Werror=format-security    no printf with a format that is not a literal
#   -Wl,-z,relro -Wl,-z,now             relocations resolved at start and then read-only
#   -pie                                programs at a random address
# Qt asks for -fPIC (it is built with -reduce-relocations) and gives it to
# every target that links it, so the programs are position independent
# already; -pie links them so.
#
# The sanitizer and fuzz builds leave it out: AddressSanitizer replaces the
# checked calls that _FORTIFY_SOURCE brings in, and libFuzzer's
# instrumentation does not want the stack probes.
include(CheckCXXCompilerFlag)

option(KV5_HARDENING "Build with Debian's hardening flags (off in the sanitizer and fuzz builds)" ON)

function(kv5_enable_hardening)
  if(NOT KV5_HARDENING OR KV5_SANITIZE OR KV5_FUZZ)
    return()
  endif()
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # Only where the compiler optimises: glibc checks nothing at -O0 and warns.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "KV5_HAS${flag}" known)
    check_cxx_compiler_flag(${flag} ${known})
    if(${known})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(-Wl,-z,relro -Wl,-z,now "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
endfunction()

kv5_enable_hardening()
