#pragma once
// The updater's download through the download client (WinHttpClient): one GET without
// redirects (the package must come from the address the maker named, over the TLS it
// began with), kept only when the answer is status 200 and its whole Content-Length
// arrived; the client writes the file under a temporary name and renames it only then.

#include "app/updater.h"
#include "platform/http_transport.h"

namespace tavrilo::app {

class ClientPackageDownloader final : public PackageDownloader {
 public:
  explicit ClientPackageDownloader(platform::HttpTransport transport) : transport_(std::move(transport)) {}
  bool download(const PackageDownloadRequest& request, const UpdateProgressCallback& progress,
                std::intptr_t user_value, std::stop_token stop) override;

 private:
  platform::HttpTransport transport_;
};

// The status number of a raw header block's status line; 0 when there is none.
int status_of_raw_headers(std::string_view raw_headers);

}  // namespace tavrilo::app
