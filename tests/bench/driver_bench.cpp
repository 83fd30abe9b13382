// CheckFile3 on large reports, set against validating the same file with its schema alone.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::AppFolder;

// Report writes this name into ИмяФайла and PrepareReport saves the file under it. Its ORG part,
// 002-001-000001, is also the registration number in the generated header, so change the two
// together.
const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";
// Spliced into both kSchema and the opening and closing tags of Report, so the schema and the
// generated file cannot disagree on the element's name.
const std::string kRoot = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
const std::string kSchemaFile = "РСВ.xsd";

// The schema of the generated report, written like the fund's: restricted simple types, one
// record type repeated without bound.
const std::string kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified">
  <xs:simpleType name="Имя"><xs:restriction base="xs:string">
    <xs:pattern value="[А-ЯЁ]([А-ЯЁ\- ]*[А-ЯЁ])?"/><xs:maxLength value="60"/>
  </xs:restriction></xs:simpleType>
  <xs:simpleType name="Дата"><xs:restriction base="xs:string">
    <xs:pattern value="(0[1-9]|[12][0-9]|3[01])\.(0[1-9]|1[0-2])\.(19|20)[0-9]{2}"/>
  </xs:restriction></xs:simpleType>
  <xs:simpleType name="СНИЛС"><xs:restriction base="xs:string">
    <xs:pattern value="[0-9]{3}-[0-9]{3}-[0-9]{3}[ \-][0-9]{2}"/>
  </xs:restriction></xs:simpleType>
  <xs:simpleType name="Сумма"><xs:restriction base="xs:decimal">
    <xs:totalDigits value="15"/><xs:fractionDigits value="2"/><xs:minInclusive value="0"/>
  </xs:restriction></xs:simpleType>
  <xs:element name="ФайлЗЮК">
    <xs:complexType><xs:sequence>
      <xs:element name="ИмяФайла" type="xs:string"/>
      <xs:element name="ПачкаВходящихДокументов">
        <xs:complexType><xs:sequence>
          <xs:element name=")" + kRoot + R"(">
            <xs:complexType><xs:sequence>
              <xs:element name="РегистрационныйНомерЗЮК">
                <xs:simpleType><xs:restriction base="xs:string">
                  <xs:pattern value="[0-9]{3}-[0-9]{3}-[0-9]{6}"/>
                </xs:restriction></xs:simpleType>
              </xs:element>
              <xs:element name="НаименованиеОрганизации" type="xs:string"/>
              <xs:element name="СведенияОЗЛ" maxOccurs="unbounded">
                <xs:complexType><xs:sequence>
                  <xs:element name="НомерВпачке" type="xs:positiveInteger"/>
                  <xs:element name="СтраховойНомер" type="СНИЛС"/>
                  <xs:element name="ФИО">
                    <xs:complexType><xs:sequence>
                      <xs:element name="Фамилия" type="Имя"/>
                      <xs:element name="Имя" type="Имя"/>
                      <xs:element name="Отчество" type="Имя" minOccurs="0"/>
                    </xs:sequence></xs:complexType>
                  </xs:element>
                  <xs:element name="ДатаРождения" type="Дата"/>
                  <xs:element name="СуммаВыплат" type="Сумма"/>
                  <xs:element name="НачисленоВзносов" type="Сумма"/>
                </xs:sequence></xs:complexType>
              </xs:element>
            </xs:sequence></xs:complexType>
          </xs:element>
        </xs:sequence></xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

