#include "uPropertyRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>

#include "UCalculate.h"
#include "uDialogs.h"
#include "uEditHistory.h"
#include "uFileHandling.h"
#include "uIcons.h"
#include "uMXControls.h"
#include "uRibbonButton.h"
#include "uValueText.h"

namespace {

const QColor InputColor(220, 237, 254);
const QColor OutputColor(223, 254, 220);

// The editor's own texts share one translation context.
class TEE {
  Q_DECLARE_TR_FUNCTIONS(TPropertyEditor)
};

template <class V>
V As(const TRowValue& v, V fallback = V()) {
  if (const V* p = std::get_if<V>(&v)) return *p;
  return fallback;
}

QString RealText(double v) {
  return QString::fromStdString(FloatToText(v));
}

// The colour and font dialogs in the file's terms.
bool ChooseColor(int32_t& colour) {
  QColor c = ColorFromValue(colour);
  if (!Dialogs().ChooseColor(c)) return false;
  colour = ColorToValue(c);
  return true;
}

bool ChooseFontDesc(TFontDesc& font) {
  QFont f(QString::fromStdString(font.Name), font.Size > 0 ? font.Size : 9);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setStrikeOut(font.StrikeOut);
  f.setUnderline(font.Underline);
  if (!Dialogs().ChooseFont(f)) return false;
  font.Name = f.family().toStdString();
  font.Size = f.pointSize() > 0 ? f.pointSize() : font.Size;
  font.Bold = f.bold();
  font.Italic = f.italic();
  font.StrikeOut = f.strikeOut();
  font.Underline = f.underline();
  return true;
}

TListingTarget* shownTarget() {
  return RowHost().ShownTarget ? RowHost().ShownTarget() : nullptr;
}

void applyPending() {
  if (RowHost().ApplyPending) RowHost().ApplyPending();
}

}  // namespace

TRowHost& RowHost() {
  static TRowHost host;
  return host;
}

TRowBuild& RowBuild() {
  static TRowBuild build;
  return build;
}

int& CurrentRowIndex() {
  static int index = 0;
  return index;
}

TEEEdit::TEEEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::editingFinished, this, [this] { Finish(); });
}

void TEEEdit::Finish() {
  if (!isModified()) return;
  setModified(false);
  if (Done) Done();
}

void TEEEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) setModified(true);
  QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------
// Rows

TEEEintrag::TEEEintrag() : QWidget(RowBuild().Parent) {
  TRowBuild& b = RowBuild();
  Listing = b.Page;
  setGeometry(0, b.NextTop, EERowWidth, EERowHeight);
  setVisible(true);
  b.NextTop += EERowHeight;
}

void TEEEintrag::Refresh(TListingTarget* element) {
  (void)element;
}

void TEEEintrag::Bind(const TListingRow& r) {
  Values = r.Values;
  Enabled = r.Enabled;
  VisibleIf = r.Visible;
  RefreshPage = r.RefreshPage;
}

void TEEEintrag::Activate() {
  if (Indexed) CurrentRowIndex() = Index;
}

TRowValue TEEEintrag::GetValue(const TListingTarget* element, size_t i) const {
  if (!element || i >= Values.size() || !Values[i].Get) return {};
  return Values[i].Get(*element, CurrentRowIndex());
}

bool TEEEintrag::SetValue(size_t i, const TRowValue& v) {
  TListingTarget* e = shownTarget();
  // Only the shown page writes, and only into the shown target.
  if (!e || !RowHost().MayWrite || !RowHost().MayWrite(Listing)) return false;
  if (i >= Values.size() || !Values[i].Set) return false;
  {
    // One applied value is one step of the edit history (a row that applies two values at
    // once opens its own scope around both).
    TChangeScope change(e);
    Values[i].Set(*e, v, CurrentRowIndex());
  }
  if (RefreshPage && RowHost().ReadAgain) RowHost().ReadAgain();
  return true;
}

void TEEEintrag::EnableFields(const std::vector<QWidget*>& fields, TListingTarget* element) {
  const int mask = Enabled && element ? Enabled(*element, CurrentRowIndex()) : -1;
  for (size_t k = 0; k < fields.size(); ++k) fields[k]->setEnabled((mask >> k) & 1);
}

