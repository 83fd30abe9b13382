// The file-level check against parsing, on generated reports of growing size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "engine/core/Context.h"
#include "engine/filecheck/FileLevel.h"
#include "platform/xml/xml.h"

namespace {

const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// A questionnaire pack of about `megabytes` MB with CR LF lines, as the escaped report text
// reaches the check; one person in `faultEvery` carries a lower-case surname.
std::string Report(int megabytes, int faultEvery = 100) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ФайлЗЮК>\r\n<ИмяФайла>" + kName +
                  "</ИмяФайла>\r\n<ПачкаВходящихДокументов>\r\n<ВХОДЯЩАЯ_ОПИСЬ>\r\n<НомерВпачке>1</НомерВпачке>\r\n"
                  "<СоставительПачки>\r\n<НаименованиеКраткое>ООО РОМАШКА</НаименованиеКраткое>\r\n"
                  "<РегистрационныйНомер>002-001-000001</РегистрационныйНомер>\r\n</СоставительПачки>\r\n"
                  "<НомерПачки>\r\n<Основной>00001</Основной>\r\n</НомерПачки>\r\n</ВХОДЯЩАЯ_ОПИСЬ>\r\n";
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  for (int n = 2; s.size() < target; ++n) {
    s += "<АНКЕТА_ЗЛ>\r\n<НомерВпачке>" + std::to_string(n) +
         "</НомерВпачке>\r\n<СтраховойНомер>123-456-789 64</СтраховойНомер>\r\n<ФИО>\r\n<Фамилия>" +
         std::string(n % faultEvery == 0 ? "иванов" : "ИВАНОВ") +
         "</Фамилия>\r\n<Имя>ИВАН</Имя>\r\n<Отчество>ИВАНОВИЧ</Отчество>\r\n</ФИО>\r\n<ДатаРождения>01.02.1970"
         "</ДатаРождения>\r\n<АдресРегистрации>\r\n<ТипАдреса>РОССИЙСКИЙ</ТипАдреса>\r\n<Индекс>101000</Индекс>\r\n"
         "<РоссийскийАдрес>\r\n<Регион>\r\n<ГеографическоеНазвание>МОСКВА</ГеографическоеНазвание>\r\n"
         "<Сокращение>Г</Сокращение>\r\n</Регион>\r\n<Улица>\r\n<ГеографическоеНазвание>ЛЕНИНСКИЙ ПРОСПЕКТ"
         "</ГеографическоеНазвание>\r\n<Сокращение>ПР-КТ</Сокращение>\r\n</Улица>\r\n<Дом>\r\n<Номер>" +
         std::to_string(n % 200 + 1) +
         "</Номер>\r\n<Сокращение>Д</Сокращение>\r\n</Дом>\r\n</РоссийскийАдрес>\r\n</АдресРегистрации>\r\n"
         "</АНКЕТА_ЗЛ>\r\n";
  }
  return s + "</ПачкаВходящихДокументов>\r\n</ФайлЗЮК>\r\n";
}

void BM_Parse(benchmark::State& state) {
  const std::string text = Report(static_cast<int>(state.range(0)));
  rovlak::xml::Document().LoadXml(text);
  for (auto _ : state) {
    auto doc = std::make_unique<rovlak::xml::Document>();
    benchmark::DoNotOptimize(doc->LoadXml(text));
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// range(1): one person in that many has a finding; 1 makes every person faulty.
void BM_CheckFileLevel(benchmark::State& state) {
  const std::string text = Report(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  rovlak::xml::Document doc;
  doc.LoadXml(text);
  {
    rovlak::CheckContext warmUp;
    rovlak::CheckFileLevel(warmUp, "", kName, doc);
  }
  for (auto _ : state) {
    rovlak::CheckContext ctx;
    rovlak::CheckFileLevel(ctx, "", kName, doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Parse)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFileLevel)
    ->ArgsProduct({{1, 20}, {100, 1}})
    ->ArgNames({"MB", "faultEvery"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Memory freed by one iteration is kept for the next, and each case runs once untimed first.
// Otherwise a large report's tree and findings hand their pages back to the system after each
// iteration and fault them in again in the next, while a small report's stay below the trim
// threshold: the comparison between sizes would measure the system's page faults, not the check.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
