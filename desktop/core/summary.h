// The quick summary of a report: its document type and count, or the error that makes it uncheckable.
#pragma once
#include <string>

namespace rovlak {

struct FileSummary {
  bool notCheckable = false;
  std::string errorText, errorElement;  // when not checkable; no line break at the end
  std::string docType, count;           // otherwise; "Неизвестно" when the protocol names none
};

// protocolText: the summary protocol the library returned (UTF-8). An empty or unreadable text
// holds no error, so it shows as unknown and the check itself will tell what is wrong.
FileSummary SummariseProtocol(const std::string& protocolText);

}  // namespace rovlak