QLabel* TEEEintrag::NewLabel(const QString& text, int x, int y, int w, int h) {
  auto* l = new QLabel(text, this);
  l->setGeometry(x, y, w, h);
  return l;
}

QLineEdit* TEEEintrag::NewEdit(int x, int y, int w, std::function<void()> done) {
  auto* e = new TEEEdit(this);
  e->setGeometry(x, y, w, 20);
  e->Done = std::move(done);
  return e;
}

TRibbonButton* TEEEintrag::NewArrow(std::function<void()> click) {
  auto* b = new TRibbonButton(this);
  b->setGeometry(332, 7, 28, 28);
  b->SetPicture(IconPixmap(QStringLiteral("arrow_right"), 24));
  b->PicLeft = 3;
  b->PicTop = 2;
  connect(b, &TRibbonButton::OnClick, this, std::move(click));
  return b;
}

void TEEEintrag::SetRowColor(const QColor& c) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c);
  setPalette(pal);
}

void TEEEintrag::WatchFormula(QLineEdit* edit, bool output) {
  m_formula = edit;
  m_formulaOutput = output;
  Problem = new QLabel(this);
  Problem->setWordWrap(true);
  Problem->setTextFormat(Qt::PlainText);
  QPalette pal = Problem->palette();
  pal.setColor(QPalette::WindowText, QColor(176, 0, 0));
  Problem->setPalette(pal);
  Problem->hide();
  m_formulaPause = new QTimer(this);
  m_formulaPause->setSingleShot(true);
  m_formulaPause->setInterval(300);
  connect(m_formulaPause, &QTimer::timeout, this, [this] { CheckFormula(); });
  connect(edit, &QLineEdit::textEdited, m_formulaPause, qOverload<>(&QTimer::start));
}

void TEEEintrag::CheckFormula() {
  if (!m_formula) return;
  m_formulaPause->stop();
  int kind = m_formulaOutput ? ikOutput : ikExpressionOrText;
  if (auto* e = dynamic_cast<TMXElement*>(shownTarget());
      e && !m_formulaOutput &&
      (e->InputKind == ikExpression || e->InputKind == ikText ||
       e->InputKind == ikExpressionOrText))
    kind = e->InputKind;
  const std::string source = m_formula->text().toStdString();
  const QString text = CompileProblemText(source, TDynaFunctionManager::Check(source, kind));
  Problem->setText(text);
  const int textWidth = EERowWidth - 20;
  const int textHeight = text.isEmpty() ? 0 : Problem->heightForWidth(textWidth);
  Problem->setGeometry(10, EERowHeight - 6, textWidth, textHeight);
  Problem->setVisible(!text.isEmpty());
  const int h = EERowHeight + (text.isEmpty() ? 0 : textHeight);
  if (h == height()) return;
  resize(width(), h);
  if (RowHost().Arrange) RowHost().Arrange(Listing);
}

TEESwatch::TEESwatch(QWidget* parent) : QWidget(parent) {}

void TEESwatch::SetFill(const QColor& c) {
  Fill = c;
  update();
}

void TEESwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Fill);
  p.setPen(QColor(180, 180, 180));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TEESwatch::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    OnClick();
}

// Captions

TEEETitel::TEEETitel() {
  Label = NewLabel({}, 10, 10, EERowWidth - 20);
  QFont f = Label->font();
  f.setBold(true);
  Label->setFont(f);
}

void TEEETitel::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
}

void TEEEIndexTitel::SetCaptions(const TListingRow& r) {
  Caption = QString::fromStdString(r.Caption);
  Label->setText(Caption + QString::number(CurrentRowIndex()));
}

void TEEEIndexTitel::Refresh(TListingTarget*) {
  Label->setText(Caption + QString::number(CurrentRowIndex()));
}

TEEESubTitel::TEEESubTitel() {
  QFont f = Label->font();
  f.setBold(false);
  Label->setFont(f);
}

TEEETitelActive::TEEETitelActive() {
  Label = NewLabel({}, 10, 10, 325);
  QFont f = Label->font();
  f.setBold(true);
  Label->setFont(f);
  Check = new QCheckBox(this);
  Check->setGeometry(340, 10, 20, 20);
  Check->setChecked(true);
  connect(Check, &QCheckBox::clicked, this, [this](bool checked) {
    ShowActive(checked);
    SetValue(0, TRowValue(!checked));
  });
}

void TEEETitelActive::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
}