// A clean report of about `megabytes` MB in windows-1251 with CR LF lines.
std::string Report(int megabytes) {
  // The literals here are UTF-8 and become windows-1251 only through ToCp1251, so text added to
  // the report must have characters which that code page holds.
  std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n<ИмяФайла>" + kName +
                  "</ИмяФайла>\r\n<ПачкаВходящихДокументов>\r\n<" + kRoot +
                  ">\r\n<РегистрационныйНомерЗЮК>002-001-000001</РегистрационныйНомерЗЮК>\r\n"
                  "<НаименованиеОрганизации>ООО \"РОМАШКА\"</НаименованиеОрганизации>\r\n";
  std::string tail = "</" + kRoot + ">\r\n</ПачкаВходящихДокументов>\r\n</ФайлЗЮК>\r\n";
  // The cast comes before the shift so that the product is computed in size_t: 20 gives 20971520
  // bytes, and 2048 would already overflow a 32-bit int.
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  std::string body;
  // The size is taken in output bytes, since a Cyrillic letter is two bytes in UTF-8 but one in
  // windows-1251. The tail is not counted, so a report passes the target by less than one record
  // plus the tail. A target of 0 yields no record at all, which kSchema does not allow, as
  // СведенияОЗЛ must occur at least once.
  for (int n = 1; rovlak::text::ToCp1251(s).size() + body.size() < target; ++n) {
    // Values vary with n yet stay within the schema's patterns. The day runs from 10 to 27 and the
    // month from 1 to 9 behind a fixed 0, so each date has two-digit parts and exists in its
    // month, February included. For n = 1 the person is born 11.02.1970, with 10001.50 paid and
    // 2001.11 charged.
    std::string person = "<СведенияОЗЛ>\r\n<НомерВпачке>" + std::to_string(n) +
                         "</НомерВпачке>\r\n<СтраховойНомер>123-456-789 64</СтраховойНомер>\r\n<ФИО>\r\n"
                         "<Фамилия>ИВАНОВ</Фамилия>\r\n<Имя>ИВАН</Имя>\r\n<Отчество>ИВАНОВИЧ</Отчество>\r\n</ФИО>\r\n"
                         "<ДатаРождения>" + std::to_string(10 + n % 18) + ".0" + std::to_string(1 + n % 9) +
                         ".1970</ДатаРождения>\r\n<СуммаВыплат>" + std::to_string(10000 + n % 5000) +
                         ".50</СуммаВыплат>\r\n<НачисленоВзносов>" + std::to_string(2000 + n % 1000) +
                         ".11</НачисленоВзносов>\r\n</СведенияОЗЛ>\r\n";
    body += rovlak::text::ToCp1251(person);
  }
  // The body was converted record by record, so only the header and the tail still go through
  // ToCp1251.
  return rovlak::text::ToCp1251(s) + body + rovlak::text::ToCp1251(tail);
}

// ADV-1 packs: the places and streets of the shipped classifier sample, each with a postcode of
// its houses, so that a clean pack has no finding and runs every address lookup.
struct Place {
  // An empty name in region, district, city, settlement or street leaves that level out of the
  // address altogether, because Named then returns nothing.
  const char* region;
  // Only the region and the street carry their own abbreviation. Address fixes Р-Н for a district,
  // Г for a city and С for a settlement, so a place of another kind needs a further field here.
  const char* regionSocr;
  const char* district;
  const char* city;
  const char* settlement;
  const char* street;
  const char* streetSocr;
  // Must be a postcode of this very street: Address writes it unchanged into a clean pack, and a
  // wrong one would turn the clean run into one with findings.
  const char* index;
};

// Adv1Report walks the rows in turn by the person's number modulo the table's size, so a row can
// be added without touching the loop. The two Тверская rows differ only in postcode, and the last
// row gives a city with no region.
const Place kPlaces[] = {
    {"Москва", "Г", "", "", "", "Арбат", "УЛ", "119002"},
    {"Москва", "Г", "", "", "", "Тверская", "УЛ", "125009"},
    {"Москва", "Г", "", "", "", "Тверская", "УЛ", "125047"},
    {"Москва", "Г", "", "", "", "Газеты \"Правда\"", "УЛ", "127137"},
    {"Башкортостан", "РЕСП", "", "Уфа", "", "Ленина", "УЛ", "450077"},
    {"Башкортостан", "РЕСП", "", "Уфа", "", "Октября", "ПР-КТ", "450054"},
    {"Башкортостан", "РЕСП", "", "Уфа", "", "Заки Валиди", "УЛ", "450076"},
    {"Башкортостан", "РЕСП", "", "Уфа", "Нагаево", "Школьная", "УЛ", "450521"},
    {"Башкортостан", "РЕСП", "Благовещенский", "Благовещенск", "", "Седова", "УЛ", "453430"},
    {"Башкортостан", "РЕСП", "Благовещенский", "", "Удельно-Дуваней", "Центральная", "УЛ", "453454"},
    {"", "", "", "Уфа", "", "Октября", "ПР-КТ", "450054"},
};

std::string Named(const char* element, const char* name, const char* socr) {
  // Only the name decides. Address passes Р-Н even for a place without a district, and this test
  // keeps an element with an abbreviation but no name out of the pack.
  if (*name == '\0') return {};
  // The name goes in unescaped, so a table entry may hold quotation marks, as Газеты "Правда"
  // does, but not an ampersand or a less-than sign.
  return std::string("<") + element + "><ГеографическоеНазвание>" + name + "</ГеографическоеНазвание><Сокращение>" +
         socr + "</Сокращение></" + element + ">";
}

