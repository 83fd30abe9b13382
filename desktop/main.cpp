// The program Check: with arguments a command-line check that needs no display, without them the
// main window.
#include <QApplication>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/core/command_line.h"
#include "desktop/core/library.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/services.h"
#include "platform/db/db.h"
#include "platform/os/os.h"

namespace {

void NoDisplay() {
  std::fprintf(stderr, "%s\n", rovlak::kNoDisplayMessage);
  std::fflush(stderr);
  std::_Exit(rovlak::kExitNoProtocol);
}

// A display that is named but cannot be reached ends the application object's start with a fatal
// message; the user gets the program's own line and exit code instead of Qt's English and an abort.
// What Qt says while it starts is held back until the start is known to have worked.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
QList<HeldMessage>* g_held = nullptr;
void OnStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) NoDisplay();
  if (g_held) g_held->append({type, message});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    rovlak::EndOnInterrupt();
    // No application object on this path: it must run where there is no display.
    return rovlak::RunCommandLine(rovlak::ExportedLibrary(), std::vector<std::string>(argv + 1, argv + argc));
  }
  if (!rovlak::DisplayNamed()) NoDisplay();
  const std::string folder = rovlak::os::ModuleDir();
  rovlak::db::PrepareClientEnvironment(folder);
  QList<HeldMessage> held;
  g_held = &held;
  const QtMessageHandler qtHandler = qInstallMessageHandler(OnStartMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);
  g_held = nullptr;
  for (const HeldMessage& m : held) qtHandler(m.type, QMessageLogContext(), m.text);
  QApplication::setApplicationName("Check");
  rovlak::InstallQtTranslations(folder);
  rovlak::QtDialogs dialogs;
  rovlak::DesktopOpener opener;
  rovlak::TForm1 form({folder, rovlak::ExportedLibrary(), opener, dialogs});
  form.show();
  return QApplication::exec();
}
