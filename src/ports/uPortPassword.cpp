/*
 * Keeps a stored form that SecretStore::Reveal cannot open beside an empty password, and
 * StoredPassword hands that form back until a readable one or an entered password replaces it.
 */
#include "uPortPassword.h"

#include "uSecretStore.h"

std::string TPortPassword::StoredPassword() const {
  if (NeedsReentry) return UnreadableStored;
  return SecretStore::Protect(Password);
}

void TPortPassword::SetStoredPassword(std::string_view stored) {
  bool ok = false;
  Password = SecretStore::Reveal(stored, &ok);
  NeedsReentry = !ok;
  UnreadableStored = ok ? std::string() : std::string(stored);
}

void TPortPassword::SetPassword(std::string password) {
  Password = std::move(password);
  NeedsReentry = false;
  UnreadableStored.clear();
}
