// The SZV-6-3 pack with its ADV-6-4 inventory: every document against the inventory, its monthly
// rows against each other and its total row, the pack's totals against the inventory's, and the
// payments left in PaymentSums for the later checks of the package.
#include <array>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "personal/Elements.h"
#include "personal/PackChecks.h"
#include "personal/PackFrame.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

#define PACK "//ФайлЗЮК/ПачкаВходящихДокументов/"
constexpr const char* kInventoryPath = PACK "ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ";
constexpr const char* kDocumentPath = PACK "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ";
#undef PACK

void AddTo(const MultiArrayPtr& node, const fmt::Amount& v) { node->SetAsAmount(node->AsAmount() + v); }

class Szv63Check {
 public:
  Szv63Check(CheckContext& ctx, std::string_view fileName) : ctx_(ctx), payments_(ctx), fileName_(fileName) {}
  void Run(LoadedFile& pack);

 private:
  void File(std::string_view title, std::string_view text) {
    AddError(ctx_, 0, 0, title, fileName_, "СЗВ", "30", text, "", "30");
  }
  void Header(const xml::Node& inv, std::size_t documents);
  void Document(const xml::Node& d);
  void Rows(const xml::Node& d, PaymentStore::PersonRecord& person, const std::string& title);

  CheckContext& ctx_;
  PaymentStore payments_;
  std::string fileName_;
  // The inventory's values; texts are "" where an element is absent. Year, registration number,
  // short name and type are only compared trimmed, and are kept so; so are the tax numbers' copies.
  std::string year_, category_, regNum_, name_, type_, inn_, kpp_, innTrimmed_, kppTrimmed_;
  fmt::Amount packAll_, packAssessed_;
  std::array<MultiArrayPtr, 6> packTotals_;  // payments, by group, all; the same of assessed payments
};

void Szv63Check::Run(LoadedFile& pack) {
  const std::string bare = BareFileName(fileName_);
  if (!ValidateAgainstSchema(ctx_, "", bare, pack.Doc(),
                             ctx_.AppDir + "schema/СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ.xsd"))
    return;
  CheckFileLevel(ctx_, "", bare, pack);
  xml::Document& doc = pack.Doc();
  const xml::Node inv = doc.SelectSingleNode(pack.Anchored(kInventoryPath));
  const xml::NodeList documents = doc.SelectNodes(pack.Anchored(kDocumentPath));
  Header(inv, documents.size());
  for (const xml::Node& d : documents) Document(d);

  const xml::Node totals = Child(inv, "СуммаВыплатИвознаграждений");
  if (AmountsDiffer(packAll_, ReadAmount(Child(totals, "СуммаВыплатВсего").Text()), 0.99L))
    File("", "Сумма блоков \"СуммаВыплатВсего\" по строке ИТОГО в СЗВ 6-3 должна совпадать с суммой указанной в "
             "блоке \"СуммаВыплатИвознаграждений/СуммаВыплатВсего\" АДВ 6-4");
  if (AmountsDiffer(packAssessed_, ReadAmount(Child(totals, "СуммаВыплатНачисленыСтраховыеВзносы").Text()), 0.99L))
    File("", "Сумма блоков \"СуммаВыплатНачисленыСтраховыеВзносы\" по строке ИТОГО в СЗВ 6-3 должна совпадать с "
             "суммой указанной в блоке \"СуммаВыплатИвознаграждений/СуммаВыплатНачисленыСтраховыеВзносы\" АДВ 6-4");
}

