#pragma once
// The updater's download over the program's HTTP transport: one GET without redirects
// (the package must come from the address the maker named, over the TLS it began with),
// kept only when the answer is status 200 with a body as long as its Content-Length.

#include "app/updater.h"
#include "platform/http_transport.h"

namespace tavrilo::app {

// Packages larger than this are refused while they arrive.
inline constexpr std::size_t kUpdateMaxPackageBytes = std::size_t{512} << 20;

class TransportPackageDownloader final : public PackageDownloader {
 public:
  explicit TransportPackageDownloader(platform::HttpTransport transport) : transport_(std::move(transport)) {}
  bool download(const PackageDownloadRequest& request, const UpdateProgressCallback& progress,
                std::intptr_t user_value, std::stop_token stop) override;

 private:
  platform::HttpTransport transport_;
};

}  // namespace tavrilo::app