void TEEETitelActive::Refresh(TListingTarget* element) {
  const bool active = !As<bool>(GetValue(element, 0));
  Check->setChecked(active);
  ShowActive(active);
}

void TEEETitelActive::ShowActive(bool active) {
  if (Listing && RowHost().RowsOf) {
    const std::vector<TEEEintrag*>& rows = RowHost().RowsOf(Listing);
    for (size_t i = 2; i < rows.size(); ++i)
      if (!dynamic_cast<TEEEBeschreibung*>(rows[i])) rows[i]->setEnabled(active);
  }
  QPalette pal = Label->palette();
  pal.setColor(QPalette::WindowText, active ? QColor(0, 0, 0) : QColor(128, 128, 128));
  Label->setPalette(pal);
}

TEEELinie::TEEELinie() {
  resize(EERowWidth, 1);
  RowBuild().NextTop -= 39;
  auto* line = new QWidget(this);
  line->setGeometry(10, 0, 350, 1);
  line->setAutoFillBackground(true);
  QPalette pal = line->palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  line->setPalette(pal);
}

// Text rows

TEEEZeichenfeld::TEEEZeichenfeld() {
  Label = NewLabel(QStringLiteral("Zeichenfeld"), 10, 10, 130);
  Edit = NewEdit(140, 7, 220, [this] {
    Activate();
    SetValue(0, TRowValue(Edit->text().toStdString()));
  });
  Edit->setText(QStringLiteral("Input1"));
}

void TEEEZeichenfeld::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
}

void TEEEZeichenfeld::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(QString::fromStdString(As<std::string>(GetValue(element, 0))));
  EnableFields({Edit}, element);
}

TEEEZeichenUAuswahl::TEEEZeichenUAuswahl() {
  Label = NewLabel({}, 10, 10, 130);
  Edit = NewEdit(140, 7, 150, [this] {
    Activate();
    SetValue(0, TRowValue(Edit->text().toStdString()));
  });
  Check = new QCheckBox(QStringLiteral("Aktiv"), this);
  Check->setGeometry(296, 9, EERowWidth - 296, 20);
  connect(Check, &QCheckBox::clicked, this, [this](bool checked) {
    Activate();
    SetValue(1, TRowValue(checked));
  });
}

void TEEEZeichenUAuswahl::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  Check->setText(QString::fromStdString(r.Caption2));
}

void TEEEZeichenUAuswahl::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(QString::fromStdString(As<std::string>(GetValue(element, 0))));
  Check->setChecked(As<bool>(GetValue(element, 1)));
  EnableFields({Edit, Check}, element);
  CheckFormula();
}

TEEEEingangUAuswahl::TEEEEingangUAuswahl() {
  NewLabel(QStringLiteral("="), 127, 10, 12);
  SetRowColor(InputColor);
  WatchFormula(Edit, false);
}

void TEEEEingangUAuswahl::SetCaptions(const TListingRow&) {
  Label->setText(TEE::tr("Eingang"));
  Check->setText(TEE::tr("Zeigen"));
}

TEEEAusgangUAuswahl::TEEEAusgangUAuswahl() {
  NewLabel(QStringLiteral("=>"), 118, 10, 21);
  SetRowColor(OutputColor);
  WatchFormula(Edit, true);
}

void TEEEAusgangUAuswahl::SetCaptions(const TListingRow&) {
  Label->setText(TEE::tr("Ausgang"));
  Check->setText(TEE::tr("Zeigen"));
}

TEEEEingang::TEEEEingang() {
  Label = NewLabel({}, 10, 10, 130);
  Sign = NewLabel(QStringLiteral("="), 127, 10, 12);
  Edit = NewEdit(140, 7, 220, [this] {
    Activate();
    SetValue(0, TRowValue(Edit->text().toStdString()));
  });
  SetRowColor(InputColor);
  WatchFormula(Edit, false);
}

void TEEEEingang::SetCaptions(const TListingRow&) {
  Label->setText(TEE::tr("Eingang"));
}

void TEEEEingang::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(QString::fromStdString(As<std::string>(GetValue(element, 0))));
  EnableFields({Edit}, element);
  CheckFormula();
}

TEEEAusgang::TEEEAusgang() {
  Sign->setText(QStringLiteral("=>"));
  Sign->setGeometry(118, 10, 21, 20);
  SetRowColor(OutputColor);
  WatchFormula(Edit, true);
}

