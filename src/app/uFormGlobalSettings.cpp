/*
 * Lays out the settings controls at fixed places and copies their values from and to a
 * TGlobalSettings. The two lists carry their choice as a position, so the item order set in
 * LangUpdate() is what Fill() and Apply() depend on.
 */
#include "uFormGlobalSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <algorithm>

#include "uGlobalSettings.h"

TFormGlobalSettings::TFormGlobalSettings(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormGlobalSettings"));
  resize(442, 145);
  Label1 = new QLabel(this);
  Label2 = new QLabel(this);
  Label3 = new QLabel(this);
  ComboBoxDecSep = new QComboBox(this);
  ComboBoxDecSep->setObjectName(QStringLiteral("ComboBoxDecSep"));
  CheckBoxLoadLastProject = new QCheckBox(this);
  CheckBoxLoadLastProject->setObjectName(QStringLiteral("CheckBoxLoadLastProject"));
  ComboBoxModeOnStart = new QComboBox(this);
  ComboBoxModeOnStart->setObjectName(QStringLiteral("ComboBoxModeOnStart"));
  // Labels left, controls right; the labels get the width their longest translation needs.
  Label1->setGeometry(16, 20, 200, 24);
  Label2->setGeometry(16, 60, 200, 24);
  Label3->setGeometry(16, 100, 200, 24);
  ComboBoxDecSep->setGeometry(226, 20, 200, 26);
  CheckBoxLoadLastProject->setGeometry(226, 60, 200, 24);
  ComboBoxModeOnStart->setGeometry(226, 100, 200, 26);
  // Last, because it writes to the labels, the check box and both lists, which must exist by then;
  // it also gives the lists their first items.
  LangUpdate();
}

void TFormGlobalSettings::LangUpdate() {
  Label1->setText(tr("Dezimaltrenner"));
  Label2->setText(tr("Beim Programmstart"));
  Label3->setText(tr("Modus nach Programmstart"));
  CheckBoxLoadLastProject->setText(tr("Letztes Projekt laden"));
  // clear() drops the selection, so the position is read before it and set again after. On the
  // first call the list is empty and the position is -1, which becomes 0, the first item.
  const auto refill = [](QComboBox* box, const QStringList& items) {
    const int index = box->currentIndex();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(std::max(index, 0));
  };
  refill(ComboBoxDecSep, {tr("System"), tr("Punkt"), tr("Komma")});
  refill(ComboBoxModeOnStart, {tr("Bearbeiten"), tr("Ausführen")});
}

void TFormGlobalSettings::Fill(const TGlobalSettings& settings) {
  ComboBoxDecSep->setCurrentIndex(settings.DecimalSeparator);
  CheckBoxLoadLastProject->setChecked(settings.AutoLoadProject);
  ComboBoxModeOnStart->setCurrentIndex(settings.StartInRunMode ? 1 : 0);
}

void TFormGlobalSettings::Apply(TGlobalSettings& settings) const {
  settings.SetDecimalSeparator(ComboBoxDecSep->currentIndex());
  // Position 1 is "Ausführen"; position 0, or no selection (-1), means starting in edit mode.
  settings.StartInRunMode = ComboBoxModeOnStart->currentIndex() == 1;
  settings.AutoLoadProject = CheckBoxLoadLastProject->isChecked();
}
