// The statements of the build (db::Statement), as the engine's process runs them: the library names
// a statement by its number, and no other SQL reaches the engine. Every value is a bound parameter.
#include "platform/db/db.h"
#include "platform/db/engine.h"

namespace rovlak::db::engine {

StatementText TextOf(std::uint16_t statement) {
  switch (static_cast<Statement>(statement)) {
    // The classifier. Abbreviations compare without regard to case, which the checks do on the rows
    // a statement returns, so that the database never upper-cases a value.
    case Statement::AddressAbbreviations: return {"select SCNAME, LVL from t_socrbase"};
    case Statement::Region:
      return {"select * from t_kladr where NAME=:NAME and RAION=:RAION and CITY=:CITY and PUNKT=:PUNKT"};
    case Statement::District:
      return {"select * from t_kladr where NAME=:NAME and REGION=:REGION and CITY=:CITY and PUNKT=:PUNKT"};
    // A city named without region: a city of federal significance or a regional centre, any region.
    case Statement::CityAnyRegion:
      return {"select * from t_kladr where NAME=:NAME and STATUS in (2,3) and PUNKT=:PUNKT and CITY<>'000'"};
    case Statement::CityInRegion:
      return {"select * from t_kladr where NAME=:NAME and (REGION=:REGION) and (STATUS in (1,2,3) or "
              "(RAION='000' and STATUS=0 and STAT='00')) and PUNKT=:PUNKT and CITY<>'000'"};
    case Statement::CityInDistrict:
      return {"select * from t_kladr where NAME=:NAME and (REGION=:REGION) and (RAION=:RAION) and PUNKT=:PUNKT and "
              "CITY<>'000'"};
    case Statement::Settlement:
      return {"select * from t_kladr where NAME=:NAME and REGION=:REGION and RAION=:RAION and CITY=:CITY"};
    case Statement::Street:
      return {"select * from t_street where NAME=:NAME and REGION=:REGION and RAION=:RAION and CITY=:CITY\n"
              " and PUNKT=:PUNKT"};
    case Statement::House:
      return {"select * from t_DOMA where REGION=:REGION and RAION=:RAION and CITY=:CITY\n"
              " and PUNKT=:PUNKT and STREET=:STREET"};
    case Statement::Calendar: return {"select * from T_CALENDAR where region_code=0 or region_code=:REGION"};
    case Statement::Okved: return {"select * from t_okved where OKVED=:CODE"};
    case Statement::ReportingPeriod:
      return {"select PERIOD_YEAR, PERIOD_KVART from t_otchet_period where :D between PERIOD_START and PERIOD_END"};
    case Statement::ListPosition:
      return {"select substring(KOD from 1 for 1) as SPIS  , KOD from LGOT_PROF where kod = :KOD"};
    // The calendar window's.
    case Statement::CalendarDays: return {"select * from t_calendar"};
    case Statement::CalendarDay: return {"select * from t_calendar where DATE_RED=:dat"};
    case Statement::CalendarInsert:
      return {"insert into t_calendar (DATE_RED, IS_WORK, REGION_CODE) values (:DATE_RED, :IS_WORK, :REGION_CODE)",
              true};
    case Statement::CalendarUpdate:
      return {"update t_calendar set IS_WORK=:IS_WORK, REGION_CODE=:REGION_CODE where DATE_RED=:OLD_DATE_RED", true};
  }
  throw DbError("Запрос " + std::to_string(statement) + " не из этой сборки: процесс СУБД его не выполняет");
}

}  // namespace rovlak::db::engine
