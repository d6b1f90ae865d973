#include "uPropertyEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableWidget>

#include <algorithm>
#include <map>
#include <typeinfo>

#include "uDialogs.h"
#include "uFileHandling.h"
#include "uFontDesc.h"
#include "uFramePanel.h"
#include "uIcons.h"
#include "uMXControls.h"
#include "uMXRegistry.h"
#include "uQtText.h"
#include "uRibbonButton.h"
#include "uSheetModel.h"
#include "uValueText.h"

namespace {

constexpr int PanelWidth = 400;
constexpr int RowWidth = 380;
constexpr int RowHeight = 40;
const QColor AreaColour(240, 240, 240);
const QColor InputColour(220, 237, 254);
const QColor OutputColour(223, 254, 220);

// Keeps the pages' areas and the "Zurück" bar fitted to the panel.
class TPanelWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

struct TEditorState {
  QPointer<QWidget> Panel;
  std::function<void()> FitPanelHeight;
  QPointer<TPanelWatcher> Watcher;
  std::vector<std::unique_ptr<TEEListing>> Pages;  // root and sub-pages
  std::map<const TListingDesc*, TEEListing*> Roots;
  TEEListing* Current = nullptr;
  // The shown target; when it is a widget, the pointer below notices its destruction.
  TListingTarget* Element = nullptr;
  bool ElementIsObject = false;
  QPointer<QObject> ElementObject;
  std::vector<TEESubListing*> OpenSubs;  // outermost first; the last one is in front
  TEEListing* Build = nullptr;
  int NextTop = 0;
  int SelectedIndex = 0;
  QPointer<TFramePanel> BackFrame;
  QPointer<TRibbonButton> BackButton;
};

TEditorState& S() {
  static TEditorState state;
  return state;
}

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
  return qs(FloatToText(v));
}

// An edit field that applies once per edit: when the user changed it, or on Enter.
class TEEEdit : public QLineEdit {
 public:
  std::function<void()> Done;

  explicit TEEEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::editingFinished, this, [this] { Finish(); });
  }
  void Finish() {
    if (!isModified()) return;
    setModified(false);
    if (Done) Done();
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) setModified(true);
    QLineEdit::keyPressEvent(e);
  }
};

QRect SubAreaRect(const QWidget* panel) {
  return QRect(0, 0, panel->width(), std::max(0, panel->height() - 39));
}

void PlaceAreas() {
  TEditorState& s = S();
  if (!s.Panel) return;
  for (auto& p : s.Pages) {
    if (!p->Area) continue;
    if (dynamic_cast<TEESubListing*>(p.get()))
      p->Area->setGeometry(SubAreaRect(s.Panel));
    else
      p->Area->setGeometry(s.Panel->rect());
  }
  if (s.BackFrame)
    s.BackFrame->setGeometry(0, SubAreaRect(s.Panel).height() - 1, s.Panel->width(), 40);
}

bool TPanelWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == S().Panel && event->type() == QEvent::Resize) PlaceAreas();
  return QObject::eventFilter(watched, event);
}

TEEListing* RootOf(TEEListing* page) {
  if (auto* sub = dynamic_cast<TEESubListing*>(page)) return sub->RootListing;
  return page;
}

bool PanelShown() {
  return S().Panel && !S().Panel->isHidden();
}

void HideSubPages(TEEListing* page) {
  if (!page || page->SubListings.empty()) return;
  for (TEESubListing* sub : page->SubListings)
    if (sub->Area) sub->Area->hide();
  if (S().BackFrame) S().BackFrame->hide();
}

void RefreshPageRows(TEEListing* page, TListingTarget* e) {
  for (TEEEintrag* row : page->Entries) {
    if (row->VisibleIf) row->setVisible(row->VisibleIf(*e));
    row->Refresh(e);
  }
  ArrangeListing(page);
}

// Update mode hands out the next existing row, which must be of the requested kind.
template <class T>
TEEEintrag* Make(bool update, TEEListing* page, size_t index) {
  if (!update) return new T;
  if (index < page->Entries.size())
    if (auto* row = dynamic_cast<T*>(page->Entries[index])) return row;
  throw std::bad_cast();
}

