// Stand-ins for the desktop in the window tests: no dialog blocks, every call is recorded.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <deque>

#include "desktop/ui/main_window.h"
#include "desktop/ui/services.h"
#include "tests/desktop/support.h"

namespace rovlak::testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "desktop_ui_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: an input device the application made on a key event (its default keyboard) ends
  // the process in a crash when it goes with a static application after main.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class FakeDialogs final : public Dialogs {
 public:
  std::deque<QString> answers;  // for the file and folder dialogs, in order; none left means cancel
  QStringList messages, filters, startFolders, modal;
  std::function<void(QDialog&)> onModal;

  QString OpenFile(QWidget*, const QString& folder, const QString& filter) override { return Next(folder, filter); }
  QString SaveFile(QWidget*, const QString& folder, const QString& filter) override { return Next(folder, filter); }
  QString PickFolder(QWidget*, const QString& start) override { return Next(start, QString()); }
  void Message(QWidget*, const QString& text) override { messages << text; }
  std::deque<bool> replies;  // to the questions, in order; none left means no
  QStringList questions;
  bool Ask(QWidget*, const QString& text) override {
    questions << text;
    if (replies.empty()) return false;
    const bool yes = replies.front();
    replies.pop_front();
    return yes;
  }
  void ShowModal(QDialog& dialog) override {
    modal << dialog.objectName();
    if (onModal) onModal(dialog);
  }
  QStringList beside;
  std::function<void(QDialog&)> onBeside;
  void ShowBeside(QDialog& dialog) override {
    beside << dialog.objectName();
    if (onBeside) onBeside(dialog);
  }

 private:
  QString Next(const QString& folder, const QString& filter) {
    startFolders << folder;
    filters << filter;
    if (answers.empty()) return {};
    QString a = answers.front();
    answers.pop_front();
    return a;
  }
};

class FakeOpener final : public Opener {
 public:
  std::vector<std::string> opened;
  bool result = true;
  bool Open(const std::string& path) override {
    opened.push_back(path);
    return result;
  }
};

// A main window over stand-ins, with its settings file in a temporary folder.
struct Program {
  Program() { App(); }
  TempDir dir;
  FakeLibrary library;
  FakeDialogs dialogs;
  FakeOpener opener;
  std::string Ini() const { return ReadFile(dir / "Check.ini"); }
  std::unique_ptr<TForm1> Form() {
    return std::make_unique<TForm1>(ProgramContext{dir.str(), library, opener, dialogs});
  }
};

// Drags the files onto the widget and drops them there, as from a file manager.
inline void Drop(QWidget& target, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  target.show();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  QApplication::processEvents();  // what the window does after the drop has ended
}

// Runs f on the window's thread and waits for it: how a library stand-in, called on a run's own
// thread, looks at the window while the run works. A run on the window's thread is a failure.
template <class F>
void OnWindowThread(QObject& window, F f) {
  if (QThread::currentThread() == window.thread()) {
    ADD_FAILURE() << "the library is called on the window's thread: the window stands still meanwhile";
    f();
    return;
  }
  QMetaObject::invokeMethod(&window, std::move(f), Qt::BlockingQueuedConnection);
}

template <class T>
T* Child(QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// The main window of the program folder `app` over `library` checks a report as a user does: dropped
// on the window, then "Проверить выбранный файл". What it opened and what it said.
struct WindowCheck {
  std::vector<std::string> opened;
  QStringList messages;
};
inline WindowCheck CheckInWindow(const std::string& app, CheckLibrary& library, const std::string& report) {
  App();
  FakeDialogs dialogs;
  FakeOpener opener;
  TForm1 form({app, library, opener, dialogs});
  Drop(form, {QString::fromStdString(report)});
  Child<QPushButton>(form, "btnCheck")->click();
  return {opener.opened, dialogs.messages};
}

}  // namespace rovlak::testing
