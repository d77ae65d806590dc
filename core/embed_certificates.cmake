# Writes a C++ source holding each PEM certificate of BUNDLE as one raw string literal, so the
# program trusts a fixed set of roots and never reads the system store at run time.
# Usage: cmake -DBUNDLE=<pem file> -DOUTPUT=<cpp file> -P embed_certificates.cmake
file(READ "${BUNDLE}" pem)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" certs "${pem}")
list(LENGTH certs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no certificates in ${BUNDLE}")
endif()
set(body "")
foreach(cert IN LISTS certs)
  string(APPEND body "    R\"pem(${cert}\n)pem\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${BUNDLE}; do not edit.
#include \"core/util/root_certificates.hpp\"

namespace tarnwick {
namespace {
constexpr std::string_view certificates[] = {
${body}};
}  // namespace

std::span<const std::string_view> embedded_root_certificates() { return certificates; }

}  // namespace tarnwick
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