TEEEintrag* AddRow(TRowKind kind, bool update, TEEListing* page, size_t i) {
  switch (kind) {
    case TRowKind::Titel:
      return Make<TEEETitel>(update, page, i);
    case TRowKind::TitelActive:
      return Make<TEEETitelActive>(update, page, i);
    case TRowKind::IndexTitel:
      return Make<TEEEIndexTitel>(update, page, i);
    case TRowKind::SubTitel:
      return Make<TEEESubTitel>(update, page, i);
    case TRowKind::Linie:
      return Make<TEEELinie>(update, page, i);
    case TRowKind::Zeichenfeld:
      return Make<TEEEZeichenfeld>(update, page, i);
    case TRowKind::ZeichenUAuswahl:
      return Make<TEEEZeichenUAuswahl>(update, page, i);
    case TRowKind::EingangUAuswahl:
      return Make<TEEEEingangUAuswahl>(update, page, i);
    case TRowKind::AusgangUAuswahl:
      return Make<TEEEAusgangUAuswahl>(update, page, i);
    case TRowKind::Eingang:
      return Make<TEEEEingang>(update, page, i);
    case TRowKind::Ausgang:
      return Make<TEEEAusgang>(update, page, i);
    case TRowKind::IntPaar:
      return Make<TEEEIntPaar>(update, page, i);
    case TRowKind::RealPaar:
      return Make<TEEERealPaar>(update, page, i);
    case TRowKind::IntFeld:
      return Make<TEEEIntFeld>(update, page, i);
    case TRowKind::RealFeld:
      return Make<TEEERealFeld>(update, page, i);
    case TRowKind::IntDoppel:
      return Make<TEEEIntDoppel>(update, page, i);
    case TRowKind::RealDoppel:
      return Make<TEEERealDoppel>(update, page, i);
    case TRowKind::Farbe:
      return Make<TEEEFarbe>(update, page, i);
    case TRowKind::Font:
      return Make<TEEEFont>(update, page, i);
    case TRowKind::AuswahlFeld:
      return Make<TEEEAuswahlFeld>(update, page, i);
    case TRowKind::Beschreibung:
      return Make<TEEEBeschreibung>(update, page, i);
    case TRowKind::Dateiauswahl:
      return Make<TEEEDateiauswahl>(update, page, i);
    case TRowKind::DateiOeffnen:
      return Make<TEEEDateiOeffnen>(update, page, i);
    case TRowKind::BildDatei:
      return Make<TEEEBildDatei>(update, page, i);
    case TRowKind::Auswahlbox:
      return Make<TEEEAuswahlbox>(update, page, i);
    case TRowKind::SubLister:
      return Make<TEEESubLister>(update, page, i);
    case TRowKind::EingColSub:
      return Make<TEEEEingColSub>(update, page, i);
    case TRowKind::ArrayViewer:
      return Make<TEEEArrayViewer>(update, page, i);
  }
  throw std::bad_cast();
}

void BuildRows(TEEListing* page, const TListingDesc& desc, bool update, TEEListing* root) {
  TEditorState& s = S();
  if (!update) {
    s.Build = page;
    s.NextTop = 0;
  }
  for (size_t i = 0; i < desc.Rows.size(); ++i) {
    const TListingRow& r = desc.Rows[i];
    TEEEintrag* row = AddRow(r.Kind, update, page, i);
    if (!update || row->RebindOnUpdate()) row->Bind(r);
    row->Indexed = r.Indexed;
    row->Index = r.Index;
    row->SetCaptions(r);
  }
  // Sub-pages after all rows of this page: a new sub-page becomes the page being built.
  for (size_t i = 0; i < desc.Rows.size(); ++i) {
    const TListingRow& r = desc.Rows[i];
    if (!r.Sub) continue;
    TEEEintrag* row = page->Entries[i];
    if (row->Sub) {
      BuildRows(row->Sub, *r.Sub, true, root);
    } else {
      auto* sub = new TEESubListing(root, page);
      row->Sub = sub;
      BuildRows(sub, *r.Sub, false, root);
    }
  }
  if (page->Area) page->Area->hide();
  ArrangeListing(page);
}

// The colour and font dialogs in the file's terms.
bool ChooseColour(int32_t& colour) {
  QColor c = ColorFromValue(colour);
  if (!Dialogs().ChooseColor(c)) return false;
  colour = ColorToValue(c);
  return true;
}

