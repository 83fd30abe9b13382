// Drives the program's own window from inside its process, loaded there with LD_PRELOAD: once the
// program has made its application object, a script clicks through the windows as a user would and
// writes what they showed to the file ROVLAK_DRIVE_OUT, a line per thing seen.
//   ROVLAK_DRIVE_RUN         what is clicked: "btnCheck" (the default: "проверка ранее отсортированных"),
//                            "btnSort", "btnSortCheck" or "Button1" in the batch window, or several of
//                            them one after another, separated by commas (each said: "run: ..."); "main"
//                            to check a report in the main window ("Открыть и проверить файл")
//   ROVLAK_DRIVE_KEEP        leaves the destination and the recursion box as the window shows them, and
//                            says them: "fields: DEST | 0 or 1"
//   ROVLAK_DRIVE_DEST        the folder typed into "Сортировать в папку:"
//   ROVLAK_DRIVE_RECURSE     ticks "Сортировать отчеты во вложенных папках"
//   ROVLAK_DRIVE_ANSWERS     the paths chosen in the file dialogs, in turn, one a line (none left: the
//                            dialog is cancelled); ROVLAK_DRIVE_SAVE: the path chosen in every one
//   ROVLAK_DRIVE_STOP_AFTER  closes the batch window once the run has checked this many reports
//   ROVLAK_DRIVE_STOP_WHEN   closes it once its caption begins with this, ROVLAK_DRIVE_STOP_DELAY ms on
//   ROVLAK_DRIVE_STOP_ON_FILE  the same once this file is there
//   ROVLAK_DRIVE_STOP_BY_ESC stops by Esc instead of closing; the window that stays open is said, its
//                            rows too, and closed (the caption on a stop is said either way: "stopping: ")
//   ROVLAK_DRIVE_QUIT_AFTER  closes the main window then instead (and answers its question yes); so does
//                            ROVLAK_DRIVE_QUIT_WHEN once the caption begins with this; with
//                            ROVLAK_DRIVE_QUIT_BY_WM as the window manager closes it on a click of its
//                            title bar's button
//   ROVLAK_DRIVE_KILL_WORKER kills the check worker once, this many ms after it started
//   ROVLAK_DRIVE_KILL_SELF   kills the program itself, this many ms after its worker started (and
//                            says the worker's pid first)
//   ROVLAK_DRIVE_SIGNAL_DB   "KILL" or "STOP": the check worker sends that signal once to its database
//                            helper as it sends the helper the first query of the statement
//                            ROVLAK_DRIVE_SIGNAL_DB_AT (its number, db::Statement): that request fails
//   ROVLAK_DRIVE_OPEN_ROW    double-clicks this row (from 0) of the results once they show (its
//                            findings, where they show, are written down as the main window's are);
//                            with ROVLAK_DRIVE_OPEN_ON_FILE once that file is there too, and then
//                            ROVLAK_DRIVE_STOP_ON_FILE closes the window (or Esc) as it does a run
//   ROVLAK_DRIVE_COUNT_REQUESTS  counts the requests the window sends its check workers, by kind, and
//                            says them after each run: "requests: C=3 F=2 …"
//   ROVLAK_DRIVE_FINDINGS_ONCE  in "main": the findings are not opened again from the window
//   ROVLAK_DRIVE_SHOTS       a folder: each window seen is saved there as a PNG picture
//   ROVLAK_DRIVE_COPY_OUT    "FROM\nTO": after each run the file FROM is copied to TO (TO removed
//                            where FROM is not there): what a run left where the test cannot look
//   ROVLAK_DRIVE_FONT        "FAMILY,POINTS": the font the desktop gives the program
// A message box or a file dialog that does not lie wholly on the screen is said: "message off
// screen: ", "file dialog off screen: ", and so is a button of a window seen that does not lie on the
// screen and in its window: "button off screen: WINDOW/NAME: TEXT". Every button, box and label of a
// window seen whose words do not fit its room is said: "cut: WINDOW/NAME: TEXT", and so is a text
// view (a box's, the summary) whose every line cannot be scrolled to whole: "text cut: ".
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/db/wire.h"
#include "tests/support/helper_of.h"

