#pragma once
// The embedded browser's start conditions. Qt WebEngine reads them once, when the first
// browser window or profile is made, so they are set before the QApplication exists.

namespace tavrilo::gui {

// Shares the OpenGL contexts as WebEngine asks, and hands Chromium its flags: no GPU (the
// program draws in software and runs on the offscreen platform in tests), no Chromium
// sandbox when running as root (Chromium refuses to start otherwise), and none of
// Chromium's own background traffic (component updates, sync, first-run pages), so the
// browser only fetches what the seller opens. Flags already in the environment are kept.
void browser_environment_prepare();

}  // namespace tavrilo::gui
