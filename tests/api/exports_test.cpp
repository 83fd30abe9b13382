// The five exports of the built library, called the way the program calls them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/engine_process.h"
#include "tests/support/helper_of.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";
const std::string kSelfEmployedRoot = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";

// A calculation schema of our own for the tests: a registration number is required.
const std::string kTestSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified">
  <xs:element name="ФайлЗЮК">
    <xs:complexType><xs:sequence>
      <xs:element name="ИмяФайла" type="xs:string"/>
      <xs:element name="ПачкаВходящихДокументов">
        <xs:complexType><xs:sequence>
          <xs:element name=")" + kSelfEmployedRoot + R"(">
            <xs:complexType><xs:sequence>
              <xs:element name="РегистрационныйНомерЗЮК">
                <xs:simpleType><xs:restriction base="xs:string">
                  <xs:pattern value="\d{3}-\d{3}-\d{6}"/>
                </xs:restriction></xs:simpleType>
              </xs:element>
              <xs:element name="НаименованиеОрганизации" type="xs:string" minOccurs="0"/>
            </xs:sequence></xs:complexType>
          </xs:element>
        </xs:sequence></xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

std::string Calculation(const std::string& regnum, const std::string& org = "ООО РОМАШКА") {
  std::string body = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК><ИмяФайла>" + kName +
                     "</ИмяФайла><ПачкаВходящихДокументов><" + kSelfEmployedRoot + ">";
  if (!regnum.empty()) body += "<РегистрационныйНомерЗЮК>" + regnum + "</РегистрационныйНомерЗЮК>";
  body += "<НаименованиеОрганизации>" + org + "</НаименованиеОрганизации></" + kSelfEmployedRoot +
          "></ПачкаВходящихДокументов></ФайлЗЮК>\r\n";
  return text::ToCp1251(body);
}

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { app.Write("schema/РСВ.xsd", kTestSchema); }

  std::string Report(const std::string& bytes, const std::string& name = kName) {
    const std::string path = reports.File(name);
    WriteBytes(path, bytes);
    return path;
  }
  std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  std::string Protocol(const std::string& path) { return text::FromCp1251(ReadFile(path)); }

  AppFolder app;
  TempDir reports;
};

TEST_F(ExportsTest, VersionTexts) {
  Bstr v = nullptr;
  app.Lib().GetVers(&v);
  EXPECT_EQ(text::ToUtf8(BstrView(v)), "1.1.21");
  app.Lib().GetVersdat(&v);  // frees the previous value
  EXPECT_EQ(text::ToUtf8(BstrView(v)), "06.07.2015");
  BstrFree(v);
}

TEST_F(ExportsTest, MalformedFileGivesOneFatalStructureFinding) {
  const std::string path = Report("<?xml version=\"1.0\"?><ФайлЗЮК><a></ФайлЗЮК>");
  const std::string xmlPath = app.CheckFile3(path, "", "XML");
  ASSERT_FALSE(xmlPath.empty());
  const std::string p = Protocol(xmlPath);
  EXPECT_NE(p.find("<Ошибок40>1</Ошибок40>"), std::string::npos) << p;
  EXPECT_NE(p.find("<Раздел>СТРУКТУРА</Раздел>"), std::string::npos);
  EXPECT_NE(p.find("<Код>Ошибка -"), std::string::npos);
  EXPECT_EQ(p.find("не поддерживается"), std::string::npos);
  // A report that could not be read is never named as clean.
  EXPECT_NE(xmlPath.find("-PROTOCOL-3-"), std::string::npos);
}

TEST_F(ExportsTest, UnknownRootIsNotSupportedInBothModes) {
  const std::string path = Report("<?xml version=\"1.0\"?><Нечто/>");
  for (int summary : {0, 1}) {
    const std::string p = app.CheckFile2(path, "XML", summary);
    EXPECT_NE(p.find("Проверка данного типа документа не поддерживается программой"), std::string::npos) << summary;
    EXPECT_NE(p.find("<Ошибок40>1</Ошибок40>"), std::string::npos);
  }
}

