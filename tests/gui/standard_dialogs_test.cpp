// Qt's own file and folder dialogs as the seller meets them: Chinese whatever the machine's
// locale (captions, kinds of file, sizes and dates), and opened in the folder that the
// setting behind them names.

#include "app/application.h"
#include "app/settings.h"
#include "gui/app/translations.h"
#include "gui/collect/collect_settings_window.h"
#include "gui/file_dialogs.h"
#include "gui/gui_fixture.h"
#include "gui/main_window.h"
#include "gui/picture/autofix_window.h"
#include "gui/picture/picture_windows.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace tavrilo::gui {
namespace {

// A text with a Latin word in it; a mnemonic such as "(&N)" is no word.
bool has_english(QString text) {
  // Mnemonics are cut first, so a caption such as "保存(&S)" becomes "保存" and reports no English,
  // while "Save" still matches two Latin letters in a row.
  text.remove(QRegularExpression(QStringLiteral("\\(&[A-Za-z]\\)")));
  return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")));
}

// Qt's Chinese translations as the program installs them, gone again at the end.
class ScopedChineseTranslations {
 public:
  // loaded keeps the count that install_chinese_translations reports; the test below expects 2.
  ScopedChineseTranslations() { loaded = install_chinese_translations(*qApp); }
  ~ScopedChineseTranslations() {
    // Every QTranslator parented to qApp is removed and deleted, whoever created it, so the tests
    // that follow run without the Chinese texts.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
  ScopedChineseTranslations(const ScopedChineseTranslations&) = delete;
  ScopedChineseTranslations& operator=(const ScopedChineseTranslations&) = delete;
  int loaded = 0;
};

TEST(ChineseFileDialogs, KindsSizesDatesAndCaptionsAreChinese) {
  ScopedChineseTranslations translations;
  ASSERT_EQ(translations.loaded, 2) << "qt6-translations-l10n is installed by the project";
  test::TempFolder folder;
  std::filesystem::create_directory(folder.path() / u8"商品数据");
  std::ofstream(folder.path() / u8"网址.txt") << "http://item.example/1\n";

  const auto dialog = file_dialog_make(nullptr, QStringLiteral("请选择文件"), QString::fromStdString(folder.path().string()),
                                      QStringLiteral("文本文件（*.txt）(*.txt)"), QFileDialog::ExistingFile);
  dialog->show();
  // Without the dialog's QFileSystemModel the rows can't be read, so the test stops here.
  auto* files = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(files, nullptr);
  // What the dialog's list shows, row by row.
  const QAbstractItemModel* shown = files;
  // Cells are read through the proxy model when there is one, since that is what the list
  // displays; cell maps each source index onto it.
  if (dialog->proxyModel() != nullptr) shown = dialog->proxyModel();
  const auto cell = [&](int row, int column) {
    QModelIndex index = files->index(row, column, files->index(QString::fromStdString(folder.path().string())));
    if (dialog->proxyModel() != nullptr) index = dialog->proxyModel()->mapFromSource(index);
    return shown->data(index).toString();
  };
  // QFileSystemModel loads a folder in the background: the wait lasts until both entries are
  // listed and the first row's date, column 3, is filled.
  ASSERT_TRUE(tavrilo::test::process_until([&] {
    return files->rowCount(files->index(QString::fromStdString(folder.path().string()))) == 2 && !cell(0, 3).isEmpty();
  }));
  // Columns are read as 0 name, 1 size, 2 kind, 3 date; the order of the two rows is not relied
  // on.
  for (int row = 0; row < 2; ++row) {
    const QString name = cell(row, 0);
    const QString kind = cell(row, 2);
    const QString size = cell(row, 1);
    const QString date = cell(row, 3);
    if (name == QStringLiteral("商品数据")) {
      EXPECT_EQ(kind, QStringLiteral("文件夹"));
    } else {
      EXPECT_EQ(kind, QStringLiteral("纯文本文档")) << name.toStdString();
      // The text file holds a single short line, so its size is shown in bytes and must end with
      // the Chinese unit.
      EXPECT_TRUE(size.endsWith(QStringLiteral("字节"))) << size.toStdString();
    }
    EXPECT_FALSE(has_english(date)) << date.toStdString();
  }
  for (int column = 0; column < 4; ++column) {
    const QString heading = shown->headerData(column, Qt::Horizontal).toString();
    EXPECT_FALSE(has_english(heading)) << heading.toStdString();
  }
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    if (label->isVisible()) {
      EXPECT_FALSE(has_english(label->text())) << label->text().toStdString();
    }
  }
  for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
    if (!button->isVisible()) continue;
    EXPECT_FALSE(has_english(button->text())) << button->text().toStdString();
    EXPECT_FALSE(has_english(button->toolTip())) << button->toolTip().toStdString();
  }
}

