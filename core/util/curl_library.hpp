#pragma once
// libcurl and the few OpenSSL calls of the HTTP transport, loaded on the first request rather
// than at process start.
//
// libcurl drags in about thirty shared objects (GnuTLS through librtmp, Kerberos, LDAP, SSH,
// IDN, ...). Mapping and relocating them at start-up cost more than everything else the
// process does, and most runs (the hook on a tool it does not gate, offline checks, cache
// hits) never open a connection. So the binary does not link them; the transport resolves
// the entry points it calls from the libraries once, when it first needs them.

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/util/error.hpp"

namespace tarnwick {

// The entry points the HTTP transport calls, each the library's own function.
struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  void (*easy_cleanup)(CURL*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  const char* (*multi_strerror)(CURLMcode);
  CURLMcode (*multi_cleanup)(CURLM*);

  X509_STORE* (*x509_store_new)();
  int (*x509_store_add_cert)(X509_STORE*, X509*);
  STACK_OF(X509_OBJECT) * (*x509_store_get0_objects)(const X509_STORE*);
  int (*openssl_sk_num)(const OPENSSL_STACK*);
  void (*x509_free)(X509*);
  BIO* (*bio_new_mem_buf)(const void*, int);
  int (*bio_free)(BIO*);
  X509* (*pem_read_bio_x509)(BIO*, X509**, pem_password_cb*, void*);
  void (*ssl_ctx_set1_cert_store)(SSL_CTX*, X509_STORE*);
};

// Loads libcurl and OpenSSL and initialises libcurl, once per process (thread-safe); later
// calls return the same outcome. A failure carries the dynamic loader's message.
const Result<const CurlLibrary*>& curl_library();

}  // namespace tarnwick
