#pragma once

#include <QCoreApplication>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class TGlobalSettings;

// The settings dialog's form ("Globale Einstellungen"), shown as an embedded dialog: filled
// from the settings before it opens, applied only when the user confirms. Main thread only.
class TFormGlobalSettings : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(TFormGlobalSettings)

 public:
  explicit TFormGlobalSettings(QWidget* parent = nullptr);

  QLabel* Label1;  // "Dezimaltrenner"
  QLabel* Label2;  // "Beim Programmstart"
  QLabel* Label3;  // "Modus nach Programmstart"
  QComboBox* ComboBoxDecSep;
  QCheckBox* CheckBoxLoadLastProject;
  QComboBox* ComboBoxModeOnStart;

  void Fill(const TGlobalSettings& settings);
  // The decimal choice through the settings' own setter, so the send mark follows.
  void Apply(TGlobalSettings& settings) const;
  // Captions and both lists in the language now in force; the chosen items stay.
  void LangUpdate();
};
