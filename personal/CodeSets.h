// Code sets of the special-conditions blocks, shared by the period check and its block rules.
#pragma once
#include <cstddef>
#include <string_view>

namespace rovlak::codes {

template <std::size_t N>
bool In(std::string_view code, const std::string_view (&set)[N]) {
  for (std::string_view c : set)
    if (c == code) return true;
  return false;
}

// Long-service codes of the additional-tariff group 27-18-2.
inline constexpr std::string_view kGroup27_18_2Service[] = {"27-11ГР", "27-11ВП", "27-12",  "27-СП",    "САМОЛЕТ",
                                             "СПЕЦАВ",  "СПАСАВ",  "УЧЛЕТ",  "ВЫСШПИЛ",  "НОРМАПР",
                                             "НОРМСП",  "РЕАКТИВН", "ЛЕТРАБ", "27-14",   "27-15"};
inline constexpr std::string_view kTariffLeave[] = {"ДЕКРЕТ", "ВРНЕТРУД", "ДЛОТПУСК", "ВАХТА"};
// The list-2 position that counts as a leave for the additional tariffs.
inline constexpr std::string_view kLeavePosition = "23307000-17541";

inline constexpr std::string_view kTerritorial[] = {"РКС", "МКС", "РКСМ", "МКСР", "Ч31", "Ч32", "Ч33", "Ч34", "Ч35", "Ч36"};
inline constexpr std::string_view kTerritorialWithoutCoefficient[] = {"Ч31", "Ч33", "Ч34", "Ч35", "Ч36"};
// The special-conditions codes that take no list position; with "27-1" and "27-2" all of them.
inline constexpr std::string_view kSpecialWithoutPosition[] = {"27-3", "27-4",  "27-5",  "27-6",  "27-7",  "27-8", "27-9",
                                                "27-10", "27-ОС", "28-ОС", "28-ПЖ", "27-ПЖ", "28-СЕВ"};
inline constexpr std::string_view kCalculated[] = {"СЕЗОН", "ВОДОЛАЗ", "УИК104"};
// Leave codes that bar territorial conditions and every other sub-block.
inline constexpr std::string_view kLeaveBarringBlocks[] = {"ДЕТИ",     "АДМИНИСТР", "НЕОПЛ",    "КВАЛИФ",   "ОБЩЕСТ",
                                            "СДКРОВ",   "ОТСТРАН",   "ПРОСТОЙ",  "УЧОТПУСК", "НЕОПЛДОГ",
                                            "НЕОПЛАВТ", "ДЛДЕТИ",    "ЧАЭС",     "ДОПВЫХ"};
inline constexpr std::string_view kLeaveBarringCodes[] = {"ДЕТИ",    "ДЕТИПРЛ",  "АДМИНИСТР", "НЕОПЛ",  "КВАЛИФ", "ОБЩЕСТ",
                                           "СДКРОВ",  "ОТСТРАН",  "УЧОТПУСК",  "ДЛДЕТИ", "ЧАЭС",   "ДОПВЫХ"};
inline constexpr std::string_view kLeaveBarringMeasures[] = {"ДЕКРЕТ", "ВРНЕТРУД", "ДЛОТПУСК", "ВАХТА", "МЕДНЕТРУД", "МЕСЯЦ"};
inline constexpr std::string_view kHourService[] = {"ЗП80ПД", "ЗП80РК", "28-ПД", "28-ПДРК", "27-ПД", "27-ПДРК", "РЕАКТИВН", "НОРМСП"};
inline constexpr std::string_view kRateShareService[] = {"27-ГД", "27-СМ", "27-СМХР", "27-ГДХР", "27-ПД"};
// Prefixes (eight characters) of the list-1 positions that code "27-2" accepts.
inline constexpr std::string_view kList1AcceptedWith27_2[] = {"1010300Б", "1010100Г", "1010100Д"};
// Period leave codes of work under agreements.
inline constexpr std::string_view kAgreement[] = {"ДОГОВОР", "НЕОПЛАВТ", "НЕОПЛДОГ"};

}  // namespace rovlak::codes