TEST_F(ExportsTest, SchemaErrorsAreFiledWithTheirPath) {
  const std::string path = Report(Calculation(""));
  const std::string p = app.CheckFile2(path, "XML", 0);
  EXPECT_NE(p.find("<Раздел>СТРУКТУРА</Раздел>"), std::string::npos) << p;
  EXPECT_NE(p.find("<Ошибок30>1</Ошибок30>"), std::string::npos) << p;
}

// A schema put into the application folder's schema/ under the name of ours it replaces (the fund's
// published one, say) is what the next call validates against, in a process that has already
// validated with the one before.
TEST_F(ExportsTest, ASchemaReplacedInTheApplicationFolderServesTheNextCall) {
  const std::string path = Report(Calculation("002-001-000001"));
  // Whether the protocol holds the stricter schema's pattern finding.
  auto structure = [&] {
    const std::string p = app.CheckFile2(path, "XML", 0);
    return p.find("<Раздел>СТРУКТУРА</Раздел>") != std::string::npos && p.find("\\d{7}") != std::string::npos;
  };
  EXPECT_FALSE(structure());
  std::string stricter = kTestSchema;
  const std::string six = "\\d{6}";
  stricter.replace(stricter.find(six), six.size(), "\\d{7}");
  app.Write("schema/РСВ.xsd", stricter);
  EXPECT_TRUE(structure());
  app.Write("schema/РСВ.xsd", kTestSchema);
  EXPECT_FALSE(structure());
}

TEST_F(ExportsTest, RegistrationNumberDifferingFromTheFileName) {
  const std::string path = Report(Calculation("002-001-000002"));
  const std::string p = app.CheckFile2(path, "XML", 0);
  EXPECT_NE(p.find("Регистрационный номер страхователя не совпадает в имени файла (указан:002-001-000001) и в "
                   "отчете (указан:002-001-000002)"),
            std::string::npos)
      << p;
  EXPECT_EQ(app.CheckFile2(path, "XML", 1).find("Регистрационный номер страхователя"), std::string::npos);
}

