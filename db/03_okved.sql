-- Activity codes: a sample of the classifier for the tests and the example reports.
INSERT INTO t_okved (OKVED, NAME) VALUES ('01.11', 'Выращивание зерновых, зернобобовых культур и семян масличных культур');
INSERT INTO t_okved (OKVED, NAME) VALUES ('01.11.1', 'Выращивание зерновых культур');
INSERT INTO t_okved (OKVED, NAME) VALUES ('47.11', 'Торговля розничная преимущественно пищевыми продуктами в неспециализированных магазинах');
INSERT INTO t_okved (OKVED, NAME) VALUES ('52.11', 'Розничная торговля в неспециализированных магазинах преимущественно пищевыми продуктами');
INSERT INTO t_okved (OKVED, NAME) VALUES ('62.01', 'Разработка компьютерного программного обеспечения');
INSERT INTO t_okved (OKVED, NAME) VALUES ('62.02', 'Деятельность консультативная и работы в области компьютерных технологий');
INSERT INTO t_okved (OKVED, NAME) VALUES ('72.20', 'Разработка программного обеспечения и консультирование в этой области');
INSERT INTO t_okved (OKVED, NAME) VALUES ('85.11', 'Образование дошкольное');

COMMIT;
