#include "engine/filecheck/TextRules.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

constexpr std::string_view kPlaceName = "ГеографическоеНазвание";

// The permitted set follows windows-1251: below U+00C0 only printable ASCII and U+00A8, U+00B8
// (where that code page keeps Ё and ё). A refused character is thus one byte (control, DEL) or a
// C2 lead byte with its continuation (U+0080..U+00BF), and no decoding is needed.
// Returns the length in bytes of the refused character at s[i], 0 when it is permitted.
std::size_t RefusedAt(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x20 || b == 0x7F) return 1;
  if (b == 0xC2 && i + 1 < s.size()) {
    const auto c = static_cast<unsigned char>(s[i + 1]);
    if (c >= 0x80 && c <= 0xBF && c != 0xA8 && c != 0xB8) return 2;
  }
  return 0;
}

// Byte loops rather than find_first_of and find_first_not_of, which look each byte up in the set
// with a call of their own: every text of the report passes here.
bool IsBlankText(std::string_view s) {
  for (const char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

bool HasMarkupCharacter(std::string_view s) {
  for (const char c : s)
    if (c == '&' || c == '<' || c == '>') return true;
  return false;
}

// The bytes that the one pass of TextElement::Check acts on: the control characters and DEL, the
// lead byte C2 of U+0080..U+00BF, "&", the blank and "-". Every other byte is passed over.
constexpr auto kMarked = [] {
  std::array<bool, 256> marked{};
  for (int b = 0; b < 0x20; ++b) marked[b] = true;
  for (const int b : {0x7F, 0xC2, int{'&'}, int{' '}, int{'-'}}) marked[b] = true;
  return marked;
}();

bool IsAllZeroNumber(std::string_view trimmed) {
  return trimmed.empty() || trimmed == "000-000-000 00" || trimmed == "000-000-000-00";
}

// Where a text element's start tag ends on its line, as the report holds it. The document these rules
// read holds each "&" of the report written as "&amp;" (ReportText.h): its texts read as the report
// holds them, but its parser counted four columns more for each "&" before a start tag on its line.
// `line` and `ampersands` count those of the texts met so far.
struct LineAmpersands {
  int line = 0;
  int ampersands = 0;
};

// One element whose first child is character data. raw is that data as the report holds it, text
// the same escaped as serialised; ampersandsBefore, the "&" on the line of its start tag before it.
class TextElement {
 public:
  TextElement(CheckContext& ctx, std::string_view Title, std::string_view FileName, const xml::Node& node,
              std::string_view name, std::string_view raw, std::string_view text, int ampersandsBefore)
      : ctx_(ctx), title_(Title), file_(FileName), node_(node), name_(name), raw_(raw), text_(text),
        ampersandsBefore_(ampersandsBefore) {}

  // The line that the next start tag may share with this text's end, and its "&" so far.
  void Advance(LineAmpersands& seen) const {
    const int line = node_.Line();
    if (seen.line != line) seen = {line, 0};
    // A text without markup characters (the most) has no "&": its line ends alone are looked for.
    if (raw_.data() == text_.data()) {
      const char* const end = raw_.data() + raw_.size();
      for (const char* at = raw_.data(); at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (at == nullptr) break;
        seen = {seen.line + 1, 0};
      }
      return;
    }
    for (const char c : raw_) {
      if (c == '\n') seen = {seen.line + 1, 0};
      else if (c == '&') ++seen.ampersands;
    }
  }

  void Check() {
    // One pass over the text for the refused characters (filed as met) and for what the rules
    // below look for.
    bool doubleSpace = false, spaceNextToDash = false, ampersand = false;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      const char c = text_[i];
      if (!kMarked[static_cast<unsigned char>(c)]) continue;
      if (const std::size_t n = RefusedAt(text_, i)) {
        File("Недопустимый символ: " + std::string(text_.substr(i, n)) + ". ", i);
        i += n - 1;
        continue;
      }
      if (c == '&') ampersand = true;
      if (i + 1 < text_.size()) {
        const char next = text_[i + 1];
        if (c == ' ' && next == ' ') doubleSpace = true;
        if ((c == '-' && next == ' ') || (c == ' ' && next == '-')) spaceNextToDash = true;
      }
    }
    if (name_ == "СтраховойНомер") CheckInsuranceNumber();
    if (name_ == "Основной") ctx_.PackNumberMain = text_;
    else if (name_ == "ПоПодразделению") ctx_.PackNumberSubdivision = text_;
    if ((name_ == "НаименованиеОрганизации" || name_ == "НаименованиеКраткое") &&
        (text_.starts_with('-') || text_.ends_with('-')))
      File("Символьные элементы не могут начинаться и оканчиваться на знаком \"-\"");
    if (name_ != kPlaceName) {
      if (text_.starts_with(' ')) File("Лидирующие пробелы в символьных элементах не допускаются ");
      if (doubleSpace)
        File("Наличие двух и более пробелов подряд внутри символьных элементов не допускается (только один) ");
      if (spaceNextToDash)
        File(" Если в символьном элементе использован символ «-», то рядом с этим символом пробелы недопустимы ");
      if (!text::IsUpperCase(text_)) File("Все символьные элементы должны вводиться заглавными буквами");
    }
    if (ampersand) File("Не допускается указание в строках HTML мнемоник таких как &quot;, &amp; и.т.д.");
  }

 private:
  void CheckInsuranceNumber() {
    if (IsAllZeroNumber(text::Trim(text_))) return;
    const auto length = static_cast<std::ptrdiff_t>(text::Length(text_));
    const std::int32_t written = fmt::StrToIntDef(text::Copy(text_, length - 1, 2), 0);
    const std::int32_t expected = InsuranceNumberCheck(text::Copy(text_, 1, length - 3));
    if (expected != written)
      File("Неправильная контрольная сумма в элементе страховой номер, ожидается: " + std::to_string(expected));
  }

  // A finding about the element; one about the character at text_[at] names its line and column.
  void File(const std::string& message, std::size_t at = std::string_view::npos) {
    // The document is the report with every "&" written as "&amp;": undone, the element reads as
    // the report holds it.
    if (xml_.empty()) xml_ = text::ReplaceAll(node_.Xml(), "&amp;", "&");
    int line = 0, column = 0;
    if (at != std::string_view::npos) PlaceOf(at, line, column);
    AddError(ctx_, line, column, title_, file_, "STRUC", "Ошибка 30", message, xml_, "30");
  }

  // Where text_[at] stands in the report, counted in characters as the parser counts them: the text
  // begins just past the element's start tag, and reads as the report holds it (raw_; text_ has
  // "&amp;" for its "&", "&gt;" for its ">"). Unknown (0) for a tree not parsed from a source.
  void PlaceOf(std::size_t at, int& line, int& column) const {
    line = node_.Line();
    column = node_.Column() - 4 * ampersandsBefore_;
    if (line <= 0 || column <= 0) {
      line = column = 0;
      return;
    }
    std::size_t escaped = 0;
    for (std::size_t i = 0; i < raw_.size() && escaped < at; ++i) {
      const char c = raw_[i];
      escaped += c == '&' ? 5 : c == '<' || c == '>' ? 4 : 1;
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column;
      }
    }
  }

  CheckContext& ctx_;
  std::string_view title_, file_;
  const xml::Node& node_;
  std::string_view name_, raw_, text_;
  int ampersandsBefore_;
  std::string xml_;  // serialised on the first finding only: clean elements cost no serialisation
};

}  // namespace