bool ChooseFontDesc(TFontDesc& font) {
  QFont f(qs(font.Name), font.Size > 0 ? font.Size : 9);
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

}  // namespace

// ---------------------------------------------------------------------------------------
// Pages

TEEListing::TEEListing() : TEEListing(false) {}

TEEListing::TEEListing(bool subPage) {
  TEditorState& s = S();
  Area = new QScrollArea(s.Panel);
  Area->hide();
  Area->setFrameShape(QFrame::NoFrame);
  Area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Area->setFocusPolicy(Qt::NoFocus);
  Area->setWidgetResizable(true);
  auto* content = new QWidget;
  content->setAutoFillBackground(true);
  QPalette pal = content->palette();
  pal.setColor(QPalette::Window, AreaColour);
  content->setPalette(pal);
  Area->setWidget(content);
  Area->viewport()->setAutoFillBackground(true);
  Area->viewport()->setPalette(pal);
  if (s.Panel) Area->setGeometry(subPage ? SubAreaRect(s.Panel) : s.Panel->rect());
  s.Build = this;
  s.NextTop = 0;
}

QWidget* TEEListing::Content() const {
  return Area ? Area->widget() : nullptr;
}

TEESubListing::TEESubListing(TEEListing* root, TEEListing* parent)
    : TEEListing(true), RootListing(root), ParentListing(parent) {
  root->SubListings.push_back(this);
  TEditorState& s = S();
  if (!s.BackFrame && s.Panel) {
    s.BackFrame = new TFramePanel(s.Panel);
    s.BackFrame->SetColor(QColor(228, 228, 228));
    s.BackFrame->hide();
    s.BackButton = new TRibbonButton(s.BackFrame);
    s.BackButton->setGeometry(5, 5, 100, 30);
    s.BackButton->SetCaption(TEE::tr("Zurück"));
    s.BackButton->SetPicture(IconPixmap(QStringLiteral("arrow_left"), 24));
    s.BackButton->PicTop = 3;
    QObject::connect(s.BackButton, &TRibbonButton::OnClick, s.BackButton, [] { Back(); });
    PlaceAreas();
  }
  s.Pages.emplace_back(this);  // owned with the root pages; the widgets belong to the panel
}

void TEESubListing::Show() {
  TEditorState& s = S();
  CommitListing();
  OpenedIndex = s.SelectedIndex;
  if (TListingTarget* e = CurrentListingTarget()) RefreshPageRows(this, e);
  if (Area) {
    Area->show();
    Area->raise();
  }
  if (s.BackFrame) {
    s.BackFrame->show();
    s.BackFrame->raise();
  }
  if (s.BackButton) s.BackButton->setFocus();
  // A page opened from the root starts a new chain; one opened from a sub-page stacks on it.
  auto parent = std::find(s.OpenSubs.begin(), s.OpenSubs.end(), ParentListing);
  if (parent == s.OpenSubs.end())
    s.OpenSubs.clear();
  else
    s.OpenSubs.erase(parent + 1, s.OpenSubs.end());
  s.OpenSubs.push_back(this);
}

// ---------------------------------------------------------------------------------------
// Rows

TEEEintrag::TEEEintrag() : QWidget(S().Build ? S().Build->Content() : nullptr) {
  TEditorState& s = S();
  Listing = s.Build;
  if (Listing) Listing->Entries.push_back(this);
  setGeometry(0, s.NextTop, RowWidth, RowHeight);
  setVisible(true);
  s.NextTop += RowHeight;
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
  if (Indexed) S().SelectedIndex = Index;
}

TRowValue TEEEintrag::GetValue(const TListingTarget* element, size_t i) const {
  if (!element || i >= Values.size() || !Values[i].Get) return {};
  return Values[i].Get(*element, S().SelectedIndex);
}

bool TEEEintrag::SetValue(size_t i, const TRowValue& v) {
  TListingTarget* e = CurrentListingTarget();
  // Only the shown page writes, and only into the shown target.
  if (!e || !PanelShown() || RootOf(Listing) != S().Current) return false;
  if (i >= Values.size() || !Values[i].Set) return false;
  Values[i].Set(*e, v, S().SelectedIndex);
  if (RefreshPage) RefreshListing();
  return true;
}

