/*
 * Checks the notice window. Its text comes out with "/换行" turned into a line break. The second
 * argument decides whether a forced reading time runs, counted by an injected manual clock instead
 * of real time. While that time runs, both close and Escape are refused with a message box; once
 * it ends, the window closes normally.
 */
#include "gui/app/notice_window.h"

#include "gui/gui_fixture.h"
#include "support/gbk.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace tavrilo::gui {
namespace {

using namespace std::chrono_literals;

TEST(NoticeWindow, ForcedReadingTimeFollowsTheInjectedClock) {
  test::ScopedUiHooks hooks;
  platform::ManualClock clock;
  // With "1" as the second argument the one-second countdown timer is already running after show.
  // The other test passes "abc", and there the timer stays stopped.
  NoticeWindow window("第一行/换行第二行", "1", clock);
  window.show();
  EXPECT_EQ(window.objectName(), u"窗口_通知"_qs);
  EXPECT_EQ(window.size(), QSize(532, 450));
  EXPECT_EQ(window.findChild<QPlainTextEdit*>(u"编辑框_通知"_qs)->toPlainText(), u"第一行\n第二行"_qs);
  auto* timer = window.findChild<QTimer*>(u"时钟_通知计时"_qs);
  ASSERT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);

  // Ten seconds on the clock leaves 20 s in the title, so the whole wait is 30 s. The remaining
  // time is read from the clock, not from the number of ticks: one tick here stands for ten
  // seconds.
  clock.advance(10s);
  window.notice_countdown_tick();
  EXPECT_EQ(window.windowTitle(), u"通知 - 20秒后可关闭"_qs);
  window.close();
  EXPECT_TRUE(window.isVisible());
  window.reject();  // Escape
  EXPECT_TRUE(window.isVisible());
  // Two refused attempts, close and then reject, give two boxes with the same 20-second text. The
  // style value is compared as the code passes it.
  ASSERT_EQ(hooks.boxes.count(), 2u);
  EXPECT_EQ(test::readable(hooks.boxes.asked()[0].text), test::readable("请仔细看通知，很重要！20秒后可关闭"));
  EXPECT_EQ(hooks.boxes.asked()[0].style, 4160);

  // Another 20 s reaches the 30 s mark. The tick stops the timer and restores the plain title, and
  // the close then goes through without adding a box.
  clock.advance(20s);
  window.notice_countdown_tick();
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(window.windowTitle(), u"通知"_qs);
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(hooks.boxes.count(), 2u);
}

TEST(NoticeWindow, WithoutReadingTimeItClosesAtOnce) {
  test::ScopedUiHooks hooks;
  platform::ManualClock clock;
  NoticeWindow window("通知内容", "abc", clock);
  window.show();
  EXPECT_FALSE(window.findChild<QTimer*>(u"时钟_通知计时"_qs)->isActive());
  EXPECT_EQ(window.windowTitle(), u"通知"_qs);
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(hooks.boxes.count(), 0u);
}

}  // namespace
}  // namespace tavrilo::gui
