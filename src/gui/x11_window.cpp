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
// ICCCM: WM_NORMAL_HINTS holds eighteen 32-bit values; the window's gravity is the last,
// given when bit 9 of the flags (the first) is set, else north-west. A window manager
// places a window's frame by the position a window asks for as its gravity says: the
// frame's top-left corner (north-west) or the window's own area's (static).
constexpr std::size_t kNormalHintsValues = 18;
constexpr std::uint32_t kWinGravityGiven = 1u << 9;
constexpr std::size_t kWinGravityIndex = 17;
constexpr std::uint32_t kNorthWestGravity = 1;
constexpr std::uint32_t kStaticGravity = 10;
// EWMH: _NET_FRAME_EXTENTS holds left, right, top, bottom.
constexpr std::uint32_t kFrameSides = 4;
// EWMH: _NET_MOVERESIZE_WINDOW's flags: the gravity in the low byte, x and y given, the
// source in bits 12 to 15.
constexpr std::uint32_t kXGiven = 1u << 8;
constexpr std::uint32_t kYGiven = 1u << 9;
constexpr int kSourceShift = 12;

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

// The frame's sides (left, right, top, bottom) in an answer for _NET_FRAME_EXTENTS;
// null when the answer holds none.
const std::uint32_t* frame_sides(xcb_get_property_reply_t* extents) {
  if (extents == nullptr || extents->format != 32 || xcb_get_property_value_length(extents) != kFrameSides * 4) {
    return nullptr;
  }
  return static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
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

std::optional<X11Placement> x11_placement(const QWidget* window) {
  xcb_connection_t* c = connection();
  const xcb_window_t id = native(window);
  const xcb_window_t root = c != nullptr ? root_of(c) : xcb_window_t{XCB_WINDOW_NONE};
  if (c == nullptr || id == XCB_WINDOW_NONE || root == XCB_WINDOW_NONE) return std::nullopt;
  // Asked together, answered in one round trip.
  const xcb_translate_coordinates_cookie_t where = xcb_translate_coordinates(c, id, root, 0, 0);
  const xcb_get_geometry_cookie_t size = xcb_get_geometry(c, id);
  const xcb_get_property_cookie_t extents =
      xcb_get_property(c, 0, id, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, kFrameSides);
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(c, where, nullptr);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, size, nullptr);
  xcb_get_property_reply_t* frame = xcb_get_property_reply(c, extents, nullptr);
  std::optional<X11Placement> shown;
  if (at != nullptr && geometry != nullptr) {
    const QRect client(at->dst_x, at->dst_y, geometry->width, geometry->height);
    QRect around = client;
    if (const std::uint32_t* sides = frame_sides(frame)) {
      around.adjust(-static_cast<int>(sides[0]), -static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                    static_cast<int>(sides[3]));
    }
    shown = X11Placement{client, around};
  }
  std::free(at);
  std::free(geometry);
  std::free(frame);
  return shown;
}

bool x11_move_frame(QWidget* window, QPoint top_left) {
  xcb_connection_t* c = connection();
  const xcb_window_t id = native(window);
  if (c == nullptr || id == XCB_WINDOW_NONE) return false;
  const xcb_get_property_cookie_t hints_asked =
      xcb_get_property(c, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kNormalHintsValues);
  const xcb_get_property_cookie_t extents_asked =
      xcb_get_property(c, 0, id, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, kFrameSides);
  xcb_get_property_reply_t* hints = xcb_get_property_reply(c, hints_asked, nullptr);
  xcb_get_property_reply_t* extents = xcb_get_property_reply(c, extents_asked, nullptr);
  std::uint32_t gravity = kNorthWestGravity;
  if (hints != nullptr && hints->format == 32 && xcb_get_property_value_length(hints) == kNormalHintsValues * 4) {
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(hints));
    if ((values[0] & kWinGravityGiven) != 0) gravity = values[kWinGravityIndex];
  }
  QPoint at = top_left;
  // A window of static gravity is placed by its own area's corner, inside the frame.
  const std::uint32_t* sides = frame_sides(extents);
  if (gravity == kStaticGravity && sides != nullptr) {
    at += QPoint(static_cast<int>(sides[0]), static_cast<int>(sides[2]));
  }
  std::free(hints);
  std::free(extents);
  if (gravity != kNorthWestGravity && gravity != kStaticGravity) return false;
  const xcb_window_t root = root_of(c);
  if (root == XCB_WINDOW_NONE) return false;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = atom(c, "_NET_MOVERESIZE_WINDOW");
  message.data.data32[0] = gravity | kXGiven | kYGiven | (kSourceApplication << kSourceShift);
  // Coordinates go as 32-bit values holding signed ones.
  message.data.data32[1] = static_cast<std::uint32_t>(at.x());
  message.data.data32[2] = static_cast<std::uint32_t>(at.y());
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
  return true;
}

bool x11_close_request_for(const void* event, const QWidget* window) {
  xcb_connection_t* c = connection();
  const xcb_window_t id = native(window);
  if (c == nullptr || event == nullptr || id == XCB_WINDOW_NONE) return false;
  // The high bit marks an event another client sent, as the manager sends this one.
  if ((static_cast<const xcb_generic_event_t*>(event)->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* message = static_cast<const xcb_client_message_event_t*>(event);
  return message->window == id && message->format == 32 && message->type == atom(c, "WM_PROTOCOLS") &&
         message->data.data32[0] == atom(c, "WM_DELETE_WINDOW");
}

}  // namespace tavrilo::gui
