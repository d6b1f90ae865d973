#include "uSettingLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include "uFileHandling.h"
#include "uGlobalSettings.h"
#include "uSettings.h"

Q_LOGGING_CATEGORY(lcSettings, "telorin.settings", QtWarningMsg)

namespace {

// A settings file is a few hundred bytes; anything beyond this is not one, and is not read.
constexpr qint64 kMaxSettingsSize = 1 << 20;

}  // namespace

TSettingLoad& TSettingLoad::Instance() {
  static TSettingLoad loader;
  return loader;
}

// Load and save each ask here anew, so a file that appears in the working folder between them
// redirects the save. With no configuration folder known, the working folder serves even without a
// file there.
QString TSettingLoad::SettingsFileName() {
  const QString name = QString::fromLatin1(FileName);
  const QString local = QDir::current().absoluteFilePath(name);
  if (QFileInfo(local).isFile()) return local;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  if (folder.isEmpty()) return local;
  return QDir(folder).absoluteFilePath(name);
}

std::string TSettingLoad::SettingsText() const {
  TFLWriter out;
  // Sets of another type are passed over, as they hold no fixed object to save.
  for (const TFLSet* set : Sections.Sets())
    if (const auto* s = dynamic_cast<const TSLSet*>(set)) s->SaveSet(out);
  return std::move(out.Text());
}

void TSettingLoad::LoadText(std::string_view content) const {
  TFLReader in(content);
  while (!in.AtEnd()) {
    const std::string_view line = in.Next();
    if (!IsSectionLine(line)) continue;
    // An unknown section is skipped with its key lines, since they are no section lines.
    if (const TFLSet* set = Sections.FindSet(line)) set->LoadSet(in);
  }
}

bool TSettingLoad::LoadSettings() {
  QFile file(SettingsFileName());
  if (!file.open(QIODevice::ReadOnly)) return false;
  // At most 1 << 20 = 1048576 bytes are taken; the rest of a longer file is ignored.
  const QByteArray content = file.read(kMaxSettingsSize);
  LoadText(std::string_view(content.constData(), static_cast<size_t>(content.size())));
  return true;
}

bool TSettingLoad::SaveSettings(QString* error) {
  const QString name = SettingsFileName();
  const auto fail = [&](const QString& reason) {
    qCWarning(lcSettings, "settings not saved: %s", qPrintable(reason));
    if (error) *error = reason;
    return false;
  };
  // The folder has to exist first, because QSaveFile creates its temporary file there.
  const QString folder = QFileInfo(name).absolutePath();
  if (!QDir().mkpath(folder))
    return fail(
        QStringLiteral("%1: cannot create the folder").arg(QDir::toNativeSeparators(folder)));
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly))
    return fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), file.errorString()));
  const std::string text = SettingsText();
  const qint64 size = static_cast<qint64>(text.size());
  // commit() puts the finished file in place of the old one; on any failure the old one stays.
  if (file.write(text.data(), size) != size || !file.commit()) {
    // The reason is taken while the file still holds the error, before the write is cancelled.
    const QString reason =
        QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(name), file.errorString());
    file.cancelWriting();
    return fail(reason);
  }
  // Clears what an earlier failed call may have left in a reused string.
  if (error) error->clear();
  return true;
}

bool AutoLoadLastProject(TFileHandling& files, const TGlobalSettings& settings,
                         QString* failedFile) {
  TFileLoad& loader = TFileLoad::Instance();
  if (!settings.AutoLoadProject || loader.LastProjectFile.empty()) return true;
  const QString name = QString::fromStdString(loader.LastProjectFile);
  if (files.OpenFile(name, false)) return true;
  // The project that could not be read is not suggested again; its folder stays the start
  // folder, as at any start without a last project, and goes back into the settings.
  loader.LastProjectFile.clear();
  const std::string folder = loader.ProjectPath;
  files.New();
  loader.ProjectPath = folder;
  files.MarkUnchanged();  // names the project text holds relative to the folder
  if (failedFile) *failedFile = name;
  return false;
}

QString LastProjectFailedText(const QString& file) {
  return QCoreApplication::translate("TSettingLoad",
                                     "Das zuletzt geöffnete Projekt \"%1\" konnte nicht geladen "
                                     "werden. Ein neues, leeres Projekt ist geöffnet.")
      .arg(QDir::toNativeSeparators(file));
}
