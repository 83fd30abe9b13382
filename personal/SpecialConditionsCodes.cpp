// Numbering, uniqueness and code rules of one special-conditions block, with the look-up of its
// list position.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/Registry.h"
#include "personal/CodeSets.h"
#include "personal/PeriodFindings.h"
#include "personal/SpecialConditions.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// Positions are at most this many characters long (the width of LGOT_PROF.KOD): a longer key
// matches no row and is not sent to the database.
constexpr std::size_t kPositionWidth = 20;

// The list number ("1", "2") of a position, nothing when the position is on neither list. A pack
// names the same few positions for thousands of persons: each is looked up once per call.
std::optional<std::string> ListNumber(CheckContext& ctx, const std::string& key) {
  // An empty key belongs to a block without a position and counts as being on neither list. The
  // test comes before the cache is asked, so an overlong key leaves no entry there either.
  if (key.empty() || text::Length(key) > kPositionWidth) return std::nullopt;
  // An entry without SPIS is a remembered miss: the database was asked for this position before
  // and had no row. It answers "on neither list" without another query.
  if (const MultiArrayPtr known = ctx.ListPositionCache->Lookup(key)) {
    if (!known->Exist("SPIS")) return std::nullopt;
    return known->Items("SPIS")->AsString();
  }
  // Reached only when the cache has no entry. It throws a logic_error, not a DbError, so Fails
  // does not catch it and it leaves the whole check.
  if (ctx.fmDM == nullptr) throw std::logic_error("No reference-data module in this check call");
  const db::Rows rows = ctx.fmDM->Select(db::Statement::ListPosition, {{"KOD", key}});
  // The entry is made after Select has returned but before the rows are tested. A position without
  // a row is thereby remembered as an entry without SPIS, while a Select that throws leaves
  // nothing behind that would later read as "not listed".
  const MultiArrayPtr entry = ctx.ListPositionCache->Items(key);
  if (rows.Empty()) return std::nullopt;
  // The first row decides. The number is trimmed because the rules compare it with "1" and "2"
  // exactly.
  std::string list = text::Trim(rows[0]["SPIS"].AsString());
  entry->Items("SPIS")->SetAsString(list);
  return list;
}

// What the rules see of one block. It refers to the caller's context and block, so it must not
// outlive the check call, and the rules take it non-const because List stores its result here.
struct BlockFacts {
  CheckContext& ctx;
  const SpecialConditionsBlock& b;
  std::span<const SpecialConditionsBlock> earlier;
  std::string key;  // the list position as looked up
  // Kept apart from `list` because an empty `list` is itself an answer. If ListNumber throws, this
  // stays false and the next rule that needs the list asks again.
  bool looked = false;
  std::optional<std::string> list;

  // Looked up once, and only by the rules that need it.
  const std::optional<std::string>& List() {
    if (!looked) {
      list = ListNumber(ctx, key);
      looked = true;
    }
    return list;
  }
  // The gate of the three rules on the list position. They test it before calling List, so a block
  // with another code costs no look-up.
  bool ListedCode() const { return b.hasSpecialConditions && (b.special == "27-1" || b.special == "27-2"); }
  bool RateShareCode() const { return codes::In(b.service, codes::kRateShareService); }
};

// Compares with the earlier blocks only, so the first holder of a value is not reported: three
// blocks with 27-1 give findings on the second and the third. Absent ("-1") and empty values do
// not count as repeats. The member pointer lets one function serve both code lists.
bool RepeatsEarlier(std::span<const SpecialConditionsBlock> earlier, std::string SpecialConditionsBlock::*listed,
                    const std::string& value) {
  for (const SpecialConditionsBlock& e : earlier) {
    const std::string& v = e.*listed;
    if (v != "-1" && !v.empty() && v == value) return true;
  }
  return false;
}

// What is filed as the finding's column: the document number or 0.
enum class Column { DocNo, Zero };

// `fails` returns true when the block breaks the rule. A null text means that the message depends
// on the block and is built by LineNumberText.
struct BlockRule {
  const char* level;
  Column column;
  const char* text;
  bool (*fails)(BlockFacts&);
};

// The expected number is the block's 1-based place: with two earlier blocks it is 3. The number
// found is quoted as written, so text that is no integer shows up unchanged instead of as 0.
std::string LineNumberText(const BlockFacts& f) {
  const std::string n = std::to_string(f.earlier.size() + 1);
  return "Значение элемента <НомерСтроки> в " + n + "-м по счету блоке <ЛьготныйСтаж> должно быть равно " + n +
         ", а указано: " + f.b.lineNumberText;
}

