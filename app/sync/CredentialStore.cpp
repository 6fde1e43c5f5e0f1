/*
 * Saves, looks up and removes secrets through libsecret's blocking calls. Each entry is identified
 * by two attributes, its name and the settings file's path, and the three operations have to pass
 * the same pair or they would miss each other's entries. libsecret reports failure through a
 * GError, which failed() turns into text and frees.
 */
#include "sync/CredentialStore.h"

#include <libsecret/secret.h>

namespace quorvel {

namespace {

// The attribute list ends at the null name. With SECRET_SCHEMA_NONE the schema name takes part in
// matching, so changing it would leave stored entries unfound.
const SecretSchema& schema() {
    static const SecretSchema s = {"org.quorvel.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return s;
}

// The store's own words for what went wrong, then frees the error.
bool failed(GError* gerror, juce::String& error) {
    if (gerror == nullptr) return false;
    error = "credential store unavailable: " + juce::String::fromUTF8(gerror->message);
    g_error_free(gerror);
    return true;
}

}  // namespace

// The full path tells profiles apart, so a moved settings file no longer finds its entries.
CredentialStore::CredentialStore(const juce::File& settingsFile)
    : profile(settingsFile.getFullPathName().toStdString()) {}

bool CredentialStore::save(const std::string& name, const std::string& secret, juce::String& error) const {
    GError* gerror = nullptr;
    const std::string label = "Quorvel " + name;
    // Storing under the same name and profile replaces the earlier secret; the label is only for
    // display.
    const gboolean stored =
        secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                   &gerror, "name", name.c_str(), "profile", profile.c_str(), nullptr);
    if (failed(gerror, error)) return false;
    if (!stored) error = "credential store refused the entry";
    return stored;
}

bool CredentialStore::load(const std::string& name, std::string& secret, juce::String& error) const {
    GError* gerror = nullptr;
    gchar* found = secret_password_lookup_sync(&schema(), nullptr, &gerror, "name", name.c_str(), "profile",
                                               profile.c_str(), nullptr);
    // Checked first, because a null result alone can mean either a failure or no entry.
    if (failed(gerror, error)) return false;
    secret = found != nullptr ? found : "";
    if (found != nullptr) secret_password_free(found);
    return true;
}

bool CredentialStore::remove(const std::string& name, juce::String& error) const {
    GError* gerror = nullptr;
    // The returned flag is left unread: it is false also when there was nothing to remove, which
    // counts as success here.
    secret_password_clear_sync(&schema(), nullptr, &gerror, "name", name.c_str(), "profile", profile.c_str(), nullptr);
    return !failed(gerror, error);
}

}  // namespace quorvel
