// The stress test: a list of reports checked again and again, with a timed log of every cycle.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rovlak {

class CheckLibrary;

// "hh:mm:ss.zzz::Начало цикла №N" or "...::Завершение цикла №N"; time is a date-time value of
// the format layer.
std::string StressLogLine(double time, bool start, int cycle);

// The cycle count typed by the user; nullopt when it is no whole number.
std::optional<int> ParseCycleCount(const std::string& text);

// Runs cycles 0 to count (none when count is negative), checking every line of the list in each.
// now() gives the time of each log line.
void RunStressTest(CheckLibrary& library, const std::vector<std::string>& list, int count,
                   const std::function<void(const std::string&)>& log, const std::function<double()>& now);

// A list file: a byte-order mark decides the encoding, else windows-1251. false when unreadable.
bool ReadListFile(const std::string& path, std::vector<std::string>& lines);
// Writes the lines in windows-1251, each ended by CR LF.
bool WriteListFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace rovlak
