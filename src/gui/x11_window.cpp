#include "gui/x11_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace tavrilo::gui {
namespace {

// ICCCM: WM_HINTS holds nine 32-bit values, the state hint in the first (bit 1 of the
// flags) and the third (1 normal, 3 iconic).
constexpr std::uint32_t kStateHint = 2;
constexpr std::uint32_t kNormalState = 1;
constexpr std::size_t kWmHintsValues = 9;
// EWMH: _NET_WM_STATE client messages add (1) or remove (0) states; source 1 is an
// application.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

xcb_connection_t* connection() {
  if (!x11_desktop()) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  // Atoms live as long as the X server; the program asks for each name once.
  static std::map<std::string, xcb_atom_t> known;
  if (const auto found = known.find(name); found != known.end()) return found->second;
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  if (value != XCB_ATOM_NONE) known.emplace(name, value);
  return value;
}

// The window's native window as the X server knows it now: Qt may have made a new one
// since QWidget::winId() was first asked.
xcb_window_t native(const QWidget* widget) {
  if (widget == nullptr) return XCB_WINDOW_NONE;
  const QWindow* handle = widget->windowHandle();
  if (handle == nullptr || handle->handle() == nullptr) return XCB_WINDOW_NONE;
  return static_cast<xcb_window_t>(handle->winId());
}

xcb_window_t root_of(xcb_connection_t* c) {
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

}  // namespace

bool x11_desktop() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

bool x11_set_owner(QWidget* window, const QWidget* owner) {
  xcb_connection_t* c = connection();
  const xcb_window_t id = native(window);
  if (c == nullptr || id == XCB_WINDOW_NONE) return false;
  const xcb_window_t target = native(owner);
  if (target != XCB_WINDOW_NONE) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &target);
  } else {
    xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
  }
  xcb_flush(c);
  return true;
}

bool x11_set_above(QWidget* window, bool above) {
  xcb_connection_t* c = connection();
  const xcb_window_t id = native(window);
  const xcb_window_t root = c != nullptr ? root_of(c) : xcb_window_t{XCB_WINDOW_NONE};
  if (c == nullptr || id == XCB_WINDOW_NONE || root == XCB_WINDOW_NONE) return false;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = atom(c, "_NET_WM_STATE");
  message.data.data32[0] = above ? kStateAdd : kStateRemove;
  message.data.data32[1] = atom(c, "_NET_WM_STATE_ABOVE");
  message.data.data32[2] = atom(c, "_NET_WM_STATE_STAYS_ON_TOP");
  message.data.data32[3] = kSourceApplication;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
  return true;
}

bool x11_map_normal_next(QWidget* window) {
  xcb_connection_t* c = connection();
  const xcb_window_t id = native(window);
  if (c == nullptr || id == XCB_WINDOW_NONE) return false;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kWmHintsValues), nullptr);
  std::array<std::uint32_t, kWmHintsValues> hints{};
  if (reply != nullptr && reply->format == 32) {
    const auto count = std::min<std::size_t>(kWmHintsValues, static_cast<std::size_t>(reply->value_len));
    std::memcpy(hints.data(), xcb_get_property_value(reply), count * sizeof(std::uint32_t));
  }
  std::free(reply);
  hints[0] |= kStateHint;
  hints[2] = kNormalState;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                      static_cast<std::uint32_t>(hints.size()), hints.data());
  xcb_flush(c);
  return true;
}

bool x11_maximised_or_full_screen(const QWidget* window) {
  xcb_connection_t* c = connection();
  const xcb_window_t id = native(window);
  if (c == nullptr || id == XCB_WINDOW_NONE) return false;
  constexpr std::uint32_t kMostStates = 32;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, kMostStates), nullptr);
  bool filling = false;
  if (reply != nullptr && reply->format == 32) {
    const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    const xcb_atom_t filling_states[] = {atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                                         atom(c, "_NET_WM_STATE_FULLSCREEN")};
    for (int i = 0; i < count && !filling; ++i) {
      filling = std::find(std::begin(filling_states), std::end(filling_states), states[i]) != std::end(filling_states);
    }
  }
  std::free(reply);
  return filling;
}

}  // namespace tavrilo::gui
