// The ADV-6-2 inventory check: its facts and summary, its lines against each other, the pack files
// it lists with their records against its lines, and the lone-pack mode.
#include "platform/format/format.h"
#include "tests/personal/adv62_support.h"

namespace rovlak::test {
namespace {

TEST_F(Adv62Test, DefaultPackageIsClean) {
  // The third argument starts pack b at person 2, so the packs hold persons 0–1 and 2–3 without
  // overlap. Both totals of 4 expected below, insured persons and records, come from this 2 + 2.
  const S61 a = Pack61(2), b = Pack61(3, 2, 2);
  Inv inv = Inventory();
  inv.List(a).List(b);
  const auto found = Run(inv, {&a, &b});
  EXPECT_TRUE(found.empty()) << Dump(found);
  EXPECT_TRUE(result);
  const MultiArrayPtr adv = Facts();
  EXPECT_EQ(adv->Items("ГОД")->AsString(), "2010");
  EXPECT_EQ(adv->Items("КВАРТАЛ")->AsString(), "1");
  EXPECT_EQ(adv->Items("ИНН")->AsString(), "7701234567");
  EXPECT_EQ(adv->Items("КПП")->AsString(), "770101001");
  EXPECT_EQ(adv->Items("РЕГНОМЕР")->AsString(), "002-001-000001");
  EXPECT_EQ(adv->Items("КоличествоЗЛ")->AsInteger(), 4);
  // Two packs of the same category share one category line, so the count is 1 although two packs
  // are listed.
  EXPECT_EQ(adv->Items("КОЛКАТ")->Items("ИСХ")->AsInteger(), 1);
  EXPECT_EQ(adv->Items("КАТЕГ")->AsString(), "");
  EXPECT_GT(adv->Items("НАЧИСЛЕННО")->Items("СТРАХОВАЯ")->AsFloat(), 0);
  EXPECT_DOUBLE_EQ(adv->Items("НАЧСВЕРКА")->Items("НАКОП")->AsFloat(), adv->Items("НАЧИСЛЕННО")->Items("НАКОП")->AsFloat());
  EXPECT_EQ(ctx.PackageFacts->Items("ИСХОДНЫЕ")->AsFloat(), 2);
  // This 4 is counted from the records in the pack files, whereas КоличествоЗЛ above is the figure
  // the inventory itself states. The two agree here because the packs really were opened and read.
  EXPECT_EQ(PackCounter(ctx, "СЗВ")->AsInteger(), 4);
  const std::string bare = text::UpperCase(inv.FileName());
  // The inventory comes first, in upper case, followed by the packs in the order of the List
  // calls.
  EXPECT_EQ(Summary("FNAME")->AsString(), bare + ", " + a.FileName() + ", " + b.FileName());
  EXPECT_EQ(Summary("FOLDER")->AsString(), Folder());
  EXPECT_EQ(Summary("REGNUM")->AsString(), "002-001-000001");
  EXPECT_EQ(Summary("NAME")->AsString(), "ООО ВЕКТОР");
  EXPECT_EQ(Summary("DOCTYPE")->AsString(), "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ");
  EXPECT_EQ(Summary("DOCCOUNT")->AsInteger(), 1);
  // The pack's record is kept under the inventory's folder and the name as the line writes it.
  EXPECT_EQ(PackFileRecord::Find(ctx, Folder() + a.FileName()).Text(PackField::Checked), "TRUE");
}

TEST_F(Adv62Test, LonePacks) {
  PackageFolder f;
  const std::string lone = f.Add(S61());
  LoadedPack file(lone);
  // The last argument false selects the lone-pack mode, while Run passes true. The result is false
  // even for a pack without findings, so in this mode it must not be read as a sign of an error.
  EXPECT_FALSE(CheckAdv62Inventory(ctx, lone, file, false));
  EXPECT_TRUE(Findings(ctx).empty()) << Dump(Findings(ctx));
  // A lone pack is recorded under its bare file name, unlike a listed pack, whose key starts with
  // the inventory's folder.
  EXPECT_EQ(PackFileRecord::Find(ctx, S61().FileName()).Text(PackField::Checked), "TRUE");
  EXPECT_EQ(PackCounter(ctx, "СЗВ")->AsInteger(), 3);
  EXPECT_TRUE(Facts()->Exist("КАТЕГ"));
  EXPECT_EQ(Facts()->Items("КАТЕГ")->AsString(), "");
  // The three records went into the СЗВ counter, but КоличествоЗЛ is taken from an inventory line,
  // and a lone pack has none, so it stays 0.
  EXPECT_EQ(Facts()->Items("КоличествоЗЛ")->AsInteger(), 0);
  EXPECT_FALSE(ctx.ResultRegistry->Items("SUMMARY")->Exist("DOCTYPE"));

  // A file with both roots goes through both checks, the SZV-6-1 one first; it fails either schema.
  const std::string both = f.Write(Pack61(4).FileName(), TwoPackFile(Pack61(4), Szv64PackBuilder().PackNumbers(4, 0)));
  LoadedPack two(both);
  // Without a fresh registry the count of two findings below would also take in whatever the first
  // pack had filed. The package facts are kept, so they still carry the first pack's counters.
  ctx.ResultRegistry = NewMultiArray();
  EXPECT_FALSE(CheckAdv62Inventory(ctx, both, two, false));
  const auto found = Findings(ctx);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_NE(found[0].text.find("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ"), std::string::npos);
  EXPECT_NE(found[1].text.find("ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ"), std::string::npos);
}

TEST_F(Adv62Test, SchemaFailureFilesNothingElse) {
  Inv inv = Inventory();
  inv.Remove(std::string(Inv::kRoot) + "/ЧислоИсходныхПачек");
  const auto found = Run(inv);
  EXPECT_FALSE(result);
  // The loop below would pass on an empty list, so the presence of a finding has to be asserted
  // first.
  ASSERT_FALSE(found.empty());
  for (const Finding& f : found) EXPECT_EQ(f.group, "STRUC") << f;
  // The check stops at the schema: the summary and the facts are filled from the inventory's
  // content only once the schema has accepted it.
  EXPECT_FALSE(ctx.ResultRegistry->Items("SUMMARY")->Exist("DOCTYPE"));
  EXPECT_FALSE(Facts()->Exist("ГОД"));
}

TEST_F(Adv62Test, NoLinesAtAll) {
  Inv inv = Inventory();
  // An inventory that lists nothing still holds one line, the one for the insurer, so removing it
  // leaves none. The check accepts that: the comparisons between lines have nothing to compare and
  // must not take absent sums for a mismatch.
  inv.Remove(inv.InitialLine(1));
  EXPECT_TRUE(Run(inv).empty());
  EXPECT_TRUE(result);
}

TEST_F(Adv62Test, CategoryFactsOfBothBlocks) {
  const S61 a = Pack61(2);
  Inv inv = Inventory();
  inv.List(a).Change([](XmlTree& t) {
    XmlElement& root = Pack(t).At(Inv::kRoot);
    XmlElement chs("СведенияОбИсходныхСведениях");
    chs.Add("ТипСтрокиОсведениях", "ПО КАТЕГОРИИ");
    chs.Add("КодКатегории", "ЧЭС");
    chs.Add("СуммаВзносовНаСтраховую").Add("Начислено", "100");
    // The initial lines run insurer, category, pack, so inserting before the third puts the new
    // category line next to the existing one and keeps the pack line last.
    root.InsertBefore("СведенияОбИсходныхСведениях[3]", chs);
    XmlElement dp("СведенияОкорректирующихСведениях");
    dp.Add("ТипСтрокиОсведениях", "ПО КАТЕГОРИИ");
    dp.Add("КодКатегории", "ДП");
    root.Children().push_back(dp);
  });
  Run(inv, {&a});
  EXPECT_EQ(Facts()->Items("КАТЕГ")->AsString(), "ФЛ");
  // The insurer's category line and the added ЧЭС line make 2. The ДП line stands in the
  // correcting block and is not counted under ИСХ.
  EXPECT_EQ(Facts()->Items("КОЛКАТ")->Items("ИСХ")->AsInteger(), 2);
  // The ЧЭС line counts in the category totals, not in the comparison sums.
  EXPECT_DOUBLE_EQ(Facts()->Items("НАЧСВЕРКА")->Items("СТРАХОВАЯ")->AsFloat(),
                   Facts()->Items("НАЧИСЛЕННО")->Items("СТРАХОВАЯ")->AsFloat());
  // The existing category line equals the insurer line, so the ЧЭС line with its 100 accrued is
  // the whole difference between the two totals.
  EXPECT_DOUBLE_EQ(Facts()->Items("НАЧКАТ")->Items("СТРАХ")->AsFloat(),
                   Facts()->Items("НАЧИСЛЕННО")->Items("СТРАХОВАЯ")->AsFloat() + 100);
}

TEST_F(Adv62Test, InsuredPersonsAgainstSzv63Documents) {
  const std::string kF1 = "Количество застрахованных лиц указанных в строке \"ПО СТРАХОВАТЕЛЮ\" АДВ 6-2 не должно "
                          "превышать кол-во документов СЗВ 6-3";
  const struct {
    int documents;
    const char* persons;
    // Equal numbers pass and one person too many is told. With no SZV-6-3 documents counted the
    // comparison is skipped, so 13 persons against 0 documents give nothing.
    bool told;
  } cases[] = {{12, "12", false}, {12, "13", true}, {0, "13", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.persons) + " of " + std::to_string(c.documents));
    Inv inv = Inventory();
    inv.Set(inv.InitialLine(1) + "/КоличествоЗЛ", c.persons);
    // Run renews the registry, the facts and the checked files, but not the payment sums, so each
    // case starts its own store here. The document count has to be set before Run, which compares
    // against it.
    ctx.PaymentSums = NewMultiArray();
    PaymentStore(ctx).DocCount()->SetAsInteger(c.documents);
    const auto found = Run(inv);
    ASSERT_EQ(found.size(), c.told ? 1u : 0u) << Dump(found);
    if (!c.told) continue;
    EXPECT_EQ(found[0].text, kF1);
    EXPECT_EQ(found[0].level, "20");
    EXPECT_EQ(found[0].heading, "Предупреждение при проверке файла:" + text::UpperCase(inv.FileName()));
    EXPECT_EQ(found[0].file, text::UpperCase(inv.FileName()));
    EXPECT_EQ(Facts()->Items("КоличествоЗЛ")->AsInteger(), 13);
  }
}

TEST_F(Adv62Test, CategoryLineAgainstAllPackLinesOfItsCategory) {
  const S61 a = Pack61(2), b = Pack61(3, 2, 2);
  for (bool categoryLast : {false, true}) {
    for (bool faulty : {false, true}) {
      SCOPED_TRACE(std::to_string(categoryLast) + " " + std::to_string(faulty));
      Inv inv = Inventory();
      inv.List(a).List(b).Change([categoryLast, faulty](XmlTree& t) {
        // The fault is set before the move because the path goes by position: [2] is the category
        // line only while the lines keep their first order.
        if (faulty) Pack(t).At(std::string(Inv::kInitial) + "[2]/СуммаВзносовНаСтраховую/Начислено").SetText("1.00");
        if (!categoryLast) return;
        auto& lines = Pack(t).At(Inv::kRoot).Children();
        auto category = std::find_if(lines.begin(), lines.end(), [](XmlElement& e) {
          return e.Has("ТипСтрокиОсведениях") && e.At("ТипСтрокиОсведениях").Text() == "ПО КАТЕГОРИИ";
        });
        // The line is copied before the erase, which invalidates the iterator. Appending the copy
        // puts the category line after both pack lines.
        XmlElement moved = *category;
        lines.erase(category);
        lines.push_back(moved);
      });
      std::vector<std::string> texts;
      // The value 1.00 also upsets the comparison with the insurer line, which files a finding of
      // its own. Keeping the texts that begin with these words leaves just the comparison with the
      // pack lines.
      for (const std::string& t : Adv(Run(inv, {&a, &b})))
        if (t.rfind("Значение блока", 0) == 0) texts.push_back(t);
      ASSERT_EQ(texts.size(), faulty ? 1u : 0u);
      if (!faulty) continue;
      // Whatever the place of the category line, the sum of all pack lines of its category.
      const std::string sum = fmt::FloatToStr(Facts()->Items("НАЧКАТСТРАХ")->Items("НР")->AsFloat());
      // The sum in the text must cover both packs in either order. A check that compared as soon
      // as it met the category line would, with that line first, have added up no pack line yet.
      EXPECT_EQ(texts[0], "Значение блока СуммаВзносовНаСтраховую/Начислено (1.00) ПО КАТЕГОРИИ НР не равно сумме "
                          "значений того же блока в строках ПО ПАЧКЕ с тем же кодом категории (" + sum + ")");
    }
  }
}

TEST_F(Adv62Test, CategoriesOfSmallBusinessBefore2011Only) {
  const std::string kF3 = "Категории УСЕН и ОЗОИ не могут быть указаны если год отчетного периода больше 2010";
  const struct {
    const char* year;  // null: no reporting period
    bool told;
  } cases[] = {{"2010", false}, {"2011", true}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year ? c.year : "none");
    Inv inv = Inventory();
    const S61 a = Pack61(2);
    inv.List(a).Set(inv.InitialLine(2) + "/КодКатегории", "УСЕН");
    if (c.year) inv.Set(std::string(Inv::kRoot) + "/ОтчетныйПериод/Год", c.year);
    else inv.Remove(std::string(Inv::kRoot) + "/ОтчетныйПериод");
    const auto texts = Adv(Run(inv, {&a}));
    // The changed code and year may bring other findings, so the test counts this one text instead
    // of expecting an exact list.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kF3), c.told ? 1 : 0);
  }
}

