#include "desktop/ui/main_window.h"

#include <QAction>
#include <algorithm>
#include <cstdlib>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/core/captured_errors.h"
#include "desktop/core/library.h"
#include "desktop/core/packet_check.h"
#include "desktop/core/report_files.h"
#include "desktop/core/settings.h"
#include "desktop/core/summary.h"
#include "desktop/ui/calendar_window.h"
#include "desktop/ui/off_thread.h"
#include "desktop/ui/packet_window.h"
#include "desktop/ui/stress_window.h"
#include "desktop/ui/whole_text.h"
#include "platform/os/os.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

QLabel* NamedLabel(const char* name, const QString& caption, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

// At most the first lines of what the library said, without the last line break; its reasons before
// the failure of its own log.
std::string ShownMessages(const std::string& libraryMessages) {
  constexpr int kMaxLines = 20;
  const std::string said = ReasonsFirst(libraryMessages);
  std::size_t end = 0;
  for (int lines = 0; lines < kMaxLines && end < said.size(); ++lines) {
    const std::size_t nl = said.find('\n', end);
    end = nl == std::string::npos ? said.size() : nl + 1;
  }
  std::string shown = said.substr(0, end);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  return shown;
}

QPushButton* NamedButton(const char* name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

void SetFont(QLabel* label, bool bold, bool underline) {
  QFont font = label->font();
  font.setBold(bold);
  font.setUnderline(underline);
  label->setFont(font);
}

}  // namespace

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // A click is the primary button's; the others must not open the dialog.
  if (event->button() == Qt::LeftButton) emit clicked();
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  SetFont(this, true, true);
}

void LinkLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  SetFont(this, false, true);
}

