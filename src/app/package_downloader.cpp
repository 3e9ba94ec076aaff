/*
 * Downloads an update package through WinHttpClient. It removes any earlier file, opens one GET
 * with redirects turned off, sets the request's headers and sends, then reads the raw status line
 * before letting the client write the body to the target file. Only a finished download sets
 * complete. On failure, result.failure holds the client's message or "HTTP " plus the status.
 */
#include "app/package_downloader.h"

#include "app/remote_config.h"
#include "platform/paths.h"
#include "web/text_routines.h"
#include "web/winhttp_client.h"

#include <system_error>

namespace tavrilo::app {

int status_of_raw_headers(std::string_view raw_headers) {
  // Example: "HTTP/1.1 404 Not Found" gives 404, read from the three characters after the first
  // blank. Text that does not begin with "HTTP/" gives 0.
  if (raw_headers.substr(0, 5) != "HTTP/") return 0;
  const std::size_t blank = raw_headers.find(' ');
  if (blank == std::string_view::npos) return 0;
  return text_to_int(raw_headers.substr(blank + 1, 3));
}

PackageDownloadResult ClientPackageDownloader::download(const PackageDownloadRequest& request,
                                                        const UpdateProgressCallback& progress,
                                                        std::intptr_t user_value, std::stop_token stop) {
  std::error_code ec;
  // The error_code overload keeps a missing file from throwing, so an earlier attempt's file is
  // gone before the new one starts.
  std::filesystem::remove(request.file, ec);

  PackageDownloadResult result;
  web::WinHttpClient client(transport_, transfer_limit_);
  client.winhttp_client_init();
  if (!client.winhttp_client_open("GET", web::text_trim(request.url))) return result;
  client.winhttp_client_set_option(web::kWinHttpOptionDisableFeature, web::kWinHttpDisableRedirects);
  for (const auto& [name, value] : request.headers) client.winhttp_client_set_header(name, value);
  if (!client.winhttp_client_send({}, {}, 0, stop)) {
    result.failure = client.winhttp_client_failure();
    return result;
  }
  // An error page comes with a length of its own; it is no package. Nor is a redirect,
  // which is not followed.
  if (const int status = status_of_raw_headers(client.winhttp_client_header("")); status != 200) {
    // A status under 300 other than 200, including 0 for a missing status line, returns with
    // complete false and an empty failure.
    if (status >= 300) result.failure = "HTTP " + std::to_string(status);
    return result;
  }

  std::string directory = platform::gbk_name(request.file.parent_path());
  const std::string file_name = platform::gbk_name(request.file.filename());
  result.complete = client.winhttp_client_download_to_file(directory, file_name, progress, user_value, stop);
  if (!result.complete) result.failure = client.winhttp_client_failure();
  return result;
}

}  // namespace tavrilo::app
