-- Tables of the reference database. Codes and postcodes are text; every text column is VARCHAR,
-- so values come back without padding.

-- Dates that differ from the ordinary week: holidays and days off (IS_WORK 0) and weekend days
-- moved to be worked (IS_WORK 1). REGION_CODE 0 holds for every region. One date may be listed
-- for several regions, so no key is imposed.
CREATE TABLE T_CALENDAR (
  DATE_RED    DATE     NOT NULL,
  IS_WORK     SMALLINT,
  REGION_CODE INTEGER  NOT NULL
);
CREATE INDEX T_CALENDAR_DATE ON T_CALENDAR (DATE_RED);
CREATE INDEX T_CALENDAR_REGION ON T_CALENDAR (REGION_CODE);

-- Activity classifier.
CREATE TABLE t_okved (
  OKVED VARCHAR(8) NOT NULL,
  NAME  VARCHAR(250),
  CONSTRAINT PK_OKVED PRIMARY KEY (OKVED)
);

-- Address classifier. A place is identified by its codes: REGION (2 digits), RAION (3), CITY (3),
-- PUNKT (3), for streets STREET (4); "000" or "0000" where the place has no such level. STAT is
-- the record's actuality ("00": current name), STATUS marks an administrative centre (0 none,
-- 1 of its district, 2 of its region, 3 of both, 4 of a rural council). IDX is the postcode,
-- empty when the place has several.

-- Abbreviations of the place types, by address level: 1 region, 2 district, 3 city,
-- 4 settlement, 5 street, 6 house.
CREATE TABLE t_socrbase (
  LVL      SMALLINT    NOT NULL,
  SCNAME   VARCHAR(10) NOT NULL,
  SOCRNAME VARCHAR(29),
  CONSTRAINT PK_SOCRBASE PRIMARY KEY (LVL, SCNAME)
);

-- Regions, districts, cities and settlements.
CREATE TABLE t_kladr (
  NAME   VARCHAR(40) NOT NULL,
  SOCR   VARCHAR(10) NOT NULL,
  REGION VARCHAR(2)  NOT NULL,
  RAION  VARCHAR(3)  NOT NULL,
  CITY   VARCHAR(3)  NOT NULL,
  PUNKT  VARCHAR(3)  NOT NULL,
  STAT   VARCHAR(2)  DEFAULT '00' NOT NULL,
  STATUS SMALLINT    DEFAULT 0 NOT NULL,
  IDX    VARCHAR(6)  DEFAULT '' NOT NULL
);
CREATE INDEX T_KLADR_NAME ON t_kladr (NAME);
CREATE INDEX T_KLADR_PLACE ON t_kladr (REGION, RAION, CITY, PUNKT);

-- Streets of a place.
CREATE TABLE t_street (
  NAME   VARCHAR(40) NOT NULL,
  SOCR   VARCHAR(10) NOT NULL,
  REGION VARCHAR(2)  NOT NULL,
  RAION  VARCHAR(3)  NOT NULL,
  CITY   VARCHAR(3)  NOT NULL,
  PUNKT  VARCHAR(3)  NOT NULL,
  STREET VARCHAR(4)  NOT NULL,
  IDX    VARCHAR(6)  DEFAULT '' NOT NULL
);
CREATE INDEX T_STREET_NAME ON t_street (NAME);

-- Houses of a street (STREET "0000": of a place without streets), one row per postcode; NAME
-- lists the house numbers the row covers: "Н(1-25)" odd, "Ч(2-30)" even, or single numbers.
CREATE TABLE t_DOMA (
  NAME   VARCHAR(40),
  REGION VARCHAR(2)  NOT NULL,
  RAION  VARCHAR(3)  NOT NULL,
  CITY   VARCHAR(3)  NOT NULL,
  PUNKT  VARCHAR(3)  NOT NULL,
  STREET VARCHAR(4)  NOT NULL,
  IDX    VARCHAR(6)  DEFAULT '' NOT NULL
);
CREATE INDEX T_DOMA_PLACE ON t_DOMA (REGION, RAION, CITY, PUNKT, STREET);

-- The reporting period being reported from PERIOD_START to PERIOD_END (both inclusive):
-- PERIOD_KVART 3, 6 and 9 for the first quarter, half year and nine months, 0 for the year.
CREATE TABLE t_otchet_period (
  PERIOD_START DATE    NOT NULL,
  PERIOD_END   DATE    NOT NULL,
  PERIOD_YEAR  INTEGER NOT NULL,
  PERIOD_KVART INTEGER NOT NULL,
  CONSTRAINT PK_OTCHET_PERIOD PRIMARY KEY (PERIOD_YEAR, PERIOD_KVART)
);
CREATE INDEX T_OTCHET_PERIOD_START ON t_otchet_period (PERIOD_START);

-- Positions of the lists of special working conditions; the first character of KOD is the list.
CREATE TABLE LGOT_PROF (
  KOD VARCHAR(20) NOT NULL,
  CONSTRAINT PK_LGOT_PROF PRIMARY KEY (KOD)
);

COMMIT;
