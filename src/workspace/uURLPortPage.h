#pragma once

#include "uPortPage.h"

class QComboBox;
class QLineEdit;
class TURLPort;

// An HTTP address in the interface sheet's list.
class TPBURL : public TPortBox {
 public:
  TPBURL(QWidget* host, TURLPort& port);
  void Refresh() override;
  void LangUpdate() override;
  TURLPort* Url;
};

// The URL settings ("URL Anfrage"): address, timeout, user and password.
class TURLPortPage : public TPortPage {
 public:
  explicit TURLPortPage(QWidget* page);

  QLineEdit* UrlEdit;
  QComboBox* Timeout;
  QLineEdit* User;
  QLineEdit* Password;
  QLabel* PasswordNote;  // shown while the stored password needs re-entry

  // Edit-done of any field (the widgets call it; tests may too). Only a password the user
  // typed (`passwordEdited`) replaces the stored one.
  void Commit(bool passwordEdited);

  void LangUpdate() override;

 protected:
  void ShowPort(const TMXPort& port) override;
  void RowWritten(const TPortRow& row) override;

 private:
  void showReentry(bool needed);
};

// The URL kind as the interface sheet shows it.
const TPortKindView& UrlPortView();