TForm1::TForm1(ProgramContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
  setObjectName("Form1");
  setWindowTitle("Программа проверки электронной отчетности ЗЮК");
  // As wide as it was made, on a screen that has the room; whatever the font, its words take more
  // lines rather than more width (the buttons a second row).
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize made = WithinScreen(*this, {863, 500});
  setMinimumWidth(made.width());
  setMinimumHeight(made.height());
  setAcceptDrops(true);

  // FormCreate
  ini_ = std::make_unique<ProgramSettings>(context_.library, context_.folder, UserSettingsPath());
  // Calls into the library run on worker threads (RunBusy); the XML library is readied here first.
  xml::Initialize();

  auto* layout = new QVBoxLayout(this);

  auto* banner = new QWidget(this);
  auto* bannerLayout = new QHBoxLayout(banner);
  Image1 = NamedLabel("Image1", "Проверка электронной отчетности ЗЮК", banner);
  Image1->setStyleSheet("QLabel { background: #1f4e79; color: white; font-size: 18pt; padding: 18px; }");
  Image1->setContextMenuPolicy(Qt::CustomContextMenu);
  Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Image1->setWordWrap(true);
  LVersion = NamedLabel("LVersion", QString(), banner);
  LVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
  bannerLayout->addWidget(Image1, 1);
  bannerLayout->addWidget(LVersion, 0, Qt::AlignTop);
  layout->addWidget(banner);

  PMOptions = new QMenu(this);
  PMOptions->setObjectName("PMOptions");
  NDopTarif = PMOptions->addAction("При сверке доп тарифа ошибка, а не предупреждение");
  NDopTarif->setObjectName("NDopTarif");
  NDopTarif->setCheckable(true);
  NDopTarif->setChecked(ini_->ReadBool("ERR", "DOPTARIF", false));
  N1 = PMOptions->addAction("Календарь праздников и выходных");
  N1->setObjectName("N1");
  connect(Image1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PMOptions->popup(Image1->mapToGlobal(pos)); });
  connect(NDopTarif, &QAction::triggered, this, &TForm1::NDopTarifClick);
  connect(N1, &QAction::triggered, this, &TForm1::N1Click);

  LOpenFile = new LinkLabel(
      "Щелкните сюда или перетащите файл в окно программы чтобы выбрать отчет для проверки", this);
  LOpenFile->setObjectName("LOpenFile");
  LOpenFile->setWordWrap(true);
  LOpenFile->setCursor(Qt::PointingHandCursor);
  SetFont(LOpenFile, false, true);
  connect(LOpenFile, &LinkLabel::clicked, this, &TForm1::LOpenFileClick);
  layout->addWidget(LOpenFile);

  LFileName = NamedLabel("LFileName", QString(), this);
  LFileName->hide();
  LFileName_ = NamedLabel("LFileName_", QString(), this);
  LFileName_->setWordWrap(true);
  SetFont(LFileName_, true, false);
  layout->addWidget(LFileName_);

  pnlError = new QWidget(this);
  pnlError->setObjectName("pnlError");
  auto* errorLayout = new QVBoxLayout(pnlError);
  auto* label1 = NamedLabel("Label1", "Внимание! выбранный файл не является правильным XML файлом.", pnlError);
  label1->setStyleSheet("color: red;");
  label1->setWordWrap(true);
  memError = new QPlainTextEdit(pnlError);
  memError->setObjectName("memError");
  memError->setReadOnly(true);
  // A file dropped on the memo belongs to the window, as everywhere else in it.
  memError->setAcceptDrops(false);
  memError->viewport()->setAcceptDrops(false);
  errorLayout->addWidget(label1);
  errorLayout->addWidget(memError);
  pnlError->hide();
  layout->addWidget(pnlError);

  pnlDescr = new QWidget(this);
  pnlDescr->setObjectName("pnlDescr");
  auto* descrLayout = new QGridLayout(pnlDescr);
  // The window's width is fixed: a long type ("… ФЛ 2015") wraps rather than losing its end.
  LDocType = NamedLabel("LDocType", QString(), pnlDescr);
  LDocType->setWordWrap(true);
  LCount = NamedLabel("LCount", QString(), pnlDescr);
  descrLayout->addWidget(NamedLabel("Label2", "Тип документов в пачке:", pnlDescr), 0, 0);
  descrLayout->addWidget(LDocType, 0, 1);
  descrLayout->addWidget(NamedLabel("Label3", "Количество док-ов в пачке:", pnlDescr), 1, 0);
  descrLayout->addWidget(LCount, 1, 1);
  descrLayout->setColumnStretch(1, 1);
  pnlDescr->hide();
  layout->addWidget(pnlDescr);

  // The verdict is the window's own: where no program opens the protocol, it is all the user sees,
  // the protocol's path whole however long its folders' names.
  LVerdict = new TextView(this);
  LVerdict->setObjectName("LVerdict");
  LVerdict->document()->setDocumentMargin(6);
  LVerdict->hide();
  layout->addWidget(LVerdict);
  layout->addStretch(1);

  LStatus = NamedLabel("LStatus", QString(), this);
  LStatus->setWordWrap(true);
  LStatus->hide();
  layout->addWidget(LStatus);

  auto* buttons = new ButtonRows;
  btnCheck = NamedButton("btnCheck", "Проверить выбранный файл", this);
  btnOpenCheck = NamedButton("btnOpenCheck", "Открыть и проверить файл", this);
  btnPacketCheck = NamedButton("btnPacketCheck", "Массовая проверка", this);
  Button1 = NamedButton("Button1", "Тест", this);
  Button1->setVisible(false);
  btnExit = NamedButton("btnExit", "Выход", this);
  // The findings of the last check, again, for a user who closed them or whose page did not open.
  btnFindings = NamedButton("btnFindings", "Результаты проверки", this);
  btnFindings->hide();
  connect(btnFindings, &QPushButton::clicked, this, &TForm1::btnFindingsClick);
  layout->addLayout(buttons);
  for (QPushButton* b : {btnCheck, btnOpenCheck, btnPacketCheck, btnFindings, Button1}) buttons->addWidget(b);
  buttons->addWidget(btnExit, true);
  connect(btnCheck, &QPushButton::clicked, this, &TForm1::btnCheckClick);
  connect(btnOpenCheck, &QPushButton::clicked, this, &TForm1::btnOpenCheckClick);
  connect(btnPacketCheck, &QPushButton::clicked, this, &TForm1::btnPacketCheckClick);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(btnExit, &QPushButton::clicked, this, &QWidget::close);

  resize(minimumWidth(), minimumHeight());
  if (screen != nullptr) move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