TEST_F(ExportsTest, SummaryOnlyReturnsTheSummaryProtocolWithCrLf) {
  const std::string path = Report(Calculation("002-001-000001", "ООО \"Рога &amp; копыта\""));
  const std::string p = app.CheckFile2(path, "XML", 1);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p.substr(p.size() - 4), "\r\n\r\n");  // the protocol's own last line break, then the added one
  EXPECT_NE(p.find("<ТипДокумента>" + kSelfEmployedRoot + "</ТипДокумента>"), std::string::npos);
  EXPECT_NE(p.find("<КоличествоДокументовВпачке>1</КоличествоДокументовВпачке>"), std::string::npos);
  EXPECT_NE(p.find("<НаименованиеСтрахователя>ООО \"Рога &amp; копыта\"</НаименованиеСтрахователя>"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<РегНомерЗЮК>002-001-000001</РегНомерЗЮК>"), std::string::npos);
}

TEST_F(ExportsTest, ModesDecideWhatIsWrittenAndReturned) {
  const std::string path = Report(Calculation("002-001-000001"));
  const std::regex xmlName(R"(ZYK-700-Y-2015-ORG-002-001-000001-PROTOCOL-[123]-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.log\.xml)");
  const std::regex htmlName(R"(ZYK-700-Y-2015-ORG-002-001-000001-PROTOCOL-[123]-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.log\.html)");
  const std::regex exchangeName(R"(ZYK8-УПП-\d{8}-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.xml)");

  const std::string result = app.CheckFile3(path, "", "ALL");
  EXPECT_TRUE(std::regex_match(fs::path(result).filename().string(), xmlName)) << result;
  int xml = 0, html = 0, exchange = 0;
  for (const auto& n : FilesIn(reports.Path())) {
    xml += std::regex_match(n, xmlName);
    html += std::regex_match(n, htmlName);
    exchange += std::regex_match(n, exchangeName);
  }
  EXPECT_EQ(xml, 1);
  EXPECT_EQ(html, 1);
  EXPECT_EQ(exchange, 1);

  TempDir other;
  const std::string copy = other.File(kName);
  fs::copy_file(path, copy);
  const std::string htmlResult = app.CheckFile3(copy, "", "HTML");
  EXPECT_TRUE(std::regex_match(fs::path(htmlResult).filename().string(), htmlName)) << htmlResult;

  TempDir third;
  const std::string lower = third.File(kName);
  fs::copy_file(path, lower);
  EXPECT_EQ(app.CheckFile3(lower, "", "xml"), "");
  const auto written = FilesIn(third.Path());
  ASSERT_EQ(written.size(), 2u);  // the report and its exchange protocol
  for (const auto& n : written) EXPECT_TRUE(n == kName || std::regex_match(n, exchangeName)) << n;
}

// Two packs of one payer share the first 33 characters of their names, so two checks within one
// second into one folder meet one protocol name: neither replaces the other, the later takes the
// next number, and each XML protocol keeps its page under the same number.
TEST_F(ExportsTest, ChecksOfOnePayerInOneSecondKeepTheirProtocols) {
  const std::string secondName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00002-DPT-000000-DCK-00000.XML";
  const std::string first = Report(Calculation("002-001-000001"));
  const std::string second = Report(text::ReplaceAll(Calculation("002-001-000001"), kName, secondName), secondName);
  for (int attempt = 0; attempt < 5; ++attempt) {
    TempDir out;
    const std::string a = app.CheckFile3(first, out.Path() + "/", "ALL");
    const std::string b = app.CheckFile3(second, out.Path() + "/", "ALL");
    const std::string stem = a.substr(0, a.size() - std::string(".log.xml").size());
    if (!b.starts_with(stem)) continue;  // the two calls fell in two seconds
    EXPECT_EQ(b, stem + "-2.log.xml");
    const std::string name = fs::path(stem).filename().string();
    EXPECT_EQ(FilesIn(out.Path()), (std::set<std::string>{name + ".log.xml", name + ".log.html", name + "-2.log.xml",
                                                          name + "-2.log.html"}));
    EXPECT_NE(Protocol(a).find("<ИмяФайла>" + kName + "</ИмяФайла>"), std::string::npos);
    EXPECT_NE(Protocol(b).find("<ИмяФайла>" + secondName + "</ИмяФайла>"), std::string::npos);
    EXPECT_NE(Protocol(stem + "-2.log.html").find(secondName), std::string::npos);
    return;
  }
  GTEST_SKIP() << "no two checks fell within one second";
}

// CheckFile writes the protocols its mode names and never the exchange protocol.
TEST_F(ExportsTest, CheckFileWritesTheProtocolsOfItsMode) {
  const std::regex xmlName(R"(ZYK-700-Y-2015-ORG-002-001-000001-PROTOCOL-[123]-\d{4}(-\d\d){5}\.log\.xml)");
  const std::regex htmlName(R"(ZYK-700-Y-2015-ORG-002-001-000001-PROTOCOL-[123]-\d{4}(-\d\d){5}\.log\.html)");
  struct Case {
    const char16_t* mode;
    int xml, html;
  } const cases[] = {{u"ALL", 1, 1}, {u"XML", 1, 0}, {u"HTML", 0, 1}, {u"xml", 0, 0}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File(kName);
    fs::copy_file(Report(Calculation("002-001-000001")), path, fs::copy_options::overwrite_existing);
    const std::u16string file = text::ToUtf16(path), none;
    EXPECT_EQ(app.Lib().CheckFile(file.c_str(), none.c_str(), c.mode, 0), 0);
    int xml = 0, html = 0, other = 0;
    for (const auto& n : FilesIn(dir.Path())) {
      if (n == kName) continue;
      xml += std::regex_match(n, xmlName);
      html += std::regex_match(n, htmlName);
      other += !std::regex_match(n, xmlName) && !std::regex_match(n, htmlName);
    }
    EXPECT_EQ(xml, c.xml) << text::ToUtf8(c.mode);
    EXPECT_EQ(html, c.html) << text::ToUtf8(c.mode);
    EXPECT_EQ(other, 0) << text::ToUtf8(c.mode);
  }
}

TEST_F(ExportsTest, FolderPartAndCutRule) {
  const std::string path = Report(Calculation("002-001-000001"));
  TempDir out;
  // A folder without a trailing separator yields its parent.
  const std::string r1 = app.CheckFile3(path, out.Path() + "/sub", "XML");
  EXPECT_EQ(fs::path(r1).parent_path().string(), out.Path());
  // CutFlag 1 keeps the text before "}"; a folder without "}" becomes empty: the report's folder.
  const std::string r2 = app.CheckFile3(path + "}tail", out.Path() + "/}junk", "XML}x", 1);
  EXPECT_EQ(fs::path(r2).parent_path().string(), out.Path());
  const std::string r3 = app.CheckFile3(path + "}tail", out.Path() + "/", "XML}x", 0);
  EXPECT_EQ(r3, "");  // mode "XML}x" is no mode
  const std::string r4 = app.CheckFile3(path + "}", out.Path() + "/none", "XML}", 1);
  EXPECT_EQ(fs::path(r4).parent_path().string(), reports.Path());
}

// A protocol that cannot be written ends the call; the program then points the user to
// CheckErr.log, so the reason must be there.
TEST_F(ExportsTest, ProtocolThatCannotBeWrittenIsLogged) {
  const std::string path = Report(Calculation("002-001-000001"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.CheckFile3(path, reports.Path() + "/missing/", "XML"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Папка для протоколов не найдена: " + reports.Path() + "/missing/\n");
  EXPECT_EQ(FilesIn(reports.Path()), std::set<std::string>{kName});  // not even the exchange protocol
  const std::string log = ReadFile(app.Path("CheckErr.log"));
  EXPECT_NE(log.find("Папка для протоколов не найдена: " + reports.Path() + "/missing/"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\n")) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;  // one line

  // A file where the folder should be, and a folder that cannot be written.
  fs::remove(app.Path("CheckErr.log"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.CheckFile3(path, path + "/", "XML"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Путь для протоколов указывает не на папку: " + path + "/\n");
  const std::string locked = reports.File("locked");
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(locked.c_str(), W_OK) != 0) {  // root writes anyway
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app.CheckFile3(path, locked + "/", "XML"), "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Не удалось создать файл " + locked + "/", 0), 0u) << err;
    EXPECT_TRUE(err.ends_with(": отказано в доступе\n")) << err;
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// The text rules read the file with every "&" kept literal: an entity in a text element is refused,
// whether or not the file could share the tree the schema saw.
TEST_F(ExportsTest, TextRulesSeeEntitiesAsWritten) {
  const std::string clean = app.CheckFile2(Report(Calculation("002-001-000001", "ООО РОГА")), "XML", 0);
  EXPECT_EQ(clean.find("мнемоник"), std::string::npos) << clean;
  EXPECT_NE(clean.find("<Ошибок30>0</Ошибок30>"), std::string::npos) << clean;
  const std::string entity = app.CheckFile2(Report(Calculation("002-001-000001", "ООО &quot;РОГА&quot;")), "XML", 0);
  EXPECT_NE(entity.find("мнемоник"), std::string::npos) << entity;
  // The same report declared UTF-8 (without a byte-order mark) is still read as windows-1251 by
  // the text rules, so its Cyrillic letters are not what the schema saw.
  std::string utf8 = text::FromCp1251(Calculation("002-001-000001", "ООО РОГА"));
  utf8.replace(utf8.find("windows-1251"), 12, "UTF-8");
  const std::string misread = app.CheckFile2(Report(utf8), "XML", 0);
  EXPECT_EQ(misread.find("<Ошибок30>0</Ошибок30>"), std::string::npos) << misread;
}

// What a browser shows of an HTML page: the text outside the tags, character references decoded.
std::string VisibleText(const std::string& html) {
  std::string shown;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) shown += c;
  }
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::size_t end = shown.find(';', i);
    if (shown[i] != '&' || end == std::string::npos) {
      out += shown[i];
      continue;
    }
    const std::string name = shown.substr(i + 1, end - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else out += "&" + name + ";";
    i = end;
  }
  return out;
}

// The page shows the rule's message and the element as the report holds them: one escaping only.
TEST_F(ExportsTest, HtmlPageShowsEntitiesAsTheReportHoldsThem) {
  const std::string path = Report(Calculation("002-001-000001", "ООО &quot;ВЕКТОР&quot;"));
  const std::string page = VisibleText(app.CheckFile2(path, "HTML", 0));
  EXPECT_NE(page.find("Не допускается указание в строках HTML мнемоник таких как &quot;, &amp; и.т.д."),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<НаименованиеОрганизации>ООО &quot;ВЕКТОР&quot;</НаименованиеОрганизации>"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("&amp;quot;"), std::string::npos) << page;
}

// The database engine's process ended between two calls (killed, out of memory): the next call
// checks with a new one, the host goes on, and the log says once how the engine before ended, as its
// first process told before it closed the socket. The next call comes once both have come: the
// report, and the socket closed behind it.
TEST_F(ExportsTest, EngineEndedBetweenCallsIsStartedAgainAndItsEndSaid) {
  const std::string path = Report(Calculation("002-001-000001"));
  const std::string first = app.CheckFile2(path, "XML", 1);
  ASSERT_NE(first, "");
  pid_t keeper = 0, engine = 0;
  RovlakHelperOf(::getpid(), &keeper, &engine);
  ASSERT_NE(engine, 0);
  const int socket = RovlakSocketTo(keeper);
  ASSERT_GE(socket, 0);
  const std::vector<pid_t> engines = test::EngineProcesses();
  ASSERT_EQ(engines, std::vector<pid_t>{engine});
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  pollfd closed{socket, POLLRDHUP, 0};
  for (int i = 0; i < 600 && (closed.revents & (POLLRDHUP | POLLHUP)) == 0; ++i) ::poll(&closed, 1, 100);
  ASSERT_NE(closed.revents & (POLLRDHUP | POLLHUP), 0) << "the helper's first process never closed its socket";
  EXPECT_NE(app.CheckFile2(path, "XML", 1), "");
  EXPECT_NE(app.CheckFile3(path, "", "XML"), "");
  const std::string log = ReadFile(app.Path("CheckErr.log"));
  EXPECT_NE(log.find("/RovlakDb завершился аварийно (SIGKILL) после предыдущей проверки; эта проверка запустила его "
                     "заново\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  const std::vector<pid_t> now = test::EngineProcesses();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], engines[0]);
}

TEST_F(ExportsTest, ProtocolsAreWindows1251WithCrLf) {
  const std::string path = Report(Calculation("002-001-000001"));
  const std::string bytes = ReadFile(app.CheckFile3(path, "", "XML"));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n", 0), 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_NE(bytes.find(text::ToCp1251("<Протокол>")), std::string::npos);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ASSERT_EQ(bytes[i - 1], '\r') << "bare LF at " << i;
    }
  }
}

// Calls from several threads of a host take turns: each gives the protocol that the same call gives
// alone, whatever runs beside it (the calls share the process's one attachment of the database).
TEST_F(ExportsTest, CallsFromManyThreadsGiveTheProtocolsOfASerialRun) {
  const std::string example = ROVLAK_SOURCE_DIR "/examples/ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";
  const std::vector<std::string> reports = {
      Report(ReadFile(example), "a/" + fs::path(example).filename().string()),
      Report(Calculation("002-001-000001"), "b/" + kName),
      Report(Calculation("002-001-000002"), "c/" + kName),
      Report("<?xml version=\"1.0\"?><ФайлЗЮК><a></ФайлЗЮК>", "d/" + kName),
  };
  // The protocol without the moment it was written.
  auto timeless = [](std::string protocol) {
    const std::size_t from = protocol.find("<Дата>"), to = protocol.find("</Дата>");
    if (from != std::string::npos && to != std::string::npos) protocol.erase(from, to - from);
    return protocol;
  };
  // Even calls ask CheckFile2 for the protocol, odd ones CheckFile3 for its file.
  auto call = [&](std::size_t report, int n, const std::string& folder) {
    if (n % 2 == 0) return timeless(app.CheckFile2(reports[report], "XML", 0));
    const std::string path = app.CheckFile3(reports[report], folder, "XML");
    return path.empty() ? std::string("no protocol") : timeless(text::FromCp1251(ReadFile(path)));
  };
  TempDir out;
  std::vector<std::string> serial;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    for (int n = 0; n < 2; ++n) serial.push_back(call(r, n, out.Path() + "/"));
  }
  for (const std::string& p : serial) ASSERT_NE(p.find("<Протокол>"), std::string::npos) << p;

  constexpr int kThreads = 8, kCalls = 20;
  std::vector<std::vector<std::string>> differing(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string folder = out.Path() + "/" + std::to_string(t) + "/";
      fs::create_directories(folder);
      for (int n = 0; n < kCalls; ++n) {
        const std::size_t report = static_cast<std::size_t>(t + n) % reports.size();
        if (call(report, n, folder) != serial[report * 2 + n % 2])
          differing[t].push_back(std::to_string(n) + ": " + reports[report]);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(differing[t].empty()) << t << ": " << testing::PrintToString(differing[t]);
  EXPECT_FALSE(fs::exists(app.Path("CheckErr.log"))) << ReadFile(app.Path("CheckErr.log"));
}

// The five functions of hosts, and the program's own entry beside them (ProgramLibrary.h).
// The library's own version holds exactly the five functions of hosts; the program's way in stands in
// a version of its own, as a C library keeps its private symbols apart.
TEST_F(ExportsTest, OnlyTheFiveFunctionsAreExported) {
  std::FILE* p = popen(("nm -D --defined-only --with-symbol-versions " + ShellQuote(app.Path("libRovlak.so"))).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::map<std::string, std::set<std::string>> byVersion;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const auto sp = s.rfind(' ');
    const char kind = s.size() > 17 ? s[17] : '?';
    if (kind != 'T' && kind != 'D' && kind != 'B' && kind != 'W' && kind != 'V' && kind != 'R' && kind != 'i') continue;
    const std::string symbol = s.substr(sp + 1);
    const auto at = symbol.find('@');
    byVersion[at == std::string::npos ? "(none)" : symbol.substr(symbol.find_first_not_of('@', at))].insert(
        symbol.substr(0, at));
  }
  pclose(p);
  EXPECT_EQ(byVersion["ROVLAK_1.0"], (std::set<std::string>{"CheckFile", "CheckFile2", "GetVers", "GetVersdat",
                                                            "CheckFile3"}));
  // The program's: its way in, and the layers whose state its window shares with the library.
  const std::set<std::string>& own = byVersion["ROVLAK_PRIVATE"];
  EXPECT_EQ(own.count("RovlakProgramLibrary"), 1u);
  for (const std::string& name : own) {
    if (name == "RovlakProgramLibrary") continue;
    std::FILE* d = popen(("echo " + ShellQuote(name) + " | c++filt").c_str(), "r");
    char demangled[4096] = "";
    if (d != nullptr && std::fgets(demangled, sizeof demangled, d) == nullptr) demangled[0] = '\0';
    if (d != nullptr) pclose(d);
    const std::string text = demangled;
    EXPECT_TRUE(text.find("rovlak::xml::") != std::string::npos || text.find("rovlak::ini::") != std::string::npos ||
                text.find("rovlak::os::") != std::string::npos)
        << text;
  }
  EXPECT_EQ(byVersion.size(), 2u);
}

}  // namespace
}  // namespace rovlak::test
