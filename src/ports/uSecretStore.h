#pragma once

#include <string>
#include <string_view>

// Keeps secrets such as the URL port's password out of project files in the clear. A stored
// secret is "enc1:" + base64(nonce + secretbox), sealed with a per-user key that is created
// on first use in the user's configuration folder (readable by the user only). The key never
// enters a project file, so a project passed to someone else carries no usable password.
//
// Thread-safe; normally used by the main thread when projects are loaded and saved.
namespace SecretStore {

constexpr std::string_view Prefix = "enc1:";

// The folder holding the key file; empty: "<user config>/telorin". Tests point it elsewhere.
// With `readOnly` the key is only read from there, never made (a service's credentials).
void SetKeyFolder(std::string folder, bool readOnly = false);
std::string KeyFolder();
constexpr std::string_view KeyFileName = "secret.key";

// Writes the key of the current key folder (made first if there is none) to a new file
// `path`, readable by its owner only, so that an administrator can hand it to a service that
// runs as another user. An existing file is not replaced. False with `error` set on failure.
bool ExportKey(const std::string& path, std::string& error);

// The stored form of a secret; "" stays "". Within one run (and one key folder) the same
// secret keeps its stored form, so an unchanged project saves to the same text. When no key
// can be made, the result is "" (the secret is dropped rather than written in the clear) and
// a log line says why.
std::string Protect(std::string_view plain);
// The secret from its stored form. A value without the prefix is an older plain entry and
// is returned as it is. A value that cannot be opened (another user's key, damage) gives ""
// and a log line; ok tells which happened.
std::string Reveal(std::string_view stored, bool* ok = nullptr);

}  // namespace SecretStore
