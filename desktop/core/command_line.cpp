#include "desktop/core/command_line.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "desktop/core/library.h"

namespace rovlak {

std::string CheckFileFromConsole(CheckLibrary& library, const std::string& fname, const std::string& reportName) {
  try {
    return library.CheckFile3(fname, reportName, "ALL", 0);
  } catch (...) {
    return {};
  }
}

int ExitCodeOfProtocol(const std::string& protocolPath) {
  if (protocolPath.empty()) return kExitNoProtocol;
  // The level digit follows the last "-PROTOCOL-" of the name; the report's own part of the name
  // may hold that text too.
  const std::string name = std::filesystem::path(protocolPath).filename().string();
  const std::string marker = "-PROTOCOL-";
  const auto at = name.rfind(marker);
  if (at == std::string::npos || at + marker.size() >= name.size()) return kExitNoProtocol;
  return name[at + marker.size()] == '3' ? kExitFindings : kExitClean;
}

bool DisplayNamed() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void EndOnInterrupt() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Threads inherit the mask, so no handler installed later ever sees these signals; the waiting
  // thread takes them whoever they were sent to. Protocols get their names only when whole, so
  // ending here leaves none half-written.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    static constexpr char kMessage[] = "Проверка прервана.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::_Exit(kExitNoProtocol);
  }).detach();
}

int RunCommandLine(CheckLibrary& library, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::cerr << "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]\n";
    return kExitNoProtocol;
  }
  // The library names the report's folder in the protocol: hand it full paths.
  auto full = [](const std::string& p) {
    std::error_code ec;
    const auto a = std::filesystem::absolute(p, ec);
    return ec || p.empty() ? p : a.string();
  };
  const std::string folder = args.size() == 2 ? full(args[1]) : std::string();
  const std::string protocol = CheckFileFromConsole(library, full(args[0]), folder);
  if (protocol.empty())
    std::cerr << "Проверка не выполнена, протокол не записан. Подробности в CheckErr.log в папке программы.\n";
  return ExitCodeOfProtocol(protocol);
}

}  // namespace rovlak
