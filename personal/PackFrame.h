// The frame of the three pack checks whose records carry contribution sums per insured person:
// the record of files checked, schema, file-level check, pack counter, rate table, date of
// composition, header facts in the pack-file record, then the checker's own header, record and
// end-of-pack rules. A profile says what differs; the rules are the checker's hooks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xml/xml.h"

namespace rovlak {

struct CheckContext;
class LoadedFile;

struct PackProfile {
  const char* check;          // the check's name in the record of files checked
  const char* schema;         // file in schema/
  const char* inventoryPath;  // from the document element; the inventory is its first node
  const char* recordPath;     // the person records, in document order
  const char* counter;        // PackageFacts[counter]["КОЛИЧЕСТВО"] counts the records
  bool readsSums;             // the inventory's four contribution sums
  bool readsCategory;         // КАТЕГ and the first record's ВидФормы
  bool readsContractType;     // ТИПДОГОВОРА
  bool readsAdditionalTariffLevel;  // Check.ini [ERR] DOPTARIF
  // Its sums go to Section6Totals, which every calculation of the call starts afresh: a pack that
  // a later calculation names again must add them there again.
  bool sumsPerCalculation = false;
};

// The inventory's facts as the frame read them; texts as written, "" for an absent element.
struct PackHeader {
  std::string year, quarter;        // ОтчетныйПериод
  std::string corYear, corQuarter;  // КорректируемыйОтчетныйПериод, "" when absent
  std::string category;             // КодКатегории
  double compiled = 0;              // ДатаСоставления, 0 when absent or unreadable
};

// What the hooks see of the pack being checked.
struct PackState {
  PackState(CheckContext& c, const PackProfile& p, std::string_view title, std::string_view fileName)
      : ctx(c), profile(p), Title(title), FileName(fileName) {}

  CheckContext& ctx;
  const PackProfile& profile;
  std::string_view Title;     // passed on to validation and the file-level check only
  std::string_view FileName;  // the record's key and the file of every finding
  xml::Node inventory;
  xml::NodeList records;
  PackHeader header;
  // The level of the additional-tariff finding: "30" when Check.ini [ERR] DOPTARIF is set.
  std::string additionalTariffLevel = "10";

  // The record being checked: its node, place in the pack and title.
  xml::Node record;
  std::size_t index = 0;
  std::string recordTitle;
};

// A checker's own steps around the frame. Start runs once the pack is known to be new in this call,
// before the schema; Header after the header facts are stored; Record for each record after its
// title is built; End after the last record.
class PackRules {
 public:
  virtual ~PackRules() = default;
  virtual void Start(PackState&) {}
  virtual void Header(PackState&) {}
  virtual void Record(PackState&) {}
  virtual void End(PackState&) {}
};

// Runs the frame on a pack its caller has loaded; a pack that did not parse (its caller filed why)
// only gets CHECKED "FALSE". The same pack file (by its real path) goes through one check at most
// once per call; a pack whose sums a later calculation needs is run again for them alone, its
// findings set aside. An error inside the pack ends its check with one level-40 finding; what was
// filed before stays, and the caller goes on with its next pack.
void RunPackFrame(CheckContext& ctx, const PackProfile& profile, PackRules& rules, std::string_view Title,
                  std::string_view FileName, LoadedFile& pack);

// A finding of a pack check: group "СЗВ", caption equal to the level, empty element text.
void AddPackError(PackState& s, std::int32_t Line, std::int32_t Column, std::string_view Title, std::string_view Text,
                  std::string_view Level);

// "при проверке документа №" + НомерВпачке + " СНИЛС: " + the trimmed insurance number + ", ФИО: " +
// surname, first name and, when the element exists, patronymic, each as written.
std::string RecordTitle(const xml::Node& record);

// Every "-" and blank removed, the insurance number reads as a 64-bit integer (0 when it is not
// one) below 1001001: below 001-001-001, the check digits counted.
bool BelowLowestInsuranceNumber(std::string_view number);

// The text of the element at a path of child names ("ФИО/Фамилия"), "" when there is none.
std::string TextOf(const xml::Node& from, std::string_view path);

// The profiles of the three pack checks.
extern const PackProfile kSzv61Profile;
extern const PackProfile kSzv64Profile;
extern const PackProfile kSection6Profile;

}  // namespace rovlak