void Szv63Check::Header(const xml::Node& inv, std::size_t documents) {
  if (fmt::StrToIntDef(TextOf(inv, "СоставДокументов/НаличиеДокументов/Количество"), 0) !=
      static_cast<std::int64_t>(documents))
    File("", "Количество документов указанное в блоке СоставДокументов/Количество должно совпадать с количеством "
             "блоков СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ в файле");
  const MultiArrayPtr count = payments_.DocCount();
  count->SetAsInteger(count->AsInteger() + static_cast<std::int32_t>(documents));
  year_ = text::Trim(TextOf(inv, "ОтчетныйГод"));
  category_ = TextOf(inv, "КодКатегории");

  const xml::Node compiler = Child(inv, "СоставительПачки");
  // The first pack of the call that names the insurer's tax numbers fixes them for the package.
  if (const xml::Node inn = ChildPath(compiler, "НалоговыйНомер/ИНН")) {
    inn_ = inn.Text();
    if (payments_.Inn()->AsString().empty()) payments_.Inn()->SetAsString(inn_);
  }
  regNum_ = text::Trim(TextOf(compiler, "РегистрационныйНомер"));
  name_ = text::Trim(TextOf(compiler, "НаименованиеКраткое"));
  type_ = text::Trim(TextOf(inv, "ТипСведений"));
  if (const xml::Node compiled = Child(inv, "ДатаСоставления")) {
    double date = 0;
    if (fmt::TryStrToDate(compiled.Text(), date) && fmt::Date() < date)
      File("", "Дата составления не должна превышать текущую дату");
  }
  if (const xml::Node kpp = ChildPath(compiler, "НалоговыйНомер/КПП")) {
    kpp_ = kpp.Text();
    if (payments_.Kpp()->AsString().empty()) payments_.Kpp()->SetAsString(kpp_);
  }
  innTrimmed_ = text::Trim(inn_);
  kppTrimmed_ = text::Trim(kpp_);
  packAll_ = packAssessed_ = fmt::Amount();
}

void Szv63Check::Document(const xml::Node& d) {
  enum { kNumber, kInPack, kNames, kCategory, kRegNum, kName, kType, kYear, kTaxNumbers };
  const auto e = ChildrenByName<9>(d, {"СтраховойНомер", "НомерВпачке", "ФИО", "КодКатегории", "РегистрационныйНомер",
                                       "НаименованиеКраткое", "ТипСведений", "ОтчетныйГод", "НалоговыйНомер"});
  const auto names = ChildrenByName<3>(e[kNames], {"Фамилия", "Имя", "Отчество"});
  const std::string number = e[kNumber].Text();
  const std::string surname = names[0].Text(), name = names[1].Text(), patronymic = names[2].Text();
  const std::string title =
      "при проверке документа №" + e[kInPack].Text() + ", ФИО: " + surname + " " + name + " " + patronymic;

  if (e[kCategory].Text() != category_) File(title, "Категория застрахованного лица должна совпадать с данными АДВ 6-4");
  const struct {
    const std::string& stated;
    int element;
    const char* text;
  } sameAsInventory[] = {
      {regNum_, kRegNum, "Регистрационный номер страхователя должен совпадать с данными АДВ 6-4"},
      {name_, kName, "Наименование краткое страхователя должно совпадать с данными АДВ 6-4"},
      {type_, kType, "Тип сведений должен совпадать с данными АДВ 6-4"},
      {year_, kYear, "Отчетный год должен совпадать с данными АДВ 6-4"},
  };
  for (const auto& s : sameAsInventory)
    if (s.stated != text::Trim(e[s.element].Text())) File(title, s.text);

  // A person once per file; the person record takes the names of the last document whatever.
  PaymentStore::PersonRecord person = payments_.Record(number, category_);
  const MultiArrayPtr surnameStored = person.Surname();
  if (!surnameStored->AsString().empty() && person.File()->AsString() == fileName_ && !text::Trim(number).empty())
    File(title, "Блоки должны быть уникальны по значению элемента Страховой номер");
  surnameStored->SetAsString(surname);
  if (ctx_.PersonPaymentsRead) {
    person.FirstName()->SetAsString(name);
    person.Patronymic()->SetAsString(patronymic);
  }
  person.File()->SetAsString(fileName_);

  const auto tax = ChildrenByName<2>(e[kTaxNumbers], {"ИНН", "КПП"});
  if (tax[0] && innTrimmed_ != text::Trim(tax[0].Text()))
    File(title, "Значение ИНН должно быть одинаковым в АДВ 6-4 и во всех формах СЗВ 6-3");
  if (tax[1] && kppTrimmed_ != text::Trim(tax[1].Text()))
    File(title, "Значение КПП должно быть одинаковым в АДВ 6-4 и во всех формах СЗВ 6-3");

  Rows(d, person, title);
}