void TEEEintrag::EnableFields(const std::vector<QWidget*>& fields, TListingTarget* element) {
  const int mask = Enabled && element ? Enabled(*element, S().SelectedIndex) : -1;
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

void TEEEintrag::SetRowColour(const QColor& c) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c);
  setPalette(pal);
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
  Label = NewLabel({}, 10, 10, 200);
  QFont f = Label->font();
  f.setBold(true);
  Label->setFont(f);
}

void TEEETitel::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
}

void TEEEIndexTitel::SetCaptions(const TListingRow& r) {
  Caption = qs(r.Caption);
  Label->setText(Caption + QString::number(S().SelectedIndex));
}

void TEEEIndexTitel::Refresh(TListingTarget*) {
  Label->setText(Caption + QString::number(S().SelectedIndex));
}

TEEESubTitel::TEEESubTitel() {
  QFont f = Label->font();
  f.setBold(false);
  Label->setFont(f);
}

TEEETitelActive::TEEETitelActive() {
  Label = NewLabel({}, 10, 10, 200);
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
  Label->setText(qs(r.Caption));
}

void TEEETitelActive::Refresh(TListingTarget* element) {
  const bool active = !As<bool>(GetValue(element, 0));
  Check->setChecked(active);
  ShowActive(active);
}

void TEEETitelActive::ShowActive(bool active) {
  if (Listing)
    for (size_t i = 2; i < Listing->Entries.size(); ++i)
      if (!dynamic_cast<TEEEBeschreibung*>(Listing->Entries[i]))
        Listing->Entries[i]->setEnabled(active);
  QPalette pal = Label->palette();
  pal.setColor(QPalette::WindowText, active ? QColor(0, 0, 0) : QColor(128, 128, 128));
  Label->setPalette(pal);
}

TEEELinie::TEEELinie() {
  resize(RowWidth, 1);
  S().NextTop -= 39;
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
  Label->setText(qs(r.Caption));
}

void TEEEZeichenfeld::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(qs(As<std::string>(GetValue(element, 0))));
  EnableFields({Edit}, element);
}

TEEEZeichenUAuswahl::TEEEZeichenUAuswahl() {
  Label = NewLabel({}, 10, 10, 130);
  Edit = NewEdit(140, 7, 150, [this] {
    Activate();
    SetValue(0, TRowValue(Edit->text().toStdString()));
  });
  Check = new QCheckBox(QStringLiteral("Aktiv"), this);
  Check->setGeometry(296, 9, 88, 20);
  connect(Check, &QCheckBox::clicked, this, [this](bool checked) {
    Activate();
    SetValue(1, TRowValue(checked));
  });
}

void TEEEZeichenUAuswahl::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
  Check->setText(qs(r.Caption2));
}

void TEEEZeichenUAuswahl::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(qs(As<std::string>(GetValue(element, 0))));
  Check->setChecked(As<bool>(GetValue(element, 1)));
  EnableFields({Edit, Check}, element);
}

TEEEEingangUAuswahl::TEEEEingangUAuswahl() {
  NewLabel(QStringLiteral("="), 128, 10, 8);
  SetRowColour(InputColour);
}

void TEEEEingangUAuswahl::SetCaptions(const TListingRow&) {
  Label->setText(TEE::tr("Eingang"));
  Check->setText(TEE::tr("Zeigen"));
}

TEEEAusgangUAuswahl::TEEEAusgangUAuswahl() {
  NewLabel(QStringLiteral("=>"), 118, 10, 12);
  SetRowColour(OutputColour);
}

void TEEEAusgangUAuswahl::SetCaptions(const TListingRow&) {
  Label->setText(TEE::tr("Ausgang"));
  Check->setText(TEE::tr("Zeigen"));
}

TEEEEingang::TEEEEingang() {
  Label = NewLabel({}, 10, 10, 130);
  Sign = NewLabel(QStringLiteral("="), 128, 10, 8);
  Edit = NewEdit(140, 7, 220, [this] {
    Activate();
    SetValue(0, TRowValue(Edit->text().toStdString()));
  });
  SetRowColour(InputColour);
}

