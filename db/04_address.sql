-- Address classifier: a small sample for the tests and the example reports. The code columns
-- of a row are the place's own codes and those of the places above it; a level the place does
-- not have is all zeros. A new place takes the next free code at its level under its parent; its
-- streets number from 0001 within the place; houses are listed per street and postcode.

-- Abbreviations by level: 1 region, 2 district, 3 city, 4 settlement, 5 street, 6 house.
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (1, 'Респ', 'Республика');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (1, 'обл', 'Область');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (1, 'край', 'Край');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (1, 'г', 'Город');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (1, 'АО', 'Автономный округ');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (1, 'Аобл', 'Автономная область');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (2, 'р-н', 'Район');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (2, 'у', 'Улус');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (3, 'г', 'Город');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (3, 'пгт', 'Поселок городского типа');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (3, 'рп', 'Рабочий поселок');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (3, 'тер', 'Территория');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'с', 'Село');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'д', 'Деревня');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'п', 'Поселок');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'пгт', 'Поселок городского типа');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'рп', 'Рабочий поселок');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'х', 'Хутор');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'ст-ца', 'Станица');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'аул', 'Аул');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'мкр', 'Микрорайон');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (4, 'г', 'Город');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'ул', 'Улица');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'пр-кт', 'Проспект');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'пер', 'Переулок');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'пл', 'Площадь');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'б-р', 'Бульвар');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'наб', 'Набережная');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'ш', 'Шоссе');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'проезд', 'Проезд');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'туп', 'Тупик');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (5, 'мкр', 'Микрорайон');
INSERT INTO t_socrbase (LVL, SCNAME, SOCRNAME) VALUES (6, 'ДОМ', 'Дом');

-- Places: REGION RAION CITY PUNKT, then the actuality STAT, the centre STATUS, the postcode.

-- Moscow: a city of federal significance, a region of its own.
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Москва', 'г', '77', '000', '000', '000', '00', 0, '');

-- Bashkortostan: the capital city directly under the region, another city of the region, a
-- district with its centre and a village, and a village inside the capital.
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Башкортостан', 'Респ', '02', '000', '000', '000', '00', 0, '');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Уфа', 'г', '02', '000', '001', '000', '00', 2, '450000');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Агидель', 'г', '02', '000', '002', '000', '00', 0, '452920');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Благовещенский', 'р-н', '02', '014', '000', '000', '00', 0, '');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Благовещенск', 'г', '02', '014', '001', '000', '00', 1, '453430');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Удельно-Дуваней', 'с', '02', '014', '000', '005', '00', 0, '453454');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Нагаево', 'с', '02', '000', '001', '012', '00', 0, '450521');
-- A town of a district that is not the district's centre, with no streets and no postcode of its
-- own; and the former name of a city, kept with a non-zero actuality.
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Белебеевский', 'р-н', '02', '010', '000', '000', '00', 0, '');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Приютово', 'рп', '02', '010', '002', '000', '00', 0, '');
INSERT INTO t_kladr (NAME, SOCR, REGION, RAION, CITY, PUNKT, STAT, STATUS, IDX) VALUES ('Черниковск', 'г', '02', '000', '003', '000', '51', 0, '450065');

-- Streets: the place's codes and the street's own; the postcode when the street has one.
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Тверская', 'ул', '77', '000', '000', '000', '0001', '');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Арбат', 'ул', '77', '000', '000', '000', '0002', '119002');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Ленина', 'ул', '02', '000', '001', '000', '0001', '');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Октября', 'пр-кт', '02', '000', '001', '000', '0002', '450054');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Школьная', 'ул', '02', '000', '001', '012', '0001', '450521');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Седова', 'ул', '02', '014', '001', '000', '0001', '453430');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Центральная', 'ул', '02', '014', '000', '005', '0001', '453454');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Озёрная', 'ул', '02', '014', '000', '005', '0002', '453454');

-- Houses: the numbers a row covers and their postcode; a street with several postcodes has a row
-- for each.
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-15)', '77', '000', '000', '000', '0001', '125009');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(17-29)', '77', '000', '000', '000', '0001', '125375');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Ч(2-32)', '77', '000', '000', '000', '0001', '125047');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-55),Ч(2-52)', '77', '000', '000', '000', '0002', '119002');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-51)', '02', '000', '001', '000', '0001', '450077');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Ч(2-60)', '02', '000', '001', '000', '0001', '450008');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-99),Ч(2-100)', '02', '000', '001', '000', '0002', '450054');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('1-20', '02', '000', '001', '012', '0001', '450521');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-31),Ч(2-30)', '02', '014', '001', '000', '0001', '453430');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-41),Ч(2-40)', '02', '014', '000', '005', '0001', '453454');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('1-12', '02', '014', '000', '005', '0002', '453454');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('1-80', '02', '010', '002', '000', '0000', '452017');

COMMIT;