// A faulty address differs from the clean one in its postcode alone, still six digits long, so
// both packs have the same size and structure. House numbers cycle through 1 to 9 and flats
// through 1 to 120: n = 120 gives house 4, flat 1.
std::string Address(const Place& p, int n, bool faulty) {
  return std::string("<АдресРегистрации><ТипАдреса>РОССИЙСКИЙ</ТипАдреса><Индекс>") +
         (faulty ? "000000" : p.index) + "</Индекс><РоссийскийАдрес>" + Named("Регион", p.region, p.regionSocr) +
         Named("Район", p.district, "Р-Н") + Named("Город", p.city, "Г") + Named("НаселенныйПункт", p.settlement, "С") +
         Named("Улица", p.street, p.streetSocr) + "<Дом><Номер>" + std::to_string(1 + n % 9) +
         "</Номер><Сокращение>Д</Сокращение></Дом><Квартира><Номер>" + std::to_string(1 + n % 120) +
         "</Номер><Сокращение>КВ</Сокращение></Квартира></РоссийскийАдрес></АдресРегистрации>";
}

// Also the name of a file in the examples folder, which BM_Example copies, so it cannot be changed
// for the generated pack alone.
const std::string kAdv1Name = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// An ADV-1 pack of about `megabytes` MB in windows-1251 with CR LF lines.
std::string Adv1Report(int megabytes, bool faulty) {
  // The lengths of these two arrays, 7 and 5, are repeated as the moduli below and must change
  // with them. Having no common factor, they give 35 different pairs before a pair recurs.
  const char* surnames[] = {"ИВАНОВ", "ПЕТРОВ", "СИДОРОВ", "КУЗНЕЦОВ", "СМИРНОВ", "ПОПОВ", "ВАСИЛЬЕВ"};
  const char* names[] = {"ИВАН", "ПЕТР", "СЕРГЕЙ", "АНДРЕЙ", "ОЛЕГ"};
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  std::string body;
  // Counted while the body grows, because the inventory at the head of the pack states the number
  // of persons. That is why the head is built after the body.
  int persons = 0;
  // Unlike Report, this measures the body alone; the head and tail come on top of the target.
  while (body.size() < target) {
    const int n = ++persons;
    // The inventory holds number 1 in the pack, so the first person gets 2. With n = 1 that is
    // ПЕТРОВ ПЕТР, born 11.02.1951, living at kPlaces[1], house 2, flat 2.
    std::string person = "<АНКЕТА_ЗЛ>\r\n<НомерВпачке>" + std::to_string(n + 1) +
                         "</НомерВпачке>\r\n<АнкетныеДанные>\r\n<ФИО><Фамилия>" + surnames[n % 7] +
                         "</Фамилия><Имя>" + names[n % 5] +
                         "</Имя><Отчество>ИВАНОВИЧ</Отчество></ФИО>\r\n<Пол>МУЖСКОЙ</Пол><ДатаРождения>" +
                         std::to_string(10 + n % 18) + ".0" + std::to_string(1 + n % 9) + "." +
                         std::to_string(1950 + n % 50) + "</ДатаРождения>\r\n" +
                         Address(kPlaces[n % std::size(kPlaces)], n, faulty) +
                         "\r\n</АнкетныеДанные>\r\n<ДатаЗаполнения>01.02.2015</ДатаЗаполнения>\r\n</АНКЕТА_ЗЛ>\r\n";
    body += rovlak::text::ToCp1251(person);
  }
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n<ИмяФайла>" + kAdv1Name +
      "</ИмяФайла>\r\n<ПачкаВходящихДокументов>\r\n<ВХОДЯЩАЯ_ОПИСЬ><НомерВпачке>1</НомерВпачке><СоставительПачки>"
      "<НалоговыйНомер><ИНН>7701000000</ИНН><КПП>770101001</КПП></НалоговыйНомер><НаименованиеКраткое>ООО "
      "РОМАШКА</НаименованиеКраткое><РегистрационныйНомер>077-001-000001</РегистрационныйНомер></СоставительПачки>"
      "<НомерПачки><Основной>00001</Основной></НомерПачки><СоставДокументов><Количество>" +
      std::to_string(persons) +
      "</Количество></СоставДокументов><ДатаСоставления>01.02.2015</ДатаСоставления></ВХОДЯЩАЯ_ОПИСЬ>\r\n";
  const std::string tail = "</ПачкаВходящихДокументов>\r\n</ФайлЗЮК>\r\n";
  return rovlak::text::ToCp1251(head) + body + rovlak::text::ToCp1251(tail);
}

// The application folder's report schema and the report, under `dir`.
std::string PrepareReport(const AppFolder& app, const std::string& dir, int megabytes) {
  // The generated report has a root of its own, so its schema has to be put into the application
  // folder before a check can validate against it.
  app.Write("schema/" + kSchemaFile, kSchema);
  return rovlak::test::WriteReport(dir, kName, Report(megabytes));
}

