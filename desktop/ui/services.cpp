#include "desktop/ui/services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QUrl>

namespace rovlak {

QString QtDialogs::OpenFile(QWidget* parent, const QString& folder, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

QString QtDialogs::SaveFile(QWidget* parent, const QString& folder, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, QString(), folder, filter);
}

QString QtDialogs::PickFolder(QWidget* parent, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, QString(), start);
}

void QtDialogs::Message(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, QCoreApplication::applicationName(), text);
}

void QtDialogs::ShowModal(QDialog& dialog) { dialog.exec(); }

bool InstallQtTranslations(const std::string& programFolder) {
  // Lives as long as the application: Qt keeps only a pointer to it.
  static QTranslator translator;
  const bool loaded = translator.load("qtbase_ru", Q(programFolder + "/translations")) ||
                      translator.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  return loaded && QCoreApplication::installTranslator(&translator);
}

bool DesktopOpener::Open(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

}  // namespace rovlak
