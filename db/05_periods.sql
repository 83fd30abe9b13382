-- Reporting periods. A period is current from the first day after it ends to the day before the
-- first day of the fourth month that follows it: the first quarter of a year from 1 April to
-- 30 June, the half year from 1 July to 30 September, nine months from 1 October to
-- 31 December, the year from 1 January to 31 March of the next year. The rows meet without gaps
-- or overlaps; the year 2009 covers the first quarter of 2010.
INSERT INTO t_otchet_period (PERIOD_START, PERIOD_END, PERIOD_YEAR, PERIOD_KVART)
  VALUES ('2010-01-01', '2010-03-31', 2009, 0);

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE Y INTEGER = 2010;
  DECLARE Q INTEGER;
  DECLARE FIRST_DAY DATE;
BEGIN
  WHILE (Y <= 2030) DO
  BEGIN
    Q = 1;
    WHILE (Q <= 4) DO
    BEGIN
      FIRST_DAY = DATEADD(3 * Q MONTH TO CAST(Y || '-01-01' AS DATE));
      INSERT INTO t_otchet_period (PERIOD_START, PERIOD_END, PERIOD_YEAR, PERIOD_KVART)
        VALUES (:FIRST_DAY, DATEADD(-1 DAY TO DATEADD(3 MONTH TO :FIRST_DAY)), :Y, MOD(3 * :Q, 12));
      Q = Q + 1;
    END
    Y = Y + 1;
  END
END^
SET TERM ; ^

COMMIT;
