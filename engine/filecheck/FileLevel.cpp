#include "engine/filecheck/FileLevel.h"

#include <new>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/core/ReportText.h"
#include "engine/filecheck/TextRules.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

// Positions of the two pack numbers in the fund's file-name mask.
constexpr std::ptrdiff_t kMainPackPos = 39;
constexpr std::ptrdiff_t kSubdivisionPackPos = 60;
constexpr std::ptrdiff_t kPackLength = 5;

void CheckPackNumber(CheckContext& ctx, std::string_view Title, std::string_view FileName, const std::string& name,
                     std::ptrdiff_t pos, const std::string& inReport, std::string_view textBefore,
                     std::string_view textMiddle, const std::string& nameInReport) {
  const std::string inName = text::Copy(name, pos, kPackLength);
  if (fmt::StrToIntDef(inName, 0) == fmt::StrToIntDef(inReport, 0) || inReport == "00000") return;
  // A name too short to hold the number (a renamed report) would leave the parentheses empty: they
  // say so and give the name the report expects.
  const std::string shown = !inName.empty()        ? inName
                            : nameInReport.empty() ? std::string("номера нет")
                                                   : "номера нет; имя файла по отчету: " + nameInReport;
  AddError(ctx, 0, 0, Title, FileName, "STRUC", "Ошибка 30",
           std::string(textBefore) + inReport + std::string(textMiddle) + shown + ")", "", "30");
}

// A report in another encoding than the fund's would be read by the rules as windows-1251 all the
// same: whatever they found would come from that reading, so the encoding alone is said.
void FileInAnotherEncoding(CheckContext& ctx, std::string_view FileName, std::string_view encoding) {
  AddError(ctx, 0, 0, "", FileName, "STRUC", "Ошибка",
           "Невозможно проверить файл: он сохранен в кодировке " + std::string(encoding) +
               ", а отчеты в ЗЮК представляются в кодировке windows-1251. Сохраните отчет в кодировке "
               "windows-1251 и проверьте его снова",
           "", "30");
}

}  // namespace

void CheckFileLevel(CheckContext& ctx, std::string_view Title, std::string_view FileName, xml::Document& textDoc,
                    std::string_view foreignEncoding) {
  ctx.PackNumberMain = "00000";
  ctx.PackNumberSubdivision = "00000";
  if (!foreignEncoding.empty()) return FileInAnotherEncoding(ctx, FileName, foreignEncoding);
  try {
    CheckTextElements(ctx, Title, FileName, textDoc);
    const std::string name = BareFileName(FileName);
    const std::string nameInReport = textDoc.Root().SelectSingleNode("//ФайлЗЮК/ИмяФайла").Text();
    if (text::UpperCase(nameInReport) != text::UpperCase(name))
      AddError(ctx, 0, 0, "", FileName, "STRUC", "Ошибка",
               "Имя файла не совпадает с элементом \"<ИмяФайла>\" в отчете", "", "30");
    CheckPackNumber(ctx, Title, FileName, name, kMainPackPos, ctx.PackNumberMain, "Значение тега <НомерПачки><Основной> (",
                    ") должно быть равно основному номеру пачки в имени файла (", nameInReport);
    CheckPackNumber(ctx, Title, FileName, name, kSubdivisionPackPos, ctx.PackNumberSubdivision,
                    "Значение тега <НомерПачки><ПоПодразделению>(",
                    ") должно быть равно номеру пачки по подразделению в имени файла (", nameInReport);
  } catch (const xml::FileChanged&) {
    throw;  // not the file's fault: what it holds now was not parsed
  } catch (const std::bad_alloc&) {
    throw;  // nor is memory that ran short: the check ends with its own finding
  } catch (...) {
    AddError(ctx, 0, 0, "", FileName, "STRUC", "Ошибка",
             "Невозможно проверить файл, проверьте целостность файла и соответствие кодировки указанной в "
             "заголовке содержимому файла",
             "", "30");
  }
}

void CheckFileLevel(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& file) {
  const std::string foreign = ForeignEncoding(file.Doc());
  if (!foreign.empty()) {
    ctx.PackNumberMain = "00000";
    ctx.PackNumberSubdivision = "00000";
    return FileInAnotherEncoding(ctx, FileName, foreign);
  }
  CheckFileLevel(ctx, Title, FileName, file.TextDoc());
}

}  // namespace rovlak
