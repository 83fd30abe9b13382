// The main window: pick or drop a report, see its summary, check it and open its protocol.
#pragma once
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/ui/services.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace rovlak {

class CheckLibrary;
class ProgramSettings;
class StoppableLibrary;
struct ProtocolResult;

// A label that acts as a link: a click picks, the mouse over it makes it bold.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();
 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(ProgramContext context, QWidget* parent = nullptr);
  ~TForm1() override;

  // Check.ini beside the program, with the user's own file for the folders the windows remember.
  ProgramSettings& ini() { return *ini_; }
  const ProgramContext& context() const { return context_; }

  // The report chosen by the last pick or drop (empty until then).
  QString chosenReport() const;
  bool fileNotCheckable() const { return FileNotCheckable; }
  // True while a call into the library runs; the window then starts nothing else.
  bool busy() const { return busy_; }
  // What the last check found and where its protocol is; empty from a pick or drop to the check.
  QString verdict() const;

 public slots:
  void LOpenFileClick();
  void btnCheckClick();
  void btnOpenCheckClick();
  void btnPacketCheckClick();
  void Button1Click();
  void NDopTarifClick();
  void N1Click();
  // Shows the findings of the last check again.
  void btnFindingsClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowFileSummary();
  // The open dialog and the summary of the report picked; false when the user cancelled.
  bool PickReport();
  // Checks the chosen report; failureMessage is shown when the library returns no protocol.
  void CheckChosen(const QString& failureMessage);
  // Says in the window what the check found (nullopt: its protocol could not be read) and where
  // its page is; returns the verdict.
  QString ShowVerdict(const std::optional<ProtocolResult>& result, const std::string& htmlProtocol);
  // Runs work off the window's thread and returns when it is done; meanwhile the window repaints,
  // shows `what` and a busy cursor, and takes no other request. work calls the library it is given:
  // the program's worker process, whose memory goes when the work ends, where there is one.
  void RunBusy(const QString& what, const std::function<void(CheckLibrary&)>& work);
  void EnableControls(bool enabled);

  ProgramContext context_;
  std::unique_ptr<ProgramSettings> ini_;
  bool FileNotCheckable = false;
  bool summaryFailed_ = false;  // the library made no summary of the chosen report
  bool shown_ = false;
  bool busy_ = false;
  bool lastPathUnwritable_ = false;
  class TfmPacketCheck* packet_ = nullptr;  // the batch window while it is open
  bool closeAfterBatch_ = false;
  bool closeAfterCheck_ = false;  // the check under way was stopped for a close
  std::mutex workerMutex_;        // guards worker_ between the work's thread and a close
  std::unique_ptr<StoppableLibrary> worker_;  // the worker of the work under way
  std::string lastProtocol_;      // the XML protocol of the last check

  QLabel* Image1;
  QLabel* LVersion;
  LinkLabel* LOpenFile;
  QLabel* LFileName;
  QLabel* LFileName_;
  QWidget* pnlError;
  QPlainTextEdit* memError;
  QWidget* pnlDescr;
  QLabel* LDocType;
  QLabel* LCount;
  class TextView* LVerdict;
  QPushButton* btnCheck;
  QPushButton* btnOpenCheck;
  QPushButton* btnPacketCheck;
  QPushButton* btnExit;
  QPushButton* Button1;
  QPushButton* btnFindings;
  QLabel* LStatus;
  QMenu* PMOptions;
  QAction* NDopTarif;
  QAction* N1;
};

}  // namespace rovlak
