/*
 * Checks a server's certificate chain with OpenSSL. The DER certificates are parsed into a leaf
 * and a stack of intermediates, and a store is filled with the system's default authorities plus
 * the optional extra CA file. A verify context built from both then checks the chain for the TLS
 * server purpose and the requested host. Every early exit goes through refuse(), which clears
 * OpenSSL's error queue and records the reason, while unique_ptr deleters free each OpenSSL object
 * on every path.
 */
#include "platform/certificate_check.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tavrilo::platform {
namespace {

// Deleters for unique_ptr, so each OpenSSL object is freed whichever return is taken.
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

// d2i_X509 gives null for bytes it cannot parse, and callers treat that as an unreadable
// certificate.
std::unique_ptr<X509, CertificateFree> from_der(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return std::unique_ptr<X509, CertificateFree>(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}

// Clearing the thread's OpenSSL error queue keeps a failure here from showing up in later OpenSSL
// calls on the same thread.
bool refuse(std::string* why, std::string text) {
  ERR_clear_error();
  if (why != nullptr) *why = std::move(text);
  return false;
}

}  // namespace

bool certificate_chain_trusted(const std::vector<std::string>& der_chain, std::string_view host,
                               const std::filesystem::path& extra_ca_file, std::string* why) {
  if (der_chain.empty()) return refuse(why, "no certificate");
  if (host.empty()) return refuse(why, "no host");
  const auto leaf = from_der(der_chain.front());
  if (!leaf) return refuse(why, "the certificate cannot be read");
  std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
  if (!intermediates) return refuse(why, "out of memory");
  for (std::size_t i = 1; i < der_chain.size(); ++i) {
    auto certificate = from_der(der_chain[i]);
    if (!certificate) return refuse(why, "a certificate of the chain cannot be read");
    if (sk_X509_push(intermediates.get(), certificate.get()) == 0) return refuse(why, "out of memory");
    // The stack now owns the certificate, and StackFree frees it with X509_free. It is released
    // only after a successful push, so a failed push still leaves it to be freed here.
    certificate.release();
  }

  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store) return refuse(why, "out of memory");
  // A missing system store leaves only the extra file; that is no error of its own.
  X509_STORE_set_default_paths(store.get());
  if (!extra_ca_file.empty()) {
    const std::string file = extra_ca_file.string();
    if (X509_STORE_load_file(store.get(), file.c_str()) != 1) {
      return refuse(why, "the CA file cannot be read: " + file);
    }
  }

  std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
    return refuse(why, "the check cannot start");
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  // An address is matched against the certificate's IP names, a name against its DNS names.
  const std::string name(host.starts_with('[') && host.ends_with(']') ? host.substr(1, host.size() - 2) : host);
  // set1_ip_asc fails on text that is not an address, so a name falls through to the DNS-name
  // check. That check accepts no partial wildcard such as "w*.example.com".
  if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1) return refuse(why, "bad host name");
  }
  if (X509_verify_cert(context.get()) != 1) {
    const int error = X509_STORE_CTX_get_error(context.get());
    return refuse(why, X509_verify_cert_error_string(error));
  }
  ERR_clear_error();
  return true;
}

}  // namespace tavrilo::platform
