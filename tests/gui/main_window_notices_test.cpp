// The hint label of the main window, and the status bar's word that the publish record is
// behind.

#include "gui/main_window_fixture.h"

#include "gui/elided_label.h"

#include "items/publish_record.h"
#include "platform/write_failures.h"
#include "support/failing_vfs.h"

#include <QTimer>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace tavrilo::gui {
namespace {

TEST_F(MainWindowTest, HintShowsForTenSecondsAndASecondHintRestartsThem) {
  auto* label = window.findChild<QLabel*>(u"标签_小提示"_qs);
  auto* timer = window.findChild<QTimer*>(u"时钟_操作提示"_qs);
  window.hint_label_show_gbk("商品已保存");
  EXPECT_EQ(label->text(), u"商品已保存"_qs);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 10000);
  window.hint_label_show(u"第二条"_qs);
  EXPECT_EQ(label->text(), u"第二条"_qs);
  EXPECT_GT(timer->remainingTime(), 9000);
  window.hint_label_clear_tick();
  EXPECT_TRUE(label->text().isEmpty());
  EXPECT_FALSE(timer->isActive());
}

// A hint naming a long pasted address, and a long text in any label of the status bar (the
// maker's support line, the backup's caption), is cut where the label's room ends: the
// window keeps its width and asks for no more, and the label keeps the whole text.
TEST_F(MainWindowTest, ALongTextInTheHintOrTheStatusBarLeavesTheWindowsWidth) {
  // The load step would put the support line into the status bar meanwhile.
  window.findChild<QTimer*>(u"时钟_载入数据"_qs)->stop();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const int width = window.width();
  const QString address = u"采集失败：https://item.taobao.com/item.htm?id=699999999999&spm=a230r.1.14.20."_qs +
                          QString(400, u'7');
  QList<QLabel*> labels = window.findChild<QWidget*>(u"画板_操作"_qs)->findChildren<QLabel*>();
  labels += window.findChild<QWidget*>(u"状态条1"_qs)->findChildren<QLabel*>();
  ASSERT_GE(labels.size(), 4) << "the hint and the status bar's parts";
  for (QLabel* label : labels) {
    SCOPED_TRACE(label->objectName().toStdString());
    const QString before = label->text();
    if (label == window.findChild<QLabel*>(u"标签_小提示"_qs)) {
      window.hint_label_show(address);
    } else {
      label->setText(address);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), width);
    EXPECT_LE(window.minimumSize().width(), width);
    EXPECT_TRUE(label->text() == address) << "the label keeps the whole text";
    label->setText(before);
  }
  // A text that has the room shows whole: the backup's caption beside the status bar's
  // stretching parts gets just the width it asks for.
  auto* backup = dynamic_cast<ElidedLabel*>(window.findChild<QLabel*>(u"标签_备份时间"_qs));
  ASSERT_NE(backup, nullptr);
  for (const QString& caption : {u"2016-10-01 09:05:03 商品数据已自动备份！"_qs, u"2026-12-16 14:54:36 商品数据已备份！"_qs}) {
    backup->setText(caption);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    EXPECT_FALSE(backup->cut_short()) << to_gbk(backup->shown_text());
  }
}

// The disk the application's record writes through, in place before the application opens
// the record and gone after it: a base made before the fixture's members.
struct OnAFailingDisk {
  tavrilo::test::FailingVfs disk{tavrilo::test::FailingVfs::Registered::as_default};
};
class MainWindowOnAFailingDiskTest : public OnAFailingDisk, public MainWindowTest {};

// Changes of the publish record that a full disk kept from the file are shown in the status
// bar, how many and why, for as long as they wait; once the disk has room the record's own
// retry writes them and the word goes, with no change and nothing the seller does.
TEST_F(MainWindowOnAFailingDiskTest, TheStatusBarSaysThePublishRecordIsBehindUntilItIsWritten) {
  auto* label = window.findChild<QLabel*>(u"标签_发布记录未写入"_qs);
  ASSERT_NE(label, nullptr);
  auto* look = label->findChild<QTimer*>(u"时钟_发布记录"_qs);
  ASSERT_NE(look, nullptr);
  EXPECT_TRUE(look->isActive());
  EXPECT_EQ(look->interval(), kPublishRecordLookMs);
  look->setInterval(20);  // the test need not wait a second and a half for each look
  EXPECT_TRUE(label->isHidden());

  struct Told {
    ~Told() { platform::write_failure_report().reset(); }
    std::vector<std::string> texts;
  } told;
  platform::write_failure_report().set_teller([&told](const std::string& text) { told.texts.push_back(text); });
  // The disk is full until the test makes room.
  disk.fail(tavrilo::test::FailingVfs::Failure::full);
  items::PublishRecord& record = app.publish_record();
  items::PublishMemory published;
  published.state = items::PublishMemory::State::published;
  published.item_id = "880001";
  EXPECT_FALSE(record.remember(window_record("连衣裙"), published));
  published.item_id = "880002";
  EXPECT_FALSE(record.remember(window_record("半身裙"), published));

  const QString behind =
      from_gbk("发布记录有2条未写入磁盘（" + platform::write_failure_reason(ENOSPC) + "），程序会自动重试");
  EXPECT_TRUE(test::process_until([&] { return !label->isHidden() && label->text() == behind; }, 30000))
      << to_gbk(label->text());
  EXPECT_EQ(label->toolTip(), behind) << "whole, where the status bar cuts it off";
  // The record's own retries tell nothing more (the notice of its failed write is the
  // write-failure report's, once per cause).
  EXPECT_EQ(told.texts.size(), 1u) << "the notice is told once";

  disk.fail(tavrilo::test::FailingVfs::Failure::none);
  record.set_retry_interval(std::chrono::milliseconds(50));
  EXPECT_TRUE(test::process_until([&] { return label->isHidden(); }, 30000)) << to_gbk(label->text());
  EXPECT_TRUE(label->text().isEmpty());
  EXPECT_EQ(record.behind(), 0u);
  const items::PublishRecord next_start(folder.path() / std::string(items::kPublishRecordFileName));
  EXPECT_EQ(next_start.find(window_record("半身裙"), "")->item_id, "880002");
}

}  // namespace
}  // namespace tavrilo::gui
