#pragma once

#include <string>
#include <string_view>

// A port's password: in the clear only in memory, protected (uSecretStore) in a project file.
// Main thread, like the port's other settings.
class TPortPassword {
 public:
  std::string Password;  // in the clear only in memory; see StoredPassword and SetPassword

  // The password as a project file keeps it (protected), and back. A plain stored value
  // from an older file is taken as it is.
  // A stored form that does not open here (a project from another user or machine) leaves
  // the password empty and marks it for re-entry: Connect then fails with that reason
  // instead of trying without a password, and saving keeps the stored form as it was.
  std::string StoredPassword() const;
  void SetStoredPassword(std::string_view stored);
  // The password as the user enters it; ends a pending re-entry.
  void SetPassword(std::string password);
  bool PasswordNeedsReentry() const { return NeedsReentry; }

 private:
  bool NeedsReentry = false;
  std::string UnreadableStored;  // the stored form that did not open, written back as it was
};
