#include "gui/app/translations.h"
#include "gui/qt_hooks.h"
#include "platform/ui_hooks.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>
#include <gtest/gtest.h>

#include <string>

namespace tavrilo::gui {
namespace {

TEST(DesktopTexts, StandardButtonsSpeakChinese) {
  ASSERT_EQ(install_chinese_translations(*qApp), 2) << "qt6-translations-l10n is installed by the project";
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  // Later window tests read English captions nowhere, but keep the program's state as it was.
  for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}

TEST(DesktopTexts, AnAddressNoBrowserCanOpenIsShownToTheSeller) {
  platform::ScriptedMessageBoxes boxes;
  platform::ui_hooks().set_message_box([&](const platform::MessageBoxRequest& r) { return boxes(r); });
  QUrl opened;
  EXPECT_TRUE(open_address_or_say("https://shop.example/a?b=1", [&](const QUrl& url) {
    opened = url;
    return true;
  }));
  EXPECT_EQ(opened.toString(), QStringLiteral("https://shop.example/a?b=1"));
  EXPECT_EQ(boxes.count(), 0u);

  EXPECT_FALSE(open_address_or_say("https://shop.example/a", [](const QUrl&) { return false; }));
  ASSERT_EQ(boxes.count(), 1u);
  // Appended in place: GCC 12 warns of a copy out of bounds on `std::string(...) + "..."`
  // here (a false positive).
  std::string said(kNoBrowserText);
  said += "https://shop.example/a";
  EXPECT_EQ(boxes.asked()[0].text, said);
  EXPECT_EQ(boxes.asked()[0].title, "提示");
  platform::ui_hooks().set_message_box(nullptr);
}

}  // namespace
}  // namespace tavrilo::gui
