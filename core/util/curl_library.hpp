#pragma once
// libcurl and the OpenSSL it is built on, loaded when the first transfer starts.
//
// Linked at build time, libcurl and its thirty-odd dependencies would be mapped and relocated
// at every start of the program, which costs several times what the hook itself does for a
// tool that is not gated or a name answered from the cache. So the HTTP transport reaches
// them through this table of entry points, filled by dlopen and dlsym on first use.

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/util/error.hpp"

namespace tarnwick {

// clang-format off
#define TARNWICK_LIBRARY_FUNCTIONS(X)                                                       \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt)           \
  X(curl_easy_getinfo) X(curl_easy_strerror) X(curl_multi_init) X(curl_multi_cleanup)       \
  X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform)                \
  X(curl_multi_poll) X(curl_multi_info_read) X(curl_multi_strerror) X(curl_slist_append)    \
  X(curl_slist_free_all)                                                                    \
  X(X509_STORE_new) X(X509_STORE_add_cert) X(X509_STORE_get0_objects) X(X509_free)          \
  X(BIO_new_mem_buf) X(BIO_free) X(PEM_read_bio_X509) X(SSL_CTX_set1_cert_store)            \
  X(OPENSSL_sk_num)
// clang-format on

// The entry points, named as the libraries name them.
struct CurlLibrary {
#define TARNWICK_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
  TARNWICK_LIBRARY_FUNCTIONS(TARNWICK_LIBRARY_POINTER)
#undef TARNWICK_LIBRARY_POINTER
};

// Loads libcurl and OpenSSL and initialises libcurl, once per process; later calls return
// the same table, or the same error when loading failed.
Result<const CurlLibrary*> curl_library();

}  // namespace tarnwick