void TEEEEingang::SetCaptions(const TListingRow&) {
  Label->setText(TEE::tr("Eingang"));
}

void TEEEEingang::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(qs(As<std::string>(GetValue(element, 0))));
  EnableFields({Edit}, element);
}

TEEEAusgang::TEEEAusgang() {
  Sign->setText(QStringLiteral("=>"));
  Sign->setGeometry(118, 10, 12, 20);
  SetRowColour(OutputColour);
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
  Label->setText(qs(r.Caption));
  Label1->setText(qs(r.Caption2));
  Label2->setText(qs(r.Caption3));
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
  Refresh(CurrentListingTarget());
}

TEEEEinfachFeld::TEEEEinfachFeld() {
  Label = NewLabel({}, 10, 10, 130);
  Edit = NewEdit(140, 7, 90, [this] { OnEditDone(); });
  Edit->setText(QStringLiteral("Input"));
}

void TEEEEinfachFeld::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
}

void TEEEIntFeld::Refresh(TListingTarget* element) {
  Edit->setText(QString::number(As<int32_t>(GetValue(element, 0))));
  EnableFields({Edit}, element);
}

void TEEEIntFeld::OnEditDone() {
  bool ok = false;
  const int32_t v = ReadInteger(Edit->text().toStdString(), ok);
  if (ok && SetValue(0, TRowValue(v))) Refresh(CurrentListingTarget());
}

void TEEERealFeld::Refresh(TListingTarget* element) {
  Edit->setText(RealText(As<double>(GetValue(element, 0))));
  EnableFields({Edit}, element);
}

void TEEERealFeld::OnEditDone() {
  bool ok = false;
  const double v = ReadNumber(Edit->text().toStdString(), ok);
  if (ok && SetValue(0, TRowValue(v))) Refresh(CurrentListingTarget());
}

TEEEDoppelFeld::TEEEDoppelFeld() {
  Label = NewLabel({}, 10, 10, 130);
  Label2 = NewLabel({}, 200, 10, 130);
  Edit1 = NewEdit(140, 7, 50, [this] { OnEditDone(); });
  Edit2 = NewEdit(310, 7, 50, [this] { OnEditDone(); });
}

void TEEEDoppelFeld::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
  Label2->setText(qs(r.Caption2));
}

void TEEEIntDoppel::Refresh(TListingTarget* element) {
  Edit1->setText(QString::number(As<int32_t>(GetValue(element, 0))));
  Edit2->setText(QString::number(As<int32_t>(GetValue(element, 1))));
  EnableFields({Edit1, Edit2}, element);
}

void TEEEIntDoppel::OnEditDone() {
  Edit1->setModified(false);
  Edit2->setModified(false);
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
  Swatch->OnClick = [this] { PickColour(); };
  Arrow = NewArrow([this] { PickColour(); });
}

void TEEEFarbe::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
}

void TEEEFarbe::Refresh(TListingTarget* element) {
  Activate();
  const int32_t c = As<int32_t>(GetValue(element, 0));
  Edit->setText(qs(IntToHexText(c)));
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

void TEEEFarbe::PickColour() {
  CommitListing();
  Activate();
  int32_t c = DialogColor;
  if (!ChooseColour(c)) return;
  DialogColor = c;
  Swatch->SetFill(ColorFromValue(c));
  Edit->setText(qs(IntToHexText(c)));
  SetValue(0, TRowValue(c));
}

TEEEFont::TEEEFont() {
  Label = NewLabel({}, 10, 10, 130);
  NameEdit = NewEdit(140, 7, 90, [this] { OnEditDone(); });
  SizeEdit = NewEdit(235, 7, 35, [this] { OnEditDone(); });
  Swatch = new TEESwatch(this);
  Swatch->setGeometry(275, 7, 52, 28);
  Swatch->OnClick = [this] { PickColour(); };
  Arrow = NewArrow([this] { PickFont(); });
}

void TEEEFont::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
}

void TEEEFont::ShowFont() {
  NameEdit->setText(qs(Font.Name));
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
  CommitListing();
  TFontDesc f = Font;
  if (!ChooseFontDesc(f)) return;
  if (f.Name.empty()) f.Name = "default";
  Font = f;
  ShowFont();
  SetValue(0, TRowValue(Font));
}

