#pragma once
// The routines that work on the cookie store directly: reading what it holds for a host and
// clearing a site before a fresh login.

#include "platform/clock.h"
#include "platform/cookie_store.h"

#include <string>
#include <string_view>

namespace tavrilo::web {

// The cookie text the store holds for "http://" and the host of `address` ("a=1; b=2"), or
// with a name the value of the cookie of exactly that name (letter case ignored); empty
// when there is none.
std::string cookie_store_read(const platform::CookieStore& store, std::string_view address,
                              std::string_view name = {});

// Removes every cookie that a request to the host of `address` would carry, whatever its
// path, name or Domain attribute; true when none is left.
bool cookie_store_clear_site(platform::CookieStore& store, std::string_view address);

// The host itself when it holds at most one "."; otherwise its last two labels.
std::string cookie_root_domain(std::string_view host);

// "Wed, 7-Jul-2010 10:16:39 GMT": day name, day, month name, year and time without
// leading zeros.
std::string cookie_expiry_text(const platform::DateTime& when);

}  // namespace tavrilo::web
