// The address check: one address block of a report against the unstructured-address rule and,
// for a Russian address, against the address classifier of the reference database.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Node;
}

// The document type recorded for the voluntary-contributions application: the one type whose
// addresses may be unstructured.
inline constexpr std::string_view kDsv1DocType =
    "ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ";

// Files the faults of a Russian address as one record of group "KLADR" (levels LVL1..LVL7 and
// IDX), an unstructured address outside the voluntary-contributions application as a finding
// of group "СЗВ". A classifier lookup that fails ends the lookups: the faults found until then
// are filed, the failure goes to the error log, and a level-40 finding of group "STRUC" says
// that the address was not checked to the end; a database lost under it is said once for the call
// (AddDatabaseLost), and no later address is looked up. Always returns empty text.
std::string CheckAddress(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                         const xml::Node& AddressNode, std::int32_t DocNumber);

}  // namespace rovlak
