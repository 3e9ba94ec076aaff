/*
 * Plays a desktop's panel, tray and user on an X display through one XCB connection, for
 * end-to-end tests. The constructor connects and takes the first screen's root; while
 * `connection_` is null, every other method does nothing or returns an empty value.
 * `add_bottom_panel` and `add_tray` create dock windows on the root and keep their ids in `panel_`
 * and `tray_`, which `remove_tray` and the destructor destroy. Commands to the window manager go
 * as EWMH client messages to the root through `to_manager`, pointer input goes through the XTEST
 * extension, and root properties are read back to report the manager's state.
 */
#include "sandbox/x11_desktop.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace tavrilo::sandbox {
namespace {

// EWMH: a pager's or a shortcut's request carries source indication 2.
constexpr std::uint32_t kSourcePager = 2;
// Actions of a `_NET_WM_STATE` message, its first data value.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kStateAdd = 1;
// EWMH: _NET_MOVERESIZE_WINDOW's flags: the window's own gravity (0), x and y given, the
// source in bits 12 to 15.
constexpr std::uint32_t kXGiven = 1u << 8;
constexpr std::uint32_t kYGiven = 1u << 9;
constexpr int kSourceShift = 12;
// ICCCM: the window's gravity, the last of the eighteen values of WM_NORMAL_HINTS, given
// when bit 9 of the flags is set. A position asked for a window of static gravity is its
// own area's corner, else (north-west) its frame's.
constexpr std::uint32_t kNormalHintsValues = 18;
constexpr std::uint32_t kWinGravityGiven = 1u << 9;
constexpr std::uint32_t kStaticGravity = 10;
// ICCCM: WM_CHANGE_STATE asks for the iconic state, 3.
constexpr std::uint32_t kIconicState = 3;
// The panel's grey, so that it shows in the pictures of the desktop.
constexpr std::uint32_t kPanelColour = 0x606060;
// The tray's size in pixels; with `kIconSize` 24, six whole icons fit side by side in its 160
// pixels.
constexpr std::uint16_t kTrayWidth = 160;
constexpr std::uint16_t kTrayHeight = 32;
// The system tray protocol: an icon asks to be docked with opcode 0, its window in the
// message's third value.
constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint16_t kIconSize = 24;
// The XTEST extension's FakeInput request (minor opcode 2) and the core event types it
// plays.
constexpr std::uint8_t kFakeInput = 2;
constexpr std::uint8_t kButtonPress = 4;
constexpr std::uint8_t kButtonRelease = 5;
constexpr std::uint8_t kMotionNotify = 6;
// XCB keys its cached query of the extension on this object, so `click` and `point_at` ask the
// server only once per connection.
xcb_extension_t xtest_extension = {"XTEST", 0};

// The wire layout of XTEST's FakeInput request, 36 bytes or nine four-byte units; the assertion
// below holds it to that size.
struct FakeInputRequest {
  std::uint8_t major_opcode;
  std::uint8_t minor_opcode;
  std::uint16_t length;
  std::uint8_t type;
  std::uint8_t detail;
  std::uint8_t pad0[2];
  std::uint32_t time;
  xcb_window_t root;
  std::uint8_t pad1[8];
  std::int16_t root_x;
  std::int16_t root_y;
  std::uint8_t pad2[7];
  std::uint8_t device_id;
};
static_assert(sizeof(FakeInputRequest) == 36);

// Sends one faked event at `at` in root coordinates. Coordinates are cut to 16 bits, so they must
// lie within the range of `std::int16_t`. `time` stays 0, which XTEST reads as a delay of no
// milliseconds, so the event is played at once.
void fake_input(xcb_connection_t* c, xcb_window_t root, std::uint8_t type, std::uint8_t detail, QPoint at) {
  FakeInputRequest request{};
  request.type = type;
  request.detail = detail;
  request.root = root;
  request.root_x = static_cast<std::int16_t>(at.x());
  request.root_y = static_cast<std::int16_t>(at.y());
  // Count 1, the XTEST extension, minor opcode 2, a request with no reply. Without the raw flag,
  // XCB writes the major opcode, minor opcode and length into the request, so those fields stay
  // zero here.
  static const xcb_protocol_request_t kind = {1, &xtest_extension, kFakeInput, 1};
  // `xcb_send_request` needs two spare iovecs before the request's own, for its own use, so only
  // `parts[2]` is filled.
  iovec parts[3];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof(request);
  xcb_send_request(c, 0, parts + 2, &kind);
}

// Sends the message as an event to the root without propagation; `mask` selects which clients
// listening on the root receive it.
void send_to_root(xcb_connection_t* c, xcb_window_t root, const xcb_client_message_event_t& message,
                  std::uint32_t mask) {
  xcb_send_event(c, 0, root, mask, reinterpret_cast<const char*>(&message));
}

// Builds a 32-bit-format client message. Values fill `data32` in order, and those not given stay
// zero; `data32` holds five values.
xcb_client_message_event_t client_message(xcb_window_t window, xcb_atom_t type,
                                          std::initializer_list<std::uint32_t> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  std::size_t i = 0;
  for (const std::uint32_t value : data) message.data.data32[i++] = value;
  return message;
}

}  // namespace