// Qt's interface for its platform plugins, whose header is not installed with Qt's public ones: the
// one call a window manager's close request comes through.
class QWindowSystemInterface {
 public:
  class SynchronousDelivery;
  template <class Delivery>
  static bool handleCloseEvent(QWindow* window);
};

namespace {

std::ofstream* g_out = nullptr;
int g_messages = 0;  // message boxes answered
QElapsedTimer g_fileAnswered;  // since the last file dialog was answered

void Say(const QString& line) { *g_out << line.toStdString() << std::endl; }

const char* Env(const char* name) { return std::getenv(name); }

QWidget* Shown(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

// Whether a window of the name is there at all, shown or not: one hidden is not yet destroyed, and
// what its owner does after it has not happened yet.
bool Exists(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name) return true;
  return false;
}

// Saves a picture of the window, once per name.
void Shoot(QWidget* window, const QString& name) {
  static std::set<QString> taken;
  const char* folder = Env("ROVLAK_DRIVE_SHOTS");
  if (folder == nullptr || !taken.insert(name).second) return;
  window->grab().save(QDir(folder).filePath(name + ".png"));
}

// True once the run has checked as many reports as the variable says.
bool Reached(QWidget* batch, const char* variable) {
  const char* v = Env(variable);
  return v && batch->findChild<QLabel*>("Panel1")->text() == QString("Проверка отчетов, проверено: ") + v;
}

void Click(QWidget* parent, const char* button) {
  auto* b = parent->findChild<QPushButton*>(button);
  if (b) QMetaObject::invokeMethod(b, &QPushButton::click, Qt::QueuedConnection);
}

// The next path a file dialog takes; empty for a cancel.
QString NextAnswer() {
  static int taken = 0;
  if (const char* save = Env("ROVLAK_DRIVE_SAVE")) return QString::fromLocal8Bit(save);
  const QStringList answers = QString::fromLocal8Bit(Env("ROVLAK_DRIVE_ANSWERS")).split('\n', Qt::SkipEmptyParts);
  return taken < answers.size() ? answers[taken++] : QString();
}

// Whether the box is as wide as its title: the window manager cuts the rest.
bool TitleFits(QMessageBox* box) {
  QFont font = box->font();
  font.setBold(true);
  return box->width() >= QFontMetrics(font).horizontalAdvance(box->windowTitle()) + 100;
}

// Whether the window lies wholly on the screen.
QString OnScreen(QWidget* window) {
  const QRect screen = window->screen()->availableGeometry();
  return screen.contains(window->frameGeometry()) ? "1" : "0";
}

// The widest line of a text as the font writes it.
int Widest(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// Whether every line of a text view can be read: none wider than its page, and the last one within
// reach of its scroll bar.
bool TextWhole(QTextEdit* view) {
  QTextDocument* doc = view->document();
  const int page = view->viewport()->width();
  const qreal ideal = doc->idealWidth();
  const int height = static_cast<int>(std::ceil(doc->documentLayout()->documentSize().height()));
  const int reach = view->verticalScrollBar()->maximum() + view->viewport()->height();
  return ideal <= page + 1 && reach + 1 >= height && view->viewport()->height() >= view->fontMetrics().lineSpacing();
}

// Says every button in sight of the window that does not lie wholly on the screen and in the window.
void SayOffScreen(QWidget* window, const QString& name) {
  const QRect screen = window->screen()->availableGeometry(), inside(window->mapToGlobal(QPoint(0, 0)), window->size());
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(window)) continue;
    const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
    if (!screen.contains(at) || !inside.contains(at)) Say("button off screen: " + name + "/" + b->objectName() + ": " + b->text());
  }
}