void TEEEAusgang::SetCaptions(const TListingRow&) {
  Label->setText(TEE::tr("Ausgang"));
}

// Number rows

TEEEPaarFeld::TEEEPaarFeld() {
  Label = NewLabel({}, 10, 10, 130);
  Label1 = NewLabel({}, 145, 10, 50);
  Edit1 = NewEdit(195, 7, 50, [this] { OnEditDone(0); });
  Label2 = NewLabel({}, 260, 10, 50);
  Edit2 = NewEdit(310, 7, 50, [this] { OnEditDone(1); });
}

void TEEEPaarFeld::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  Label1->setText(QString::fromStdString(r.Caption2));
  Label2->setText(QString::fromStdString(r.Caption3));
}

void TEEEIntPaar::Refresh(TListingTarget* element) {
  Edit1->setText(QString::number(As<int32_t>(GetValue(element, 0))));
  Edit2->setText(QString::number(As<int32_t>(GetValue(element, 1))));
  EnableFields({Edit1, Edit2}, element);
}

void TEEEIntPaar::OnEditDone(int field) {
  bool ok = false;
  const int32_t v = ReadInteger((field == 0 ? Edit1 : Edit2)->text().toStdString(), ok);
  if (ok) SetValue(field, TRowValue(v));
}

void TEEERealPaar::Refresh(TListingTarget* element) {
  Edit1->setText(RealText(As<double>(GetValue(element, 0))));
  Edit2->setText(RealText(As<double>(GetValue(element, 1))));
  EnableFields({Edit1, Edit2}, element);
}

void TEEERealPaar::OnEditDone(int field) {
  bool ok = false;
  const double v = ReadNumber((field == 0 ? Edit1 : Edit2)->text().toStdString(), ok);
  if (ok) SetValue(field, TRowValue(v));
  Refresh(shownTarget());
}

TEEEEinfachFeld::TEEEEinfachFeld() {
  Label = NewLabel({}, 10, 10, 130);
  Edit = NewEdit(140, 7, 90, [this] { OnEditDone(); });
  Edit->setText(QStringLiteral("Input"));
}

void TEEEEinfachFeld::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
}

void TEEEIntFeld::Refresh(TListingTarget* element) {
  Edit->setText(QString::number(As<int32_t>(GetValue(element, 0))));
  EnableFields({Edit}, element);
}

void TEEEIntFeld::OnEditDone() {
  bool ok = false;
  const int32_t v = ReadInteger(Edit->text().toStdString(), ok);
  if (ok && SetValue(0, TRowValue(v))) Refresh(shownTarget());
}

void TEEERealFeld::Refresh(TListingTarget* element) {
  Edit->setText(RealText(As<double>(GetValue(element, 0))));
  EnableFields({Edit}, element);
}

void TEEERealFeld::OnEditDone() {
  bool ok = false;
  const double v = ReadNumber(Edit->text().toStdString(), ok);
  if (ok && SetValue(0, TRowValue(v))) Refresh(shownTarget());
}

TEEEDoppelFeld::TEEEDoppelFeld() {
  Label = NewLabel({}, 10, 10, 130);
  Label2 = NewLabel({}, 200, 10, 130);
  Edit1 = NewEdit(140, 7, 50, [this] { OnEditDone(); });
  Edit2 = NewEdit(310, 7, 50, [this] { OnEditDone(); });
}

void TEEEDoppelFeld::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  Label2->setText(QString::fromStdString(r.Caption2));
}

void TEEEIntDoppel::Refresh(TListingTarget* element) {
  Edit1->setText(QString::number(As<int32_t>(GetValue(element, 0))));
  Edit2->setText(QString::number(As<int32_t>(GetValue(element, 1))));
  EnableFields({Edit1, Edit2}, element);
}

void TEEEIntDoppel::OnEditDone() {
  Edit1->setModified(false);
  Edit2->setModified(false);
  TChangeScope change(shownTarget());  // both fields are one step
  bool ok = false;
  int32_t v = ReadInteger(Edit1->text().toStdString(), ok);
  if (ok) SetValue(0, TRowValue(v));
  v = ReadInteger(Edit2->text().toStdString(), ok);
  if (ok) SetValue(1, TRowValue(v));
}

