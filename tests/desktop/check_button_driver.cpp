// Loaded into the real program (LD_PRELOAD) to act as its user: once the main window is shown it
// picks the report ROVLAK_DRIVE_REPORT names and presses "Проверить", or, where ROVLAK_DRIVE_CALENDAR
// is set, opens the calendar of holidays; every message box the window shows is printed ("message:
// TEXT") and closed. The program ends after the first message box, once the calendar shows its rows
// ("calendar: N rows"), or after a minute with "no message".
#include <QAction>
#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "Form1" && w->isVisible()) return w;
  }
  return nullptr;
}

void Drive() {
  auto* timer = new QTimer(qApp);
  auto* ticks = new int(0);
  auto* pressed = new bool(false);
  QObject::connect(timer, &QTimer::timeout, [=] {
    if (++*ticks > 1200) {
      std::printf("no message\n");
      std::fflush(stdout);
      std::_Exit(3);
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::printf("message: %s\n", box->text().toStdString().c_str());
      std::fflush(stdout);
      box->done(0);
      QApplication::quit();
      return;
    }
    if (auto* calendar = qobject_cast<QWidget*>(QApplication::activeModalWidget());
        calendar != nullptr && calendar->objectName() == "fmCalendar") {
      const auto* grid = calendar->findChild<QTableView*>("DBGrid1");
      std::printf("calendar: %d rows\n", grid && grid->model() ? grid->model()->rowCount() : -1);
      std::fflush(stdout);
      QApplication::quit();
      return;
    }
    QWidget* form = MainWindow();
    if (*pressed || form == nullptr) return;
    *pressed = true;
    if (std::getenv("ROVLAK_DRIVE_CALENDAR") != nullptr) {
      QMetaObject::invokeMethod(form->findChild<QAction*>("N1"), &QAction::trigger, Qt::QueuedConnection);
      return;
    }
    form->findChild<QLabel*>("LFileName")->setText(QString::fromLocal8Bit(std::getenv("ROVLAK_DRIVE_REPORT")));
    // Queued: the check and its message boxes run in event loops of their own, where this timer, were
    // it still inside its own slot, would never fire again.
    QMetaObject::invokeMethod(form->findChild<QPushButton*>("btnCheck"), &QPushButton::click, Qt::QueuedConnection);
  });
  timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)
