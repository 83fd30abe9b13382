// The pack files an ADV-6-2 inventory lists: found by their bare names, run once through the check
// of the inventory's year (or, for corrective data, of their roots), and compared with the line.
#include <filesystem>
#include <functional>

#include "tests/personal/adv62_support.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

// The findings about pack lines and pack counts: neither the category nor the insurer sums.
std::vector<std::string> PackTexts(const std::vector<std::string>& texts) {
  // Drops a text only when it begins with one of the two prefixes, since rfind with position 0
  // matches nowhere else. "Значение блока <СуммаВзносовНаСтраховую/>..." stays, because "<" rather
  // than "С" follows the shared words; the below-zero case relies on that. Order is kept, so
  // callers compare whole lists.
  std::vector<std::string> out;
  for (const std::string& t : texts)
    if (t.rfind("Значение блока С", 0) != 0 && t.rfind("Сумма значений в блоках", 0) != 0) out.push_back(t);
  return out;
}

using Change = std::function<void(Inv&, S61&)>;
const std::string kLine = std::string(Inv::kInitial) + "[3]";  // the pack line of a one-pack inventory
const std::string kHeader = Inv::kRoot;

// Each case starts from an inventory and a pack that agree, alters one or both, and states the
// full list of pack-line findings that must follow. An empty list means the difference has to pass
// unnoticed: a missing short name in the header is silent, while a missing KPP is filed as a
// mismatch.
TEST_F(Adv62Test, PackRecordAgainstItsLine) {
  // The two paths differ by one letter in name: kSumAcr is the accrued amount of the pack's own
  // inventory record, kSumAcru the paid one.
  const std::string kSumAcr = std::string(S61::kInventory) + "/СуммаВзносовНаСтраховую/Начислено";
  const std::string kSumAcru = std::string(S61::kInventory) + "/СуммаВзносовНаСтраховую/Уплачено";
  const struct {
    const char* what;
    Change change;
    // Expected texts in the order they are filed; the first also selects the finding whose heading
    // is checked.
    std::vector<std::string> texts;
  } cases[] = {
      {"category", [](Inv& i, S61&) { i.Set(kLine + "/КодКатегории", "ВЖНР"); },
       {"Код категории должен совпадать в АДВ 6-2 и АДВ 6-3"}},
      {"persons as text", [](Inv& i, S61&) { i.Set(kLine + "/КоличествоЗЛ", "01"); },
       {"Кол-во документов в пачке СЗВ должно быть равным количеству документов указанных в АДВ по данной пачке, "
        "указано в АДВ:01, указано в пачке СЗВ:1"}},
      {"corrective pack among initial data",
       [](Inv&, S61& p) { p.Set(std::string(S61::kInventory) + "/ТипСведений", "КОРРЕКТИРУЮЩАЯ"); },
       {"В блоке СведенияОбИсходныхСведениях допускается указание только пачек по типу \"ИСХОДНАЯ\""}},
      {"accrued 0.90 apart",
       [&](Inv& i, S61& p) {
         // 1000.00 against 1000.90 is accepted and 1000.00 against 1001.50 in the next case is
         // not, so the allowed difference ends somewhere between 0.90 and 1.50. These cases don't
         // pin the exact limit.
         i.Set(kLine + "/СуммаВзносовНаСтраховую/Начислено", "1000.00");
         p.Set(kSumAcr, "1000.90");
       },
       {}},
      {"accrued 1.50 apart",
       [&](Inv& i, S61& p) {
         i.Set(kLine + "/СуммаВзносовНаСтраховую/Начислено", "1000.00");
         p.Set(kSumAcr, "1001.50");
       },
       {"Начисленные взносы на страховую часть должны совпадать в АДВ и СЗВ"}},
      {"accrued below zero on both sides",
       [&](Inv& i, S61& p) {
         // Equal amounts on both sides keep the comparison silent, which leaves the sign rule as
         // the only source of a finding.
         i.Set(kLine + "/СуммаВзносовНаСтраховую/Начислено", "-5");
         p.Set(kSumAcr, "-5");
       },
       {"Значение блока <СуммаВзносовНаСтраховую/><Начислено/> в АДВ 6-2 не может быть меньше нуля."}},
      {"no paid amount in the line, 0.50 in the pack",
       [&](Inv& i, S61& p) {
         // With the element gone, 0.50 in the pack passes and 2 in the next case does not: the
         // missing amount behaves as zero under the same tolerance as a written one.
         i.Remove(kLine + "/СуммаВзносовНаСтраховую/Уплачено");
         p.Set(kSumAcru, "0.50");
       },
       {}},
      {"no paid amount in the line, 2 in the pack",
       [&](Inv& i, S61& p) {
         i.Remove(kLine + "/СуммаВзносовНаСтраховую/Уплачено");
         p.Set(kSumAcru, "2");
       },
       {"Уплаченные взносы на страховую часть должны совпадать в АДВ и СЗВ"}},
      {"quarter", [](Inv& i, S61&) { i.Set(kHeader + "/ОтчетныйПериод/Квартал", "2"); },
       {"Блок отчетный период должен совпадать в АДВ и СЗВ"}},
      {"tax number", [](Inv& i, S61&) { i.Set(kHeader + "/Страхователь/НалоговыйНомер/ИНН", "7701234568"); },
       {"ИНН страхователя должен совпадать в АДВ и СЗВ"}},
      {"no KPP in the header", [](Inv& i, S61&) { i.Remove(kHeader + "/Страхователь/НалоговыйНомер/КПП"); },
       {"КПП страхователя должен совпадать в АДВ и СЗВ"}},
      {"registration number", [](Inv& i, S61&) { i.Set(kHeader + "/Страхователь/РегистрационныйНомер", "002-001-000002"); },
       {"Регистрационный номер страхователя должен совпадать в АДВ и СЗВ"}},
      {"short name", [](Inv& i, S61&) { i.Set(kHeader + "/Страхователь/НаименованиеКраткое", "ООО ДРУГОЕ"); },
       {"Краткое наименование страхователя должно совпадать в АДВ и СЗВ"}},
      {"no short name in the header", [](Inv& i, S61&) { i.Remove(kHeader + "/Страхователь/НаименованиеКраткое"); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both builders are made anew for each case, so no change leaks into the next one.
    S61 a = Pack61(2, 1);
    Inv inv = Inventory();
    inv.List(a);
    // The change must come after List: the line is by then filled from the unaltered pack and
    // stands in the block for initial data. A pack turned corrective before List would not test a
    // corrective pack among initial ones.
    c.change(inv, a);
    const auto found = Run(inv, {&a});
    EXPECT_EQ(PackTexts(Adv(found)), c.texts) << Dump(found);
    for (const Finding& f : found)
      if (f.group == "АДВ" && !c.texts.empty() && f.text == c.texts[0]) {
        // A mismatch is headed by the pack's file, although the rule is run from the inventory.
        EXPECT_EQ(f.heading, "Ошибка при проверке файла:" + a.FileName());
      }
  }
}

// Without a name there is nothing to look up, so the pack is not compared even though it lies in
// the folder. The one finding is headed by the inventory's file, in upper case, as no pack can be
// named.
TEST_F(Adv62Test, PackLineWithoutFileName) {
  const S61 a = Pack61(2);
  Inv inv = Inventory();
  inv.List(a).Remove(kLine + "/ИмяФайла");
  const auto found = Run(inv, {&a});
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text, "Если в блоке \"СведенияОбИсходныхСведениях\" значение поля \"ТипСтрокиОсведениях\"=ПО ПАЧКЕ, "
                           "то должно быть заполнено поле \"ИмяФайла\"");
  EXPECT_EQ(found[0].heading, "Ошибка при проверке файла:" + text::UpperCase(inv.FileName()));
  EXPECT_EQ(ctx.PackageFacts->Items("ИСХОДНЫЕ")->AsFloat(), 1) << "the line is counted";
}

TEST_F(Adv62Test, OnlyABareNameOfTheFolderIsOpened) {
  const S61 a = Pack61(2);
  // The first name exists nowhere. The next three would lead to a real copy of the pack if the
  // name were followed as a path, with either kind of slash, and ".." is a directory. All five
  // must end in the same "missing" finding.
  for (const std::string& name : {Pack61(9).FileName(), "../" + a.FileName(), "sub/" + a.FileName(),
                                  "sub\\" + a.FileName(), std::string("..")}) {
    SCOPED_TRACE(name);
    Inv inv = Inventory();
    inv.List(a).Set(kLine + "/ИмяФайла", name);
    // The pack lies beside the folder and in a folder below it, never in it.
    folder = std::make_unique<PackageFolder>("package");
    // Folder() ends with a slash, so the first parent_path only strips it and the second goes up:
    // "/t/package/" gives "/t/package", then "/t".
    const std::string outside = fs::path(folder->Folder()).parent_path().parent_path().string();
    WriteBytes(outside + "/" + a.FileName(), a.Bytes());
    fs::create_directories(folder->Folder() + "sub");
    WriteBytes(folder->Folder() + "sub/" + a.FileName(), a.Bytes());
    const std::string inventory = folder->Add(inv);
    LoadedPack file(inventory);
    // The context lives through the whole test, so results and the list of checked files are
    // emptied before each name; otherwise the assertions below would see what an earlier name
    // left.
    ctx.ResultRegistry = NewMultiArray();
    ctx.CheckedFiles.clear();
    CheckAdv62Inventory(ctx, inventory, file, true);
    const auto texts = PackTexts(Adv(Findings(ctx)));
    EXPECT_EQ(texts, std::vector<std::string>{"Файл указанный в АДВ-6-2 отсутствует в проверяемой папке"});
    // The text alone would not show that a copy was left unopened; an empty list shows that no
    // check was run on one.
    EXPECT_TRUE(ctx.CheckedFiles.empty());
  }

  // A bare name whose file in the folder is a link to the pack out of it: never read, and named as a
  // link, not as a file the folder does not hold.
  Inv inv = Inventory();
  inv.List(a);
  folder = std::make_unique<PackageFolder>("linked");
  const std::string outside = fs::path(folder->Folder()).parent_path().parent_path().string() + "/" + a.FileName();
  WriteBytes(outside, a.Bytes());
  // The link carries the exact name the line gives, so the lookup by name succeeds and only the
  // link's target can stop the reading.
  fs::create_symlink(outside, folder->Folder() + a.FileName());
  const std::string inventory = folder->Add(inv);
  LoadedPack file(inventory);
  ctx.ResultRegistry = NewMultiArray();
  ctx.CheckedFiles.clear();
  CheckAdv62Inventory(ctx, inventory, file, true);
  const std::vector<Finding> found = Findings(ctx);
  EXPECT_EQ(PackTexts(Adv(found)), std::vector<std::string>{});
  // Adds one for each finding that meets all three conditions. Only the beginning of the text is
  // compared, and the total must be exactly one, so a repeated report fails too.
  int named = 0;
  for (const Finding& f : found)
    named += f.level == "40" && f.file == text::UpperCase(a.FileName()) &&
             f.text.starts_with("Файл не может быть прочитан: ссылка ведет за пределы папки отчета.");
  EXPECT_EQ(named, 1) << Dump(found);
  // An entry for the link is allowed, but only one marked as a filed parse error, not one left by
  // a check that ran. An empty list passes as well.
  for (const auto& [path, run] : ctx.CheckedFiles) EXPECT_EQ(run, "parse error filed") << path;
}

TEST_F(Adv62Test, ANameInAnotherLetterCaseIsFound) {
  const S61 a = Pack61(2);
  Inv inv = Inventory();
  const std::string lower = text::LowerCase(a.FileName());
  inv.List(a).Set(kLine + "/ИмяФайла", lower);
  const auto found = Run(inv, {&a});
  // Only the text rules speak of the lower case.
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text, "Все символьные элементы должны вводиться заглавными буквами");
  // The summary repeats the pack's name as the line spells it, while the inventory's own name is
  // put in upper case.
  EXPECT_EQ(Summary("FNAME")->AsString(), text::UpperCase(inv.FileName()) + ", " + lower);
  // The record is asked for under the line's spelling, so the pack's facts must be reachable by
  // that path and not just by the name on disk.
  EXPECT_EQ(PackFileRecord::Find(ctx, Folder() + lower).Text(PackField::Checked), "TRUE");
}

