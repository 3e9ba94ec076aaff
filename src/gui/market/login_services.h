#pragma once
// What the login windows work with. The application owns each of these and hands the
// windows one LoginServices; tests build their own.

#include "market/market_session.h"
#include "market/phone_verify.h"
#include "platform/secret_store.h"

#include <functional>
#include <string>

namespace tavrilo::gui {

struct LoginServices {
  market::MarketBackend& backend;
  // Where remembered passwords go (a keyring, or nothing).
  platform::SecretStore& secrets;
  // The phone-code countdown, which outlives the verification window.
  market::PhoneCodeCountdown& countdown;
  // Item 22 of the maker's remote configuration as an integer, read each time it is
  // needed; 0 shows the rotate captcha. Not set: the captcha is shown.
  std::function<int()> captcha_switch;
  // The help page on how to answer the captchas (GBK); empty: the links open nothing.
  std::string captcha_help_address;
};

}  // namespace tavrilo::gui
