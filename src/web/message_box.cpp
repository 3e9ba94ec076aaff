#include "web/message_box.h"

#include "platform/ui_hooks.h"

namespace tavrilo::web {

int message_box_owned(std::string_view text, int style, std::string_view title) {
  platform::MessageBoxRequest request;
  request.text = std::string(text);
  request.title = std::string(title);
  request.style = style;
  return platform::ui_hooks().message_box(request) - 1;
}

}  // namespace tavrilo::web