void TEEERealDoppel::Refresh(TListingTarget* element) {
  Edit1->setText(RealText(As<double>(GetValue(element, 0))));
  Edit2->setText(RealText(As<double>(GetValue(element, 1))));
  EnableFields({Edit1, Edit2}, element);
}

void TEEERealDoppel::OnEditDone() {
  Edit1->setModified(false);
  Edit2->setModified(false);
  TChangeScope change(shownTarget());  // both fields are one step
  bool ok = false;
  double v = ReadNumber(Edit1->text().toStdString(), ok);
  if (ok) SetValue(0, TRowValue(v));
  v = ReadNumber(Edit2->text().toStdString(), ok);
  if (ok) SetValue(1, TRowValue(v));
}

// Colour and font

TEEEFarbe::TEEEFarbe() {
  Label = NewLabel({}, 10, 10, 130);
  Edit = NewEdit(140, 7, 90, [this] { OnEditDone(); });
  Swatch = new TEESwatch(this);
  Swatch->setGeometry(235, 7, 92, 28);
  Swatch->OnClick = [this] { PickColor(); };
  Arrow = NewArrow([this] { PickColor(); });
}

void TEEEFarbe::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
}

void TEEEFarbe::Refresh(TListingTarget* element) {
  Activate();
  const int32_t c = As<int32_t>(GetValue(element, 0));
  Edit->setText(QString::fromStdString(IntToHexText(c)));
  Swatch->SetFill(ColorFromValue(c));
  DialogColor = c;
  EnableFields({Edit, Swatch, Arrow}, element);
}

void TEEEFarbe::OnEditDone() {
  Activate();
  bool ok = false;
  const int32_t c = ReadIntegerValue(Edit->text().toStdString(), ok);
  if (!ok) return;
  Swatch->SetFill(ColorFromValue(c));
  DialogColor = c;
  SetValue(0, TRowValue(c));
}

void TEEEFarbe::PickColor() {
  applyPending();
  Activate();
  int32_t c = DialogColor;
  if (!ChooseColor(c)) return;
  DialogColor = c;
  Swatch->SetFill(ColorFromValue(c));
  Edit->setText(QString::fromStdString(IntToHexText(c)));
  SetValue(0, TRowValue(c));
}

TEEEFont::TEEEFont() {
  Label = NewLabel({}, 10, 10, 130);
  NameEdit = NewEdit(140, 7, 90, [this] { OnEditDone(); });
  SizeEdit = NewEdit(235, 7, 35, [this] { OnEditDone(); });
  Swatch = new TEESwatch(this);
  Swatch->setGeometry(275, 7, 52, 28);
  Swatch->OnClick = [this] { PickColor(); };
  Arrow = NewArrow([this] { PickFont(); });
}

void TEEEFont::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
}

void TEEEFont::ShowFont() {
  NameEdit->setText(QString::fromStdString(Font.Name));
  SizeEdit->setText(QString::number(Font.Size));
  Swatch->SetFill(Font.Color == TFontDesc::DefaultColor ? QColor(0, 0, 0)
                                                        : ColorFromValue(Font.Color));
}

void TEEEFont::Refresh(TListingTarget* element) {
  Font = As<TFontDesc>(GetValue(element, 0));
  ShowFont();
  EnableFields({NameEdit, SizeEdit, Swatch, Arrow}, element);
}

void TEEEFont::OnEditDone() {
  // Both fields are applied together; neither is pending afterwards.
  NameEdit->setModified(false);
  SizeEdit->setModified(false);
  Font.Name = NameEdit->text().toStdString();
  bool ok = false;
  const int32_t size = ReadInteger(SizeEdit->text().toStdString(), ok);
  if (ok)
    Font.Size = size > 0 ? size : 9;
  else
    SizeEdit->setText(QString::number(Font.Size));
  SetValue(0, TRowValue(Font));
}

void TEEEFont::PickFont() {
  applyPending();
  TFontDesc f = Font;
  if (!ChooseFontDesc(f)) return;
  if (f.Name.empty()) f.Name = "default";
  Font = f;
  ShowFont();
  SetValue(0, TRowValue(Font));
}

void TEEEFont::PickColor() {
  applyPending();
  int32_t c = LastDialogColor;
  if (!ChooseColor(c)) return;
  LastDialogColor = c;
  Font.Color = c;
  ShowFont();
  SetValue(0, TRowValue(Font));
}

