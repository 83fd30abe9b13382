// The three pack schemas against the builders' packs: the default pack of each passes, a missing
// required element stops the check, a facet error does not, and what the rules must still see
// passes.
#include "engine/validation/Validation.h"
#include "personal/Stores.h"
#include "platform/xml/xml.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {
namespace {

// Runs only the schema step on packs of two persons, without the content rules that would follow
// it in a full check.
class PackSchemaTest : public PackTest {
 protected:
  // Validates a pack of `kind` changed by `change`; returns whether the checks may go on.
  bool Validate(const PackKind& kind, const std::function<void(XmlTree&)>& change) {
    LoadedPack pack(kind.write(dir.Path(), 2, change));
    // Confirms that the changed pack is still well-formed XML, so that a refusal below comes from
    // the schema and not from the parser.
    EXPECT_TRUE(pack.Parsed());
    return ValidateAgainstSchema(ctx, "", "pack.xml", pack.Doc(), ctx.AppDir + "schema/" + kind.profile.schema);
  }
};

TEST_F(PackSchemaTest, DefaultPackOfEveryTypePasses) {
  for (const PackKind& kind : PackKinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_TRUE(Validate(kind, nullptr));
    // The registry is not renewed between kinds, so a finding from one kind would fail the later
    // ones too.
    EXPECT_EQ(Findings(ctx).size(), 0u) << Dump(Findings(ctx));
  }
}

// One change to a default pack. With blocking set, validation must tell the caller to stop;
// otherwise it files its finding and lets the checks go on.
struct Fault {
  int kind;  // index into PackKinds()
  const char* what;
  std::function<void(XmlTree&)> change;
  bool blocking;
};

std::function<void(XmlTree&)> RemoveAt(std::string path) {
  // The path is captured by value because the change runs later, when the pack is written. It is
  // relative to ПачкаВходящихДокументов.
  return [path](XmlTree& t) { Pack(t).Remove(path); };
}
std::function<void(XmlTree&)> SetAt(std::string path, std::string text) {
  return [path, text](XmlTree& t) { Pack(t).At(path).SetText(text); };
}

TEST_F(PackSchemaTest, ARequiredElementStopsTheCheckAFacetErrorDoesNot) {
  // The SZV-6-1 cases aim at the second record and the others at the first, so a fault is looked
  // for beyond the start of the pack as well.
  const std::string szv61 = Szv61PackBuilder::kInventory, szv61r = std::string(Szv61PackBuilder::kRecord) + "[2]";
  const std::string szv64 = Szv64PackBuilder::kInventory, szv64r = std::string(Szv64PackBuilder::kRecord) + "[1]";
  const std::string s6 = Section6PackBuilder::kHeader, s6p = std::string(Section6PackBuilder::kPerson) + "[1]";
  // A pack of one form counts the documents of its one kind: a second kind would go unread.
  const auto secondKind = [](std::string inventory) {
    return [inventory](XmlTree& t) {
      const std::string kind = inventory + "/СоставДокументов/НаличиеДокументов";
      // The element is copied by value before the tree is altered. The insert then makes a new
      // sibling of the same name, and the assignment fills it, so the inventory holds two
      // identical kinds.
      const XmlElement copy = Pack(t).At(kind);
      Pack(t).InsertAfter(kind, copy.Name());
      Pack(t).At(kind + "[2]") = copy;
    };
  };
  // Removing a required element or adding a second kind changes the structure and blocks. A bad
  // value in an element that is present, such as quarter "IV" or month 13, is only reported.
  const Fault faults[] = {
      {0, "inventory with a second kind of documents", secondKind(szv61), true},
      {1, "inventory with a second kind of documents", secondKind(szv64), true},
      {2, "header with a second kind of documents", secondKind(s6), true},
      {0, "inventory without reporting period", RemoveAt(szv61 + "/ОтчетныйПериод"), true},
      {0, "record without insurance number", RemoveAt(szv61r + "/СтраховойНомер"), true},
      {0, "quarter that is no code", SetAt(szv61 + "/ОтчетныйПериод/Квартал", "IV"), false},
      {0, "amount with three separators", SetAt(szv61r + "/СуммаВзносовНаСтраховую/Начислено", "1.2.3"), false},
      {1, "inventory without category", RemoveAt(szv64 + "/КодКатегории"), true},
      {1, "record without type of data", RemoveAt(szv64r + "/ТипСведений"), true},
      {1, "month 13", SetAt(szv64r + "/СуммаВыплатИвознагражденийВпользуЗЛ[1]/Месяц", "13"), false},
      {2, "header without type of data", RemoveAt(s6 + "/ТипСведений"), true},
      {2, "person without registration number", RemoveAt(s6p + "/РегистрационныйНомер"), true},
      {2, "line code with a letter",
       SetAt(s6p + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[1]/КодСтроки", "4А0"), false},
      {2, "person number that is no integer", SetAt(s6p + "/НомерВпачке", "2a"), false},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    // Each case starts with an empty registry, so the count of one below belongs to this fault
    // alone.
    ctx.ResultRegistry = NewMultiArray();
    const bool goesOn = Validate(PackKinds()[f.kind], f.change);
    EXPECT_EQ(goesOn, !f.blocking);
    const auto found = Findings(ctx);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    // Blocking and non-blocking faults file the same group and level, so the return value is what
    // tells them apart.
    EXPECT_EQ(found[0].group, "STRUC");
    EXPECT_EQ(found[0].level, "30");
  }
}

// Values the content rules judge themselves reach them: the schema lets them through untouched.
TEST_F(PackSchemaTest, ValuesThatRulesJudgePass) {
  const std::string s6p = std::string(Section6PackBuilder::kPerson) + "[1]";
  const std::string szv61r = std::string(Szv61PackBuilder::kRecord) + "[1]";
  // Counterparts of the facet errors above: "-1,4" passes as an amount where "1.2.3" does not, and
  // "03" passes as a quarter where "IV" does not. Missing elements appear here too, namely those
  // whose absence is left to the content rules.
  const Fault passes[] = {
      {0, "negative amount with a comma", SetAt(szv61r + "/СуммаВзносовНаСтраховую/Начислено", "-1,4"), false},
      {0, "address without its type", RemoveAt(szv61r + "/АдресЗЛ/ТипАдреса"), false},
      {0, "lower-case quoted list position",
       [szv61r](XmlTree& t) {
         // The block is added without a declared count, and its list position is lower-case and
         // wrapped in quotes; the schema must accept all of this.
         XmlElement& b = Pack(t).At(szv61r + "/СтажевыйПериод").Add("ЛьготныйСтаж");
         b.Add("НомерСтроки", "1");
         XmlElement& c = b.Add("ОсобенностиУчета").Add("ОсобыеУсловияТруда");
         c.Add("ОснованиеОУТ", "27-ХХ");
         c.Add("ПозицияСписка", "\"1010100г-1754а\"");
       },
       false},
      {2, "6.4 block without category", RemoveAt(s6p + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[2]/КодКатегории"),
       false},
      {2, "person without insurance number", RemoveAt(s6p + "/СтраховойНомер"), false},
      {2, "header without its sums", RemoveAt(std::string(Section6PackBuilder::kHeader) + "/СтраховыхВзносовОПС"),
       false},
      {2, "quarter with a leading zero", SetAt(s6p + "/ОтчетныйПериод/Квартал", "03"), false},
  };
  for (const Fault& f : passes) {
    SCOPED_TRACE(f.what);
    ctx.ResultRegistry = NewMultiArray();
    EXPECT_TRUE(Validate(PackKinds()[f.kind], f.change));
    // The return value alone would not be enough, since a facet error also lets the checks go on;
    // the value must pass without a finding.
    EXPECT_EQ(Findings(ctx).size(), 0u) << Dump(Findings(ctx));
  }
}

}  // namespace
}  // namespace rovlak::test
