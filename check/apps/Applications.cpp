/*
 * Checks the address blocks of one kind of application in a recognized report. The report's root
 * name selects a profile, which says where in each application the addresses lie, what to add to
 * the finding's title for each, and whether a missing address type is a finding. The applications
 * are then taken in document order: Russian addresses go on to CheckAddress, and a missing
 * required type is reported here through AddError.
 */
#include "check/apps/Applications.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "check/driver/Recognition.h"
#include "engine/address/Address.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

struct AddressBlock {
  const char* path;    // from the document element of one application
  const char* suffix;  // appended to the document title
};

// A profile with one block must put it first, since the loop over the blocks stops at the first
// null path. With two blocks there is no null entry and the array's size ends the loop.
struct ApplicationProfile {
  const char* root;
  std::array<AddressBlock, 2> blocks;  // a null path ends the list
  bool addressTypeRequired;            // a block without its address type is a finding
};

constexpr const char* kRegistrationSuffix = ",поле  \"АдресРегистрации\"";
constexpr const char* kActualSuffix = ",поле  \"АдресФактический\"";

constexpr ApplicationProfile kProfiles[] = {
    {"ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ",
     {{{"АдресМестаЖительства", ""}, {nullptr, nullptr}}},
     true},
    {"АНКЕТА_ЗЛ",
     {{{"АнкетныеДанные/АдресРегистрации", kRegistrationSuffix}, {"АнкетныеДанные/АдресФактический", kActualSuffix}}},
     false},
    {"ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ",
     {{{"ИзменившиесяДанные/АдресРегистрации", kRegistrationSuffix},
       {"ИзменившиесяДанные/АдресФактический", kActualSuffix}}},
     false},
    {"ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ",
     {{{"ИзменившиесяДанные/АдресРегистрации", kRegistrationSuffix},
       {"ИзменившиесяДанные/АдресФактический", kActualSuffix}}},
     false},
};

// The root must match a profile exactly. A row routed here without an entry in kProfiles throws,
// so a new application type needs its profile added first.
const ApplicationProfile& ProfileOf(const RecognitionRow& row) {
  for (const auto& p : kProfiles) {
    if (std::string_view(p.root) == row.root) return p;
  }
  throw std::logic_error(std::string("no application profile for ") + row.root);
}

}  // namespace

void CheckApplication(CheckContext& ctx, const RowCall& call) {
  const ApplicationProfile& profile = ProfileOf(call.row);
  const std::string fileName = BareFileName(call.FileName);
  const xml::NodeList applications = call.doc.Root().SelectNodes(std::string(kPackPrefix) + profile.root);
  for (std::size_t i = 0; i < applications.size(); ++i) {
    const xml::Node& app = applications[i];
    std::int32_t number = static_cast<std::int32_t>(i);
    std::string title = "при проверке документа №";
    if (const xml::Node numberNode = app.SelectSingleNode("НомерВпачке")) {
      const std::string written = numberNode.Text();
      // The column of the findings; a number that is no 32-bit whole number shows as 0.
      number = fmt::StrToIntDef(written, 0);
      // The title keeps the number as the report has it, even where the findings' column falls
      // back to 0.
      title += written;
    } else {
      // Without its own number an application is named by its position counted from 0, in the
      // title and the column alike: the first one is 0.
      title += std::to_string(i);
    }
    for (const AddressBlock& block : profile.blocks) {
      if (!block.path) break;
      const xml::Node address = app.SelectSingleNode(block.path);
      // An absent block is no finding here, even where the address type is required: that rule
      // applies only to a block that exists.
      if (!address) continue;
      const xml::Node type = app.SelectSingleNode(std::string(block.path) + "/ТипАдреса");
      if (type && type.Text() == "РОССИЙСКИЙ") {
        CheckAddress(ctx, title + block.suffix, fileName, address, number);
      } else if (!type && profile.addressTypeRequired) {
        AddError(ctx, 0, number, title, fileName, "ДСВ", "30",
                 "В блоке АдресЗЛ должен присутствовать непустой элемент <ТипАдреса>", "", "30");
      }
    }
  }
}

}  // namespace rovlak
