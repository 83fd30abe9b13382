/*
 * Makes report files as strings, puts them on disk in a temporary folder and reads an XML protocol
 * back into plain structs. The functions in pack return the content of one pack, ReportFile wraps
 * it in the envelope and encodes it, and PackageFolder::Add writes the bytes. ReadProtocol works
 * in the other direction, from the protocol's text to the lists that tests count and compare. Text
 * stays as written in the source until ReportFile converts the finished document, so the pieces
 * can be joined freely before that.
 */
#include "tests/package/package_fixture.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak::test {

namespace {

// Digits(7, 5) gives "00007"; a number wider than the width is kept whole. The sizes are compared
// as int first, because width - s.size() is unsigned and would wrap for a long number.
std::string Digits(int value, int width) {
  std::string s = std::to_string(value);
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

// Nothing is escaped, which is what lets inner be further elements made by nested calls; plain
// text must come in as valid XML.
std::string El(const std::string& name, const std::string& inner) { return "<" + name + ">" + inner + "</" + name + ">"; }

std::string Compiler() {
  return El("СоставительПачки", El("НаименованиеКраткое", "ООО ВЕКТОР") + El("РегистрационныйНомер", kRegnum));
}

}  // namespace

std::string PackageFileName(int year, int mainPack, int subPack, const std::string& department,
                            const std::string& regnum) {
  // (2013, 1) gives "ZYK-700-Y-2013-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML". Only
  // the pack numbers are padded; the department and regnum go in as given, so the caller keeps
  // their width.
  return "ZYK-700-Y-" + std::to_string(year) + "-ORG-" + regnum + "-DCK-" + Digits(mainPack, 5) + "-DPT-" +
         department + "-DCK-" + Digits(subPack, 5) + ".XML";
}

namespace pack {

const char* const kCalc2010 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
const char* const kCalc2012 =
    "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА";
const char* const kCalc2013 =
    "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА";
const char* const kCalc2014 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014";
const char* const kCalc2015 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015";

std::string Calculation(const char* root) {
  return El(root, El("РегистрационныйНомерЗЮК", kRegnum) + El("НаименованиеОрганизации", "ООО ВЕКТОР"));
}

std::string Szv61(const std::string& formKind) {
  // The inventory part is the same for both kinds of pack; ВидФормы in the single record is what
  // tells them apart.
  return El("ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ", Compiler()) +
         El("СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", El("ВидФормы", formKind));
}

std::string Szv63(const std::string& dataType) {
  // The data type sits in the inventory, not in the record, so a corrective pack differs from an
  // ordinary one there alone.
  return El("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ", Compiler() + El("ТипСведений", dataType)) +
         El("СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ", El("НомерВпачке", "2"));
}

std::string Szv64() {
  return El("ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ_И_ПО_СТРАХОВЫМ_ВЗНОСАМ", Compiler()) +
         El("СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", El("НомерВпачке", "2"));
}

std::string Inventory() { return El("ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", El("НомерВпачке", "1")); }

std::string Section6() { return El("СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6", Compiler()); }

std::string Dsv3() {
  return El("ВХОДЯЩАЯ_ОПИСЬ_РЕЕСТРА",
            El("НомерВпачке", "1") + Compiler() + El("НомерПачки", El("Основной", "00001"))) +
         El("РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ", El("НомерВпачке", "2"));
}

}  // namespace pack

std::string ReportFile(const std::string& name, const std::string& packContent) {
  // The conversion covers the whole document at once, so that the bytes agree with the encoding
  // its declaration names.
  return text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n" + El("ИмяФайла", name) +
                        "\r\n" + El("ПачкаВходящихДокументов", packContent) + "\r\n</ФайлЗЮК>\r\n");
}

int Protocol::Count(const std::string& text) const {
  int n = 0;
  // rfind from position 0 can match only at the start, which makes it a prefix test; an empty text
  // counts every finding.
  for (const Finding& f : findings) n += f.text.rfind(text, 0) == 0 ? 1 : 0;
  return n;
}

std::string Protocol::Dump() const {
  std::string s = "files: " + fileNames + "\n";
  for (const Finding& f : findings) s += "  " + f.section + " " + f.level + " [" + f.file + "] " + f.text + "\n";
  return s;
}

Protocol ReadProtocol(const std::string& xmlText) {
  xml::Document d;
  // Throws with the protocol's text, so that a broken protocol fails the test at once instead of
  // giving empty lists.
  if (!d.LoadXml(xmlText)) throw std::runtime_error("protocol does not parse: " + xmlText);
  Protocol p;
  p.fileNames = d.SelectSingleNode("//Результат/ИмяФайла").Text();
  p.folder = d.SelectSingleNode("//Результат/Директория").Text();
  for (const xml::Node& n : d.SelectNodes("//Результат/Документ"))
    p.docs.emplace_back(n.SelectSingleNode("ТипДокумента").Text(), n.SelectSingleNode("КоличествоДокументовВпачке").Text());
  // The values follow the field order of Finding: section, level, code, text, file. A new field
  // must be added in both places at the same position.
  for (const xml::Node& n : d.SelectNodes("//Протокол/Ошибка"))
    p.findings.push_back({n.SelectSingleNode("Раздел").Text(), n.SelectSingleNode("Тип").Text(),
                          n.SelectSingleNode("Код").Text(), n.SelectSingleNode("Текст").Text(),
                          n.SelectSingleNode("Файл").Text()});
  return p;
}

// tmp_ is declared before folder_, so its path exists when this initialiser uses it.
PackageFolder::PackageFolder(const std::string& subFolder) : folder_(tmp_.Path() + "/" + subFolder + "/") {
  std::filesystem::create_directories(folder_);
}

std::string PackageFolder::Add(const std::string& name, const std::string& packContent, const std::string& fileName) {
  // An empty fileName means that the name on disk and the one in ИмяФайла agree; giving both makes
  // a file whose content names another.
  return Write(fileName.empty() ? name : fileName, ReportFile(name, packContent));
}

std::string PackageFolder::Write(const std::string& fileName, const std::string& bytes) {
  const std::string path = folder_ + fileName;
  WriteFile(path, bytes);
  return path;
}

void PackageFolder::WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes as given, CR LF included.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace rovlak::test
