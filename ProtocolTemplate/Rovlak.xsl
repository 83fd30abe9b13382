<?xml version="1.0" encoding="UTF-8"?>
<!-- Turns the XML protocol of a check into a page for the accountant: the summary first, then the
     findings by section, errors apart from warnings. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="windows-1251" indent="yes"
              doctype-public="-//W3C//DTD HTML 4.01//EN"/>

  <!-- The findings that open a run of findings of one table (errors or warnings) and section, by
       table and section: the first finding of each section of a table is among them. Only these
       go into the key: a key holding tens of thousands of findings under one value costs time that
       grows with their square. -->
  <xsl:key name="run-by-section"
           match="/*/Ошибка[not(string(Раздел[1]) = preceding-sibling::Ошибка[1]/Раздел[1]
                                and (number(Тип[1]) &gt;= 30) = (preceding-sibling::Ошибка[1]/Тип[1] &gt;= 30))]"
           use="concat(number(Тип[1]) &gt;= 30, '|', string(Раздел[1]))"/>
  <!-- Why the report was not checked at all (it could not be read, its type is not known, memory
       ran short), given by the check: its page says that first, not a count of errors. -->
  <xsl:param name="unchecked" select="''"/>
  <xsl:variable name="errors" select="/*/Ошибка[number(Тип[1]) &gt;= 30]"/>
  <xsl:variable name="warnings" select="/*/Ошибка[not(number(Тип[1]) &gt;= 30)]"/>

  <xsl:template match="/">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=windows-1251"/>
        <title>Протокол проверки <xsl:value-of select="/*/Результат/ИмяФайла"/></title>
        <style type="text/css">
          body { font-family: Arial, Helvetica, sans-serif; font-size: 10pt; margin: 16px; color: #222; }
          h1 { font-size: 15pt; margin-bottom: 4px; }
          h2 { font-size: 12pt; margin-top: 22px; border-bottom: 1px solid #999; }
          h3 { font-size: 11pt; margin: 14px 0 4px 0; }
          table { border-collapse: collapse; margin-top: 4px; }
          th, td { border: 1px solid #bbb; padding: 3px 6px; vertical-align: top; text-align: left; }
          th { background: #eee; }
          table.summary th { width: 230px; }
          table.findings { width: 100%; }
          table.findings td.message { width: 45%; }
          h2.errors { color: #a94442; border-color: #a94442; }
          h2.warnings { color: #8a6d3b; border-color: #8a6d3b; }
          .verdict { font-size: 12pt; font-weight: bold; padding: 6px 10px; display: inline-block; margin: 8px 0; }
          .ok { background: #dff0d8; color: #2b542c; }
          .bad { background: #f2dede; color: #a94442; }
          .warn { background: #fcf8e3; color: #8a6d3b; }
          tr.error td { background: #fbeaea; }
          tr.warning td { background: #fdf8e6; }
          .element { font-family: Consolas, monospace; font-size: 9pt; word-break: break-all; }
          .module, .code { color: #777; font-size: 9pt; }
          td.level { white-space: nowrap; }
        </style>
      </head>
      <body>
        <h1>Протокол проверки</h1>
        <div class="module">
          <xsl:value-of select="/*/МодульПроверки/Наименование"/>
          <xsl:text> </xsl:text>
          <xsl:value-of select="/*/МодульПроверки/Версия"/>
          <xsl:text> от </xsl:text>
          <xsl:value-of select="/*/МодульПроверки/ДатаВерсии"/>
        </div>
        <xsl:apply-templates select="/*/Результат"/>
        <xsl:choose>
          <xsl:when test="count(/*/Ошибка) = 0">
            <p>Замечаний нет.</p>
          </xsl:when>
          <xsl:otherwise>
            <xsl:if test="$errors">
              <h2 class="errors">Ошибки (<xsl:value-of select="count($errors)"/>)</h2>
              <xsl:call-template name="sections">
                <xsl:with-param name="findings" select="$errors"/>
                <xsl:with-param name="class" select="'true'"/>
                <xsl:with-param name="row" select="'error'"/>
              </xsl:call-template>
            </xsl:if>
            <xsl:if test="$warnings">
              <h2 class="warnings">Ошибки низшей степени и предупреждения (<xsl:value-of select="count($warnings)"/>)</h2>
              <xsl:call-template name="sections">
                <xsl:with-param name="findings" select="$warnings"/>
                <xsl:with-param name="class" select="'false'"/>
                <xsl:with-param name="row" select="'warning'"/>
              </xsl:call-template>
            </xsl:if>
          </xsl:otherwise>
        </xsl:choose>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="Результат">
    <xsl:variable name="e" select="number(Ошибок40) + number(Ошибок30)"/>
    <xsl:variable name="w" select="number(Ошибок20) + number(Предупреждений)"/>
    <xsl:choose>
      <xsl:when test="string($unchecked)"><div class="verdict bad">Отчет не проверен: <xsl:value-of select="$unchecked"/></div></xsl:when>
      <xsl:when test="$e &gt; 0"><div class="verdict bad">Найдены ошибки: <xsl:value-of select="$e"/></div></xsl:when>
      <xsl:when test="$w &gt; 0"><div class="verdict warn">Ошибок нет; ошибок низшей степени и предупреждений: <xsl:value-of select="$w"/></div></xsl:when>
      <xsl:otherwise><div class="verdict ok">Ошибок и предупреждений нет</div></xsl:otherwise>
    </xsl:choose>
    <table class="summary">
      <tr><th>Файл</th><td><xsl:value-of select="ИмяФайла"/></td></tr>
      <tr><th>Папка</th><td><xsl:value-of select="Директория"/></td></tr>
      <tr><th>Страхователь</th><td><xsl:value-of select="НаименованиеСтрахователя"/></td></tr>
      <tr><th>Регистрационный номер</th><td><xsl:value-of select="РегНомерЗЮК"/></td></tr>
      <tr>
        <th>Документы</th>
        <td>
          <xsl:for-each select="Документ">
            <div><xsl:value-of select="ТипДокумента"/>: <xsl:value-of select="КоличествоДокументовВпачке"/></div>
          </xsl:for-each>
          <xsl:if test="not(Документ)">Не распознаны</xsl:if>
        </td>
      </tr>
      <xsl:if test="СуммаЗаработка">
        <tr><th>Сумма заработка</th><td><xsl:value-of select="СуммаЗаработка"/></td></tr>
        <tr><th>Сумма взносов</th><td><xsl:value-of select="СуммаВзносыЗЮК"/></td></tr>
      </xsl:if>
      <tr><th>Дата проверки</th><td><xsl:value-of select="Дата"/></td></tr>
      <tr><th>Критических ошибок (40)</th><td><xsl:value-of select="Ошибок40"/></td></tr>
      <tr><th>Ошибок (30)</th><td><xsl:value-of select="Ошибок30"/></td></tr>
      <tr><th>Ошибок низшей степени (20)</th><td><xsl:value-of select="Ошибок20"/></td></tr>
      <tr><th>Предупреждений (10)</th><td><xsl:value-of select="Предупреждений"/></td></tr>
    </table>
  </xsl:template>

  <!-- One table per section, in the order the sections first appear (a union is in document
       order). Each row is one text per cell or line wherever it can be: a protocol can hold tens of
       thousands of findings, and the page is built whole before it is written. -->
  <xsl:variable name="known-sections" select="'|ПАКЕТ|СТРУКТУРА|КЛАДР|РСВ1|РСВ2|РВ3|СЗВ|АДВ|ДСВ|'"/>
  <xsl:template name="sections">
    <xsl:param name="findings"/>
    <xsl:param name="class"/>
    <xsl:param name="row"/>
    <xsl:variable name="firsts"
                  select="key('run-by-section', concat($class, '|ПАКЕТ'))[1] | key('run-by-section', concat($class, '|СТРУКТУРА'))[1]
                        | key('run-by-section', concat($class, '|КЛАДР'))[1] | key('run-by-section', concat($class, '|РСВ1'))[1]
                        | key('run-by-section', concat($class, '|РСВ2'))[1] | key('run-by-section', concat($class, '|РВ3'))[1]
                        | key('run-by-section', concat($class, '|СЗВ'))[1] | key('run-by-section', concat($class, '|АДВ'))[1]
                        | key('run-by-section', concat($class, '|ДСВ'))[1]
                        | $findings[not(contains($known-sections, concat('|', string(Раздел[1]), '|')))]
                                   [generate-id() = generate-id(key('run-by-section', concat($class, '|', string(Раздел[1])))[1])]"/>
    <xsl:for-each select="$firsts">
      <xsl:variable name="section" select="string(Раздел[1])"/>
        <h3><xsl:call-template name="section-title"><xsl:with-param name="code" select="$section"/></xsl:call-template></h3>
        <table class="findings">
          <tr>
            <th>№</th><th>Уровень</th><th>Строка</th><th>Графа / документ</th>
            <th>Сообщение</th><th>Элемент</th><th>Файл</th>
          </tr>
          <xsl:for-each select="$findings[string(Раздел[1]) = $section]">
            <tr class="{$row}">
              <td><xsl:value-of select="position()"/></td>
              <td class="level"><xsl:call-template name="level"><xsl:with-param name="code" select="string(Тип[1])"/></xsl:call-template></td>
              <td><xsl:value-of select="Строка[1]"/></td>
              <td><xsl:value-of select="concat(Графа[1], НомерВПачке[1])"/></td>
              <td class="message">
                <xsl:variable name="heading" select="string(Заголовок[1])"/>
                <xsl:choose>
                  <xsl:when test="starts-with($heading, 'Ошибка ')">
                    <xsl:call-template name="title"><xsl:with-param name="title" select="substring-after($heading, 'Ошибка ')"/></xsl:call-template>
                  </xsl:when>
                  <xsl:when test="starts-with($heading, 'Предупреждение ')">
                    <xsl:call-template name="title"><xsl:with-param name="title" select="substring-after($heading, 'Предупреждение ')"/></xsl:call-template>
                  </xsl:when>
                  <xsl:otherwise>
                    <xsl:call-template name="title"><xsl:with-param name="title" select="$heading"/></xsl:call-template>
                  </xsl:otherwise>
                </xsl:choose>
                <xsl:value-of select="Текст[1]"/>
                <xsl:for-each select="ОшибкаКЛАДР">
                  <xsl:choose>
                    <xsl:when test="Уровень = 8"><div><xsl:value-of select="concat('Индекс: ', Текст)"/></div></xsl:when>
                    <xsl:otherwise><div><xsl:value-of select="concat('Уровень адреса ', Уровень, ': ', Текст)"/></div></xsl:otherwise>
                  </xsl:choose>
                </xsl:for-each>
                <xsl:if test="string(Код[1])"><div class="code"><xsl:value-of select="concat('Код: ', Код[1])"/></div></xsl:if>
              </td>
              <td class="element">
                <xsl:choose>
                  <xsl:when test="Элемент/*">
                    <xsl:for-each select="Элемент/descendant::*[not(*)][string(.)]">
                      <div><xsl:value-of select="concat(local-name(), ': ', .)"/></div>
                    </xsl:for-each>
                  </xsl:when>
                  <xsl:otherwise><xsl:value-of select="Элемент[1]"/></xsl:otherwise>
                </xsl:choose>
              </td>
              <td><xsl:value-of select="Файл[1]"/></td>
            </tr>
          </xsl:for-each>
        </table>
    </xsl:for-each>
  </xsl:template>

  <!-- The heading without its first word (errors and warnings are already apart), in bold on a
       line of its own when it says anything. -->
  <xsl:template name="title">
    <xsl:param name="title"/>
    <xsl:if test="normalize-space($title)"><b><xsl:value-of select="$title"/></b><br/></xsl:if>
  </xsl:template>

  <xsl:template name="level">
    <xsl:param name="code"/>
    <xsl:choose>
      <xsl:when test="$code = '40'"><xsl:value-of select="concat('Критическая ошибка (', $code, ')')"/></xsl:when>
      <xsl:when test="$code = '30'"><xsl:value-of select="concat('Ошибка (', $code, ')')"/></xsl:when>
      <xsl:when test="$code = '20'"><xsl:value-of select="concat('Ошибка низшей степени (', $code, ')')"/></xsl:when>
      <xsl:when test="$code = '10'"><xsl:value-of select="concat('Предупреждение (', $code, ')')"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="concat(' (', $code, ')')"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="section-title">
    <xsl:param name="code"/>
    <xsl:choose>
      <xsl:when test="$code = 'ПАКЕТ'">Состав пакета</xsl:when>
      <xsl:when test="$code = 'СТРУКТУРА'">Структура и формат файла</xsl:when>
      <xsl:when test="$code = 'КЛАДР'">Адреса</xsl:when>
      <xsl:when test="$code = 'РСВ1'">Расчет РСВ-1</xsl:when>
      <xsl:when test="$code = 'РСВ2'">Расчет РСВ-2</xsl:when>
      <xsl:when test="$code = 'РВ3'">Расчет РВ-3</xsl:when>
      <xsl:when test="$code = 'СЗВ'">Индивидуальные сведения</xsl:when>
      <xsl:when test="$code = 'АДВ'">Описи</xsl:when>
      <xsl:when test="$code = 'ДСВ'">Заявление ДСВ-1</xsl:when>
      <xsl:otherwise>Раздел</xsl:otherwise>
    </xsl:choose>
    <xsl:text> (</xsl:text><xsl:value-of select="$code"/><xsl:text>)</xsl:text>
  </xsl:template>
</xsl:stylesheet>
