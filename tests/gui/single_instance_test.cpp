/*
 * Tests the single-instance guard across two real processes. The test binary starts itself again
 * with a gtest filter and an environment variable that names a temp folder, so the child case runs
 * as the first instance. The two processes share state through the "ready" and "activated" files
 * in that folder. The parent then runs checks in modes 0, 2 and 1 against the lock the child
 * holds, scripting message-box answers through the hooks, and at the end reads what the child
 * recorded. The last test checks that destroying the holder frees the lock.
 */
#include "gui/app/single_instance.h"

#include "app/startup_values.h"
#include "gui/gui_fixture.h"
#include "support/gbk.h"
#include "support/killed_child.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavrilo::gui {
namespace {

constexpr const char* kChildFolderVariable = "TAVRILO_SINGLE_INSTANCE_CHILD";
const QString kName = QStringLiteral("tavrilo-single-instance-test");

// Returns an empty string when the file cannot be opened, so a missing "activated" file compares
// unequal to "restored".
QString file_text(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Does nothing if the file cannot be opened, and the other process then times out waiting for it.
void write_file(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
}

// The first instance, run as a second process by the test below: it takes the instance,
// marks a minimised window and waits until a later start brings that window forward.
TEST(SingleInstanceChild, HoldsTheInstanceUntilBroughtForward) {
  const QString folder = qEnvironmentVariable(kChildFolderVariable);
  // Without the variable there is no folder shared with a parent, so a direct run skips.
  if (folder.isEmpty()) GTEST_SKIP() << "run by SingleInstance.SecondProcessIsToldOrAsked";
  test::ScopedUiHooks hooks;
  SingleInstance instance(kName, folder);
  ASSERT_EQ(instance.single_instance_check(1, "warning"), SingleInstance::Decision::go_on_marked);
  QWidget window;
  // The window is minimised first, so the "activated" file shows whether activation restored it.
  window.showMinimized();
  ASSERT_TRUE(instance.window_set_property(&window, app::kInstanceMark));
  bool activated = false;
  instance.set_on_activated([&] {
    activated = true;
    // Recorded inside the callback, so the file holds the window state at the moment of
    // activation.
    write_file(QDir(folder).filePath(QStringLiteral("activated")), window.isMinimized() ? "minimised" : "restored");
  });
  // Written only after the mark and callback are in place, so the parent never checks before this
  // instance can answer.
  write_file(QDir(folder).filePath(QStringLiteral("ready")), "ready");
  // Keeps the event loop running for up to 30000 ms so the parent's mode-1 check can arrive;
  // otherwise the child exits non-zero.
  EXPECT_TRUE(test::process_until([&] { return activated; }, 30000));
}

TEST(SingleInstance, SecondProcessIsToldOrAsked) {
  test::TempFolder temp;
  const QString folder = QString::fromStdString(temp.path().string());
  QProcess first;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kChildFolderVariable), folder);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Drops every variable named in test::kOneProcessVariables from the child's environment.
  for (const char* name : test::kOneProcessVariables) environment.remove(QString::fromLatin1(name));
  first.setProcessEnvironment(environment);
  // Starts this same binary, filtered to the child case only.
  first.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=SingleInstanceChild.HoldsTheInstanceUntilBroughtForward")});
  ASSERT_TRUE(first.waitForStarted(10000));
  // On timeout the child's output is printed with the failure.
  ASSERT_TRUE(test::process_until([&] { return QFile::exists(QDir(folder).filePath(QStringLiteral("ready"))); }, 30000))
      << first.readAll().toStdString();

  test::ScopedUiHooks hooks;
  const std::string warning(app::kSingleInstanceWarning);
  {
    // Any mode but 1 and 2: no check, no lock taken.
    SingleInstance second(kName, folder);
    EXPECT_EQ(second.single_instance_check(0, warning), SingleInstance::Decision::go_on_unmarked);
    EXPECT_FALSE(second.holds_lock());
    EXPECT_EQ(hooks.boxes.count(), 0u);
  }
  {
    // Mode 2 asks; No ends this start, Yes goes on without a mark.
    SingleInstance second(kName, folder);
    // Each answer is queued before its call; No makes this check return exit.
    hooks.boxes.answer_next(platform::kIdNo);
    EXPECT_EQ(second.single_instance_check(2, warning), SingleInstance::Decision::exit);
    hooks.boxes.answer_next(platform::kIdYes);
    EXPECT_EQ(second.single_instance_check(2, warning), SingleInstance::Decision::go_on_unmarked);
    QWidget window;
    // Going on after Yes leaves this instance unmarked, so setting the mark on a window fails.
    EXPECT_FALSE(second.window_set_property(&window, app::kInstanceMark));
    EXPECT_FALSE(second.marked());
    ASSERT_EQ(hooks.boxes.count(), 2u);
    EXPECT_EQ(hooks.boxes.asked()[0].style, 4148);
    EXPECT_EQ(test::readable(hooks.boxes.asked()[0].text), test::readable(warning));
    EXPECT_EQ(test::readable(hooks.boxes.asked()[0].title), test::readable("提示"));
    // Neither answer in mode 2 brings the first instance forward.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("activated"))));
  }
  {
    // Mode 1 tells, brings the first instance's window forward and ends this start.
    SingleInstance second(kName, folder);
    EXPECT_EQ(second.single_instance_check(1, warning), SingleInstance::Decision::exit);
    ASSERT_EQ(hooks.boxes.count(), 3u);
    // Index 2 is the third box, after the two from mode 2.
    EXPECT_EQ(hooks.boxes.asked()[2].style, 4144);
  }
  // The child ends only once the mode-1 check above has activated it.
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
  EXPECT_EQ(file_text(QDir(folder).filePath(QStringLiteral("activated"))), QStringLiteral("restored"));
}

TEST(SingleInstance, LockOfAnEndedInstanceIsFreeAgain) {
  test::TempFolder temp;
  const QString folder = QString::fromStdString(temp.path().string());
  test::ScopedUiHooks hooks;
  {
    SingleInstance first(kName, folder);
    EXPECT_EQ(first.single_instance_check(1, "w"), SingleInstance::Decision::go_on_marked);
    // In the same process a second lock on the name is refused as well.
    SingleInstance second(kName, folder);
    // Checked while first still holds the lock within this block.
    EXPECT_TRUE(second.single_instance_mutex_exists());
  }
  // first was destroyed at the end of the block, so the name can be taken again without any box.
  SingleInstance later(kName, folder);
  EXPECT_EQ(later.single_instance_check(1, "w"), SingleInstance::Decision::go_on_marked);
  EXPECT_EQ(hooks.boxes.count(), 0u);
}

}  // namespace
}  // namespace tavrilo::gui
