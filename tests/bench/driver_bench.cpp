// CheckFile3 on a large clean report of a recognised type, set against validating the same file
// with its schema alone.
//
//   driver_bench                     Google Benchmark: CheckFile3 in a private application folder
//   driver_bench --prepare DIR [MB]  leaves DIR/app (application folder with the report's schema)
//                                    and DIR/report/<name>, and prints the two file paths
//   driver_bench --check APP REPORT  one CheckFile3 call (mode XML), as a whole process
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::AppFolder;

const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";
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
  std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n<ИмяФайла>" + kName +
                  "</ИмяФайла>\r\n<ПачкаВходящихДокументов>\r\n<" + kRoot +
                  ">\r\n<РегистрационныйНомерЗЮК>002-001-000001</РегистрационныйНомерЗЮК>\r\n"
                  "<НаименованиеОрганизации>ООО \"РОМАШКА\"</НаименованиеОрганизации>\r\n";
  std::string tail = "</" + kRoot + ">\r\n</ПачкаВходящихДокументов>\r\n</ФайлЗЮК>\r\n";
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  std::string body;
  for (int n = 1; rovlak::text::ToCp1251(s).size() + body.size() < target; ++n) {
    std::string person = "<СведенияОЗЛ>\r\n<НомерВпачке>" + std::to_string(n) +
                         "</НомерВпачке>\r\n<СтраховойНомер>123-456-789 64</СтраховойНомер>\r\n<ФИО>\r\n"
                         "<Фамилия>ИВАНОВ</Фамилия>\r\n<Имя>ИВАН</Имя>\r\n<Отчество>ИВАНОВИЧ</Отчество>\r\n</ФИО>\r\n"
                         "<ДатаРождения>" + std::to_string(10 + n % 18) + ".0" + std::to_string(1 + n % 9) +
                         ".1970</ДатаРождения>\r\n<СуммаВыплат>" + std::to_string(10000 + n % 5000) +
                         ".50</СуммаВыплат>\r\n<НачисленоВзносов>" + std::to_string(2000 + n % 1000) +
                         ".11</НачисленоВзносов>\r\n</СведенияОЗЛ>\r\n";
    body += rovlak::text::ToCp1251(person);
  }
  return rovlak::text::ToCp1251(s) + body + rovlak::text::ToCp1251(tail);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The application folder's report schema and the report, under `dir`.
std::string PrepareReport(const AppFolder& app, const std::string& dir, int megabytes) {
  app.Write("schema/" + kSchemaFile, kSchema);
  fs::create_directories(dir);
  const std::string path = dir + "/" + kName;
  WriteBytes(path, Report(megabytes));
  return path;
}

void RemoveProtocols(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != kName) fs::remove(e.path());
}

void BM_CheckFile3(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PrepareReport(app, reports.Path(), static_cast<int>(state.range(0)));
  // The first call loads the library and starts the database client.
  if (app.CheckFile3(path, "", "XML").empty()) state.SkipWithError("CheckFile3 gave no protocol");
  RemoveProtocols(reports.Path());
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.CheckFile3(path, "", "XML"));
    state.PauseTiming();
    RemoveProtocols(reports.Path());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

BENCHMARK(BM_CheckFile3)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--prepare") == 0) {
    const std::string dir = fs::absolute(argv[2]).string();
    const int megabytes = argc >= 4 ? std::atoi(argv[3]) : 20;
    fs::create_directories(dir + "/app");
    rovlak::test::CopyAppFolder(dir + "/app");
    const AppFolder app(dir + "/app");
    const std::string report = PrepareReport(app, dir + "/report", megabytes);
    std::printf("%s\n%s\n", app.Path("schema/" + kSchemaFile).c_str(), report.c_str());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) {
    AppFolder app(argv[2]);
    const std::string protocol = app.CheckFile3(argv[3], "", "XML");
    if (protocol.empty()) return 1;
    RemoveProtocols(fs::path(argv[3]).parent_path().string());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
