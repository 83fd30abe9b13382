/*
 * Resolves the settings and schemas of one check call, and keeps the record of which checks ran on
 * which file. With ctx.Verdict set, schema access and a fresh read of the settings go through that
 * one object, so its refusals reach the whole call; without it, each file is opened on its own.
 * The schema cache and the existence test both use VerdictDoor, so they find files by the same
 * rules.
 */
#include "engine/core/Context.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/ReferenceData.h"
#include "platform/db/trust.h"
#include "platform/ini/ini.h"
#include "platform/xml/xml.h"

namespace rovlak {

CheckContext::CheckContext()
    : ResultRegistry(NewMultiArray()),
      PackageFacts(NewMultiArray()),
      PaymentSums(NewMultiArray()),
      AddressCache(NewMultiArray()),
      ListPositionCache(NewMultiArray()),
      HolidayCalendar(NewMultiArray()),
      Section6Totals(NewMultiArray()),
      PersonContributions(NewMultiArray()),
      PersonEarningsByYear(NewMultiArray()),
      RateTable(NewMultiArray()),
      ReportValues(NewMultiArray()),
      InsurancePeriodFlags(NewMultiArray()) {}

// Defaulted here because the header only forward-declares the types its unique_ptr members delete.
CheckContext::~CheckContext() = default;

const ini::IniFile& Settings(const CheckContext& ctx) {
  if (ctx.fmDM != nullptr && ctx.fmDM->ModuleDir() == ctx.AppDir) return ctx.fmDM->iniDb();
  // A changed AppDir replaces the stored object, so a reference returned earlier must not be kept
  // across that change.
  if (!ctx.SettingsRead || ctx.SettingsReadFor != ctx.AppDir) {
    ctx.SettingsReadFor = ctx.AppDir;
    ctx.SettingsRead = std::make_unique<ini::IniFile>(ctx.Verdict != nullptr ? ctx.Verdict->Settings()
                                                                             : ini::IniFile::ReadOnce(ctx.AppDir + "Check.ini"));
  }
  return *ctx.SettingsRead;
}

bool MarkFileChecked(CheckContext& ctx, const std::string& realPath, std::string_view check) {
  // The key is the pair: a second check on the same path still gives true, and only a repeated
  // pair gives false.
  return ctx.CheckedFiles.emplace(realPath, std::string(check)).second;
}

xml::FileDoor VerdictDoor(const CheckContext& ctx) {
  db::VerdictFiles* verdict = ctx.Verdict;
  if (verdict == nullptr) {
    // The folder is captured by copy, so this door may outlive ctx; the other one holds the raw
    // verdict pointer and may not outlive its object.
    return xml::FileDoor([app = ctx.AppDir](const std::string& path, std::string& refusal) {
      return db::OpenVerdictFile(app, path, refusal);
    });
  }
  // A refusal fails the whole call (the exports look at ctx.Verdict before they write a protocol);
  // here it ends the step that would read the file.
  return xml::FileDoor(
      [verdict](const std::string& path, std::string&) {
        const int fd = verdict->Open(path);
        // Without a refusal, the negative descriptor is returned as an ordinary failure to open.
        if (fd < 0 && !verdict->Refusal().empty()) throw xml::Error(verdict->Refusal());
        return fd;
      },
      [verdict](const std::string& path, struct stat& now) {
        if (verdict->Look(path, now)) return true;
        if (!verdict->Refusal().empty()) throw xml::Error(verdict->Refusal());
        return false;
      });
}

std::unique_ptr<xml::SchemaCache> NewSchemaCache(const CheckContext& ctx) {
  return std::make_unique<xml::SchemaCache>(VerdictDoor(ctx));
}

bool SchemaThere(const CheckContext& ctx, const std::string& path) {
  struct stat now {};
  const xml::FileDoor door = VerdictDoor(ctx);
  if (door.look) return door.look(path, now);
  // Outside a call: as its own walk would open it.
  std::string refusal;
  const int fd = door.open(path, refusal);
  // Closed before the throw below, which would otherwise leak the descriptor; 0 is a valid one.
  if (fd >= 0) ::close(fd);
  if (!refusal.empty()) throw xml::Error(refusal);
  return fd >= 0;
}

}  // namespace rovlak
