#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// The standard dialogs the program opens: messages, the save question before changes are
// dropped, and the choice of a file, a colour or a font. Every unit asks through Dialogs(),
// so one replacement answers them all (tests, and a host without a screen).
//
// Main thread only. The slots start as Qt's dialogs, modal over Parent.
struct TDialogs {
  enum class TLevel { Information, Warning };
  enum class TSaveAnswer { Save, Discard, Cancel };
  enum class TOverwriteAnswer { Overwrite, SaveAs, Cancel };
  // Save asks before an existing file is replaced; SaveReplacing leaves that to the caller.
  enum class TFileKind { Open, Save, SaveReplacing };

  std::function<void(const QString& text, TLevel level)> Message;
  // The question whether unsaved changes are saved first.
  std::function<TSaveAnswer(const QString& question)> AskSave;
  // The question before a file is saved over whose contents the program cannot vouch for
  // (loaded with problems, changed on the disk): overwrite, save under another name, or not.
  std::function<TOverwriteAnswer(const QString& question)> AskOverwrite;
  // `chosen` holds the file name; false when cancelled. `filter` in Qt's form
  // ("Telorin Projekt (*.telo)").
  std::function<bool(TFileKind kind, const QString& title, const QString& folder,
                     const QString& filter, QString& chosen)>
      ChooseFile;
  // In: the start colour or font; out: the chosen one. False when cancelled.
  std::function<bool(QColor& colour)> ChooseColor;
  std::function<bool(QFont& font)> ChooseFont;

  QPointer<QWidget> Parent;  // of Qt's dialogs; may stay empty

  // Qt's dialogs.
  static TDialogs Standard();
};

TDialogs& Dialogs();

inline void ShowWarning(const QString& text) {
  Dialogs().Message(text, TDialogs::TLevel::Warning);
}

// Lets tests answer the dialogs and puts the earlier ones back when it goes.
class TDialogsOverride {
 public:
  TDialogsOverride() : m_saved(Dialogs()) {}
  ~TDialogsOverride() { Dialogs() = m_saved; }
  TDialogsOverride(const TDialogsOverride&) = delete;
  TDialogsOverride& operator=(const TDialogsOverride&) = delete;

  // Messages are appended to `to`, which must outlive the answers.
  static void CollectMessages(QStringList& to) {
    Dialogs().Message = [&to](const QString& text, TDialogs::TLevel) { to << text; };
  }
  static void AnswerSave(TDialogs::TSaveAnswer answer) {
    Dialogs().AskSave = [answer](const QString&) { return answer; };
  }
  static void AnswerOverwrite(TDialogs::TOverwriteAnswer answer) {
    Dialogs().AskOverwrite = [answer](const QString&) { return answer; };
  }
  // The open or the save dialogs (either save kind) choose `file` (empty: cancelled); the
  // others stay.
  static void AnswerFile(TDialogs::TFileKind kind, const QString& file) {
    Dialogs().ChooseFile = [kind, file, other = Dialogs().ChooseFile](
                               TDialogs::TFileKind k, const QString& title, const QString& folder,
                               const QString& filter, QString& chosen) {
      const auto opens = [](TDialogs::TFileKind f) { return f == TDialogs::TFileKind::Open; };
      if (opens(k) != opens(kind)) return other(k, title, folder, filter, chosen);
      chosen = file;
      return !file.isEmpty();
    };
  }

 private:
  TDialogs m_saved;
};