void BM_CheckFile3(benchmark::State& state) {
  // Both folders are locals that must outlive the timing. Google Benchmark may enter this function
  // several times while it settles the iteration count, and each entry builds the folder and the
  // report anew.
  AppFolder app;
  rovlak::test::TempDir reports;
  rovlak::test::TimeCheckFile3(state, app, PrepareReport(app, reports.Path(), static_cast<int>(state.range(0))));
}

BENCHMARK(BM_CheckFile3)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

void BM_Example(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = reports.File(kAdv1Name);
  // The check runs on a copy, so protocols left beside the report do not land in the source tree.
  fs::copy_file(std::string(ROVLAK_SOURCE_DIR) + "/examples/" + kAdv1Name, path);
  rovlak::test::TimeCheckFile3(state, app, path);
}

BENCHMARK(BM_Example)->Unit(benchmark::kMillisecond);

// Arg 0: clean; 1: one address finding per person.
void BM_Adv1(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  // The size stays at 1 MB for both arguments, so the difference between the two results is the
  // cost of the findings.
  const std::string path = rovlak::test::WriteReport(reports.Path(), kAdv1Name, Adv1Report(1, state.range(0) != 0));
  rovlak::test::TimeCheckFile3(state, app, path);
}

BENCHMARK(BM_Adv1)->Arg(0)->Arg(1)->ArgName("faulty")->Unit(benchmark::kMillisecond);

int Prepare(int argc, char** argv) {
  // The lambda builds the report once it is given the application folder and the report's
  // directory. The captures by reference are good only during this call.
  return rovlak::test::PrepareAppAndReport(argv[2], "schema/" + kSchemaFile,
                                           [&](const AppFolder& app, const std::string& dir) {
                                             return PrepareReport(app, dir, rovlak::test::IntArg(argc, argv, 3, 20));
                                           });
}

int PrepareAdv1(int argc, char** argv) {
  const int megabytes = rovlak::test::IntArg(argc, argv, 3, 16);
  // Only the exact word gives faulty addresses; anything else in its place gives a clean pack. The
  // word is the fourth argument, so a size has to precede it.
  const bool faulty = argc >= 5 && std::strcmp(argv[4], "faulty") == 0;
  // ADV_1.xsd is only named here, not written: the lambda ignores the application folder, unlike
  // the one in Prepare, which adds its schema.
  return rovlak::test::PrepareAppAndReport(argv[2], "schema/ADV_1.xsd", [&](const AppFolder&, const std::string& dir) {
    return rovlak::test::WriteReport(dir, kAdv1Name, Adv1Report(megabytes, faulty));
  });
}

int Repeat(int, char** argv) {
  AppFolder app(argv[2]);
  const int calls = std::atoi(argv[4]);
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // An empty result means the call gave no protocol, and the run ends at once with exit code 1,
    // since further times would measure failures.
    if (app.CheckFile3(argv[3], "", "XML").empty()) return 1;
    // The clock is read before printing and before the protocols are removed, so neither counts
    // towards the call.
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("call %d: %.1f ms\n", i + 1, took.count());
    // Clearing the report's folder after each call lets the next one start from the same contents,
    // instead of times drifting as protocols pile up.
    rovlak::test::RemoveProtocols(fs::path(argv[3]).parent_path().string());
  }
  return 0;
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  driver_bench                     Google Benchmark: CheckFile3 in a private application folder
  driver_bench --prepare DIR [MB]  leaves DIR/app (application folder with the report's schema)
                                   and DIR/report/<name>, a clean self-employed payer's calculation
                                   (its content checked in full), and prints the two file paths
  driver_bench --prepare-adv1 DIR [MB] [clean|faulty]
                                   the same for an ADV-1 pack whose addresses the shipped classifier
                                   holds; "faulty" gives every person one address finding
  driver_bench --check APP REPORT  one CheckFile3 call (mode XML), as a whole process
  driver_bench --repeat APP REPORT N
                                   N CheckFile3 calls in one process, and the time of each after the
                                   first)";

// The number beside each command matches the arguments its handler reads without checking argc:
// Repeat uses argv[2] to argv[4], hence 3, while Prepare needs only argv[2]. Raise it when a
// handler starts to rely on another argument.
int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage,
                                 {{"--prepare", 1, Prepare},
                                  {"--prepare-adv1", 1, PrepareAdv1},
                                  {"--repeat", 3, Repeat},
                                  rovlak::test::CheckCommand()});
}
