// Subsection 6.6 of a section-6 person document: contributions additionally accrued for earlier
// periods, one row per corrected period and a closing total.
#include <cmath>

#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/Section6.h"
#include "personal/Stores.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {

// The period codes a year of the corrected period admits, and what is said when one is not.
struct YearCodes {
  // Comma-separated list that ListsShareItem compares with the row's Квартал text, code 0 standing
  // in it as written.
  const char* codes;
  const char* text;
};

// Picks the code list by year: 2010 has its own, 2011 to 2013 share one, 2014 and later share
// another. A year before 2010, or one that reads 0, gives nullptr, and the caller then skips the
// code test.
const YearCodes* CodesOfYear(std::int32_t year) {
  // The lists are static because a pointer to one of them is returned and outlives the call.
  static const YearCodes k2010{
      "1,2,0", "При указании в элементе Год значения «2010» Код отчетного периода должен принимать одно из значений: 1,2,0"};
  static const YearCodes k2011{"1,2,3,4,0",
                               "При указании в элементе Год значения «2011», «2012» или «2013» Код отчетного периода "
                               "должен принимать одно из значений: 1,2,3,4,0"};
  static const YearCodes k2014{"3,6,9,0",
                               "При указании в элементе Год значения, начиная с «2014» Код отчетного периода должен "
                               "принимать одно из значений: 3,6,9,0"};
  if (year == 2010) return &k2010;
  if (year >= 2011 && year <= 2013) return &k2011;
  if (year > 2013) return &k2014;
  return nullptr;
}

// The order is fixed: entries 0 to 2 stand for columns 3 to 5 of the subsection, so texts and
// store calls use c + 3. They also fill the last three places of the child lookup.
constexpr const char* kColumns[3] = {"СуммаДоначисленныхВзносовОПС", "СуммаДоначисленныхВзносовНаСтраховую",
                                     "СуммаДоначисленныхВзносовНаНакопительную"};

}  // namespace

