/*
 * Builds a request from the text, title and style, and lowers the port's answer by one, so a port
 * answer of 1 gives 0.
 */
#include "web/message_box.h"

namespace tavrilo::web {

int message_box_owned(platform::SellerPort& seller, std::string_view text, int style, std::string_view title) {
  platform::MessageBoxRequest request;
  request.text = std::string(text);
  request.title = std::string(title);
  request.style = style;
  return seller.message_box(request) - 1;
}

}  // namespace tavrilo::web
