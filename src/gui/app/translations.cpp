#include "gui/app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavrilo::gui {

int install_chinese_translations(QCoreApplication& application) {
  // The seller reads Chinese whatever the machine's locale says.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  int loaded = 0;
  for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
    auto* translator = new QTranslator(&application);
    if (translator->load(chinese, catalogue, QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      ++loaded;
    } else {
      delete translator;
    }
  }
  return loaded;
}

}  // namespace tavrilo::gui