QString TForm1::chosenReport() const { return LFileName->text(); }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  LVersion->setText(Q(context_.library.GetVers()) + " от " + Q(context_.library.GetVersdat()));
}

void TForm1::LOpenFileClick() { PickReport(); }

bool TForm1::PickReport() {
  if (busy_) return false;
  const QString folder = Q(ini_->Folder("MAIN", "LASTPATH", S(QDir::homePath())));
  const QString file = context_.dialogs.OpenFile(this, folder, "Файлы XML (*.xml *.XML);;Все файлы (*)");
  if (file.isEmpty()) return false;
  LFileName->setText(file);
  LFileName_->setText(Q(os::ExtractFileName(S(file))));
  std::string lastPath = os::ExtractFileDir(S(file));
  if (lastPath.empty() || lastPath.back() != '/') lastPath += '/';
  try {
    ini_->WriteString("MAIN", "LASTPATH", lastPath);
  } catch (const std::exception& e) {
    // Remembering the folder is a convenience: where the settings take no write, the user hears of
    // it once, not at every file picked.
    if (!lastPathUnwritable_) context_.dialogs.Message(this, QString::fromUtf8(e.what()));
    lastPathUnwritable_ = true;
  }
  ShowFileSummary();
  return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!busy_ && packet_ == nullptr && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (busy_ || packet_ != nullptr || urls.isEmpty() || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  LFileName->setText(urls.first().toLocalFile());
  // The summary may take a while; the program the file came from is not kept waiting for it.
  QMetaObject::invokeMethod(this, &TForm1::ShowFileSummary, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (packet_ != nullptr) {
    // The batch window stays open beside this one: a close of this window reaches it too.
    event->ignore();
    if (closeAfterBatch_) return;
    if (!packet_->running()) {
      closeAfterBatch_ = true;
      packet_->RequestStop(true);
    } else if (context_.dialogs.Ask(this, packet_->sorting()
                                              ? "Идет сортировка отчетов. Прервать ее и закрыть программу?"
                                              : "Идет массовая проверка отчетов. Прервать ее и закрыть программу?")) {
      // The answer was the user's last word: the run's end asks nothing more.
      closeAfterBatch_ = true;
      packet_->RequestStop(true);
    }
    return;
  }
  if (busy_) {
    event->ignore();
    if (closeAfterCheck_) return;
    if (context_.dialogs.Ask(this, "Идет проверка отчета. Прервать ее и закрыть программу? Протоколы этой проверки "
                                   "не будут записаны.")) {
      closeAfterCheck_ = true;
      std::lock_guard lock(workerMutex_);
      if (context_.workerLibrary) {
        // Its process ends, and with it what the call has written; the window closes after it (also
        // where the worker has just ended).
        if (worker_) worker_->Stop();
      } else {
        // The library cannot end a call early; as on Ctrl-C at the command line, the program ends and
        // the library removes what the call has written so far.
        std::quick_exit(0);
      }
    }
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::EnableControls(bool enabled) {
  QWidget* const controls[] = {btnCheck, btnOpenCheck, btnPacketCheck, Button1, btnFindings, LOpenFile, Image1};
  for (QWidget* w : controls) w->setEnabled(enabled);
}

void TForm1::RunBusy(const QString& what, const std::function<void(CheckLibrary&)>& work) {
  busy_ = true;
  EnableControls(false);
  btnExit->setEnabled(false);
  LStatus->setText(what);
  LStatus->show();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    std::lock_guard lock(workerMutex_);
    if (context_.workerLibrary) worker_ = context_.workerLibrary();
  }
  RunOffThread([&] {
    work(worker_ ? *worker_ : context_.library);
    std::unique_ptr<StoppableLibrary> ended;
    {
      std::lock_guard lock(workerMutex_);
      ended = std::move(worker_);
    }
    ended.reset();  // its process ends here, off the window's thread, with the memory the check took
  });
  QApplication::restoreOverrideCursor();
  LStatus->hide();
  EnableControls(true);
  btnExit->setEnabled(true);
  busy_ = false;
  if (closeAfterCheck_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::ShowFileSummary() {
  LFileName_->setText(Q(os::ExtractFileName(S(LFileName->text()))));
  memError->clear();
  // Until the new report is read, nothing of the previous one is shown as if it were its own.
  pnlDescr->hide();
  pnlError->hide();
  LVerdict->hide();
  LVerdict->clear();
  lastProtocol_.clear();
  btnFindings->hide();
  LDocType->clear();
  LCount->clear();
  const std::string file = S(LFileName->text());
  std::string protocol;
  CapturedErrors said;
  RunBusy("Чтение отчета, подождите...", [&](CheckLibrary& library) { protocol = library.CheckFile2(file, "XML", 1); });
  const std::string libraryMessages = said.Finish();
  if (closeAfterCheck_) return;
  // A summary the library could not make (a reference database that does not open) says why.
  summaryFailed_ = protocol.empty() && !libraryMessages.empty();
  if (summaryFailed_) context_.dialogs.Message(this, "Отчет не прочитан.\n\n" + Q(ShownMessages(libraryMessages)));
  const FileSummary summary = SummariseProtocol(protocol);
  FileNotCheckable = summary.notCheckable;
  if (summary.notCheckable) {
    memError->appendPlainText("Текст ошибки: " + Q(summary.errorText));
    memError->appendPlainText("Элемент в котором найдена ошибка: " + Q(summary.errorElement));
    pnlError->show();
    pnlDescr->hide();
  } else {
    LDocType->setText(Q(summary.docType));
    LCount->setText(Q(summary.count));
    pnlError->hide();
    pnlDescr->show();
  }
}

void TForm1::CheckChosen(const QString& failureMessage) {
  if (FileNotCheckable) {
    context_.dialogs.Message(this, "Данный файл невозможно проверить");
    return;
  }
  if (LFileName->text().isEmpty()) return;
  const std::string report = S(LFileName->text());
  const std::string reportFolder = os::ExtractFileDir(report);
  std::string protocolFolder;  // empty: beside the report
  if (FolderRefusesFiles(reportFolder)) {
    context_.dialogs.Message(this, "Папка отчета «" + Q(reportFolder) +
                                       "» не принимает файлы (диск или папка только для чтения), поэтому протоколы "
                                       "проверки нельзя записать рядом с отчетом. Выберите папку, в которую их записать.");
    const QString chosen = context_.dialogs.PickFolder(this, QDir::homePath());
    if (chosen.isEmpty()) return;
    protocolFolder = JoinPath(S(chosen), "");
  }
  // The XML protocol is written too: the verdict is read from it, the HTML page is for the user.
  std::string protocol;
  CapturedErrors said;
  LVerdict->hide();
  LVerdict->clear();
  std::optional<ProtocolResult> result;  // nullopt: the protocol could not be read
  RunBusy("Проверка отчета, подождите...", [&](CheckLibrary& library) {
    protocol = library.CheckFile3(report, protocolFolder, "ALL", 0);
    // The protocol of a large report is large too: it is read here, off the window's thread.
    if (!protocol.empty()) result = ReadProtocolResult(protocol);
  });
  const std::string libraryMessages = said.Finish();
  if (closeAfterCheck_) return;
  if (protocol.empty()) {
    const std::string target = protocolFolder.empty() ? reportFolder : protocolFolder;
    if (FolderRefusesFiles(target)) {
      context_.dialogs.Message(this, "Папка «" + Q(target) + "» не принимает файлы: протоколы проверки не записаны.");
    } else {
      // What the library told its user is shown too: the line of its error log when the user may
      // not write the log (an installation shared by several users), and then the log is not named.
      const bool logged = libraryMessages.find("Не удалось записать в журнал") == std::string::npos;
      const QString what = logged ? failureMessage : "При проверке возникла ошибка.";
      context_.dialogs.Message(this, libraryMessages.empty() ? what : what + "\n\n" + Q(ShownMessages(libraryMessages)));
    }
    return;
  }
  const std::string page = HtmlProtocolPath(protocol);
  const QString verdict = ShowVerdict(result, page);
  lastProtocol_ = protocol;
  btnFindings->show();
  if (!context_.opener.Open(page)) {
    // No program opens the page: the window shows what the check found.
    ShowFindings(context_.dialogs, this,
                 "Проверка завершена. " + verdict +
                     "\nНе удалось открыть протокол проверки программой, связанной с его типом: " + Q(page),
                 protocol);
  }
}

QString TForm1::verdict() const { return LVerdict->text(); }

void TForm1::btnFindingsClick() {
  if (busy_ || lastProtocol_.empty()) return;
  if (!os::FileExists(lastProtocol_)) {
    context_.dialogs.Message(this, "Протокол «" + Q(lastProtocol_) + "» не найден: его удалили или переместили после проверки.");
    return;
  }
  ShowFindings(context_.dialogs, this, LVerdict->text(), lastProtocol_);
}

QString TForm1::ShowVerdict(const std::optional<ProtocolResult>& result, const std::string& htmlProtocol) {
  QString colour = "#fcf8e3", ink = "#8a6d3b";
  QString words;
  if (!result) {
    // Never a clean verdict on a guess.
    words = "Проверка завершена, но ее итог не удалось прочитать из протокола: смотрите протокол";
  } else {
    words = Q(VerdictText(*result));
    if (result->errors > 0) colour = "#f2dede", ink = "#a94442";
    else if (result->warnings == 0) colour = "#dff0d8", ink = "#2b542c";
  }
  LVerdict->setStyleSheet("QTextEdit { font-weight: bold; background: " + colour + "; color: " + ink + "; }");
  LVerdict->setText(words + "\nПротокол проверки (HTML): " + Q(htmlProtocol));
  LVerdict->show();
  return words + ".";
}

void TForm1::btnCheckClick() {
  if (busy_) return;
  // A report whose summary the library just refused is not checked in the same click: the box said
  // why, and the check would say it again.
  if (LFileName->text().isEmpty() && PickReport() && summaryFailed_) return;
  CheckChosen(
      "При проверке возникла непредвиденная ошибка, подробная информация находится в файле CheckErr.log в "
      "каталоге с программой");
}

void TForm1::btnOpenCheckClick() {
  if (busy_) return;
  if (PickReport() && summaryFailed_) return;
  CheckChosen("При проверке возникла ошибка, подробности можно посмотреть в файле CheckErr.log в каталоге с программой");
}

void TForm1::NDopTarifClick() {
  try {
    ini_->WriteBool("ERR", "DOPTARIF", NDopTarif->isChecked());
  } catch (const std::exception& e) {
    // The library reads the option from Check.ini alone: the menu shows what it will do.
    NDopTarif->setChecked(!NDopTarif->isChecked());
    context_.dialogs.Message(this, "Настройка не изменена: " + QString::fromUtf8(e.what()) +
                                       ". Ее может изменить пользователь с правом записи в папку программы "
                                       "(владелец установки).");
  }
}

void TForm1::btnPacketCheckClick() {
  if (busy_ || packet_ != nullptr) return;
  TfmPacketCheck window(*this);
  packet_ = &window;
  // Not modal: a close of this window must reach it while a run works. Nothing else starts here
  // meanwhile.
  EnableControls(false);
  context_.dialogs.ShowBeside(window);
  EnableControls(true);
  packet_ = nullptr;
  if (closeAfterBatch_) close();
}

void TForm1::N1Click() {
  if (busy_) return;
  TfmCalendar window(*this);
  context_.dialogs.ShowModal(window);
}

void TForm1::Button1Click() {
  if (busy_) return;
  TfmStressTest window(*this);
  context_.dialogs.ShowModal(window);
}

}  // namespace rovlak
