// The batch window: sorts folders of reports into a destination tree and checks that tree.
#pragma once
#include <QDialog>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "desktop/core/packet_check.h"
#include "desktop/ui/grid_model.h"
#include "desktop/ui/services.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTextBrowser;

namespace rovlak {

class TForm1;

// The results list as the grid shows it: one row per record, coloured by errors and warnings.
class ResultsModel : public RowsModel<ResultRow> {
  Q_OBJECT
 public:
  explicit ResultsModel(QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role) const override;
  // The rows are numbered from 1.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class TfmTextBox : public QDialog {
  Q_OBJECT
 public:
  explicit TfmTextBox(QWidget* parent = nullptr);
  // False when the file cannot be read.
  bool LoadFile(const std::string& path);

 private:
  QTextBrowser* text_;
};

// The findings of a protocol, for where no program opens its page; they go with the dialog.
class TfmFindings : public QDialog {
  Q_OBJECT
 public:
  TfmFindings(const QString& verdict, const std::string& xmlProtocol, std::vector<Finding> findings,
              QWidget* parent = nullptr);
};

// Shows the findings of a protocol whose page no program opens; verdict heads them.
void ShowFindings(Dialogs& dialogs, QWidget* parent, const QString& verdict, const std::string& xmlProtocol);
// The same of findings read before (ReadFindings).
void ShowFindings(Dialogs& dialogs, QWidget* parent, const QString& verdict, const std::string& xmlProtocol,
                  std::vector<Finding> findings);

class TfmPacketCheck : public QDialog {
  Q_OBJECT
 public:
  explicit TfmPacketCheck(TForm1& owner);

  void sortDoc(const std::string& path);
  // True while a sort or a check runs; the window then starts no other.
  bool running() const { return running_; }
  ResultsModel& results() { return model_; }
  // True while the run sorts.
  bool sorting() const { return sorting_; }
  // Closing while a run works stops it (the report under way too, where the library allows); the
  // window closes after it, unless not `close` (Esc: the window stays open to what the run says).
  // `quitting`: the program ends with it, and the run's end says nothing.
  void RequestStop(bool quitting = false, bool close = true);

 public slots:
  void btnSelectDestDirClick();
  void btnSortClick();
  void btnSortCheckClick();
  void btnCheckClick();
  void Button1Click();
  void btnAboutClick();
  void acOpenProtocolExecute();
  void acOpenFolderExecute();
  void DBGResultDblClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitColumns();
  void ShowSummary(const QString& summary);
  bool SortSource();  // the source dialog, the guards, the sort; false when it did not sort
  // Why the typed destination cannot serve ("" when it can), asked off the window's thread: nothing
  // when a stop came first (a disc that does not answer), which is said; `what`: the run that then
  // does not begin ("сортировка", "проверка").
  std::optional<QString> AskDestination(bool mustExist, const QString& what);
  // A look at a disc off the window's thread (RunOffThreadUnlessStopped), with the caption meanwhile
  // where one is given; outside a run it is a run of its own, which Esc and a close end. False when
  // a stop came first; a close asked for meanwhile closes the window then.
  // `atOnce`: the caption shows at once, else only once the disc has kept the look waiting a while.
  bool Look(std::function<void()> work, const QString& caption = {}, bool atOnce = true);
  void EnableControls(bool enabled);
  // Checks the destination tree and shows the list; `sorted`: what the sort before it had to say.
  void BuildList(const QString& sorted);
  bool OpenList(const QString& path);  // false, said, when it cannot be read
  void ShowRows(std::vector<ResultRow> rows);
  void StartRun();
  // Ends a run; a close asked for meanwhile closes the window now.
  void EndRun();
  void Progress(const QString& caption);
  void ShowProgress(const BatchProgress& progress);
  // A message of the run's end; none when the program ends with the run.
  void Tell(const QString& text);
  // The destination and the recursion box, for the next time the window opens.
  void KeepSettings();
  const ResultRow* CurrentRow() const;
  // Opens a protocol or a folder with the desktop's program; says so when there is none.
  void OpenPath(const std::string& path, bool folder);

  TForm1& owner_;
  ResultsModel model_;
  bool running_ = false;
  QString sortSummary_;  // of the last sort
  bool sortStopped_ = false;  // or its disc gone: no check follows
  bool closeRequested_ = false;
  bool quitting_ = false;
  bool sorting_ = false;
  bool looking_ = false;  // a look at a disc is under way
  std::atomic<bool> stop_{false};  // read by the run's thread
  std::mutex batchMutex_;
  StoppableLibrary* batch_ = nullptr;  // the run's library while it can be stopped

  QCheckBox* chRecurse;
  QLineEdit* eDestDir;
  QPushButton* btnSelectDestDir;
  QPushButton* btnSort;
  QPushButton* btnSortCheck;
  QPushButton* btnCheck;
  QPushButton* Button1;
  QPushButton* btnAbout;
  QLabel* Panel1;
  class TextView* LSummary;
  QProgressBar* pbProgress;
  QTableView* DBGResult;
};

}  // namespace rovlak
