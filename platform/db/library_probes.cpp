// The database engine looks for its Unicode library by trying the file names of every version it
// knows, oldest first, in every library folder of the system: some 470 failed look-ups before it
// reaches the version installed, each of which maps and unmaps the loader's cache, at every start of
// the engine. The engine's program answers the look-ups of versions other than the one it is built
// with at once, as not found; every other load goes to the loader as it is.
#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

using Open = void* (*)(const char*, int);

Open RealOpen() {
  static const Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
  return real;
}

// A bare name of another version of the Unicode libraries ("libicuuc.so.52", "libicui18n.so.4_8").
bool OtherUnicodeVersion(std::string_view name) {
  static const std::string ours = std::to_string(U_ICU_VERSION_MAJOR_NUM);
  for (const std::string_view library : {"libicuuc.so.", "libicui18n.so.", "libicudata.so."}) {
    if (!name.starts_with(library)) continue;
    const std::string_view version = name.substr(library.size());
    return version != ours && version.find('/') == std::string_view::npos;
  }
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  const Open real = RealOpen();
  if (real == nullptr) return nullptr;
  if (file != nullptr && std::strchr(file, '/') == nullptr && OtherUnicodeVersion(file)) {
    // Not found, with the loader's own reason for the caller to read: a path that is looked up once.
    const std::string nowhere = "/" + std::string(file);
    return real(nowhere.c_str(), mode);
  }
  return real(file, mode);
}