// Says every button, box and label of the window whose words do not fit the room it has, and every
// text view whose lines cannot all be read; and every button off the screen.
void SayCut(QWidget* window, const QString& name) {
  SayOffScreen(window, name);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || w->width() <= 0) continue;
    QString text;
    int needs = 0, has = 0;
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      text = QString(button->text()).remove('&');
      needs = Widest(button->fontMetrics(), text);
      has = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = box->text();
      text = box->text();
      needs = Widest(box->fontMetrics(), text);
      has = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      if (text.isEmpty() || label->objectName().startsWith("qt_")) continue;
      const QRect room = label->contentsRect();
      if (label->wordWrap()) {
        // Lines break between words only: a word wider than the label is cut, and so are lines
        // below its height.
        int word = 0;
        for (const QString& w : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
          word = std::max(word, label->fontMetrics().horizontalAdvance(w));
        if (word > room.width()) needs = word, has = room.width();
        else needs = label->heightForWidth(label->width()), has = label->height();
      } else {
        needs = Widest(label->fontMetrics(), text) + 2 * label->margin() + label->indent();
        has = room.width();
      }
    } else if (auto* view = qobject_cast<QTextEdit*>(w)) {
      if (!TextWhole(view)) Say("text cut: " + name + "/" + view->objectName() + ": " + view->toPlainText());
      continue;
    } else {
      continue;
    }
    if (needs > has) Say(QString("cut: %1/%2: %3 (needs %4, has %5)").arg(name, w->objectName(), text).arg(needs).arg(has));
  }
}

// Answers the dialogs the program shows: a message is written down and closed, a question is
// answered yes, a file dialog takes the next answer.
void AnswerDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      Say("message [" + box->windowTitle() + "]: " + box->text());
      ++g_messages;
      if (!TitleFits(box)) Say("title cut: " + box->text());
      if (OnScreen(box) != "1") Say(QString("message off screen: %1x%2").arg(box->width()).arg(box->height()));
      SayCut(box, "message");
      Shoot(box, "message-" + QString::number(qHash(box->text())));
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (yes) yes->click();
      else box->accept();
    } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
      // Its accept is queued: a tick before that runs answers nothing more.
      if (files->property("rovlakAnswered").toBool()) continue;
      const QString answer = NextAnswer();
      Say("file dialog" + (answer.isEmpty() ? QString() : ": " + answer));
      if (OnScreen(files) != "1") Say(QString("file dialog off screen: %1x%2").arg(files->width()).arg(files->height()));
      SayOffScreen(files, "file dialog");
      g_fileAnswered.start();
      if (!answer.isEmpty()) {
        files->setProperty("rovlakAnswered", true);
        // The dialog writes a name it is given into its name field only while that has no focus.
        if (auto* name = files->findChild<QLineEdit*>("fileNameEdit")) name->clearFocus();
        files->selectFile(answer);
        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
      } else {
        files->reject();
      }
    }
  }
}

// The window's own peak and present resident memory (its worker's is the worker's).
void SayMemory() {
  QFile status("/proc/self/status");
  status.open(QIODevice::ReadOnly);
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) Say("window peak: " + QString(line.mid(6)).simplified());
    else if (line.startsWith("VmRSS:")) Say("window now: " + QString(line.mid(6)).simplified());
  }
}

// What the run left where only the program sees (ROVLAK_DRIVE_COPY_OUT).
void CopyOut() {
  const QStringList fromTo = QString::fromLocal8Bit(Env("ROVLAK_DRIVE_COPY_OUT")).split('\n');
  if (fromTo.size() != 2) return;
  QFile::remove(fromTo[1]);
  QFile::copy(fromTo[0], fromTo[1]);
}

void Rows(QWidget* window) {
  CopyOut();
  auto* grid = window->findChild<QTableView*>("DBGResult");
  const QAbstractItemModel* m = grid->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
    Say("row: " + cells.join(" | "));
  }
  // Each column: its title, whether it shows whole, whether it is in sight without scrolling.
  const QFontMetrics header = grid->horizontalHeader()->fontMetrics();
  for (int c = 0; c < m->columnCount(); ++c) {
    const QString title = m->headerData(c, Qt::Horizontal).toString();
    const int left = grid->columnViewportPosition(c), width = grid->columnWidth(c);
    Say(QString("column: %1 title %2 in sight %3 tooltip %4")
            .arg(title, header.horizontalAdvance(title) < width ? "whole" : "cut",
                 left >= 0 && left + width <= grid->viewport()->width() ? "yes" : "no",
                 m->rowCount() > 0 ? m->index(0, c).data(Qt::ToolTipRole).toString() : QString()));
  }
  Say("batch window on screen: " + OnScreen(window));
  SayMemory();
  auto* summary = window->findChild<QTextEdit*>("LSummary");
  Say("summary: " + (summary ? summary->toPlainText() : QString()));
  // Whether all of it shows without scrolling.
  if (summary && summary->isVisible())
    Say(QString("summary whole in sight: ") + (summary->verticalScrollBar()->maximum() == 0 ? "yes" : "no"));
  SayCut(window, "batch");
  Shoot(window, "batch");
}

