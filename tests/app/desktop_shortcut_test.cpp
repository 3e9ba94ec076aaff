/*
 * Checks desktop_shortcut_refresh against a temporary folder used as the desktop. It must write a
 * launcher with a Name line and a quoted, escaped Exec line and mark it executable by the owner. A
 * later call must return false and leave a file already there byte for byte and time for time as
 * it was. When the desktop folder does not exist, the call returns false and creates no folder.
 */
#include "app/desktop_shortcut.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DesktopShortcut, CreatesTheLauncherOnceAndNeverTouchesAnExistingOne) {
  test::TempFolder desktop;
  // The path holds a space, a double quote and a dollar sign, so the Exec line shows how each is
  // quoted or escaped.
  const fs::path exe = "/opt/my apps/ta\"vrilo$/tavrilo";
  ASSERT_TRUE(desktop_shortcut_refresh(desktop.path(), "Tavrilo", exe));
  const fs::path file = desktop.path() / "Tavrilo.desktop";
  const std::string text = read(file);
  EXPECT_NE(text.find("Name=Tavrilo\n"), std::string::npos);
  // In the file this reads Exec="/opt/my apps/ta\\"vrilo\\$/tavrilo": the whole path is in double
  // quotes, and both the quote and the dollar get a doubled backslash in front.
  EXPECT_NE(text.find("Exec=\"/opt/my apps/ta\\\\\"vrilo\\\\$/tavrilo\"\n"), std::string::npos) << text;
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);

  // Overwriting with different content lets the next checks tell whether the refresh rewrote the
  // file.
  std::ofstream(file, std::ios::trunc) << "mine";
  // The write time is compared too, so a rewrite that happened to produce the same bytes would
  // still fail.
  const auto before = fs::last_write_time(file);
  EXPECT_FALSE(desktop_shortcut_refresh(desktop.path(), "Tavrilo", "/other/tavrilo"));
  EXPECT_EQ(read(file), "mine");
  EXPECT_EQ(fs::last_write_time(file), before);
}

TEST(DesktopShortcut, MissingDesktopLeavesEverythingAsItWas) {
  test::TempFolder home;
  EXPECT_FALSE(desktop_shortcut_refresh(home.path() / "Desktop", "Tavrilo", "/x/tavrilo"));
  EXPECT_FALSE(fs::exists(home.path() / "Desktop"));
}

}  // namespace
}  // namespace tavrilo::app