// The rules run in this order and do not stop one another, so one block can give several findings.
// The share rule for 27-ПДРК works on the rounded share: 0.6 and 1.4 round to 1 and pass, while
// 0.5 rounds to 0 and 1.5 to 2, so both fail.
const BlockRule kRules[] = {
    {"30", Column::DocNo, nullptr,  // B1, text by LineNumberText
     [](BlockFacts& f) { return f.b.lineNumber != static_cast<std::int32_t>(f.earlier.size()) + 1; }},
    {"30", Column::DocNo,
     "Значение в блоке ОснованиеОУТ должно быть уникальным в каждой строке блока \"ЛьготныйСтаж\"",
     [](BlockFacts& f) { return RepeatsEarlier(f.earlier, &SpecialConditionsBlock::specialListed, f.b.specialListed); }},
    {"30", Column::DocNo,
     "Значение в блоке ОснованиеВЛ должно быть уникальным в каждой строке блока \"ЛьготныйСтаж\"",
     [](BlockFacts& f) { return RepeatsEarlier(f.earlier, &SpecialConditionsBlock::serviceListed, f.b.serviceListed); }},
    {"30", Column::DocNo,
     "Если присутствует блок \"ОсобенностиУчета\" должен присутствовать хотя бы один из блоков "
     "\"ТерриториальныеУсловия\", \"ОсобыеУсловияТруда\", \"ИсчисляемыйСтаж\", \"ДекретДети\", \"ВыслугаЛет\"",
     [](BlockFacts& f) { return f.b.hasFeatures && !f.b.hasFeatureChild; }},
    {"30", Column::DocNo,
     "Если присутствует блок \"ТерриториальныеУсловия\" должен присутствовать хотя бы один из блоков \"ОснованиеТУ\" "
     "или \"Коэффициент\"",
     [](BlockFacts& f) { return f.b.hasTerritorial && !f.b.hasTerritorialBasis && !f.b.hasCoefficient; }},
    {"30", Column::Zero,
     "Не допускается указание группы реквизитов Территориальные условия при указаии в элементе Декрет-дети значений: "
     "ДЕТИ, АДМИНИСТР, НЕОПЛ, КВАЛИФ, ОБЩЕСТ, СДКРОВ, ОТСТРАН, ПРОСТОЙ, УЧОТПУСК, НЕОПЛДОГ, НЕОПЛАВТ, ДЛДЕТИ, ЧАЭС, "
     "ДОПВЫХ",
     [](BlockFacts& f) { return f.b.territorial != "-1" && codes::In(f.b.leave, codes::kLeaveBarringBlocks); }},
    {"30", Column::Zero, "Неправильно указано ОснованиеТУ",
     [](BlockFacts& f) { return f.b.territorial != "-1" && !codes::In(f.b.territorial, codes::kTerritorial); }},
    {"30", Column::DocNo,
     "При указании одного из оснований ТУ - Ч31,Ч33,Ч34,Ч35,Ч36 блок \"Коэффициент\" должен отсутствовать",
     [](BlockFacts& f) {
       return codes::In(f.b.territorial, codes::kTerritorialWithoutCoefficient) && f.b.hasCoefficient;
     }},
    {"30", Column::Zero,
     "По каждому разделу 6 по типу «ИСХОДНАЯ»  при наличие в графе 6 «Основание (код)» «Исчисление страхового стажа» "
     "одного из следующих значений ДЕТИ, ДЕТИПРЛ, АДМИНИСТР, НЕОПЛ, КВАЛИФ, ОБЩЕСТВ, СДКРОВ, ОТСТРАН, УЧОТПУСК, "
     "ДЛДЕТИ, ЧАЭС, ДОПВЫХ для соответствующей записи, в которой присутствует одно из вышеуказанных значений, должны "
     "отсутствовать коды в гр. 4 «Территориальные условия (код)», в гр.5 «Особые условия труда (код)» и в гр.8 "
     "«Основание (код)» «Условия досрочного назначения страховой пенсии».",
     [](BlockFacts& f) {
       // Any one of the three codes is enough. The earlier rule on leave looks at the territorial
       // code alone and uses another set, so a leave code that is in both sets can bring both
       // findings.
       return (f.b.territorial != "-1" || f.b.special != "-1" || f.b.service != "-1") &&
              codes::In(f.b.leave, codes::kLeaveBarringCodes);
     }},
    {"30", Column::DocNo,
     "При указании основания ОУТ - \"27-1\" или \"27-2\" в блоке ПозицияСписка должен присутствовать код позиции из "
     "списка №1 или №2 соответственно",
     [](BlockFacts& f) { return f.ListedCode() && !f.List(); }},
    {"30", Column::Zero,
     "При указании основания ОУТ - \"27-1\" в блоке ПозицияСписка должен присутствовать код позиции из списка №1",
     [](BlockFacts& f) { return f.ListedCode() && f.b.special == "27-1" && f.List() && *f.List() != "1"; }},
    {"30", Column::DocNo,
     "При указании основания ОУТ - \"27-2\" в блоке ПозицияСписка должен присутствовать код позиции из списка №2",
     [](BlockFacts& f) {
       // A position on neither list is left to the rule for missing positions, so one block does
       // not get both findings. The exemption compares only the first eight characters of the
       // upper-cased key: "12100000-11465" is tested as "12100000".
       return f.ListedCode() && f.b.special == "27-2" && f.List() && *f.List() != "2" &&
              !codes::In(text::LeftChars(f.key, 8), codes::kList1AcceptedWith27_2);
     }},
    {"30", Column::Zero, "При указании основания ОУТ (кроме \"27-1\" и \"27-2\") блок ПозицияСписка не заполняется",
     [](BlockFacts& f) {
       return f.b.hasSpecialConditions && codes::In(f.b.special, codes::kSpecialWithoutPosition) &&
              f.b.listPosition != "-1";
     }},
    {"30", Column::DocNo, "Неправильно указано значение в блоке ОснованиеОУТ",
     [](BlockFacts& f) {
       // With 27-1, 27-2 and kSpecialWithoutPosition this closes the set of accepted codes; a new
       // code has to join one of them. An empty element reads as "-1" and is not reported here.
       return f.b.hasSpecialConditions && f.b.special != "-1" && f.b.special != "27-1" && f.b.special != "27-2" &&
              !codes::In(f.b.special, codes::kSpecialWithoutPosition);
     }},
    {"30", Column::DocNo, "в блоке ОснованиеИС должно быть указано одно из значений \"СЕЗОН\",\"ВОДОЛАЗ\",\"УИК104\"",
     [](BlockFacts& f) { return f.b.calculated != "-1" && !codes::In(f.b.calculated, codes::kCalculated); }},
    {"30", Column::Zero,
     "При указании одного из оснований выслуги лет: ЗП80ПД, ЗП80РК, 28-ПД, 28-ПДРК, 27-ПД, 27-ПДРК, РЕАКТИВН, НОРМСП; "
     "значение блока \"Минуты\" должно быть равно 0",
     [](BlockFacts& f) {
       // Works on the texts as written, not on the measures normalised to "0". Negative hours
       // break the rule just as minutes other than 0 do; zero hours with zero minutes pass.
       return codes::In(f.b.service, codes::kHourService) && f.b.hasServiceHours &&
              (ParseAmount(f.b.serviceHoursText) < 0 || ParseAmount(f.b.serviceMinutesText) != 0);
     }},
    {"30", Column::DocNo,
     "Элемент Декрет-Дети блока Особенности учета может быть указан только в первом блоке Льготный стаж (со значением "
     "«1» элемента Номер строки)",
     [](BlockFacts& f) { return f.b.leave != "-1" && f.b.lineNumber != 1; }},
    {"30", Column::DocNo,
     "При указании в блоке ОснованиеВЛ значения 27-ПДРК, доля ставки должна быть равна 1, либо должна отсутствовать",
     [](BlockFacts& f) {
       // Nearest integer with halves to even, the default rounding mode; no integer conversion to overflow.
       return f.b.rateShare != "-1" && std::nearbyint(ParseAmount(f.b.rateShare)) != 1 && f.b.service == "27-ПДРК";
     }},
    {"30", Column::DocNo,
     "При указании в блоке ОснованиеВЛ одного из значений 27-ГД,27-СМ,27-СМХР,27-ГДХР,27-ПД должна быть указано доля "
     "ставки больше 0",
     [](BlockFacts& f) { return f.b.rateShare == "-1" && f.RateShareCode(); }},
    {"10", Column::DocNo,
     "При указании в блоке ОснованиеВЛ одного из значений 27-ГД,27-СМ,27-СМХР,27-ГДХР,27-ПД должна быть указано доля "
     "ставки не должны быть больше 1",
     [](BlockFacts& f) { return ParseAmount(f.b.rateShare) > 1.000001L && f.RateShareCode(); }},
};

