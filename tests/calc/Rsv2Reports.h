// Consistent RSV-2 reports of the three types, clean by default. The free figures (periods,
// members, a few section-1 lines) are given; Derive() works out every dependent figure with exact
// decimal arithmetic of its own (the fixed amounts from its own table of minimum wages and rates),
// so a clean report does not lean on the checker's arithmetic. A test pins one figure and derives
// again: the figures that depend on it follow, and only the rule under test is broken.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rovlak::test::rsv2 {

// Exact decimal amounts in millionths.
using Micro = std::int64_t;
inline constexpr Micro kUnit = 1000000;
// A decimal text with "." or ","; anything else reads 0, as the checks read it.
Micro ReadMicro(std::string_view text);
// At least two decimals, "." as separator: "10392.00", "571.562".
std::string WriteMicro(Micro v);

// A report's figures by key. An empty text leaves its element out.
class Figures {
 public:
  // The text stays as given when the report derives its figures again.
  void Pin(const std::string& key, std::string text);
  const std::string& Text(const std::string& key) const;
  Micro Get(const std::string& key) const { return ReadMicro(Text(key)); }
  // Sets a dependent figure unless it is pinned.
  void Derive(const std::string& key, Micro v);
  void Derive(const std::string& key, std::string text);

 private:
  std::map<std::string, std::string> text_;
  std::set<std::string> pinned_;
};

// The fixed amount in millionths that the minimum wage and the rate give for one period, factor
// included: factor × rate × MROT × (М + Дн / Кн + До / Ко) / 100, rounded to cents, halves to even.
// Dates that do not read (or are empty) are 30.12.1899. ymd: dates "yyyy-mm-dd", else "dd.mm.yyyy".
Micro FixedAmount(const std::string& year, const std::string& part, const std::string& start, const std::string& end,
                  bool ymd, int factor = 1);

// The good Russian registration address of the reference data shipped with the database.
extern const std::string kAddress;
extern const std::string kRegnum;
// The file name of the reports, with kRegnum in it.
extern const std::string kFileName;

// Payers without payments to individuals, 2010 format. Figure keys: section 1 "100.3" to "150.6";
// members "m<i>.3" to "m<i>.6" (i from 1); their totals "total.3" to "total.6"; debt "510.3",
// "510.4", "520.3", "520.4", "530.3", "530.4".
struct SelfEmployedReport {
  std::string year = "2010";
  struct Period {
    std::string start, end;
  };
  std::vector<Period> periods = {{"01.01.2010", "31.12.2010"}};
  int members = 2;
  bool section1 = true, dataSection = true, debt = true;
  Figures fig;

  SelfEmployedReport() { Derive(); }
  void Derive();
  std::string Root() const;  // the root element, UTF-8
};

// Heads of farm households. Figure keys: section 1 "100.3" to "150.5" (with "145"); members
// "m<i>.funded", "m<i>.insurance", "m<i>.medical"; the section-2 totals "total.7" to "total.9".
struct FarmReport {
  std::string year = "2012";
  struct Member {
    std::string start, end;
    std::string snils = "123-456-789 64", surname = "ИВАНОВ", name = "ИВАН", patronymic = "ИВАНОВИЧ";
    bool funded = true;  // a funded part where the year has a funded rate
  };
  std::vector<Member> members;
  bool section1 = true;
  Figures fig;

  explicit FarmReport(std::string reportYear = "2012", int memberCount = 2);
  void Derive();
  std::string Root() const;
};

// The 2014 format. Figure keys: section 1 "100.3" to "150.6"; section 2 members "s2.<i>.7" and
// "s2.<i>.8", totals "s2.total.7", "s2.total.8"; section 3 members "s3.<i>.7" to "s3.<i>.10",
// totals "s3.total.7" to "s3.total.10"; title "members" (ЧленовКФХ) and "confirmer".
struct Farm2014Report {
  std::string year = "2014";
  struct Member {
    std::string start = "2014-01-01", end = "2014-12-31";  // empty: element left out
    std::string surname = "СИДОРОВ", name = "СИДОР", patronymic = "СИДОРОВИЧ";
  };
  std::vector<Member> section2, section3;
  std::vector<std::string> rowCodes = {"100", "110", "120", "130", "140", "150"};
  std::string rowsBefore, rowsAfter;  // raw section-1 rows around the derived ones
  std::string payer[3] = {"ПЕТРОВ", "ПЁТР", "ПЕТРОВИЧ"};
  std::string confirmerName[3] = {"ПЕТРОВ", "ПЁТР", "ПЕТРОВИЧ"};
  bool proxy = false;  // ПодтверждениеСведений/Доверенность
  Figures fig;

  explicit Farm2014Report(int section2Count = 2, int section3Count = 1);
  void Derive();
  std::string Root() const;
};

// A report file's text: the root inside a pack, or directly under ФайлЗЮК (the 2014 format).
std::string InPack(const std::string& root);
std::string UnderFile(const std::string& root);

}  // namespace rovlak::test::rsv2