// Choices and texts

TEEEAuswahlFeld::TEEEAuswahlFeld() {
  Label = NewLabel(QStringLiteral("Zeichenfeld"), 10, 10, 130);
  Check = new QCheckBox(this);
  Check->setGeometry(145, 9, EERowWidth - 145 - 15, 20);
  connect(Check, &QCheckBox::clicked, this, [this] { OnEditDone(); });
}

void TEEEAuswahlFeld::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  Check->setText(QString::fromStdString(r.Caption2));
}

void TEEEAuswahlFeld::Refresh(TListingTarget* element) {
  Check->setChecked(As<bool>(GetValue(element, 0)));
  EnableFields({Check}, element);
}

void TEEEAuswahlFeld::OnEditDone() {
  SetValue(0, TRowValue(Check->isChecked()));
}

TEEEBeschreibung::TEEEBeschreibung() {
  RowBuild().NextTop -= EERowHeight;
  Text = new QPlainTextEdit(this);
  Text->setReadOnly(true);
  Text->setFrameShape(QFrame::NoFrame);
  Text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text->setGeometry(6, 10, 360, EERowHeight - 10);
  QPalette pal = Text->palette();
  pal.setColor(QPalette::Base, EEAreaColor);
  Text->setPalette(pal);
  setEnabled(false);
}

void TEEEBeschreibung::SetCaptions(const TListingRow& r) {
  const bool first = Text->toPlainText().isEmpty() && height() == EERowHeight;
  resize(EERowWidth, r.Height);
  // Below the row's top margin; the row is exactly its given height.
  Text->setGeometry(6, 10, 360, std::max(0, r.Height - 10));
  Text->setPlainText(QString::fromStdString(r.Caption));
  if (first && RowBuild().Page == Listing) RowBuild().NextTop += r.Height;
}

TEEEDateiauswahl::TEEEDateiauswahl() {
  Label = NewLabel({}, 10, 10, 130);
  Edit = NewEdit(140, 7, 187, [this] { OnEditDone(); });
  Arrow = NewArrow([this] { Choose(); });
  StartDir = QDir::currentPath();
}

void TEEEDateiauswahl::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  DialogTitle = TEE::tr("Dateiname");
}

void TEEEDateiauswahl::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(QString::fromStdString(As<std::string>(GetValue(element, 0))));
  EnableFields({Edit, Arrow}, element);
}

void TEEEDateiauswahl::OnEditDone() {
  Activate();
  SetValue(0, TRowValue(Edit->text().toStdString()));
}

void TEEEDateiauswahl::Choose() {
  applyPending();
  Activate();
  const std::string& project = ProjectFolder();
  const QString folder = project.empty() ? StartDir : QString::fromStdString(project);
  QString chosen;
  const auto kind = DialogKind == dkSave ? TDialogs::TFileKind::Save : TDialogs::TFileKind::Open;
  if (!Dialogs().ChooseFile(kind, DialogTitle, folder, DialogFilter, chosen)) return;
  const std::string stored = MakeRelative(chosen.toStdString());
  Edit->setText(QString::fromStdString(stored));
  SetValue(0, TRowValue(stored));
}

TEEEDateiOeffnen::TEEEDateiOeffnen() {
  DialogKind = dkOpen;
}

void TEEEDateiOeffnen::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  DialogTitle = TEE::tr("Datei Öffnen");
}

TEEEBildDatei::TEEEBildDatei() {
  DialogKind = dkImage;
}

void TEEEBildDatei::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  DialogTitle = TEE::tr("Bilddatei auswählen");
  DialogFilter = TEE::tr("Bildformate") + QStringLiteral(" (*.png *.bmp *.jpg *.jpeg)");
}

TEEEAuswahlbox::TEEEAuswahlbox() {
  Label = NewLabel(QStringLiteral("-"), 10, 10, 130);
  Box = new QComboBox(this);
  Box->setEditable(false);
  Box->setGeometry(140, 6, 220, 28);
  connect(Box, &QComboBox::activated, this, [this](int index) {
    Activate();
    SetValue(0, TRowValue(static_cast<int32_t>(index)));
  });
}

void TEEEAuswahlbox::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
  const int index = Box->currentIndex();
  const QSignalBlocker block(Box);
  Box->clear();
  for (const std::string& item : r.Items) Box->addItem(QString::fromStdString(item));
  if (index < Box->count()) Box->setCurrentIndex(index);
}

