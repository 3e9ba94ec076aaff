/*
 * Makes Chinese the default locale and installs translators: one built in for a few file-dialog
 * kind names, plus Qt's qtbase and qtwebengine catalogues when they are found.
 */
#include "gui/app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <utility>

namespace tavrilo::gui {
namespace {

// The seller reads Chinese whatever the machine's locale says.
QLocale chinese() { return QLocale(QLocale::Chinese, QLocale::China); }

// Kinds of entry in Qt's file dialogs that its Chinese catalogue does not translate.
constexpr std::pair<const char*, const char16_t*> kFileKinds[] = {
    {"Folder", u"文件夹"}, {"Drive", u"驱动器"}, {"Shortcut", u"快捷方式"}, {"Unknown", u"未知"}};

// Answers only for QAbstractFileIconProvider; isEmpty reports false because it loads no file yet
// has texts.
class FileKindTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  // An empty string lets the lookup fall through to other translators or the source text.
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    for (const auto& [english, translated] : kFileKinds) {
      if (qstrcmp(source, english) == 0) return QString::fromUtf16(translated);
    }
    return {};
  }
};

}  // namespace

int install_chinese_translations(QCoreApplication& application) {
  QLocale::setDefault(chinese());
  QCoreApplication::installTranslator(new FileKindTexts(&application));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  int loaded = 0;
  // Each catalogue is looked up by locale with "_" between name and locale parts. A failed load
  // deletes its translator, so the count reaches 2 only when both are found.
  for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
    auto* translator = new QTranslator(&application);
    if (translator->load(chinese(), catalogue, QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      ++loaded;
    } else {
      delete translator;
    }
  }
  return loaded;
}

}  // namespace tavrilo::gui
