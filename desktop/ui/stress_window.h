// The stress test window: checks a list of reports for a number of cycles and logs each cycle.
#pragma once
#include <QDialog>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace rovlak {

class TForm1;

class TfmStressTest : public QDialog {
  Q_OBJECT
 public:
  explicit TfmStressTest(TForm1& owner);

  // The clock of the log lines (a date-time value of the format layer); tests fix it.
  void setClock(std::function<double()> now) { now_ = std::move(now); }

 public slots:
  void Button1Click();  // load the list
  void Button2Click();  // run
  void Button3Click();  // save the list

 private:
  TForm1& owner_;
  std::function<double()> now_;
  QLineEdit* eTestCount;
  QPlainTextEdit* memList;
  QPlainTextEdit* memLog;
};

}  // namespace rovlak
