#include "uPropertyEditor.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <map>
#include <string>

#include "uFramePanel.h"
#include "uIcons.h"
#include "uInternalError.h"
#include "uMXControls.h"
#include "uMXRegistry.h"
#include "uRibbonButton.h"
#include "uSheetModel.h"

namespace {

constexpr int PanelWidth = 400;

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

// A new row joins the page being built, at the place RowBuild() gives; update mode hands out
// the next existing row, which must be of the requested kind (null when it is not).
template <class T>
TEEEintrag* Make(bool update, TEEListing* page, size_t index) {
  if (!update) {
    TEEEintrag* row = new T;
    if (row->Listing) row->Listing->Entries.push_back(row);
    return row;
  }
  if (index < page->Entries.size())
    if (auto* row = dynamic_cast<T*>(page->Entries[index])) return row;
  return nullptr;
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
  return nullptr;
}

// False when a row of `desc` does not fit the page (an internal error, logged): the page then
// keeps the rows it has, and its sub-pages stay as they were.
bool BuildRows(TEEListing* page, const TListingDesc& desc, bool update, TEEListing* root) {
  if (!update) RowBuild() = {page, page->Content(), 0};
  for (size_t i = 0; i < desc.Rows.size(); ++i) {
    const TListingRow& r = desc.Rows[i];
    TEEEintrag* row = AddRow(r.Kind, update, page, i);
    if (!row)
      TELORIN_INTERNAL_ERROR(
          "page row " + std::to_string(i + 1) + " is not of the kind its description gives",
          return false);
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
      if (!BuildRows(row->Sub, *r.Sub, true, root)) return false;
    } else {
      auto* sub = new TEESubListing(root, page);
      row->Sub = sub;
      if (!BuildRows(sub, *r.Sub, false, root)) return false;
    }
  }
  if (page->Area) page->Area->hide();
  ArrangeListing(page);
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
  pal.setColor(QPalette::Window, EEAreaColor);
  content->setPalette(pal);
  Area->setWidget(content);
  Area->viewport()->setAutoFillBackground(true);
  Area->viewport()->setPalette(pal);
  if (s.Panel) Area->setGeometry(subPage ? SubAreaRect(s.Panel) : s.Panel->rect());
  RowBuild() = {this, Content(), 0};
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
  OpenedIndex = CurrentRowIndex();
  if (TListingTarget* e = CurrentListingTarget()) RefreshPageRows(this, e);
  if (Area) {
    Area->verticalScrollBar()->setValue(0);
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
  RowBuild() = {};
  CurrentRowIndex() = 0;
  TRowHost& host = RowHost();
  host.ShownTarget = [] { return CurrentListingTarget(); };
  host.MayWrite = [](const TEEListing* page) {
    return PanelShown() && RootOf(const_cast<TEEListing*>(page)) == S().Current;
  };
  host.ApplyPending = [] { CommitListing(); };
  host.ReadAgain = [] { RefreshListing(); };
  host.OpenSub = [](TEESubListing* sub) { sub->Show(); };
  host.RowsOf = [](const TEEListing* page) -> const std::vector<TEEEintrag*>& {
    return page->Entries;
  };
  host.Arrange = [](TEEListing* page) { ArrangeListing(page); };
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

void BuildAllPages(bool pages) {
  BuildAllListings();
  TSheetBckgnd::BuildClassListing();
  if (!pages) return;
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
  // nothing the user could do about it. Recovery: no page shows.
  if (!page)
    TELORIN_INTERNAL_ERROR(std::string("ShowListing: no property page (") +
                               (!s.Panel ? "EEInit was not called" : "no page description") + ")",
                           return void());
  // Shown anew, a page starts at its top, however far it was scrolled when it was last seen;
  // shown again for what it shows already, it stays where the user has it.
  const bool anew = !PanelShown() || s.Current != page || CurrentListingTarget() != target;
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
  if (anew) page->Area->verticalScrollBar()->setValue(0);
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
    CurrentRowIndex() = sub->OpenedIndex;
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
  if (QWidget* content = page->Content()) content->setMinimumSize(EERowWidth, y);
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
  return CurrentRowIndex();
}
TFramePanel* BackFrame() {
  return S().BackFrame;
}
TRibbonButton* BackButton() {
  return S().BackButton;
}
