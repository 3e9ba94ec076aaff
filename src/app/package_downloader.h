#pragma once
// The updater's download through the download client (WinHttpClient): one GET without
// redirects (the package must come from the address the maker named, over the TLS it
// began with), kept only when the answer is status 200 and its whole Content-Length
// arrived; the client writes the file under a temporary name and renames it only then.

#include "app/updater.h"
#include "platform/http_transport.h"
#include "web/winhttp_client.h"

#include <chrono>

namespace tavrilo::app {

class ClientPackageDownloader final : public PackageDownloader {
 public:
  // `transfer_limit`: the longest the whole download may take.
  explicit ClientPackageDownloader(platform::HttpTransport transport,
                                   std::chrono::milliseconds transfer_limit = web::kWinHttpClientTransferLimit)
      : transport_(std::move(transport)), transfer_limit_(transfer_limit) {}
  PackageDownloadResult download(const PackageDownloadRequest& request, const UpdateProgressCallback& progress,
                                 std::intptr_t user_value, std::stop_token stop) override;

 private:
  platform::HttpTransport transport_;
  std::chrono::milliseconds transfer_limit_;
};

// The status number of a raw header block's status line; 0 when there is none.
int status_of_raw_headers(std::string_view raw_headers);

}  // namespace tavrilo::app