// Walks the rows in document order. Numbering, period order and shape are tested for any type of
// person; amounts are read, summed and compared only for an initial one. The result left for later
// passes is w.corrections66.
void CheckCorrections66(PackState& s, Section6Work& w) {
  auto file = [&](std::int32_t column, const std::string& text) { AddPackError(s, 0, column, s.recordTitle, text, "30"); };
  Section6Store totals(s.ctx);
  const xml::NodeList& rows = w.parts.corrections;
  // Zero in previousYear means that no МЕСЦ row has been read yet, and zero in previousLine makes
  // 1 the first number that follows.
  std::int32_t previousLine = 0, previousYear = 0, previousCode = 0;
  fmt::Amount current[3], sum[3];
  // Counts the person once, however many rows it has, so this stands before the loop.
  if (!rows.empty() && w.Initial()) {
    const MultiArrayPtr count = totals.CorrectedPersons();
    count->SetAsInteger(count->AsInteger() + 1);
  }

  for (std::size_t j = 0; j < rows.size(); ++j) {
    // The places must match the order of names given to ChildrenByName below; kColumn3 + c reaches
    // the three amounts.
    enum { kLine, kType, kQuarter, kYear, kColumn3 };
    const auto e = ChildrenByName<7>(rows[j], {"НомерСтроки", "ТипСтроки", "Квартал", "Год", kColumns[0], kColumns[1],
                                               kColumns[2]});
    if (!NextLineNumber(w, e[kLine], previousLine))
      file(0,
           "Блоки СведенияОкорректировках должны следовать в порядке возрастания значения элемента Номер строки, пропуск "
           "номеров не допускается");
    if (w.Initial())
      for (int c = 0; c < 3; ++c) current[c] = ReadAmount(e[kColumn3 + c].Text());

    const std::string type = e[kType].Text();
    const xml::Node &quarter = e[kQuarter], &year = e[kYear];
    if (type == "МЕСЦ") {
      if (!quarter || !year)
        file(0, "При значении «МЕСЦ», элемента \"Тип строки\", элементы Код отчетного периода и год должны быть указаны");
      // Code 0 is the whole year and is kept as 12 so that it sorts after 9. A row without Квартал
      // leaves the code of an earlier row in place, since corrCode is a field of the work state.
      if (quarter) {
        w.corrCode = fmt::StrToIntDef(quarter.Text(), 0);
        if (w.corrCode == 0) w.corrCode = 12;
      }
      if (year) w.corrYear = fmt::StrToIntDef(year.Text(), 0);
      // The year decides first, then the code: 2013 with code 0 (12) before 2014 with code 3
      // passes, 2014 with 9 before 2014 with 6 files. Equal periods pass, as the comparison is
      // strict.
      if (previousYear != 0 &&
          (previousYear > w.corrYear || (previousYear == w.corrYear && previousCode > w.corrCode)))
        file(0,
             "Блоки СведенияОкорректировках должны следовать в порядке возрастания значения периода в блоке Отчетный "
             "период");
      previousYear = w.corrYear;
      previousCode = w.corrCode;
      if (!w.Initial()) continue;
      // Only a row that names its full period enters the sums. The lookup takes the period as
      // written, "0" and not 12, just as PersonHead hands the header's corrected period to
      // IndexCorrection unconverted.
      if (quarter && year) {
        for (int c = 0; c < 3; ++c) sum[c] += current[c];
        if (!totals.HasCorrection(w.number, year.Text(), quarter.Text()))
          file(0, "Так как в разделе 6.6 присутствует запись за отчетный период \"" + quarter.Text() + "-" + year.Text() +
                      "\", то должна быть корректирующая или отменяющая форма за тот же период.");
      }
      if (year) {
        const std::int32_t y = fmt::StrToIntDef(year.Text(), 0);
        if (y < 2014 && AmountExceeds(current[0], fmt::Amount(), 0.0001L))
          file(0,
               "При указании в элементе Год значения с 2010 по 2013 года (включительно): должен отсутствовать элемент "
               "Сумма доначисленных страховых взносов на ОПС на базу, не превышающую предельную");
        if (y >= 2014 &&
            (AmountsDiffer(current[1], fmt::Amount(), 0.00001L) || AmountsDiffer(current[2], fmt::Amount(), 0.00001L)))
          file(0,
               "При указании в элементе Год значения начиная с 2014 года (включительно): должны отсутствовать элементы "
               "Сумма доначисленных страховых взносов на страховую часть на базу, не превышающую предельную, и Сумма "
               "доначисленных страховых взносов на накопительную часть на базу, не превышающую предельную");
        if (const YearCodes* codes = CodesOfYear(y); codes && !ListsShareItem(quarter.Text(), codes->codes))
          file(0, codes->text);
      }
    } else if (type == "ИТОГ") {
      if (quarter || year)
        file(0, "При значении «ИТОГ», элемента \"Тип строки\", элементы Код отчетного периода и год должны отсутствовать");
      // With two totals among four rows, at j = 2 and j = 3, the first files (3 != 4) and the
      // second does not.
      if (j + 1 != rows.size())
        file(0, "Блок со значением «ИТОГ» элемента Тип строки должен быть только один и должен быть последним");
      if (!w.Initial()) continue;
      for (int c = 0; c < 3; ++c) {
        // The store collects the declared totals from person to person, not the sums of the rows.
        const MultiArrayPtr total = totals.Corrections66(c + 3);
        total->SetAsAmount(total->AsAmount() + current[c]);
      }
      for (int c = 0; c < 3; ++c) {
        // sum holds the rows read so far: 100.00 and 50.50 need a total of 150.50 in the same
        // column.
        if (AmountsDiffer(sum[c], current[c], 0.0001L))
          file(c + 3, "Сумма значений по графе " + std::to_string(c + 3) +
                          " раздела 6.6 должно быть равно значению строки Итого данного раздела по той же графе" +
                          " Указано в строке Итого: " + fmt::FloatToStr(current[c]) +
                          ", Сумма по строкам: " + fmt::FloatToStr(sum[c]) + ")");
      }
    }
  }
  // The absolute value is taken per column after summing, so columns of 100 and -100 give 200 and
  // do not cancel out. For a person that is not initial the sums stay zero.
  w.corrections66 = sum[0].Abs() + sum[1].Abs() + sum[2].Abs();
}

}  // namespace rovlak