// The monthly rows into the person's months, the total row into the person's and the package's
// totals; the months against the total.
void Szv63Check::Rows(const xml::Node& d, PaymentStore::PersonRecord& person, const std::string& title) {
  const bool nr = IsNrCategory(category_);
  const bool ooi = category_ == "ООИ";
  fmt::Amount monthsAll, monthsAssessed, totalAll, totalAssessed;
  // The person's nodes once per document; the months below them are integer keys. Of a person the
  // store keeps what later rules read: the total of all payments and the assessed payments of every
  // month (the SZV-6-1/2 check), and those by category group (the package's per-person rule).
  const bool kept = ctx_.PersonPaymentsRead;
  const MultiArrayPtr personAll = kept ? person.Payments() : MultiArrayPtr();
  const MultiArrayPtr personAssessed = kept ? person.Assessed() : MultiArrayPtr();
  const MultiArrayPtr groupAssessed = kept ? person.GroupAssessed(nr) : MultiArrayPtr();
  for (xml::Node row = d.FirstChild(); row; row = row.NextSibling()) {
    if (!row.IsElement("СуммаВыплатИвознаграждений")) continue;
    enum { kType, kAll, kAssessed, kMonth };
    const auto e =
        ChildrenByName<4>(row, {"ТипСтроки", "СуммаВыплатВсего", "СуммаВыплатНачисленыСтраховыеВзносы", "Месяц"});
    const std::string type = e[kType].Text();
    const fmt::Amount all = ReadAmount(e[kAll].Text());
    const fmt::Amount assessed = ReadAmount(e[kAssessed].Text());
    if (type == "МЕСЯЦ") {
      monthsAll += all;
      monthsAssessed += assessed;
      const std::string month = text::Trim(e[kMonth].Text());
      // The row's title is made only for a finding.
      auto fileRow = [&](const char* text) {
        File(title + " в блоке \"СуммаВыплатИвознаграждений\" (" + month + "-й МЕСЯЦ)", text);
      };
      if (AmountExceeds(assessed, all, 0.001L))
        fileRow(" Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносы\" не должно превышать значения "
                "элемента \"СуммаВыплатВсего\". ");
      if (all.Sign() < 0) fileRow(" Значение элемента \"СуммаВыплатВсего\" не должно быть меньше нуля. ");
      if (assessed.Sign() < 0) fileRow(" Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносы\" не должно быть меньше нуля. ");
      if (kept) {
        const std::int32_t m = MonthKey(month);
        AddTo(personAssessed->Items(m), assessed);
        AddTo(groupAssessed->Items(m), assessed);
      }
    }
    if (type == "ИТОГО") {
      // A later total row of the document replaces an earlier one; each adds to the totals.
      totalAll = all;
      totalAssessed = assessed;
      // The pack's category fixes the package totals it adds to: found at its first total row.
      if (!packTotals_[0])
        packTotals_ = {ooi ? payments_.PaymentsOoi() : payments_.Payments(),
                       payments_.Total(nr ? PaymentTotal::sumZarpNR : PaymentTotal::sumZarpNotNR),
                       payments_.Total(PaymentTotal::sumZarpFull),
                       ooi ? payments_.AssessedOoi() : payments_.Assessed(),
                       payments_.Total(nr ? PaymentTotal::sumVznosNR : PaymentTotal::sumVznosNotNR),
                       payments_.Total(PaymentTotal::sumVznosFull)};
      if (kept) AddTo(personAll, all);
      for (int t = 0; t < 3; ++t) AddTo(packTotals_[t], all);
      for (int t = 3; t < 6; ++t) AddTo(packTotals_[t], assessed);
    }
  }
  packAll_ += totalAll;
  packAssessed_ += totalAssessed;
  if (AmountsDiffer(monthsAll, totalAll, 0.001L))
    File(title, "Сумма значений по месяцам блока \"СуммаВыплатВсего\" должна совпадать с со строкой \"ИТОГО\"");
  if (AmountsDiffer(monthsAssessed, totalAssessed, 0.001L))
    File(title,
         "Сумма значений по месяцам блока \"СуммаВыплатНачисленыСтраховыеВзносы\" должна совпадать с со строкой "
         "\"ИТОГО\"");
}

}  // namespace

void CheckSzv63Pack(CheckContext& ctx, std::string_view FileName, LoadedFile& Pack) {
  if (!Pack.Loaded()) return;
  Szv63Check(ctx, FileName).Run(Pack);
}

}  // namespace rovlak
