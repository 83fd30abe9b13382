// Drives the program's own window from inside its process, loaded there with LD_PRELOAD: once the
// program has made its application object, a script clicks through the batch window as a user
// would and writes what the window showed to the file ROVLAK_DRIVE_OUT, a line per thing seen.
//   ROVLAK_DRIVE_DEST     the folder typed into "Сортировать в папку:" before "проверка ранее отсортированных"
//   ROVLAK_DRIVE_STOP_AFTER  closes the batch window once the run has checked this many reports
//   ROVLAK_DRIVE_QUIT_AFTER  closes the main window then instead (and answers its question yes)
//   ROVLAK_DRIVE_SAVE        the path chosen in a file dialog (none: the dialog is cancelled)
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <fstream>

namespace {

std::ofstream* g_out = nullptr;

void Say(const QString& line) {
  *g_out << line.toStdString() << std::endl;
}

QWidget* Shown(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// True once the run has checked as many reports as the variable says.
bool Reached(QWidget* batch, const char* variable) {
  const char* v = std::getenv(variable);
  return v && batch->findChild<QLabel*>("Panel1")->text() == QString("Проверка отчетов, проверено: ") + v;
}

void Click(QWidget* parent, const char* button) {
  auto* b = parent->findChild<QPushButton*>(button);
  if (b) QMetaObject::invokeMethod(b, &QPushButton::click, Qt::QueuedConnection);
}

// Answers the dialogs the program shows: a message is written down and closed, a question is
// answered yes, a file dialog takes ROVLAK_DRIVE_SAVE.
void AnswerDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      Say("message [" + box->windowTitle() + "]: " + box->text());
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (yes) yes->click();
      else box->accept();
    } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
      const char* save = std::getenv("ROVLAK_DRIVE_SAVE");
      Say("file dialog");
      if (save) {
        files->selectFile(save);
        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
      } else {
        files->reject();
      }
    }
  }
}

void Rows(QWidget* window) {
  auto* grid = window->findChild<QTableView*>("DBGResult");
  const QAbstractItemModel* m = grid->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
    Say("row: " + cells.join(" | "));
  }
  auto* summary = window->findChild<QLabel*>("LSummary");
  Say("summary: " + (summary ? summary->text() : QString()));
}

int step = 0;
QElapsedTimer run;

// The main window's close may end the program before the next look sees the batch window gone.
void SayClosed() {
  if (step != 3) return;
  Say("batch window closed after " + QString::number(run.elapsed()) + " ms");
  step = 4;
}

void Drive() {
  AnswerDialogs();
  QWidget* form = Shown("Form1");
  QWidget* batch = Shown("fmPacketCheck");
  switch (step) {
    case 0:
      if (form) Click(form, "btnPacketCheck"), step = 1;
      break;
    case 1:
      if (!batch) break;
      batch->findChild<QLineEdit*>("eDestDir")->setText(QString::fromLocal8Bit(std::getenv("ROVLAK_DRIVE_DEST")));
      Click(batch, "btnCheck");
      run.start();
      step = 2;
      break;
    case 2: {
      const bool running = batch && !batch->findChild<QPushButton*>("btnCheck")->isEnabled();
      if (running && Reached(batch, "ROVLAK_DRIVE_STOP_AFTER")) {
        Say("closing the batch window");
        run.start();
        QMetaObject::invokeMethod(batch, &QWidget::close, Qt::QueuedConnection);
        step = 3;
      } else if (running && Reached(batch, "ROVLAK_DRIVE_QUIT_AFTER")) {
        Say("closing the main window");
        run.start();
        QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
        step = 3;
      } else if (batch && !running && run.elapsed() > 100) {
        Rows(batch);
        QMetaObject::invokeMethod(batch, &QWidget::close, Qt::QueuedConnection);
        step = 4;
      }
      break;
    }
    case 3:
      if (!batch) SayClosed();
      break;
    case 4:
      if (!batch && form) QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
      break;
  }
}

void Start() {
  const char* out = std::getenv("ROVLAK_DRIVE_OUT");
  if (out == nullptr) return;
  g_out = new std::ofstream(out);
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, &Drive);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &SayClosed);
  timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