// On a failed connection the handle is freed and `connection_` stays null, which makes `ok()`
// false and every method a no-op.
X11Desktop::X11Desktop() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return;
  }
  connection_ = c;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

bool X11Desktop::ok() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0; }

// Windows are destroyed before the flush, so that the server receives those requests before the
// connection closes.
X11Desktop::~X11Desktop() {
  if (connection_ == nullptr) return;
  if (panel_ != 0) xcb_destroy_window(connection_, panel_);
  if (tray_ != 0) xcb_destroy_window(connection_, tray_);
  xcb_flush(connection_);
  xcb_disconnect(connection_);
}

// Interns `name` with one round trip on each call, creating the atom if it does not exist. Returns
// 0 if no reply comes.
std::uint32_t X11Desktop::atom(const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const std::uint32_t value = reply != nullptr ? reply->atom : 0;
  std::free(reply);
  return value;
}

// Returns an empty rect if not connected or if a panel already exists. For example, a height of 40
// on a 1920×1080 screen places the panel at (0, 1040, 1920, 40).
QRect X11Desktop::add_bottom_panel(int height) {
  if (connection_ == nullptr || panel_ != 0) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  const QRect place(0, screen->height_in_pixels - height, screen->width_in_pixels, height);
  panel_ = xcb_generate_id(connection_);
  const std::uint32_t values[] = {kPanelColour};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, panel_, root_, static_cast<std::int16_t>(place.x()),
                    static_cast<std::int16_t>(place.y()), static_cast<std::uint16_t>(place.width()),
                    static_cast<std::uint16_t>(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  const std::uint32_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                      &dock);
  // left, right, top, bottom; then the start and end of each side's strip.
  const std::uint32_t strut[12] = {0, 0, 0, static_cast<std::uint32_t>(height), 0, 0, 0, 0, 0, 0, 0,
                                   static_cast<std::uint32_t>(place.width() - 1)};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel_, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                      32, 12, strut);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel_, atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                      strut);
  // WM_NORMAL_HINTS: the place is the panel's own (USPosition | USSize), not the manager's
  // choice.
  std::uint32_t hints[18] = {1 | 2, static_cast<std::uint32_t>(place.x()), static_cast<std::uint32_t>(place.y()),
                             static_cast<std::uint32_t>(place.width()), static_cast<std::uint32_t>(place.height())};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                      18, hints);
  xcb_map_window(connection_, panel_);
  xcb_flush(connection_);
  return place;
}

