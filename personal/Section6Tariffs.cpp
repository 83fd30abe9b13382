// Subsection 6.7 of a section-6 person document: payments for work at the additional tariffs, by
// working-condition class, one total row and its month rows per class.
#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/Section6.h"
#include "personal/Stores.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {
constexpr const char* kAmount4 = "СуммаВыплатПоДопТарифу27-1";
constexpr const char* kAmount5 = "СуммаВыплатПоДопТарифу27-2-18";

// Reads, adds and writes back, so a store node keeps growing over the documents that share it.
void Add(const MultiArrayPtr& node, const fmt::Amount& v) { node->SetAsAmount(node->AsAmount() + v); }
}  // namespace

// Reads the rows in document order, with a total row opening each class group and its month rows
// following. The row code, month and group totals live in the work record between turns, so the
// order of the steps inside the loop matters. The totals of 6.4 must be complete beforehand,
// because the last two rules compare against them.
void CheckTariffs67(PackState& s, Section6Work& w) {
  Section6Store totals(s.ctx);
  w.sum[4] = w.sum[5] = fmt::Amount();
  w.months67 = w.totals67 = fmt::Amount();
  for (int c = 4; c <= 7; ++c) w.itog[c] = fmt::Amount();
  w.byRow67.clear();
  // The four rows exist even when 6.7 is empty, so later readers of byRow67 find zeros.
  for (const char* row : {"700", "701", "702", "703"}) w.byRow67[row] = {};
  std::int32_t previousLine = 0, previousCode = 0;

  const xml::NodeList& rows = w.parts.tariffs;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    // The positions must match the order of the names passed to ChildrenByName below.
    enum { kClass, kLine, kCode, kType, kMonth, kFirst, kSecond };
    const auto e = ChildrenByName<7>(rows[j], {"КодСпециальнойОценкиУсловийТруда", "НомерСтроки", "КодСтроки", "ТипСтроки",
                                               "Месяц", kAmount4, kAmount5});
    std::string classCode = e[kClass].Text();
    // Rows without a class need a key of their own, both in sums67 and in the store.
    if (classCode.empty()) classCode = "НЕТ";
    const xml::Node& code = e[kCode];
    const std::string codeText = code ? code.Text() : "0";
    // The row's title is made only for a finding or a group's closing.
    auto title = [&] { return s.recordTitle + " Код строки: " + codeText; };
    auto file = [&](std::int32_t line, std::int32_t column, const std::string& text) {
      AddPackError(s, line, column, title(), text, "30");
    };

    if (!NextLineNumber(w, e[kLine], previousLine))
      file(0, 0,
           "Блоки СведенияОсуммеВыплатИвознагражденийПоДопТарифу должны следовать в порядке возрастания значения "
           "элемента Номер строки, пропуск номеров не допускается");
    const xml::Node& amount4 = e[kFirst];
    const fmt::Amount a4 = ReadAmount(amount4.Text());
    const fmt::Amount a5 = ReadAmount(e[kSecond].Text());
    w.current[4] = a4;
    w.current[5] = a5;
    if (CompareDistance(a4 + a5, fmt::Amount(), 0.00001L) < 0)
      file(700, 4,
           "Значение хотя бы одного из элементов \"Сумма выплат ЗЛ, занятому на работах с вредными условиями труда "
           "(27-1:" + amount4.Text() + "):" + fmt::FloatToStr(a4) +
               " \", \"Сумма выплат ЗЛ, занятому на работах с особыми условиями труда (27-2-18):" + fmt::FloatToStr(a5) +
               "\", должно быть больше 0");
    // Each amount is tested by itself because a negative one can hide in the sum: -5 and 10 add up
    // to 5.
    if (AmountExceeds(fmt::Amount(), a4, 0.0001L))
      file(700, 4,
           "Значение элемента Сумма выплат ЗЛ, занятому на работах с вредными условиями труда (27-1), должно быть "
           "больше либо равно 0");
    if (AmountExceeds(fmt::Amount(), a5, 0.0001L))
      file(700, 5,
           "Значение элемента Сумма выплат ЗЛ, занятому на работах с особыми условиями труда (27-2-18), должно быть "
           "больше либо равно 0");
    if (code) {
      const std::int32_t k = fmt::StrToIntDef(codeText, 0);
      // An equal code is filed too. The previous code moves on even after a finding, so 711, 701,
      // 702 gives one finding, at 701. A row without the element is left out of the comparison.
      if (k <= previousCode)
        file(700, 3,
             "Блоки \"СведенияОсуммеВыплатИвознагражденийПоДопТарифу\" должны следовать в порядке возрастания значения "
             "элемента КодСтроки ");
      previousCode = k;
    }

    const std::string type = e[kType].Text();
    if (type == "МЕСЦ") {
      // The month order is checked only when the element is present, but the amounts below count
      // either way.
      if (const xml::Node& m = e[kMonth])
        CheckMonth(w, fmt::StrToIntDef(m.Text(), 0),
                   "Блоки \"СведенияОсуммеВыплатИвознагражденийПоДопТарифу\" должны следовать в порядке возрастания "
                   "значения элемента Месяц ",
                   [&](const char* text) { file(700, 3, text); });
      w.sum[4] += a4;
      w.sum[5] += a5;
      w.months67 += a4 + a5;
      // Has to come before the amounts are added to byRow67, which is indexed by this row code.
      SetRowCodeOfMonth(w, '7');
    }
    // A group ends when the next total row appears or the rows run out. This must precede the
    // branch below, which overwrites itog with the new group's total. For total, month, total,
    // month the calls come at the third and fourth rows; the first total row has no group behind
    // it to close.
    if ((type == "ИТОГ" && j > 0) || j + 1 == rows.size()) CheckGroup(s, w, 5, title());
    if (type == "ИТОГ") {
      w.rowCode = "700";
      w.month = 0;
      w.itogLine = codeText;
      w.itog[4] = a4;
      w.itog[5] = a5;
      w.totals67 += a4 + a5;
    }
    // Adds instead of assigning, because rows of different classes can share a row code.
    w.byRow67[w.rowCode][4] += a4;
    w.byRow67[w.rowCode][5] += a5;
    // Only initial documents feed the store's totals.
    if (w.Initial()) {
      std::array<MultiArrayPtr, 2>& nodes = w.sums67[{classCode, w.rowCode}];
      // The pair is fetched once per class and row and then reused. Both nodes are set together,
      // so testing the first is enough.
      if (!nodes[0]) nodes = {totals.AdditionalTariff(classCode, w.rowCode, 4), totals.AdditionalTariff(classCode, w.rowCode, 5)};
      Add(nodes[0], a4);
      Add(nodes[1], a5);
    }
  }

  const std::string payments =
      "Сумма значений элементов Сумма выплат ЗЛ, занятому на работах с вредными условиями труда (27-1), и Сумма выплат "
      "ЗЛ, занятому на работах с особыми условиями труда (27-2-18), за конкретный период (блока со значением элемента "
      "Тип строки «";
  const std::string rest =
      "») должна быть меньше либо равна значения элемента Сумма выплат и иных вознаграждений блока Сведения о сумме "
      "выплат и иных вознаграждений, начисленных в пользу физического лица за этот же период";
  // These totals run over all classes, total rows and month rows apart, so each is held against
  // its counterpart from 6.4.
  if (AmountExceeds(w.totals67, w.totals64, 0.0001L)) AddPackError(s, 0, 0, s.recordTitle, payments + "ИТОГ" + rest, "30");
  if (AmountExceeds(w.months67, w.months64, 0.0001L)) AddPackError(s, 0, 0, s.recordTitle, payments + "МЕСЦ" + rest, "30");
}

}  // namespace rovlak