// The folder in which the dialog that `action` opens shows itself; the dialog is closed at
// once, as if cancelled.
QString dialog_opens_in(const std::function<void()>& action) {
  // seen stays empty when no file dialog turns up, so the caller's comparison fails.
  QString seen;
  int polls = 0;
  QTimer poll;
  poll.setInterval(10);
  // The timer fires every 10 ms inside the modal loop that action() enters; rejecting the dialog
  // ends that loop and lets action() return.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      seen = dialog->directory().absolutePath();
      dialog->reject();
    } else if (modal != nullptr && ++polls > 1000) {
      modal->close();  // not a file dialog: the test fails instead of hanging
    }
  });
  poll.start();
  action();
  return seen;
}

QString real_path(const std::filesystem::path& path) {
  // canonicalPath resolves symbolic links and gives an empty string for a path that does not
  // exist, so both sides compare as real folders.
  return QDir(QString::fromStdString(path.string())).canonicalPath();
}

TEST(FolderDialogs, ThePictureFolderDialogOpensInTheFolderInForce) {
  tavrilo::test::ScopedUiHooks hooks;
  test::TempFolder folder;
  const std::filesystem::path pictures = folder.path() / u8"商品图片";
  std::filesystem::create_directory(pictures);
  app::Settings settings(platform::gbk_name(folder.path()));
  // The setting holds the folder's GBK name with a trailing slash; the dialog must still open in
  // the folder itself.
  settings.set_picture_save_folder(platform::gbk_name(pictures) + "/");
  CollectSettingsPanel panel(settings);
  panel.collect_settings_load();
  panel.show();
  auto* button = panel.findChild<QPushButton*>(QStringLiteral("按钮_图片_保存目录"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(dialog_opens_in([&] { QTest::mouseClick(button, Qt::LeftButton); }), real_path(pictures));
}

class FixingFolderTest : public ::testing::Test {
 protected:
  FixingFolderTest() {
    // Twenty-three remote items, all "0" except the version "9.4.6" in item 0, given with 946.
    std::vector<std::string> items(23, "0");
    items[0] = "9.4.6";
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    window.end_process = [](int) {};
    window.embed_item_area();
  }
  tavrilo::test::ScopedUiHooks hooks;
  test::TempFolder folder;
  app::Application app{folder.path(), nullptr, &seller_port()};
  MainWindow window{app};
};

TEST_F(FixingFolderTest, TheSaveFolderDialogOpensInTheFolderTheBoxNamesElseInTheProgramFolder) {
  AutofixWindow fixing(*window.picture_windows(), &window);
  fixing.show();
  auto* button = fixing.findChild<QPushButton*>(QStringLiteral("按钮_修图_保存目录"));
  ASSERT_NE(button, nullptr);
  const auto click = [&] { QTest::mouseClick(button, Qt::LeftButton); };
  // With the box still empty the dialog opens in the program folder, which is the temporary folder
  // given to the Application.
  EXPECT_EQ(dialog_opens_in(click), real_path(folder.path()));

  const std::filesystem::path out = folder.path() / "fixed";
  std::filesystem::create_directory(out);
  // Typing the path with a trailing slash fills the box the way a seller would, and the next
  // dialog opens in that folder.
  QTest::keyClicks(fixing.findChild<QLineEdit*>(QStringLiteral("编辑框_修图_保存目录")),
                   QString::fromStdString(out.string()) + QLatin1Char('/'));
  EXPECT_EQ(dialog_opens_in(click), real_path(out));
}

}  // namespace
}  // namespace tavrilo::gui