// An element counts as a text element when its first child, white-space-only text disregarded,
// is character data; only that first run is checked. An element whose first child is markup
// (an element, a comment, a CDATA section, a processing instruction) is walked into instead, and
// its character data is not looked at. The root itself, attributes and CDATA content never are.
void CheckTextElements(CheckContext& ctx, std::string_view Title, std::string_view FileName, xml::Document& Doc) {
  const xml::Node root = Doc.Root();
  if (!root) throw std::runtime_error("the report has no root element");
  // Depth first in document order, without recursion: reports nest deeply enough to matter. Each
  // level keeps the next sibling to visit.
  std::vector<xml::Node> stack{root.FirstChild()};
  LineAmpersands seen;
  while (!stack.empty()) {
    xml::Node& cursor = stack.back();
    if (!cursor) {
      stack.pop_back();
      continue;
    }
    const xml::Node element = cursor;
    cursor = cursor.NextSibling();
    if (element.Kind() != xml::NodeKind::Element) continue;
    std::string_view firstText;
    bool markupFirst = false;
    for (xml::Node child = element.FirstChild(); child; child = child.NextSibling()) {
      if (child.Kind() != xml::NodeKind::Text) {
        markupFirst = true;
        break;
      }
      firstText = child.TextContent();
      if (!IsBlankText(firstText)) break;
      firstText = {};
    }
    if (markupFirst) {
      stack.push_back(element.FirstChild());
    } else if (!firstText.empty()) {
      // Names and texts are read in place; only a prefixed name or a text with markup characters
      // is made anew.
      const std::string prefixed = element.Prefix().empty() ? std::string() : element.Name();
      const std::string_view name = prefixed.empty() ? element.LocalName() : std::string_view(prefixed);
      const bool plain = !HasMarkupCharacter(firstText);
      const std::string escaped = plain ? std::string() : xml::EscapeText(std::string(firstText));
      const int line = element.Line();
      TextElement text(ctx, Title, FileName, element, name, firstText, plain ? firstText : std::string_view(escaped),
                       line == seen.line ? seen.ampersands : 0);
      text.Check();
      text.Advance(seen);
    }
  }
}

std::int32_t InsuranceNumberCheck(std::string_view Number) {
  const std::u16string digits =
      text::ToUtf16(text::ReplaceAll(text::ReplaceAll(Number, "-", ""), " ", ""));
  // Weights grow with the length of the text, so the sum is kept modulo 101 as it grows.
  std::int64_t sum = 0, weight = 1;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, weight = (weight + 1) % 101) {
    if (*it >= u'0' && *it <= u'9') sum = (sum + (*it - u'0') * weight) % 101;
  }
  return sum == 100 ? 0 : static_cast<std::int32_t>(sum);
}

}  // namespace rovlak
