#include "core/util/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace tarnwick {
namespace {

// The shared-object names that go with the headers compiled against.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8,
              "libcurl 7 and 8 are libcurl.so.4");
static_assert(OPENSSL_VERSION_MAJOR == 3, "OpenSSL 3 is libssl.so.3 and libcrypto.so.3");
constexpr const char* kCurl = "libcurl.so.4";
constexpr const char* kSsl = "libssl.so.3";
constexpr const char* kCrypto = "libcrypto.so.3";

// Opens a library for good: nothing the process loads is ever unloaded.
Result<void*> open_library(const char* name) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail(why != nullptr ? why : std::string(name) + ": cannot be loaded");
  }
  return handle;
}

// Resolves one entry point into `slot`.
template <class F>
Status resolve(void* handle, const char* symbol, F& slot) {
  ::dlerror();
  void* address = ::dlsym(handle, symbol);
  if (address == nullptr) {
    const char* why = ::dlerror();
    return fail(why != nullptr ? why : std::string(symbol) + ": undefined symbol");
  }
  slot = reinterpret_cast<F>(address);
  return {};
}

struct Handles {
  void* curl;
  void* ssl;
  void* crypto;
};

Status resolve_curl(void* h, CurlLibrary& lib) {
  for (Status s : {resolve(h, "curl_easy_init", lib.easy_init),
                   resolve(h, "curl_easy_setopt", lib.easy_setopt),
                   resolve(h, "curl_easy_getinfo", lib.easy_getinfo),
                   resolve(h, "curl_easy_strerror", lib.easy_strerror),
                   resolve(h, "curl_easy_cleanup", lib.easy_cleanup),
                   resolve(h, "curl_slist_append", lib.slist_append),
                   resolve(h, "curl_slist_free_all", lib.slist_free_all),
                   resolve(h, "curl_multi_init", lib.multi_init),
                   resolve(h, "curl_multi_add_handle", lib.multi_add_handle),
                   resolve(h, "curl_multi_remove_handle", lib.multi_remove_handle),
                   resolve(h, "curl_multi_perform", lib.multi_perform),
                   resolve(h, "curl_multi_poll", lib.multi_poll),
                   resolve(h, "curl_multi_info_read", lib.multi_info_read),
                   resolve(h, "curl_multi_strerror", lib.multi_strerror),
                   resolve(h, "curl_multi_cleanup", lib.multi_cleanup)}) {
    if (!s) return s;
  }
  return {};
}

Status resolve_openssl(const Handles& h, CurlLibrary& lib) {
  for (Status s : {resolve(h.crypto, "X509_STORE_new", lib.x509_store_new),
                   resolve(h.crypto, "X509_STORE_add_cert", lib.x509_store_add_cert),
                   resolve(h.crypto, "X509_STORE_get0_objects", lib.x509_store_get0_objects),
                   resolve(h.crypto, "OPENSSL_sk_num", lib.openssl_sk_num),
                   resolve(h.crypto, "X509_free", lib.x509_free),
                   resolve(h.crypto, "BIO_new_mem_buf", lib.bio_new_mem_buf),
                   resolve(h.crypto, "BIO_free", lib.bio_free),
                   resolve(h.crypto, "PEM_read_bio_X509", lib.pem_read_bio_x509),
                   resolve(h.ssl, "SSL_CTX_set1_cert_store", lib.ssl_ctx_set1_cert_store)}) {
    if (!s) return s;
  }
  return {};
}

Result<const CurlLibrary*> load() {
  static CurlLibrary lib{};
  Handles h{};
  // libcurl first: the OpenSSL it was built with is the one it loads, and so ours.
  for (auto [name, slot] : {std::pair{kCurl, &h.curl}, {kSsl, &h.ssl}, {kCrypto, &h.crypto}}) {
    auto opened = open_library(name);
    if (!opened) return std::unexpected(std::move(opened.error()));
    *slot = *opened;
  }
  if (auto s = resolve_curl(h.curl, lib); !s) return std::unexpected(std::move(s.error()));
  if (auto s = resolve_openssl(h, lib); !s) return std::unexpected(std::move(s.error()));
  CURLcode (*global_init)(long) = nullptr;
  if (auto s = resolve(h.curl, "curl_global_init", global_init); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("initialising libcurl");
  return &lib;
}

}  // namespace

const Result<const CurlLibrary*>& curl_library() {
  static const Result<const CurlLibrary*> loaded = [] {
    return with_context(load(), "loading the HTTP libraries");
  }();
  return loaded;
}

}  // namespace tarnwick
