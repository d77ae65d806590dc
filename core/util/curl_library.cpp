#include "core/util/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace tarnwick {
namespace {

// libcurl4 (the OpenSSL build) and OpenSSL 3, the packages the program is built against.
constexpr const char* kCurlSoname = "libcurl.so.4";
constexpr const char* kSslSoname = "libssl.so.3";

std::string dl_message() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

Result<const CurlLibrary*> load() {
  // Kept open for the rest of the process, like a library linked at build time.
  void* curl = dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (curl == nullptr) return fail(Error(dl_message()).add_context("loading libcurl"));
  void* ssl = dlopen(kSslSoname, RTLD_NOW | RTLD_LOCAL);
  if (ssl == nullptr) return fail(Error(dl_message()).add_context("loading OpenSSL"));
  static CurlLibrary lib;
  // OpenSSL's names are looked up through libssl, which brings libcrypto with it.
  auto resolve = [&](const char* name) {
    void* found = dlsym(curl, name);
    return found != nullptr ? found : dlsym(ssl, name);
  };
  std::string missing;
#define TARNWICK_LIBRARY_RESOLVE(name)                             \
  lib.name = reinterpret_cast<decltype(lib.name)>(resolve(#name)); \
  if (lib.name == nullptr && missing.empty()) missing = #name;
  TARNWICK_LIBRARY_FUNCTIONS(TARNWICK_LIBRARY_RESOLVE)
#undef TARNWICK_LIBRARY_RESOLVE
  if (!missing.empty()) return fail(Error("no symbol " + missing).add_context("loading libcurl"));
  if (lib.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("initialising libcurl");
  return &lib;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<const CurlLibrary*> loaded = load();
  return loaded;
}

}  // namespace tarnwick
