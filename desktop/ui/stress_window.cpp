/*
 * Edits a list of reports, keeps it in text files, and runs it through the owner's library for a
 * chosen number of cycles. The upper pane is the one source of what is saved and what is run:
 * loading a file only fills it, so edits made there count without being saved first. Log lines
 * come back through a callback and are added below those of earlier runs.
 */
#include "desktop/ui/stress_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/core/library.h"
#include "desktop/core/report_files.h"
#include "desktop/core/stress_test.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/whole_text.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {
const char* const kListFilter = "Текстовые файлы (*.txt);;Все файлы (*)";
}

TfmStressTest::TfmStressTest(TForm1& owner) : QDialog(&owner), owner_(owner), now_(&fmt::Now) {
  setObjectName("fmStressTest");
  setWindowTitle("Тест производительности");
  resize(WithinScreen(*this, {700, 500}));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* label1 = new QLabel("Циклов", this);
  label1->setObjectName("Label1");
  eTestCount = new QLineEdit("100", this);
  eTestCount->setObjectName("eTestCount");
  auto* load = new QPushButton("Загрузить список тестирования", this);
  load->setObjectName("Button1");
  auto* save = new QPushButton("Сохранить", this);
  save->setObjectName("Button3");
  auto* start = new QPushButton("Старт", this);
  start->setObjectName("Button2");
  top->addWidget(label1);
  top->addWidget(eTestCount);
  top->addWidget(load);
  top->addWidget(save);
  top->addStretch(1);
  top->addWidget(start);
  layout->addLayout(top);

  memList = new QPlainTextEdit(this);
  memList->setObjectName("memList");
  // Each line of this pane is one entry of the list; wrapped, a long one would look like two.
  memList->setLineWrapMode(QPlainTextEdit::NoWrap);
  memLog = new QPlainTextEdit(this);
  memLog->setObjectName("memLog");
  memLog->setReadOnly(true);
  layout->addWidget(memList, 1);
  layout->addWidget(memLog, 1);

  // The slot numbers follow the object names, not the order on screen: load, save and start call
  // 1, 3 and 2.
  connect(load, &QPushButton::clicked, this, &TfmStressTest::Button1Click);
  connect(start, &QPushButton::clicked, this, &TfmStressTest::Button2Click);
  connect(save, &QPushButton::clicked, this, &TfmStressTest::Button3Click);
}

void TfmStressTest::Button1Click() {
  const QString file = owner_.context().dialogs.OpenFile(this, QString(), kListFilter);
  if (file.isEmpty()) return;
  std::vector<std::string> lines;
  // The pane is filled only after a successful read, so a cancelled dialog or a failed read leaves
  // the list as it was.
  if (!ReadListFile(S(file), lines)) {
    owner_.context().dialogs.Message(this, "Не удалось прочитать файл " + file);
    return;
  }
  QStringList text;
  for (const std::string& line : lines) text << Q(line);
  memList->setPlainText(text.join('\n'));
}

void TfmStressTest::Button3Click() {
  const QString file = owner_.context().dialogs.SaveFile(this, QString(), kListFilter);
  if (file.isEmpty()) return;
  if (!WriteListFile(S(file), text::SplitLines(S(memList->toPlainText())))) {
    owner_.context().dialogs.Message(this, "Не удалось записать файл " + file);
  }
}

void TfmStressTest::Button2Click() {
  // Parsed before the run, so text that gives no count ends in a message and leaves the log
  // untouched.
  const auto count = ParseCycleCount(S(eTestCount->text()));
  if (!count) {
    owner_.context().dialogs.Message(this, "\"" + eTestCount->text() + "\" не является целым числом");
    return;
  }
  // The callback writes straight to a widget, so it must be called on the window's thread.
  RunStressTest(owner_.context().library, text::SplitLines(S(memList->toPlainText())), *count,
                [this](const std::string& line) { memLog->appendPlainText(Q(line)); }, now_);
}

}  // namespace rovlak