TEST_F(Adv62Test, FileNamesOfTheSummary) {
  const S61 a = Pack61(2), b = Pack61(3, 2, 2);
  Inv inv = Inventory();
  inv.List(a).List(b);
  folder = std::make_unique<PackageFolder>();
  for (const S61* p : {&a, &b}) folder->Add(*p);
  const std::string inventory = folder->Add(inv);
  LoadedPack file(inventory);
  // Set before the check to show that names are appended to what the summary already holds, in the
  // order of the lines, and don't replace it.
  Summary("FNAME")->SetAsString("CALC.XML");
  CheckAdv62Inventory(ctx, inventory, file, true);
  EXPECT_EQ(Summary("FNAME")->AsString(),
            "CALC.XML, " + text::UpperCase(inv.FileName()) + ", " + a.FileName() + ", " + b.FileName());
}

TEST_F(Adv62Test, AFileListedTwiceIsCheckedOnceAndComparedTwice) {
  const S61 a = Pack61(2, 1);
  Inv inv = Inventory();
  // The second line, element [4], names the same file in lower case, so recognising the repeat
  // can't depend on the letter case.
  inv.List(a).List(a).Set(std::string(Inv::kInitial) + "[4]/ИмяФайла", text::LowerCase(a.FileName()));
  // Only the second line is wrong: the first agrees with the pack's 1 person, the second claims 9.
  // The single finding with 9 against 1 shows that each line is compared on its own.
  inv.Set(std::string(Inv::kInitial) + "[4]/КоличествоЗЛ", "9");
  const auto found = Run(inv, {&a});
  EXPECT_EQ(PackTexts(Adv(found)),
            std::vector<std::string>{"Кол-во документов в пачке СЗВ должно быть равным количеству документов указанных в "
                                     "АДВ по данной пачке, указано в АДВ:9, указано в пачке СЗВ:1"})
      << Dump(found);
  // The pack counts once as a document, the lines count twice as initial data, and the summary
  // names the file once, in the first line's spelling.
  EXPECT_EQ(PackCounter(ctx, "СЗВ")->AsInteger(), 1);
  EXPECT_EQ(ctx.PackageFacts->Items("ИСХОДНЫЕ")->AsFloat(), 2);
  EXPECT_EQ(Summary("FNAME")->AsString(), text::UpperCase(inv.FileName()) + ", " + a.FileName());
}

