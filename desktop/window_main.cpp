// The window part of the program Check (libCheckWindow.so): the main window, started by the program
// when it has no arguments.
#include <dlfcn.h>
#include <QApplication>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/core/check_worker.h"
#include "desktop/core/library.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/services.h"
#include "desktop/window_start.h"
#include "platform/os/os.h"

namespace {

// A display that is named but cannot be reached ends the application object's start with a fatal
// message; the user gets the program's own line and exit code instead of Qt's English and an abort.
// What Qt says while it starts is held back until the start is known to have worked.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
QList<HeldMessage>* g_held = nullptr;
void OnStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) rovlak::EndWithoutDisplay();
  if (g_held) g_held->append({type, message});
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int CheckWindowMain(int argc, char** argv) {
  const std::string folder = rovlak::os::ModuleDir();
  // The library the program loaded: its state is the process's only one.
  rovlak::CheckLibrary* library = nullptr;
  try {
    // By its name alone, which finds the one loaded (RTLD_NOLOAD): nothing is opened again by a path.
    library = &rovlak::ExportedLibrary(
        [](std::string&) { return ::dlopen(rovlak::kLibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD); },
        folder + "/" + rovlak::kLibraryName);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return rovlak::kExitNoProtocol;
  }
  QList<HeldMessage> held;
  g_held = &held;
  const QtMessageHandler qtHandler = qInstallMessageHandler(OnStartMessage);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);
  g_held = nullptr;
  for (const HeldMessage& m : held) qtHandler(m.type, QMessageLogContext(), m.text);
  rovlak::KeepToolkitMessagesApart();
  QApplication::setApplicationName("Check");
  rovlak::InstallQtTranslations(folder);
  rovlak::QtDialogs dialogs;
  rovlak::DesktopOpener opener;
  rovlak::TForm1 form({folder, *library, opener, dialogs, [folder, library]() -> std::unique_ptr<rovlak::StoppableLibrary> {
                         return std::make_unique<rovlak::WorkerLibrary>(folder + "/Check", *library);
                       }});
  form.show();
  const int code = QApplication::exec();
  library->EndEngine();
  return code;
}