TEST_F(Adv62Test, CategoryTotalsAgainstTheInsurerLine) {
  // The two values lie on either side of one rouble: a difference of 0.99 is tolerated and 1.01 is
  // told.
  for (int kopecks : {99, 101}) {
    SCOPED_TRACE(kopecks);
    const S61 a = Pack61(2);
    Inv inv = Inventory();
    inv.List(a).Change([kopecks](XmlTree& t) {
      Shift(t, std::string(Inv::kInitial) + "[1]/СуммаВзносовНаСтраховую/Уплачено", kopecks);
    });
    const auto texts = Adv(Run(inv, {&a}));
    ASSERT_EQ(texts.size(), kopecks == 101 ? 1u : 0u);
    if (texts.empty()) continue;
    const double paid = Facts()->Items("УПЛКАТ")->Items("СТРАХ")->AsFloat();
    EXPECT_EQ(texts[0], "Сумма значений в блоках \"<СуммаВзносовНаСтраховую><Уплачено>\" строк \"ПО КАТЕГОРИИ\" (указано:" +
                            fmt::FloatToStr(paid) +
                            ") должна совпадать со значение данного блока в строке \"ПО СТРАХОВАТЕЛЮ\" (указано:" +
                            fmt::FloatToStr(paid + 1.01) + ")");
  }
}

}  // namespace
}  // namespace rovlak::test
