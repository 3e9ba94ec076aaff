#pragma once
// A certificate authority and a server certificate made for one test run with the openssl
// tool, in a temporary folder that goes with the object. The server certificate names
// localhost, 127.0.0.1 and the example hosts the tests use (shop.example, other.example,
// a.example, b.example and every host under shop.example), so an https address keeps its
// real-looking host while the connect-to map sends it to a fake on 127.0.0.1.

#include "support/temp_folder.h"

#include <filesystem>
#include <string>

namespace tavrilo::fakes {

class TestCertificates {
 public:
  TestCertificates();

  // False when the openssl tool failed; the paths then name no files.
  bool ok() const { return ok_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }       // PEM, to trust
  const std::filesystem::path& cert_file() const { return cert_file_; }   // PEM, server
  const std::filesystem::path& key_file() const { return key_file_; }     // PEM, server key
  // A second CA that signed nothing the servers show: trusting only it must fail.
  const std::filesystem::path& stranger_ca_file() const { return stranger_ca_file_; }

 private:
  test::TempFolder folder_;
  bool ok_ = false;
  std::filesystem::path ca_file_, cert_file_, key_file_, stranger_ca_file_;
};

}  // namespace tavrilo::fakes
