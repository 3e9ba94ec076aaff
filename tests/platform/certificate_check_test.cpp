/*
 * Tests certificate_chain_trusted against a table of chains, host names and CA files built from
 * the fake test certificates. Only the server certificate, checked against the extra CA and for a
 * host it names, is trusted; every other case is refused with a reason.
 */
#include "platform/certificate_check.h"

#include "fakes/test_certificates.h"
#include "platform/program_folder.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrilo::platform {
namespace {

// The first certificate of a PEM file in DER form; empty when none can be read.
std::string der_of(const std::filesystem::path& pem_file) {
  // Converts the first PEM certificate to DER, the form the chains below are built from. Each
  // OpenSSL object is freed as soon as it is no longer needed, and any failure gives an empty
  // string, which the test's ASSERT_FALSE catches.
  const auto pem = read_file(pem_file);
  if (!pem) return {};
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) return {};
  unsigned char* bytes = nullptr;
  // When bytes is null, i2d_X509 allocates the output buffer itself, so the buffer is released
  // with OPENSSL_free once it has been copied.
  const int size = i2d_X509(certificate, &bytes);
  X509_free(certificate);
  if (size <= 0) return {};
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  OPENSSL_free(bytes);
  return der;
}

// The browser windows' second look at a certificate: trusted only through the extra CA
// file (or the system's), and only for a name or address the certificate holds.
TEST(CertificateCheck, TrustsOnlyTheExtraAuthorityForTheNamesItsCertificateHolds) {
  const fakes::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  const std::string server = der_of(certificates.cert_file());
  ASSERT_FALSE(server.empty());
  struct Case {
    const char* what;
    std::vector<std::string> chain;
    const char* host;
    std::filesystem::path ca_file;
    bool trusted;
  };
  const Case cases[] = {
      {"signed by the extra CA, by name", {server}, "localhost", certificates.ca_file(), true},
      {"signed by the extra CA, by address", {server}, "127.0.0.1", certificates.ca_file(), true},
      {"a name the certificate does not hold", {server}, "login.example.org", certificates.ca_file(), false},
      {"an address it does not hold", {server}, "127.0.0.2", certificates.ca_file(), false},
      {"no extra CA: the system's alone do not know it", {server}, "localhost", {}, false},
      {"another CA file", {server}, "localhost", certificates.stranger_ca_file(), false},
      {"a CA file that is missing", {server}, "localhost", "/nonexistent/ca.pem", false},
      {"no certificate", {}, "localhost", certificates.ca_file(), false},
      {"bytes that are no certificate", {"\x30\x03garbage"}, "localhost", certificates.ca_file(), false},
      {"no host", {server}, "", certificates.ca_file(), false},
      {"a broken intermediate", {server, "junk"}, "localhost", certificates.ca_file(), false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(certificate_chain_trusted(c.chain, c.host, c.ca_file, &why), c.trusted) << c.what;
    // A trusted result must leave the reason empty and every refusal must fill it, so each case
    // checks the reason string too.
    EXPECT_EQ(why.empty(), c.trusted) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace tavrilo::platform