// The requests the window sent its check workers since the last count, by kind: a request begins
// with its kind, one character and a zero byte (send below counts them).
std::atomic<int> g_requests[128];

void SayRequests() {
  if (!Env("ROVLAK_DRIVE_COUNT_REQUESTS")) return;
  QStringList counts;
  for (int kind = 0; kind < 128; ++kind)
    if (const int n = g_requests[kind].exchange(0); n > 0) counts << QString("%1=%2").arg(QChar(kind)).arg(n);
  Say("requests: " + counts.join(" "));
}

// The findings dialog: how many rows show whole in its default size, its columns and first rows.
void Findings(QWidget* box) {
  auto* table = box->findChild<QTableView*>("grFindings");
  const QAbstractItemModel* m = table->model();
  auto cell = [&](int r, int c) { return m->index(r, c).data().toString(); };
  int whole = 0;
  for (int r = 0; r < m->rowCount(); ++r)
    if (table->rowViewportPosition(r) >= 0 && table->rowViewportPosition(r) + table->rowHeight(r) <= table->viewport()->height())
      ++whole;
  QStringList titles;
  for (int c = 0; c < m->columnCount(); ++c) titles << m->headerData(c, Qt::Horizontal).toString();
  // The columns of which a cell in sight is cut, as the view draws a cell's text: within its margins,
  // on lines broken between words where it wraps (a column with a delegate of its own, the file's,
  // keeps to one line).
  const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
  QStringList cut;
  for (int c = 0; c < m->columnCount(); ++c)
    for (int r = 0; r < whole; ++r) {
      const int room = table->columnWidth(c) - margin;
      const bool wraps = table->wordWrap() && table->itemDelegateForColumn(c) == nullptr;
      const QRect needs =
          table->fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), wraps ? Qt::TextWordWrap : 0, cell(r, c));
      if (needs.width() > room || needs.height() > table->rowHeight(r)) {
        cut << titles[c];
        break;
      }
    }
  Say(QString("findings: %1 rows, %2 in sight; columns %3; on screen %4; cut %5")
          .arg(m->rowCount())
          .arg(whole)
          .arg(titles.join(", "), OnScreen(box), cut.join(", ")));
  for (int r = 0; r < m->rowCount() && r < 4; ++r) {
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c) cells << cell(r, c);
    Say("finding: " + cells.join(" | "));
  }
  Shoot(box, "findings");
  SayCut(box, "findings");
  SayMemory();
}

// The children of a process, of whichever of its threads started them.
QList<pid_t> ChildrenOf(pid_t pid) {
  QList<pid_t> found;
  const QString root = "/proc/" + QString::number(pid) + "/task/";
  for (const QString& task : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(root + task + "/children");
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QString& child : QString(children.readAll()).split(' ', Qt::SkipEmptyParts)) found << child.toInt();
  }
  return found;
}