// Returns an empty rect if not connected or if a tray already exists. `tray_` stays set whether or
// not the selection is taken, so further calls return empty until `remove_tray`.
QRect X11Desktop::add_tray() {
  if (connection_ == nullptr || tray_ != 0) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  // A small window in the screen's bottom right corner, above the others and reserving no
  // room, as stand-alone trays are.
  const QRect place(screen->width_in_pixels - kTrayWidth, screen->height_in_pixels - kTrayHeight, kTrayWidth,
                    kTrayHeight);
  tray_ = xcb_generate_id(connection_);
  const std::uint32_t values[] = {kPanelColour};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, tray_, root_, static_cast<std::int16_t>(place.x()),
                    static_cast<std::int16_t>(place.y()), kTrayWidth, kTrayHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL, values);
  const std::uint32_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, tray_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                      &dock);
  std::uint32_t hints[18] = {1 | 2, static_cast<std::uint32_t>(place.x()), static_cast<std::uint32_t>(place.y()),
                             kTrayWidth, kTrayHeight};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, tray_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                      18, hints);
  xcb_map_window(connection_, tray_);
  const std::uint32_t selection = atom("_NET_SYSTEM_TRAY_S0");
  xcb_set_selection_owner(connection_, tray_, selection, XCB_CURRENT_TIME);
  // Programs already running learn of the new tray from the manager message on the root.
  send_to_root(connection_, root_, client_message(root_, atom("MANAGER"), {XCB_CURRENT_TIME, selection, tray_}),
               XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  xcb_flush(connection_);
  // After the flush, this round trip reads the selection's owner back from the server; the place
  // is returned only if the server reports `tray_` as the owner.
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
  const bool taken = owner != nullptr && owner->owner == tray_;
  std::free(owner);
  return taken ? place : QRect();
}

// Destroying the window lets the server drop the selection. `icons_` is emptied so that later
// icons are placed from x = 0 again.
void X11Desktop::remove_tray() {
  if (connection_ == nullptr || tray_ == 0) return;
  xcb_destroy_window(connection_, tray_);
  xcb_flush(connection_);
  tray_ = 0;
  icons_.clear();
}

// Reads every pending event on the connection and drops those that are not dock requests. Icons
// are placed at x = 24 × (number already docked) and y = 4 inside the tray, so the third icon goes
// to (48, 4).
std::vector<QRect> X11Desktop::dock_tray_icons() {
  std::vector<QRect> places;
  if (connection_ == nullptr || tray_ == 0) return places;
  const std::uint32_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // Masking off the high bit also matches events that arrived through SendEvent, which is how
    // dock requests are sent.
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->window == tray_ && message->type == opcode && message->data.data32[1] == kRequestDock) {
        const xcb_window_t icon = message->data.data32[2];
        const auto x = static_cast<std::int16_t>(icons_.size() * kIconSize);
        xcb_reparent_window(connection_, icon, tray_, x, (kTrayHeight - kIconSize) / 2);
        const std::uint32_t size[] = {kIconSize, kIconSize};
        xcb_configure_window(connection_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(connection_, icon);
        icons_.push_back(icon);
      }
    }
    std::free(event);
  }
  xcb_flush(connection_);
  // The icons' screen places are recomputed from the screen size, for all icons docked so far and
  // not just new ones. On a 1920×1080 screen the tray is at (1760, 1048), so the second icon is at
  // (1784, 1052).
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  const QPoint tray(screen->width_in_pixels - kTrayWidth, screen->height_in_pixels - kTrayHeight);
  for (std::size_t i = 0; i < icons_.size(); ++i) {
    places.emplace_back(tray + QPoint(static_cast<int>(i) * kIconSize, (kTrayHeight - kIconSize) / 2),
                        QSize(kIconSize, kIconSize));
  }
  return places;
}

// Moves the pointer to `point`, then presses and releases button 1 there. Returns false if XTEST
// is absent or the connection has failed after the flush.
bool X11Desktop::click(QPoint point) {
  if (connection_ == nullptr) return false;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xtest_extension);
  if (xtest == nullptr || xtest->present == 0) return false;
  fake_input(connection_, root_, kMotionNotify, 0, point);
  fake_input(connection_, root_, kButtonPress, 1, point);
  fake_input(connection_, root_, kButtonRelease, 1, point);
  xcb_flush(connection_);
  return xcb_connection_has_error(connection_) == 0;
}

