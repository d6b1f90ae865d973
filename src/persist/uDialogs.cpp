#include "uDialogs.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString title() {
  const QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? QStringLiteral("Telorin") : name;
}

}  // namespace

TDialogs TDialogs::Standard() {
  TDialogs d;
  d.Message = [](const QString& text, TLevel level) {
    QWidget* parent = Dialogs().Parent;
    if (level == TLevel::Warning)
      QMessageBox::warning(parent, title(), text);
    else
      QMessageBox::information(parent, title(), text);
  };
  d.AskSave = [](const QString& question) {
    const auto button = QMessageBox::question(
        Dialogs().Parent, title(), question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (button == QMessageBox::Save) return TSaveAnswer::Save;
    if (button == QMessageBox::Discard) return TSaveAnswer::Discard;
    return TSaveAnswer::Cancel;
  };
  d.AskOverwrite = [](const QString& question) {
    QMessageBox box(QMessageBox::Warning, title(), question, QMessageBox::NoButton,
                    Dialogs().Parent);
    QPushButton* overwrite = box.addButton(QCoreApplication::translate("TDialogs", "Überschreiben"),
                                           QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(
        QCoreApplication::translate("TDialogs", "Speichern unter..."), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QCoreApplication::translate("TDialogs", "Abbrechen"),
                                        QMessageBox::RejectRole);
    // The safe choice is the default: Enter does not overwrite.
    box.setDefaultButton(saveAs);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == overwrite) return TOverwriteAnswer::Overwrite;
    if (box.clickedButton() == saveAs) return TOverwriteAnswer::SaveAs;
    return TOverwriteAnswer::Cancel;
  };
  d.ChooseFile = [](TFileKind kind, const QString& caption, const QString& folder,
                    const QString& filter, QString& chosen) {
    QFileDialog dialog(Dialogs().Parent, caption, folder, filter);
    if (kind != TFileKind::Open) {
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setOption(QFileDialog::DontConfirmOverwrite, kind == TFileKind::SaveReplacing);
    } else {
      dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    chosen = dialog.selectedFiles().front();
    return true;
  };
  d.ChooseColor = [](QColor& colour) {
    const QColor c = QColorDialog::getColor(colour, Dialogs().Parent);
    if (!c.isValid()) return false;
    colour = c;
    return true;
  };
  d.ChooseFont = [](QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, Dialogs().Parent);
    if (ok) font = chosen;
    return ok;
  };
  return d;
}

TDialogs& Dialogs() {
  static TDialogs dialogs = TDialogs::Standard();
  return dialogs;
}
