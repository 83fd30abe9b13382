/*
 * Maps the root elements a report may hold to the way it is summarised, validated and checked. The
 * driver walks RecognitionTable in order, turns each row into an XPath with RowPath and handles
 * the row when that path finds nodes. The row then supplies the document type, the sources of the
 * registration number and name, the schema and the check to call. The small functions ahead of the
 * table give checks of differing parameters the one signature a row can hold, taking what they
 * need from RowCall. The row's kind decides whether the driver validates before that call or
 * leaves validation to the check.
 */
#include "check/driver/Recognition.h"

#include "calc/rsv2/Rsv2.h"
#include "calc/rsv2010/Check.h"
#include "calc/rv3/Rv3.h"
#include "check/apps/Applications.h"

#include <iterator>

#include "check/package/Package.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/LoadedFile.h"
#include "personal/PackChecks.h"

namespace rovlak {

namespace {
using K = RowKind;
using D = DocumentEntry;
// Fills the slots a row does not use; ReadNames passes over it. As a number source it leaves
// REGNUM untouched, and while that is empty the driver does not compare it with the number in the
// file name.
constexpr NameSource None{};
// Empties NAME, which may still hold the text of an earlier row that matched the same report. The
// batch row starts with it, so that its ElWhileEmpty source sees only what that row itself has
// read.
constexpr NameSource Clear{NameSource::Clear};
// Sources are read in the order written and one that is found overwrites NAME, so the last found
// wins: in row 1 a ФИОплательщика block replaces НаименованиеОрганизации. A missing element
// changes nothing. The path is relative to the row's root unless it starts with "//".
constexpr NameSource El(const char* p) { return {NameSource::Element, p}; }
// Tests the text of NAME, not whether an earlier element was found: a short name that is present
// but blank of any text still lets this source be read.
constexpr NameSource ElWhileEmpty(const char* p) { return {NameSource::ElementWhileEmpty, p}; }
// The path names the block, not a text element: ReadNames joins its Фамилия, Имя and Отчество
// children with single blanks, and adds no blank for a missing Отчество.
constexpr NameSource Person(const char* p) { return {NameSource::PersonBlock, p}; }

// A report holding two package roots matches two rows; its package is checked once.
void PackageRow(CheckContext& ctx, const RowCall& call) {
  // The mark is kept under the path as the caller gave it, not the upper-case FileName shown in
  // findings. Package2014Row uses the same "package" mark, so when a report matches rows of both
  // functions, the earlier row decides which package check runs.
  if (MarkFileChecked(ctx, call.RealPath, "package")) CheckPackage(ctx, {call.FileName, call.File()});
}

// Needs no mark, since a single row uses it and a row is handled at most once per report. The
// driver has not validated the file when this is called.
void Spv2Row(CheckContext& ctx, const RowCall& call) { CheckSpv2Pack(ctx, "", call.FileName, call.File()); }

// Called once however many of the three batch roots the file holds, because their union is one row
// with one list of matched nodes.
void Szv4BatchRow(CheckContext& ctx, const RowCall& call) { CheckSzv4Batch(ctx, call.FileName, call.File()); }

// Serves the calculation rows 9 and 10 and the section 6 pack, row 11. A report matching rows 9
// and 11 is checked at row 9, and row 11 then only updates the summary.
void Package2014Row(CheckContext& ctx, const RowCall& call) {
  if (MarkFileChecked(ctx, call.RealPath, "package")) CheckPackage2014(ctx, {call.FileName, call.File()});
}

// The calculation checks read the document the driver validated, under an empty heading.
void SelfEmployedCalc2010(CheckContext& ctx, const RowCall& c) { CheckSelfEmployedCalc2010(ctx, "", c.FileName, c.doc); }
// As with the other calculation wrappers here, CheckRow gets this far only after the schema
// validation succeeded and the file-level check ran.
void FarmCalc(CheckContext& ctx, const RowCall& c) { CheckFarmCalc(ctx, "", c.FileName, c.doc); }
void FarmCalc2014(CheckContext& ctx, const RowCall& c) { CheckFarmCalc2014(ctx, "", c.FileName, c.doc); }
void FlightCrewCalc(CheckContext& ctx, const RowCall& c) { CheckFlightCrewCalc(ctx, "", c.FileName, c.doc); }
void AddSocialSecurityCalc(CheckContext& ctx, const RowCall& c) {
  CheckAddSocialSecurityCalc(ctx, "", c.FileName, c.doc);
}

// The short root РСВ1 is checked after its schema alone.
void CheckShortRoot2010(CheckContext& ctx, const RowCall& call) {
  // Row 12 has no number or name sources, so the summary's REGNUM and NAME are not filled from the
  // short root.
  calc::CheckCalc2010(ctx, call.FileName, call.File().Entry(), call.doc, true);
}

// The compiler block of a pack's inventory, by the inventory's element.
#define COMPILER(inventory) "//ФайлЗЮК/ПачкаВходящихДокументов/" inventory "/СоставительПачки/"

// Rows are tested in this order and every row is tested: a file with two roots is handled twice.
const RecognitionRow kRows[] = {
    {1, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ", nullptr,
     K::Calculation, "РСВ.xsd", D::Always, El("РегистрационныйНомерЗЮК"),
     {El("НаименованиеОрганизации"), Person("ФИОплательщика"), Person("ФИОфизическогоЛица")}, true,
     SelfEmployedCalc2010},
    {2, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ГЛАВАМИ_КФХ", nullptr, K::Calculation, "РСВ.xsd", D::Always,
     El("РегистрационныйНомерЗЮК"), {Person("ФИОплательщика"), Person("ФИОфизическогоЛица"), None}, true, FarmCalc},
    {3, "//ФайлЗЮК/РСВ2_2014", "РСВ2_2014", K::Calculation, "РСВ-2_2014.XSD", D::Always, El("РегНомерЗЮК"),
     {Person("ФИО"), None, None}, true, FarmCalc2014},
    {4, "РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС", nullptr, K::Calculation, "РСВ.xsd", D::Always,
     El("РегистрационныйНомерЗЮК"), {El("НаименованиеОрганизации"), Person("ФИОплательщика"), None}, true,
     FlightCrewCalc},
    {5, "РАСЧЕТ_ПО_ВЗНОСАМ_НА_ДОПОЛНИТЕЛЬНОЕ_СОЦИАЛЬНОЕ_ОБЕСПЕЧЕНИЕ", nullptr, K::Calculation, "РСВ.xsd", D::Always,
     El("РегистрационныйНомерЗЮК"), {El("НаименованиеОрганизации"), Person("ФИОплательщика"), None}, true,
     AddSocialSecurityCalc},
    {6, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ", nullptr,
     K::Rsv1Package, "РСВ.xsd", D::SummaryOnly, El("РегистрационныйНомерЗЮК"),
     {El("НаименованиеОрганизации"), Person("ФИОплательщика"), Person("ФИОфизическогоЛица")}, true, PackageRow},
    {7, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА",
     nullptr, K::Rsv1Package, "РСВ.xsd", D::SummaryOnly, El("РегистрационныйНомерЗЮК"),
     {El("НаименованиеОрганизации"), Person("ФИОфизическогоЛица"), None}, true, PackageRow},
    {8, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА",
     nullptr, K::Rsv1Package, "РСВ.xsd", D::SummaryOnly, El("РегистрационныйНомерЗЮК"),
     {El("НаименованиеОрганизации"), Person("ФИОфизическогоЛица"), None}, true, PackageRow},
    {9, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014", nullptr,
     K::Rsv1Package, "РСВ2014.xsd", D::SummaryOnly, El("РегистрационныйНомерЗЮК"),
     {El("НаименованиеОрганизации"), Person("ФИОфизическогоЛица"), None}, true, Package2014Row},
    {10, "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015", nullptr,
     K::Rsv1Package, "РСВ2015.xsd", D::SummaryOnly, El("РегистрационныйНомерЗЮК"),
     {El("НаименованиеОрганизации"), Person("ФИОфизическогоЛица"), None}, true, Package2014Row},
    {11, "СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6", nullptr, K::PackPackage, "РСВ2014_Раздел6.XSD", D::SummaryOnly,
     El("СоставительПачки/РегистрационныйНомер"), {El("СоставительПачки/НаименованиеКраткое"), None, None}, false,
     Package2014Row},
    {12, "РСВ1", "РСВ-1", K::ShortRoot, "РСВ.xsd", D::Never, None, {None, None, None}, false, CheckShortRoot2010},
    // No content check reads the short roots РСВ2 and РВ3: after their schema the protocol says so.
    {13, "РСВ2", "РСВ-2", K::ShortRoot, "РСВ.xsd", D::Never, None, {None, None, None}, false, nullptr},
    {14, "РВ3", "РВ-3", K::ShortRoot, "РСВ.xsd", D::SummaryOnly, None, {None, None, None}, false, nullptr},
    {15, "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", nullptr, K::PackPackage, "ADV.xsd", D::SummaryOnly, None,
     {None, None, None}, false, PackageRow},
    {16, "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", nullptr, K::PackPackage, "Szv_6.xsd", D::SummaryOnly,
     El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ") "НаименованиеКраткое"), None, None}, false, PackageRow},
    {17, "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", nullptr, K::PackPackage, "Szv_6_4.XSD",
     D::SummaryOnly, El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ") "НаименованиеКраткое"), None, None},
     false, PackageRow},
    {18, "СВЕДЕНИЯ_О_СТРАХОВОМ_СТАЖЕ_ЗЛ_ДЛЯ_УСТАНОВЛЕНИЯ_ПЕНСИИ", nullptr, K::PackPackage, "Spv_2.xsd",
     D::SummaryOnly, El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "НаименованиеКраткое"), None, None}, false, Spv2Row},
    // The batch row matches any of three roots; the driver works out its type and count.
    {19, "ИС_СЗВ-4-1|ИС_СЗВ-4-2|ВЕДОМОСТЬ_УПЛАТЫ", nullptr, K::Szv4Batch, "Szv_4.xsd", D::SummaryOnly,
     El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "РегистрационныйНомер"),
     {Clear, El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "НаименованиеКраткое"),
      ElWhileEmpty(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "НаименованиеОрганизации")},
     true, Szv4BatchRow},
    {20, "РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ", nullptr, K::PackPackage, "DSV_3.xsd", D::SummaryOnly,
     El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_РЕЕСТРА") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_РЕЕСТРА") "НаименованиеКраткое"), None, None}, false, PackageRow},
    {21, "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ", nullptr, K::PackPackage,
     "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ.xsd", D::SummaryOnly,
     El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ") "НаименованиеКраткое"), None, None}, false, PackageRow},
    {22, "ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ", nullptr, K::Application,
     "DSV_1.xsd", D::Always, El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "НаименованиеКраткое"), None, None}, false, CheckApplication},
    {23, "АНКЕТА_ЗЛ", nullptr, K::Application, "ADV_1.xsd", D::Always,
     El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "НаименованиеКраткое"), None, None}, false, CheckApplication},
    {24, "ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ", nullptr, K::Application, "ADV_2.xsd", D::Always,
     El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "НаименованиеКраткое"), None, None}, false, CheckApplication},
    {25, "ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ", nullptr, K::Application, "ADV_3.xsd", D::Always,
     El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "РегистрационныйНомер"),
     {El(COMPILER("ВХОДЯЩАЯ_ОПИСЬ") "НаименованиеКраткое"), None, None}, false, CheckApplication},
};

