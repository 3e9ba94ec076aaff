#include "gui/browser_setup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <unistd.h>

namespace tavrilo::gui {

void browser_environment_prepare() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const bool root = ::geteuid() == 0;
  if (root && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QList<QByteArray> wanted = {"--disable-gpu", "--disable-background-networking", "--disable-component-update",
                              "--disable-sync", "--no-first-run"};
  if (root) wanted.append("--no-sandbox");
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
  const QList<QByteArray> present = flags.split(' ');
  for (const QByteArray& flag : wanted) {
    if (present.contains(flag)) continue;
    if (!flags.isEmpty()) flags += ' ';
    flags += flag;
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace tavrilo::gui
