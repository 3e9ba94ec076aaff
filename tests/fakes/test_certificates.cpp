/*
 * Makes a test CA, a second unrelated CA and a server certificate signed by the first, by running
 * the openssl tool through the shell into the object's temporary folder. The && chain stops at the
 * first failing command, so ok_ is true only when all four succeed.
 */
#include "fakes/test_certificates.h"

#include <cstdlib>
#include <fstream>

namespace tavrilo::fakes {
namespace {

// Single quotes keep a path with spaces as one shell word.
std::string quoted(const std::filesystem::path& path) { return std::string("'").append(path.string()).append("'"); }

bool run(const std::string& command) {
  // All output is discarded; success means the shell exited with status 0.
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An EC key is made in a few milliseconds, so every test process can afford its own CA.
bool make_ca(const std::filesystem::path& key, const std::filesystem::path& cert,
             const std::string& name) {
  // A self-signed EC certificate valid two days, marked critical as a CA allowed to sign
  // certificates and revocation lists.
  return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
             " -keyout " + quoted(key) + " -out " + quoted(cert) + " -days 2 -subj '/CN=" + name +
             "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

}  // namespace

TestCertificates::TestCertificates() {
  const auto& dir = folder_.path();
  ca_file_ = dir / "ca.pem";
  cert_file_ = dir / "server.pem";
  key_file_ = dir / "server.key";
  stranger_ca_file_ = dir / "stranger-ca.pem";
  const auto ca_key = dir / "ca.key";
  const auto csr = dir / "server.csr";
  const auto extensions = dir / "server.ext";
  {
    // The block closes the stream, so the extension file is written out before openssl reads it.
    std::ofstream ext(extensions);
    ext << "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:shop.example,DNS:*.shop.example,"
           "DNS:other.example,DNS:a.example,DNS:b.example\n"
           "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n";
  }
  // The test CA must exist before the server request is signed with it; -CAcreateserial writes a
  // serial file beside the CA for that signing.
  ok_ = make_ca(ca_key, ca_file_, "Tavrilo Test CA") &&
        make_ca(dir / "stranger-ca.key", stranger_ca_file_, "Tavrilo Stranger CA") &&
        run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
            quoted(key_file_) + " -out " + quoted(csr) + " -subj '/CN=localhost'") &&
        run("openssl x509 -req -in " + quoted(csr) + " -CA " + quoted(ca_file_) + " -CAkey " +
            quoted(ca_key) + " -CAcreateserial -out " + quoted(cert_file_) +
            " -days 2 -extfile " + quoted(extensions));
}

}  // namespace tavrilo::fakes
