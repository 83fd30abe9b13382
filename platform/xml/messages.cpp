// Error codes and Russian reasons. Codes are negative 32-bit values in the style users of the
// checker know from its earlier platform; each situation has its own.
#include <cerrno>
#include <cstring>

#include "platform/os/os.h"
#include "platform/xml/internal.h"

namespace rovlak::xml::detail {

namespace {

// Turns libxml2's errors, errno values and the parse's own limits into records that hold a numeric
// code and a Russian sentence for the user. Parse and read failures go through Record, which joins
// code and text; validation errors go through MapValidationError, which takes its code from
// ValidationCode and builds the text from the error's node, its strings and pieces cut out of
// libxml2's English message. Nothing here keeps state between calls. The text matching depends on
// libxml2's wording, so a change in those phrases moves an error to a more general reason.
constexpr std::int32_t Code(std::uint32_t c) { return static_cast<std::int32_t>(c); }

// Reading the file.
constexpr std::uint32_t kFileNotFound = 0x80070002;
constexpr std::uint32_t kPathNotFound = 0x80070003;
constexpr std::uint32_t kAccessDenied = 0x80070005;
constexpr std::uint32_t kReadFailed = 0x80004005;
// Taken from the shared constant, not written again, so the record carries the same code that
// others compare with; Record casts it back to signed.
constexpr auto kOutOfMemory = static_cast<std::uint32_t>(kOutOfMemoryCode);

// Parsing.
constexpr std::uint32_t kSyntax = 0xC00CE501;
constexpr std::uint32_t kQuoteExpected = 0xC00CE502;
constexpr std::uint32_t kEqualsExpected = 0xC00CE503;
constexpr std::uint32_t kBadName = 0xC00CE504;
constexpr std::uint32_t kLtInAttribute = 0xC00CE506;
// Serves both a forbidden character in the text and bytes that could not be converted to
// characters, since the user is told the same in either case.
constexpr std::uint32_t kBadCharacter = 0xC00CE508;
constexpr std::uint32_t kTagEndExpected = 0xC00CE50A;
constexpr std::uint32_t kSemicolonExpected = 0xC00CE50B;
constexpr std::uint32_t kBadCharReference = 0xC00CE51A;
constexpr std::uint32_t kDuplicateAttribute = 0xC00CE552;
constexpr std::uint32_t kTopLevel = 0xC00CE555;
constexpr std::uint32_t kUnclosedTags = 0xC00CE557;
constexpr std::uint32_t kNoRoot = 0xC00CE558;
constexpr std::uint32_t kUnclosedComment = 0xC00CE55F;
constexpr std::uint32_t kUnclosedCData = 0xC00CE562;
constexpr std::uint32_t kUnclosedPi = 0xC00CE563;
constexpr std::uint32_t kBadDeclaration = 0xC00CE564;
constexpr std::uint32_t kTagMismatch = 0xC00CE56D;
constexpr std::uint32_t kEncoding = 0xC00CE56E;
constexpr std::uint32_t kDtdProhibited = 0xC00CE5A0;
constexpr std::uint32_t kUndeclaredEntity = 0xC00CE5A1;
constexpr std::uint32_t kUndeclaredPrefix = 0xC00CE5A2;
constexpr std::uint32_t kNamespace = 0xC00CE5A3;
constexpr std::uint32_t kValueTooLarge = 0xC00CE5A4;
constexpr std::uint32_t kTooDeep = 0xC00CE5A5;
constexpr std::uint32_t kTooManyAttributes = 0xC00CE5A6;
constexpr std::uint32_t kTooManyNamespaces = 0xC00CE5A7;

// Validation; the facet code is kFacetErrorCode.
constexpr std::uint32_t kMissingElement = 0xC00CE00D;
constexpr std::uint32_t kUndeclaredElement = 0xC00CE00E;
constexpr std::uint32_t kUnexpectedElement = 0xC00CE014;
constexpr std::uint32_t kContentNotAllowed = 0xC00CE015;
constexpr std::uint32_t kAttributeNotAllowed = 0xC00CE018;
constexpr std::uint32_t kAttributeMissing = 0xC00CE019;
constexpr std::uint32_t kFixedValue = 0xC00CE01A;
constexpr std::uint32_t kIdentity = 0xC00CE01B;
constexpr std::uint32_t kOtherValidation = 0xC00CE01F;

// Closes each reason made here, by Record, by the make lambda of MapValidationError and by
// GenericValidationError. Code that joins or compares reasons has to reckon with these two
// characters.
const char kEnd[] = "\r\n";

// The strings of an xmlError may be null, and building a std::string from null is undefined, so C
// strings from libxml2 pass through here and null reads as empty.
std::string Str(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// Sets the code and reason alone; the other fields keep their defaults until the caller fills
// them, as MapParseError does with the position.
ParseErrorRecord Record(std::uint32_t code, std::string reason) {
  ParseErrorRecord r;
  r.errorCode = Code(code);
  r.reason = std::move(reason) + kEnd;
  return r;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// libxml2 names the element and attribute before a colon: "Element 'a', attribute 'b': ...".
std::string MessageBody(const char* message) {
  // The message ends in a line feed, which would break the sentence it is put into. "Element 'a':
  // This element is not expected." followed by a line feed becomes "This element is not expected."
  std::string m = Str(message);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  // Only a message that starts with the element's name is cut, up to the first quote, colon and
  // blank. In "Element 'a', attribute 'b': text" the quote after a is followed by a comma, so the
  // cut falls after b and leaves "text".
  if (m.rfind("Element '", 0) == 0) {
    if (const auto at = m.find("': "); at != std::string::npos) m.erase(0, at + 3);
  }
  return m;
}

// The list libxml2 gives after "Expected is ( ... )".
std::string Expected(const char* message) {
  const std::string m = Str(message);
  // Finding the phrase first and the bracket after it also takes the form "Expected is one of ( a,
  // b )", which gives "a, b". A message without the phrase gives an empty string, and the caller
  // then leaves the hint out.
  auto at = m.find("Expected is ");
  if (at == std::string::npos) return {};
  at = m.find('(', at);
  // The last closing bracket is taken, so brackets inside the list stay part of it; one that
  // stands before the opening bracket is refused below, as the length would wrap round.
  const auto end = m.rfind(')');
  if (at == std::string::npos || end == std::string::npos || end <= at) return {};
  std::string list = m.substr(at + 1, end - at - 1);
  while (!list.empty() && list.front() == ' ') list.erase(0, 1);
  while (!list.empty() && list.back() == ' ') list.pop_back();
  return list;
}

// The last quoted piece of a message: the type in "... of the atomic type 'xs:int'."
std::string LastQuoted(const char* message) {
  const std::string m = Str(message);
  const auto close = m.rfind('\'');
  // A quote at position 0 has no partner before it, and close - 1 would wrap to the largest value,
  // so that the search would find the same quote again.
  if (close == std::string::npos || close == 0) return {};
  const auto open = m.rfind('\'', close - 1);
  if (open == std::string::npos) return {};
  // In "'abc' is not a valid value of the atomic type 'xs:int'." the last two quotes enclose
  // xs:int, which is returned without them.
  return m.substr(open + 1, close - open - 1);
}

// Gives the name as written in the report, prefix included, not the namespace's URI. It serves
// attribute nodes too, because libxml2 lays out the fields read here alike in both structures. The
// node must not be null.
std::string QualifiedName(const xmlNode* n) {
  std::string s;
  if (n->ns != nullptr && n->ns->prefix != nullptr) s = Str(reinterpret_cast<const char*>(n->ns->prefix)) + ":";
  return s + Str(reinterpret_cast<const char*>(n->name));
}

std::string Content(const xmlNode* n) {
  // libxml2 returns a new string with the text of the node and its descendants; it belongs to the
  // caller, so it is copied and then released with xmlFree.
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = Str(reinterpret_cast<const char*>(c));
  xmlFree(c);
  return s;
}

// "Element 'a', attribute 'b': ..." names the attribute while the error's node is the element.
std::string AttributeOf(const char* message) {
  const std::string m = Str(message);
  if (m.rfind("Element '", 0) != 0) return {};
  const auto colon = m.find("': ");
  const auto at = m.find("', attribute '");
  // The attribute must stand before the first "': ", which ends the heading; a match after it
  // belongs to the message's own text. In "Element 'a', attribute 'b': x" the mark is at 10 and
  // the heading ends at 25, so the name begins at 10 + 14 = 24 and is one character long: b.
  if (at == std::string::npos || colon == std::string::npos || at > colon) return {};
  const auto begin = at + std::string_view("', attribute '").size();
  const auto end = m.find("': ", begin);
  return end == std::string::npos ? std::string() : m.substr(begin, end - begin);
}

std::string AttributeValue(const xmlNode* element, const std::string& name) {
  // The value comes back as an allocated copy to be freed here; an attribute that is not found
  // gives null, which reads as empty.
  xmlChar* v = xmlGetProp(element, BAD_CAST name.c_str());
  std::string s = Str(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// The names are the schema language's own and go into the Russian reason untranslated. A null
// result also means "not a facet error" to IsFacetOrValueError and MapValidationError, so a case
// added here changes both the code and the reason of that error.
const char* FacetName(int code) {
  switch (code) {
    case XML_SCHEMAV_CVC_LENGTH_VALID: return "length";
    case XML_SCHEMAV_CVC_MINLENGTH_VALID: return "minLength";
    case XML_SCHEMAV_CVC_MAXLENGTH_VALID: return "maxLength";
    case XML_SCHEMAV_CVC_MININCLUSIVE_VALID: return "minInclusive";
    case XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID: return "maxInclusive";
    case XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID: return "minExclusive";
    case XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID: return "maxExclusive";
    case XML_SCHEMAV_CVC_TOTALDIGITS_VALID: return "totalDigits";
    case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID: return "fractionDigits";
    case XML_SCHEMAV_CVC_PATTERN_VALID: return "pattern";
    case XML_SCHEMAV_CVC_ENUMERATION_VALID: return "enumeration";
    default: return nullptr;
  }
}

}  // namespace

namespace {

// The parser's own limits (a text value over 10 MB, nesting over 256 levels) are no syntax error:
// the report is well-formed, only larger than the parser takes. libxml2 gives them no codes of
// their own, only these messages.
bool IsSizeLimit(const std::string& message) {
  // The phrases are looked for anywhere in the message. Keep the list in step with IsParserLimit,
  // which repeats it and adds the depth limit; here depth is missing because MapParseError tests
  // it first.
  for (const char* m : {"huge text node", "AttValue length too long", "Huge input lookup", "too long", "too big"}) {
    if (message.find(m) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool IsParserLimit(const xmlError& e) {
  // A string_view must not be built from null, and an error without a message cannot be recognised
  // as a limit anyway.
  if (e.message == nullptr) return false;
  const std::string_view message(e.message);
  // Plain pointers and a view over the message keep this free of allocation, so it can be asked
  // when memory may really have run out. A phrase missing here would leave a limit looking like a
  // true lack of memory.
  for (const char* m : {"Excessive depth in document", "huge text node", "AttValue length too long",
                        "Huge input lookup", "too long", "too big"})
    if (message.find(m) != std::string_view::npos) return true;
  return false;
}

// The limits are tested by message before the switch, because their codes are shared with other
// errors and would lead to a wrong reason. Whatever the switch does not know becomes a plain
// syntax error. The position is added last, since Record makes a fresh record in each branch.
ParseErrorRecord MapParseError(const xmlError& e) {
  const std::string s1 = Str(e.str1);
  const std::string s2 = Str(e.str2);
  const std::string message = Str(e.message);
  ParseErrorRecord r;
  if (message.find("Excessive depth in document") != std::string::npos) {
    r = Record(kTooDeep, "Превышена допустимая глубина вложенности элементов");
  } else if (IsSizeLimit(message)) {
    r = Record(kValueTooLarge, "Превышен допустимый размер текстового значения");
  } else switch (e.code) {
    case XML_ERR_DOCUMENT_EMPTY:
    case XML_ERR_DOCUMENT_START:
      r = Record(kNoRoot, "Документ XML должен иметь элемент верхнего уровня.");
      break;
    // Raised by content after the root element has ended, such as the second element in <a/><b/>.
    case XML_ERR_DOCUMENT_END:
      r = Record(kTopLevel, "Недопустимо на верхнем уровне документа.");
      break;
    case XML_ERR_TAG_NAME_MISMATCH:
      // libxml2 passes the open element's name first and the closing tag's second, while the
      // sentence names them the other way round: <a></b> reads as closing 'b' against opening 'a'.
      r = Record(kTagMismatch, "Конечный тег " + Quoted(s2) + " не соответствует начальному тегу " + Quoted(s1) + ".");
      break;
    case XML_ERR_TAG_NOT_FINISHED:
      r = Record(kUnclosedTags, "Следующие теги не были закрыты: " + s1 + ".");
      break;
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF:
      r = Record(kBadCharReference, "Недопустимое значение символа Юникода.");
      break;
    case XML_ERR_INVALID_CHAR:
      // libxml2 uses this one code for a forbidden character in the text and for a reference to
      // one, such as &#1;. Only the function name at the start of the message tells the reference,
      // which gets the same reason as a malformed reference.
      if (Str(e.message).rfind("xmlParseCharRef", 0) == 0) {
        r = Record(kBadCharReference, "Недопустимое значение символа Юникода.");
      } else {
        r = Record(kBadCharacter, "В текстовом содержимом обнаружен недопустимый символ.");
      }
      break;
    case XML_ERR_INVALID_ENCODING:
    case XML_I18N_CONV_FAILED:
      r = Record(kBadCharacter, "В текстовом содержимом обнаружен недопустимый символ.");
      break;
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_ENCODING_NAME:
    case XML_I18N_NO_HANDLER:
      r = Record(kEncoding, "Переключение с текущей кодировки на указанную кодировку не поддерживается.");
      break;
    // The same reference may be reported as an error or as a warning; both get one reason.
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
      r = Record(kUndeclaredEntity, "Ссылка на необъявленную сущность " + Quoted(s1) + ".");
      break;
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
      r = Record(kSemicolonExpected, "Ожидался символ точки с запятой.");
      break;
    case XML_ERR_NAME_REQUIRED:
    case XML_ERR_ENTITYREF_NO_NAME:
      r = Record(kBadName, "Имя начинается с недопустимого символа.");
      break;
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_NOT_FINISHED:
    case XML_ERR_STRING_NOT_CLOSED:
      r = Record(kQuoteExpected, "Ожидалась кавычка (\") или апостроф (').");
      break;
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_EQUAL_REQUIRED:
      r = Record(kEqualsExpected, "Отсутствует знак равенства между атрибутом и его значением.");
      break;
    case XML_ERR_LT_IN_ATTRIBUTE:
      r = Record(kLtInAttribute, "Символ '<' не может использоваться в значении атрибута.");
      break;
    // The first code is for a name written twice, the second for two prefixes bound to one
    // namespace with the same local name.
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_ATTRIBUTE_REDEFINED:
      r = Record(kDuplicateAttribute, "Повторяющийся атрибут " + Quoted(s1) + ".");
      break;
    case XML_ERR_GT_REQUIRED:
    case XML_ERR_LTSLASH_REQUIRED:
      r = Record(kTagEndExpected, "Ожидался конец тега.");
      break;
    case XML_ERR_COMMENT_NOT_FINISHED:
      r = Record(kUnclosedComment, "Комментарий не закрыт.");
      break;
    case XML_ERR_CDATA_NOT_FINISHED:
      r = Record(kUnclosedCData, "Раздел CDATA не закрыт.");
      break;
    case XML_ERR_PI_NOT_STARTED:
    case XML_ERR_PI_NOT_FINISHED:
      r = Record(kUnclosedPi, "Инструкция обработки не закрыта.");
      break;
    case XML_ERR_XMLDECL_NOT_STARTED:
    case XML_ERR_XMLDECL_NOT_FINISHED:
    // This also covers an XML declaration that is not at the very start of the document, for
    // example after a blank line, which libxml2 reports as a reserved name.
    case XML_ERR_RESERVED_XML_NAME:
    case XML_ERR_VERSION_MISSING:
    case XML_ERR_UNKNOWN_VERSION:
      r = Record(kBadDeclaration, "Недопустимое объявление XML.");
      break;
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
      r = Record(kUndeclaredPrefix, "Ссылка на необъявленный префикс пространства имен: " + Quoted(s1) + ".");
      break;
    case XML_NS_ERR_XML_NAMESPACE:
    case XML_NS_ERR_QNAME:
    case XML_NS_ERR_EMPTY:
    case XML_NS_ERR_COLON:
      r = Record(kNamespace, "Недопустимое имя или объявление пространства имен.");
      break;
    default:
      r = Record(kSyntax, "Неверный синтаксис документа XML.");
      break;
  }
  r.line = e.line;
  // For parser errors libxml2 keeps the column in int2. Line and column are still the parser's
  // count here; LineQuotes turns such a place into the one a reader sees.
  r.linepos = e.int2;
  return r;
}

// Takes errno values and the os layer's own values in one switch, so those must differ from the
// errno constants listed or the labels would collide.
ParseErrorRecord IoError(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return Record(kFileNotFound, "Не удается найти указанный файл.");
    case ENOTDIR: return Record(kPathNotFound, "Не удается найти указанный путь.");
    case EACCES:
    case EPERM: return Record(kAccessDenied, "Отказано в доступе.");
    // This and the next cases share the code of the general read failure; only the text tells the
    // user what stopped the reading.
    case os::kNotRegularFile:
      return Record(kReadFailed, "Файл не может быть прочитан: это не обычный файл (устройство, канал или сокет).");
    case EFBIG: return Record(kReadFailed, "Файл не может быть прочитан: он больше 2 ГБ.");
    case os::kOutsideFolder:
      return Record(kReadFailed, "Файл не может быть прочитан: ссылка ведет за пределы папки отчета.");
    default: return Record(kReadFailed, "Не удается прочитать файл.");
  }
}

// To be called once a limit was hit: a value other than Attributes takes the namespace reason.
ParseErrorRecord TableLimitError(TableLimit limit, int most) {
  return limit == TableLimit::Attributes
             ? Record(kTooManyAttributes, "Превышено допустимое число атрибутов элемента: не более " + std::to_string(most))
             : Record(kTooManyNamespaces,
                      "Превышено допустимое число действующих пространств имен: не более " + std::to_string(most));
}

ParseErrorRecord DoctypeError() { return Record(kDtdProhibited, "Использование DTD запрещено."); }

ParseErrorRecord GenericParseError() { return Record(kSyntax, "Неверный синтаксис документа XML."); }

// Walks over a byte-order mark, blanks and zero bytes to the first real character and judges by
// that alone. A "<" gives no record, so the error the parser found can stand. An empty head of an
// empty file gives the "empty" reason, and a head of "PK" the "not an XML document" one.
std::optional<ParseErrorRecord> NoXmlError(std::string_view head, std::uint64_t size) {
  std::size_t at = 0;
  // The marks begin with different bytes, so at most one matches, and the walk starts behind it.
  for (std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
    if (head.starts_with(mark)) at = mark.size();
  // Blanks, and the zero bytes of UTF-16 and UTF-32 without a byte-order mark, before the first
  // character.
  bool zeros = false;
  for (; at < head.size(); ++at) {
    const char c = head[at];
    // Zero bytes are stepped over so that a UTF-16 "<" with its zero byte in front is still found.
    // They are remembered because a file of nothing but zeros is not empty: it gets the reason for
    // a wrong or damaged file.
    if (c == '\0') zeros = true;
    else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
  }
  // If the kept bytes are all blanks but the file is longer, its first character is unknown and no
  // judgement is made.
  if (at == head.size() && head.size() < size) return std::nullopt;  // more follows than was kept
  if (at < head.size() && head[at] == '<') return std::nullopt;
  ParseErrorRecord r = Record(kNoRoot, at == head.size() && !zeros
                                           ? "Файл пустой: отчета в нем нет."
                                           : "Файл не является документом XML: возможно, выбран не тот файл или он поврежден.");
  // The code is the one MapParseError gives for a missing root element, so this flag is what tells
  // the two apart.
  r.notXml = true;
  return r;
}

ParseErrorRecord MemoryShortError(std::uint64_t needed, const os::MemoryRoom& room) {
  return Record(kOutOfMemory, os::OutOfMemoryMessage(needed, room));
}

MappedValidation GenericValidationError() {
  // For a failure with no libxml2 error to map: neither element nor attribute is named, and the
  // line end is added by hand because Record makes only parse records.
  return MappedValidation{Code(kOtherValidation), std::string("Документ не соответствует схеме.") + kEnd, {}};
}

// The three codes are for a value that fits no atomic, list or union type respectively.
bool IsValueError(int code) {
  return code == XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1 || code == XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_2 ||
         code == XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_3;
}

bool IsFacetOrValueError(int code) {
  // XML_SCHEMAV_CVC_FACET_VALID is named apart because it tells that some facet failed without
  // telling which, so FacetName has no name for it.
  return FacetName(code) != nullptr || IsValueError(code) || code == XML_SCHEMAV_CVC_FACET_VALID;
}

// Facet and value errors are taken first and share one code. The message is searched in place and
// no string is built, so this is cheaper than MapValidationError for a caller that needs only the
// code.
std::int32_t ValidationCode(const xmlError& e) {
  if (IsFacetOrValueError(e.code)) return kFacetErrorCode;
  switch (e.code) {
    case XML_SCHEMAV_ELEMENT_CONTENT: {
      // One libxml2 code covers both too few children and a child out of place, and only the
      // message tells them apart. MapValidationError tests the same phrase for its reason, so the
      // two must change together or code and text would disagree.
      const bool missing = e.message != nullptr && std::strstr(e.message, "Missing child element") != nullptr;
      return Code(missing ? kMissingElement : kUnexpectedElement);
    }
    case XML_SCHEMAV_CVC_ELT_1:
    case XML_SCHEMAV_NOROOT:
    case XML_SCHEMAV_UNDECLAREDELEM:
    case XML_SCHEMAV_DOCUMENT_ELEMENT_MISSING:
      return Code(kUndeclaredElement);
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_2:
      return Code(kAttributeNotAllowed);
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_4:
      return Code(kAttributeMissing);
    case XML_SCHEMAV_CVC_TYPE_3_1_2:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_3:
    case XML_SCHEMAV_CVC_TYPE_3_1_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_2:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_4:
      return Code(kContentNotAllowed);
    case XML_SCHEMAV_CVC_ELT_5_2_2_1:
    case XML_SCHEMAV_CVC_ELT_5_2_2_2_1:
    case XML_SCHEMAV_CVC_ELT_5_2_2_2_2:
    case XML_SCHEMAV_CVC_AU:
      return Code(kFixedValue);
    case XML_SCHEMAV_CVC_IDC:
      return Code(kIdentity);
    default:
      return Code(kOtherValidation);
  }
}

MappedValidation MapValidationError(const xmlError& e) {
  const auto* node = static_cast<const xmlNode*>(e.node);
  const xmlNode* element = node;
  std::string attribute;
  // The error's node may be the attribute itself, whose parent is then the element to name;
  // otherwise the node is taken as the element and the attribute, if there is one, is read out of
  // the message. A null node leaves the element's name empty.
  if (node != nullptr && node->type == XML_ATTRIBUTE_NODE) {
    attribute = QualifiedName(node);
    element = node->parent;
  } else {
    attribute = AttributeOf(e.message);
  }
  const std::string elementName = element != nullptr ? QualifiedName(element) : std::string();
  const std::string where = attribute.empty() ? "Элемент " + Quoted(elementName)
                                              : "Элемент " + Quoted(elementName) + ", атрибут " + Quoted(attribute);
  const std::string s1 = Str(e.str1);
  const std::string s2 = Str(e.str2);

  const std::int32_t code = ValidationCode(e);
  // Puts the code, the line end and the attribute on each reason, so the branches below supply
  // only the sentence. The attribute is captured by reference and copied into the result.
  auto make = [&attribute, code](std::string reason) {
    return MappedValidation{code, std::move(reason) + kEnd, attribute};
  };

  if (const char* facet = FacetName(e.code)) {
    // For the length facets libxml2 passes the length, not the value.
    const bool lengthFacet = e.code == XML_SCHEMAV_CVC_LENGTH_VALID || e.code == XML_SCHEMAV_CVC_MINLENGTH_VALID ||
                             e.code == XML_SCHEMAV_CVC_MAXLENGTH_VALID;
    std::string value = s1;
    // With minLength 3 and the text "ab", libxml2 passes "2" and "3"; the value is read from the
    // tree so that the reason shows 'ab' against '3'. Without an element the length itself stays
    // as the value.
    if (lengthFacet && element != nullptr) value = attribute.empty() ? Content(element) : AttributeValue(element, attribute);
    // For an enumeration libxml2 passes the whole list with each value already in quotes, so it
    // gets braces and no second pair of quotes.
    const std::string limit = e.code == XML_SCHEMAV_CVC_ENUMERATION_VALID ? "{" + s2 + "}" : Quoted(s2);
    return make(where + ": значение " + Quoted(value) + " нарушает ограничение " + facet + " для " + limit + ".");
  }
  if (IsValueError(e.code)) {
    // The type's name is not among the strings relied on here, so it is cut from the end of the
    // message.
    return make(where + ": значение " + Quoted(s1) + " недопустимо для типа данных " + Quoted(LastQuoted(e.message)) +
                ".");
  }
  if (e.code == XML_SCHEMAV_CVC_FACET_VALID) {
    return make(where + ": значение недопустимо для своего типа данных.");
  }

  const std::string message = Str(e.message);
  const std::string expected = Expected(e.message);
  // Begins with a blank because it follows a finished sentence, and is empty when the message
  // lists nothing, so it can be appended in any case.
  const std::string expecting = expected.empty() ? std::string() : " Ожидается: " + expected + ".";
  switch (e.code) {
    case XML_SCHEMAV_ELEMENT_CONTENT:
      // Here the element named is the parent whose content ended too soon; in the next branch it
      // is the misplaced child itself.
      if (message.find("Missing child element") != std::string::npos) {
        return make("Содержимое элемента " + Quoted(elementName) +
                    " неполное: отсутствуют обязательные дочерние элементы." + expecting);
      }
      if (message.find("not expected") != std::string::npos) {
        return make("Элемент " + Quoted(elementName) + " не ожидается в этом месте." + expecting);
      }
      return make("Содержимое элемента " + Quoted(elementName) + " не соответствует схеме." + expecting);
    case XML_SCHEMAV_CVC_ELT_1:
    case XML_SCHEMAV_NOROOT:
    case XML_SCHEMAV_UNDECLAREDELEM:
      return make("Элемент " + Quoted(elementName) + " не объявлен в схеме.");
    case XML_SCHEMAV_DOCUMENT_ELEMENT_MISSING:
      return make("В документе нет корневого элемента.");
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_3_2_2:
      // When neither the node nor the message's heading gave an attribute, the name comes from the
      // error's first string.
      return make("Атрибут " + Quoted(attribute.empty() ? s1 : attribute) + " не допускается в элементе " +
                  Quoted(elementName) + ".");
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_4:
      // A missing attribute has no node to point at, so its name is taken from the error's first
      // string and the error stands at the element.
      return make("В элементе " + Quoted(elementName) + " отсутствует обязательный атрибут " + Quoted(s1) + ".");
    case XML_SCHEMAV_CVC_TYPE_3_1_2:
      return make("Элемент " + Quoted(elementName) + " не может содержать дочерние элементы: его тип простой.");
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_1:
      return make("Элемент " + Quoted(elementName) + " должен быть пустым.");
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_3:
      return make("Элемент " + Quoted(elementName) +
                  " не может содержать текст: в нем допускаются только дочерние элементы.");
    case XML_SCHEMAV_CVC_TYPE_3_1_1:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_2:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_4:
      return make("Содержимое элемента " + Quoted(elementName) + " недопустимо.");
    case XML_SCHEMAV_CVC_ELT_5_2_2_1:
    case XML_SCHEMAV_CVC_ELT_5_2_2_2_1:
    case XML_SCHEMAV_CVC_ELT_5_2_2_2_2:
    case XML_SCHEMAV_CVC_AU:
      return make(where + ": значение не совпадает с фиксированным значением схемы.");
    case XML_SCHEMAV_CVC_IDC:
      // The rest of libxml2's message stays in English, as it holds details that no other field
      // read here gives. MessageBody drops its heading, because the sentence has already named the
      // element and attribute.
      return make(where + ": нарушено ограничение уникальности или ключа (" + MessageBody(e.message) + ").");
    default:
      // An error without a reason of its own still shows libxml2's text, so nothing is lost;
      // ValidationCode gives the general code for such errors.
      return make(where + ": нарушение схемы (" + MessageBody(e.message) + ").");
  }
}

}  // namespace rovlak::xml::detail