// The program's processor time in milliseconds: this process's, its ended children's and that of
// those that run (the check worker's), which other work on the machine does not spend.
double CpuMs() {
  rusage self{}, ended{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &ended);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  double total = ms(self.ru_utime) + ms(self.ru_stime) + ms(ended.ru_utime) + ms(ended.ru_stime);
  for (const pid_t child : ChildrenOf(::getpid())) {
    QFile stat("/proc/" + QString::number(child) + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // After the name: the state is the third field, user and system time the 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) total += (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / ::sysconf(_SC_CLK_TCK);
  }
  return total;
}

// The pid of the check worker, the program's child, or 0.
pid_t Worker() { return ChildrenOf(::getpid()).value(0); }

void KillWorkerOnce() {
  static QElapsedTimer seen;
  static bool killed = false;
  const char* after = Env("ROVLAK_DRIVE_KILL_WORKER");
  const char* self = Env("ROVLAK_DRIVE_KILL_SELF");
  if ((after == nullptr && self == nullptr) || killed) return;
  const pid_t worker = Worker();
  if (worker == 0) return;
  if (!seen.isValid()) seen.start();
  if (seen.elapsed() < std::atoi(after ? after : self)) return;
  killed = true;
  if (self) {
    Say("worker pid: " + QString::number(worker));
    ::kill(::getpid(), SIGKILL);
  }
  ::kill(worker, SIGKILL);
  Say("worker killed");
}

int step = 0;
int messagesBefore = 0;
QElapsedTimer run;
double g_runCpuMs = 0;  // the program's processor time as the run began

// A stop is asked: its time counts from now.
void Stopping() { run.start(); }

// The main window's close may end the program before the next look sees the batch window gone. The
// time is what scripts/bench-promises.sh reports; no test bounds it.
void SayClosed() {
  if (step != 3) return;
  Say(QString(Env("ROVLAK_DRIVE_QUIT_WHILE_CHECKING") ? "main" : "batch") + " window closed after " +
      QString::number(run.elapsed()) + " ms");
  step = 4;
}

void CloseMain(QWidget* form) {
  if (Env("ROVLAK_DRIVE_QUIT_BY_WM")) {
    // What the platform does when the window manager asks a window to close (QWindow::close, a
    // call of the program's own, passes even a window that a modal one blocks).
    QWindow* window = form->windowHandle();
    QMetaObject::invokeMethod(
        window, [window] { QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window); },
        Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
  }
}

// The main window's own check: the report is picked and checked; its findings show, closed, and
// shown again from the window. With ROVLAK_DRIVE_QUIT_WHILE_CHECKING the main window is closed while
// it checks instead.
void DriveMain(QWidget* form) {
  QWidget* findings = Shown("fmFindings");
  if (Env("ROVLAK_DRIVE_QUIT_WHILE_CHECKING") && step == 1 && form) {
    auto* status = form->findChild<QLabel*>("LStatus");
    if (status->isVisible() && status->text().startsWith("Проверка отчета")) {
      Say("closing the main window");
      Stopping();
      CloseMain(form);
      step = 3;
    }
    return;
  }
  switch (step) {
    case 0:
      if (form) {
        // The window's memory before the check and its findings (the check's is the worker's).
        QFile status("/proc/self/status");
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n'))
          if (line.startsWith("VmRSS:")) Say("window before: " + QString(line.mid(6)).simplified());
        Click(form, "btnOpenCheck"), run.start(), step = 1;
      }
      break;
    case 1:
    case 2:
      // A report the library refused shows no findings: its message was answered, and nothing runs.
      if (!findings && g_messages > 0 && QApplication::activeModalWidget() == nullptr &&
          form->findChild<QPushButton*>("btnOpenCheck")->isEnabled() && run.elapsed() > 1000) {
        step = 4;
        break;
      }
      if (findings) {
        Findings(findings);
        QMetaObject::invokeMethod(findings, "reject", Qt::QueuedConnection);
        if (step == 1 && !Env("ROVLAK_DRIVE_FINDINGS_ONCE")) {
          Click(form, "btnFindings");
          step = 2;
        } else {
          step = 4;
        }
      }
      break;
    case 4:
      if (!Exists("fmFindings") && form) {
        SayMemory();
        Say("main window on screen: " + OnScreen(form));
        SayCut(form, "main");
        Shoot(form, "main");
        CloseMain(form);
        step = 5;
      }
      break;
  }
}

// Closes the batch window, or presses Esc in it (ROVLAK_DRIVE_STOP_BY_ESC), and times what follows.
void StopBatch(QWidget* batch) {
  Stopping();
  if (Env("ROVLAK_DRIVE_STOP_BY_ESC")) {
    Say("pressing Esc in the batch window");
    QMetaObject::invokeMethod(batch, "reject", Qt::QueuedConnection);
  } else {
    Say("closing the batch window");
    QMetaObject::invokeMethod(batch, &QWidget::close, Qt::QueuedConnection);
  }
  step = 3;
}

void Drive() {
  AnswerDialogs();
  QWidget* form = Shown("Form1");
  QWidget* batch = Shown("fmPacketCheck");
  static const QStringList runs = QString(Env("ROVLAK_DRIVE_RUN") ? Env("ROVLAK_DRIVE_RUN") : "btnCheck").split(',');
  static int runsDone = 0;
  const QString what = runs.value(runsDone);
  if (what == "main") return DriveMain(form);
  switch (step) {
    case 0:
      if (form) Click(form, "btnPacketCheck"), step = 1;
      break;
    case 1:
      if (!batch) break;
      if (Env("ROVLAK_DRIVE_KEEP")) {
        if (runsDone == 0)
          Say("fields: " + batch->findChild<QLineEdit*>("eDestDir")->text() + " | " +
              (batch->findChild<QCheckBox*>("chRecurse")->isChecked() ? "1" : "0"));
      } else {
        batch->findChild<QLineEdit*>("eDestDir")->setText(QString::fromLocal8Bit(Env("ROVLAK_DRIVE_DEST")));
        batch->findChild<QCheckBox*>("chRecurse")->setChecked(Env("ROVLAK_DRIVE_RECURSE") != nullptr);
      }
      if (runs.size() > 1) Say("run: " + what);
      g_runCpuMs = CpuMs();
      Click(batch, what.toLatin1().constData());
      run.start();
      step = 2;
      break;
    case 2: {
      const bool running = batch && !batch->findChild<QPushButton*>("btnCheck")->isEnabled();
      const QString caption = batch ? batch->findChild<QLabel*>("Panel1")->text() : QString();
      static QElapsedTimer stopWhen;
      const char* when = Env("ROVLAK_DRIVE_STOP_WHEN");
      if (running) KillWorkerOnce();
      if (running && when && caption.startsWith(QString::fromUtf8(when)) && !stopWhen.isValid()) stopWhen.start();
      const char* onFile = Env("ROVLAK_DRIVE_STOP_ON_FILE");
      if (running && onFile && ::access(onFile, F_OK) == 0 && !stopWhen.isValid()) stopWhen.start();
      const char* delay = Env("ROVLAK_DRIVE_STOP_DELAY");
      const bool stopNow = stopWhen.isValid() && stopWhen.elapsed() >= (delay ? std::atoi(delay) : 0);
      if (running && (Reached(batch, "ROVLAK_DRIVE_STOP_AFTER") || stopNow)) {
        auto* panel = batch->findChild<QLabel*>("Panel1");
        Say("caption at the stop: " + (panel->isVisible() ? panel->text() : QString("(none)")));
        StopBatch(batch);
      } else if (running && (Reached(batch, "ROVLAK_DRIVE_QUIT_AFTER") ||
                             (Env("ROVLAK_DRIVE_QUIT_WHEN") && caption.startsWith(QString::fromUtf8(Env("ROVLAK_DRIVE_QUIT_WHEN")))))) {
        Say("closing the main window");
        Stopping();
        CloseMain(form);
        step = 3;
      } else if (batch && !running && run.elapsed() > 100 && QApplication::activeModalWidget() == nullptr &&
                 (!g_fileAnswered.isValid() || g_fileAnswered.elapsed() > 1000)) {
        Say("run took: " + QString::number(run.elapsed()));
        Say("run's processor time: " + QString::number(std::lround(CpuMs() - g_runCpuMs)));
        Rows(batch);
        SayRequests();
        if (++runsDone < runs.size()) {
          step = 1;
        } else if (Env("ROVLAK_DRIVE_OPEN_ROW")) {
          messagesBefore = g_messages;
          step = 5;
        } else {
          QMetaObject::invokeMethod(batch, &QWidget::close, Qt::QueuedConnection);
          step = 4;
        }
      }
      break;
    }
    case 3: {
      static bool stopSaid = false;
      if (batch && !stopSaid && run.elapsed() > 0) {
        stopSaid = true;
        Say("stopping: " + batch->findChild<QLabel*>("Panel1")->text());
      }
      if (!batch) {
        SayClosed();
      } else if (Env("ROVLAK_DRIVE_STOP_BY_ESC") && batch->findChild<QPushButton*>("btnCheck")->isEnabled() &&
                 QApplication::activeModalWidget() == nullptr && run.elapsed() > 500) {
        Say("batch window open after the stop");
        Rows(batch);
        QMetaObject::invokeMethod(batch, &QWidget::close, Qt::QueuedConnection);
        step = 4;
      }
      break;
    }
    case 4:
      if (!batch && form) QMetaObject::invokeMethod(form, &QWidget::close, Qt::QueuedConnection);
      break;
    case 5: {
      static bool opened = false;
      const char* when = Env("ROVLAK_DRIVE_OPEN_ON_FILE");
      if (!opened && (when == nullptr || ::access(when, F_OK) == 0)) {
        opened = true;
        auto* grid = batch->findChild<QTableView*>("DBGResult");
        grid->setCurrentIndex(grid->model()->index(std::atoi(Env("ROVLAK_DRIVE_OPEN_ROW")), 0));
        QMetaObject::invokeMethod(batch, "DBGResultDblClick", Qt::QueuedConnection);
        break;
      }
      if (!opened) break;
      if (const char* stop = Env("ROVLAK_DRIVE_STOP_ON_FILE"); stop && batch && ::access(stop, F_OK) == 0) {
        auto* panel = batch->findChild<QLabel*>("Panel1");
        Say("caption at the stop: " + (panel->isVisible() ? panel->text() : QString("(none)")));
        StopBatch(batch);
        break;
      }
      // The findings a row opens where no program shows its page.
      if (QWidget* findings = Shown("fmFindings")) {
        Findings(findings);
        QMetaObject::invokeMethod(findings, "reject", Qt::QueuedConnection);
        ++g_messages;
        break;
      }
      // After the row's message was answered.
      if (batch && g_messages > messagesBefore && QApplication::activeModalWidget() == nullptr) {
        QMetaObject::invokeMethod(batch, &QWidget::close, Qt::QueuedConnection);
        step = 4;
      }
      break;
    }
  }
}

void Start() {
  const char* out = Env("ROVLAK_DRIVE_OUT");
  if (out == nullptr) return;
  g_out = new std::ofstream(out);
  if (const char* font = Env("ROVLAK_DRIVE_FONT")) {
    const QStringList parts = QString::fromUtf8(font).split(',');
    QApplication::setFont(QFont(parts.value(0), parts.value(1).toInt()));
  }
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, &Drive);
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &SayClosed);
  timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)

