// The rate table as the pack builders read it: the same tree the checks build.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rovlak::test {

// RateTable[year][category][cohort][part], per cent; 0 when the table holds none.
double CohortRate(std::string_view year, std::string_view category, std::string_view cohort, std::string_view part);
// RateTable[category]: the comma list of the tariff codes allowed for the category.
std::string AllowedTariffs(std::string_view category);
// kopecks × rate / 100, rounded to kopecks.
std::int64_t PercentOf(std::int64_t kopecks, double rate);

}  // namespace rovlak::test
