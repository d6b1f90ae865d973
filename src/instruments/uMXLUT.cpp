/*
 * Keeps two tables read from the same file: Table answers the function calls, ViewTable holds what
 * the table page displays. PrepareTable loads Table and puts its status in the tooltip; calls from
 * expressions then reach it through LookupValue. SetFileName changes only the name and the
 * caption, so another file takes effect for evaluation at the next PrepareTable. LoadViewTable
 * reads the file separately, so opening the page leaves the table in use untouched.
 */
#include "uMXLUT.h"

#include <QPainter>

#include <algorithm>

#include "uFileHandling.h"
#include "uMXClass.h"

namespace {

// The built-in table picture: a small grid with an arrow from X to Y, drawn as vectors so
// that it stays crisp at any pixel ratio.
class TTablePicture : public QWidget {
 public:
  explicit TTablePicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The coordinates are fixed pixels made for the 20 by 24 size set in the constructor; they do
    // not scale with the widget.
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 2.5, 15, 18));
    p.drawLine(QPointF(10, 3), QPointF(10, 20));
    // y takes the values 7, 12 and 17, which gives three row lines at 7.5, 12.5 and 17.5.
    for (int y = 7; y <= 17; y += 5) p.drawLine(QPointF(3, y + 0.5), QPointF(17, y + 0.5));
    p.setPen(QPen(QColor(50, 120, 210), 1.5));
    p.drawLine(QPointF(5, 12), QPointF(15, 12));
    p.drawLine(QPointF(15, 12), QPointF(12, 9.5));
    p.drawLine(QPointF(15, 12), QPointF(12, 14.5));
  }
};

QLabel* makeLabel(QWidget* parent, int x, int y) {
  QLabel* l = NewPlainLabel(parent);
  l->move(x, y);
  return l;
}

}  // namespace

TMXLUT::TMXLUT(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikNone;
  HiddenInRun = false;
  resize(160, 40);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXLUT>());
  FrameWidth = 4;
  FrameShape->PenWidth = 4;
  SetBckGndColor(0x00C0C0C0);
  SetFrameColor(0x00C0C0C0);
  // The default name is also the default function name, because TableName returns Denom.
  Denom = "LUT";
  Icon = new TTablePicture(this);
  Icon->setGeometry(0, 0, 20, 24);
  NameLabel = makeLabel(this, 24, 2);
  FileLabel = makeLabel(this, 24, 20);
  // Needs both labels, so it comes after their creation; it also does the first layout through
  // PanelResize.
  UpdateCaption();
  CreateEditComp();
}

void TMXLUT::PrepareTable() {
  // Withdraws the approval of an earlier preparation before loading. ShowCompileState reports
  // success only when Table.Ready holds and SetInputValid has set this flag again.
  InputValid = false;
  // Only the load sees the absolute path; FileName stays as it was entered.
  Table.PrepareLUT(MakeAbsolute(FileName));
  setToolTip(StatusText());
}

QString TMXLUT::StatusText() const {
  // The table keeps its status untranslated. The context must be the one that tr() uses in this
  // class, or the lookup finds no translation.
  return QCoreApplication::translate("TMXLUT", Table.Status);
}

std::string TMXLUT::LoadViewTable() const {
  // Emptied first, so that values from an earlier view do not remain when the load fails.
  ViewTable.X.clear();
  ViewTable.Y.clear();
  // The order of the X values is checked only after a successful load. The title built below
  // therefore reports the load's status on failure, and otherwise the status after the check.
  if (ViewTable.LoadLutFile(MakeAbsolute(FileName))) ViewTable.CheckAscending();
  return (tr("Wertetabelle") + QStringLiteral(": ") +
          QCoreApplication::translate("TMXLUT", ViewTable.Status))
      .toStdString();
}

void TMXLUT::SetFileName(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  const auto last = s.find_last_not_of(' ');
  // Strips spaces at both ends but keeps inner ones: two spaces, a b.txt and a space become a
  // b.txt. A text of spaces alone has no first character to keep and gives an empty name; without
  // that case substr would throw.
  FileName = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
  UpdateCaption();
  RefreshEditComp();
}

