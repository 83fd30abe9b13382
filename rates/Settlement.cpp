/*
 * Reads the settlement rows of section 1 into ReportValues[line][column] for the formats of 2010
 * to 2015. Constant tables describe each format: the element names of its columns, the path
 * prefix, and the lines with their row paths and sign rule. ReadSection goes through the lines and
 * joins prefix and row path; ReadRow looks up each column with FindFigure, stores the figure and
 * files a finding for a negative one where the line forbids it. The public functions only choose
 * the tables, so a change of layout belongs in the data.
 */
#include "rates/Settlement.h"

#include <span>
#include <string>

#include "collection/MultiArray.h"
#include "engine/core/Context.h"
#include "platform/xml/xml.h"
#include "rates/RowCommon.h"

namespace rovlak {
namespace {

// Element names of columns 3, 4, ... of one format year.
using Columns = std::span<const char* const>;

// The position of a name sets its column number: the first is column 3, so the fourth,
// СтраховыеВзносыТФОМС, is column 6. A name inserted in the middle would renumber the ones after
// it.
constexpr const char* kColumns2010[] = {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыФФОМС",
                                        "СтраховыеВзносыТФОМС"};
// СтраховыеВзносыОМС takes column 5, which holds СтраховыеВзносыФФОМС in 2010, and column 6 is not
// written.
constexpr const char* kColumns2012[] = {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыОМС"};
// The two ДопТар names come before СтраховыеВзносыОМС and so move it from column 5 to column 7.
constexpr const char* kColumns2013[] = {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "ОПСстраховаяЧастьПоДопТар1",
                                        "ОПСстраховаяЧастьПоДопТар2", "СтраховыеВзносыОМС"};
// Also the columns of 2015.
constexpr const char* kColumns2014[] = {"СтраховыеВзносыОПС",  "ОПСстраховаяЧасть",     "ОПСнакопительнаяЧасть",
                                        "ВзносыПоДопТарифу1", "ВзносыПоДопТарифу2_18", "СтраховыеВзносыОМС"};

struct SettlementLine {
  // Used as it stands for the key in ReportValues and in the finding's text; AddRowFinding also
  // turns it into a whole number.
  const char* code;
  const char* rowPath;  // after the year's prefix
  // When false, a figure below zero files a finding but is stored all the same.
  bool allowNegative;
};

// Holds views of the constant arrays, not copies, so those arrays must have static storage.
struct SettlementFormat {
  Columns columns;
  // Must end in "/", because ReadSection appends the row path without a separator.
  const char* prefix;  // "//" and the section-1 element: the first such row of the document
  std::span<const SettlementLine> lines;
};

// Every line here may be negative, so reading this format files no findings.
constexpr SettlementLine kLines2010[] = {
    {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода", true},
    {"110", "НачисленоСначалаРасчетногоПериода/ВсегоСначалаРасчетногоПериода", true},
    {"111", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца1", true},
    {"112", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца2", true},
    {"113", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца3", true},
    {"114", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяцаИтого", true},
    {"120", "ДоначисленоСначалаРасчетногоПериода", true},
    {"130", "ВсегоКуплате", true},
    {"140", "УплаченоСначалаРасчетногоПериода/ВсегоСначалаРасчетногоПериода", true},
    {"141", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца1", true},
    {"142", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца2", true},
    {"143", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца3", true},
    {"144", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяцаИтого", true},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода", true},
};

constexpr SettlementLine kLines2012[] = {
    {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода2012", true},
    {"110", "НачисленоСначалаРасчетногоПериода2012/ВсегоСначалаРасчетногоПериода2012", true},
    {"111", "НачисленоСначалаРасчетногоПериода2012/ПоследниеТриМесяца1с2012", true},
    {"112", "НачисленоСначалаРасчетногоПериода2012/ПоследниеТриМесяца2с2012", true},
    {"113", "НачисленоСначалаРасчетногоПериода2012/ПоследниеТриМесяца3с2012", true},
    {"114", "НачисленоСначалаРасчетногоПериода2012/ПоследниеТриМесяцаИтого2012", true},
    {"120", "ДоначисленоСначалаРасчетногоПериода2012", true},
    {"130", "ВсегоКуплате2012", true},
    {"140", "УплаченоСначалаРасчетногоПериода2012/ВсегоСначалаРасчетногоПериода2012", true},
    {"141", "УплаченоСначалаРасчетногоПериода2012/ПоследниеТриМесяца1с2012", true},
    {"142", "УплаченоСначалаРасчетногоПериода2012/ПоследниеТриМесяца2с2012", true},
    {"143", "УплаченоСначалаРасчетногоПериода2012/ПоследниеТриМесяца3с2012", true},
    {"144", "УплаченоСначалаРасчетногоПериода2012/ПоследниеТриМесяцаИтого2012", true},
    {"145", "ВтомЧислеЗаПредыдущиеРасчетныеПериоды2012", true},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода2012", true},
};

constexpr SettlementLine kLines2013[] = {
    {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода2013", true},
    {"110", "НачисленоСначалаРасчетногоПериода2013/ВсегоСначалаРасчетногоПериода2013", true},
    {"111", "НачисленоСначалаРасчетногоПериода2013/ПоследниеТриМесяца1с2013", true},
    {"112", "НачисленоСначалаРасчетногоПериода2013/ПоследниеТриМесяца2с2013", true},
    {"113", "НачисленоСначалаРасчетногоПериода2013/ПоследниеТриМесяца3с2013", true},
    {"114", "НачисленоСначалаРасчетногоПериода2013/ПоследниеТриМесяцаИтого2013", true},
    {"120", "ДоначисленоСначалаРасчетногоПериода2013/ВсегоСначалаРасчетногоПериода2013", true},
    {"121", "ДоначисленоСначалаРасчетногоПериода2013/СсуммПревышающихПредельнуюВеличинуБазы", false},
    {"130", "ВсегоКуплате2013", true},
    {"140", "УплаченоСначалаРасчетногоПериода2013/ВсегоСначалаРасчетногоПериода2013", true},
    {"141", "УплаченоСначалаРасчетногоПериода2013/ПоследниеТриМесяца1с2013", true},
    {"142", "УплаченоСначалаРасчетногоПериода2013/ПоследниеТриМесяца2с2013", true},
    {"143", "УплаченоСначалаРасчетногоПериода2013/ПоследниеТриМесяца3с2013", true},
    {"144", "УплаченоСначалаРасчетногоПериода2013/ПоследниеТриМесяцаИтого2013", true},
    {"145", "ВтомЧислеЗаПредыдущиеРасчетныеПериоды2013", true},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода2013", true},
};

constexpr SettlementLine kLines2014[] = {
    {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода2014", true},
    {"110", "НачисленоСначалаРасчетногоПериода2014/ВсегоСначалаРасчетногоПериода2014", false},
    {"111", "НачисленоСначалаРасчетногоПериода2014/ПоследниеТриМесяца1с2014", false},
    {"112", "НачисленоСначалаРасчетногоПериода2014/ПоследниеТриМесяца2с2014", false},
    {"113", "НачисленоСначалаРасчетногоПериода2014/ПоследниеТриМесяца3с2014", false},
    {"114", "НачисленоСначалаРасчетногоПериода2014/ПоследниеТриМесяцаИтого2014", false},
    {"120", "ДоначисленоСначалаРасчетногоПериода2014всего", true},
    {"121", "ДоначисленоСначалаРасчетногоПериода2014превышающие", true},
    {"130", "ВсегоКуплате2014", true},
    {"140", "УплаченоСначалаРасчетногоПериода2014/ВсегоСначалаРасчетногоПериода2014", true},
    {"141", "УплаченоСначалаРасчетногоПериода2014/ПоследниеТриМесяца1с2014", true},
    {"142", "УплаченоСначалаРасчетногоПериода2014/ПоследниеТриМесяца2с2014", true},
    {"143", "УплаченоСначалаРасчетногоПериода2014/ПоследниеТриМесяца3с2014", true},
    {"144", "УплаченоСначалаРасчетногоПериода2014/ПоследниеТриМесяцаИтого2014", true},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода2014", true},
};

// The section element keeps its 2014 name; the rows inside it have no year.
constexpr SettlementLine kLines2015[] = {
    {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода", true},
    {"110", "НачисленоСначалаРасчетногоПериода/ВсегоСначалаРасчетногоПериода", false},
    {"111", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца1", false},
    {"112", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца2", false},
    {"113", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца3", false},
    {"114", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяцаИтого", false},
    {"120", "ДоначисленоСначалаРасчетногоПериодаВсего", true},
    {"121", "ДоначисленоСначалаРасчетногоПериодаПревышающие", true},
    {"130", "ВсегоКуплате", true},
    {"140", "УплаченоСначалаРасчетногоПериода/ВсегоСначалаРасчетногоПериода", true},
    {"141", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца1", true},
    {"142", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца2", true},
    {"143", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца3", true},
    {"144", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяцаИтого", true},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода", true},
};

constexpr SettlementFormat kFormat2010{kColumns2010, "//РасчетПоНачисленнымИуплаченнымСтраховымВзносам/", kLines2010};
constexpr SettlementFormat kFormat2012{kColumns2012, "//Раздел1РасчетПоНачисленнымУплаченным/", kLines2012};
constexpr SettlementFormat kFormat2013{kColumns2013, "//Раздел1РасчетПоНачисленнымУплаченным/", kLines2013};
// With six columns, ОПСстраховаяЧасть moves from column 3 to column 4 and СтраховыеВзносыОМС to
// column 8, so the same column number stands for different figures in different years.
constexpr SettlementFormat kFormat2014{kColumns2014, "//Раздел1РасчетПоНачисленнымУплаченным2014/", kLines2014};
// Takes the prefix and columns of 2014, and only the row names differ. No row path is common to
// the two line tables, so a row of one year is not found through the table of the other.
constexpr SettlementFormat kFormat2015{kColumns2014, "//Раздел1РасчетПоНачисленнымУплаченным2014/", kLines2015};

// Shared by ReadSection, which passes a path from the document root, and by the single-row
// functions, which pass on the caller's path. The number of columns comes from the span alone, so
// a longer name list needs no change here.
void ReadRow(CheckContext& ctx, Columns columns, std::string_view Title, std::string_view FileName,
             std::string_view LineCode, const xml::Node& Section, std::string_view RowPath, bool AllowNegative) {
  MultiArrayPtr line = ctx.ReportValues->Items(LineCode);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int column = static_cast<int>(i) + 3;
    fmt::Amount figure;
    rates::FindFigure(Section, RowPath, columns[i], figure);  // 0 when absent
    // Stored before the sign check and also for an absent element, so after the call each column
    // of the format has a value, and a finding never holds a figure back.
    line->Items(std::to_string(column))->SetAsAmount(figure);
    if (figure.Sign() < 0 && !AllowNegative)
      rates::AddRowFinding(ctx, Title, FileName, LineCode, column, rates::NegativeValueText(LineCode, column));
  }
}

// Findings come out in table order, line by line and then column by column. All formats write
// under the same line and column keys, so reading a second format into the same context overwrites
// the cells they share. Only the first node of Section1 is used, and an empty list passes a null
// node on.
void ReadSection(CheckContext& ctx, const SettlementFormat& format, std::string_view Title,
                 std::string_view FileName, const std::vector<xml::Node>& Section1) {
  // The rows are addressed from the root, so the context only has to be a node of the document.
  const xml::Node section = Section1.empty() ? xml::Node() : Section1.front();
  for (const SettlementLine& line : format.lines) {
    const std::string rowPath = std::string(format.prefix) + line.rowPath;
    ReadRow(ctx, format.columns, Title, FileName, line.code, section, rowPath, line.allowNegative);
  }
}

}  // namespace

// RowPath is used as given, with no prefix added, so a relative path is searched under Section.
// The line table is not consulted: the caller's AllowNegative decides, even for a line code that
// the table holds.
void ReadSettlementRow2010(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative) {
  ReadRow(ctx, kColumns2010, Title, FileName, LineCode, Section, RowPath, AllowNegative);
}

// Writes columns 3 to 5 and leaves a column 6 already stored for the line untouched.
void ReadSettlementRow2012(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative) {
  ReadRow(ctx, kColumns2012, Title, FileName, LineCode, Section, RowPath, AllowNegative);
}

// Writes columns 3 to 7; a forbidden negative in ОПСстраховаяЧастьПоДопТар1, the third name, is
// reported for column 5.
void ReadSettlementRow2013(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative) {
  ReadRow(ctx, kColumns2013, Title, FileName, LineCode, Section, RowPath, AllowNegative);
}

// Writes columns 3 to 8. It suits a row of 2015 as well, since both formats use the same column
// names.
void ReadSettlementRow2014(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                           std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                           bool AllowNegative) {
  ReadRow(ctx, kColumns2014, Title, FileName, LineCode, Section, RowPath, AllowNegative);
}

// Writes 14 lines of 4 columns, 56 cells, however many of the elements the document has.
void ReadSettlementSection2010(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1) {
  ReadSection(ctx, kFormat2010, Title, FileName, Section1);
}

void ReadSettlementSection2012(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1) {
  ReadSection(ctx, kFormat2012, Title, FileName, Section1);
}

void ReadSettlementSection2013(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1) {
  ReadSection(ctx, kFormat2013, Title, FileName, Section1);
}

void ReadSettlementSection2014(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1) {
  ReadSection(ctx, kFormat2014, Title, FileName, Section1);
}

void ReadSettlementSection2015(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const std::vector<xml::Node>& Section1) {
  ReadSection(ctx, kFormat2015, Title, FileName, Section1);
}

}  // namespace rovlak
