// What the windows ask of the desktop: the library, dialogs, messages and the associated-program
// opener. Tests hand in stand-ins so that no dialog blocks and every call can be seen.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "desktop/core/opener.h"

class QDialog;
class QWidget;

namespace rovlak {

class CheckLibrary;
class StoppableLibrary;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Each returns the chosen path, or an empty string when the user cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& folder, const QString& filter) = 0;
  virtual QString SaveFile(QWidget* parent, const QString& folder, const QString& filter) = 0;
  virtual QString PickFolder(QWidget* parent, const QString& start) = 0;
  virtual void Message(QWidget* parent, const QString& text) = 0;
  // A question with the answers yes and no; true for yes.
  virtual bool Ask(QWidget* parent, const QString& text) = 0;
  // Shows a window modally and returns when it closes.
  virtual void ShowModal(QDialog& dialog) = 0;
  // Shows a window that leaves the others open to a close (its owner keeps its own controls from
  // starting anything meanwhile) and returns when it closes.
  virtual void ShowBeside(QDialog& dialog) = 0;
};

// The program's own dialogs and message boxes.
class QtDialogs final : public Dialogs {
 public:
  QString OpenFile(QWidget* parent, const QString& folder, const QString& filter) override;
  QString SaveFile(QWidget* parent, const QString& folder, const QString& filter) override;
  QString PickFolder(QWidget* parent, const QString& start) override;
  void Message(QWidget* parent, const QString& text) override;
  bool Ask(QWidget* parent, const QString& text) override;
  void ShowModal(QDialog& dialog) override;
  void ShowBeside(QDialog& dialog) override;
};

// Opens a path with the program the desktop associates with it.
class DesktopOpener final : public Opener {
 public:
  bool Open(const std::string& path) override;
};

// Loads Qt's Russian texts for its standard dialogs and buttons: the copy in the program's folder
// (translations/qtbase_ru.qm), else the system's, and makes Russian the default language whatever
// the system's regional settings. Returns false when no texts load.
bool InstallQtTranslations(const std::string& programFolder);

// Sends what Qt itself says past any capture of a call's words to the standard error: a warning of the
// toolkit written while a check runs is never that check's reason.
void KeepToolkitMessagesApart();

// Everything a window of the program needs from outside; owned by whoever starts the program.
struct ProgramContext {
  std::string folder;  // the program's folder, holding Check.ini
  CheckLibrary& library;
  Opener& opener;
  Dialogs& dialogs;
  // The windows' checks and the sorter's reading, on a library whose call under way a stop ends and
  // whose memory is not the window's (the program's own worker process); unset, they run on
  // `library` and a stop waits for the report under way.
  std::function<std::unique_ptr<StoppableLibrary>()> workerLibrary = {};
};

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace rovlak
