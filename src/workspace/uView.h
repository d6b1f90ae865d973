#pragma once

#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class TIconButton;
class TRibbonButton;

// One mode of the mode tab strip: its caption, its full-area form and its ribbon page. The
// mode switch shows one view at a time and builds the strip from the installed views; adding a
// view is its own unit plus one line where the views are installed. Main thread only.
class TView {
 public:
  virtual ~TView() = default;
  // The caption of its tab in the mode strip, in the language in force.
  virtual QString Caption() const = 0;
  // The form the work area shows in this mode; run and edit mode share the sheets.
  virtual QWidget* Form() = 0;
  // Its page of the ribbon.
  virtual QWidget* RibbonPage() = 0;
  // The mode was chosen: after its page and form are shown, the others' forms hidden.
  virtual void Enter() {}
  // Another mode was chosen, before that one's Enter.
  virtual void Leave() {}
  // The language changed: set the page's and the form's captions again.
  virtual void Retranslate() {}
  // For the debug dump: "key=value" lines of what the view shows; empty when nothing.
  virtual QString DumpText() const { return {}; }
};

// Ribbon pieces every page is built of.
namespace ribbon {
inline constexpr int PageHeight = 90;
inline const QColor Silver(192, 192, 192);
void SetBackground(QWidget* w, const QColor& c);
// A page of the ribbon in its background colour.
QWidget* NewPage();
// A titled group of a ribbon page: the title below the controls, a line at its right.
class TRibbonGroup : public QWidget {
 public:
  TRibbonGroup(QWidget* page, const QString& title, int x, int w);
  QLabel* Title;
};
// A button with a small picture left of its caption.
TRibbonButton* Button(QWidget* parent, const QString& caption, const QString& icon, int x, int y,
                      int w, int h = 30);
// A large button: picture above, caption below.
TRibbonButton* BigButton(QWidget* parent, const QString& caption, const QString& icon, int x,
                         int w);
TIconButton* IconButton(QWidget* parent, const QString& hint, const QString& icon, int x, int y);
// A small wrapped text at `r` that tells how something on the page is going.
QLabel* StateLabel(QWidget* parent, const QString& objectName, const QRect& r);
// The read-only help text of a page ("Hilfe"). Its own kind, so a language switch takes its
// text into the new language like a label's (the console's text box is user data).
class THelpText : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
};
// A help text at `r` without frame or scroll bars; `fontScale` shrinks a long text to fit.
THelpText* HelpText(QWidget* parent, const QString& text, const QRect& r, double fontScale = 1.0);
}  // namespace ribbon
