-- Address classifier, continued: streets whose names hold characters that need care in a lookup
-- (a double quote; a blank where reports may write an apostrophe).
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Газеты "Правда"', 'ул', '77', '000', '000', '000', '0003', '127137');
INSERT INTO t_street (NAME, SOCR, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Заки Валиди', 'ул', '02', '000', '001', '000', '0003', '450076');

INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-21),Ч(2-24)', '77', '000', '000', '000', '0003', '127137');
INSERT INTO t_DOMA (NAME, REGION, RAION, CITY, PUNKT, STREET, IDX) VALUES ('Н(1-71),Ч(2-64)', '02', '000', '001', '000', '0003', '450076');

COMMIT;