void TEEEAuswahlbox::Refresh(TListingTarget* element) {
  Activate();
  const QSignalBlocker block(Box);
  const int32_t index = As<int32_t>(GetValue(element, 0), -1);
  Box->setCurrentIndex(index >= 0 && index < Box->count() ? index : -1);
  EnableFields({Box}, element);
}

// Arrow rows and the value table

TEEESubLister::TEEESubLister() {
  Label = NewLabel({}, 10, 10, 320);
  Arrow = NewArrow([this] { Open(); });
}

void TEEESubLister::SetCaptions(const TListingRow& r) {
  Label->setText(QString::fromStdString(r.Caption));
}

void TEEESubLister::Open() {
  Activate();
  if (Sub && RowHost().OpenSub) RowHost().OpenSub(Sub);
}

TEEEEingColSub::TEEEEingColSub() {
  Label = NewLabel(QStringLiteral("Eingang"), 10, 10, 130);
  Sign = NewLabel(QStringLiteral("="), 127, 10, 12);
  Edit = NewEdit(140, 7, 151, [this] {
    Activate();
    SetValue(0, TRowValue(Edit->text().toStdString()));
  });
  Swatch = new TEESwatch(this);
  Swatch->setGeometry(290, 7, 37, 28);
  Swatch->OnClick = [this] {
    applyPending();
    Activate();
    int32_t c = DialogColor;
    if (!ChooseColor(c)) return;
    DialogColor = c;
    Swatch->SetFill(ColorFromValue(c));
    SetValue(1, TRowValue(c));
  };
  Arrow = NewArrow([this] { Open(); });
  SetRowColor(InputColor);
  WatchFormula(Edit, false);
}

void TEEEEingColSub::SetCaptions(const TListingRow& r) {
  Label->setText(r.Caption.empty() ? TEE::tr("Eingang") : QString::fromStdString(r.Caption));
}

void TEEEEingColSub::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(QString::fromStdString(As<std::string>(GetValue(element, 0))));
  DialogColor = As<int32_t>(GetValue(element, 1));
  Swatch->SetFill(ColorFromValue(DialogColor));
  EnableFields({Edit, Swatch}, element);
  CheckFormula();
}

void TEEEEingColSub::Open() {
  Activate();
  if (Sub && RowHost().OpenSub) RowHost().OpenSub(Sub);
}

TEEEArrayViewer::TEEEArrayViewer() {
  Label = NewLabel(QStringLiteral("Wertetabelle"), 10, 10, EERowWidth - 20);
  Grid = new QTableWidget(1, 2, this);
  Grid->setHorizontalHeaderLabels({QStringLiteral("Index"), QStringLiteral("Wert")});
  Grid->verticalHeader()->hide();
  Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setColumnWidth(0, 80);
  Grid->setColumnWidth(1, 290);
  if (parentWidget()) {
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());
  }
}

void TEEEArrayViewer::SetCaptions(const TListingRow&) {}

bool TEEEArrayViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void TEEEArrayViewer::resizeEvent(QResizeEvent*) {
  Grid->setGeometry(0, 40, width(), std::max(0, height() - 40 - 260));
}

void TEEEArrayViewer::Refresh(TListingTarget* element) {
  Activate();
  Label->setText(QString::fromStdString(As<std::string>(GetValue(element, 0))));
  const auto xs = As<std::vector<double>>(GetValue(element, 1));
  const auto ys = As<std::vector<double>>(GetValue(element, 2));
  Grid->setHorizontalHeaderLabels({QStringLiteral("X"), QStringLiteral("Y")});
  Grid->setRowCount(xs.empty() ? 1 : static_cast<int>(xs.size()));
  auto put = [this](int row, int col, const QString& text) {
    Grid->setItem(row, col, new QTableWidgetItem(text));
  };
  if (xs.empty()) {
    put(0, 0, QStringLiteral(" "));
    put(0, 1, TEE::tr("Keine Werte geladen"));
    return;
  }
  // A shorter Y array leaves its missing cells empty.
  for (size_t i = 0; i < xs.size(); ++i) {
    put(static_cast<int>(i), 0, RealText(xs[i]));
    put(static_cast<int>(i), 1, i < ys.size() ? RealText(ys[i]) : QString());
  }
}