void TEEEFont::PickColour() {
  CommitListing();
  int32_t c = LastDialogColor;
  if (!ChooseColour(c)) return;
  LastDialogColor = c;
  Font.Color = c;
  ShowFont();
  SetValue(0, TRowValue(Font));
}

// Choices and texts

TEEEAuswahlFeld::TEEEAuswahlFeld() {
  Label = NewLabel(QStringLiteral("Zeichenfeld"), 10, 10, 130);
  Check = new QCheckBox(this);
  Check->setGeometry(145, 9, 60, 20);
  connect(Check, &QCheckBox::clicked, this, [this] { OnEditDone(); });
}

void TEEEAuswahlFeld::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
  Check->setText(qs(r.Caption2));
}

void TEEEAuswahlFeld::Refresh(TListingTarget* element) {
  Check->setChecked(As<bool>(GetValue(element, 0)));
  EnableFields({Check}, element);
}

void TEEEAuswahlFeld::OnEditDone() {
  SetValue(0, TRowValue(Check->isChecked()));
}

TEEEBeschreibung::TEEEBeschreibung() {
  S().NextTop -= RowHeight;
  Text = new QPlainTextEdit(this);
  Text->setReadOnly(true);
  Text->setFrameShape(QFrame::NoFrame);
  Text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Text->setGeometry(6, 10, 360, RowHeight);
  QPalette pal = Text->palette();
  pal.setColor(QPalette::Base, AreaColour);
  Text->setPalette(pal);
  setEnabled(false);
}

void TEEEBeschreibung::SetCaptions(const TListingRow& r) {
  const bool first = Text->toPlainText().isEmpty() && height() == RowHeight;
  resize(RowWidth, r.Height);
  Text->setGeometry(6, 10, 360, r.Height);
  Text->setPlainText(qs(r.Caption));
  if (first && S().Build == Listing) S().NextTop += r.Height;
}

TEEEDateiauswahl::TEEEDateiauswahl() {
  Label = NewLabel({}, 10, 10, 130);
  Edit = NewEdit(140, 7, 187, [this] { OnEditDone(); });
  Arrow = NewArrow([this] { Choose(); });
  StartDir = QDir::currentPath();
}

void TEEEDateiauswahl::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
  DialogTitle = TEE::tr("Dateiname");
}

void TEEEDateiauswahl::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(qs(As<std::string>(GetValue(element, 0))));
  EnableFields({Edit, Arrow}, element);
}

void TEEEDateiauswahl::OnEditDone() {
  Activate();
  SetValue(0, TRowValue(Edit->text().toStdString()));
}

void TEEEDateiauswahl::Choose() {
  CommitListing();
  Activate();
  const std::string& project = ProjectFolder();
  const QString folder = project.empty() ? StartDir : qs(project);
  QString chosen;
  const auto kind = DialogKind == dkSave ? TDialogs::TFileKind::Save : TDialogs::TFileKind::Open;
  if (!Dialogs().ChooseFile(kind, DialogTitle, folder, DialogFilter, chosen)) return;
  const std::string stored = MakeRelative(chosen.toStdString());
  Edit->setText(qs(stored));
  SetValue(0, TRowValue(stored));
}

TEEEDateiOeffnen::TEEEDateiOeffnen() {
  DialogKind = dkOpen;
}

void TEEEDateiOeffnen::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
  DialogTitle = TEE::tr("Datei Öffnen");
}

TEEEBildDatei::TEEEBildDatei() {
  DialogKind = dkImage;
}

void TEEEBildDatei::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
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
  Label->setText(qs(r.Caption));
  const int index = Box->currentIndex();
  const QSignalBlocker block(Box);
  Box->clear();
  for (const std::string& item : r.Items) Box->addItem(qs(item));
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
  Label = NewLabel({}, 10, 10, 130);
  Arrow = NewArrow([this] { Open(); });
}

void TEEESubLister::SetCaptions(const TListingRow& r) {
  Label->setText(qs(r.Caption));
}

void TEEESubLister::Open() {
  Activate();
  if (Sub) Sub->Show();
}

