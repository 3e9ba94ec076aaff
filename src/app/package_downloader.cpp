#include "app/package_downloader.h"

#include "platform/program_folder.h"

#include <charconv>
#include <chrono>
#include <system_error>

namespace tavrilo::app {

bool TransportPackageDownloader::download(const PackageDownloadRequest& request,
                                          const UpdateProgressCallback& progress, std::intptr_t user_value,
                                          std::stop_token stop) {
  std::error_code ec;
  std::filesystem::remove(request.file, ec);

  platform::HttpRequest http;
  http.method = "GET";
  http.url = request.url;
  for (const auto& [name, value] : request.headers) http.header_lines.push_back(name + ":" + value);
  http.follow_redirects = false;
  http.max_body_bytes = kUpdateMaxPackageBytes;
  http.stop = stop;
  const auto started = std::chrono::steady_clock::now();
  const platform::HttpResult result = transport_.perform(std::move(http));
  if (!result.ok() || result.status != 200 || stop.stop_requested()) return false;

  const std::string length_text = platform::header_value(result.raw_headers, "Content-Length");
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
  if (error != std::errc() || end != length_text.data() + length_text.size() || length == 0 ||
      length != result.body.size()) {
    return false;
  }
  if (progress) {
    const std::int64_t total = static_cast<std::int64_t>(length);
    const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
    progress(user_value, &total, &total, &elapsed);
  }
  return platform::write_file_atomically(request.file, result.body);
}

}  // namespace tavrilo::app