TEST_F(Adv62Test, CorrectivePackLines) {
  S61 corrective = Pack61(3, 1);
  // Made corrective before List, so the line goes to the block for corrective data, where a
  // missing file has a different text from the one used for initial data.
  corrective.InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2010", "1");
  Inv inv = Inventory();
  inv.List(corrective);
  // Listed but missing.
  auto found = Run(inv);
  EXPECT_EQ(PackTexts(Adv(found)), std::vector<std::string>{"Данный файл отсутствует в проверяемом каталоге"});
  EXPECT_EQ(found[0].heading, "Ошибка при проверке файла:" + corrective.FileName());
  // Present: run through the check of its root whatever the year; not compared, not named.
  Szv64PackBuilder szv64;
  szv64.Period("2010", "1").PackNumbers(3, 0).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2010", "1");
  Inv inv64 = Inventory();
  inv64.List(szv64);
  Run(inv64, {&szv64});
  const std::string real = folder->Folder() + szv64.FileName();
  // The period is 2010, yet the SZV-6-4 check runs and the SZV-6-1 check does not: for corrective
  // data the file's root decides, not the year.
  EXPECT_TRUE(ctx.CheckedFiles.count({real, kSzv64Profile.check}));
  EXPECT_FALSE(ctx.CheckedFiles.count({real, kSzv61Profile.check}));
  EXPECT_EQ(ctx.PackageFacts->Items("КОРР")->AsFloat(), 1);
  EXPECT_EQ(Summary("FNAME")->AsString(), text::UpperCase(inv64.FileName()));
}