bool X11Desktop::point_at(QPoint point) {
  if (connection_ == nullptr) return false;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xtest_extension);
  if (xtest == nullptr || xtest->present == 0) return false;
  fake_input(connection_, root_, kMotionNotify, 0, point);
  xcb_flush(connection_);
  return xcb_connection_has_error(connection_) == 0;
}

// EWMH sends requests to the manager to the root with substructure notify and redirect masks; the
// manager, which selects substructure redirect on the root, receives them.
void X11Desktop::to_manager(std::uint32_t window, const char* type, std::initializer_list<std::uint32_t> data) {
  if (connection_ == nullptr) return;
  send_to_root(connection_, root_, client_message(window, atom(type), data),
               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
  xcb_flush(connection_);
}

// Data: the add or remove action, both maximised state atoms, and pager as the source.
void X11Desktop::maximise(std::uint32_t window, bool on) {
  to_manager(window, "_NET_WM_STATE",
             {on ? kStateAdd : kStateRemove, atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ"),
              kSourcePager});
}

// The request's flags come to `0x2300`: x and y given, pager source, and gravity bits 0, meaning
// the window's own gravity. Width and height are not flagged, so the trailing zeros are ignored.
void X11Desktop::move(std::uint32_t window, QPoint place) {
  if (connection_ == nullptr) return;
  // As the manager's own drag does, the window keeps its gravity: a request in another
  // gravity would leave the manager counting the window's place in that one.
  xcb_get_property_reply_t* hints = xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kNormalHintsValues),
      nullptr);
  bool by_own_area = false;
  // Reads the window's gravity only if the hints are complete: 18 values, 72 bytes. Otherwise the
  // window is treated as north-west.
  if (hints != nullptr && hints->format == 32 &&
      static_cast<std::uint32_t>(xcb_get_property_value_length(hints)) == kNormalHintsValues * 4) {
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(hints));
    by_own_area = (values[0] & kWinGravityGiven) != 0 && values[kNormalHintsValues - 1] == kStaticGravity;
  }
  std::free(hints);
  // With static gravity the position names the client area's corner, so the left and top frame
  // extents are added. For example, a frame at (100, 50) with left 2 and top 30 becomes the
  // request (102, 80).
  if (by_own_area) {
    // left, right, top, bottom
    xcb_get_property_reply_t* extents = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    if (extents != nullptr && extents->format == 32 && xcb_get_property_value_length(extents) == 16) {
      const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
      place += QPoint(static_cast<int>(sides[0]), static_cast<int>(sides[2]));
    }
    std::free(extents);
  }
  to_manager(window, "_NET_MOVERESIZE_WINDOW",
             {kXGiven | kYGiven | (kSourcePager << kSourceShift), static_cast<std::uint32_t>(place.x()),
              static_cast<std::uint32_t>(place.y()), 0, 0});
}

// ICCCM's request to iconify, sent to the root like the EWMH messages.
void X11Desktop::iconify(std::uint32_t window) { to_manager(window, "WM_CHANGE_STATE", {kIconicState}); }

void X11Desktop::close(std::uint32_t window) { to_manager(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kSourcePager}); }

void X11Desktop::activate(std::uint32_t window) {
  to_manager(window, "_NET_ACTIVE_WINDOW", {kSourcePager, XCB_CURRENT_TIME});
}

// Reads one window id from the root's `_NET_ACTIVE_WINDOW`. Returns 0 if the property is absent or
// malformed.
std::uint32_t X11Desktop::active_window() {
  if (connection_ == nullptr) return 0;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  std::uint32_t active = 0;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return active;
}

// Reads up to 1024 window ids from the root's `_NET_CLIENT_LIST_STACKING`; any beyond that are not
// returned. Returns an empty list if the property is absent.
std::vector<std::uint32_t> X11Desktop::stacking() {
  std::vector<std::uint32_t> windows;
  if (connection_ == nullptr) return windows;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
  if (reply != nullptr && reply->format == 32) {
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    windows.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return windows;
}

}  // namespace tavrilo::sandbox