void TMXLUT::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXLUT::UpdateCaption() {
  NameLabel->setText(ShowDenom ? QString::fromStdString(Denom) : QString());
  FileLabel->setText(QString::fromStdString(FileName));
  PanelResize();
}

void TMXLUT::PanelResize() {
  // adjustSize supplies the height that fits the font. Its width is then replaced by the room up
  // to 3 pixels before the right edge, 133 at a width of 160, and not below zero.
  NameLabel->adjustSize();
  FileLabel->adjustSize();
  NameLabel->resize(std::max(width() - 3 - NameLabel->x(), 0), NameLabel->height());
  FileLabel->resize(std::max(width() - 3 - FileLabel->x(), 0), FileLabel->height());
}

void TMXLUT::ShowCompileState() {
  // An instrument without a name is treated like a disabled one, since expressions would have no
  // function name to call it by.
  PaintCompileState(CompileStateOf(Disabled || Denom.empty(), Table.Ready && InputValid));
}

void TMXLUT::Describe(TMXDescriber<TMXLUT>& d) {
  using T = TMXLUT;
  using D = TMXDescriber<TMXLUT>;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess file = d.String(
      "filename", [](const T& e) { return e.FileName; },
      [](T& e, const std::string& v) { e.SetFileName(v); });
  // The option is stored in Table alone; ViewTable shows the file's values and does not depend on
  // it.
  const TRowAccess interpolate = d.Bool(
      "interpolate", [](const T& e) { return e.Table.Interpolate; }, &T::SetInterpolate);
  const TRowAccess hideInRun =
      d.Bool("hideInRun", &T::HiddenInRun, [](T& e, bool v) { e.HiddenInRun = v; });

  d.Row(TRowKind::TitelActive, tr("Lookup-Tabelle"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::DateiOeffnen, tr("Tabellendatei"), {file});
  if (d.PagePass()) {
    auto view = std::make_shared<TListingDesc>();
    // The first accessor loads the file into ViewTable as a side effect, and the two after it
    // return the columns that this load left. The title must therefore be read before X and Y. The
    // empty setters make the view read-only.
    TDescriber(view.get())
        .Row(TRowKind::ArrayViewer, {},
             {D::Access<std::string>([](const T& e) { return e.LoadViewTable(); },
                                     [](T&, const std::string&) {}),
              D::Access<std::vector<double>>([](const T& e) { return e.ViewTable.X; },
                                             [](T&, const std::vector<double>&) {}),
              D::Access<std::vector<double>>([](const T& e) { return e.ViewTable.Y; },
                                             [](T&, const std::vector<double>&) {})});
    d.Row(TRowKind::SubLister, tr("Tabellenwerte")).Sub = view;
  }
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Zwischenwerte"), {interpolate}, tr("linear interpolieren"));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Beim Ausführen"), {hideInRun}, tr("ausblenden"));
  d.Line();
  d.Description(
      320, tr("Lookup-Tabelle. Die verwendete Tabelle wird über ihren Dateinamen und Pfad "
              "angegeben. Die Tabelle muss zwei Spalten beinhalten, welche über ein Leerzeichen "
              "oder TAB getrennt sind. Die X-Werte stehen in der ersten Spalte und müssen "
              "aufsteigend sortiert sein. Die Lookup-Tabelle stellt selbst kein Recheninstrument "
              "dar, sondern kann über ihren Namen, welcher als Funktion verfügbar gemacht wird, "
              "aus einem beliebigen Instrument heraus aufgerufen werden. Als Funktionsargument "
              "wird der X-Wert übergeben, das Funktionsergebnis ist dann der entsprechende "
              "Y-Wert. Ist die Option \"Zwischenwerte linear interpolieren\" deaktiviert, so "
              "werden die X-Werte auf den nächst kleineren vorhandenen Tabellenwert "
              "abgerundet."));
  d.Line();
}

MX_CLASS_UNIT(uMXLUT, TMXLUT,
              {.ClassName = "TMXLUT",
               .PageTitle = "Lookup-Tabelle",
               .Marker = "MXLUT",
               .MenuButton = "Erweiterte Instr.",
               .MenuItem = "MenuItem_MXLUT",
               .MenuCaption = "Lookup-Tabelle",
               .Order = 18,
               .MenuPos = 3})
