// The names of the program's own hidden files: pure, so that a program that only tells them apart
// links none of the file layer's state (new_file.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/os/held_files.h"
#include "platform/os/os.h"

namespace rovlak::os {

namespace {

// The hidden files of the program's own: "." + name + ".rovlak-" + eight hexadecimal digits at
// random + "-" + eight of a check figure over the name and those digits + ".tmp". A user's file that
// looks like one (a copy, an editor's backup) fails the figure.
constexpr std::string_view kMark = ".rovlak-", kTmp = ".tmp";
constexpr std::size_t kTail = kMark.size() + 8 + 1 + 8 + kTmp.size();

std::string Hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::uint32_t CheckFigure(std::string_view name, std::string_view random) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::string_view part : {std::string_view("rovlak"), name, std::string_view("/", 1), random})
    for (const char c : part) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

bool IsUpperHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

std::string HiddenName(const std::string& folder, const std::string& name) {
  const std::string random = NewGuidBare().substr(0, 8);
  return (folder.empty() ? "" : folder + "/") + "." + name + std::string(kMark) + random + "-" +
         Hex8(CheckFigure(name, random)) + std::string(kTmp);
}

std::string_view MeantName(std::string_view hidden) {
  if (hidden.size() < 2 + kTail || hidden[0] != '.' || !hidden.ends_with(kTmp)) return {};
  const std::string_view tail = hidden.substr(hidden.size() - kTail);
  const std::string_view meant = hidden.substr(1, hidden.size() - 1 - kTail);
  const std::string_view random = tail.substr(kMark.size(), 8), figure = tail.substr(kMark.size() + 9, 8);
  if (!tail.starts_with(kMark) || tail[kMark.size() + 8] != '-' || !IsUpperHex(random) || !IsUpperHex(figure) ||
      figure != Hex8(CheckFigure(meant, random)))
    return {};
  return meant;
}

}  // namespace rovlak::os
