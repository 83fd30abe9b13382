// Subsection 6.4 of a section-6 person document (payments by category and month), the sums the
// walk keeps for the calculation and for the later passes, and the rules of subsection 6.5.
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/Section6.h"
#include "personal/Stores.h"
#include "platform/format/format.h"

namespace rovlak {

namespace {

// Element name and texts of one amount column, so that the checks can run in a loop over column
// numbers.
struct Column {
  const char* element;
  const char* cancelled;  // the element of a cancelling person
  const char* negative;   // nullptr: no sign rule
};

// Four empty entries come first so that the index is the column number itself. Column 4 has no
// sign text; its sign is tested in Block for totals and in Sums for months.
const Column kColumns[8] = {
    {},
    {},
    {},
    {},
    {"СуммаВыплатИныхВознаграждений",
     "Если указан тип формы ОТМЕНЯЮЩАЯ элемент СуммаВыплатИныхВознаграждений в блоке "
     "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ должен отсутствовать",
     nullptr},
    {"НеПревышающиеВсего",
     "Если указан тип формы ОТМЕНЯЮЩАЯ элемент НеПревышающиеВсего в блоке СведенияОсуммеВыплатИвознагражденийВпользуЗЛ "
     "должен отсутствовать",
     "Значение элемента Сумма выплат в том числе, не превышающую предельную величину базы для начисления страховых "
     "взносов: Всего должно быть больше либо равно 0"},
    {"НеПревышающиеПоДоговорам",
     "Если указан тип формы ОТМЕНЯЮЩАЯ элемент НеПревышающиеПоДоговорам в блоке "
     "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ должен отсутствовать",
     "Значение элемента Сумма выплат в том числе, не превышающую предельную величину базы для начисления страховых "
     "взносов: В том числе по гражданско-правовым договорам должно быть больше либо равно 0"},
    {"ПревышающиеПредельную",
     "Если указан тип формы ОТМЕНЯЮЩАЯ элемент ПревышающиеПредельную в блоке "
     "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ должен отсутствовать",
     "Значение элемента Превышающую предельную величину базы для начисления страховых взносов, должно быть больше либо "
     "равно 0"},
};

// A character of a text by its place from 1; "" past the end.
std::string CharAt(const std::string& s, std::size_t place) { return place <= s.size() ? s.substr(place - 1, 1) : ""; }

// Follows the table from year to category, cohort and part. A level that is absent gives a null
// node that carries through the loop, and the rate is then 0, so the base adds no contribution.
double RateOf(const CheckContext& ctx, const std::string& year, const std::string& category, const char* cohort,
              const char* part) {
  MultiArrayPtr n = ctx.RateTable->Lookup(year);
  for (const KeyRef key : {KeyRef(category), KeyRef(cohort), KeyRef(part)}) n = n ? n->Lookup(key) : n;
  return n ? n->AsFloat() : 0;
}

void Add(const MultiArrayPtr& node, const fmt::Amount& v) { node->SetAsAmount(node->AsAmount() + v); }

// Walks the 6.4 blocks of one person. Blocks form groups, a total followed by its months; Block
// tests a block and closes the group before, Total opens the next one, Sums books the amounts, and
// AfterWalk compares the person's results. An object serves one person, so its own fields start
// fresh, while those in w_ are cleared by Run.
class PaymentsWalk {
 public:
  PaymentsWalk(PackState& s, Section6Work& w) : s_(s), w_(w), totals_(s.ctx) {}
  void Run();

 private:
  void Block(const xml::Node& b, std::size_t j, std::size_t n);
  void Total(const std::string& codeText, std::size_t j);
  void Sums(bool hasBase, std::size_t j, bool month);
  void AfterWalk();
  std::string BlockTitle(std::size_t j) const { return s_.recordTitle + ", строка " + std::to_string(j + 1); }
  void File(std::int32_t line, std::int32_t column, const std::string& title, const std::string& text) {
    AddPackError(s_, line, column, title, text, "30");
  }

