// The program Check: with arguments a command-line check that needs no display, without them the
// main window.
#include <QApplication>
#include <string>
#include <vector>

#include "desktop/core/command_line.h"
#include "desktop/core/library.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/services.h"
#include "platform/db/db.h"
#include "platform/os/os.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    // No application object on this path: it must run where there is no display.
    return rovlak::RunCommandLine(rovlak::ExportedLibrary(), std::vector<std::string>(argv + 1, argv + argc));
  }
  const std::string folder = rovlak::os::ModuleDir();
  rovlak::db::PrepareClientEnvironment(folder);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Check");
  rovlak::QtDialogs dialogs;
  rovlak::DesktopOpener opener;
  rovlak::TForm1 form({folder, rovlak::ExportedLibrary(), opener, dialogs});
  form.show();
  return QApplication::exec();
}
