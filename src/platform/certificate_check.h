#pragma once
// The check a certificate chain must pass when the embedded browser does not know its
// authority: the same trust the program's own requests have, the system's authorities
// plus the hosts file's extra CA file, for the host the page asked for.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::platform {

// True when `der_chain` (the server's certificate first, then the intermediates it sent,
// each in DER form) leads to an authority of the system's store or of `extra_ca_file`
// (PEM; none when empty), is valid now, and names `host` (a name or an IP address).
// Anything that cannot be read or checked counts as untrusted; `why`, when given, gets
// the reason.
bool certificate_chain_trusted(const std::vector<std::string>& der_chain, std::string_view host,
                               const std::filesystem::path& extra_ca_file, std::string* why = nullptr);

}  // namespace tavrilo::platform