#undef COMPILER
}  // namespace

// The span views a static array, so it and references to its rows stay valid while the program
// runs. Order matters to the summary: each matching row rewrites DOCTYPE and DOCCOUNT, so the last
// match stands.
std::span<const RecognitionRow> RecognitionTable() { return {std::begin(kRows), std::end(kRows)}; }

// The driver also uses the result as the base of relative name paths, adding "/" and the path.
// After a union that would extend the last alternative alone, which is why the sources of row 19
// are all full "//" paths.
std::string RowPath(const RecognitionRow& row) {
  const std::string root = row.root;
  // A root that is already a full path, such as row 3's "//ФайлЗЮК/РСВ2_2014", is returned as it
  // stands, without the pack prefix or splitting at bars.
  if (root.rfind("//", 0) == 0) return root;
  std::string path;
  std::size_t start = 0;
  // "A|B" stands for the union of the roots under the pack prefix.
  while (true) {
    // For "A|B" the first pass finds the bar at 1 and takes "A", the second starts at 2, finds
    // none and takes "B"; the result is prefix A, " | ", prefix B. A root without a bar takes one
    // pass.
    const auto bar = root.find('|', start);
    // The path is empty only on the first pass, so the separator stands between alternatives and
    // never leads.
    if (!path.empty()) path += " | ";
    path += kPackPrefix;
    path += root.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    // Steps over the bar itself; otherwise the next search would find the same bar again and the
    // loop would not end.
    start = bar + 1;
  }
  return path;
}

}  // namespace rovlak