TEEEEingColSub::TEEEEingColSub() {
  Label = NewLabel(QStringLiteral("Eingang"), 10, 10, 130);
  Sign = NewLabel(QStringLiteral("="), 128, 10, 8);
  Edit = NewEdit(140, 7, 151, [this] {
    Activate();
    SetValue(0, TRowValue(Edit->text().toStdString()));
  });
  Swatch = new TEESwatch(this);
  Swatch->setGeometry(290, 7, 37, 28);
  Swatch->OnClick = [this] {
    CommitListing();
    Activate();
    int32_t c = DialogColor;
    if (!ChooseColour(c)) return;
    DialogColor = c;
    Swatch->SetFill(ColorFromValue(c));
    SetValue(1, TRowValue(c));
  };
  Arrow = NewArrow([this] { Open(); });
  SetRowColour(InputColour);
}

void TEEEEingColSub::SetCaptions(const TListingRow& r) {
  Label->setText(r.Caption.empty() ? TEE::tr("Eingang") : qs(r.Caption));
}

void TEEEEingColSub::Refresh(TListingTarget* element) {
  Activate();
  Edit->setText(qs(As<std::string>(GetValue(element, 0))));
  DialogColor = As<int32_t>(GetValue(element, 1));
  Swatch->SetFill(ColorFromValue(DialogColor));
  EnableFields({Edit, Swatch}, element);
}

void TEEEEingColSub::Open() {
  Activate();
  if (Sub) Sub->Show();
}