  PackState& s_;
  Section6Work& w_;
  Section6Store totals_;
  std::int32_t previousCode_ = 0, previousLine_ = 0;
  // Categories that have had a total block so far, separated by commas, for the test on repeats.
  std::string itogCategories_;
  // Category of the latest total block, which the month blocks after it must share.
  std::string itogCategory_;
  // Allowed rounding difference in hundredths, raised by each total block and used in AfterWalk.
  double tolerance_ = 0;
  MultiArrayPtr computed_;  // the person's contributions computed from the bases
};

void PaymentsWalk::Run() {
  previousCode_ = previousLine_ = 0;
  w_.month = 0;
  w_.itog = {};
  w_.sum = {};
  w_.itogPosition = 0;
  // The category is the person's own: a document without 6.4 blocks has none.
  w_.category.clear();
  w_.months64 = w_.totals64 = fmt::Amount();
  // The node lives in the store under the insurance number and Sums only adds to it, so it is set
  // to zero before the walk.
  computed_ = totals_.ComputedContributions(w_.number);
  computed_->SetAsAmount(fmt::Amount());
  w_.byRow64.clear();
  // The four rows exist even for a person without blocks, so a reader finds zeros and not a
  // missing row.
  for (const char* row : {"400", "401", "402", "403"}) w_.byRow64[row] = {};

  const xml::NodeList& blocks = w_.parts.payments;
  for (std::size_t j = 0; j < blocks.size(); ++j) Block(blocks[j], j, blocks.size());
  AfterWalk();
}

// The order of steps matters: category and numbering first, then the amounts, the month rules, the
// closing of the group before, and only then the opening of a new group and the booking of the
// amounts.
void PaymentsWalk::Block(const xml::Node& b, std::size_t j, std::size_t n) {
  enum { kCategory, kCode, kLine, kType, kMonth, kColumn4 };
  const auto e = ChildrenByName<9>(b, {"КодКатегории", "КодСтроки", "НомерСтроки", "ТипСтроки", "Месяц",
                                       kColumns[4].element, kColumns[5].element, kColumns[6].element,
                                       kColumns[7].element});
  // A block without КодКатегории keeps the category of the block before it.
  if (e[kCategory]) w_.category = e[kCategory].Text();
  const std::string codeText = e[kCode] ? e[kCode].Text() : "0";
  if (e[kCode]) {
    const std::int32_t k = fmt::StrToIntDef(codeText, 0);
    // Codes must rise strictly, so a repeated 401 files. The code just read becomes the next
    // measure even after a fault: 400, 402, 401, 402 files once, at 401.
    if (k <= previousCode_)
      File(400, 3, s_.recordTitle + " Код строки: " + std::to_string(previousCode_),
           "Блоки \"СведенияОсуммеВыплатИвознагражденийВпользуЗЛ\" должны следовать в порядке возрастания значения "
           "элемента КодСтроки ");
    previousCode_ = k;
  }
  if (!NextLineNumber(w_, e[kLine], previousLine_))
    File(0, 0, s_.recordTitle + " Код строки: " + std::to_string(previousCode_),
         "Блоки СведенияОсуммеВыплатИвознагражденийВпользуЗЛ должны следовать в порядке возрастания значения элемента "
         "Номер строки, пропуск номеров не допускается");
  const std::int32_t line = fmt::StrToIntDef(codeText, 0);
  const std::string type = e[kType].Text();
  const bool total = type == "ИТОГ", month = type == "МЕСЦ";
  if (j == 0 && !total)
    File(400, 4, BlockTitle(j),
         "В первом блоке СведенияОсуммеВыплатИвознагражденийВпользуЗЛ элемент ТипСтроки должен принимать значение ИТОГ");

  Columns& cur = w_.current;
  for (int c = 4; c <= 7; ++c) {
    const xml::Node& amount = e[kColumn4 + c - 4];
    if (amount && w_.Cancelling()) File(line, c, BlockTitle(j), kColumns[c].cancelled);
    // An absent amount becomes zero, otherwise the value of the block before would remain in the
    // shared row.
    cur[c] = amount ? ReadAmount(amount.Text()) : fmt::Amount();
  }
  // Zero exceeding the amount means that the amount is negative; -0.01 files, while anything
  // within 0.0001 passes.
  for (int c = 5; c <= 7; ++c)
    if (AmountExceeds(fmt::Amount(), cur[c], 0.0001L)) File(400, c, BlockTitle(j), kColumns[c].negative);
  // Columns 5 and 7 are the parts below and above the base limit, so together they may not pass
  // column 4: 60 and 50 against 100 files.
  if (const fmt::Amount s = cur[5] + cur[7]; AmountExceeds(s, cur[4], 0.001L))
    File(line, 4, s_.recordTitle,
         "Значение строки " + codeText + " графы 4 должно быть больше либо равно сумме значений Сумма выплат в том числе, "
         "не превышающую предельную величину базы для начисления страховых взносов: Всего, и Сумма выплат в том числе, "
         "превышающую предельную величину базы для начисления страховых взносов  Указано в строке " +
             codeText + " графе 4: " + fmt::FloatToStr(cur[4]) + ", Сумма по графам 5,7: " + fmt::FloatToStr(s) + ")");
  // Column 6 is a part of column 5 and cannot be larger.
  if (AmountExceeds(cur[6], cur[5], 0.001L))
    File(line, 5, s_.recordTitle,
         "Значение строки " + codeText + " графы 5 должно быть больше либо равно значению элемента Сумма выплат в том "
         "числе, не превышающую предельную величину базы для начисления страховых взносов: В том числе по "
         "гражданско-правовым договорам (графа 6) Указано в строке " +
             codeText + " графе 5: " + fmt::FloatToStr(cur[5]) + ", графе 6: " + fmt::FloatToStr(cur[6]) + ")");

  if (month) {
    if (w_.category != itogCategory_)
      File(line, 3, BlockTitle(j),
           "Блоки со значением «МЕСЦ» элемента Тип строки, следующие после блока со значением «ИТОГ» элемента Тип строки  "
           "должны иметь такое же значение элемента Код категории, что и в предшествующем блоке со значением «ИТОГ» "
           "элемента Тип строки");
    if (w_.Cancelling())
      File(line, 3, BlockTitle(j),
           "Если указан тип формы ОТМЕНЯЮЩАЯ указание в элементе \"ТипСтроки\" блока "
           "\"СведенияОсуммеВыплатИвознагражденийВпользуЗЛ\" значения МЕСЦ не допускается");
    // CheckMonth also stores the month, on which the row code below depends. The amounts of a
    // block that names no month stay out of the group's sums.
    if (const xml::Node& m = e[kMonth]) {
      CheckMonth(w_, fmt::StrToIntDef(m.Text(), 0),
                 "Блоки \"СведенияОсуммеВыплатИвознагражденийВпользуЗЛ\" должны следовать в порядке возрастания "
                 "значения элемента Месяц ",
                 [&](const char* text) { File(400, 3, s_.recordTitle, text); });
      for (int c = 4; c <= 7; ++c) w_.sum[c] += cur[c];
      w_.payments64 += cur[4] + cur[5] + cur[6] + cur[7];
      w_.months64 += cur[4];
    }
    SetRowCodeOfMonth(w_, '4');
    // Only the third digit depends on the month, so 402 and 412 both fit August. The second digit
    // goes into the message as it was written.
    if (CharAt(codeText, 3) != CharAt(w_.rowCode, 3))
      File(line, 3, BlockTitle(j),
           "Неверное значение " + codeText + " элемента <КодСтроки>. Для " + std::to_string(w_.month) +
               " месяца необходимо указать код строки: 4" + CharAt(codeText, 2) + CharAt(w_.rowCode, 3));
  }

  // A group ends where the next total begins or where the blocks end. This must run before Total,
  // which overwrites the total, line and position compared here; a closing month block has already
  // added its amounts above.
  if ((total && j > 0) || j + 1 == n) {
    // The total of the group being closed may not be negative; a last total block is tested as its
    // own group too.
    auto testTotal = [&](const fmt::Amount& value, std::size_t position) {
      // Zero passes and -0.01 files. The position names the total block itself, not the block at
      // which the group is closed.
      if (CompareDifference(fmt::Amount(), value, 0.0001L) >= 0)
        File(400, 4, s_.recordTitle + ", строка " + std::to_string(position),
             "Значение элемента Сумма выплат и иных вознаграждений с типом строки ИТОГ должно быть больше либо равно 0");
    };
    if (w_.itogPosition > 0 && !(total && j == 0)) testTotal(w_.itog[4], w_.itogPosition);
    if (total && j + 1 == n) testTotal(cur[4], j + 1);
    CheckGroup(s_, w_, 7, s_.recordTitle);
  }
  // Total comes before Sums because it sets row code "400", under which Sums books the amounts of
  // this block.
  if (total) Total(codeText, j);
  Sums(static_cast<bool>(e[kColumn4 + 1]), j, month);
}

// Opens a new group: remembers the total for CheckGroup, then tests its category against those
// before it and, for an initial person, against the tariffs of the calculation.
void PaymentsWalk::Total(const std::string& codeText, std::size_t j) {
  const Columns& cur = w_.current;
  itogCategory_ = w_.category;
  // Back to zero so that the months of the new group may start again at the first month of the
  // window.
  w_.month = 0;
  w_.rowCode = "400";
  // One and a half hundredths per quarter of the period: for code 9 that is 9 / 3 * 1.5 = 4.5 for
  // each total block.
  tolerance_ += fmt::StrToIntDef(w_.endMonth, 0) / 3.0 * 1.5;
  w_.itogLine = codeText;
  w_.itogPosition = j + 1;
  for (int c = 4; c <= 7; ++c) w_.itog[c] = cur[c];
  w_.totals64 += cur[4];

  const std::int32_t line = fmt::StrToIntDef(w_.itogLine, 0);
  // Tested before the category is appended, or it would find itself in the list.
  if (ListsShareItem(itogCategories_, w_.category))
    File(line, 3, s_.recordTitle,
         "В разделе 6 присутствует больше одной записи с типом \"ИТОГО\" и кодом категории \"" + w_.category);
  itogCategories_ += (itogCategories_.empty() ? "" : ",") + w_.category;

  // The tariff tests below apply to initial persons only, and not to category БЕЗР.
  if (w_.category == "БЕЗР" || !w_.Initial()) return;
  const MultiArrayPtr allowedNode = s_.ctx.RateTable->Lookup(w_.category);
  const std::string allowed = allowedNode ? allowedNode->AsString() : std::string();
  // One tariff code common to the category's list and the calculation's list is enough.
  if (!ListsShareItem(allowed, CalculationTariffs(s_.ctx)->AsString()))
    File(400, 3, s_.recordTitle,
         "В разделе 6 присутствует запись с кодом категории \"" + w_.category +
             "\", но раздел 2.1 Расчета с соответствующим кодом тарифа (" + allowed + ") отсутствует");
  // Sections 3.1 and 3.2 are filled when line 321 of the 2014 calculation holds an amount.
  const MultiArrayPtr line321 = s_.ctx.ReportValues->Lookup("321");
  const MultiArrayPtr column3 = line321 ? line321->Lookup("3") : MultiArrayPtr();
  if (column3 && column3->AsFloat() > 0.0005 && !ListsShareItem(w_.category, "ООИ, ВПОИ, ВЖОИ"))
    File(400, 3, s_.recordTitle,
         "В разделе 6 присутствует запись с кодом категории \"" + w_.category +
             "\", но при заполнении раздела 3.1 или 3.2 допускается указание только кодов категорий \"ООИ\", \"ВПОИ\", "
             "\"ВЖОИ\"");
}

// Books the amounts under the current category and row code: in the call's totals for an initial
// person, in the person's own rows for any type, and from month blocks also in the file sums and
// the computed contribution.
void PaymentsWalk::Sums(bool hasBase, std::size_t j, bool month) {
  const Columns& cur = w_.current;
  if (w_.Initial()) {
    // A new map entry starts with null nodes, so an empty first place means they have yet to be
    // looked up. Places 0 to 3 are the category's columns 4 to 7 and places 4 to 7 those of all
    // categories: column 6 uses 2 and 6.
    std::array<MultiArrayPtr, 8>& nodes = w_.sums64[{w_.category, w_.rowCode}];
    if (!nodes[0]) {
      const MultiArrayPtr byCategory = totals_.CategoryPaymentsRow(w_.category, w_.rowCode);
      const MultiArrayPtr all = totals_.PaymentsRow(w_.rowCode);
      for (int c = 4; c <= 7; ++c) {
        nodes[c - 4] = Section6Store::Column(byCategory, c);
        nodes[c] = Section6Store::Column(all, c);
      }
    }
    for (int c = 4; c <= 7; ++c) {
      Add(nodes[c - 4], cur[c]);
      Add(nodes[c], cur[c]);
    }
  }
  Columns& person = w_.byRow64[w_.rowCode];
  for (int c = 4; c <= 7; ++c) person[c] += cur[c];
  // Total blocks stop here; the same payments would otherwise count twice in the sums below.
  if (!month) return;
  if (w_.Initial()) {
    // Zero files as well, unlike in a total block: a month of an initial person needs a positive
    // amount.
    if (CompareDifference(cur[4], fmt::Amount(), 0.0001L) < 0)
      File(400, 4, BlockTitle(j),
           "Значение элемента Сумма выплат и иных вознаграждений c типом строки МЕСЦ должно быть больше 0");
    Add(w_.fileColumn5, cur[5]);
  }
  // The file base takes persons of any type, as End compares it with the header. A base of 10000
  // at a rate of 22 percent would add 2200 to the computed contribution.
  if (hasBase) {
    Add(w_.fileBase, cur[5]);
    // The contribution of the base at the category's rate, to the eighth decimal it never exceeds.
    Add(computed_, fmt::Amount::Nearest(cur[5].ToLongDouble() *
                                        RateOf(s_.ctx, w_.rateYear, w_.category, "1966", "STRAH") / 100));
  }
}

// Runs once the blocks are read and compares the person's base with the yearly limit and the
// declared contribution with the computed one, for initial persons only.
void PaymentsWalk::AfterWalk() {
  if (!w_.Initial()) return;
  const MultiArrayPtr yearNode = s_.ctx.RateTable->Lookup(s_.header.year);
  const MultiArrayPtr maxNode = yearNode ? yearNode->Lookup("МАКСЗАРОБОТОК") : MultiArrayPtr();
  // A year without a limit in the table gives zero, and then any positive base files.
  const fmt::Amount maxBase = maxNode ? maxNode->AsAmount() : fmt::Amount();
  // Total books each total block under "400", whatever code it carries, so this is column 5 over
  // the person's categories together.
  const fmt::Amount base = w_.byRow64["400"][5];
  if (AmountExceeds(base, maxBase, 0.0001L))
    File(400, 4, s_.recordTitle,
         "По каждому разделу 6 по типу «ИСХОДНАЯ» сумма значений, указанная в графе 5 строк 400, 410 и т.д. подраздела "
         "6.4 должно быть не больше размера базы для начисления страховых взносов, устанавливаемого ежегодно "
         "Правительством Российской Федерации в соответствии с частью 5 статьи 8 Федерального закона от 24 июля 2009 "
         "г. № 212-ФЗ Указано в разделе 6: " +
             fmt::FloatToStr(base) + ", Максимально возможное: " + fmt::FloatToStr(maxBase) + ")");
  const fmt::Amount computed = computed_->AsAmount();
  // Turns hundredths into the unit of the amounts. Two total blocks in a full year give 2 * 6 =
  // 12, hence 0.12001; the small additions keep a value on the border from falling to the wrong
  // side.
  const long double tolerance = RoundWhole(tolerance_ + 0.0001L) / 100.0L + 0.00001L;
  // value65 was read by PersonHead, which therefore has to run before this walk.
  if (AmountsDiffer(w_.value65, computed, tolerance))
    File(0, 5, s_.recordTitle,
         "По каждому разделу 6 по типу «ИСХОДНАЯ» значение, указанное в подразделе 6.5 должно быть равно сумме "
         "значений, указанных в графе 5 строк 401,402 и 403  (411, 412, 413 и т.д. (зависит от количества тарифов "
         "страховых взносов), умноженных на соответствующий текущему периоду тариф страховых взносов. Указано в "
         "разделе 6.5: " +
             fmt::FloatToStr(w_.value65) + ", Рассчитано по разделу 6.4: " + fmt::FloatToStr(computed) + ")");
}

}  // namespace

void CheckPayments64(PackState& s, Section6Work& w) { PaymentsWalk(s, w).Run(); }

}  // namespace rovlak
