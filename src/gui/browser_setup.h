#pragma once
// The embedded browser's start conditions. Qt WebEngine reads them once, when the first
// browser window or profile is made, so they are set before the QApplication exists.

#include "platform/hosts.h"

#include <QString>

#include <string>
#include <vector>

class QObject;
class QWebEnginePage;
class QWebEngineProfile;

namespace tavrilo::gui {

// Shares the OpenGL contexts as WebEngine asks, and hands Chromium its flags: no GPU (the
// program draws in software and runs on the offscreen platform in tests), no Chromium
// sandbox when running as root (Chromium refuses to start otherwise), and none of
// Chromium's own background traffic (component updates, sync, first-run pages), so the
// browser only fetches what the seller opens. Flags already in the environment are kept.
//
// The browser goes where the program's own requests go: the hosts file's connect-to
// entries become Chromium's host-resolver rules, and its extra CA file is trusted by the
// pages browser_page_make gives (see there).
void browser_environment_prepare(const platform::Hosts& hosts = platform::Hosts{});

// The connect-to entries ("HOST:PORT:ADDRESS:PORT", an empty HOST or PORT matching any)
// as one Chromium host-resolver rule list ("MAP HOST:PORT ADDRESS:PORT,..."), in their
// order, since the first rule that matches wins. An entry Chromium cannot express (no
// host to go to) is left out. Empty when nothing is mapped.
QString browser_host_resolver_rules(const std::vector<std::string>& connect_to);

// A page of `profile` whose certificate errors are decided like the program's own
// requests: a chain that verifies against the system's authorities plus the extra CA file
// for the page's host is accepted, every other is refused.
QWebEnginePage* browser_page_make(QWebEngineProfile* profile, QObject* parent);

}  // namespace tavrilo::gui