TEEEArrayViewer::TEEEArrayViewer() {
  Label = NewLabel(QStringLiteral("Wertetabelle"), 10, 10, 200);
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
  Label->setText(qs(As<std::string>(GetValue(element, 0))));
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

// ---------------------------------------------------------------------------------------
// Editor operations

void EEInit(QWidget* panelProperties, std::function<void()> fitPanelHeight) {
  TEditorState& s = S();
  if (s.Watcher) delete s.Watcher;
  s = TEditorState();
  s.Panel = panelProperties;
  s.FitPanelHeight = std::move(fitPanelHeight);
  if (panelProperties) {
    s.Watcher = new TPanelWatcher(panelProperties);
    panelProperties->installEventFilter(s.Watcher);
  }
  ListingRefreshHook() = [](const TListingTarget* target) {
    if (!target || target == CurrentListingTarget()) RefreshListing();
  };
}

TEEListing* FindListing(const TListingDesc* desc) {
  auto it = S().Roots.find(desc);
  return it == S().Roots.end() ? nullptr : it->second;
}

TEEListing* BuildListing(const TListingDesc& desc) {
  TEditorState& s = S();
  if (!s.Panel) return nullptr;
  if (TEEListing* page = FindListing(&desc)) {
    BuildRows(page, desc, true, page);
    return page;
  }
  auto owned = std::make_unique<TEEListing>();
  TEEListing* page = owned.get();
  s.Pages.push_back(std::move(owned));
  s.Roots[&desc] = page;
  BuildRows(page, desc, false, page);
  return page;
}

void BuildAllPages() {
  BuildAllListings();
  TSheetBckgnd::BuildClassListing();
  if (TSheetBckgnd::Listing) BuildListing(*TSheetBckgnd::Listing);
  std::vector<const TListingDesc*> specs;
  for (const TMXClassInfo* c : MXClasses())
    if (c->Listing) specs.push_back(c->Listing);
  for (const auto& [desc, page] : S().Roots)
    if (desc != TSheetBckgnd::Listing && std::find(specs.begin(), specs.end(), desc) == specs.end())
      specs.push_back(desc);
  for (const TListingDesc* desc : specs) BuildListing(*desc);
  TranslateBackButton();
}

void ShowListing(const TListingDesc* desc, TListingTarget* target, QRect bounds) {
  TEditorState& s = S();
  // Whatever is still being typed belongs to the target shown until now.
  CommitListing();
  TEEListing* page = s.Panel && desc ? FindListing(desc) : nullptr;
  if (!page && s.Panel && desc) page = BuildListing(*desc);
  // Only a broken program gets here (start-up did not call EEInit, or a class has no page):
  // nothing the user could do about it.
  if (!page)
    qFatal("ShowListing: no property page (%s)",
           !s.Panel ? "EEInit was not called" : "no page description");
  QWidget* panel = s.Panel;
  const int clientWidth = panel->parentWidget() ? panel->parentWidget()->width() : panel->width();
  const bool left =
      bounds.x() > PanelWidth && bounds.x() + bounds.width() > clientWidth - PanelWidth;
  panel->move(left ? 0 : clientWidth - PanelWidth, panel->y());
  if (s.FitPanelHeight) {
    s.FitPanelHeight();
  } else if (panel->parentWidget()) {
    panel->resize(PanelWidth, std::max(0, panel->parentWidget()->height() - panel->y()));
  }
  panel->show();
  s.Element = target;
  QObject* object = dynamic_cast<QObject*>(target);
  s.ElementIsObject = object != nullptr;
  s.ElementObject = object;
  if (s.Current && s.Current != page) {
    if (s.Current->Area) s.Current->Area->hide();
    HideSubPages(s.Current);
  }
  s.Current = page;
  HideSubPages(page);
  s.OpenSubs.clear();
  if (target) RefreshPageRows(page, target);
  page->Area->show();
  page->Area->raise();
}

void ShowElementListing(TMXElement* e) {
  if (e) ShowListing(e->GetListing(), e, e->geometry());
}

void CommitListing() {
  TEditorState& s = S();
  if (!s.Current || !PanelShown()) return;
  std::vector<TEEListing*> pages{s.Current};
  pages.insert(pages.end(), s.OpenSubs.begin(), s.OpenSubs.end());
  for (TEEListing* page : pages)
    for (TEEEintrag* row : page->Entries)
      for (QLineEdit* edit : row->findChildren<QLineEdit*>())
        if (auto* ee = dynamic_cast<TEEEdit*>(edit)) ee->Finish();
}

void HideListing() {
  TEditorState& s = S();
  if (!PanelShown()) return;
  CommitListing();
  if (s.Current && s.Current->Area) s.Current->Area->setFocus();
  s.Panel->hide();
  // Whatever was shown may be destroyed from now on.
  s.Element = nullptr;
  s.ElementIsObject = false;
  s.ElementObject = nullptr;
}

void RefreshListing() {
  TEditorState& s = S();
  if (!PanelShown() || !s.Current || s.Current->Entries.empty()) return;
  TListingTarget* e = CurrentListingTarget();
  if (!e) return;
  RefreshPageRows(s.Current, e);
  // Root rows re-select their indices; an open sub-page reads the one it was opened with.
  const std::vector<TEESubListing*> open = s.OpenSubs;
  for (TEESubListing* sub : open) {
    s.SelectedIndex = sub->OpenedIndex;
    RefreshPageRows(sub, e);
  }
}

void ArrangeListing(TEEListing* page) {
  if (!page) return;
  int y = 0;
  for (TEEEintrag* row : page->Entries) {
    if (row->isHidden() || dynamic_cast<TEEEArrayViewer*>(row)) continue;
    row->move(0, y);
    y += row->height();
  }
  if (QWidget* content = page->Content()) content->setMinimumSize(RowWidth, y);
}

void ArrangeListing() {
  ArrangeListing(S().Current);
}

void Back() {
  TEditorState& s = S();
  if (s.OpenSubs.empty()) return;
  CommitListing();
  TEESubListing* sub = s.OpenSubs.back();
  s.OpenSubs.pop_back();
  if (sub->Area) sub->Area->hide();
  if (s.OpenSubs.empty() || s.OpenSubs.back() != sub->ParentListing) {
    s.OpenSubs.clear();
    if (s.BackFrame) s.BackFrame->hide();
  }
  RefreshListing();
}

void TranslateBackButton() {
  if (S().BackButton) S().BackButton->SetCaption(TEE::tr("Zurück"));
}

TListingTarget* CurrentListingTarget() {
  const TEditorState& s = S();
  if (s.ElementIsObject && !s.ElementObject) return nullptr;
  return s.Element;
}

TEEListing* CurrentListing() {
  return S().Current;
}
TEESubListing* CurrentSubListing() {
  return S().OpenSubs.empty() ? nullptr : S().OpenSubs.back();
}
int SelectedIndex() {
  return S().SelectedIndex;
}
TFramePanel* BackFrame() {
  return S().BackFrame;
}
TRibbonButton* BackButton() {
  return S().BackButton;
}