// Whether this process is the program's check worker, which soon takes the variable away.
const bool g_worker = std::getenv("ROVLAK_CHECK_WORKER") != nullptr;

// The check worker's requests to its database helper pass here (the driver is loaded first, into
// every process of the program).
extern "C" __attribute__((visibility("default"))) ssize_t send(int fd, const void* bytes, size_t size, int flags) {
  static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t, int)>(dlsym(RTLD_NEXT, "send"));
  static std::atomic<bool> sent{false};
  const auto* text = static_cast<const unsigned char*>(bytes);
  if (!g_worker && size >= 2 && text[1] == 0 && text[0] < 128 && std::isalnum(text[0]) &&
      std::getenv("ROVLAK_DRIVE_COUNT_REQUESTS") != nullptr)
    ++g_requests[text[0]];
  const char* what = std::getenv("ROVLAK_DRIVE_SIGNAL_DB");
  const char* at = std::getenv("ROVLAK_DRIVE_SIGNAL_DB_AT");
  // A query's record: its kind, the frame's length, the request's id, its operation, the attachment
  // and the statement (platform/db/wire.h).
  std::uint16_t statement = 0;
  if (size >= 24) std::memcpy(&statement, text + 22, sizeof statement);
  const bool query = size >= 24 && (text[0] == 'l' || text[0] == 'p') &&
                     text[13] == static_cast<unsigned char>(rovlak::db::wire::Op::Query);
  if (what != nullptr && at != nullptr && g_worker && query && statement == std::atoi(at) && !sent.exchange(true)) {
    pid_t keeper = 0, engine = 0;
    RovlakHelperOf(::getpid(), &keeper, &engine);
    if (engine > 0) ::kill(engine, std::strcmp(what, "STOP") == 0 ? SIGSTOP : SIGKILL);
  }
  return real(fd, bytes, size, flags);
}
