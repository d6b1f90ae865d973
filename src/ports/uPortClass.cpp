#include "uPortClass.h"

#include <deque>
#include <string_view>
#include <unordered_map>

#include "uPortPassword.h"
#include "uSecretStore.h"

// The registration function of every port unit the build lists.
#define PORT_KIND(unit) void RegisterPortKind_##unit();
#include "uPortKindList.inc"
#undef PORT_KIND

namespace {

// Never destroyed: the sections and pages live until the process ends.
std::vector<TPortClassInfo>& classes() {
  static auto* list = new std::vector<TPortClassInfo>;
  return *list;
}

// The protected form of a password is sealed with a fresh nonce each time. To keep a saved
// project byte for byte the same when nothing changed, a port reuses the stored form it was
// loaded with (or last saved) as long as that still opens to its password.
std::unordered_map<const TPortPassword*, std::string>& storedForms() {
  static auto* forms = new std::unordered_map<const TPortPassword*, std::string>;
  return *forms;
}

}  // namespace

std::string StoredPasswordOf(const TPortPassword& p) {
  auto& forms = storedForms();
  if (auto it = forms.find(&p); it != forms.end()) {
    bool ok = false;
    if (SecretStore::Reveal(it->second, &ok) == p.Password && ok) return it->second;
  }
  std::string stored = p.StoredPassword();
  if (!stored.empty()) forms[&p] = stored;
  return stored;
}

void SetStoredPasswordOf(TPortPassword& p, const std::string& stored) {
  p.SetStoredPassword(stored);
  // An older plain value is not kept: the next save writes it protected.
  if (std::string_view(stored).starts_with(SecretStore::Prefix))
    storedForms()[&p] = stored;
  else
    storedForms().erase(&p);
}

std::string PlainPasswordOf(std::string_view text) {
  std::string stored;
  return flvalue::ReadString(text, stored) ? SecretStore::Reveal(stored) : std::string();
}

void AddPortClass(TPortClassInfo info) {
  classes().push_back(std::move(info));
}

const std::vector<TPortClassInfo>& PortClasses() {
  RegisterPortSections();
  return classes();
}

const TPortClassInfo* FindPortClass(TPortKind kind) {
  for (const TPortClassInfo& c : PortClasses())
    if (c.Kind == kind) return &c;
  return nullptr;
}

void RegisterPortSections() {
  static bool done = false;
  if (done) return;
  done = true;
#define PORT_KIND(unit) RegisterPortKind_##unit();
#include "uPortKindList.inc"
#undef PORT_KIND
}
