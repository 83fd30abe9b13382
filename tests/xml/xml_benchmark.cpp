// Load, validate and query a generated report of about 20 MB in windows-1251.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace fs = std::filesystem;
using namespace rovlak::xml;

namespace {

// Measures the XML library on one generated windows-1251 report: loading it, validating it as a
// tree or as serialised text, and reading fields by relative paths. A shared fixture writes the
// report and its schema to a temporary folder, and the benchmarks reach both through Data(). Each
// benchmark does its one-time preparation ahead of its state loop, so the timings leave it out.
constexpr int kPersons = 60000;

// The generated report has to satisfy these types, because BM_LoadAndValidate gives up on the
// first validation error. For example, 12345.67 has 7 digits, 2 of them after the point, within
// the limits of 15 and 2, and three payments fit under maxOccurs 12.
const char kSchema[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="Страховой"><xs:restriction base="xs:string">
    <xs:pattern value="\d{3}-\d{3}-\d{3} \d{2}"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Имя"><xs:restriction base="xs:string">
    <xs:minLength value="1"/><xs:maxLength value="40"/><xs:pattern value="[А-ЯЁ \-]+"/></xs:restriction></xs:simpleType>
  <xs:simpleType name="Сумма"><xs:restriction base="xs:decimal">
    <xs:totalDigits value="15"/><xs:fractionDigits value="2"/><xs:minInclusive value="0"/></xs:restriction></xs:simpleType>
  <xs:element name="ФайлЗЮК"><xs:complexType><xs:sequence>
    <xs:element name="ИмяФайла" type="xs:string"/>
    <xs:element name="ПачкаВходящихДокументов"><xs:complexType><xs:sequence>
      <xs:element name="СВЕДЕНИЯ" maxOccurs="unbounded"><xs:complexType><xs:sequence>
        <xs:element name="НомерВпачке" type="xs:int"/>
        <xs:element name="СтраховойНомер" type="Страховой"/>
        <xs:element name="ФИО"><xs:complexType><xs:sequence>
          <xs:element name="Фамилия" type="Имя"/><xs:element name="Имя" type="Имя"/>
          <xs:element name="Отчество" type="Имя" minOccurs="0"/>
        </xs:sequence></xs:complexType></xs:element>
        <xs:element name="СуммаВыплат" type="Сумма" maxOccurs="12"/>
        <xs:element name="ДатаЗаполнения" type="xs:string"/>
      </xs:sequence><xs:attribute name="Окато" type="xs:string"/></xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

// Owns the temporary folder with both files; destroying it deletes the folder and all it holds.
struct Fixture {
  fs::path dir;
  std::string report;
  std::string xsd;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "rovlak-xml-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so dir may be set only after this call.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n"
                    "  <ИмяФайла>ZYK-700-Y-2015-ORG-002-001-000001.XML</ИмяФайла>\r\n  <ПачкаВходящихДокументов>\r\n";
    for (int i = 1; i <= kPersons; ++i) {
      s += "    <СВЕДЕНИЯ Окато=\"45000000\">\r\n      <НомерВпачке>" + std::to_string(i) +
           "</НомерВпачке>\r\n      <СтраховойНомер>123-456-789 64</СтраховойНомер>\r\n"
           "      <ФИО>\r\n        <Фамилия>КОНСТАНТИНОПОЛЬСКИЙ</Фамилия>\r\n        <Имя>ВЛАДИМИР</Имя>\r\n"
           "        <Отчество>АЛЕКСАНДРОВИЧ</Отчество>\r\n      </ФИО>\r\n";
      for (int m = 0; m < 3; ++m) s += "      <СуммаВыплат>12345.67</СуммаВыплат>\r\n";
      // Numbers 1000, 2000 and so on up to 60000 get the 2015 date: 60 records of the 60000.
      s += (i % 1000 == 0) ? "      <ДатаЗаполнения>31.12.2015</ДатаЗаполнения>\r\n"
                           : "      <ДатаЗаполнения>01.01.2016</ДатаЗаполнения>\r\n";
      s += "    </СВЕДЕНИЯ>\r\n";
    }
    s += "  </ПачкаВходящихДокументов>\r\n</ФайлЗЮК>\r\n";
    report = (dir / "report.xml").string();
    // The text is built in UTF-8 and converted here to match its declaration. The unnamed stream
    // closes at the end of the statement, so the file is complete before anything reads it.
    std::ofstream(report, std::ios::binary) << rovlak::text::ToCp1251(s);
    xsd = (dir / "report.xsd").string();
    std::ofstream(xsd, std::ios::binary) << kSchema;
  }
  ~Fixture() { fs::remove_all(dir); }
};

// The static is built on the first call and shared afterwards, however often the library reruns a
// benchmark function; it is destroyed at program exit.
Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_LoadFile(benchmark::State& state) {
  const std::string& path = Data().report;
  for (auto _ : state) {
    // Declared inside the loop, so freeing the tree is timed along with the parse.
    Document doc;
    if (!doc.LoadFile(path)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc.Root());
  }
  // Throughput counts the bytes on disk, one per Cyrillic letter, not the longer UTF-8 text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

void BM_LoadAndValidate(benchmark::State& state) {
  SchemaCache cache;
  // Fetched once before the loop, which keeps compiling the schema out of the result.
  const Schema& schema = cache.Get(Data().xsd);
  for (auto _ : state) {
    Document doc;
    doc.LoadFile(Data().report);
    const auto errors = Validate(schema, doc);
    if (!errors.empty()) state.SkipWithError(errors.front().reason.c_str());
  }
}
BENCHMARK(BM_LoadAndValidate)->Unit(benchmark::kMillisecond);

// As the driver does it: serialise the loaded report and validate the text.
void BM_SerialiseAndValidateText(benchmark::State& state) {
  SchemaCache cache;
  const Schema& schema = cache.Get(Data().xsd);
  // Loaded once, outside the timing; each iteration pays for serialising the tree and for parsing
  // and validating the resulting text.
  Document doc;
  doc.LoadFile(Data().report);
  for (auto _ : state) {
    const std::string text = doc.Xml();
    benchmark::DoNotOptimize(Validate(schema, text).size());
  }
}
BENCHMARK(BM_SerialiseAndValidateText)->Unit(benchmark::kMillisecond);

// A checker walking every person and reading its fields by relative paths.
void BM_SelectionsPerPerson(benchmark::State& state) {
  Document doc;
  doc.LoadFile(Data().report);
  for (auto _ : state) {
    // Each person adds 55: 38 bytes of surname (19 Cyrillic letters in UTF-8), 14 of insurance
    // number, 3 payments and 0 for the absent element.
    std::size_t total = 0;
    for (const Node& p : doc.SelectNodes("//ФайлЗЮК/ПачкаВходящихДокументов/СВЕДЕНИЯ")) {
      total += p.SelectSingleNode("ФИО/Фамилия").Text().size();
      total += p.SelectSingleNode("СтраховойНомер").Text().size();
      total += p.Count("СуммаВыплат");
      // No such element exists: the lookup yields an empty node whose text is empty, so this times
      // a miss.
      total += p.SelectSingleNode("Нет").Text().size();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_SelectionsPerPerson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