// Whether the rule fails. A rule whose look-up the database lost during the call cannot answer is
// left out; the loss is said once for the call.
bool Fails(const BlockRule& rule, BlockFacts& facts, const PeriodFindings& out) {
  // Only the list-position rules reach the database, so the remaining rules still give their
  // findings after the connection is lost.
  try {
    return rule.fails(facts);
  } catch (const db::DbError&) {
    // A database error while the connection still stands is passed on, since it is not the loss
    // that may be tolerated. Swallowing it would turn a failed query into a passed rule.
    if (out.ctx.fmDM == nullptr || !out.ctx.fmDM->Lost()) throw;
    AddDatabaseLost(out.ctx, out.title, out.fileName,
                    "позиции списка документа №" + std::to_string(out.docNo) + " файла " + BareFileName(out.fileName));
    return false;
  }
}

}  // namespace

void CheckSpecialConditionsCodes(PeriodFindings& out, const SpecialConditionsBlock& b,
                                 std::span<const SpecialConditionsBlock> earlier) {
  // The key comes from positionText, which is "" when the element is absent, so ListNumber stops
  // at its empty test; listPosition would hand it "-1" as a position to look up. Nothing is looked
  // up yet.
  BlockFacts facts{out.ctx, b, earlier, text::UpperCase(b.positionText), false, std::nullopt};
  for (const BlockRule& rule : kRules) {
    if (!Fails(rule, facts, out)) continue;
    const std::int32_t column = rule.column == Column::DocNo ? out.docNo : 0;
    out.File(rule.level, column, rule.text ? std::string(rule.text) : LineNumberText(facts));
  }
}

}  // namespace rovlak