// A listed pack that does not parse is reported once, in either block, and compared with nothing.
TEST_F(Adv62Test, AListedPackThatDoesNotParse) {
  for (bool corrective : {false, true}) {
    SCOPED_TRACE(corrective);
    S61 a = Pack61(2);
    if (corrective) a.InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2010", "1");
    Inv inv = Inventory();
    inv.List(a);
    folder = std::make_unique<PackageFolder>();
    // The root element is never closed, so the file is found by name but fails as XML.
    folder->Write(a.FileName(), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n");
    const std::string inventory = folder->Add(inv);
    LoadedPack file(inventory);
    ctx.ResultRegistry = NewMultiArray();
    CheckAdv62Inventory(ctx, inventory, file, true);
    const auto found = Findings(ctx);
    // Counts all findings, not only those about pack lines, so a comparison with the unread pack
    // or a second report of the error would fail here.
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].group, "STRUC");
    EXPECT_EQ(found[0].level, "40");
    EXPECT_EQ(found[0].file, a.FileName());
  }
}

// The same kind of pack is listed for both years, so only the year can select the check: 2012
// leads to SZV-6-1, 2013 to SZV-6-4. The size of 1 confirms that no other check ran beside it.
TEST_F(Adv62Test, InitialDataGoToTheCheckOfTheInventorysYear) {
  for (const char* year : {"2012", "2013"}) {
    SCOPED_TRACE(year);
    S61 a = Pack61(2, 1);
    a.Period(year, "4");
    Inv inv = Inventory();
    inv.Period(year, "4").List(a);
    Run(inv, {&a});
    const std::string real = folder->Folder() + a.FileName();
    const bool szv64 = std::string(year) == "2013";
    EXPECT_TRUE(ctx.CheckedFiles.count({real, szv64 ? kSzv64Profile.check : kSzv61Profile.check}));
    EXPECT_EQ(ctx.CheckedFiles.size(), 1u);
  }
}

TEST_F(Adv62Test, NumbersOfPackLines) {
  const S61 a = Pack61(2);
  Inv inv = Inventory();
  // The header declares 3 initial and 1 corrective packs while the lines hold 1 and 0, so both
  // totals are wrong. The corrective count is reported first.
  inv.List(a).Set(kHeader + "/ЧислоИсходныхПачек", "3").Set(kHeader + "/ЧислоКорректирующихПачек", "1");
  const auto found = Run(inv, {&a});
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text, "Количество корректирующих пачек указано неверно. Указано:1 ,Фактически присутствует:0");
  EXPECT_EQ(found[1].text, "Количество исходных пачек указано неверно. Указано:3 ,Фактически присутствует:1");
  // A wrong total belongs to no single pack, so the heading names no file and ends in a space.
  EXPECT_EQ(found[1].heading, "Ошибка ");
}

}  // namespace
}  // namespace rovlak::test
