#include "uSheetModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uMXControls.h"

std::vector<TSheet*> SheetList;
TSheet* CurrSheet = nullptr;
bool FirstSheetPending = false;

// A function-local static is built at the first call, so hooks can be installed before or during
// other static initialisation.
TSheetHooks& SheetHooks() {
  static TSheetHooks hooks;
  return hooks;
}

namespace {

QSize screenSize() {
  if (SheetHooks().ScreenSize) return SheetHooks().ScreenSize();
  // A program without a GUI application object has no screen to ask; it falls through to the fixed
  // size.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (const QScreen* s = QGuiApplication::primaryScreen()) return s->size();
  return {800, 600};
}

}  // namespace

QString SheetCaption(int n) {
  return QCoreApplication::translate("TSheetTabs", "Blatt") + QLatin1Char(' ') + QString::number(n);
}

// ---------------------------------------------------------------------------------------
// Background

TSheetBckgnd::TSheetBckgnd(TSheet* sheet) : Sheet(sheet) {
  const QSize s = screenSize();
  FixWidth = s.width();
  FixHeight = s.height();
}

void TSheetBckgnd::changed() {
  if (SheetHooks().Repaint) SheetHooks().Repaint(*Sheet);
  if (SheetHooks().RefreshBackgroundPage) SheetHooks().RefreshBackgroundPage();
}

// The same name is not skipped, so choosing it again rereads a file that changed on disk.
void TSheetBckgnd::SetPicFile(const std::string& name) {
  PicFile = name;
  LoadPicture();
  ResizePicture();
  changed();
}

void TSheetBckgnd::SetPicMode(int mode) {
  if (mode == PicMode || mode < pmStretch || mode > pmOrig) return;
  PicMode = mode;
  ResizePicture();
  changed();
}

void TSheetBckgnd::SetFixWidth(int w) {
  // Larger values are ignored and the old width stays. Zero and negative values pass;
  // ResizePicture turns them into an empty bitmap.
  if (w > 9000) return;
  FixWidth = w;
  ResizePicture();
  changed();
}

void TSheetBckgnd::SetFixHeight(int h) {
  if (h > 9000) return;
  FixHeight = h;
  ResizePicture();
  changed();
}

void TSheetBckgnd::SetBckColor(int32_t c) {
  BckColor = c;
  if (SheetHooks().Repaint) SheetHooks().Repaint(*Sheet);
}

void TSheetBckgnd::SetEditColor(int32_t c) {
  EditColor = c;
  if (SheetHooks().Repaint) SheetHooks().Repaint(*Sheet);
  // The tab colour follows the current sheet, so a change to another sheet's background does not
  // show up on the tab.
  if (SheetHooks().SetTabColor && CurrSheet) SheetHooks().SetTabColor(CurrSheet->Bckgnd.EditColor);
}

void TSheetBckgnd::LoadPicture() {
  Picture = QImage();
  // Only plain files: a name from a project file that points at a device or a pipe would
  // otherwise block the main thread while the image reader waits for data.
  // A bare name means the project folder, not the current working folder.
  const QString name = QString::fromStdString(MakeAbsolute(PicFile));
  if (!PicFile.empty() && QFileInfo(name).isFile()) Picture.load(name);
  // ResizePicture returns early without a picture, so the old bitmap and sizes must be cleared
  // here or they would stay on view.
  if (Picture.isNull()) {
    PicBitmap = QImage();
    PicWidth = PicHeight = 0;
  }
}

