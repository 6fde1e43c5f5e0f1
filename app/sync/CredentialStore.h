#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace quorvel {

// Secrets in the platform's credential store (the Secret Service on Linux),
// never in a plain file. Entries are kept per settings file, so two
// profiles on one login do not share a sign-in. Every operation is false
// with an error text when no store answers (no session bus, no keyring
// daemon, a locked keyring the user did not open). A call may wait for as
// long as the keyring's unlock prompt stays unanswered: the window makes its
// calls through CredentialQueue, never on the message thread.
class CredentialStore {
public:
    explicit CredentialStore(const juce::File& settingsFile);

    bool save(const std::string& name, const std::string& secret, juce::String& error) const;
    // True with an empty `secret` when the store holds none under `name`.
    bool load(const std::string& name, std::string& secret, juce::String& error) const;
    // True when the entry is gone, including when there was none.
    bool remove(const std::string& name, juce::String& error) const;

private:
    std::string profile;
};

}  // namespace quorvel