// Derives PicBitmap and the picture sizes from Picture, the mode and the wanted sizes. A 1600 x
// 800 picture has ratio 2: a fixed width of 1000 gives height 500, a fixed height of 1000 gives
// width 2000.
void TSheetBckgnd::ResizePicture() {
  if (Picture.isNull() || Picture.height() <= 0) return;
  const double ratio = static_cast<double>(Picture.width()) / Picture.height();
  // Wanted sizes are bounded (9000) but may be negative; a bitmap is never below 0.
  auto rounded = [](double v) {
    // The clamp comes before the cast because converting a double beyond the int range is
    // undefined.
    return static_cast<int>(std::clamp(std::nearbyint(v), -1.0e6, 1.0e6));
  };
  int w = 0, h = 0;
  switch (PicMode) {
    case pmStretch:
      w = FixWidth;
      h = FixHeight;
      break;
    case pmFixWidth:
      w = FixWidth;
      h = rounded(FixWidth / ratio);
      break;
    case pmFixHeight:
      w = rounded(FixHeight * ratio);
      h = FixHeight;
      break;
    default:
      w = Picture.width();
      h = Picture.height();
  }
  // The sizes are stored before the 9000 limit: a 100 x 200 picture at fixed width 9000 reports
  // height 18000, while its bitmap is 9000 high.
  PicWidth = w;
  PicHeight = h;
  w = std::clamp(w, 0, 9000);
  h = std::clamp(h, 0, 9000);
  if (w == 0 || h == 0) {
    PicBitmap = QImage();
    return;
  }
  PicBitmap = Picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Sets the fields directly instead of through the setters, so one repaint at the end covers them
// all.
void TSheetBckgnd::ResetBckgnd() {
  PicMode = pmFixWidth;
  PicFile.clear();
  Picture = QImage();
  PicBitmap = QImage();
  PicWidth = PicHeight = 0;
  BckColor = 0x00E9DCD1;
  EditColor = 0x00D2EAEC;
  const QSize s = screenSize();
  FixWidth = s.width();
  FixHeight = s.height();
  if (SheetHooks().SetTabColor) SheetHooks().SetTabColor(EditColor);
  if (SheetHooks().Repaint) SheetHooks().Repaint(*Sheet);
}

// A side the mode derives comes from PicWidth, a side the user sets from FixWidth; ShownHeight
// mirrors this.
int TSheetBckgnd::ShownWidth() const {
  return PicMode == pmFixHeight || PicMode == pmOrig ? PicWidth : FixWidth;
}

int TSheetBckgnd::ShownHeight() const {
  return PicMode == pmFixWidth || PicMode == pmOrig ? PicHeight : FixHeight;
}

// A bit mask for the two size fields: 1 is the width, 2 the height, 3 both.
int TSheetBckgnd::SizeFieldsEnabled() const {
  switch (PicMode) {
    case pmStretch:
      return 3;
    case pmFixWidth:
      return 1;
    case pmFixHeight:
      return 2;
    default:
      return 0;
  }
}

TListingDesc* TSheetBckgnd::Listing = nullptr;

void TSheetBckgnd::BuildClassListing() {
  if (!Listing) Listing = new TListingDesc;
  // Rebuilt in place: the property editor keeps its widgets bound to this page.
  Listing->Rows.clear();
  DescribeSheet(nullptr, Listing);
}

namespace {

// A sheet's properties: the sheet's own (its name) only in its section; the background's both
// in the sheet's section and, through the same accessor, on the background page.
class TSheetDescriber : public TDescriber {
 public:
  TSheetDescriber(TFLSet* set, TListingDesc* page) : TDescriber(page), m_set(set) {}

  // `add(builder, get, set)` adds the entry over the sheet from the background's accessors.
  template <class V, class G, class S, class Add>
  TRowAccess Background(G get, S set, Add add) {
    if (m_set) {
      TFLBuilder<TSheet> b(*m_set);
      add(
          b, [get](const TSheet& s) { return CallGetter<V>(get, s.Bckgnd, 0); },
          [set](TSheet& s, const V& v) { CallSetter<V>(set, s.Bckgnd, v, 0); });
    }
    return RowAccess<TSheetBckgnd, V>(get, set);
  }
  template <class G, class S>
  TRowAccess Integer(const std::string& key, G get, S set) {
    return Background<int32_t>(get, set, [&](auto& b, auto g, auto s) { b.Integer(key, g, s); });
  }
  template <class G, class S>
  TRowAccess Color(const std::string& key, G get, S set) {
    return Background<int32_t>(get, set, [&](auto& b, auto g, auto s) { b.Color(key, g, s); });
  }
  template <class G, class S>
  TRowAccess Enum(const std::string& key, std::vector<std::string> words, G get, S set) {
    return Background<int32_t>(
        get, set, [&](auto& b, auto g, auto s) { b.Enum(key, std::move(words), g, s); });
  }
  // A file name: stored relative to the project folder when it lies in it.
  template <class G, class S>
  TRowAccess FileName(const std::string& key, G get, S set) {
    return Background<std::string>(get, set, [&](auto& b, auto g, auto s) {
      b.String(
          key, [g](const TSheet& x) { return MakeRelative(g(x)); }, s);
    });
  }
  TFLSet* Section() const { return m_set; }

 private:
  TFLSet* m_set;
};

}  // namespace

void DescribeSheet(TFLSet* section, TListingDesc* page) {
  using T = TSheetBckgnd;
  TSheetDescriber d(section, page);
  if (section)
    TFLBuilder<TSheet>(*section).String("name", &TSheet::Name, [](TSheet& s, const std::string& v) {
      s.Name = v;
      if (SheetHooks().NameChanged) SheetHooks().NameChanged(s);
    });
  // A picture chosen before the project had its folder is stored relative once it lies
  // there, so the project can move together with it.
  const TRowAccess file = d.FileName("picFile", &T::PicFile, &T::SetPicFile);
  const TRowAccess mode =
      d.Enum("picMode", {"stretch", "fixWidth", "fixHeight", "orig"}, &T::PicMode, &T::SetPicMode);
  d.Integer("picWidth", &T::FixWidth, &T::SetFixWidth);
  d.Integer("picHeight", &T::FixHeight, &T::SetFixHeight);
  const TRowAccess back = d.Color("bckColor", &T::BckColor, &T::SetBckColor);
  const TRowAccess edit = d.Color("editColor", &T::EditColor, &T::SetEditColor);
  if (!d.PagePass()) return;

  d.Row(TRowKind::Titel, T::tr("Blatthintergrund"));
  d.Line();
  d.Row(TRowKind::Farbe, T::tr("Ausführen"), {back});
  d.Row(TRowKind::Farbe, T::tr("Bearbeiten"), {edit});
  d.Line();
  TListingRow& modeRow = d.Row(TRowKind::Auswahlbox, T::tr("Bildmodus"), {mode});
  modeRow.Items = {T::tr("Strecken").toStdString(), T::tr("Feste Breite").toStdString(),
                   T::tr("Feste Höhe").toStdString(), T::tr("Originalgröße").toStdString()};
  modeRow.RefreshPage = true;  // the size row's fields and values follow the mode
  // The page shows the effective size where the mode fixes it; the file keeps the wanted one.
  TListingRow& size = d.Row(TRowKind::IntPaar, T::tr("Abmaße"),
                            {RowAccess<T, int32_t>(&T::ShownWidth, &T::SetFixWidth),
                             RowAccess<T, int32_t>(&T::ShownHeight, &T::SetFixHeight)},
                            T::tr("Breite"), T::tr("Höhe"));
  size.Enabled = [](const TListingTarget& t, int) {
    return static_cast<const T&>(t).SizeFieldsEnabled();
  };
  size.RefreshPage = true;
  d.Row(TRowKind::BildDatei, T::tr("Bilddatei"), {file}).RefreshPage = true;
  d.Line();
  d.Description(80, T::tr("Hintergrundfarben und Hintergrundbild.") + QLatin1Char('\n') +
                        T::tr("Die Einstellungen beziehen sich nur auf das aktuelle Blatt. "
                              "Weitere Blätter werden getrennt eingestellt."));
  d.Line();
}

// ---------------------------------------------------------------------------------------
// Sheets

TSheet::TSheet()
    : Bckgnd(this), Name(SheetCaption(static_cast<int>(SheetList.size()) + 1).toStdString()) {
  // The sheet is not in SheetList yet, so Index() returns -1 inside this hook. The default name
  // was counted before the insertion too: with two sheets present the new one gets number 3.
  QWidget* surface = SheetHooks().MakeSurface ? SheetHooks().MakeSurface(*this) : nullptr;
  if (!surface) {
    surface = new QWidget;
    surface->setObjectName(QStringLiteral("TSheet"));
  }
  m_surface = surface;
  SheetList.push_back(this);
}

TSheet::~TSheet() {
  // The elements go first, while the sheet is still listed and its surface still exists.
  ClearElements(*this);
  std::erase(SheetList, this);
  // This fallback does not call CurrentChanged; SheetDelete and ResetSheets select another sheet
  // beforehand so that the hook runs.
  if (CurrSheet == this) CurrSheet = SheetList.empty() ? nullptr : SheetList.front();
  delete m_surface.data();
}

int TSheet::Index() const {
  const auto it = std::find(SheetList.begin(), SheetList.end(), this);
  return it == SheetList.end() ? -1 : static_cast<int>(it - SheetList.begin());
}

TSheet* CreateFirstSheet() {
  auto* s = new TSheet;
  // Set before SheetAdded, so the hook already finds a current sheet.
  CurrSheet = s;
  FirstSheetPending = true;
  if (SheetHooks().SheetAdded) SheetHooks().SheetAdded(*s);
  return s;
}

// Adds the sheet at the end without selecting it.
TSheet* NewSheet() {
  auto* s = new TSheet;
  if (SheetHooks().SheetAdded) SheetHooks().SheetAdded(*s);
  return s;
}

void SelectSheet(int index) {
  if (index < 0 || index >= static_cast<int>(SheetList.size())) return;
  TSheet* next = SheetList[static_cast<size_t>(index)];
  if (next == CurrSheet) return;
  CurrSheet = next;
  if (SheetHooks().CurrentChanged) SheetHooks().CurrentChanged();
}

void SheetDelete(int index) {
  if (SheetList.size() <= 1 || index < 0 || index >= static_cast<int>(SheetList.size())) return;
  TSheet* s = SheetList[static_cast<size_t>(index)];
  // The selection moves to the left neighbour, or for index 0 to sheet 1, which becomes sheet 0
  // after the deletion.
  if (s == CurrSheet) SelectSheet(index == 0 ? 1 : index - 1);
  // Called while the sheet is still alive and listed, so the hook can use its Index().
  if (SheetHooks().SheetRemoved) SheetHooks().SheetRemoved(*s);
  delete s;
}

void SheetMove(int a, int b) {
  const int n = static_cast<int>(SheetList.size());
  if (a < 0 || b < 0 || a >= n || b >= n) return;
  // The two sheets trade places and those between stay: moving 0 to 2 turns A B C into C B A.
  // CurrSheet is a pointer, so the selection follows its sheet.
  std::swap(SheetList[static_cast<size_t>(a)], SheetList[static_cast<size_t>(b)]);
}

void ClearElements(TSheet& sheet) {
  TMXElement::DestroyAllOf(sheet);
}

// Compares addresses without dereferencing the element, so a pointer to one already deleted is
// harmless here. Returns -1 when no sheet holds it.
int SheetIndexOf(const TMXElement* element) {
  for (size_t i = 0; i < SheetList.size(); ++i) {
    const auto& list = SheetList[i]->ElementList;
    if (std::find(list.begin(), list.end(), element) != list.end()) return static_cast<int>(i);
  }
  return -1;
}

TSheet* NextLoadSheet() {
  if (FirstSheetPending && CurrSheet) {
    // The waiting first sheet is handed out once; later calls append a sheet and select it.
    FirstSheetPending = false;
    return CurrSheet;
  }
  TSheet* s = NewSheet();
  SelectSheet(static_cast<int>(SheetList.size()) - 1);
  return s;
}

void ResetSheets() {
  // A widget that goes while an event is still posted to it has that event looked for through
  // the thread's whole queue. A project loaded without the event loop running since has a
  // polish request for every widget it made, which would make clearing it grow with the
  // square of its size. Dropped at once in one pass: a widget that is shown later is polished
  // then anyway.
  QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
  if (SheetList.empty()) CreateFirstSheet();
  SelectSheet(0);
  while (SheetList.size() > 1) {
    TSheet* s = SheetList.back();
    if (SheetHooks().SheetRemoved) SheetHooks().SheetRemoved(*s);
    delete s;
  }
  TSheet* first = SheetList.front();
  ClearElements(*first);
  first->Name = SheetCaption(1).toStdString();
  if (SheetHooks().NameChanged) SheetHooks().NameChanged(*first);
  first->Bckgnd.ResetBckgnd();
  CurrSheet = first;
  FirstSheetPending = true;
}

// Attached elements count as well, since they stand in ElementList beside their hosts.
int InstrumentCount() {
  size_t n = 0;
  for (const TSheet* s : SheetList) n += s->ElementList.size();
  return static_cast<int>(n);
}

int UserInstrumentCount() {
  int n = 0;
  for (const TSheet* s : SheetList)
    for (const TMXElement* e : s->ElementList) n += e->Attached ? 0 : 1;
  return n;
}
